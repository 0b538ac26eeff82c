// Luminance of one RGB, RGBA, BGR or BGRA pixel (weights red 79/256, green 156/256, blue 21/256), and the
// grey level in each element type that colour-to-grey conversions build from it.
//
// Each routine takes the address of the pixel's first channel; the alpha of a four-channel pixel is never
// read, so the RGBA routines equal the RGB ones and the BGRA routines the BGR ones. Inline, for inner loops:
//   uint8_t g = vek_detail::rgb_uc_to_grey_uc(row + 3 * c);
//   float   h = vek_detail::grey_of<vek_detail::BgrOrder, VEK_TYPE_F, VEK_TYPE_UC>(pixel);
#pragma once

#include <cstdint>

#include "vekmath/image/pixel_rules.h"

namespace vek_detail {

// Where red, green and blue lie in a pixel; floating-point sums run in memory order.
struct RgbOrder {
    static constexpr int red = 0, green = 1, blue = 2;
};
struct BgrOrder {
    static constexpr int red = 2, green = 1, blue = 0;
};

// 79 R + 156 G + 21 B in 32 bits: at most 65280 for 8-bit and 16776960 for 16-bit channels.
template <class Order, class T>
constexpr uint32_t weighted_sum(const T* p) {
    return 79u * uint32_t(p[Order::red]) + 156u * uint32_t(p[Order::green]) + 21u * uint32_t(p[Order::blue]);
}

// Weighted sum of three floating-point channels, added in memory order: ((first + second) + third).
template <class Order, class F>
constexpr F weighted_float_sum(F r, F g, F b) {
    const F tr = F(0.30859375) * r, tg = F(0.609375) * g, tb = F(0.08203125) * b;
    if constexpr (Order::red == 0) return (tr + tg) + tb;
    else return (tb + tg) + tr;
}

// The eight (source, result) pairs of luminance.
template <class Order, Vek_Type Src, Vek_Type Res>
constexpr Element<Res> luminance(const Element<Src>* p) {
    if constexpr (Src == VEK_TYPE_UC && Res == VEK_TYPE_UC) {
        return uint8_t((weighted_sum<Order>(p) + 128u) / 256u);
    } else if constexpr (Src == VEK_TYPE_UC && Res == VEK_TYPE_US) {
        return uint16_t(weighted_sum<Order>(p)); // 8-bit luminance at scale 256: white is 65280
    } else if constexpr (Src == VEK_TYPE_UC && Res == VEK_TYPE_UI) {
        return weighted_sum<Order>(p) << 16;
    } else if constexpr (Src == VEK_TYPE_US && Res == VEK_TYPE_UC) {
        const uint32_t q = (weighted_sum<Order>(p) + 32768u) >> 16; // 256 for the brightest pixels
        return uint8_t(q > 255u ? 255u : q);
    } else if constexpr (Src == VEK_TYPE_US && Res == VEK_TYPE_US) {
        return uint16_t((weighted_sum<Order>(p) + 128u) >> 8);
    } else if constexpr (Src == VEK_TYPE_UI && Res == VEK_TYPE_F) {
        return weighted_float_sum<Order>(float(p[Order::red]) / 4294967296.0f,
                                         float(p[Order::green]) / 4294967296.0f,
                                         float(p[Order::blue]) / 4294967296.0f);
    } else if constexpr (Src == Res && (Src == VEK_TYPE_F || Src == VEK_TYPE_D)) {
        return weighted_float_sum<Order>(p[Order::red], p[Order::green], p[Order::blue]);
    } else {
        static_assert(Src == VEK_TYPE_UC && Res == VEK_TYPE_UC, "no luminance routine for this pair");
    }
}

// The named routines, one per layout and (source, result) pair.
// X(layout, Order, source tag, source type, result tag, result type)
#define VEK_LUMINANCE_PAIRS(X, layout, Order)                                        \
    X(layout, Order, uc, VEK_TYPE_UC, uc, VEK_TYPE_UC)                               \
    X(layout, Order, uc, VEK_TYPE_UC, us, VEK_TYPE_US)                               \
    X(layout, Order, uc, VEK_TYPE_UC, ui, VEK_TYPE_UI)                               \
    X(layout, Order, us, VEK_TYPE_US, uc, VEK_TYPE_UC)                               \
    X(layout, Order, us, VEK_TYPE_US, us, VEK_TYPE_US)                               \
    X(layout, Order, ui, VEK_TYPE_UI, f, VEK_TYPE_F)                                 \
    X(layout, Order, f, VEK_TYPE_F, f, VEK_TYPE_F)                                   \
    X(layout, Order, d, VEK_TYPE_D, d, VEK_TYPE_D)
#define VEK_LUMINANCE_ROUTINES(X)                                                    \
    VEK_LUMINANCE_PAIRS(X, rgb, RgbOrder)                                            \
    VEK_LUMINANCE_PAIRS(X, rgba, RgbOrder)                                           \
    VEK_LUMINANCE_PAIRS(X, bgr, BgrOrder)                                            \
    VEK_LUMINANCE_PAIRS(X, bgra, BgrOrder)

#define VEK_DEFINE_LUMINANCE(layout, Order, src, SRC, res, RES)                               \
    constexpr Element<RES> layout##_##src##_to_grey_##res(const Element<SRC>* pixel) {        \
        return luminance<Order, SRC, RES>(pixel);                                             \
    }
