// The warp with the affine, ST-map, radial card and fisheye cameras: an ST-map source against cv::remap, an
// affine source against cv::warpAffine, the render call on 8-bit, 16-bit and float pixels, the cameras' runs
// against point-by-point mapping (failures included), and fisheye cameras refused before anything is written.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/projective_warp/projective_warp_detail.h"
#include "vekmath/vision/camera_affine.h"
#include "vekmath/vision/camera_fisheye.h"
#include "vekmath/vision/camera_radial_card.h"
#include "vekmath/vision/camera_st_map.h"
#include "warp_test_support.h"

namespace {

using namespace warp_test;
using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

// A smooth RGBA pattern: gradients of at most 0.1 per pixel.
ImagePtr smooth_image(uint32_t type, uint32_t h, uint32_t w) {
    ImagePtr image = make_image(VEK_FORMAT_RGBA, type, h, w);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c)
            for (uint32_t k = 0; k < 4; ++k) {
                const double v = 0.5 + 0.45 * std::sin(0.19 * c + 0.13 * r + k) * std::cos(0.07 * r - 0.3 * k);
                const uint64_t at = uint64_t(c) * 4 + k;
                if (type == VEK_TYPE_UC) row<uint8_t>(image.get(), r)[at] = uint8_t(std::lround(v * 255));
                else if (type == VEK_TYPE_US) row<uint16_t>(image.get(), r)[at] = uint16_t(std::lround(v * 65535));
                else row<float>(image.get(), r)[at] = float(v);
            }
    return image;
}

// An f ST map of w x h pixels whose pixel (i, j) holds the fractions of (i + 0.5 + dx, j + 0.5 + dy) in an image
// of w x h (the camera's 2 x0 by 2 y0), dx and dy a few pixels of swirl.
ImagePtr swirl_map(uint32_t w, uint32_t h, double amount) {
    ImagePtr map = make_image(VEK_FORMAT_RGB, VEK_TYPE_F, h, w);
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
            float* p = row<float>(map.get(), j) + 3 * uint64_t(i);
            p[0] = float((i + 0.5 + amount * std::sin(j * 0.21)) / w);
            p[1] = float((j + 0.5 + amount * std::cos(i * 0.17)) / h);
            p[2] = 0;
        }
    return map;
}

// An ST-map source samples where the map's pixel points: cv::remap at (2 x0 s - 0.5, 2 y0 t - 0.5). OpenCV
// weights in steps of 1/32 pixel, so values may differ by the gradient (0.1 per pixel) times 1/64 per axis.
TEST(WarpModels, StMapSourceMatchesOpenCvRemap) {
    const uint32_t w = 64, h = 48;
    const double x0 = w / 2.0, y0 = h / 2.0;
    ImagePtr map = swirl_map(w, h, 3);
    Vek_Camera st{};
    ASSERT_NE(vek_camera_build_ST_map(&st, 1, 70, 70, x0, y0, map.get(), map.get()), 0);
    const Vek_Camera twin = linear_camera(1, 70, 70, x0, y0);
    ImagePtr source = smooth_image(VEK_TYPE_F, h, w), frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ImagePtr result = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ASSERT_EQ(bImageProjectiveWarp(frame.get(), nullptr, &twin, source.get(), nullptr, &st, nullptr, nullptr,
                                   result.get(), nullptr, nullptr, nullptr, 0),
              1);
    cv::Mat map_x(int(h), int(w), CV_32F), map_y(int(h), int(w), CV_32F), dst;
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
            const float* p = row<float>(map.get(), j) + 3 * uint64_t(i);
            map_x.at<float>(int(j), int(i)) = float(2 * x0) * p[0] - 0.5f;
            map_y.at<float>(int(j), int(i)) = float(2 * y0) * p[1] - 0.5f;
        }
    const cv::Mat src(int(h), int(w), CV_32FC4, source->pix_data, source->stride);
    cv::remap(src, dst, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(-1));
    int compared = 0;
    for (uint32_t r = 0; r + 1 < h; ++r)
        for (uint32_t c = 0; c + 1 < w; ++c) {
            const float sx = map_x.at<float>(int(r), int(c)), sy = map_y.at<float>(int(r), int(c));
            // Where all four neighbours lie inside the source (the warp writes nothing elsewhere).
            if (!(sx >= 0 && sx < w - 1 && sy >= 0 && sy < h - 1)) continue;
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(row<float>(result.get(), r)[4 * c + k], dst.at<cv::Vec4f>(int(r), int(c))[k], 4e-3)
                    << r << " " << c;
            ++compared;
        }
    EXPECT_GT(compared, int(w * h * 3 / 4));
}

