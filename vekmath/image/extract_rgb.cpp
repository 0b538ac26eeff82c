// Window extraction into RGB images: from RGB (a conversion, a block copy or a view), from RGBA (alpha
// dropped) and from grey with alpha (the intensity in all three channels).
#include "vekmath/image/extract_detail.h"

namespace vek_extract {
namespace {

struct RgbToRgb : CarryRoute<VEK_FORMAT_RGB, VEK_FORMAT_RGB, Refusal::not_implemented, 0, 1, 2> {
    // i carries only into itself; into i only from itself and the floating types.
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        if (d == VEK_TYPE_I) return s == VEK_TYPE_I || vek_detail::is_floating(s);
        return is_scaled(s) && is_scaled(d);
    }
};

using RgbaToRgb = CarryRoute<VEK_FORMAT_RGBA, VEK_FORMAT_RGB, Refusal::source_then_destination, 0, 1, 2>;
using GlaToRgb = CarryRoute<VEK_FORMAT_GLA, VEK_FORMAT_RGB, Refusal::source_then_destination, 0, 0, 0>;

} // namespace

VEK_EXTRACT_DEFINE(extract_rgb, copy, RgbToRgb)
VEK_EXTRACT_DEFINE(extract_rgba_to_rgb, plain, RgbaToRgb)
VEK_EXTRACT_DEFINE(extract_gla_to_rgb, plain, GlaToRgb)

} // namespace vek_extract
