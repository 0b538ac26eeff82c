// Window extraction into RGBA images: from grey with alpha, from RGB (opaque alpha created) and from RGBA
// (a conversion, a block copy or a view), the packed twelve-bit RGBA pixel included.
#include "vekmath/image/extract_detail.h"

namespace vek_extract {
namespace {

// The twelve-bit RGBA pixel: two little-endian 32-bit words, A in bits 0-11 and B in bits 12-23 of the first,
// G in bits 0-11 and R in bits 12-23 of the second; bits 24-31 of both are unused and written as zero.
constexpr uint32_t kOpaque12 = 0xFFFu;

inline void pack12(unsigned char* p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    store_le32(p, a | b << 12);
    store_le32(p + 4, g | r << 12);
}

// A row of N-channel 8- or 16-bit pixels into twelve-bit fields; without a source alpha the pixel is opaque.
template <int N, Vek_Type S>
inline void pack12_row(SourceRow in, DestinationRow out, uint32_t width) {
    for (uint64_t j = 0; j < width; ++j) {
        uint32_t field[4];
        for_each_index<N>([&](auto k) { field[k] = field_of<12, S>(load_element<S>(in.pixels, N * j + k)); });
        if constexpr (N == 3) field[3] = kOpaque12;
        pack12(out.pixels + 8 * j, field[0], field[1], field[2], field[3]);
    }
}

using GlaToRgba = CarryRoute<VEK_FORMAT_GLA, VEK_FORMAT_RGBA, Refusal::source_then_destination, 0, 0, 0, 1>;

struct RgbToRgba
    : CarryRoute<VEK_FORMAT_RGB, VEK_FORMAT_RGBA, Refusal::source_then_destination, 0, 1, 2, kOpaque> {
    // Into i only from d; into the packed twelve-bit pixel only from 8- and 16-bit channels.
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (!is_scaled(s)) return false;
        if (d == VEK_TYPE_I) return s == VEK_TYPE_D;
        if (d == VEK_TYPE_UI12) return is_8_or_16(s);
        return is_scaled(d);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        if constexpr (D == VEK_TYPE_UI12)
            pack12_row<3, S>(in, out, width);
        else
            CarryRoute::row<S, D>(in, out, width);
    }
};

struct RgbaToRgba : CarryRoute<VEK_FORMAT_RGBA, VEK_FORMAT_RGBA, Refusal::not_implemented, 0, 1, 2, 3> {
    // i carries only into itself and comes only from the floating types; the twelve-bit pixel meets only
    // 8- and 16-bit channels.
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (s == d) return is_scaled(s) || s == VEK_TYPE_I || s == VEK_TYPE_UI12;
        if (d == VEK_TYPE_I) return vek_detail::is_floating(s);
        if (d == VEK_TYPE_UI12) return is_8_or_16(s);
        if (s == VEK_TYPE_UI12) return is_8_or_16(d);
        return is_scaled(s) && is_scaled(d);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        if constexpr (S == VEK_TYPE_UI12 && D == VEK_TYPE_UI12) {
            std::memmove(out.pixels, in.pixels, 8 * uint64_t(width)); // never reached: equal types copy or view
        } else if constexpr (D == VEK_TYPE_UI12) {
            pack12_row<4, S>(in, out, width);
        } else if constexpr (S == VEK_TYPE_UI12) {
            for (uint64_t j = 0; j < width; ++j) {
                const uint32_t w0 = load_le32(in.pixels + 8 * j), w1 = load_le32(in.pixels + 8 * j + 4);
                const uint32_t field[4] = {(w1 >> 12) & 0xFFFu, w1 & 0xFFFu, (w0 >> 12) & 0xFFFu, w0 & 0xFFFu};
                for_each_index<4>(
                    [&](auto k) { store_element<D>(out.pixels, 4 * j + k, channel_of<12, D>(field[k])); });
            }
        } else {
            CarryRoute::row<S, D>(in, out, width);
        }
    }
};

} // namespace

VEK_EXTRACT_DEFINE(extract_gla_to_rgba, plain, GlaToRgba)
VEK_EXTRACT_DEFINE(extract_rgb_to_rgba, plain, RgbToRgba)
VEK_EXTRACT_DEFINE(extract_rgba, copy, RgbaToRgba)

} // namespace vek_extract
