// Radial card camera (type 16) in both precisions: the adding direction against numpy.roots, the round trip,
// the fixed radius, the centre and the selectors, results that would not be finite, Jacobians against central
// differences, the failures with their names, dispatch and conversion.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Pelmor/camera_precision.h"
#include "python_oracle.h"
#include "support/vek_trace.h"
#include "vekmath/vision/camera_radial_card.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

Vek_Camera card(double zh, double fx, double fy, double x0, double y0, double K1, double K2, double K3,
                int32_t selector = 0) {
    Vek_Camera c{};
    EXPECT_NE(vek_camera_build_radial_nuke_card(&c, zh, fx, fy, x0, y0, K1, K2, K3, selector), 0);
    return c;
}
Vek_Camera_f card_f(const Vek_Camera& d) {
    Vek_Camera_f f{};
    EXPECT_NE(vek_cameraf_from_camera_q(&d, &f, nullptr, nullptr), 0);
    return f;
}

// Coefficient sets reaching the cubic (both signs, up to three real roots), the quadratic and the linear case.
const double kCoefficients[][3] = {{0.05, -0.02, 0.01}, {-0.08, 0.03, -0.01}, {0.3, -0.4, 0.2},
                                   {0, 0.06, -0.02},    {0, -0.05, 0.01},     {0, 0, 0.04},
                                   {0, 0, -0.1}};
// The sets whose projections of the tested points all have a root (the strong cubic has none beyond a radius).
const double kMild[][3] = {{0.05, -0.02, 0.01}, {-0.08, 0.03, -0.01}, {0, 0.06, -0.02},
                           {0, -0.05, 0.01},    {0, 0, 0.04},         {0, 0, -0.1}};

// The adding direction's radius against the closest positive root by numpy.roots, to 1e-9; removal returns the
// point to 1e-9.
TEST(RadialCardOracle, AddingRadiusAgreesWithNumpyRoots) {
    REQUIRE_PYTHON_ORACLE();
    const double x0 = 960, y0 = 540;
    for (const auto& k : kCoefficients) {
        SCOPED_TRACE(testing::Message() << k[0] << " " << k[1] << " " << k[2]);
        const Vek_Camera c = card(1, 1000, 1000, x0, y0, k[0], k[1], k[2]);
        std::vector<double> input{k[0], k[1], k[2]};
        std::vector<double> radii;
        for (double r = 0.02; r < 1.6; r += 0.0371) radii.push_back(r);
        input.insert(input.end(), radii.begin(), radii.end());
        const std::vector<double> expected = python_oracle::run("oracle_radial_card.py", input);
        ASSERT_EQ(expected.size(), radii.size());
        for (size_t i = 0; i < radii.size(); ++i) {
            const double phi = 0.7 + double(i);
            const Vek_Vector3 p{x0 + x0 * radii[i] * std::cos(phi), y0 + x0 * radii[i] * std::sin(phi), 1};
            Vek_Vector3 q{};
            int slot = 0;
            const int ok = c.point_add_distortion(&c, &p, &q, nullptr, &slot);
            if (std::isnan(expected[i])) {
                // Beyond the largest undistorted radius the model reaches: the largest double overflows.
                EXPECT_EQ(ok, 0) << radii[i];
                EXPECT_EQ(slot, VEK_ERR_OUTSIDE_MODEL);
                continue;
            }
            ASSERT_NE(ok, 0) << radii[i];
            const double rho_d = std::hypot(q.x - x0, q.y - y0) / x0;
            EXPECT_NEAR(rho_d, expected[i], 1e-9 * std::max(1.0, expected[i])) << radii[i];
            Vek_Vector3 back{};
            ASSERT_NE(c.point_remove_distortion(&c, &q, &back, nullptr, nullptr), 0);
            EXPECT_NEAR(back.x, p.x, 1e-9 * x0);
            EXPECT_NEAR(back.y, p.y, 1e-9 * x0);
        }
    }
}

