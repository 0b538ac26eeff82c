// Small operations on pixel values and on the format and type enumerations: scale factors between element
// types, offset, scale and division of a pixel's colour channels, the zero pixel, format names, alpha pairs
// and bits per pixel.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

// The factor that takes a value of source_type to the scale of target_type (1 for equal types); the largest
// finite double after registering 38 (pair without a factor) or 39 (source type without factors).
double vek_image_convert_scale(uint32_t source_type, uint32_t target_type);

// The colour channels of pixel (not alpha) plus offset, times factor, or divided by divisor, worked in double
// precision on the converter's normalised scale and converted back to the pixel's format and type into result
// (which may be pixel). 1, or 0 with result untouched.
int vek_image_offset_pixel_q(const Vek_Pixel* pixel, double offset, Vek_Pixel* result);
int vek_image_scale_pixel_q(const Vek_Pixel* pixel, double factor, Vek_Pixel* result);
int vek_image_divide_pixel_q(const Vek_Pixel* pixel, double divisor, Vek_Pixel* result);

// Zero in every channel of the pixel's format and type, alpha included; the rest of the value is kept.
int vek_image_fill_zero_pixel(Vek_Pixel* pixel);

// Display name of a format; "" after registering 39 for a value above 12.
const char* vek_image_format_string(uint32_t format);

namespace vek_detail {
// Words for an element type in messages ("unsigned 16-bit"); null for a value that names none. Registers nothing.
const char* element_type_words(uint32_t type);
} // namespace vek_detail

// The member with (or without) alpha of the format's alpha pair; 13 after registering 39 for a format
// without a pair.
Vek_ImageFormat vek_image_format_with_alpha(uint32_t format);
Vek_ImageFormat vek_image_format_without_alpha(uint32_t format);

// Bits of one pixel of the format and type; 4294967295 after registering 12 (type) or 39 (format).
uint32_t vek_image_bits_per_pixel(uint32_t format, uint32_t type);
