// Window extraction into RGB images: from RGB (a conversion, a block copy or a view), from RGBA (alpha
// dropped) and from grey with alpha (the intensity in all three channels).
#include "vekmath/image/extract_detail.h"
#include "vekmath/image/pixel_rules.h"

namespace vek_extract {
namespace {

using vek_detail::convert_element;

// uc, us, ui, f and d: the types whose values scale between nominal ranges.
constexpr bool is_scaled(uint32_t t) {
    return vek_detail::is_scaled_unsigned(Vek_Type(t)) || vek_detail::is_floating(Vek_Type(t));
}

// Converts `count` consecutive channel values, one by one.
template <Vek_Type S, Vek_Type D>
inline void convert_run(const unsigned char* in, unsigned char* out, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k) store_element<D>(out, k, convert_element<D, S>(load_element<S>(in, k)));
}

struct RgbToRgb {
    static constexpr const char* name = "extract_rgb";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGB;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGB;
    static constexpr Refusal refusal = Refusal::not_implemented;
    // i carries only into itself; into i only from itself and the floating types.
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (d == VEK_TYPE_I) return s == VEK_TYPE_I || vek_detail::is_floating(Vek_Type(s));
        return is_scaled(s) && is_scaled(d);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        convert_run<S, D>(in.pixels, out.pixels, 3 * uint64_t(width));
    }
};

struct RgbaToRgb {
    static constexpr const char* name = "extract_rgba_to_rgb";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_RGBA;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGB;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && is_scaled(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j)
            for (uint64_t k = 0; k < 3; ++k)
                store_element<D>(out.pixels, 3 * j + k, convert_element<D, S>(load_element<S>(in.pixels, 4 * j + k)));
    }
};

struct GlaToRgb {
    static constexpr const char* name = "extract_gla_to_rgb";
    static constexpr Vek_ImageFormat source_format = VEK_FORMAT_GLA;
    static constexpr Vek_ImageFormat destination_format = VEK_FORMAT_RGB;
    static constexpr Refusal refusal = Refusal::source_then_destination;
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_scaled(s) && is_scaled(d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        for (uint64_t j = 0; j < width; ++j) {
            const Element<D> grey = convert_element<D, S>(load_element<S>(in.pixels, 2 * j));
            store_element<D>(out.pixels, 3 * j, grey);
            store_element<D>(out.pixels, 3 * j + 1, grey);
            store_element<D>(out.pixels, 3 * j + 2, grey);
        }
    }
};

} // namespace

Vek_Image* extract_rgb(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, int copy,
                       Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    if (source->type == destination->type && RgbToRgb::accepts(source->type, destination->type))
        return copy_or_view(source, r0, c0, height, width, copy, destination, dr0, dc0);
    return run_rows<RgbToRgb>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_rgba_to_rgb(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                               Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<RgbaToRgb>(source, r0, c0, height, width, destination, dr0, dc0);
}

Vek_Image* extract_gla_to_rgb(const Vek_Image* source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                              Vek_Image* destination, uint32_t dr0, uint32_t dc0) {
    return run_rows<GlaToRgb>(source, r0, c0, height, width, destination, dr0, dc0);
}

} // namespace vek_extract
