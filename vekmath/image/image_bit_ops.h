// Operations on one-bit grey-level images (the library's masks): pixel counts, inversion and logical
// combination, row runs, dilation along rows and columns, and shifting.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

// Set pixels (value non-zero) or unset pixels (value 0) inside `window`, or inside the active window when
// it is null; the unset count is height x width minus the set count. 0xFFFFFFFF on failure.
uint32_t vek_image_get_pixel_count(const Vek_Image* image, int value, const Vek_ImageWindow* window);

// The destination (a new image when null) receives the result; it may be one of the sources. Whole words
// are processed, so the tail bits beyond the width take part like pixels. Null on failure.
Vek_Image* vek_image_bit_invert_q(const Vek_Image* source, Vek_Image* destination);
Vek_Image* vek_image_bit_and_q(const Vek_Image* first, const Vek_Image* second, Vek_Image* destination);
Vek_Image* vek_image_bit_nand_q(const Vek_Image* first, const Vek_Image* second, Vek_Image* destination);
Vek_Image* vek_image_bit_or_q(const Vek_Image* first, const Vek_Image* second, Vek_Image* destination);
Vek_Image* vek_image_bit_eor_q(const Vek_Image* first, const Vek_Image* second, Vek_Image* destination);
Vek_Image* vek_image_bit_andnot_q(const Vek_Image* first, const Vek_Image* second, Vek_Image* destination);

// Pixels column .. column + count - 1 of one row (column and count read unsigned, the run clipped to the
// row's width) are set (value non-zero), cleared, or inverted.
int vek_image_bit_fill_row(Vek_Image* image, int32_t row, int32_t column, int32_t count, int value);
int vek_image_bit_invert_row(Vek_Image* image, int32_t row, int32_t column, int32_t count);

// In place: each set pixel spreads `count` pixels along its row (horiz) or column (vert); with a mask, new
// pixels appear only where the mask is set. A count of 0 or below changes nothing.
int vek_image_bit_dilate_horiz(Vek_Image* image, int count, const Vek_Image* mask);
int vek_image_bit_dilate_vert(Vek_Image* image, int count, const Vek_Image* mask);

// The destination receives the source moved down by row_shift and right by column_shift (negative: up and
// left); what leaves the destination is lost. The two images must have the same width; they may be the same.
int vek_image_bit_shift(const Vek_Image* source, int row_shift, int column_shift, Vek_Image* destination);
