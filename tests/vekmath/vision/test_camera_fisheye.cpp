// Fisheye cameras (types 5 to 8) in both precisions: the laws against OpenCV's fisheye model, worked points,
// round trips, back-projections beyond the models' radii, Jacobians against central differences, the
// operations they refuse, dispatch and conversion.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Pelmor/camera_precision.h"
#include "support/vek_trace.h"
#include "vekmath/vision/camera_fisheye.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

constexpr Vek_CameraType kTypes[] = {VEK_CAMERA_STEREOGRAPHIC, VEK_CAMERA_EQUIDISTANT, VEK_CAMERA_SINE_LAW,
                                     VEK_CAMERA_EQUI_SOLID_ANGLE};
const double kPi = 3.141592653589793;

Vek_Camera fisheye(Vek_CameraType type, double zh, double fx, double fy, double x0, double y0) {
    Vek_Camera c{};
    EXPECT_NE(vek_camera_build_va(&c, type, zh, fx, fy, x0, y0), 0) << type;
    return c;
}
Vek_Camera_f fisheye_f(Vek_CameraType type, float zh, float fx, float fy, float x0, float y0) {
    Vek_Camera_f c{};
    EXPECT_NE(vek_cameraf_build_va(&c, type, zh, fx, fy, x0, double(y0)), 0) << type;
    return c;
}

// The image radius of a ray at angle theta, in focal units.
double law(Vek_CameraType type, double theta) {
    switch (type) {
    case VEK_CAMERA_STEREOGRAPHIC: return 2 * std::tan(theta / 2);
    case VEK_CAMERA_EQUIDISTANT: return theta;
    case VEK_CAMERA_SINE_LAW: return std::sin(theta);
    default: return 2 * std::sin(theta / 2);
    }
}

// cv::fisheye's model is theta_d = theta (1 + k1 theta^2 + ... + k4 theta^8): with D = 0 it is the equidistant
// law exactly, and with the Taylor coefficients of the other laws it approaches them. Tolerances are the series'
// truncation errors at the tested angles (fx = 1000).
TEST(FisheyeOracle, ProjectionAgreesWithOpenCvFisheye) {
    struct Case {
        Vek_CameraType type;
        cv::Vec4d D;
        double max_angle_degrees, tolerance_px;
    };
    const Case cases[] = {
        {VEK_CAMERA_EQUIDISTANT, {0, 0, 0, 0}, 80, 5e-13 * 1000},
        {VEK_CAMERA_SINE_LAW, {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880}, 80, 1e-3},
        {VEK_CAMERA_EQUI_SOLID_ANGLE, {-1.0 / 24, 1.0 / 1920, -1.0 / 322560, 1.0 / 92897280}, 80, 1e-6},
        {VEK_CAMERA_STEREOGRAPHIC, {1.0 / 12, 1.0 / 120, 17.0 / 20160, 31.0 / 362880}, 30, 1e-5},
    };
    const double fx = 1000, fy = 1010, cx = 640.5, cy = 360.25;
    const cv::Matx33d K(fx, 0, cx, 0, fy, cy, 0, 0, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        const Vek_Camera camera = fisheye(k.type, 1, fx, fy, cx, cy);
        std::vector<cv::Point2d> normalised;
        for (double a = 0.5; a <= k.max_angle_degrees; a += 0.5) {
            const double t = std::tan(a * kPi / 180), phi = a * 0.37;
            normalised.emplace_back(t * std::cos(phi), t * std::sin(phi));
        }
        std::vector<cv::Point2d> expected;
        cv::fisheye::distortPoints(normalised, expected, K, k.D);
        for (size_t i = 0; i < normalised.size(); ++i) {
            const Vek_Vector3 s{normalised[i].x, normalised[i].y, 1};
            Vek_Vector3 q{};
            ASSERT_NE(camera.point_project(&camera, &s, &q, nullptr, nullptr, nullptr, nullptr), 0);
            EXPECT_NEAR(q.x, expected[i].x, k.tolerance_px) << i;
            EXPECT_NEAR(q.y, expected[i].y, k.tolerance_px) << i;
            EXPECT_EQ(q.z, 1.0);
        }
    }
}

