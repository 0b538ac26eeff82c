// Window extraction of the padded RGB (rgbx), RGB with two-bit alpha (rgbas) and two-dimensional vector-field
// layouts: within each layout, and to and from RGB and RGBA.
#include "vekmath/image/extract_detail.h"
#include "vekmath/image/pixel_rules.h"

namespace vek_extract {
namespace {

using vek_detail::convert_element;

// rgbx uc: byte 0 X, byte 1 B, byte 2 G, byte 3 R.
constexpr int kByteR = 3, kByteG = 2, kByteB = 1;

// rgbx ui10 and rgbas ui10: one little-endian 32-bit word, R in bits 22-31, G in 12-21, B in 2-11, and X or
// the two-bit alpha in bits 0-1.
inline uint32_t load_le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le32(unsigned char* p, uint32_t word) {
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word >> 16);
    p[3] = uint8_t(word >> 24);
}

inline uint32_t pack10(uint32_t r, uint32_t g, uint32_t b, uint32_t low) {
    return low | b << 2 | g << 12 | r << 22;
}

inline uint32_t field_r(uint32_t word) { return word >> 22; }
inline uint32_t field_g(uint32_t word) { return (word >> 12) & 0x3FFu; }
inline uint32_t field_b(uint32_t word) { return (word >> 2) & 0x3FFu; }
inline uint32_t field_low(uint32_t word) { return word & 3u; }

// A 10-bit field from an 8- or 16-bit channel: the grey-level ten-bit rule, whose word holds the value in its
// top 10 bits (uc shifted left by 2, us shifted right by 6).
template <Vek_Type S>
inline uint32_t to_field10(Element<S> x) {
    return uint32_t(convert_element<VEK_TYPE_UI10, S>(x)) >> 6;
}

// A 10-bit field into uc (shifted right by 2) or us (shifted left by 6: 1023 gives 65472).
template <Vek_Type D>
inline Element<D> from_field10(uint32_t v) {
    if constexpr (D == VEK_TYPE_UC)
        return uint8_t(v >> 2);
    else
        return uint16_t(v << 6);
}

// The two-bit alpha keeps the top two bits of a channel, and goes back by shifting them up (3 gives 192 or
// 49152, not the full scale).
template <Vek_Type S>
inline uint32_t to_alpha2(Element<S> x) {
    if constexpr (S == VEK_TYPE_UC)
        return uint32_t(x) >> 6;
    else
        return uint32_t(x) >> 14;
}

template <Vek_Type D>
inline Element<D> from_alpha2(uint32_t a) {
    if constexpr (D == VEK_TYPE_UC)
        return uint8_t(a << 6);
    else
        return uint16_t(a << 14);
}

constexpr bool is_8_or_16(uint32_t t) { return t == VEK_TYPE_UC || t == VEK_TYPE_US; }

// RGB or RGBA (N channels) into rgbx: X is zero, the alpha dropped.
template <int N>
struct IntoRgbx {
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGBX;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        return is_8_or_16(s) && (d == VEK_TYPE_UC || d == VEK_TYPE_UI10);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            const Element<S> r = load_element<S>(in.pixels, N * j);
            const Element<S> g = load_element<S>(in.pixels, N * j + 1);
            const Element<S> b = load_element<S>(in.pixels, N * j + 2);
            unsigned char* px = out.pixels + 4 * j;
            if constexpr (D == VEK_TYPE_UC) {
                px[0] = 0;
                px[kByteB] = convert_element<VEK_TYPE_UC, S>(b);
                px[kByteG] = convert_element<VEK_TYPE_UC, S>(g);
                px[kByteR] = convert_element<VEK_TYPE_UC, S>(r);
            } else {
                store_le32(px, pack10(to_field10<S>(r), to_field10<S>(g), to_field10<S>(b), 0));
            }
        }
    }
};

struct RgbToRgbx : IntoRgbx<3> {
    static constexpr const char* name = "extract_rgb_to_rgbx";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGB;
};

struct RgbaToRgbx : IntoRgbx<4> {
    static constexpr const char* name = "extract_rgba_to_rgbx";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGBA;
};

struct RgbxToRgb {
    static constexpr const char* name = "extract_rgbx_to_rgb";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGBX;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGB;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        return (s == VEK_TYPE_UC || s == VEK_TYPE_UI10) && is_8_or_16(d);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            const unsigned char* px = in.pixels + 4 * j;
            Element<D> r, g, b;
            if constexpr (S == VEK_TYPE_UC) {
                r = convert_element<D, VEK_TYPE_UC>(px[kByteR]);
                g = convert_element<D, VEK_TYPE_UC>(px[kByteG]);
                b = convert_element<D, VEK_TYPE_UC>(px[kByteB]);
            } else {
                const uint32_t word = load_le32(px);
                r = from_field10<D>(field_r(word));
                g = from_field10<D>(field_g(word));
                b = from_field10<D>(field_b(word));
            }
            store_element<D>(out.pixels, 3 * j, r);
            store_element<D>(out.pixels, 3 * j + 1, g);
            store_element<D>(out.pixels, 3 * j + 2, b);
        }
    }
};

