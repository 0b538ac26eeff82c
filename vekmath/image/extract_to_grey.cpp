// Extraction from grey-alpha, RGB and RGBA into grey-level and grey-alpha layouts: the intensity of a grey-alpha
// pixel, or the luminance of a colour pixel in the destination type.
#include <cstdint>

#include "vekmath/image/extract_detail.h"
#include "vekmath/image/pixel_luminance.h"

namespace vek_extract {
namespace {

using vek_detail::convert_element;
using vek_detail::full_scale;
using vek_detail::RgbOrder;

constexpr bool is_scaled(uint32_t t) {
    return t == VEK_TYPE_UC || t == VEK_TYPE_US || t == VEK_TYPE_UI || t == VEK_TYPE_F || t == VEK_TYPE_D;
}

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

template <Vek_Type D>
inline void put_grey(DestinationRow out, uint32_t j, Element<D> value) {
    if constexpr (D == VEK_TYPE_B)
        store_bit(out.pixels, uint64_t(out.column) + j, value != 0);
    else
        store_element<D>(out.pixels, j, value);
}

struct GlaToGrey {
    static constexpr const char* name = "extract_gla_to_grey";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_GLA;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_GL;
    static constexpr Refusal refusal = Refusal::not_implemented;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && (is_scaled(d) || d == VEK_TYPE_B); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint32_t j = 0; j < width; ++j)
            put_grey<D>(out, j, convert_element<D, S>(load_element<S>(in.pixels, 2 * uint64_t(j))));
    }
};

// Colour of N channels into grey.
template <Vek_ImageFormat F, int N>
struct ColourToGrey {
    static constexpr Vek_ImageFormat source_format = F;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_GL;
    static constexpr Refusal refusal = Refusal::not_implemented;
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (is_scaled(d) || d == VEK_TYPE_B) return is_scaled(s);
        if (d == VEK_TYPE_UI10 || d == VEK_TYPE_UI12) return s == VEK_TYPE_UC || s == VEK_TYPE_US;
        return d == VEK_TYPE_I && s == VEK_TYPE_D && N == 3;
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr uint64_t pixel = N * sizeof(Element<S>);
        for (uint32_t j = 0; j < width; ++j) put_grey<D>(out, j, grey_value<N, S, D>(in.pixels + j * pixel));
    }
};

struct RgbToGrey : ColourToGrey<VEK_FORMAT_RGB, 3> {
    static constexpr const char* name = "extract_rgb_to_grey";
};

struct RgbaToGrey : ColourToGrey<VEK_FORMAT_RGBA, 4> {
    static constexpr const char* name = "extract_rgba_to_grey";
};

// Colour of N channels into grey-alpha: the grey of the grey routine; alpha opaque from RGB, converted from RGBA.
template <Vek_ImageFormat F, int N>
struct ColourToGla {
    static constexpr Vek_ImageFormat source_format = F;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_GLA;
    static constexpr Refusal refusal = Refusal::not_implemented;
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

struct RgbToGla : ColourToGla<VEK_FORMAT_RGB, 3> {
    static constexpr const char* name = "extract_rgb_to_gla";
};

struct RgbaToGla : ColourToGla<VEK_FORMAT_RGBA, 4> {
    static constexpr const char* name = "extract_rgba_to_gla";
};

} // namespace

Vek_Image* extract_gla_to_grey(VEK_EXTRACT_PARAMS_plain) {
    return run_rows<GlaToGrey>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgb_to_grey(VEK_EXTRACT_PARAMS_plain) {
    return run_rows<RgbToGrey>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgba_to_grey(VEK_EXTRACT_PARAMS_plain) {
    return run_rows<RgbaToGrey>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgb_to_gla(VEK_EXTRACT_PARAMS_plain) {
    return run_rows<RgbToGla>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgba_to_gla(VEK_EXTRACT_PARAMS_plain) {
    return run_rows<RgbaToGla>(source, r0, c0, height, width, destination, dr0, dc0);
}

} // namespace vek_extract
