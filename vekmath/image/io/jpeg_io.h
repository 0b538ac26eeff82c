// JPEG files through libjpeg.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

// Default settings of the JPEG member for an image format and element type.
void vek_jpeg_header_defaults(Vek_JPEGHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a JPEG file.
int vek_jpeg_magic_test(const unsigned char* bytes, uint32_t length);