// Within rgbx, between its two types (equal types are copied or viewed before this runs).
struct RgbxToRgbx {
    static constexpr const char* name = "extract_rgbx";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGBX;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGBX;
    static constexpr Refusal refusal = Refusal::not_implemented;
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        return (s == VEK_TYPE_UC || s == VEK_TYPE_UI10) && (d == VEK_TYPE_UC || d == VEK_TYPE_UI10);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        if constexpr (S == D) {
            std::memmove(out.pixels, in.pixels, 4 * uint64_t(width));
        } else {
            for (uint64_t j = 0; j < width; ++j) {
                const unsigned char* src = in.pixels + 4 * j;
                unsigned char* dst = out.pixels + 4 * j;
                if constexpr (D == VEK_TYPE_UI10) {
                    store_le32(dst, pack10(to_field10<VEK_TYPE_UC>(src[kByteR]), to_field10<VEK_TYPE_UC>(src[kByteG]),
                                           to_field10<VEK_TYPE_UC>(src[kByteB]), 0));
                } else {
                    const uint32_t word = load_le32(src);
                    dst[0] = 0;
                    dst[kByteB] = from_field10<VEK_TYPE_UC>(field_b(word));
                    dst[kByteG] = from_field10<VEK_TYPE_UC>(field_g(word));
                    dst[kByteR] = from_field10<VEK_TYPE_UC>(field_r(word));
                }
            }
        }
    }
};

// RGB (alpha 3) or RGBA (alpha kept to two bits) into rgbas.
template <int N>
struct IntoRgbas {
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGBAS;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_8_or_16(s) && d == VEK_TYPE_UI10; }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            const uint32_t r = to_field10<S>(load_element<S>(in.pixels, N * j));
            const uint32_t g = to_field10<S>(load_element<S>(in.pixels, N * j + 1));
            const uint32_t b = to_field10<S>(load_element<S>(in.pixels, N * j + 2));
            uint32_t a = 3;
            if constexpr (N == 4) a = to_alpha2<S>(load_element<S>(in.pixels, N * j + 3));
            store_le32(out.pixels + 4 * j, pack10(r, g, b, a));
        }
    }
};

struct RgbToRgbas : IntoRgbas<3> {
    static constexpr const char* name = "extract_rgb_to_rgbas";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGB;
};

struct RgbaToRgbas : IntoRgbas<4> {
    static constexpr const char* name = "extract_rgba_to_rgbas";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGBA;
};

struct RgbasToRgba {
    static constexpr const char* name = "extract_rgbas_to_rgba";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGBAS;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGBA;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return s == VEK_TYPE_UI10 && is_8_or_16(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            const uint32_t word = load_le32(in.pixels + 4 * j);
            store_element<D>(out.pixels, 4 * j, from_field10<D>(field_r(word)));
            store_element<D>(out.pixels, 4 * j + 1, from_field10<D>(field_g(word)));
            store_element<D>(out.pixels, 4 * j + 2, from_field10<D>(field_b(word)));
            store_element<D>(out.pixels, 4 * j + 3, from_alpha2<D>(field_low(word)));
        }
    }
};

// The vector field holds single-precision x, y; values move bit for bit, unclamped.
constexpr bool is_float_pair(uint32_t s, uint32_t d) { return s == VEK_TYPE_F && d == VEK_TYPE_F; }

struct RgbToVfield2D {
    static constexpr const char* name = "extract_rgb_to_vfield2D";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGB;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_VFIELD2D;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_float_pair(s, d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) std::memcpy(out.pixels + 8 * j, in.pixels + 12 * j, 8);
    }
};

struct Vfield2DToRgb {
    static constexpr const char* name = "extract_vfield2D_to_rgb";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_VFIELD2D;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGB;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_float_pair(s, d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            std::memcpy(out.pixels + 12 * j, in.pixels + 8 * j, 8);
            store<float>(out.pixels + 12 * j + 8, 0.0f);
        }
    }
};

// The layouts that only copy or view within one type: a pair of other types is refused.
template <Vek_ImageFormat F, Vek_Type T>
struct WithinLayout {
    static constexpr Vek_ImageFormat source_format = F;
    static constexpr Vek_ImageFormat destination_format = F;
    static constexpr Refusal refusal = Refusal::not_implemented;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return s == T && d == T; }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow, DestinationRow, uint32_t) {} // never reached: equal types copy or view
};

struct RgbasToRgbas : WithinLayout<VEK_FORMAT_RGBAS, VEK_TYPE_UI10> {
    static constexpr const char* name = "extract_rgbas";
};

struct Vfield2DToVfield2D : WithinLayout<VEK_FORMAT_VFIELD2D, VEK_TYPE_F> {
    static constexpr const char* name = "extract_vfield2D";
};

// Equal accepted types are a block copy or a view; anything else converts or is refused.
template <class R>
Vek_Image* within_layout(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                         int copy, Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    if (source->type == destination->type && R::accepts(source->type, destination->type))
        return copy_or_view(source, r0, c0, height, width, copy, destination, dr0, dc0);
    return run_rows<R>(source, r0, c0, height, width, destination, dr0, dc0);
}

} // namespace

Vek_Image* extract_rgbx(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, int copy,
                        Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return within_layout<RgbxToRgbx>(source, r0, c0, height, width, copy, destination, dr0, dc0);
}

Vek_Image* extract_rgb_to_rgbx(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                               Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbToRgbx>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgba_to_rgbx(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                                Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbaToRgbx>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgbx_to_rgb(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                               Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbxToRgb>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgbas(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, int copy,
                         Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return within_layout<RgbasToRgbas>(source, r0, c0, height, width, copy, destination, dr0, dc0);
}

Vek_Image* extract_rgb_to_rgbas(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                                Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbToRgbas>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgba_to_rgbas(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                                 Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbaToRgbas>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgbas_to_rgba(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                                 Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbasToRgba>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_vfield2D(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                            int copy, Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return within_layout<Vfield2DToVfield2D>(source, r0, c0, height, width, copy, destination, dr0, dc0);
}

Vek_Image* extract_rgb_to_vfield2D(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height,
                                   uint32_t width, Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbToVfield2D>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_vfield2D_to_rgb(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height,
                                   uint32_t width, Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<Vfield2DToRgb>(source, r0, c0, height, width, destination, dr0, dc0);
}

} // namespace vek_extract