// Radius 1 is fixed, the centre passes unchanged, zero coefficients change nothing, and only selector 1
// normalises by y0.
TEST(RadialCard, FixedRadiusCentreAndSelectors) {
    for (const auto& k : kCoefficients) {
        const Vek_Camera c = card(2, 800, 900, 400, 300, k[0], k[1], k[2]);
        // Radius 1 in units of x0 = 400, on the image point with third coordinate 4 (twice zh).
        const Vek_Vector3 p{2 * (400 + 400 * 0.6), 2 * (300 + 400 * 0.8), 4};
        Vek_Vector3 q{};
        ASSERT_NE(c.point_remove_distortion(&c, &p, &q, nullptr, nullptr), 0);
        EXPECT_NEAR(q.x, 640, 1e-12 * 640);
        EXPECT_NEAR(q.y, 620, 1e-12 * 620);
        EXPECT_EQ(q.z, 2);
        ASSERT_NE(c.point_add_distortion(&c, &p, &q, nullptr, nullptr), 0);
        EXPECT_NEAR(q.x, 640, 1e-9 * 640);
        EXPECT_NEAR(q.y, 620, 1e-9 * 620);
        // The centre, and its Jacobian (e fx, 0, 0, e fy).
        const Vek_Vector3 axis{0, 0, 3};
        Vek_Matrix22 J{};
        ASSERT_NE(c.point_project(&c, &axis, &q, nullptr, &J, nullptr, nullptr), 0);
        EXPECT_EQ(q.x, 400);
        EXPECT_EQ(q.y, 300);
        const double e = ((1 - k[0]) - k[1]) - k[2];
        EXPECT_EQ(J.xx, e * 800);
        EXPECT_EQ(J.xy, 0);
        EXPECT_EQ(J.yx, 0);
        EXPECT_EQ(J.yy, e * 900);
    }
    const Vek_Camera none = card(1, 800, 900, 400, 300, 0, 0, 0);
    const Vek_Vector3 p{123.25, -77.5, 1}, scene{0.4, -0.3, 1};
    Vek_Vector3 q{};
    Vek_Matrix22 J{};
    ASSERT_NE(none.point_add_distortion(&none, &p, &q, nullptr, nullptr), 0);
    EXPECT_NEAR(q.x, p.x, 1e-13 * 400);
    EXPECT_NEAR(q.y, p.y, 1e-13 * 400);
    ASSERT_NE(none.point_project(&none, &scene, &q, nullptr, &J, nullptr, nullptr), 0);
    EXPECT_NEAR(J.xx, 800, 1e-9);
    EXPECT_NEAR(J.xy, 0, 1e-9);
    EXPECT_NEAR(J.yy, 900, 1e-9);
    // The same point, radius 0.5 in units of y0 = 200 with selector 1, is at radius 0.25 in units of x0 = 400.
    for (const int32_t selector : {0, 1, 2, -1}) {
        const Vek_Camera c = card(1, 800, 900, 400, 200, 0, 0, 0.2, selector);
        const Vek_Vector3 at{500, 200, 1};
        ASSERT_NE(c.point_remove_distortion(&c, &at, &q, nullptr, nullptr), 0);
        const double rho = selector == 1 ? 0.5 : 0.25;
        const double rho_u = rho / (0.8 + rho * 0.2);
        EXPECT_NEAR(q.x, 400 + 100 * rho_u / rho, 1e-12 * 400) << selector;
    }
}

// Results that would not be finite fail with VEK_ERR_OUTSIDE_MODEL and write nothing; a zero normaliser lets
// the axes through.
TEST(RadialCard, ResultsThatWouldNotBeFiniteAreOutsideTheModel) {
    struct Case {
        const char* what;
        double x0, y0, K1, K2, K3;
        double px, py;
        int code;
    };
    const Case cases[] = {
        {"rho_u K3 = 1", 100, 100, 0, 0, 0.5, 300, 100, VEK_ERR_OUTSIDE_MODEL},      // rho_u = 2
        {"no quadratic root", 100, 100, 0, 0.5, 0, 400, 100, VEK_ERR_OUTSIDE_MODEL},
        {"no cubic root", 100, 100, 0.1, 0.1, 0.1, 100, 2100, VEK_ERR_OUTSIDE_MODEL},
        {"zero normaliser off the axes", 0, 100, 0, 0, 0.1, 5, 7, VEK_ERR_OUTSIDE_MODEL},
        {"zero normaliser on an axis", 0, 100, 0, 0, 0.1, 5, 100, 0},
    };
    TraceOn trace;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Vek_Camera c = card(1, 100, 100, k.x0, k.y0, k.K1, k.K2, k.K3);
        const Vek_Vector3 p{k.px, k.py, 1};
        Vek_Vector3 q{-1, -1, -1};
        int slot = 0;
        const int ok = c.point_add_distortion(&c, &p, &q, nullptr, &slot);
        EXPECT_EQ(slot, k.code);
        EXPECT_EQ(ok, k.code == 0);
        if (k.code == 0) {
            EXPECT_EQ(q.x, 5);
            EXPECT_EQ(q.y, 100);
            continue;
        }
        EXPECT_EQ(q.x, -1);
        EXPECT_EQ(trace_count(), 0);
        EXPECT_EQ(c.point_add_distortion(&c, &p, &q, nullptr, nullptr), 0);
        EXPECT_EQ(trace_entry(1).name, "point_add_distortion");
        EXPECT_EQ(trace_entry(1).code, k.code);
        const Vek_Camera_f f = card_f(c);
        const Vek_Vector3_f pf{float(k.px), float(k.py), 1};
        Vek_Vector3_f qf{-1, -1, -1};
        slot = 0;
        EXPECT_EQ(f.point_add_distortion(&f, &pf, &qf, nullptr, &slot), 0);
        EXPECT_EQ(slot, k.code);
        EXPECT_EQ(qf.x, -1);
        vek_err_flush_trace();
    }
}

