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

// One random matrix per format and type goes to both sides. Its rows are packed tightly, unpacked
// into a library image and halved, while OpenCV resizes the matrix itself. The results are then
// compared by their largest absolute difference.
TEST(Halving, PlainRuleMatchesOpenCVAreaResize) {
    cv::setNumThreads(1);
    cv::RNG rng(3);
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}) {
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
            SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(type));
            const int channels = int(halving_test::channels(format));
            const int depth = type == VEK_TYPE_UC ? CV_8U : type == VEK_TYPE_US ? CV_16U : CV_32F;
            // Both sides are even, so 34 x 46 halves to exactly 17 x 23 and each result pixel has
            // a full 2 x 2 block. An odd side would make OpenCV's scale differ from 2.
            cv::Mat source(34, 46, CV_MAKETYPE(depth, channels));
            // The upper bound of a uniform fill is exclusive for integers, so 256 and 65536 let
            // 255 and 65535 occur.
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
            // This is only a header over the pixels of `half`, with its stride as the row step, so
            // it must not be used after the images are freed.
            const cv::Mat ours(int(half->height), int(half->width), expected.type(), half->rows[0], half->stride);
            if (type == VEK_TYPE_F) {
                // Block sums stay within 400 in magnitude, where neighbouring floats are about
                // 3e-5 apart, and the sum is then quartered. A different order of addition
                // therefore stays well below 1e-4.
                EXPECT_LE(cv::norm(ours, expected, cv::NORM_INF), 1e-4);
            } else {
                EXPECT_EQ(cv::norm(ours, expected, cv::NORM_INF), 0.0);
            }
            vek_image_free_va(image, half, nullptr);
        }
    }
}

} // namespace

namespace {

// The plain rule on rows wide enough for the several-blocks-at-once paths, odd widths leaving a tail, padded
// rows: each block as the rule gives it.
TEST(Halving, WideRowsFollowThePlainRule) {
    std::mt19937 random(6);
    struct Pair {
        uint32_t format, type;
    };
    for (const Pair& p : {Pair{VEK_FORMAT_RGBA, VEK_TYPE_UC}, Pair{VEK_FORMAT_BGRA, VEK_TYPE_UC},
                          Pair{VEK_FORMAT_GL, VEK_TYPE_UC}, Pair{VEK_FORMAT_RGBA, VEK_TYPE_US},
                          Pair{VEK_FORMAT_GL, VEK_TYPE_F}, Pair{VEK_FORMAT_RGBA, VEK_TYPE_F},
                          Pair{VEK_FORMAT_RGBA, VEK_TYPE_D}, Pair{VEK_FORMAT_VFIELD2D, VEK_TYPE_D}}) {
        SCOPED_TRACE(std::to_string(p.format) + "/" + std::to_string(p.type));
        // Height 7 and width 75 give 3 x 37 blocks; the last row and the last column belong to no
        // block and must not affect the result.
        const uint32_t height = 7, width = 75, n = halving_test::channels(p.format);
        const uint64_t count = uint64_t(height) * width * n;
        Vek_Image* image =
            unpack(p.format, p.type, height, width, halving_test::random_elements(p.type, count, random), 12);
        Vek_Image* half = vek_image_halve_size(image, nullptr);
        ASSERT_NE(half, nullptr);
        const uint32_t e = halving_test::element_size(p.type);
        for (uint32_t i = 0; i < height / 2; ++i)
            for (uint32_t j = 0; j < width / 2; ++j)
                for (uint32_t c = 0; c < n; ++c) {
                    // Reads channel `c` of one source pixel. Only the type of `zero` matters, and
                    // memcpy avoids any alignment demand on the row.
                    auto element = [&](uint32_t r, uint32_t col, auto zero) {
                        decltype(zero) v;
                        std::memcpy(&v, image->rows[r] + (uint64_t(col) * n + c) * e, sizeof v);
                        return v;
                    };
                    auto check = [&](auto zero) {
                        using T = decltype(zero);
                        const T a = element(2 * i, 2 * j, zero), b = element(2 * i, 2 * j + 1, zero);
                        const T d = element(2 * i + 1, 2 * j, zero), f = element(2 * i + 1, 2 * j + 1, zero);
                        T expected;
                        // The comparison below is bit for bit, so the floating-point sum must be
                        // added in exactly this order. For integers the added 2 rounds halves up:
                        // 1, 2, 2, 1 sums to 6, and (6 + 2) / 4 gives 2.
                        if constexpr (std::is_floating_point_v<T>)
                            expected = T(0.25) * (((a + b) + d) + f);
                        else
                            expected = T((uint32_t(a) + b + d + f + 2) / 4);
                        T got;
                        std::memcpy(&got, half->rows[i] + (uint64_t(j) * n + c) * e, sizeof got);
                        // A failure here leaves only the lambda, so the loops go on and report
                        // each further mismatch.
                        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << i << "," << j << "," << c;
                    };
                    // Turns the runtime type into a compile-time one; the default case takes
                    // VEK_TYPE_D, the only other type in the list.
                    switch (p.type) {
                    case VEK_TYPE_UC: check(uint8_t(0)); break;
                    case VEK_TYPE_US: check(uint16_t(0)); break;
                    case VEK_TYPE_F: check(0.0f); break;
                    default: check(0.0); break;
                    }
                }
        vek_image_free_va(image, half, nullptr);
    }
}

} // namespace
