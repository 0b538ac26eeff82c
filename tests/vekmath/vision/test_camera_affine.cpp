// Affine camera in both precisions: the stored inverse against numpy, projection and back-projection, the
// linear special case, Jacobians against central differences, singular and zero-zh cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "python_oracle.h"
#include "support/vek_trace.h"
#include "vekmath/vision/camera_affine.h"
#include "vekmath/vision/camera_linear.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

// Builds cameras through Aff, which takes doubles for either precision and narrows them for the
// float builders, then calls the operations through the pointers that the builder stored in the
// record. Results are checked against numpy, against the formula written out in the test, against
// rebuilt cameras with one field moved, and against the linear camera when both skews are zero.
// The last test covers the refusals, read from the trace or from the error slot that a point
// operation can be given.
template <class Camera> struct Aff;
template <> struct Aff<Vek_Camera> {
    using Real = double;
    using V3 = Vek_Vector3;
    using M22 = Vek_Matrix22;
    static constexpr const char* builder = "vek_camera_build_affine";
    static constexpr const char* inversion = "vek_mat22_invert";
    // The base for the bounds below, which multiply it to suit the size of the quantity, such as
    // 1e4 times for pixel coordinates.
    static constexpr double tolerance = 1e-12;
    static int build(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0, double sxy, double syx) {
        return vek_camera_build_affine(c, zh, fx, fy, x0, y0, sxy, syx);
    }
    static int linear(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0) {
        return vek_camera_build_linear(c, zh, fx, fy, x0, y0);
    }
};
template <> struct Aff<Vek_Camera_f> {
    using Real = float;
    using V3 = Vek_Vector3_f;
    using M22 = Vek_Matrix22_f;
    static constexpr const char* builder = "vek_cameraf_build_affine";
    // Spelled out because the name does not follow from the double one by adding an f: it also
    // ends in _q.
    static constexpr const char* inversion = "vek_mat22f_invert_q";
    static constexpr double tolerance = 1e-5;
    static int build(Vek_Camera_f* c, double zh, double fx, double fy, double x0, double y0, double sxy, double syx) {
        // The narrowing happens before the build, so expected fields have to be narrowed in the
        // same way, as in Real(k[1]).
        return vek_cameraf_build_affine(c, float(zh), float(fx), float(fy), float(x0), float(y0), float(sxy),
                                        float(syx));
    }
    static int linear(Vek_Camera_f* c, double zh, double fx, double fy, double x0, double y0) {
        return vek_cameraf_build_linear(c, float(zh), float(fx), float(fy), float(x0), float(y0));
    }
};

template <class Camera> class AffineCamera : public testing::Test {
public:
    using A = Aff<Camera>;
    using Real = typename A::Real;
    using V3 = typename A::V3;
    using M22 = typename A::M22;
};
using Precisions = testing::Types<Vek_Camera, Vek_Camera_f>;
TYPED_TEST_SUITE(AffineCamera, Precisions);

// (skew_xy, skew_yx) sets with their cameras' zh, fx, fy, x0, y0.
const double kCameras[][7] = {
    {1, 900, 700, 640, 360, 12, -7}, {2.5, 500, 520, -30, 45, 0.5, 3}, {0.5, -800, 810, 960, 540, -40, 25}};

// The stored inverse is the top of the inverse of [fx, sxy, x0; syx, fy, y0; 0, 0, zh]: numpy.linalg.inv to
// 1e-12 relative (a 2x2 adjugate over the determinant, a few roundings), 1e-5 in single precision.
TYPED_TEST(AffineCamera, StoredInverseAgreesWithNumpy) {
    using A = typename TestFixture::A;
    // The skip returns from the enclosing function, so it must stand in the test body and not in a
    // helper.
    REQUIRE_PYTHON_ORACLE();
    std::vector<double> input;
    for (const auto& k : kCameras) {
        // The table starts with zh, hence the mixed indices. The first camera gives the rows 900,
        // 12, 640, then -7, 700, 360, then 0, 0, 1.
        const double m[9] = {k[1], k[5], k[3], k[6], k[2], k[4], 0, 0, k[0]};
        input.insert(input.end(), m, m + 9);
    }
    const std::vector<double> inverse = python_oracle::run("oracle_inverse.py", input);
    // A failed run returns an empty vector; stopping here keeps the loop from indexing past its
    // end.
    ASSERT_EQ(inverse.size(), input.size());
    for (size_t n = 0; n < std::size(kCameras); ++n) {
        const auto& k = kCameras[n];
        TypeParam c{};
        ASSERT_NE(A::build(&c, k[0], k[1], k[2], k[3], k[4], k[5], k[6]), 0);
        const auto& s = c.model.affine.inverse;
        // The first two rows only. In row order they are the first six of nine numbers, so element
        // e of camera n is found at 9 * n + e.
        const double got[6] = {s.xx, s.xy, s.xz, s.yx, s.yy, s.yz};
        for (int e = 0; e < 6; ++e)
            EXPECT_NEAR(got[e], inverse[9 * n + e], A::tolerance * std::max(1.0, std::fabs(inverse[9 * n + e])))
                << n << " element " << e;
    }
}

