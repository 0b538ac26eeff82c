// Plain halving against OpenCV's area resize to exactly half size: the same rounded means byte for byte for
// 8-bit and 16-bit elements; floats agree to rounding, since OpenCV adds the block as (TL + TR) + (BL + BR)
// where the halving adds ((TL + TR) + BL) + BR.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

#include "halving_test_support.h"

namespace {

using halving_test::Bytes;
using halving_test::unpack;

TEST(Halving, PlainRuleMatchesOpenCVAreaResize) {
    cv::setNumThreads(1);
    cv::RNG rng(3);
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}) {
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
            SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(type));
            const int channels = int(halving_test::channels(format));
            const int depth = type == VEK_TYPE_UC ? CV_8U : type == VEK_TYPE_US ? CV_16U : CV_32F;
            cv::Mat source(34, 46, CV_MAKETYPE(depth, channels));
            if (type == VEK_TYPE_F)
                rng.fill(source, cv::RNG::UNIFORM, -100.0, 100.0);
            else
                rng.fill(source, cv::RNG::UNIFORM, 0, type == VEK_TYPE_UC ? 256 : 65536);
            const size_t row = source.cols * source.elemSize();
            Bytes bytes(row * source.rows);
            for (int r = 0; r < source.rows; ++r) std::memcpy(bytes.data() + r * row, source.ptr(r), row);
            Vek_Image* image = unpack(format, type, uint32_t(source.rows), uint32_t(source.cols), bytes, 4);
            Vek_Image* half = vek_image_halve_size(image, nullptr);
            ASSERT_NE(half, nullptr);
            cv::Mat expected;
            cv::resize(source, expected, cv::Size(source.cols / 2, source.rows / 2), 0, 0, cv::INTER_AREA);
            const cv::Mat ours(int(half->height), int(half->width), expected.type(), half->rows[0], half->stride);
            if (type == VEK_TYPE_F) {
                EXPECT_LE(cv::norm(ours, expected, cv::NORM_INF), 1e-4);
            } else {
                EXPECT_EQ(cv::norm(ours, expected, cv::NORM_INF), 0.0);
            }
            vek_image_free_va(image, half, nullptr);
        }
    }
}

} // namespace
