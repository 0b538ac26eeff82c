// Window extraction of the padded RGB (rgbx), RGB with two-bit alpha (rgbas) and two-dimensional vector-field
// layouts: within each layout, and to and from RGB and RGBA.
#include "vekmath/image/extract_detail.h"

namespace vek_extract {
namespace {

// rgbx uc: byte 0 X, byte 1 B, byte 2 G, byte 3 R.
constexpr int kByteR = 3, kByteG = 2, kByteB = 1;

// rgbx ui10 and rgbas ui10: one little-endian 32-bit word, R in bits 22-31, G in 12-21, B in 2-11, and X or
// the two-bit alpha in bits 0-1.
inline uint32_t pack10(uint32_t r, uint32_t g, uint32_t b, uint32_t low) {
    return low | b << 2 | g << 12 | r << 22;
}

inline uint32_t field_r(uint32_t word) { return word >> 22; }
inline uint32_t field_g(uint32_t word) { return (word >> 12) & 0x3FFu; }
inline uint32_t field_b(uint32_t word) { return (word >> 2) & 0x3FFu; }
inline uint32_t field_low(uint32_t word) { return word & 3u; }

constexpr bool is_padded_type(uint32_t t) { return t == VEK_TYPE_UC || t == VEK_TYPE_UI10; }

// R, G, B of a padded pixel as 8-bit values (uc) or ten-bit fields (ui10); X is ignored, and written as zero.
template <Vek_Type T>
struct Padded {
    static void load(const unsigned char* px, uint32_t rgb[3]) {
        if constexpr (T == VEK_TYPE_UC) {
            rgb[0] = px[kByteR];
            rgb[1] = px[kByteG];
            rgb[2] = px[kByteB];
        } else {
            const uint32_t word = load_le32(px);
            rgb[0] = field_r(word);
            rgb[1] = field_g(word);
            rgb[2] = field_b(word);
        }
    }
    static void store(unsigned char* px, const uint32_t rgb[3]) {
        if constexpr (T == VEK_TYPE_UC) {
            px[0] = 0;
            px[kByteR] = uint8_t(rgb[0]);
            px[kByteG] = uint8_t(rgb[1]);
            px[kByteB] = uint8_t(rgb[2]);
        } else {
            store_le32(px, pack10(rgb[0], rgb[1], rgb[2], 0));
        }
    }
};

// RGB or RGBA (N channels) into rgbx: X is zero, the alpha dropped. uc into uc copies, us into uc divides by
// 257 (the element-type rule), into ui10 the field rule.
template <Vek_ImageFormat From>
struct IntoRgbx : Route<From, VEK_FORMAT_RGBX, Refusal::source_then_destination> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_8_or_16(s) && is_padded_type(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr int N = channel_count(From);
        for (uint64_t j = 0; j < width; ++j) {
            uint32_t rgb[3];
            for_each_index<3>([&](auto k) {
                const Element<S> x = load_element<S>(in.pixels, N * j + k);
                if constexpr (D == VEK_TYPE_UC)
                    rgb[k] = convert_element<VEK_TYPE_UC, S>(x);
                else
                    rgb[k] = field_of<10, S>(x);
            });
            Padded<D>::store(out.pixels + 4 * j, rgb);
        }
    }
};

// rgbx into RGB: uc into uc copies, uc into us multiplies by 257 (the element-type rule), ui10 the field rule.
struct RgbxToRgb : Route<VEK_FORMAT_RGBX, VEK_FORMAT_RGB, Refusal::source_then_destination> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_padded_type(s) && is_8_or_16(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            uint32_t rgb[3];
            Padded<S>::load(in.pixels + 4 * j, rgb);
            for_each_index<3>([&](auto k) {
                if constexpr (S == VEK_TYPE_UC)
                    store_element<D>(out.pixels, 3 * j + k, convert_element<D, VEK_TYPE_UC>(uint8_t(rgb[k])));
                else
                    store_element<D>(out.pixels, 3 * j + k, channel_of<10, D>(rgb[k]));
            });
        }
    }
};