// Projection applies the 2x3 matrix; back-projection returns the normalised point; the distortion operations
// only rescale: (2, 4, 2) with zh = 1 gives (1, 2, 1). Jacobians against central differences.
TYPED_TEST(AffineCamera, ProjectionBackProjectionAndJacobians) {
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    using M22 = typename TestFixture::M22;
    using A = typename TestFixture::A;
    for (const auto& k : kCameras) {
        TypeParam c{};
        ASSERT_NE(A::build(&c, k[0], k[1], k[2], k[3], k[4], k[5], k[6]), 0);
        for (const auto& xy : {std::make_pair(0.1, -0.2), std::make_pair(-0.7, 0.45)}) {
            const double x = xy.first, y = xy.second;
            // Depth 2 makes the operation divide: (0.2, -0.4, 2) must project like (0.1, -0.2, 1).
            const V3 scene{Real(2 * x), Real(2 * y), 2};
            V3 image{};
            M22 J{};
            // The camera Jacobian uses camera records as rows: each field of rows[0] holds the
            // derivative of image x by that field, and rows[1] does the same for image y.
            TypeParam rows[2];
            ASSERT_NE(c.point_project(&c, &scene, &image, nullptr, &J, rows, nullptr), 0);
            // With the first camera and (0.1, -0.2), u = 640 + 90 - 2.4 = 727.6 and v = 360 - 0.7
            // - 140 = 219.3.
            const double u = k[3] + k[1] * x + k[5] * y, v = k[4] + k[6] * x + k[2] * y;
            EXPECT_NEAR(image.x, u, 1e4 * A::tolerance);
            EXPECT_NEAR(image.y, v, 1e4 * A::tolerance);
            // The third coordinate is zh itself, not 1, so the image point is homogeneous and its
            // x and y are not divided by zh.
            EXPECT_EQ(image.z, Real(k[0]));
            EXPECT_EQ(J.xx, Real(k[1]));
            EXPECT_EQ(J.xy, Real(k[5]));
            EXPECT_EQ(J.yx, Real(k[6]));
            EXPECT_EQ(J.yy, Real(k[2]));
            // The camera Jacobian against central differences of rebuilt cameras, field by field.
            const double step = 0.5; // the projection is linear in each field
            // Rebuilds the camera with one of its seven numbers shifted and projects the same
            // point. For the third camera, zh = 0.5 moves down to 0, which still builds and
            // projects.
            auto moved = [&](int which, double by) {
                double p[7] = {k[0], k[1], k[2], k[3], k[4], k[5], k[6]};
                p[which] += by;
                TypeParam m{};
                EXPECT_NE(A::build(&m, p[0], p[1], p[2], p[3], p[4], p[5], p[6]), 0);
                V3 q{};
                EXPECT_NE(m.point_project(&m, &scene, &q, nullptr, nullptr, nullptr, nullptr), 0);
                return q;
            };
            // The order must be that of p in moved: zh, fx, fy, x0, y0, then the skews.
            const double got_x[7] = {rows[0].zh, rows[0].fx, rows[0].fy, rows[0].x0, rows[0].y0,
                                     rows[0].model.affine.skew_xy, rows[0].model.affine.skew_yx};
            const double got_y[7] = {rows[1].zh, rows[1].fx, rows[1].fy, rows[1].x0, rows[1].y0,
                                     rows[1].model.affine.skew_xy, rows[1].model.affine.skew_yx};
            for (int f = 0; f < 7; ++f) {
                const V3 plus = moved(f, step), minus = moved(f, -step);
                EXPECT_NEAR(got_x[f], (plus.x - minus.x) / (2 * step), 1e-2) << "field " << f;
                EXPECT_NEAR(got_y[f], (plus.y - minus.y) / (2 * step), 1e-2) << "field " << f;
            }
            EXPECT_EQ(rows[0].type, VEK_CAMERA_AFFINE);
            EXPECT_EQ(rows[1].type, VEK_CAMERA_AFFINE);

            // Scaling all three coordinates by 3 leaves the point the same, so the operation has
            // to divide by the third one. Input and output are the same object here, which must
            // work too.
            V3 back{Real(image.x * 3), Real(image.y * 3), Real(image.z * 3)};
            ASSERT_NE(c.point_backproject(&c, &back, &back, nullptr, nullptr), 0);
            EXPECT_NEAR(back.x, x, 100 * A::tolerance);
            EXPECT_NEAR(back.y, y, 100 * A::tolerance);
            EXPECT_EQ(back.z, Real(1));
        }
    }
    TypeParam c{};
    ASSERT_NE(A::build(&c, 1, 900, 700, 640, 360, 12, -7), 0);
    for (int op : {2, 3}) {
        const V3 in{2, 4, 2};
        V3 out{};
        ASSERT_NE(call_point_operation(c, op, &in, &out, nullptr), 0);
        EXPECT_EQ(out.x, 1);
        EXPECT_EQ(out.y, 2);
        EXPECT_EQ(out.z, 1);
    }
}