// cv::fisheye::undistortPoints with D = 0 is the equidistant back-projection below pi/2 (beyond, OpenCV clamps).
TEST(FisheyeOracle, EquidistantBackProjectionAgreesWithOpenCv) {
    const double fx = 900, fy = 880, cx = 512, cy = 384;
    const Vek_Camera camera = fisheye(VEK_CAMERA_EQUIDISTANT, 2, fx, fy, cx, cy);
    std::vector<cv::Point2d> pixels;
    for (double rho = 0.01; rho < kPi / 2 - 0.01; rho += 0.01) {
        const double phi = rho * 5.3;
        pixels.emplace_back(cx + fx * rho * std::cos(phi), cy + fy * rho * std::sin(phi));
    }
    std::vector<cv::Point2d> expected;
    cv::fisheye::undistortPoints(pixels, expected, cv::Matx33d(fx, 0, cx, 0, fy, cy, 0, 0, 1), cv::Vec4d(0, 0, 0, 0));
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The image point with third coordinate 2 (zh) stands for the pixel.
        const Vek_Vector3 p{pixels[i].x, pixels[i].y, 2};
        Vek_Vector3 s{};
        ASSERT_NE(camera.point_backproject(&camera, &p, &s, nullptr, nullptr), 0);
        const double tolerance = 1e-9 * std::max(1.0, std::hypot(expected[i].x, expected[i].y));
        EXPECT_NEAR(s.x, expected[i].x, tolerance) << i;
        EXPECT_NEAR(s.y, expected[i].y, tolerance) << i;
        EXPECT_EQ(s.z, 1.0);
    }
}

// Every law in both precisions: the image radius of a ray, the round trip, and single against double.
TEST(Fisheye, LawsRoundTripsAndSingleAgainstDouble) {
    for (const Vek_CameraType type : kTypes) {
        SCOPED_TRACE(type);
        const Vek_Camera d = fisheye(type, 1.5, 800, 820, 400, 300);
        const Vek_Camera_f f = fisheye_f(type, 1.5f, 800, 820, 400, 300);
        for (double a = 1; a < 89.5; a += 2.5) {
            const double t = std::tan(a * kPi / 180), phi = a * 0.11 + 0.3;
            const double X = t * std::cos(phi), Y = t * std::sin(phi), Z = 2.5;
            const Vek_Vector3 s{X * Z, Y * Z, Z};
            Vek_Vector3 q{};
            ASSERT_NE(d.point_project(&d, &s, &q, nullptr, nullptr, nullptr, nullptr), 0);
            const double rho = law(type, a * kPi / 180);
            EXPECT_NEAR(q.x, 400 + 800 * rho * std::cos(phi), 1e-9);
            EXPECT_NEAR(q.y, 300 + 820 * rho * std::sin(phi), 1e-9);
            EXPECT_EQ(q.z, 1.5);
            Vek_Vector3 back{};
            ASSERT_NE(d.point_backproject(&d, &q, &back, nullptr, nullptr), 0);
            EXPECT_NEAR(back.x, X, 1e-9 * std::max(1.0, t * t));
            EXPECT_NEAR(back.y, Y, 1e-9 * std::max(1.0, t * t));
            EXPECT_EQ(back.z, 1.0);

            const Vek_Vector3_f sf{float(s.x), float(s.y), float(s.z)};
            Vek_Vector3_f qf{};
            ASSERT_NE(f.point_project(&f, &sf, &qf, nullptr, nullptr, nullptr, nullptr), 0);
            EXPECT_NEAR(qf.x, q.x, 1e-4 * std::max(1.0, std::fabs(q.x)));
            EXPECT_NEAR(qf.y, q.y, 1e-4 * std::max(1.0, std::fabs(q.y)));
            if (a < 70) {
                // Near 90 degrees the inverse laws amplify the float rounding of the image point.
                const Vek_Vector3_f pf{float(q.x), float(q.y), 1.5f};
                Vek_Vector3_f bf{};
                ASSERT_NE(f.point_backproject(&f, &pf, &bf, nullptr, nullptr), 0);
                EXPECT_NEAR(bf.x, back.x, 1e-4 * std::max(1.0, std::fabs(back.x)));
                EXPECT_NEAR(bf.y, back.y, 1e-4 * std::max(1.0, std::fabs(back.y)));
            }
        }
    }
}

