// Extraction to and from the YUV layouts: the fixed-point colour space at 8 and 16 bits, 4-2-2 pairs (odd
// widths and odd first columns included), copies within a layout, refusals, and 4-2-2 decoding against OpenCV.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <random>

#include "pixel_case_names.h"
#include "pixel_test_support.h"

using namespace pixel_test;

namespace {

class YuvValue : public testing::TestWithParam<ValueCase> {};

TEST_P(YuvValue, Converts) { check_value_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    FromRgb, YuvValue,
    testing::Values(
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {0, 0, 0}, VEK_FORMAT_YUVX444, VEK_TYPE_UC, {16, 128, 128, 0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_YUVX444, VEK_TYPE_UC, {235, 128, 128, 0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 0, 0}, VEK_FORMAT_YUVX444, VEK_TYPE_UC, {81, 90, 240, 0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {0, 255, 0}, VEK_FORMAT_YUVX444, VEK_TYPE_UC, {145, 54, 34, 0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {0, 0, 255}, VEK_FORMAT_YUVX444, VEK_TYPE_UC, {41, 240, 110, 0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {128, 128, 128}, VEK_FORMAT_YUVX444, VEK_TYPE_UC, {126, 128, 128, 0}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_UC, {255, 0, 0, 77}, VEK_FORMAT_YUVX444, VEK_TYPE_UC, {81, 90, 240, 0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 0, 0}, VEK_FORMAT_YUVA444, VEK_TYPE_UC, {81, 90, 240, 255}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_UC, {0, 0, 255, 7}, VEK_FORMAT_YUVA444, VEK_TYPE_UC, {41, 240, 110, 7}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_US, {65535, 65535, 65535, 1234}, VEK_FORMAT_YUVA444, VEK_TYPE_US,
                  {60160, 32896, 32896, 1234}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_US, {0, 0, 0, 5}, VEK_FORMAT_YUVA444, VEK_TYPE_US,
                  {4224, 32896, 32896, 5}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    IntoRgb, YuvValue,
    testing::Values(
        ValueCase{VEK_FORMAT_YUVX444, VEK_TYPE_UC, {16, 128, 128, 77}, VEK_FORMAT_RGB, VEK_TYPE_UC, {0, 0, 0}},
        ValueCase{VEK_FORMAT_YUVX444, VEK_TYPE_UC, {235, 128, 128, 0}, VEK_FORMAT_RGB, VEK_TYPE_UC, {253, 255, 253}},
        ValueCase{VEK_FORMAT_YUVX444, VEK_TYPE_UC, {81, 90, 240, 0}, VEK_FORMAT_RGB, VEK_TYPE_UC, {253, 0, 0}},
        ValueCase{VEK_FORMAT_YUVX444, VEK_TYPE_UC, {16, 16, 16, 0}, VEK_FORMAT_RGB, VEK_TYPE_UC, {0, 134, 0}},
        ValueCase{VEK_FORMAT_YUVX444, VEK_TYPE_UC, {235, 240, 240, 0}, VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 120, 255}},
        ValueCase{VEK_FORMAT_YUVA444, VEK_TYPE_UC, {81, 90, 240, 7}, VEK_FORMAT_RGBA, VEK_TYPE_UC, {253, 0, 0, 7}},
        ValueCase{VEK_FORMAT_YUVX444, VEK_TYPE_US, {60160, 32896, 32896, 9}, VEK_FORMAT_RGB, VEK_TYPE_US,
                  {65128, 65127, 65134}},
        ValueCase{VEK_FORMAT_YUVA444, VEK_TYPE_US, {60160, 32896, 32896, 999}, VEK_FORMAT_RGBA, VEK_TYPE_US,
                  {65128, 65127, 65134, 999}},
        ValueCase{VEK_FORMAT_YUV422, VEK_TYPE_US, {32896, 60160}, VEK_FORMAT_RGB, VEK_TYPE_US, {65128, 65127, 65134}}),
    CaseName());

class YuvRefused : public testing::TestWithParam<Refused> {};

TEST_P(YuvRefused, WritesNothing) { check_refused(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Pairs, YuvRefused,
    testing::Values(
        Refused{VEK_FORMAT_RGB, VEK_TYPE_US, VEK_FORMAT_YUVX444, VEK_TYPE_US, "extract_rgb_to_yuvx444",
                VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        Refused{VEK_FORMAT_RGBA, VEK_TYPE_UC, VEK_FORMAT_YUVA444, VEK_TYPE_US, "extract_rgba_to_yuva444",
                VEK_ERR_ILLEGAL_IMAGE_TYPE},
        Refused{VEK_FORMAT_RGB, VEK_TYPE_F, VEK_FORMAT_YUV422, VEK_TYPE_UC, "extract_rgb_to_yuv422",
                VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        Refused{VEK_FORMAT_RGB, VEK_TYPE_US, VEK_FORMAT_YUVA444, VEK_TYPE_US, "extract_rgb_to_yuva444",
                VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        Refused{VEK_FORMAT_YUVX444, VEK_TYPE_UC, VEK_FORMAT_RGB, VEK_TYPE_US, "extract_yuvx444_to_rgb",
                VEK_ERR_ILLEGAL_IMAGE_TYPE},
        Refused{VEK_FORMAT_YUV422, VEK_TYPE_US, VEK_FORMAT_RGB, VEK_TYPE_UC, "extract_yuv422_to_rgb",
                VEK_ERR_ILLEGAL_IMAGE_TYPE},
        Refused{VEK_FORMAT_YUVA444, VEK_TYPE_UC, VEK_FORMAT_RGBA, VEK_TYPE_F, "extract_yuva444_to_rgba",
                VEK_ERR_ILLEGAL_IMAGE_TYPE},
        Refused{VEK_FORMAT_YUV422, VEK_TYPE_UC, VEK_FORMAT_YUV422, VEK_TYPE_US, "extract_yuv422",
                VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_YUVX444, VEK_TYPE_US, VEK_FORMAT_YUVX444, VEK_TYPE_UC, "extract_yuvx444",
                VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_YUVA444, VEK_TYPE_UC, VEK_FORMAT_YUVA444, VEK_TYPE_US, "extract_yuva444",
                VEK_ERR_NOT_IMPLEMENTED}),
    CaseName());

std::vector<unsigned char> extracted(const Vek_Image* source, int32_t c0, uint32_t width, uint32_t format,
                                     uint32_t type) {
    Vek_Image* out = vek_image_extract_q(source, 0, c0, 1, width, format, type, 1, nullptr);
    EXPECT_NE(out, nullptr);
    if (!out) return {};
    std::vector<unsigned char> bytes = row_bytes(out);
    vek_image_free(out);
    return bytes;
}

using Bytes = std::vector<unsigned char>;

// Pairs count from the window's first column; a column left without a partner converts on its own, reading
// and writing nothing beyond the window.
TEST(ExtractYuv, Pairs422) {
    Vek_Image* rgb = row_image(VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 0, 0, 0, 0, 255, 255, 0, 0});
    EXPECT_EQ(extracted(rgb, 0, 2, VEK_FORMAT_YUV422, VEK_TYPE_UC), (Bytes{165, 81, 175, 41}));
    EXPECT_EQ(extracted(rgb, 1, 2, VEK_FORMAT_YUV422, VEK_TYPE_UC), (Bytes{165, 41, 175, 81}));
    // Odd width: the last pixel's chroma is its own U.
    EXPECT_EQ(extracted(rgb, 0, 3, VEK_FORMAT_YUV422, VEK_TYPE_UC), (Bytes{165, 81, 175, 41, 90, 81}));
    // Clipped to an odd width at the left: zero, then the three pixels.
    EXPECT_EQ(extracted(rgb, -1, 4, VEK_FORMAT_YUV422, VEK_TYPE_UC), (Bytes{0, 0, 165, 81, 175, 41, 90, 81}));
    Vek_Image* two_reds = row_image(VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 0, 0, 255, 0, 0});
    EXPECT_EQ(extracted(two_reds, 0, 2, VEK_FORMAT_YUV422, VEK_TYPE_UC), (Bytes{90, 81, 240, 81}));

    // (U 90, Y 81) and (V 240, Y 81) are two red pixels; starting at an odd column the chroma there is U.
    Vek_Image* yuv = row_image(VEK_FORMAT_YUV422, VEK_TYPE_UC, {240, 81, 90, 81, 240, 81});
    EXPECT_EQ(extracted(yuv, 1, 2, VEK_FORMAT_RGB, VEK_TYPE_UC), (Bytes{253, 0, 0, 253, 0, 0}));
    // Odd width: the last column keeps its U and takes the V of the pair before it ...
    Vek_Image* three = row_image(VEK_FORMAT_YUV422, VEK_TYPE_UC, {90, 81, 240, 81, 90, 81});
    EXPECT_EQ(extracted(three, 0, 3, VEK_FORMAT_RGB, VEK_TYPE_UC), (Bytes{253, 0, 0, 253, 0, 0, 253, 0, 0}));
    // ... and a window one column wide has neutral V (128): U 90 alone gives (74, 90, 0).
    EXPECT_EQ(extracted(three, 2, 1, VEK_FORMAT_RGB, VEK_TYPE_UC), (Bytes{74, 90, 0}));
    vek_image_free_va(three, yuv, two_reds, rgb, nullptr);
}

// Within one layout a copy carries every byte, the fourth component included; a view shares the pixels.
TEST(ExtractYuv, CopiesWithinALayout) {
    struct Case {
        uint32_t format, type;
        Bytes bytes;
    } cases[] = {
        {VEK_FORMAT_YUVX444, VEK_TYPE_UC, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {VEK_FORMAT_YUVX444, VEK_TYPE_US, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {VEK_FORMAT_YUVA444, VEK_TYPE_US, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {VEK_FORMAT_YUV422, VEK_TYPE_UC, {1, 2, 3, 4, 5, 6}},
        {VEK_FORMAT_YUV422, VEK_TYPE_US, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.type));
        Vek_Image* source = row_image(c.format, c.type, c.bytes);
        const uint64_t size = vek_image_pixel_size(c.format, c.type);
        EXPECT_EQ(extracted(source, 1, source->width - 1, c.format, c.type),
                  Bytes(c.bytes.begin() + size, c.bytes.end()));
        Vek_Image* view = vek_image_extract_q(source, 0, 1, 1, 1, c.format, c.type, 0, nullptr);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->rows[0], source->rows[0] + size);
        vek_image_free_va(view, source, nullptr);
    }
    // From RGB the padding component is written as zero over whatever the destination held.
    Vek_Image* rgb = row_image(VEK_FORMAT_RGB, VEK_TYPE_UC, {0, 0, 0});
    Vek_Image* given = row_image(VEK_FORMAT_YUVX444, VEK_TYPE_UC, {9, 9, 9, 9});
    ASSERT_EQ(vek_image_extract_q(rgb, 0, 0, 1, 1, VEK_FORMAT_YUVX444, VEK_TYPE_UC, 1, given), given);
    EXPECT_EQ(row_bytes(given), (Bytes{16, 128, 128, 0}));
    vek_image_free_va(given, rgb, nullptr);
}

// OpenCV's UYVY decoding (BT.601 limited range: 1.164, 1.596, 0.391, 0.813, 2.018, rounded to nearest) against
// ours on random 4-2-2 data inside the limited range (Y 16..235, chroma 16..240; below 16 OpenCV clamps Y - 16
// at zero where ours does not). Ours truncates toward zero (up to 1 below), and its offsets for red and blue lie
// 1.38 and 1.48 (plus 0.18 from the blue coefficient) below OpenCV's, for green 0.17 at most above: so red may
// come out up to 2 below, green 1, blue 3, and no channel above OpenCV's.
TEST(ExtractYuv, Decoding422AgreesWithOpenCvUyvy) {
    constexpr uint32_t kHeight = 16, kWidth = 64;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240);
    Vek_Image* source = form_padded(VEK_FORMAT_YUV422, VEK_TYPE_UC, kHeight, kWidth, 0);
    for (uint32_t r = 0; r < kHeight; ++r)
        for (uint32_t c = 0; c < kWidth; ++c) {
            source->rows[r][2 * c] = uint8_t(chroma(random));
            source->rows[r][2 * c + 1] = uint8_t(luma(random));
        }

    Vek_Image* ours = vek_image_extract_q(source, 0, 0, kHeight, kWidth, VEK_FORMAT_RGB, VEK_TYPE_UC, 1, nullptr);
    ASSERT_NE(ours, nullptr);
    const cv::Mat uyvy(int(kHeight), int(kWidth), CV_8UC2, source->pix_data, source->stride);
    cv::Mat theirs;
    cv::cvtColor(uyvy, theirs, cv::COLOR_YUV2RGB_UYVY);
    ASSERT_EQ(theirs.type(), CV_8UC3);
    const int below[3] = {2, 1, 3};
    int worst_below[3] = {0, 0, 0}, worst_above[3] = {0, 0, 0};
    for (uint32_t r = 0; r < kHeight; ++r)
        for (uint32_t c = 0; c < kWidth; ++c)
            for (int k = 0; k < 3; ++k) {
                const int d = int(ours->rows[r][3 * c + k]) - int(theirs.at<cv::Vec3b>(int(r), int(c))[k]);
                worst_below[k] = std::max(worst_below[k], -d);
                worst_above[k] = std::max(worst_above[k], d);
            }
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(worst_below[k], below[k]) << "channel " << k;
        EXPECT_LE(worst_above[k], 0) << "channel " << k;
    }
    vek_image_free_va(ours, source, nullptr);
}

} // namespace
