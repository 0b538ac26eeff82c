// Tests of window extraction into RGB images: from RGB, RGBA and grey with alpha.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pixel_test_support.h"

namespace {

using namespace pixel_test;
using namespace pixel_test::names;

// Checks the windows that vek_image_extract_q cuts into RGB images out of RGB, RGBA and
// grey-with-alpha sources. Tables of value cases and of refused type pairs are handed to the
// shared checkers, as are the pairs tried for views, block copies and writes outside the window.
// Two tests call the extraction themselves: one compares the bits of a single float, the other a
// whole window with what OpenCV computes from the same pixels.
const double k128f = double(128.0f / 255.0f); // i / 255 rounded to single precision

TEST(ExtractRgb, ConvertsEachChannel) {
    // The expected integers follow from exact factors: 8 to 16 bits multiplies by 257, so 128
    // gives 32896, and narrowing divides by it and drops the fraction, so 65534 gives 254. Reals
    // are scaled by a power of two, cut and clamped: 0.999 * 65536 = 65470.46 gives 65470, while
    // 1.0 stops at 65535. NaN ends at the largest integer. Between real types nothing is clamped,
    // so 1.5 and -0.25 survive.
    const ValueCase cases[] = {
        {RGB, UC, {255, 128, 0}, RGB, US, {65535, 32896, 0}},
        {RGB, UC, {255, 128, 0}, RGB, UI, {4294967295.0, 2155905152.0, 0}},
        {RGB, UC, {255, 128, 0}, RGB, F, {1.0, k128f, 0.0}},
        {RGB, UC, {255, 128, 0}, RGB, D, {1.0, 128 / 255.0, 0.0}},
        {RGB, UC, {255, 128, 0}, RGB, UC, {255, 128, 0}},
        {RGB, US, {65535, 256, 65534}, RGB, UC, {255, 0, 254}},
        {RGB, US, {65535, 1, 0}, RGB, D, {1.0, 1 / 65535.0, 0.0}},
        {RGB, UI, {4294967295.0, 16843008, 65537}, RGB, UC, {255, 0, 0}},
        {RGB, UI, {4294967295.0, 16843008, 65537}, RGB, US, {65535, 256, 1}},
        {RGB, UI, {4294967295.0, 2147483648.0, 0}, RGB, F, {1.0, 0.5, 0.0}},
        {RGB, F, {1.5, 0.5, -0.25}, RGB, UC, {255, 128, 0}},
        {RGB, F, {1.5, 0.5, -0.25}, RGB, I, {2147483647, 1073741824, -536870912}},
        {RGB, F, {1.5, 0.5, -0.25}, RGB, D, {1.5, 0.5, -0.25}},
        {RGB, F, {kNaN, 0.99999994039535522, -0.0}, RGB, UC, {255, 255, 0}},
        {RGB, F, {kNaN, 0.99999994039535522, -0.0}, RGB, UI, {4294967295.0, 4294967040.0, 0}},
        {RGB, F, {kNaN, -1.0, -1.5}, RGB, I, {2147483647, -2147483648.0, -2147483648.0}},
        {RGB, D, {0.1, 2.0, -1.0}, RGB, F, {double(0.1f), 2.0, -1.0}},
        {RGB, D, {0.5, 1e-300, -1.0}, RGB, I, {1073741824, 0, -2147483648.0}},
        {RGB, D, {0.75, 1.0, 0.999}, RGB, US, {49152, 65535, 65470}},
        {RGB, I, {-2147483648.0, 2147483647, 5}, RGB, I, {-2147483648.0, 2147483647, 5}},
        // The alpha plays no part.
        {RGBA, UC, {255, 128, 0, 7}, RGB, US, {65535, 32896, 0}},
        {RGBA, UC, {255, 128, 0, 7}, RGB, F, {1.0, k128f, 0.0}},
        {RGBA, F, {1.5, 0.5, -0.25, 0.3}, RGB, UC, {255, 128, 0}},
        {RGBA, D, {0.5, 0.25, 1.0, 0.0}, RGB, D, {0.5, 0.25, 1.0}},
        // The intensity in all three channels; the alpha plays no part.
        {GLA, US, {257, 0}, RGB, UC, {1, 1, 1}},
        {GLA, D, {0.5, 1.0}, RGB, UI, {2147483648.0, 2147483648.0, 2147483648.0}},
        {GLA, UC, {200, 3}, RGB, F, {double(200.0f / 255.0f), double(200.0f / 255.0f), double(200.0f / 255.0f)}},
        {GLA, F, {0.25, 9.0}, RGB, F, {0.25, 0.25, 0.25}},
        {GLA, UI, {65537, 1}, RGB, US, {1, 1, 1}},
    };
    for (const ValueCase& c : cases) check_value_case(c);
}

// The 8-bit entry 3 comes from the shared table, one unit in the last place above 3 / 255.
TEST(ExtractRgb, EightBitToFloatReadsTheTable) {
    uint32_t bits = 0;
    Vek_Image* source = form_padded(RGB, UC, 1, 1, 0);
    for (uint32_t k = 0; k < 3; ++k) set_channel(source, 0, 0, k, 3);
    Vek_Image* result = vek_image_extract_q(source, 0, 0, 1, 1, RGB, F, 1, nullptr);
    ASSERT_NE(result, nullptr);
    // Byte 8 is where the third float of the pixel starts. The bits are compared, not a value
    // within a tolerance, because the neighbouring float must fail.
    std::memcpy(&bits, pixel_at(result, 0, 0) + 8, 4);
    EXPECT_EQ(bits, 0x3C40C0C2u);
    vek_image_free(result);
    vek_image_free(source);
}

TEST(ExtractRgb, RefusesTypePairs) {
    const Refused cases[] = {
        {RGB, S, RGB, S, "extract_rgb", VEK_ERR_NOT_IMPLEMENTED},
        {RGB, US, RGB, S, "extract_rgb", VEK_ERR_NOT_IMPLEMENTED},
        {RGB, UC, RGB, I, "extract_rgb", VEK_ERR_NOT_IMPLEMENTED},
        {RGB, UI, RGB, I, "extract_rgb", VEK_ERR_NOT_IMPLEMENTED},
        {RGB, I, RGB, F, "extract_rgb", VEK_ERR_NOT_IMPLEMENTED},
        {RGB, I, RGB, D, "extract_rgb", VEK_ERR_NOT_IMPLEMENTED},
        {RGB, I, RGB, UC, "extract_rgb", VEK_ERR_NOT_IMPLEMENTED},
        {RGBA, UI12, RGB, UC, "extract_rgba_to_rgb", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBA, I, RGB, I, "extract_rgba_to_rgb", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBA, S, RGB, UC, "extract_rgba_to_rgb", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBA, UC, RGB, I, "extract_rgba_to_rgb", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGBA, D, RGB, S, "extract_rgba_to_rgb", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {GLA, I, RGB, F, "extract_gla_to_rgb", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {GLA, S, RGB, UC, "extract_gla_to_rgb", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {GLA, UC, RGB, I, "extract_gla_to_rgb", VEK_ERR_ILLEGAL_IMAGE_TYPE},
    };
    for (const Refused& c : cases) check_refused(c);
}

// rgb s into rgb s is refused also when only a view is asked for.
TEST(ExtractRgb, RefusesSignedShortView) { check_refused_view(RGB, S, "extract_rgb"); }

TEST(ExtractRgb, ViewsAndCopiesWithinOneType) {
    // S is left out because that pair is refused even for a view, as the test above expects.
    for (uint32_t type : {UC, US, I, UI, F, D}) {
        check_view(RGB, type);
        check_block_copy(RGB, type);
    }
}

TEST(ExtractRgb, WritesOnlyTheWindow) {
    // The pairs cover pixels that grow (3 bytes to 24) and shrink (12 bytes to 3), so source and
    // destination offsets differ.
    check_writes_only_window(RGB, UC, RGB, D);
    check_writes_only_window(RGB, F, RGB, UC);
    check_writes_only_window(RGBA, US, RGB, F);
    check_writes_only_window(GLA, D, RGB, US);
    check_writes_only_window(GLA, UC, RGB, UC);
}

// Against OpenCV: a window of an RGBA image reaching over the top-left corner, alpha dropped and widened by
// 257 (both exact), and the clipped-off part zero.
TEST(ExtractRgb, RgbaWindowMatchesOpenCv) {
    const uint32_t h = 29, w = 41;
    Vek_Image* source = form_padded(RGBA, UC, h, w, 5);
    // The matrix is only a header over the source's own block, with the same stride, so randu
    // fills the Vek image itself. The upper bound 256 is exclusive, which gives bytes 0 to 255.
    cv::Mat wrapped(int(h), int(w), CV_8UC4, source->pix_data, source->stride);
    cv::randu(wrapped, cv::Scalar::all(0), cv::Scalar::all(256));
    // The window starts 3 rows above and 4 columns left of the image, so only 17 of its 20 rows
    // and 26 of its 30 columns meet pixels.
    const int r0 = -3, c0 = -4, wh = 20, ww = 30;
    Vek_Image* result = vek_image_extract_q(source, r0, c0, wh, ww, RGB, US, 1, nullptr);
    ASSERT_NE(result, nullptr);

    cv::Mat rgb, expected;
    cv::cvtColor(wrapped(cv::Rect(0, 0, ww + c0, wh + r0)), rgb, cv::COLOR_RGBA2RGB);
    // 255 * 257 = 65535, so the full 8-bit range lands on the full 16-bit range without rounding.
    rgb.convertTo(expected, CV_16U, 257.0);
    for (int r = 0; r < wh; ++r)
        for (int c = 0; c < ww; ++c)
            for (int k = 0; k < 3; ++k) {
                const bool inside = r >= -r0 && c >= -c0;
                // The matrix holds just the overlap, so window pixel (3, 4) is its (0, 0). It is
                // read only when inside, which keeps the indices from going negative.
                const double want = inside ? expected.at<cv::Vec3w>(r + r0, c + c0)[k] : 0.0;
                ASSERT_EQ(channel(result, r, c, k), want) << r << "," << c << "," << k;
            }
    vek_image_free(result);
    vek_image_free(source);
}

} // namespace
