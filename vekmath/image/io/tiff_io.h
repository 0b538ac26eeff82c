// TIFF files through libtiff, by path only.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

// TIFF files through libtiff, by path only.take no settings from the header record: sets nothing.
void vek_tiff_header_defaults(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);
