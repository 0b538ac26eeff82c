// Fixed-corner warp cameras: corners and edge midpoints exactly, the inversion against scipy's fsolve, the
// Jacobians against central differences, position states, failures with their names, and the dispatch and
// conversion rules of a type that exists in single precision only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Pelmor/camera_fixed_corner.h"
#include "Pelmor/camera_precision.h"
#include "support/vek_trace.h"
#include "vekmath/vision/camera_linear.h"
#include "vekmath/vision/python_oracle.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

const float kC[12] = {0.03f, -0.02f, 0.025f, 0.04f, -0.035f, 0.01f, 0.02f, -0.03f, 0.05f, -0.04f, 0.03f, 0.06f};

Vek_Camera_f build(bool inverse, const float* c = kC, float zh = 1, float fx = 1000, float fy = 980,
                   float x0 = 960, float y0 = 540) {
    Vek_Camera_f cam{};
    const auto b = inverse ? gbCameraBuildFixedCornerWarpInv_f : gbCameraBuildFixedCornerWarp_f;
    EXPECT_TRUE(b(&cam, zh, fx, fy, x0, y0, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10],
                  c[11]));
    return cam;
}

// Corners stay fixed for any coefficients; the edge midpoints move by their coefficients.
TEST(FixedCornerWarp, CornersAndEdgeMidpoints) {
    for (const float u : {-0.5f, 0.5f})
        for (const float v : {-0.5f, 0.5f}) {
            const Vek_Vector2_f w = gbFixedCornerWarp(kC, u, v, nullptr);
            EXPECT_EQ(w.x, u);
            EXPECT_EQ(w.y, v);
        }
    struct Case {
        float u, v, x, y;
    };
    const Case cases[] = {{-0.5f, 0, -0.5f + kC[1], kC[0]},
                          {0.5f, 0, 0.5f + kC[3], kC[2]},
                          {0, -0.5f, kC[4], -0.5f + kC[5]},
                          {0, 0.5f, kC[6], 0.5f + kC[7]}};
    for (const Case& k : cases) {
        const Vek_Vector2_f w = gbFixedCornerWarp(kC, k.u, k.v, nullptr);
        EXPECT_EQ(w.x, k.x) << k.u << "," << k.v;
        EXPECT_EQ(w.y, k.y) << k.u << "," << k.v;
    }
}