// Point and camera Jacobians against central differences, both selectors.
TEST(RadialCard, JacobiansAgreeWithCentralDifferences) {
    const double zh = 1.5, fx = 1100, fy = 1050, x0 = 960, y0 = 540;
    for (const auto& k : kMild) {
        for (const int32_t selector : {0, 1}) {
            SCOPED_TRACE(testing::Message() << k[0] << " " << k[1] << " " << k[2] << " selector " << selector);
            auto build = [&](const double (&d)[7]) {
                return card(zh, fx + d[0], fy + d[1], x0 + d[2], y0 + d[3], k[0] + d[4], k[1] + d[5], k[2] + d[6],
                            selector);
            };
            const Vek_Camera c = build({0, 0, 0, 0, 0, 0, 0});
            for (const auto& pt : {std::array<double, 2>{0.3, -0.2}, std::array<double, 2>{-0.6, 0.45}}) {
                const Vek_Vector3 s{pt[0] * 2, pt[1] * 2, 2};
                Vek_Vector3 q{};
                Vek_Matrix22 J{};
                Vek_Camera rows[2]{};
                ASSERT_NE(c.point_project(&c, &s, &q, nullptr, &J, rows, nullptr), 0);
                auto project = [&](const Vek_Camera& cam, double u, double v) {
                    const Vek_Vector3 p{u, v, 1};
                    Vek_Vector3 o{};
                    EXPECT_NE(cam.point_project(&cam, &p, &o, nullptr, nullptr, nullptr, nullptr), 0);
                    return o;
                };
                const double h = 1e-6;
                const Vek_Vector3 xp = project(c, pt[0] + h, pt[1]), xm = project(c, pt[0] - h, pt[1]);
                const Vek_Vector3 yp = project(c, pt[0], pt[1] + h), ym = project(c, pt[0], pt[1] - h);
                EXPECT_NEAR(J.xx, (xp.x - xm.x) / (2 * h), 1e-3);
                EXPECT_NEAR(J.xy, (yp.x - ym.x) / (2 * h), 1e-3);
                EXPECT_NEAR(J.yx, (xp.y - xm.y) / (2 * h), 1e-3);
                EXPECT_NEAR(J.yy, (yp.y - ym.y) / (2 * h), 1e-3);
                EXPECT_EQ(rows[0].type, VEK_CAMERA_RADIAL_NUKE_CARD);
                EXPECT_EQ(rows[1].type, VEK_CAMERA_RADIAL_NUKE_CARD);
                // Field by field: fx, fy, x0, y0, K1, K2, K3.
                const double steps[7] = {1e-3, 1e-3, 1e-3, 1e-3, 1e-7, 1e-7, 1e-7};
                for (int f = 0; f < 7; ++f) {
                    // A zero K1 (K2) cannot be stepped: the tiny leading coefficient of the cubic (quadratic) it
                    // turns on makes the solver's root ill-conditioned.
                    if ((f == 4 && k[0] == 0) || (f == 5 && k[0] == 0 && k[1] == 0)) continue;
                    double plus[7] = {}, minus[7] = {};
                    plus[f] = steps[f];
                    minus[f] = -steps[f];
                    const Vek_Vector3 a = project(build(plus), pt[0], pt[1]);
                    const Vek_Vector3 b = project(build(minus), pt[0], pt[1]);
                    const double dx = (a.x - b.x) / (2 * steps[f]), dy = (a.y - b.y) / (2 * steps[f]);
                    const double got_x[7] = {rows[0].fx, rows[0].fy, rows[0].x0, rows[0].y0,
                                             rows[0].model.card.K1, rows[0].model.card.K2, rows[0].model.card.K3};
                    const double got_y[7] = {rows[1].fx, rows[1].fy, rows[1].x0, rows[1].y0,
                                             rows[1].model.card.K1, rows[1].model.card.K2, rows[1].model.card.K3};
                    const double tolerance = 1e-4 * std::max(1.0, std::fabs(dx)) + 1e-4;
                    EXPECT_NEAR(got_x[f], dx, tolerance) << "row x field " << f;
                    EXPECT_NEAR(got_y[f], dy, 1e-4 * std::max(1.0, std::fabs(dy)) + 1e-4) << "row y field " << f;
                }
            }
        }
    }
}

