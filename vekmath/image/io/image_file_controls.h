// The defaults of the per-file settings and of the read and write controls, for every format: one module that asks
// each format for its own defaults, below the front door (image_io.h), which includes it for its callers.
#pragma once

#include <cstdint>

#include "vekmath/image/io/image_file_records.h"

// Sets the defaults for an image format and element type (13 and 17 for none); always returns 1.
int vek_image_file_header_init(Vek_ImageFileHeader* header, uint32_t image_format, uint32_t type);

Vek_ImageReadControl* vek_image_read_control_init(Vek_ImageReadControl* control);
int vek_image_write_control_init(Vek_ImageWriteControl* control, uint32_t file_format, uint32_t image_format,
                                 uint32_t type);
