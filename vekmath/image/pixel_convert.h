// Conversion of one pixel value into another pixel format and element type.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

// Converts source into (format, type) and stores the result in destination, which may be the source record.
// A pixel that already has the requested format and type is copied whatever its format. Returns 1, or 0 with
// the destination untouched: with error_code the code (38 or 39) is stored there and nothing is registered,
// otherwise the failure is registered under the pair routine's name and "vek_image_convert_pixel".
// Allocates nothing and takes no lock on success; safe to call per pixel from any thread.
int vek_image_convert_pixel(const Vek_Pixel* source, uint32_t format, uint32_t type, Vek_Pixel* destination,
                            int* error_code);
