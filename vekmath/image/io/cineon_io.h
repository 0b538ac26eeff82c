// Cineon film-scan files.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

// Default settings of the Cineon member for an image format and element type.
void vek_cineon_header_defaults(Vek_CineonHeader* header, uint32_t image_format, uint32_t type);

// Whether the first bytes are those of a Cineon file.
int vek_cineon_magic_test(const unsigned char* bytes, uint32_t length);
