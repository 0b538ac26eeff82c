// The single-pixel dispatcher and the pair routines of grey-level, grey-alpha, RGB and RGBA sources.
#include "vekmath/image/pixel_convert.h"

#include "vekmath/image/pixel_convert_detail.h"

namespace vek_pixel {

VEK_PIXEL_ROUTINES_RGB(VEK_PIXEL_DEFINE_ROUTINE)

} // namespace vek_pixel

namespace {

const char* const kName = "vek_image_convert_pixel";

// Dense keys over formats 0 to 6, so that the pair switch compiles to one jump table.
constexpr uint32_t pair_key(uint32_t source_format, uint32_t destination_format) {
    return source_format * 8 + destination_format;
}

} // namespace

int vek_image_convert_pixel(const Vek_Pixel* source, uint32_t format, uint32_t type, Vek_Pixel* destination,
                            int* error_code) {
    using namespace vek_pixel;
    if (source->format == format && source->type == type) {
        const Vek_Pixel copy = *source;
        *destination = copy;
        return 1;
    }
    if (source->format > VEK_FORMAT_VFIELD2D) return refuse(kName, VEK_ERR_ILLEGAL_IMAGE_FORMAT, error_code, __LINE__);

    // The routine decides the type pair before it writes anything, and reads the source whole first.
    int done;
    switch (format <= VEK_FORMAT_VFIELD2D ? pair_key(source->format, format) : 63u) {
#define VEK_PIXEL_DISPATCH_CASE(s, d, SF, DF, plan) \
    case pair_key(SF, DF): done = convert_pixel_##s##_##d(source, destination, type, error_code); break;
        VEK_PIXEL_ROUTINES(VEK_PIXEL_DISPATCH_CASE)
#undef VEK_PIXEL_DISPATCH_CASE
    default:
        return refuse(kName, VEK_ERR_ILLEGAL_IMAGE_TYPE, error_code, __LINE__);
    }
    if (!done && !error_code) vek_err_pass(kName, kModule, __LINE__);
    return done;
}
