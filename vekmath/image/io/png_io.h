// PNG files through libpng.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

// Default settings of the PNG member for an image format and element type.
void vek_png_header_defaults(Vek_PNGHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a PNG file.
int vek_png_magic_test(const unsigned char* bytes, uint32_t length);