// The centre, the small-radius threshold of the angle models, and negative depths.
TEST(Fisheye, CentreThresholdAndNegativeDepth) {
    for (const Vek_CameraType type : kTypes) {
        SCOPED_TRACE(type);
        const Vek_Camera d = fisheye(type, 2, 800, 600, 400, 300);
        Vek_Vector3 q{};
        const Vek_Vector3 axis{0, 0, 5};
        ASSERT_NE(d.point_project(&d, &axis, &q, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(q.x, 400);
        EXPECT_EQ(q.y, 300);
        EXPECT_EQ(q.z, 2);
        const Vek_Vector3 centre{800, 600, 4};
        Vek_Vector3 s{};
        ASSERT_NE(d.point_backproject(&d, &centre, &s, nullptr, nullptr), 0);
        EXPECT_EQ(s.x, 0);
        EXPECT_EQ(s.y, 0);
        EXPECT_EQ(s.z, 1);
        // A point behind the camera projects as its negation.
        const Vek_Vector3 front{0.3, -0.2, 1}, behind{-0.3, 0.2, -1};
        Vek_Vector3 a{}, b{};
        ASSERT_NE(d.point_project(&d, &front, &a, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_NE(d.point_project(&d, &behind, &b, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        if (type == VEK_CAMERA_STEREOGRAPHIC) continue;
        // Just below the threshold the projection is linear; at it the law applies.
        const double below = std::sqrt(1e-6) * (1 - 1e-9);
        const Vek_Vector3 near{below, 0, 1};
        ASSERT_NE(d.point_project(&d, &near, &q, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(q.x, 400 + 800 * below);
        const Vek_Camera_f f = fisheye_f(type, 2, 800, 600, 400, 300);
        const float below_f = std::nextafter(0.01f, 0.0f);
        Vek_Vector3_f qf{};
        const Vek_Vector3_f near_f{below_f, 0, 1};
        ASSERT_LT(below_f * below_f, 1e-4f);
        ASSERT_NE(f.point_project(&f, &near_f, &qf, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(qf.x, 400 + 800 * below_f);
        const Vek_Vector3_f at_f{1e-4f, 0, 1e-2f}; // x = 0.01, r2 rounds to the threshold or above
        ASSERT_NE(f.point_project(&f, &at_f, &qf, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_LT(qf.x, 400 + 800 * 0.01f);
    }
}

// Back-projection at and beyond the edge of each model's image: folded rays are kept, rays that do not exist
// fail with VEK_ERR_OUTSIDE_MODEL and leave the output alone.
TEST(Fisheye, BackProjectionBeyondTheModelsRadius) {
    struct Case {
        Vek_CameraType type;
        double rho;
        int code;              // 0: success
        double x, y, z;        // expected result for rho along +x
    };
    const double big = 1e150;
    const Case cases[] = {
        {VEK_CAMERA_STEREOGRAPHIC, 2, 0, 2, 0, 0},                      // a ray at 90 degrees
        {VEK_CAMERA_STEREOGRAPHIC, 4, 0, 4 / 3.0, 0, -1},               // behind: k = -1 / (1 - 4) = 1/3
        {VEK_CAMERA_EQUIDISTANT, 2, 0, std::tan(2.0), 0, 1},            // folded to the other side
        {VEK_CAMERA_SINE_LAW, 1.5, VEK_ERR_OUTSIDE_MODEL, 0, 0, 0},
        {VEK_CAMERA_EQUI_SOLID_ANGLE, 1.8, 0, std::tan(2 * std::asin(0.9)), 0, 1}, // folded
        {VEK_CAMERA_EQUI_SOLID_ANGLE, 2.5, VEK_ERR_OUTSIDE_MODEL, 0, 0, 0},
        {VEK_CAMERA_EQUIDISTANT, big, 0, std::tan(big), 0, 1},         // no finite radius has no ray
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.type << " rho " << k.rho);
        const Vek_Camera d = fisheye(k.type, 1, 100, 100, 50, 50);
        const Vek_Vector3 p{50 + 100 * k.rho, 50, 1};
        Vek_Vector3 s{7, 7, 7};
        int slot = 0;
        TraceOn trace;
        const int ok = d.point_backproject(&d, &p, &s, nullptr, &slot);
        if (k.code == 0) {
            ASSERT_NE(ok, 0);
            EXPECT_NEAR(s.x, k.x, 1e-12 * std::max(1.0, std::fabs(k.x)));
            EXPECT_EQ(s.y, k.y);
            EXPECT_EQ(s.z, k.z);
            continue;
        }
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(slot, k.code);
        EXPECT_EQ(trace_count(), 0);
        EXPECT_EQ(s.x, 7);
        // Without a slot the failure is registered.
        EXPECT_EQ(d.point_backproject(&d, &p, &s, nullptr, nullptr), 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "point_backproject");
        EXPECT_EQ(trace_entry(1).code, k.code);
        // The single-precision twin refuses the same rays.
        const Vek_Camera_f f = fisheye_f(k.type, 1, 100, 100, 50, 50);
        const Vek_Vector3_f pf{float(p.x), 50, 1};
        Vek_Vector3_f sf{7, 7, 7};
        slot = 0;
        EXPECT_EQ(f.point_backproject(&f, &pf, &sf, nullptr, &slot), 0);
        EXPECT_EQ(slot, k.code);
        EXPECT_EQ(sf.x, 7);
    }
}

// The stereographic camera's Jacobians against central differences; the angle models refuse Jacobians even at
// the centre and write nothing.
TEST(Fisheye, JacobiansOfTheStereographicCameraAndRefusalsOfTheOthers) {
    const double fx = 700, fy = 650, x0 = 320, y0 = 240, zh = 1.25;
    const Vek_Camera c = fisheye(VEK_CAMERA_STEREOGRAPHIC, zh, fx, fy, x0, y0);
    const double points[][2] = {{0, 0}, {0.3, -0.2}, {1.5, 0.7}, {-3, 2}};
    for (const auto& pt : points) {
        const Vek_Vector3 s{pt[0], pt[1], 1};
        Vek_Vector3 q{};
        Vek_Matrix22 J{};
        Vek_Camera rows[2]{};
        ASSERT_NE(c.point_project(&c, &s, &q, nullptr, &J, rows, nullptr), 0);
        const double h = 1e-6;
        auto at = [&](double u, double v) {
            Vek_Vector3 o{};
            const Vek_Vector3 p{u, v, 1};
            EXPECT_NE(c.point_project(&c, &p, &o, nullptr, nullptr, nullptr, nullptr), 0);
            return o;
        };
        const Vek_Vector3 xp = at(pt[0] + h, pt[1]), xm = at(pt[0] - h, pt[1]);
        const Vek_Vector3 yp = at(pt[0], pt[1] + h), ym = at(pt[0], pt[1] - h);
        EXPECT_NEAR(J.xx, (xp.x - xm.x) / (2 * h), 1e-4);
        EXPECT_NEAR(J.xy, (yp.x - ym.x) / (2 * h), 1e-4);
        EXPECT_NEAR(J.yx, (xp.y - xm.y) / (2 * h), 1e-4);
        EXPECT_NEAR(J.yy, (yp.y - ym.y) / (2 * h), 1e-4);
        // Camera Jacobian: derivatives with respect to fx, fy, x0, y0 by differences of rebuilt cameras.
        auto moved = [&](double dfx, double dfy, double dx0, double dy0) {
            const Vek_Camera m = fisheye(VEK_CAMERA_STEREOGRAPHIC, zh, fx + dfx, fy + dfy, x0 + dx0, y0 + dy0);
            Vek_Vector3 o{};
            EXPECT_NE(m.point_project(&m, &s, &o, nullptr, nullptr, nullptr, nullptr), 0);
            return o;
        };
        const double e = 1e-4;
        for (const Vek_Camera& row : rows) EXPECT_EQ(row.type, VEK_CAMERA_STEREOGRAPHIC);
        EXPECT_NEAR(rows[0].fx, (moved(e, 0, 0, 0).x - moved(-e, 0, 0, 0).x) / (2 * e), 1e-6);
        EXPECT_NEAR(rows[1].fy, (moved(0, e, 0, 0).y - moved(0, -e, 0, 0).y) / (2 * e), 1e-6);
        EXPECT_EQ(rows[0].fy, 0);
        EXPECT_EQ(rows[1].fx, 0);
        EXPECT_EQ(rows[0].x0, 1);
        EXPECT_EQ(rows[0].y0, 0);
        EXPECT_EQ(rows[1].x0, 0);
        EXPECT_EQ(rows[1].y0, 1);
        EXPECT_EQ(rows[0].zh, 0);
        EXPECT_EQ(rows[1].zh, 0);
    }
    for (const Vek_CameraType type : {VEK_CAMERA_EQUIDISTANT, VEK_CAMERA_SINE_LAW, VEK_CAMERA_EQUI_SOLID_ANGLE}) {
        SCOPED_TRACE(type);
        const Vek_Camera a = fisheye(type, zh, fx, fy, x0, y0);
        const Vek_Vector3 centre{0, 0, 1};
        Vek_Vector3 q{9, 9, 9};
        Vek_Matrix22 J{5, 5, 5, 5};
        Vek_Camera rows[2]{};
        int slot = 0;
        EXPECT_EQ(a.point_project(&a, &centre, &q, nullptr, &J, nullptr, &slot), 0);
        EXPECT_EQ(slot, VEK_ERR_FAILURE);
        slot = 0;
        EXPECT_EQ(a.point_project(&a, &centre, &q, nullptr, nullptr, rows, &slot), 0);
        EXPECT_EQ(slot, VEK_ERR_FAILURE);
        EXPECT_EQ(q.x, 9);
        EXPECT_EQ(J.xx, 5);
    }
}

// Distortion steps and lines do not exist; the steps register even when given a slot, and the removal never
// writes it.
TEST(Fisheye, RefusedOperationsAndFailures) {
    TraceOn trace;
    for (const Vek_CameraType type : kTypes) {
        SCOPED_TRACE(type);
        const Vek_Camera c = fisheye(type, 1, 100, 100, 0, 0);
        Vek_Vector3 out{4, 4, 4};
        const Vek_Vector3 p{1, 2, 1}, flat{1, 2, 0};
        int slot = 0;
        EXPECT_EQ(c.point_add_distortion(&c, &p, &out, nullptr, &slot), 0);
        EXPECT_EQ(slot, 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "point_add_distortion");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
        vek_err_flush_trace();
        EXPECT_EQ(c.point_add_distortion(&c, &flat, &out, nullptr, &slot), 0);
        EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO);
        EXPECT_EQ(trace_count(), 0);
        slot = 0;
        EXPECT_EQ(c.point_remove_distortion(&c, &flat, &out, nullptr, &slot), 0);
        EXPECT_EQ(slot, 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "point_remove_distortion");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
        EXPECT_EQ(c.point_remove_distortion(&c, &p, &out, nullptr, &slot), 0);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(out.x, 4);
        // Zero depth, and a camera with zh = 0 cannot back-project.
        EXPECT_EQ(c.point_project(&c, &flat, &out, nullptr, nullptr, nullptr, &slot), 0);
        EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO);
        const Vek_Camera no_zh = fisheye(type, 0, 100, 100, 0, 0);
        slot = 0;
        EXPECT_EQ(no_zh.point_backproject(&no_zh, &p, &out, nullptr, &slot), 0);
        EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO);
        vek_err_flush_trace();
        // Each registration clears the trace first: the refusal is what stays.
        EXPECT_EQ(no_zh.line_project(&no_zh, &p, &out), 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(c.line_backproject(&c, &p, &out), 0);
        EXPECT_EQ(trace_entry(1).name, "line_backproject");
        EXPECT_EQ(out.x, 4);
        vek_err_flush_trace();
    }
}

// Build by type, rebuild, comparison (common fields only: nothing else is stored) and the precision round trip.
TEST(Fisheye, DispatchComparisonAndConversion) {
    const char* builders[] = {"vek_camera_build_stereographic", "vek_camera_build_equidistant",
                              "vek_camera_build_sine_law", "vek_camera_build_equi_solid_angle"};
    const char* modules[] = {"vision\\cameraf_stereographic", "vision\\cameraf_equidistant",
                             "vision\\cameraf_sine_law", "vision\\cameraf_equi_solid_angle"};
    TraceOn trace;
    for (int i = 0; i < 4; ++i) {
        const Vek_CameraType type = kTypes[i];
        SCOPED_TRACE(type);
        Vek_Camera d = fisheye(type, 1.5, 900.3, 850.7, 640.1, 360.9);
        Vek_Camera copy = d;
        std::memset(&copy.point_project, 0x5a, 6 * sizeof copy.point_project);
        ASSERT_NE(vek_camera_internalize(&copy), 0);
        EXPECT_EQ(std::memcmp(&copy.point_project, &d.point_project, 6 * sizeof d.point_project), 0);
        EXPECT_NE(vek_camera_identical(&copy, &d), 0);
        copy.x0 += 1;
        EXPECT_EQ(vek_camera_identical(&copy, &d), 0);
        EXPECT_EQ(trace_count(), 0);

        Vek_Camera_f f{};
        ASSERT_NE(vek_cameraf_from_camera_q(&d, &f, nullptr, nullptr), 0);
        EXPECT_EQ(f.type, type);
        EXPECT_EQ(f.fx, float(d.fx));
        EXPECT_EQ(f.y0, float(d.y0));
        Vek_Camera back{};
        ASSERT_NE(vek_camera_from_cameraf_q(&f, &back, nullptr, nullptr), 0);
        EXPECT_EQ(back.type, type);
        EXPECT_EQ(back.fx, double(float(d.fx)));
        EXPECT_EQ(back.fy, double(float(d.fy)));
        EXPECT_EQ(back.x0, double(float(d.x0)));
        EXPECT_EQ(back.y0, double(float(d.y0)));
        EXPECT_EQ(back.zh, 1.5);
        EXPECT_EQ(back.point_project, d.point_project);
        Vek_Camera_f again{};
        ASSERT_NE(vek_cameraf_from_camera_q(&back, &again, nullptr, nullptr), 0);
        EXPECT_NE(vek_cameraf_identical(&again, &f), 0);

        // A zero focal length leaves the record unchanged, with the builder's entry on the setter's.
        Vek_Camera_f untouched = f;
        EXPECT_EQ(vek_cameraf_build_va(&untouched, type, 1, 0, 1, 0, 0.0), 0);
        EXPECT_EQ(std::memcmp(&untouched, &f, sizeof f), 0);
        ASSERT_EQ(trace_count(), 3);
        EXPECT_EQ(trace_entry(2).file, modules[i]);
        EXPECT_EQ(trace_entry(3).name, "vek_cameraf_set_common_fields");
        vek_err_flush_trace();
        Vek_Camera refused{};
        EXPECT_EQ(vek_camera_build_va(&refused, type, 1, 1, 0, 0, 0), 0);
        EXPECT_EQ(trace_entry(2).name, builders[i]);
        vek_err_flush_trace();
    }
}

} // namespace
