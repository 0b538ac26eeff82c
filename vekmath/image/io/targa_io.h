// Targa true-colour files.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

// Targa true-colour files.take no settings from the header record: sets nothing.
void vek_targa_header_defaults(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);
