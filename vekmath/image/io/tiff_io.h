// TIFF files through libtiff, by path only.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

// The format takes no settings from the header record: sets nothing.
void vek_tiff_header_defaults(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a TIFF file.
int vek_tiff_magic_test(const unsigned char* bytes, uint32_t length);
