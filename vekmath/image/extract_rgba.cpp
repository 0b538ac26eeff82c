// Window extraction into RGBA images: from grey with alpha, from RGB (opaque alpha created) and from RGBA
// (a conversion, a block copy or a view), the packed twelve-bit RGBA pixel included.
#include "vekmath/image/extract_detail.h"
#include "vekmath/image/pixel_rules.h"

namespace vek_extract {
namespace {

using vek_detail::convert_element;

constexpr bool is_scaled(uint32_t t) {
    return vek_detail::is_scaled_unsigned(Vek_Type(t)) || vek_detail::is_floating(Vek_Type(t));
}

// The twelve-bit RGBA pixel: two little-endian 32-bit words, A in bits 0-11 and B in bits 12-23 of the first,
// G in bits 0-11 and R in bits 12-23 of the second; bits 24-31 of both are unused and written as zero.
inline uint32_t load_le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le32(unsigned char* p, uint32_t word) {
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word >> 16);
    p[3] = uint8_t(word >> 24);
}

struct Fields12 {
    uint32_t channel[4]; // R, G, B, A
};

inline Fields12 unpack12(const unsigned char* p) {
    const uint32_t w0 = load_le32(p), w1 = load_le32(p + 4);
    return {{(w1 >> 12) & 0xFFFu, w1 & 0xFFFu, (w0 >> 12) & 0xFFFu, w0 & 0xFFFu}};
}

inline void pack12(unsigned char* p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    store_le32(p, a | b << 12);
    store_le32(p + 4, g | r << 12);
}

// A 12-bit field from an 8- or 16-bit channel: the grey-level twelve-bit rule, whose word holds the value in
// its top 12 bits.
template <Vek_Type S>
inline uint32_t to_field12(Element<S> x) {
    return uint32_t(convert_element<VEK_TYPE_UI12, S>(x)) >> 4;
}

// A 12-bit field into uc (its top 8 bits) or us (shifted left by 4: 4095 gives 65520).
template <Vek_Type D>
inline Element<D> from_field12(uint32_t v) {
    if constexpr (D == VEK_TYPE_UC)
        return convert_element<VEK_TYPE_UC, VEK_TYPE_UI12>(uint16_t(v << 4));
    else
        return uint16_t(v << 4);
}

// Converts `count` consecutive channel values, one by one.
template <Vek_Type S, Vek_Type D>
inline void convert_run(const unsigned char* in, unsigned char* out, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k) store_element<D>(out, k, convert_element<D, S>(load_element<S>(in, k)));
}

struct GlaToRgba {
    static constexpr const char* name = "extract_gla_to_rgba";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_GLA;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGBA;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && is_scaled(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            const Element<D> grey = convert_element<D, S>(load_element<S>(in.pixels, 2 * j));
            const Element<D> alpha = convert_element<D, S>(load_element<S>(in.pixels, 2 * j + 1));
            store_element<D>(out.pixels, 4 * j, grey);
            store_element<D>(out.pixels, 4 * j + 1, grey);
            store_element<D>(out.pixels, 4 * j + 2, grey);
            store_element<D>(out.pixels, 4 * j + 3, alpha);
        }
    }
};

struct RgbToRgba {
    static constexpr const char* name = "extract_rgb_to_rgba";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGB;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGBA;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    // Into i only from d; into the packed twelve-bit pixel only from 8- and 16-bit channels.
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (!is_scaled(s)) return false;
        if (d == VEK_TYPE_I) return s == VEK_TYPE_D;
        if (d == VEK_TYPE_UI12) return s == VEK_TYPE_UC || s == VEK_TYPE_US;
        return is_scaled(d);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        const unsigned char* src = in.pixels;
        unsigned char* dst = out.pixels;
        if constexpr (D == VEK_TYPE_UI12) {
            for (uint64_t j = 0; j < width; ++j)
                pack12(dst + 8 * j, to_field12<S>(load_element<S>(src, 3 * j)),
                       to_field12<S>(load_element<S>(src, 3 * j + 1)), to_field12<S>(load_element<S>(src, 3 * j + 2)),
                       0xFFFu);
        } else {
            constexpr Element<D> opaque = vek_detail::full_scale<D>();
            for (uint64_t j = 0; j < width; ++j) {
                store_element<D>(dst, 4 * j, convert_element<D, S>(load_element<S>(src, 3 * j)));
                store_element<D>(dst, 4 * j + 1, convert_element<D, S>(load_element<S>(src, 3 * j + 1)));
                store_element<D>(dst, 4 * j + 2, convert_element<D, S>(load_element<S>(src, 3 * j + 2)));
                store_element<D>(dst, 4 * j + 3, opaque);
            }
        }
    }
};

struct RgbaToRgba {
    static constexpr const char* name = "extract_rgba";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGBA;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGBA;
    static constexpr Refusal refusal = Refusal::not_implemented;
    // i carries only into itself and comes only from the floating types; the twelve-bit pixel meets only
    // 8- and 16-bit channels.
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (s == d) return is_scaled(s) || s == VEK_TYPE_I || s == VEK_TYPE_UI12;
        if (d == VEK_TYPE_I) return vek_detail::is_floating(Vek_Type(s));
        if (d == VEK_TYPE_UI12) return s == VEK_TYPE_UC || s == VEK_TYPE_US;
        if (s == VEK_TYPE_UI12) return d == VEK_TYPE_UC || d == VEK_TYPE_US;
        return is_scaled(s) && is_scaled(d);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        if constexpr (D == VEK_TYPE_UI12 && S == VEK_TYPE_UI12) {
            std::memmove(out.pixels, in.pixels, 8 * uint64_t(width));
        } else if constexpr (D == VEK_TYPE_UI12) {
            for (uint64_t j = 0; j < width; ++j)
                pack12(out.pixels + 8 * j, to_field12<S>(load_element<S>(in.pixels, 4 * j)),
                       to_field12<S>(load_element<S>(in.pixels, 4 * j + 1)),
                       to_field12<S>(load_element<S>(in.pixels, 4 * j + 2)),
                       to_field12<S>(load_element<S>(in.pixels, 4 * j + 3)));
        } else if constexpr (S == VEK_TYPE_UI12) {
            for (uint64_t j = 0; j < width; ++j) {
                const Fields12 fields = unpack12(in.pixels + 8 * j);
                for (uint64_t k = 0; k < 4; ++k)
                    store_element<D>(out.pixels, 4 * j + k, from_field12<D>(fields.channel[k]));
            }
        } else {
            convert_run<S, D>(in.pixels, out.pixels, 4 * uint64_t(width));
        }
    }
};

} // namespace

Vek_Image* extract_gla_to_rgba(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                               Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<GlaToRgba>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgb_to_rgba(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                               Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbToRgba>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgba(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, int copy,
                        Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    if (source->type == destination->type && RgbaToRgba::accepts(source->type, destination->type))
        return copy_or_view(source, r0, c0, height, width, copy, destination, dr0, dc0);
    return run_rows<RgbaToRgba>(source, r0, c0, height, width, destination, dr0, dc0);
}

} // namespace vek_extract