VEK_LUMINANCE_ROUTINES(VEK_DEFINE_LUMINANCE)
#undef VEK_DEFINE_LUMINANCE

// The BGR and BGRA routines answer to a second set of names as well: luminance_bgr_uc_uc is
// bgr_uc_to_grey_uc, luminance_bgra_d_d is bgra_d_to_grey_d, and so on.
#define VEK_LUMINANCE_SECOND_NAME(layout, Order, src, SRC, res, RES) \
    inline constexpr auto& luminance_##layout##_##src##_##res = layout##_##src##_to_grey_##res;
VEK_LUMINANCE_PAIRS(VEK_LUMINANCE_SECOND_NAME, bgr, BgrOrder)
VEK_LUMINANCE_PAIRS(VEK_LUMINANCE_SECOND_NAME, bgra, BgrOrder)
#undef VEK_LUMINANCE_SECOND_NAME

// The grey level of a colour pixel in a destination type uc, us, ui, f or d, from a source of uc, us, ui, f or
// d: the 8- and 16-bit paths stay in integers and keep the luminance scale (8-bit white is 65280 as us and
// 65280/65535 as f); ui, f and d go through the floating-point luminance and the clamping rules.
template <class Order, Vek_Type Dst, Vek_Type Src>
constexpr Element<Dst> grey_of(const Element<Src>* p) {
    static_assert(is_scaled_unsigned(Src) || is_floating(Src), "grey level from uc, us, ui, f or d only");
    static_assert(is_scaled_unsigned(Dst) || is_floating(Dst), "grey level into uc, us, ui, f or d only");
    if constexpr (Src == VEK_TYPE_UC) {
        if constexpr (Dst == VEK_TYPE_UC || Dst == VEK_TYPE_US || Dst == VEK_TYPE_UI)
            return luminance<Order, VEK_TYPE_UC, Dst>(p);
        else if constexpr (Dst == VEK_TYPE_F)
            return float(luminance<Order, VEK_TYPE_UC, VEK_TYPE_US>(p)) / 65535.0f;
        else
            return double(luminance<Order, VEK_TYPE_UC, VEK_TYPE_US>(p)) / 65535.0;
    } else if constexpr (Src == VEK_TYPE_US) {
        if constexpr (Dst == VEK_TYPE_UC) return luminance<Order, VEK_TYPE_US, VEK_TYPE_UC>(p);
        else return convert_element<Dst, VEK_TYPE_US>(luminance<Order, VEK_TYPE_US, VEK_TYPE_US>(p));
    } else {
        constexpr Vek_Type Lum = Src == VEK_TYPE_D ? VEK_TYPE_D : VEK_TYPE_F;
        return convert_element<Dst, Lum>(luminance<Order, Src, Lum>(p));
    }
}

} // namespace vek_detail
