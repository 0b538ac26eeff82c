// Generic whole-image and mask fills, interlaced field merging, and single-pixel access for images of any
// supported (format, type) pair.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"
#include "vekmath/image/image_fill_window.h"

// Pixel values are read from `value` in the image's own layout; the pixel's format and type are ignored.
int vek_image_fill_const(Vek_Image* image, const Vek_Pixel* pixel);
int vek_image_fill_zero(Vek_Image* image);
// With a one-bit mask, only the pixels under its set bits are written (zero for a null pixel); the part of the
// mask that lies outside the image is ignored. Without a mask the whole image is filled.
int vek_image_fill_const_mask(Vek_Image* image, const Vek_Image* mask, const Vek_Pixel* pixel);
// Writes one field (every other row) of `frame` from `field`, a half-height field image or, with `whole`
// set, a frame-sized image.
int vek_merge_field_into_image(const Vek_Image* field, int flip, int upper, int whole, Vek_Image* frame);

// Single pixels. Rows and columns outside the image, and images without pixels, are refused.
Vek_Pixel vek_image_get_pix(const Vek_Image* image, uint32_t row, uint32_t column);
// The same read into a caller's pixel; returns `out`, or null after an error (`out` then carries the image's
// format and type and a zero value).
Vek_Pixel* vek_image_get_pix_q(Vek_Pixel* out, const Vek_Image* image, uint32_t row, uint32_t column);
int vek_image_set_pix(Vek_Image* image, uint32_t row, uint32_t column, const Vek_Pixel* pixel);
int vek_image_get_pix_zero(const Vek_Image* image, uint32_t row, uint32_t column);
int vek_image_set_pix_zero(Vek_Image* image, uint32_t row, uint32_t column);
// Address of the pixel's first byte; for one-bit images only column 0, the row's first word.
void* vek_image_get_pixptr(const Vek_Image* image, uint32_t row, uint32_t column);
