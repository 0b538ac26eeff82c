// DPX files: the five header sections and the read and write entry points.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

// Default settings of the DPX member for an image format and element type.
void vek_dpx_header_defaults(Vek_DPXHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a DPX file.
int vek_dpx_magic_test(const unsigned char* bytes, uint32_t length);