// Without skew the camera is the linear one: the same projection and Jacobian, back-projection to rounding.
TYPED_TEST(AffineCamera, WithoutSkewItIsTheLinearCamera) {
    using V3 = typename TestFixture::V3;
    using M22 = typename TestFixture::M22;
    using A = typename TestFixture::A;
    TypeParam affine{}, linear{};
    ASSERT_NE(A::build(&affine, 1.5, 812.5, 790.25, 311.7, 207.3, 0, 0), 0);
    ASSERT_NE(A::linear(&linear, 1.5, 812.5, 790.25, 311.7, 207.3), 0);
    for (const V3& p : {V3{0.3, -0.4, 1}, V3{-7, 2, 3.5}}) {
        V3 a{}, b{};
        M22 ja{}, jb{};
        ASSERT_NE(affine.point_project(&affine, &p, &a, nullptr, &ja, nullptr, nullptr), 0);
        ASSERT_NE(linear.point_project(&linear, &p, &b, nullptr, &jb, nullptr, nullptr), 0);
        // Byte equality is stricter than a numeric one: the zero skew terms may not change even
        // the last bit or the sign of a zero.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        EXPECT_EQ(std::memcmp(&ja, &jb, sizeof ja), 0);
        // Both points are equal to the bit at this stage, so a difference after it comes from the
        // back-projections alone.
        ASSERT_NE(affine.point_backproject(&affine, &a, &a, nullptr, nullptr), 0);
        ASSERT_NE(linear.point_backproject(&linear, &b, &b, nullptr, nullptr), 0);
        EXPECT_NEAR(a.x, b.x, 10 * A::tolerance);
        EXPECT_NEAR(a.y, b.y, 10 * A::tolerance);
    }
}

TYPED_TEST(AffineCamera, SingularAndZeroZhCameras) {
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    using A = typename TestFixture::A;
    TraceOn trace;
    TypeParam c{};
    EXPECT_EQ(A::build(&c, 1, 4, 9, 0, 0, 6, 6), 0); // fx fy = skew_xy skew_yx
    // The builder's own entry says only that it failed; the cause, the singular matrix, is in the
    // entry of the inversion below it.
    ASSERT_EQ(trace_count(), 2);
    EXPECT_EQ(trace_entry(1).name, A::builder);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace_entry(2).name, A::inversion);
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_SINGULAR_MATRIX);
    // The record started zeroed, so a null pointer shows that the refused build installed no
    // operations.
    EXPECT_EQ(c.point_project, nullptr);
    vek_err_flush_trace();

    // zh = 0 is accepted; back-projection refuses it, projection writes third coordinate 0.
    ASSERT_NE(A::build(&c, 0, 4, 9, 1, 2, 0.5, 0.25), 0);
    EXPECT_EQ(trace_count(), 0);
    const V3 p{1, 2, 1};
    V3 out{};
    // The point operations deliver their error code here; the line operations further down take no
    // such argument, so their refusal is read from the trace.
    int slot = 0;
    EXPECT_EQ(c.point_backproject(&c, &p, &out, nullptr, &slot), 0);
    EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO);
    ASSERT_NE(c.point_project(&c, &p, &out, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(out.z, 0);
    EXPECT_EQ(c.line_project(&c, &p, &out), 0);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(c.line_backproject(&c, &p, &out), 0);
    // The bare operation name, without a prefix, and the same in both precisions.
    EXPECT_EQ(trace_entry(1).name, "line_backproject");
    // Zero depths, and finite points whose result overflows.
    const V3 flat{1, 2, 0};
    for (int op = 0; op < 4; ++op) {
        // Cleared in each round, so that a code left by the previous operation cannot satisfy the
        // check.
        slot = 0;
        EXPECT_EQ(call_point_operation(c, op, &flat, &out, &slot), 0) << op;
        EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO) << op;
    }
    // A nonzero zh removes the division by zero, so that overflow is the only ground left for a
    // refusal.
    ASSERT_NE(A::build(&c, 2, 4, 9, 1, 2, 0.5, 0.25), 0);
    const Real huge = std::numeric_limits<Real>::max();
    // The largest finite number divided by 1e-30 exceeds the range in float and double alike,
    // although each coordinate is finite.
    const V3 far{huge, huge, Real(1e-30)};
    out = V3{7, 7, 7};
    for (int op = 0; op < 4; ++op) {
        slot = 0;
        EXPECT_EQ(call_point_operation(c, op, &far, &out, &slot), 0) << op;
        EXPECT_EQ(slot, VEK_ERR_OUTSIDE_MODEL) << op;
        // The 7 set before the loop must survive: an overflowing result is not written to the
        // output.
        EXPECT_EQ(out.x, 7) << op;
    }
}

} // namespace