// Zero coefficients: the linear camera's results, and the inversion returns its target without a step.
TEST(FixedCornerWarp, ZeroCoefficientsAreTheLinearCamera) {
    const float zero[12] = {};
    Vek_Camera_f lin{};
    ASSERT_TRUE(vek_cameraf_build_linear(&lin, 1, 1000, 980, 960, 540));
    for (const bool inverse : {false, true}) {
        const Vek_Camera_f c = build(inverse, zero);
        const Vek_Vector3_f s{0.13f, -0.21f, 1};
        Vek_Vector3_f a, b;
        ASSERT_TRUE(c.point_project(&c, &s, &a, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(lin.point_project(&lin, &s, &b, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        ASSERT_TRUE(c.point_backproject(&c, &a, &a, nullptr, nullptr));
        EXPECT_NEAR(a.x, s.x, 1e-6);
    }
    const Vek_Vector2_f t{0.3f, -0.2f};
    Vek_Vector2_f q;
    ASSERT_TRUE(gbComputeUndistortedCoordinates(&t, zero, &q, nullptr, nullptr));
    EXPECT_EQ(q.x, t.x);
    EXPECT_EQ(q.y, t.y);
}

// The inversion against fsolve on the same formula, to 1e-4 normalised (the step test of single precision).
TEST(FixedCornerWarp, InversionAgreesWithFsolve) {
    REQUIRE_PYTHON_ORACLE();
    std::vector<double> input(kC, kC + 12);
    std::vector<Vek_Vector2_f> targets;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) targets.push_back({-0.6f + 0.15f * float(i), -0.6f + 0.15f * float(j)});
    for (const auto& t : targets) input.insert(input.end(), {double(t.x), double(t.y)});
    const std::vector<double> expected = python_oracle::run("oracle_fixed_corner.py", input);
    ASSERT_EQ(expected.size(), 2 * targets.size());
    for (size_t n = 0; n < targets.size(); ++n) {
        Vek_Vector2_f q;
        ASSERT_TRUE(gbComputeUndistortedCoordinates(&targets[n], kC, &q, nullptr, nullptr)) << n;
        EXPECT_NEAR(q.x, expected[2 * n], 1e-4) << n;
        EXPECT_NEAR(q.y, expected[2 * n + 1], 1e-4) << n;
    }
}

// Type-10 point Jacobian and camera Jacobian rows against central differences of the projection.
TEST(FixedCornerCamera, JacobiansAgreeWithCentralDifferences) {
    const Vek_Camera_f c = build(false);
    const Vek_Vector3_f s{0.17f, -0.23f, 1};
    Vek_Vector3_f p;
    Vek_Matrix22_f J;
    Vek_Camera_f rows[2] = {};
    ASSERT_TRUE(c.point_project(&c, &s, &p, nullptr, &J, rows, nullptr));
    auto project = [](const Vek_Camera_f& cam, float u, float v) {
        const Vek_Vector3_f in{u, v, 1};
        Vek_Vector3_f out;
        EXPECT_TRUE(cam.point_project(&cam, &in, &out, nullptr, nullptr, nullptr, nullptr));
        return out;
    };
    const float h = 1e-3f;
    Vek_Vector3_f a = project(c, s.x + h, s.y), b = project(c, s.x - h, s.y);
    EXPECT_NEAR(J.xx, (a.x - b.x) / (2 * h), 0.5);
    EXPECT_NEAR(J.yx, (a.y - b.y) / (2 * h), 0.5);
    a = project(c, s.x, s.y + h), b = project(c, s.x, s.y - h);
    EXPECT_NEAR(J.xy, (a.x - b.x) / (2 * h), 0.5);
    EXPECT_NEAR(J.yy, (a.y - b.y) / (2 * h), 0.5);
    EXPECT_EQ(rows[0].type, VEK_CAMERA_FIXED_CORNER_WARP);
    EXPECT_EQ(rows[0].x0, 1);
    EXPECT_EQ(rows[1].y0, 1);
    for (int k = 0; k < 12; ++k) {
        float up[12], down[12];
        std::memcpy(up, kC, sizeof up);
        std::memcpy(down, kC, sizeof down);
        up[k] += 0.01f;
        down[k] -= 0.01f;
        a = project(build(false, up), s.x, s.y);
        b = project(build(false, down), s.x, s.y);
        EXPECT_NEAR(rows[0].model.fixed_corner.coefficients[k], (a.x - b.x) / 0.02f, 0.2) << k;
        EXPECT_NEAR(rows[1].model.fixed_corner.coefficients[k], (a.y - b.y) / 0.02f, 0.2) << k;
    }
    // Type 11 leaves both Jacobians untouched.
    const Vek_Camera_f inv = build(true);
    Vek_Matrix22_f K{1, 2, 3, 4};
    ASSERT_TRUE(inv.point_project(&inv, &s, &p, nullptr, &K, nullptr, nullptr));
    EXPECT_EQ(K.xy, 2);
}

// Each type's projection and back-projection undo each other; adding and removing distortion too; the two
// types undo each other.
TEST(FixedCornerCamera, DirectionsUndoEachOther) {
    for (const bool inverse : {false, true}) {
        const Vek_Camera_f c = build(inverse), other = build(!inverse);
        for (const Vek_Vector3_f p : {Vek_Vector3_f{700, 300, 1}, Vek_Vector3_f{1400, 900, 1},
                                      Vek_Vector3_f{2000, 1100, 2}}) {
            Vek_Vector3_f s, back, d, u;
            ASSERT_TRUE(c.point_backproject(&c, &p, &s, nullptr, nullptr));
            ASSERT_TRUE(c.point_project(&c, &s, &back, nullptr, nullptr, nullptr, nullptr));
            EXPECT_NEAR(back.x, p.x / p.z, 0.1);
            EXPECT_NEAR(back.y, p.y / p.z, 0.1);
            ASSERT_TRUE(c.point_add_distortion(&c, &p, &d, nullptr, nullptr));
            ASSERT_TRUE(c.point_remove_distortion(&c, &d, &u, nullptr, nullptr));
            EXPECT_NEAR(u.x, p.x / p.z, 0.1);
            ASSERT_TRUE(other.point_add_distortion(&other, &d, &u, nullptr, nullptr));
            EXPECT_NEAR(u.y, p.y / p.z, 0.1);
        }
    }
}

// The position state: filled by a successful inversion, used as the next start; a stale state falls back to
// the first-order guess, its failed attempt registered all the same; a failure leaves the state as it was.
TEST(FixedCornerCamera, PositionState) {
    const Vek_Camera_f c = build(false);
    Vek_PositionState_f state{};
    const Vek_Vector3_f p{1100, 600, 1};
    Vek_Vector3_f out, plain;
    ASSERT_TRUE(c.point_remove_distortion(&c, &p, &out, &state, nullptr));
    ASSERT_TRUE(c.point_remove_distortion(&c, &p, &plain, nullptr, nullptr));
    EXPECT_EQ(state.valid, 1);
    EXPECT_EQ(state.point.x, p.x);
    EXPECT_EQ(state.result.z, 1);
    EXPECT_NEAR(state.result.x * 1000 + 960, out.x, 1e-2);

    TraceOn trace;
    state.result.x = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(c.point_remove_distortion(&c, &p, &out, &state, nullptr));
    EXPECT_EQ(out.x, plain.x);
    ASSERT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, "gbComputeUndistortedCoordinates");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_OUTSIDE_MODEL);
    EXPECT_EQ(trace_entry(1).file, ".\\Pelmor\\cameraf_fixed_corner_warp");
    EXPECT_FALSE(std::isnan(state.result.x));

    // Both attempts fail: VEK_ERR_FAILURE on top, the state unchanged.
    vek_err_flush_trace();
    const Vek_PositionState_f kept = state;
    const Vek_Vector3_f nan_point{std::numeric_limits<float>::quiet_NaN(), 0, 1};
    EXPECT_FALSE(c.point_remove_distortion(&c, &nan_point, &out, &state, nullptr));
    EXPECT_EQ(trace_entry(1).name, "gbPointRemoveDistortion");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(std::memcmp(&kept, &state, sizeof kept), 0);
    int slot = 0;
    EXPECT_FALSE(c.point_remove_distortion(&c, &nan_point, &out, &state, &slot));
    EXPECT_EQ(slot, VEK_ERR_OUTSIDE_MODEL);
}

// Failures with their names: zero z and focal lengths, a zero determinant, the lines.
TEST(FixedCornerCamera, FailureNames) {
    TraceOn trace;
    struct Case {
        bool inverse;
        int op; // 0 project, 1 back-project, 2 add, 3 remove
        const char* name;
        const char* module;
    };
    const Case cases[] = {{false, 0, "gbPointProject", ".\\Pelmor\\cameraf_fixed_corner_warp"},
                          {true, 0, "gbPointProject ", ".\\Pelmor\\cameraf_fixed_corner_warp_inv"},
                          {false, 1, "gbPointBackproject", ".\\Pelmor\\cameraf_fixed_corner_warp"},
                          {true, 2, "gbPointAddDistortion", ".\\Pelmor\\cameraf_fixed_corner_warp_inv"},
                          {false, 3, "gbPointRemoveDistortion", ".\\Pelmor\\cameraf_fixed_corner_warp"}};
    for (const Case& k : cases) {
        const Vek_Camera_f c = build(k.inverse);
        const Vek_Vector3_f zero_z{1, 2, 0};
        Vek_Vector3_f out;
        int r = 0;
        switch (k.op) {
        case 0: r = c.point_project(&c, &zero_z, &out, nullptr, nullptr, nullptr, nullptr); break;
        case 1: r = c.point_backproject(&c, &zero_z, &out, nullptr, nullptr); break;
        case 2: r = c.point_add_distortion(&c, &zero_z, &out, nullptr, nullptr); break;
        default: r = c.point_remove_distortion(&c, &zero_z, &out, nullptr, nullptr); break;
        }
        EXPECT_EQ(r, 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, k.name);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
        EXPECT_EQ(trace_entry(1).file, k.module);
    }
    // A zero zh: type 11 projection refuses, type 10 back-projection refuses.
    const Vek_Vector3_f s{0.1f, 0.1f, 1};
    Vek_Vector3_f out;
    const Vek_Camera_f inv0 = build(true, kC, 0), fwd0 = build(false, kC, 0);
    EXPECT_FALSE(inv0.point_project(&inv0, &s, &out, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(fwd0.point_backproject(&fwd0, &s, &out, nullptr, nullptr));
    EXPECT_TRUE(fwd0.point_project(&fwd0, &s, &out, nullptr, nullptr, nullptr, nullptr));

    // Lines: type 11 with a zero zh registers twice, type 10 once.
    vek_err_flush_trace();
    EXPECT_FALSE(inv0.line_project(&inv0, &s, &out));
    ASSERT_EQ(trace_count(), 1); // each registration clears the trace
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_FALSE(fwd0.line_project(&fwd0, &s, &out));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(trace_entry(1).name, "gbLineProject");
    EXPECT_FALSE(fwd0.line_backproject(&fwd0, &s, &out));
    EXPECT_EQ(trace_entry(1).name, "gbLineBackproject");

    // A zero determinant at the start (c8 = -4 makes dX'/du vanish at u = 0) is a failed solve: no point.
    float flat[12] = {};
    flat[8] = -4;
    const Vek_Vector2_f t{0, 0};
    Vek_Vector2_f q;
    int slot = 0;
    EXPECT_FALSE(gbComputeUndistortedCoordinates(&t, flat, &q, nullptr, &slot));
    EXPECT_EQ(slot, VEK_ERR_OUTSIDE_MODEL);
}

// No build by type or rebuild in either precision; a double record compares its twelve coefficients and
// converts only through the warp's conversion.
TEST(FixedCornerCamera, DispatchAndConversion) {
    TraceOn trace;
    Vek_Camera d{};
    ASSERT_TRUE(vek_camera_build_linear(&d, 1, 1000, 980, 960, 540));
    d.type = VEK_CAMERA_FIXED_CORNER_WARP_INV;
    for (int k = 0; k < 12; ++k) d.model.fixed_corner.coefficients[k] = double(kC[k]);
    EXPECT_FALSE(vek_camera_internalize(&d));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_TYPE);
    Vek_Camera other = d;
    EXPECT_TRUE(vek_camera_identical(&d, &other));
    other.model.fixed_corner.coefficients[11] += 1e-9;
    EXPECT_FALSE(vek_camera_identical(&d, &other));
    Vek_Camera built{};
    EXPECT_FALSE(vek_camera_build_va(&built, VEK_CAMERA_FIXED_CORNER_WARP, 1.0, 1.0, 1.0, 0.0, 0.0));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_TYPE);
    Vek_Camera_f f{};
    EXPECT_FALSE(vek_cameraf_from_camera_q(&d, &f, nullptr, nullptr));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_TYPE);
    ASSERT_TRUE(gbCamerafFromCamera(&d, &f, nullptr, nullptr));
    const Vek_Camera_f expected = build(true);
    EXPECT_TRUE(vek_cameraf_identical(&f, &expected));
    EXPECT_EQ(f.point_add_distortion, expected.point_add_distortion);
    Vek_Camera back{};
    EXPECT_FALSE(vek_camera_from_cameraf_q(&f, &back, nullptr, nullptr));
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_TYPE);
    Vek_Camera_f rebuilt = f;
    EXPECT_FALSE(vek_cameraf_internalize(&rebuilt));
    // A zero focal length fails the builder; the warp's conversion adds its entry on top.
    d.fx = 0;
    EXPECT_FALSE(gbCamerafFromCamera(&d, &f, nullptr, nullptr));
    EXPECT_EQ(trace_entry(1).name, "gbCamerafFromCamera");
    EXPECT_EQ(trace_entry(2).name, "gbCameraBuildFixedCornerWarpInv_f");
}

} // namespace