// E = 0 (the slope of the distorted radius is infinite) fails after the point is written. With K2 = 1/2 alone,
// radius 1 is fixed and exact (the discriminant is 0) and E = e - K2 = 0 there. At the fixed point M = E, so M
// is never the first to reach zero there.
TEST(RadialCard, JacobianDivisionByZero) {
    const Vek_Camera c = card(1, 1000, 1000, 500, 500, 0, 0.5, 0);
    const Vek_Vector3 s{0.5, 0, 1};
    Vek_Vector3 q{};
    Vek_Matrix22 J{7, 7, 7, 7};
    int slot = 0;
    ASSERT_NE(c.point_project(&c, &s, &q, nullptr, nullptr, nullptr, &slot), 0);
    EXPECT_EQ(q.x, 1000);
    q = Vek_Vector3{};
    EXPECT_EQ(c.point_project(&c, &s, &q, nullptr, &J, nullptr, &slot), 0);
    EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(q.x, 1000);
    EXPECT_EQ(q.y, 500);
    EXPECT_EQ(J.xx, 7);
    // rho_u K3 = 1 with K3 alone: the distorted radius is not finite, so projection fails before its Jacobians.
    const Vek_Camera m = card(1, 1000, 1000, 500, 500, 0, 0, 0.5);
    const Vek_Vector3 at{1, 0, 1};
    Vek_Camera rows[2]{};
    slot = 0;
    EXPECT_EQ(m.point_project(&m, &at, &q, nullptr, nullptr, rows, &slot), 0);
    EXPECT_EQ(slot, VEK_ERR_OUTSIDE_MODEL);
}