// An affine source camera seen from a linear frame camera is an affine map of pixel positions: cv::warpAffine
// with the inverse map [A | A (1/2, 1/2) + t - 1/2] (OpenCV puts pixel centres on whole numbers), off the borders.
TEST(WarpModels, AffineSourceMatchesOpenCvWarpAffine) {
    const uint32_t w = 80, h = 60;
    const Vek_Camera frame_camera = linear_camera(1, 100, 100, 40, 30);
    Vek_Camera affine{};
    ASSERT_NE(vek_camera_build_affine(&affine, 1, 104, 97, 41.5, 28.25, 9, -6), 0);
    ImagePtr source = smooth_image(VEK_TYPE_F, h, w), frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ImagePtr result = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ASSERT_EQ(bImageProjectiveWarp(frame.get(), nullptr, &frame_camera, source.get(), nullptr, &affine, nullptr,
                                   nullptr, result.get(), nullptr, nullptr, nullptr, 0),
              1);
    // Source position of frame position p: K_S K_F^-1 p.
    const cv::Matx33d kf(100, 0, 40, 0, 100, 30, 0, 0, 1), ks(104, 9, 41.5, -6, 97, 28.25, 0, 0, 1);
    const cv::Matx33d m = ks * kf.inv();
    const cv::Matx23d inverse_map(m(0, 0), m(0, 1), m(0, 0) * 0.5 + m(0, 1) * 0.5 + m(0, 2) - 0.5, m(1, 0), m(1, 1),
                                  m(1, 0) * 0.5 + m(1, 1) * 0.5 + m(1, 2) - 0.5);
    const cv::Mat src(int(h), int(w), CV_32FC4, source->pix_data, source->stride);
    cv::Mat dst;
    cv::warpAffine(src, dst, inverse_map, cv::Size(int(w), int(h)), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(-1));
    int compared = 0;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const double sx = inverse_map(0, 0) * c + inverse_map(0, 1) * r + inverse_map(0, 2);
            const double sy = inverse_map(1, 0) * c + inverse_map(1, 1) * r + inverse_map(1, 2);
            if (!(sx >= 0.01 && sx < w - 1.01 && sy >= 0.01 && sy < h - 1.01)) continue;
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(row<float>(result.get(), r)[4 * c + k], dst.at<cv::Vec4f>(int(r), int(c))[k], 4e-3)
                    << r << " " << c;
            ++compared;
        }
    EXPECT_GT(compared, int(w * h / 2));
}

