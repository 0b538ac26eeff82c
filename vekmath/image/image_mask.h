// Zeroing the pixels outside (masking) or inside (clearing) a window, per (format, type) pair and through one
// generic entry that picks the image's pair.
#pragma once

#include <cstdint>

#include "vekmath/image/image_pairs.h"

// The window is rows r0 .. r0 + height - 1 and columns c0 .. c0 + width - 1, read as signed 32-bit values
// (a negative origin may arrive as a large unsigned number) and clipped to the image; a window of zero or
// negative size is empty. Masking zeroes every pixel outside the clipped window, clearing every pixel in it.
// Bytes between rows, and the tail bits of one-bit rows, are never written. Both return 1, or 0 on failure.
#define VEK_DECLARE_PAIR_MASKING(fmt, typ, ...)                                                        \
    int vek_image_mask_window_##fmt##_##typ(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height,  \
                                            uint32_t width);                                           \
    int vek_image_clear_window_##fmt##_##typ(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, \
                                             uint32_t width);
VEK_IMAGE_PAIRS(VEK_DECLARE_PAIR_MASKING)
#undef VEK_DECLARE_PAIR_MASKING

int vek_image_mask_window(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
int vek_image_clear_window(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width);