// Zero depths fail under "point_add_distortion" in both directions; back-projection needs fx, fy and zh; lines
// are refused.
TEST(RadialCard, FailuresAndTheirNames) {
    TraceOn trace;
    const Vek_Camera c = card(1, 800, 800, 400, 300, 0.1, 0, 0);
    const Vek_Vector3 flat{1, 2, 0}, p{10, 20, 1};
    Vek_Vector3 out{3, 3, 3};
    for (int direction = 0; direction < 2; ++direction) {
        const int ok = direction ? c.point_remove_distortion(&c, &flat, &out, nullptr, nullptr)
                                 : c.point_add_distortion(&c, &flat, &out, nullptr, nullptr);
        EXPECT_EQ(ok, 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "point_add_distortion");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
        EXPECT_EQ(trace_entry(1).file, "vision\\camera_radial_nuke_card");
    }
    EXPECT_EQ(c.point_backproject(&c, &flat, &out, nullptr, nullptr), 0);
    EXPECT_EQ(trace_entry(1).name, "point_add_distortion") << "the removal's failure stands";
    EXPECT_EQ(c.point_project(&c, &flat, &out, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(trace_entry(1).name, "point_project");
    const Vek_Camera no_zh = card(0, 800, 800, 400, 300, 0.1, 0, 0);
    int slot = 0;
    EXPECT_EQ(no_zh.point_project(&no_zh, &p, &out, nullptr, nullptr, nullptr, &slot), 0);
    EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO) << "the distortion step gets z = zh = 0";
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(no_zh.line_project(&no_zh, &p, &out), 0);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(c.line_backproject(&c, &p, &out), 0);
    EXPECT_EQ(trace_entry(1).name, "line_backproject");
    EXPECT_EQ(out.x, 3);
    Vek_Camera_f f{};
    EXPECT_EQ(vek_cameraf_build_radial_nuke_card(&f, 1, 1, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(trace_entry(1).name, "vek_cameraf_build_radial_nuke_card");
    EXPECT_EQ(trace_entry(1).file, "vision\\cameraf_radial_nuke_card");
    EXPECT_EQ(trace_entry(2).name, "vek_cameraf_set_common_fields");
}

// Both precisions agree to 1e-4 max(1, |v|) on projection, back-projection and the point Jacobian.
TEST(RadialCard, SinglePrecisionAgreesWithDouble) {
    for (const auto& k : kMild) {
        for (const int32_t selector : {0, 1}) {
            const Vek_Camera d = card(1.5, 1100, 1050, 960, 540, k[0], k[1], k[2], selector);
            const Vek_Camera_f f = card_f(d);
            for (double u = -0.6; u <= 0.6; u += 0.17) {
                for (double v = -0.3; v <= 0.3; v += 0.13) {
                    const Vek_Vector3 s{u, v, 1};
                    const Vek_Vector3_f sf{float(u), float(v), 1};
                    Vek_Vector3 q{};
                    Vek_Vector3_f qf{};
                    Vek_Matrix22 J{};
                    Vek_Matrix22_f Jf{};
                    ASSERT_NE(d.point_project(&d, &s, &q, nullptr, &J, nullptr, nullptr), 0);
                    ASSERT_NE(f.point_project(&f, &sf, &qf, nullptr, &Jf, nullptr, nullptr), 0);
                    auto tol = [](double x) { return 1e-4 * std::max(1.0, std::fabs(x)); };
                    EXPECT_NEAR(qf.x, q.x, tol(q.x));
                    EXPECT_NEAR(qf.y, q.y, tol(q.y));
                    // The off-diagonal term is a small difference (S - k) scaled by the focal length: its float
                    // error is measured against the matrix, not against itself.
                    const double scale = std::max(std::fabs(J.xx), std::fabs(J.yy));
                    EXPECT_NEAR(Jf.xx, J.xx, tol(J.xx));
                    EXPECT_NEAR(Jf.xy, J.xy, tol(scale));
                    EXPECT_NEAR(Jf.yy, J.yy, tol(J.yy));
                    Vek_Vector3 b{};
                    Vek_Vector3_f bf{};
                    ASSERT_NE(d.point_backproject(&d, &q, &b, nullptr, nullptr), 0);
                    const Vek_Vector3_f qq{float(q.x), float(q.y), float(q.z)};
                    ASSERT_NE(f.point_backproject(&f, &qq, &bf, nullptr, nullptr), 0);
                    EXPECT_NEAR(bf.x, b.x, tol(b.x));
                    EXPECT_NEAR(bf.y, b.y, tol(b.y));
                    EXPECT_NEAR(b.x, u, 1e-9);
                    EXPECT_NEAR(b.y, v, 1e-9);
                }
            }
        }
    }
}

// Build by type takes the selector as an int; rebuild, comparison (the selector included) and the round trip
// through single precision.
TEST(RadialCard, DispatchComparisonAndConversion) {
    Vek_Camera d{};
    ASSERT_NE(vek_camera_build_va(&d, VEK_CAMERA_RADIAL_NUKE_CARD, 1.5, 900.3, 850.7, 640.1, 360.9, 0.1, -0.02,
                                  0.003, 1),
              0);
    EXPECT_EQ(d.model.card.K2, -0.02);
    EXPECT_EQ(d.model.card.selector, 1);
    Vek_Camera copy = d;
    std::memset(&copy.point_project, 0, 6 * sizeof copy.point_project);
    ASSERT_NE(vek_camera_internalize(&copy), 0);
    EXPECT_EQ(copy.point_add_distortion, d.point_add_distortion);
    EXPECT_NE(vek_camera_identical(&copy, &d), 0);
    copy.model.card.selector = 2;
    EXPECT_EQ(vek_camera_identical(&copy, &d), 0);
    copy = d;
    copy.model.card.K3 = 0.004;
    EXPECT_EQ(vek_camera_identical(&copy, &d), 0);

    Vek_Camera_f f{};
    ASSERT_NE(vek_cameraf_build_va(&f, VEK_CAMERA_RADIAL_NUKE_CARD, 1.5f, 900.3f, 850.7f, 640.1f, 360.9, 0.1, -0.02,
                                   0.003, 1),
              0);
    const Vek_Camera_f converted = card_f(d);
    EXPECT_NE(vek_cameraf_identical(&f, &converted), 0);
    EXPECT_EQ(converted.model.card.K1, 0.1f);
    Vek_Camera back{};
    ASSERT_NE(vek_camera_from_cameraf_q(&f, &back, nullptr, nullptr), 0);
    EXPECT_EQ(back.model.card.K1, double(0.1f));
    EXPECT_EQ(back.model.card.K3, double(0.003f));
    EXPECT_EQ(back.model.card.selector, 1);
    EXPECT_EQ(back.x0, double(640.1f));
    EXPECT_EQ(back.point_project, d.point_project);
}

} // namespace