// The render call (identity homography, lens camera as frame or source) for types 14, 15 and 16 on RGBA
// 8-bit, 16-bit and float: the warp succeeds, and the cameras' runs give the bits of point-by-point mapping.
TEST(WarpModels, RenderCallRunsAndAgreesWithPointByPointMapping) {
    const uint32_t w = 90, h = 50;
    const double fx = 80, fy = 75, x0 = 45, y0 = 25;
    ImagePtr map = swirl_map(w, h, 2.5), back = swirl_map(w, h, -2.5);
    Vek_Camera lenses[5]{};
    ASSERT_NE(vek_camera_build_affine(&lenses[0], 1, fx, fy, x0, y0, 6, -4), 0);
    ASSERT_NE(vek_camera_build_ST_map(&lenses[1], 1, fx, fy, x0, y0, map.get(), back.get()), 0);
    ASSERT_NE(vek_camera_build_radial_nuke_card(&lenses[2], 1, fx, fy, x0, y0, 0.05, -0.02, 0.01, 0), 0);
    ASSERT_NE(vek_camera_build_radial_nuke_card(&lenses[3], 1, fx, fy, x0, y0, 0, 0.5, 0, 1), 0); // no root far out
    ASSERT_NE(vek_camera_build_radial_nuke_card(&lenses[4], 1, fx, fy, x0, y0, 0, 0, -0.1, 0), 0);
    const Vek_Camera twin = linear_camera(1, fx, fy, x0, y0);
    // Displacements that are not finite or beyond 2^31 in a few pixels, and a homography with a vanishing line
    // inside the frame (z = 0 and negative depths).
    ImagePtr displacement = make_image(VEK_FORMAT_VFIELD2D, VEK_TYPE_F, h, w);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e9f, -3e9f};
    std::mt19937 random(5);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < 2 * w; ++c)
            row<float>(displacement.get(), r)[c] = random() % 40 == 0 ? odd[random() % 5] : 0.0f;
    const Vek_Matrix33 tilt{1, 0, 0, 0, 1, 0, 0.02, 0.01, -0.9};
    for (int l = 0; l < 5; ++l) {
        for (const uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
            for (int variant = 0; variant < 6; ++variant) {
                const bool remove = variant & 1;
                const Vek_Camera& fc = remove ? twin : lenses[l];
                const Vek_Camera& sc = remove ? lenses[l] : twin;
                ProjectiveWarpOptions options{};
                options.displacement = variant >= 2 ? displacement.get() : nullptr;
                const Vek_Matrix33* h_matrix = variant >= 4 ? &tilt : nullptr;
                ImagePtr source = smooth_image(type, h, w), frame = make_image(VEK_FORMAT_RGBA, type, h, w);
                std::string pixels[2];
                int ok[2], counter[2];
                for (int point_by_point = 0; point_by_point < 2; ++point_by_point) {
                    ImagePtr result = make_image(VEK_FORMAT_RGBA, type, h, w);
                    warp_detail::WarpDebug debug;
                    debug.point_by_point = point_by_point == 1;
                    counter[point_by_point] = 0;
                    ok[point_by_point] = warp_detail::image_projective_warp(
                        frame.get(), nullptr, &fc, source.get(), nullptr, &sc, h_matrix, &options, result.get(),
                        nullptr, nullptr, &counter[point_by_point], 0, debug);
                    pixels[point_by_point] = pixel_bytes(result.get());
                }
                const std::string what = "lens " + std::to_string(l) + " type " + std::to_string(type) +
                                         " variant " + std::to_string(variant);
                EXPECT_EQ(ok[0], 1) << what;
                EXPECT_EQ(ok[1], 1) << what;
                EXPECT_EQ(counter[0], counter[1]) << what;
                EXPECT_GT(counter[0], int(w * h / 4)) << what;
                EXPECT_EQ(first_difference(pixels[0], pixels[1]), -1) << what;
            }
        }
    }
}

// Fisheye cameras have no distortion steps: the warp refuses them as frame or source camera before it copies
// the frame or the frame mask, with the trace cleared.
TEST(WarpModels, FisheyeCamerasAreRefusedBeforeAnythingIsWritten) {
    const uint32_t w = 12, h = 8;
    ImagePtr frame = smooth_image(VEK_TYPE_F, h, w), source = smooth_image(VEK_TYPE_F, h, w);
    ImagePtr frame_mask = make_image(VEK_FORMAT_GL, VEK_TYPE_B, h, w),
             result_mask = make_image(VEK_FORMAT_GL, VEK_TYPE_B, h, w);
    fill_bits(frame_mask.get(), true);
    const Vek_Camera twin = linear_camera(1, 10, 10, 6, 4);
    for (const Vek_CameraType type : {VEK_CAMERA_STEREOGRAPHIC, VEK_CAMERA_EQUIDISTANT, VEK_CAMERA_SINE_LAW,
                                      VEK_CAMERA_EQUI_SOLID_ANGLE}) {
        Vek_Camera fisheye{};
        ASSERT_NE(vek_camera_build_va(&fisheye, type, 1.0, 10.0, 10.0, 6.0, 4.0), 0);
        for (int as_source = 0; as_source < 2; ++as_source) {
            SCOPED_TRACE(testing::Message() << type << (as_source ? " source" : " frame"));
            ImagePtr result = make_image(VEK_FORMAT_RGBA, VEK_TYPE_UC, h, w);
            std::memset(result->pix_data, 0x33, result->pix_data_size);
            const std::string before = pixel_bytes(result.get()), mask_before = pixel_bytes(result_mask.get());
            TraceOn trace;
            vek_err_register("earlier", VEK_ERR_FAILURE, "test", 1, "", 0);
            EXPECT_EQ(bImageProjectiveWarp(frame.get(), frame_mask.get(), as_source ? &twin : &fisheye, source.get(),
                                           nullptr, as_source ? &fisheye : &twin, nullptr, nullptr, result.get(),
                                           result_mask.get(), nullptr, nullptr, 1),
                      0);
            ASSERT_EQ(trace_count(), 1);
            EXPECT_EQ(trace_entry(1).name, "bImageProjectiveWarp");
            EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
            EXPECT_EQ(trace_entry(1).file, ".\\image\\projective_warp");
            EXPECT_EQ(pixel_bytes(result.get()), before);
            EXPECT_EQ(pixel_bytes(result_mask.get()), mask_before);
        }
    }
}

} // namespace
