// Per-pair minimum and maximum pixel: the smallest or largest channel value over all pixels of an image, or
// over the pixels that a one-bit mask selects, for the 33 pairs that have them.
#pragma once

#include "vekmath/image/image_pairs.h"

namespace vek_detail {

// The number an extreme is written as: the element type, or an unsigned 16-bit number for the
// 10-bit and 12-bit fields.
template <Vek_Type T>
struct MinMaxResult;
template <> struct MinMaxResult<VEK_TYPE_UC> { using type = unsigned char; };
template <> struct MinMaxResult<VEK_TYPE_S> { using type = short; };
template <> struct MinMaxResult<VEK_TYPE_US> { using type = unsigned short; };
template <> struct MinMaxResult<VEK_TYPE_I> { using type = int32_t; };
template <> struct MinMaxResult<VEK_TYPE_UI> { using type = uint32_t; };
template <> struct MinMaxResult<VEK_TYPE_F> { using type = float; };
template <> struct MinMaxResult<VEK_TYPE_D> { using type = double; };
template <> struct MinMaxResult<VEK_TYPE_UI10> { using type = uint16_t; };
template <> struct MinMaxResult<VEK_TYPE_UI12> { using type = uint16_t; };

} // namespace vek_detail

// vek_image_get_minimum_pixel_<fmt>_<type> and vek_image_get_maximum_pixel_<fmt>_<type>
// (image, mask or null, result): 1 with the extreme written to result, 0 after a registered failure.
// Mask bit (r, c) selects pixel (r, c); set bits outside the image do not count.
#define VEK_DECLARE_MINMAX_dispatched(fmt, typ, TYPE)                                                       \
    int vek_image_get_minimum_pixel_##fmt##_##typ(const Vek_Image* image, const Vek_Image* mask,            \
                                                  vek_detail::MinMaxResult<TYPE>::type* result);            \
    int vek_image_get_maximum_pixel_##fmt##_##typ(const Vek_Image* image, const Vek_Image* mask,            \
                                                  vek_detail::MinMaxResult<TYPE>::type* result);
#define VEK_DECLARE_MINMAX_not_dispatched(fmt, typ, TYPE) VEK_DECLARE_MINMAX_dispatched(fmt, typ, TYPE)
#define VEK_DECLARE_MINMAX_none(fmt, typ, TYPE)
#define VEK_DECLARE_MINMAX(fmt, typ, FORMAT, TYPE, bytes, fam, value_t, minmax, ...) \
    VEK_DECLARE_MINMAX_##minmax(fmt, typ, TYPE)
VEK_IMAGE_PAIRS(VEK_DECLARE_MINMAX)
#undef VEK_DECLARE_MINMAX
#undef VEK_DECLARE_MINMAX_none
#undef VEK_DECLARE_MINMAX_not_dispatched
#undef VEK_DECLARE_MINMAX_dispatched