// Within rgbx, between its two types by the field rule (equal types are copied or viewed before this runs).
struct RgbxToRgbx : Route<VEK_FORMAT_RGBX, VEK_FORMAT_RGBX, Refusal::not_implemented> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_padded_type(s) && is_padded_type(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        if constexpr (S == D) {
            std::memmove(out.pixels, in.pixels, 4 * uint64_t(width));
            return;
        }
        for (uint64_t j = 0; j < width; ++j) {
            uint32_t rgb[3];
            Padded<S>::load(in.pixels + 4 * j, rgb);
            for_each_index<3>([&](auto k) {
                if constexpr (D == VEK_TYPE_UI10)
                    rgb[k] = field_of<10, VEK_TYPE_UC>(uint8_t(rgb[k]));
                else
                    rgb[k] = channel_of<10, VEK_TYPE_UC>(rgb[k]);
            });
            Padded<D>::store(out.pixels + 4 * j, rgb);
        }
    }
};

// RGB (alpha 3) or RGBA (alpha kept to two bits) into rgbas.
template <Vek_ImageFormat From>
struct IntoRgbas : Route<From, VEK_FORMAT_RGBAS, Refusal::source_then_destination> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_8_or_16(s) && d == VEK_TYPE_UI10; }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr int N = channel_count(From);
        for (uint64_t j = 0; j < width; ++j) {
            const uint32_t r = field_of<10, S>(load_element<S>(in.pixels, N * j));
            const uint32_t g = field_of<10, S>(load_element<S>(in.pixels, N * j + 1));
            const uint32_t b = field_of<10, S>(load_element<S>(in.pixels, N * j + 2));
            uint32_t a = 3;
            if constexpr (N == 4) a = field_of<2, S>(load_element<S>(in.pixels, N * j + 3));
            store_le32(out.pixels + 4 * j, pack10(r, g, b, a));
        }
    }
};

struct RgbasToRgba : Route<VEK_FORMAT_RGBAS, VEK_FORMAT_RGBA, Refusal::source_then_destination> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return s == VEK_TYPE_UI10 && is_8_or_16(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            const uint32_t word = load_le32(in.pixels + 4 * j);
            store_element<D>(out.pixels, 4 * j, channel_of<10, D>(field_r(word)));
            store_element<D>(out.pixels, 4 * j + 1, channel_of<10, D>(field_g(word)));
            store_element<D>(out.pixels, 4 * j + 2, channel_of<10, D>(field_b(word)));
            store_element<D>(out.pixels, 4 * j + 3, channel_of<2, D>(field_low(word)));
        }
    }
};

// The vector field holds single-precision x, y; values move bit for bit, unclamped.
template <Vek_ImageFormat From, Vek_ImageFormat To>
struct VectorRoute : Route<From, To, Refusal::source_then_destination> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return s == VEK_TYPE_F && d == VEK_TYPE_F; }
};

struct RgbToVfield2D : VectorRoute<VEK_FORMAT_RGB, VEK_FORMAT_VFIELD2D> {
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) std::memcpy(out.pixels + 8 * j, in.pixels + 12 * j, 8);
    }
};

struct Vfield2DToRgb : VectorRoute<VEK_FORMAT_VFIELD2D, VEK_FORMAT_RGB> {
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            std::memcpy(out.pixels + 12 * j, in.pixels + 8 * j, 8);
            store<float>(out.pixels + 12 * j + 8, 0.0f);
        }
    }
};

} // namespace

VEK_EXTRACT_DEFINE(extract_rgbx, copy, RgbxToRgbx)
VEK_EXTRACT_DEFINE(extract_rgb_to_rgbx, plain, IntoRgbx<VEK_FORMAT_RGB>)
VEK_EXTRACT_DEFINE(extract_rgba_to_rgbx, plain, IntoRgbx<VEK_FORMAT_RGBA>)
VEK_EXTRACT_DEFINE(extract_rgbx_to_rgb, plain, RgbxToRgb)
VEK_EXTRACT_DEFINE(extract_rgbas, copy, WithinLayout<VEK_FORMAT_RGBAS, VEK_TYPE_UI10>)
VEK_EXTRACT_DEFINE(extract_rgb_to_rgbas, plain, IntoRgbas<VEK_FORMAT_RGB>)
VEK_EXTRACT_DEFINE(extract_rgba_to_rgbas, plain, IntoRgbas<VEK_FORMAT_RGBA>)
VEK_EXTRACT_DEFINE(extract_rgbas_to_rgba, plain, RgbasToRgba)
VEK_EXTRACT_DEFINE(extract_vfield2D, copy, WithinLayout<VEK_FORMAT_VFIELD2D, VEK_TYPE_F>)
VEK_EXTRACT_DEFINE(extract_rgb_to_vfield2D, plain, RgbToVfield2D)
VEK_EXTRACT_DEFINE(extract_vfield2D_to_rgb, plain, Vfield2DToRgb)

} // namespace vek_extract
