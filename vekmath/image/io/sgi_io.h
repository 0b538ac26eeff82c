// SGI image files, verbatim and run-length encoded.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_io.h"

// SGI image files, verbatim and run-length encoded.take no settings from the header record: sets nothing.
void vek_sgi_header_defaults(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);
