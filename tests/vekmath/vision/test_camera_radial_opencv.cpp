// The radial cameras against OpenCV on the same lenses, at the level of the positions the warp samples: it maps
// each frame pixel centre through the frame camera's removal and the source camera's addition, in single
// precision. OpenCV puts pixel centres at integers, so its cx is our x0 - 0.5, and its map is compared with
// our position minus 0.5.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "Pelmor/camera_precision.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_radial.h"
#include "vekmath/vision/camera_radial_inverse.h"

namespace {

// Single-precision positions carry about 3e-5 pixels of rounding at these sizes, and the single-precision
// Newton stops at steps below 1e-4 (normalised) after at least six steps.
constexpr double kTolerance = 2e-3;
constexpr int kWidth = 480, kHeight = 360;
constexpr double kZh = 1, kFx = 450, kFy = 430, kX0 = 247.25, kY0 = 175.75;

struct Lens {
    Vek_CameraType type;
    double k[3];
};

Vek_Camera build(const Lens& lens) {
    Vek_Camera c{};
    EXPECT_NE(vek_camera_build_va(&c, lens.type, kZh, kFx, kFy, kX0, kY0, lens.k[0], lens.k[1], lens.k[2]), 0);
    return c;
}

// The warp works on single-precision twins.
Vek_Camera_f single(const Vek_Camera& c) {
    Vek_Camera_f f{};
    EXPECT_NE(vek_cameraf_from_camera_q(&c, &f, nullptr, nullptr), 0);
    return f;
}

cv::Mat camera_matrix() { return (cv::Mat_<double>(3, 3) << kFx, 0, kX0 - 0.5, 0, kFy, kY0 - 0.5, 0, 0, 1); }
cv::Mat coefficients(const Lens& lens) {
    if (lens.type == VEK_CAMERA_RADIAL_DISTORTION_1_INV) return (cv::Mat_<double>(1, 5) << lens.k[0], 0, 0, 0, 0);
    return (cv::Mat_<double>(1, 5) << lens.k[0], lens.k[1], 0, 0, lens.k[2]);
}

std::string name_of(const Lens& lens) {
    return "type " + std::to_string(lens.type) + " K " + std::to_string(lens.k[0]) + " " + std::to_string(lens.k[1]) +
           " " + std::to_string(lens.k[2]);
}

// The source positions OpenCV's undistortion map holds for every pixel, next to ours.
struct MapComparison {
    int compared = 0;
    double worst = 0;
};
template <class Position> MapComparison compare_with_map(const Lens& lens, Position position) {
    cv::Mat map_x, map_y;
    cv::initUndistortRectifyMap(camera_matrix(), coefficients(lens), cv::Mat(), camera_matrix(),
                                cv::Size(kWidth, kHeight), CV_32FC1, map_x, map_y);
    MapComparison result;
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c) {
            Vek_Vector3_f p{float(c + 0.5), float(r + 0.5), float(kZh)};
            if (!position(&p)) continue;
            const double dx = std::fabs(p.x - 0.5 - map_x.at<float>(r, c));
            const double dy = std::fabs(p.y - 0.5 - map_y.at<float>(r, c));
            result.worst = std::max(result.worst, std::max(dx, dy));
            ++result.compared;
        }
    }
    return result;
}

