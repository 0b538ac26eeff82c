// Extraction from grey-alpha, RGB and RGBA into grey-level and grey-alpha layouts: the intensity of a grey-alpha
// pixel, or the luminance of a colour pixel in the destination type.
#include <cstdint>

#include "vekmath/image/extract_detail.h"
#include "vekmath/image/pixel_luminance.h"

namespace vek_extract {
namespace {

using vek_detail::RgbOrder;

// The grey value, in destination type D, of the colour pixel at `p` of source type S with N channels. The
// 8- and 16-bit paths stay in integers; ui, f and d go through the floating-point luminance.
template <int N, Vek_Type S, Vek_Type D>
inline Element<D> grey_value(const unsigned char* p) {
    const Element<S> rgb[3] = {load_element<S>(p, 0), load_element<S>(p, 1), load_element<S>(p, 2)};
    if constexpr (is_scaled(D)) {
        return vek_detail::grey_of<RgbOrder, D, S>(rgb);
    } else if constexpr (D == VEK_TYPE_B) {
        // A uc source tests its luminance at 16-bit scale, so (1, 0, 0) is set although its 8-bit grey is 0.
        if constexpr (S == VEK_TYPE_UC || S == VEK_TYPE_US)
            return vek_detail::luminance<RgbOrder, S, VEK_TYPE_US>(rgb) != 0 ? 1u : 0u;
        else if constexpr (S == VEK_TYPE_D)
            return vek_detail::luminance<RgbOrder, VEK_TYPE_D, VEK_TYPE_D>(rgb) != 0 ? 1u : 0u;
        else
            return vek_detail::luminance<RgbOrder, S, VEK_TYPE_F>(rgb) != 0 ? 1u : 0u;
    } else if constexpr (D == VEK_TYPE_I) {
        return vek_detail::ToI32(vek_detail::luminance<RgbOrder, VEK_TYPE_D, VEK_TYPE_D>(rgb));
    } else {
        // Ten- and twelve-bit words: the 16-bit luminance with its low bits cleared, except that an RGBA uc
        // source stores its 8-bit luminance in the high byte.
        constexpr uint16_t mask = D == VEK_TYPE_UI10 ? 0xFFC0u : 0xFFF0u;
        if constexpr (S == VEK_TYPE_UC && N == 4)
            return uint16_t(vek_detail::luminance<RgbOrder, VEK_TYPE_UC, VEK_TYPE_UC>(rgb) << 8);
        else
            return uint16_t(vek_detail::luminance<RgbOrder, S, VEK_TYPE_US>(rgb) & mask);
    }
}

struct GlaToGrey : CarryRoute<VEK_FORMAT_GLA, VEK_FORMAT_GL, Refusal::not_implemented, 0> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && (is_scaled(d) || d == VEK_TYPE_B); }
};

// Colour of N channels into grey.
template <Vek_ImageFormat F>
struct ColourToGrey : Route<F, VEK_FORMAT_GL, Refusal::not_implemented> {
    static constexpr int N = channel_count(F);
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (is_scaled(d) || d == VEK_TYPE_B) return is_scaled(s);
        if (d == VEK_TYPE_UI10 || d == VEK_TYPE_UI12) return is_8_or_16(s);
        return d == VEK_TYPE_I && s == VEK_TYPE_D && N == 3;
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr uint64_t pixel = N * sizeof(Element<S>);
        for (uint32_t j = 0; j < width; ++j) store_channel<D>(out, j, grey_value<N, S, D>(in.pixels + j * pixel));
    }
};

// Colour of N channels into grey-alpha: the grey of the grey routine; alpha opaque from RGB, converted from RGBA.
template <Vek_ImageFormat F>
struct ColourToGla : Route<F, VEK_FORMAT_GLA, Refusal::not_implemented> {
    static constexpr int N = channel_count(F);
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && is_scaled(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr uint64_t pixel = N * sizeof(Element<S>);
        for (uint32_t j = 0; j < width; ++j) {
            const unsigned char* p = in.pixels + j * pixel;
            Element<D> alpha = full_scale<D>();
            if constexpr (N == 4) alpha = convert_element<D, S>(load_element<S>(p, 3));
            store_element<D>(out.pixels, 2 * uint64_t(j), grey_value<N, S, D>(p));
            store_element<D>(out.pixels, 2 * uint64_t(j) + 1, alpha);
        }
    }
};

} // namespace

VEK_EXTRACT_DEFINE(extract_gla_to_grey, plain, GlaToGrey)
VEK_EXTRACT_DEFINE(extract_rgb_to_grey, plain, ColourToGrey<VEK_FORMAT_RGB>)
VEK_EXTRACT_DEFINE(extract_rgba_to_grey, plain, ColourToGrey<VEK_FORMAT_RGBA>)
VEK_EXTRACT_DEFINE(extract_rgb_to_gla, plain, ColourToGla<VEK_FORMAT_RGB>)
VEK_EXTRACT_DEFINE(extract_rgba_to_gla, plain, ColourToGla<VEK_FORMAT_RGBA>)

} // namespace vek_extract
