// The fill of a rectangular window of an image, through a view of the window (one-bit images bit by bit).
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

// Rows r0 .. r0 + height - 1 and columns c0 .. c0 + width - 1 receive the pixel's value (zero for a null pixel);
// the part of the window outside the image is ignored. Works for the pairs that window extraction can view.
int vek_image_fill_const_window(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                                const Vek_Pixel* pixel);