TEST(RadialCamerasAgainstOpenCV, RemoveDistortionSamplesWhereTheUndistortionMapPoints) {
    // "Remove distortion": the frame camera is the distortion-free twin, the lens is the source camera and adds
    // its distortion. Our polynomial ends at the limit; OpenCV's goes on, so only pixels inside are compared.
    const Lens lenses[] = {{VEK_CAMERA_RADIAL_DISTORTION_1, {-0.25, 0, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_1, {0.15, 0, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_1, {-0.9, 0, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_2, {-0.3, 0.08, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_2, {0.1, -0.05, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_3, {-0.25, 0.05, -0.01}},
                           {VEK_CAMERA_RADIAL_DISTORTION_3, {0.05, 0.02, 0.01}}};
    for (const Lens& lens : lenses) {
        const Vek_Camera lens_d = build(lens);
        const Vek_Camera_f source = single(lens_d);
        const double r2_limit = lens_d.model.param[lens.type]; // the first term after the coefficients
        const MapComparison m = compare_with_map(lens, [&](Vek_Vector3_f* p) {
            const double x = (p->x - kX0) / kFx, y = (p->y - kY0) / kFy;
            if (x * x + y * y > 0.999 * r2_limit) return false;
            int error = 0;
            EXPECT_NE(source.point_add_distortion(&source, p, p, nullptr, &error), 0) << name_of(lens);
            return true;
        });
        EXPECT_GT(m.compared, kWidth * kHeight / 2) << name_of(lens);
        EXPECT_LE(m.worst, kTolerance) << name_of(lens);
    }
}

TEST(RadialCamerasAgainstOpenCV, ApplyDistortionOfTheInverseCameraSamplesWhereTheUndistortionMapPoints) {
    // "Apply distortion" with type 4: the lens is the frame camera and removes its distortion with the closed
    // form, which in single precision holds at every radius, as OpenCV's polynomial does.
    for (double K1 : {-0.3, -0.1, 0.2}) {
        const Lens lens{VEK_CAMERA_RADIAL_DISTORTION_1_INV, {K1, 0, 0}};
        const Vek_Camera_f frame = single(build(lens));
        const MapComparison m = compare_with_map(lens, [&](Vek_Vector3_f* p) {
            int error = 0;
            EXPECT_NE(frame.point_remove_distortion(&frame, p, p, nullptr, &error), 0) << name_of(lens);
            return true;
        });
        EXPECT_EQ(m.compared, kWidth * kHeight) << name_of(lens);
        EXPECT_LE(m.worst, kTolerance) << name_of(lens);
    }
}

TEST(RadialCamerasAgainstOpenCV, ApplyDistortionAgreesWithUndistortedPointsWhereOpenCVConverges) {
    // "Apply distortion" with types 1 and 2: the lens is the frame camera and removes its distortion; the warp
    // retries a point that single precision cannot solve with the camera in double precision.
    const Lens lenses[] = {{VEK_CAMERA_RADIAL_DISTORTION_1, {-0.25, 0, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_1, {0.15, 0, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_2, {-0.3, 0.08, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_2, {0.1, -0.05, 0}},
                           {VEK_CAMERA_RADIAL_DISTORTION_2, {-0.6, 0.1, 0}}};
    std::vector<cv::Point2d> pixels;
    for (int r = 0; r < kHeight; r += 3)
        for (int c = 0; c < kWidth; c += 3) pixels.emplace_back(c, r);
    for (const Lens& lens : lenses) {
        const Vek_Camera lens_d = build(lens);
        const Vek_Camera_f frame = single(lens_d);
        std::vector<cv::Point2d> undistorted;
        cv::undistortPoints(pixels, undistorted, camera_matrix(), coefficients(lens), cv::noArray(), camera_matrix(),
                            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-14));
        int compared = 0;
        double worst = 0;
        for (size_t n = 0; n < pixels.size(); ++n) {
            // OpenCV converged when its point distorts back onto the pixel.
            const double x = (undistorted[n].x - (kX0 - 0.5)) / kFx, y = (undistorted[n].y - (kY0 - 0.5)) / kFy;
            const double s = x * x + y * y, D = 1 + s * (lens.k[0] + s * lens.k[1]);
            if (std::fabs(kX0 - 0.5 + kFx * D * x - pixels[n].x) > 1e-6 ||
                std::fabs(kY0 - 0.5 + kFy * D * y - pixels[n].y) > 1e-6)
                continue;
            Vek_Vector3_f p{float(pixels[n].x + 0.5), float(pixels[n].y + 0.5), float(kZh)};
            int error = 0;
            if (!frame.point_remove_distortion(&frame, &p, &p, nullptr, &error)) {
                if (error == VEK_ERR_OUTSIDE_MODEL) continue; // no value for this pixel
                ASSERT_EQ(error, VEK_ERR_NO_DISTORTION_SOLUTION) << name_of(lens);
                Vek_Vector3 q{pixels[n].x + 0.5, pixels[n].y + 0.5, kZh};
                ASSERT_NE(lens_d.point_remove_distortion(&lens_d, &q, &q, nullptr, &error), 0) << name_of(lens);
                p = Vek_Vector3_f{float(q.x), float(q.y), float(q.z)};
            }
            worst = std::max(worst, std::max(std::fabs(p.x - 0.5 - undistorted[n].x),
                                             std::fabs(p.y - 0.5 - undistorted[n].y)));
            ++compared;
        }
        EXPECT_GT(compared, int(pixels.size()) / 2) << name_of(lens);
        EXPECT_LE(worst, kTolerance) << name_of(lens);
    }
}

} // namespace
