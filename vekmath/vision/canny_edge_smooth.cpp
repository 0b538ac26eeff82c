// The Canny detector's smoothing in bands: along rows while converting to float, and along columns as the
// gradient rows are made, so that no whole working image is mapped for either.
#include <algorithm>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_channel.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/vision/canny_edge_detail.h"
#include "vekmath/vision/convolve1D.h"

namespace vek_canny {

namespace {

const char* const kModule = "vision\\canny_edge";

} // namespace

// Serves the rows from band when it holds all three, and smooths a new band otherwise. The
// pointers lead into band, so they hold only until a later call refills it. Callers keep j + 3 <=
// height().
int ColumnBands::rows(uint32_t j, const float* out[3]) {
    constexpr uint32_t kBand = 32;
    if (first < 0 || j < first || j + 3 > first + count) {
        // For j = 100 the band covers rows 71 to 102, so j = 99 down to 71 need no smoothing, and
        // j = 70 starts the next band at row 41. Near the top, start stops at 0 and the band is
        // shorter.
        const uint32_t end = j + 3, start = end > kBand ? end - kBand : 0;
        // Shrinking loses size - 1 rows, so 32 output rows with 5 taps read 36 input rows.
        const uint32_t taps = end - start + (mask->size - 1);
        Vek_Image* view = vek_image_form_gen(nullptr, x->format, VEK_TYPE_F, taps, x->width, x->stride, 0,
                                             x->rows[start], uint64_t(taps) * x->stride, nullptr, 0);
        Vek_Image* smoothed =
            view ? vek_image_convolve1Dy_q(view, VEK_CHANNEL_ALL, VEK_EDGE_MODE_SHRINK, mask, band) : nullptr;
        if (view) vek_image_free(view);
        if (!smoothed) {
            // Marks the band as empty, so the next call smooths again.
            first = -1;
            return vek_err_pass("smooth_columns", kModule, __LINE__), 0;
        }
        band = smoothed;
        first = start;
        count = end - start;
    }
    for (uint32_t k = 0; k < 3; ++k) out[k] = reinterpret_cast<const float*>(band->rows[j - first + k]);
    return 1;
}

Vek_Image* float_rows_smoothed(const Vek_Image* image, const Vek_Mask1D* x_mask) {
    const char* const name = "smooth_rows";
    constexpr uint32_t kBand = 32;
    // 640 columns and 5 taps leave 636. The mask must not be longer than a row, since the
    // subtraction is unsigned.
    const uint32_t width = image->width - (x_mask->size - 1);
    const auto stride = uint32_t(vek_image_min_stride(image->format, VEK_TYPE_F, width, 0));
    Vek_Image* smoothed = vek_image_form_gen(nullptr, image->format, VEK_TYPE_F, image->height, width, stride, 1,
                                             nullptr, 0, nullptr, 0);
    Vek_Image* band = nullptr;
    bool done = smoothed != nullptr;
    for (uint32_t r0 = 0; done && r0 < image->height; r0 += kBand) {
        const uint32_t rows = std::min(kBand, image->height - r0);
        Vek_Image* converted =
            vek_image_extract_q(image, int32_t(r0), 0, rows, image->width, image->format, VEK_TYPE_F, 1, band);
        if (converted) band = converted;
        // A window onto the result's own rows, so the convolution writes straight into smoothed;
        // its stride must match that of smoothed.
        Vek_Image* view = converted ? vek_image_form_gen(nullptr, image->format, VEK_TYPE_F, rows, width, stride, 0,
                                                         smoothed->rows[r0], uint64_t(rows) * stride, nullptr, 0)
                                    : nullptr;
        done = view && vek_image_convolve1Dx_q(band, VEK_CHANNEL_ALL, VEK_EDGE_MODE_SHRINK, x_mask, view);
        if (view) vek_image_free(view);
    }
    if (band) vek_image_free(band);
    if (!done) {
        if (smoothed) vek_image_free(smoothed);
        vek_err_pass(name, kModule, __LINE__);
        return nullptr;
    }
    return smoothed;
}

} // namespace vek_canny
