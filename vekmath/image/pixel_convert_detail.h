// Machinery of the single-pixel pair routines: the accepted type pairs, the channel plans (carry, grey level,
// raw copy, vector field), the one-per-call choice of the type pair, and the table of the 31 routines.
#pragma once

#include <algorithm>
#include <cstdint>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/pixel_luminance.h"
#include "vekmath/image/pixel_rules.h"

namespace vek_pixel {

using vek_detail::Element;

// The source module that the pixel operations register under.
constexpr const char* kModule = "image\\pixel";

// The type pairs a routine accepts. A25: uc, us, ui, f, d into the same five; A20: A25 without equal types;
// C22: A20 and i into f and d; G35: the grey-level pairs (bool and i included); FF: f into f only;
// V12: s, i, f, d among each other with different types.
enum class TypeSet { A25, A20, C22, G35, FF, V12 };

using vek_detail::is_scaled;

constexpr bool is_signed_field(Vek_Type t) {
    return t == VEK_TYPE_S || t == VEK_TYPE_I || t == VEK_TYPE_F || t == VEK_TYPE_D;
}

// A source type outside this set fails with 39; FF takes every source so that all its failures are 38.
constexpr bool source_accepted(TypeSet set, Vek_Type src) {
    switch (set) {
    case TypeSet::A25:
    case TypeSet::A20: return is_scaled(src);
    case TypeSet::C22: return is_scaled(src) || src == VEK_TYPE_I;
    case TypeSet::G35: return is_scaled(src) || src == VEK_TYPE_I || src == VEK_TYPE_B;
    case TypeSet::FF: return true;
    case TypeSet::V12: return is_signed_field(src);
    }
    return false;
}

// Given an accepted source, a destination type outside this set fails with 38.
constexpr bool pair_accepted(TypeSet set, Vek_Type dst, Vek_Type src) {
    switch (set) {
    case TypeSet::A25: return is_scaled(src) && is_scaled(dst);
    case TypeSet::A20: return is_scaled(src) && is_scaled(dst) && src != dst;
    case TypeSet::C22:
        return dst != src && is_scaled(dst) && (is_scaled(src) || (src == VEK_TYPE_I && vek_detail::is_floating(dst)));
    case TypeSet::G35:
        if (dst == src || !source_accepted(set, src)) return false;
        if (dst == VEK_TYPE_B) return src != VEK_TYPE_B;
        if (dst == VEK_TYPE_I) return vek_detail::is_floating(src);
        if (src == VEK_TYPE_I) return vek_detail::is_floating(dst);
        return is_scaled(dst);
    case TypeSet::FF: return src == VEK_TYPE_F && dst == VEK_TYPE_F;
    case TypeSet::V12: return src != dst && is_signed_field(src) && is_signed_field(dst);
    }
    return false;
}

// The channels of a pixel value as elements of type T.
template <Vek_Type T>
inline const Element<T>* channels(const Vek_PixelValue& v) {
    using E = Element<T>;
    if constexpr (std::is_same_v<E, uint8_t>) return v.uc;
    else if constexpr (std::is_same_v<E, int16_t>) return v.s;
    else if constexpr (std::is_same_v<E, uint16_t>) return v.us;
    else if constexpr (std::is_same_v<E, int32_t>) return v.i;
    else if constexpr (std::is_same_v<E, uint32_t>) return v.ui;
    else if constexpr (std::is_same_v<E, float>) return v.f;
    else return v.d;
}

template <Vek_Type T>
inline Element<T>* channels(Vek_PixelValue& v) {
    return const_cast<Element<T>*>(channels<T>(static_cast<const Vek_PixelValue&>(v)));
}

// Plans: what each destination channel receives. Each plan reads `inputs` source channels and writes
// `outputs` destination channels.

using vek_detail::kOpaque;  // full opacity of the destination type
constexpr int kNone = -2;   // no such channel

// Carry: destination channel j is source channel Map[j] by the element-type rule, or full opacity.
template <TypeSet Set, int... Map>
struct Carry : vek_detail::ChannelMap<Map...> {
    static constexpr TypeSet set = Set;
};

// Grey: the grey level of the colour pixel (channel order Order), then an alpha: none, full opacity, or the
// source's channel 3 by the element-type rule.
template <class Order, int Alpha>
struct Grey {
    static constexpr TypeSet set = TypeSet::A25;
    static constexpr int inputs = Alpha >= 0 ? Alpha + 1 : 3;
    static constexpr int outputs = Alpha == kNone ? 1 : 2;
    template <Vek_Type Dst, Vek_Type Src>
    static void apply(const Element<Src>* in, Element<Dst>* out) {
        out[0] = vek_detail::grey_of<Order, Dst, Src>(in);
        if constexpr (Alpha == kOpaque) out[1] = vek_detail::full_scale<Dst>();
        else if constexpr (Alpha != kNone) out[1] = vek_detail::convert_element<Dst, Src>(in[Alpha]);
    }
};

// Raw: the first two channels, bit for bit (a colour pixel read as a vector field).
struct RawPair {
    static constexpr TypeSet set = TypeSet::FF;
    static constexpr int inputs = 2, outputs = 2;
    template <Vek_Type Dst, Vek_Type Src>
    static void apply(const Element<Src>* in, Element<Dst>* out) {
        out[0] = in[0];
        out[1] = in[1];
    }
};

// One vector-field component between the signed types: s stands for [-1, 1) at scale 32768 on the way in
// from floating point but 32767 on the way out; s to i multiplies by 65538 within the 32-bit range.
template <Vek_Type Dst, Vek_Type Src>
inline Element<Dst> convert_component(Element<Src> x) {
    if constexpr (Dst == VEK_TYPE_I && Src == VEK_TYPE_S) {
        // -32768 x 65538 lies below the 32-bit range; it takes the minimum rather than wrapping.
        const int64_t product = int64_t(x) * 65538;
        return product < INT32_MIN ? INT32_MIN : int32_t(product);
    } else if constexpr (Dst == VEK_TYPE_S && Src == VEK_TYPE_I) {
        return int16_t(x / 65538); // truncates toward zero
    } else if constexpr (Src == VEK_TYPE_S && Dst == VEK_TYPE_F) {
        return float(x) / 32767.0f;
    } else if constexpr (Src == VEK_TYPE_S && Dst == VEK_TYPE_D) {
        return double(x) / 32767.0;
    } else if constexpr (Dst == VEK_TYPE_S) {
        using F = Element<Src>;
        if (x < F(-1)) return INT16_MIN;
        if (x < F(1)) return int16_t(x * F(32768));
        return INT16_MAX; // also NaN
    } else {
        // i into f and d, f and d into i, f into d, d into f: the element-type rules
        return vek_detail::convert_element<Dst, Src>(x);
    }
}

struct Vector {
    static constexpr TypeSet set = TypeSet::V12;
    static constexpr int inputs = 2, outputs = 2;
    template <Vek_Type Dst, Vek_Type Src>
    static void apply(const Element<Src>* in, Element<Dst>* out) {
        out[0] = convert_component<Dst, Src>(in[0]);
        out[1] = convert_component<Dst, Src>(in[1]);
    }
};

// Running a routine: the type pair is chosen once by two switches, then one typed plan runs.

inline int refuse(const char* name, int code, int* error_code, int line) {
    if (error_code) *error_code = code;
    else vek_err_raise(name, code, kModule, line);
    return 0;
}

// Every source channel is read before the destination is written, so the two may be one record; a refused
// pair writes nothing. Channels move at their own width, so that a caller reading or writing them one by
// one is not stalled by a wider access to the same bytes.
template <class Plan, Vek_ImageFormat DF, Vek_Type Src, Vek_Type Dst>
inline int run_pair(const char* name, const Vek_Pixel* source, Vek_Pixel* destination, int* error_code) {
    if constexpr (pair_accepted(Plan::set, Dst, Src)) {
        const Element<Src>* from = channels<Src>(source->value);
        Element<Src> in[Plan::inputs];
        for (int k = 0; k < Plan::inputs; ++k) in[k] = from[k];
        Element<Dst> out[Plan::outputs];
        Plan::template apply<Dst, Src>(in, out);
        destination->format = DF;
        destination->type = Dst;
        Element<Dst>* to = channels<Dst>(destination->value);
        for (int k = 0; k < Plan::outputs; ++k) to[k] = out[k];
        return 1;
    } else {
        return refuse(name, VEK_ERR_ILLEGAL_IMAGE_TYPE, error_code, __LINE__);
    }
}

// The element types that a pixel value may carry into a pair routine.
#define VEK_PIXEL_ELEMENT_TYPES(X) X(VEK_TYPE_UC) X(VEK_TYPE_S) X(VEK_TYPE_US) X(VEK_TYPE_I) \
    X(VEK_TYPE_UI) X(VEK_TYPE_F) X(VEK_TYPE_D) X(VEK_TYPE_B)

template <class Plan, Vek_ImageFormat DF, Vek_Type Src>
inline int run_source(const char* name, const Vek_Pixel* source, Vek_Pixel* destination, uint32_t type,
                      int* error_code) {
    if constexpr (!source_accepted(Plan::set, Src)) {
        return refuse(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, error_code, __LINE__);
    } else {
        switch (type) {
#define VEK_PIXEL_DST_CASE(T) \
    case T: return run_pair<Plan, DF, Src, T>(name, source, destination, error_code);
            VEK_PIXEL_ELEMENT_TYPES(VEK_PIXEL_DST_CASE)
#undef VEK_PIXEL_DST_CASE
        default: return refuse(name, VEK_ERR_ILLEGAL_IMAGE_TYPE, error_code, __LINE__);
        }
    }
}

template <class Plan, Vek_ImageFormat DF>
inline int run_routine(const char* name, const Vek_Pixel* source, Vek_Pixel* destination, uint32_t type,
                       int* error_code) {
    switch (source->type) {
#define VEK_PIXEL_SRC_CASE(T) \
    case T: return run_source<Plan, DF, T>(name, source, destination, type, error_code);
        VEK_PIXEL_ELEMENT_TYPES(VEK_PIXEL_SRC_CASE)
#undef VEK_PIXEL_SRC_CASE
    default:
        return refuse(name, Plan::set == TypeSet::FF ? VEK_ERR_ILLEGAL_IMAGE_TYPE : VEK_ERR_ILLEGAL_IMAGE_FORMAT,
                      error_code, __LINE__);
    }
}

using vek_detail::BgrOrder;
using vek_detail::RgbOrder;

// The 31 pair routines: X(source tag, destination tag, source format, destination format, plan).
// Grey levels, grey-alpha, RGB and RGBA sources (and grey into BGR and BGRA):
#define VEK_PIXEL_ROUTINES_RGB(X)                                                                          \
    X(gl, gl, VEK_FORMAT_GL, VEK_FORMAT_GL, (Carry<TypeSet::G35, 0>))                                      \
    X(gl, gla, VEK_FORMAT_GL, VEK_FORMAT_GLA, (Carry<TypeSet::A25, 0, kOpaque>))                           \
    X(gl, rgb, VEK_FORMAT_GL, VEK_FORMAT_RGB, (Carry<TypeSet::A25, 0, 0, 0>))                              \
    X(gl, rgba, VEK_FORMAT_GL, VEK_FORMAT_RGBA, (Carry<TypeSet::A25, 0, 0, 0, kOpaque>))                   \
    X(gl, bgr, VEK_FORMAT_GL, VEK_FORMAT_BGR, (Carry<TypeSet::A25, 0, 0, 0>))                              \
    X(gl, bgra, VEK_FORMAT_GL, VEK_FORMAT_BGRA, (Carry<TypeSet::A25, 0, 0, 0, kOpaque>))                   \
    X(gla, gl, VEK_FORMAT_GLA, VEK_FORMAT_GL, (Carry<TypeSet::A25, 0>))                                    \
    X(gla, gla, VEK_FORMAT_GLA, VEK_FORMAT_GLA, (Carry<TypeSet::A20, 0, 1>))                               \
    X(gla, rgb, VEK_FORMAT_GLA, VEK_FORMAT_RGB, (Carry<TypeSet::A25, 0, 0, 0>))                            \
    X(gla, rgba, VEK_FORMAT_GLA, VEK_FORMAT_RGBA, (Carry<TypeSet::A25, 0, 0, 0, 1>))                       \
    X(rgb, gl, VEK_FORMAT_RGB, VEK_FORMAT_GL, (Grey<RgbOrder, kNone>))                                     \
    X(rgb, gla, VEK_FORMAT_RGB, VEK_FORMAT_GLA, (Grey<RgbOrder, kOpaque>))                                 \
    X(rgb, rgb, VEK_FORMAT_RGB, VEK_FORMAT_RGB, (Carry<TypeSet::C22, 0, 1, 2>))                            \
    X(rgb, rgba, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, (Carry<TypeSet::A25, 0, 1, 2, kOpaque>))                 \
    X(rgb, vfield2D, VEK_FORMAT_RGB, VEK_FORMAT_VFIELD2D, (RawPair))                                       \
    X(rgba, gl, VEK_FORMAT_RGBA, VEK_FORMAT_GL, (Grey<RgbOrder, kNone>))                                   \
    X(rgba, gla, VEK_FORMAT_RGBA, VEK_FORMAT_GLA, (Grey<RgbOrder, 3>))                                     \
    X(rgba, rgb, VEK_FORMAT_RGBA, VEK_FORMAT_RGB, (Carry<TypeSet::A25, 0, 1, 2>))                          \
    X(rgba, rgba, VEK_FORMAT_RGBA, VEK_FORMAT_RGBA, (Carry<TypeSet::C22, 0, 1, 2, 3>))

// BGR, BGRA and vector-field sources, and grey-alpha into BGR and BGRA:
#define VEK_PIXEL_ROUTINES_BGR(X)                                                                          \
    X(gla, bgr, VEK_FORMAT_GLA, VEK_FORMAT_BGR, (Carry<TypeSet::A25, 0, 0, 0>))                            \
    X(gla, bgra, VEK_FORMAT_GLA, VEK_FORMAT_BGRA, (Carry<TypeSet::A25, 0, 0, 0, 1>))                       \
    X(bgr, gl, VEK_FORMAT_BGR, VEK_FORMAT_GL, (Grey<BgrOrder, kNone>))                                     \
    X(bgr, gla, VEK_FORMAT_BGR, VEK_FORMAT_GLA, (Grey<BgrOrder, kOpaque>))                                 \
    X(bgr, bgr, VEK_FORMAT_BGR, VEK_FORMAT_BGR, (Carry<TypeSet::C22, 0, 1, 2>))                            \
    X(bgr, bgra, VEK_FORMAT_BGR, VEK_FORMAT_BGRA, (Carry<TypeSet::A25, 0, 1, 2, kOpaque>))                 \
    X(bgr, vfield2D, VEK_FORMAT_BGR, VEK_FORMAT_VFIELD2D, (RawPair))                                       \
    X(bgra, gl, VEK_FORMAT_BGRA, VEK_FORMAT_GL, (Grey<BgrOrder, kNone>))                                   \
    X(bgra, gla, VEK_FORMAT_BGRA, VEK_FORMAT_GLA, (Grey<BgrOrder, 3>))                                     \
    X(bgra, bgr, VEK_FORMAT_BGRA, VEK_FORMAT_BGR, (Carry<TypeSet::A25, 0, 1, 2>))                          \
    X(bgra, bgra, VEK_FORMAT_BGRA, VEK_FORMAT_BGRA, (Carry<TypeSet::C22, 0, 1, 2, 3>))                     \
    X(vfield2D, vfield2D, VEK_FORMAT_VFIELD2D, VEK_FORMAT_VFIELD2D, (Vector))

#define VEK_PIXEL_ROUTINES(X) VEK_PIXEL_ROUTINES_RGB(X) VEK_PIXEL_ROUTINES_BGR(X)

// Each routine converts source into the given type of its destination format and stores the result, format
// and type in destination (which may be source); 1, or 0 with destination untouched.
#define VEK_PIXEL_DECLARE_ROUTINE(s, d, SF, DF, plan) \
    int convert_pixel_##s##_##d(const Vek_Pixel* source, Vek_Pixel* destination, uint32_t type, int* error_code);
VEK_PIXEL_ROUTINES(VEK_PIXEL_DECLARE_ROUTINE)
#undef VEK_PIXEL_DECLARE_ROUTINE

#define VEK_PIXEL_UNPAREN(...) __VA_ARGS__
#define VEK_PIXEL_DEFINE_ROUTINE(s, d, SF, DF, plan)                                                    \
    int convert_pixel_##s##_##d(const Vek_Pixel* source, Vek_Pixel* destination, uint32_t type,         \
                                int* error_code) {                                                      \
        return run_routine<VEK_PIXEL_UNPAREN plan, DF>("convert_pixel_" #s "_" #d, source, destination,  \
                                                        type, error_code);                               \
    }

} // namespace vek_pixel
