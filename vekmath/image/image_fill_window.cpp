// The fill of a rectangular window: apart from the whole-image fills, since it needs window extraction, which
// itself fills through them.
#include "vekmath/image/image_fill_window.h"

#include <algorithm>
#include <limits>

#include "vekmath/common/bit_array.h"
#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"

namespace {

const char* const kModule = "image/image_defs";

} // namespace

int vek_image_fill_const_window(Vek_Image* image, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width,
                                const Vek_Pixel* pixel) {
    static const char* const kName = "vek_image_fill_const_window";
    if (!image) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "NULL image pointer");
        return 0;
    }
    // Only the part inside the image is filled; the ends are formed in 64 bits so that none can wrap.
    const uint64_t r1 = std::min<uint64_t>(uint64_t(r0) + height, image->height);
    const uint64_t c1 = std::min<uint64_t>(uint64_t(c0) + width, image->width);
    if (r0 >= r1 || c0 >= c1) return 1;
    const auto rows = uint32_t(r1 - r0);
    const auto columns = uint32_t(c1 - c0);

    if (image->format == VEK_FORMAT_GL && image->type == VEK_TYPE_B) {
        // One-bit rows are filled bit by bit: a view could only begin at a word.
        if (!image->bit_rows) return 1;
        const int set = pixel && vek_detail::load<int32_t>(pixel->value.uc) != 0;
        for (uint32_t r = r0; r < r1; ++r) {
            if (!image->bit_rows[r].data) continue;
            if (!vek_bit_array_fill_range(&image->bit_rows[r], c0, columns, set)) {
                vek_err_register(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "", 0);
                return 0;
            }
        }
        return 1;
    }

    if (r0 > uint32_t(std::numeric_limits<int32_t>::max()) || c0 > uint32_t(std::numeric_limits<int32_t>::max())) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "window beyond the reach of a view");
        return 0;
    }
    Vek_Image* view = vek_image_extract_q(image, int32_t(r0), int32_t(c0), rows, columns, image->format, image->type,
                                          0, nullptr);
    if (!view) {
        vek_err_register(kName, VEK_ERR_FAILURE, kModule, __LINE__, "", 0);
        return 0;
    }
    const int filled = pixel ? vek_image_fill_const(view, pixel) : vek_image_fill_zero(view);
    vek_image_free(view);
    if (!filled) {
        vek_err_register(kName, VEK_ERR_FAILURE, kModule, __LINE__, "", 0);
        return 0;
    }
    return 1;
}

