// Inverse one-parameter radial camera in both precisions: derived terms, round trips, the limit of each
// operation, the refused Jacobians and failures.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/vek_trace.h"
#include "vekmath/vision/camera_radial_inverse.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

// Checks the one-coefficient inverse radial camera in double and single precision through the
// function pointers its builder stores in the record. Inverse maps each camera type to its
// builder, vector types and constants, so the typed tests run one body for both precisions; the
// fixture builds cameras and turns normalised coordinates into image points. Expected values come
// from the closed form r_u = (1 + K1 r_d^2) r_d and from the derived limit terms. Failure checks
// prefill outputs with sentinels and run each call with an error slot and without one, where the
// failure goes to the trace register.
template <class Camera> struct Inverse;
template <> struct Inverse<Vek_Camera> {
    using Real = double;
    using V3 = Vek_Vector3;
    using M22 = Vek_Matrix22;
    // Compared with the file recorded in trace entries, so it must match the module's own string,
    // backslash included; the two precisions report different modules.
    static constexpr const char* module = "vision\\camera_radial_dist1_inv";
    static constexpr double no_limit = DBL_MAX;
    // The squared distorted limit is this factor divided by a negative K1. The factor is -0.95^2 /
    // 3: the slope 1 + 3 K1 r^2 reaches zero at r^2 = -1 / (3 K1), and the model stops at 0.95 of
    // that radius. For K1 = -0.1 that gives 3.00833 instead of 3.33333.
    static constexpr double limit_factor = -0.3008333333333333;
    static int build(Vek_Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1) {
        return vek_camera_build_radial_distortion_1_inv(c, zh, fx, fy, x0, y0, K1);
    }
};
template <> struct Inverse<Vek_Camera_f> {
    using Real = float;
    using V3 = Vek_Vector3_f;
    using M22 = Vek_Matrix22_f;
    static constexpr const char* module = "vision\\cameraf_radial_dist1_inv";
    static constexpr float no_limit = FLT_MAX;
    static constexpr float limit_factor = -0.30083334f;
    static int build(Vek_Camera_f* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1) {
        return vek_cameraf_build_radial_distortion_1_inv(c, zh, fx, fy, x0, y0, K1);
    }
};

template <class Camera> class InverseRadialCamera : public testing::Test {
public:
    using C = Inverse<Camera>;
    using Real = typename C::Real;
    using V3 = typename C::V3;
    // A zh other than 1 and unequal focal lengths make a forgotten depth scale or a swapped axis
    // show up in the results.
    static constexpr double zh = 2, fx = 800, fy = 600, x0 = 320, y0 = 240;
    static constexpr bool single = std::is_same_v<Real, float>;
    static constexpr double tolerance = single ? 2e-3 : 1e-8; // pixels

    // Expects the build to succeed even for a zero focal length or a NaN coefficient, both of
    // which the failure test relies on. EXPECT is needed here because ASSERT cannot be used in a
    // function that returns a value.
    static Camera make(double K1, double focal_x = fx) {
        Camera c{};
        EXPECT_NE(C::build(&c, Real(zh), Real(focal_x), Real(fy), Real(x0), Real(y0), Real(K1)), 0);
        return c;
    }
    // The image point at normalised (x, y), third coordinate w.
    static V3 image(double x, double y, double w = zh) {
        // Scaling by w / zh keeps the point on the same viewing ray: image(0.5, 0) is (720, 240,
        // 2), and with w = 5 it is (1800, 600, 5).
        return V3{Real((x0 + fx * x) * w / zh), Real((y0 + fy * y) * w / zh), Real(w)};
    }
};

using Precisions = testing::Types<Vek_Camera, Vek_Camera_f>;
TYPED_TEST_SUITE(InverseRadialCamera, Precisions);

TEST(InverseRadialLimits, WorkedExampleAndUnlimitedCoefficients) {
    Vek_Camera c;
    std::memset(&c, 0x5a, sizeof c);
    // The record was filled with a byte pattern first, so a later write to this field by the
    // builder would change its bits.
    const double stale = c.fy_over_fx;
    ASSERT_NE(vek_camera_build_radial_distortion_1_inv(&c, 1, 0, 0, 0, 0, -0.1), 0) << "zero focal lengths pass";
    EXPECT_EQ(c.type, VEK_CAMERA_RADIAL_DISTORTION_1_INV);
    EXPECT_EQ(std::memcmp(&c.fy_over_fx, &stale, sizeof stale), 0) << "fy_over_fx is not written";
    EXPECT_EQ(c.model.radial1_inv.K1, -0.1);
    // With K1 = -0.1 the limit radius is sqrt(3.00833) = 1.73445. The undistorted limit is (1 -
    // 0.300833) * 1.73445 = 1.21267, the tangent's slope there is 1 - 3 * 0.300833 = 0.0975, and
    // its offset is 1.21267 - 0.0975 * 1.73445 = 1.04356.
    EXPECT_EQ(c.model.radial1_inv.rd2_limit, 3.008333333333333);
    EXPECT_EQ(c.model.radial1_inv.ru_limit, 1.2126729568319239);
    EXPECT_EQ(c.model.radial1_inv.outer_slope, 0.09750000000000014);
    EXPECT_EQ(c.model.radial1_inv.outer_offset, 1.0435636172022036);
    // None of these compares below zero, NaN included, so there is no limit and all four derived
    // terms hold the largest finite value.
    for (double K1 : {0.0, 0.2, std::numeric_limits<double>::quiet_NaN()}) {
        Vek_Camera d{};
        Vek_Camera_f f{};
        ASSERT_NE(vek_camera_build_radial_distortion_1_inv(&d, 1, 1, 1, 0, 0, K1), 0);
        ASSERT_NE(vek_cameraf_build_radial_distortion_1_inv(&f, 1, 1, 1, 0, 0, float(K1)), 0);
        for (double v : {d.model.radial1_inv.rd2_limit, d.model.radial1_inv.ru_limit, d.model.radial1_inv.outer_slope,
                         d.model.radial1_inv.outer_offset})
            EXPECT_EQ(v, DBL_MAX) << K1;
        for (float v : {f.model.radial1_inv.rd2_limit, f.model.radial1_inv.ru_limit, f.model.radial1_inv.outer_slope,
                        f.model.radial1_inv.outer_offset})
            EXPECT_EQ(v, FLT_MAX) << K1;
    }
    Vek_Camera_f f{};
    ASSERT_NE(vek_cameraf_build_radial_distortion_1_inv(&f, 1, 1, 1, 0, 0, -0.1f), 0);
    EXPECT_FLOAT_EQ(f.model.radial1_inv.rd2_limit, 3.008333333333333f);
    EXPECT_FLOAT_EQ(f.model.radial1_inv.ru_limit, 1.2126729568319239f);
    // An absolute tolerance, because the slope is the small difference 1 - 0.9025 and loses
    // relative precision in float.
    EXPECT_NEAR(f.model.radial1_inv.outer_slope, 0.0975f, 1e-6f);
}

TYPED_TEST(InverseRadialCamera, OperationsUndoEachOther) {
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    const double tolerance = this->tolerance;
    // Only the negative coefficients have a limit. For -0.3 it is 1.0028, so the three grid points
    // with q above 0.953 are skipped, such as (0.8, -0.7) with q = 1.13; the other coefficients
    // skip none.
    for (double K1 : {-0.1, 0.05, -0.3, 0.0}) {
        const TypeParam c = this->make(K1);
        for (double x : {-0.9, -0.4, 0.0, 0.3, 0.8}) {
            for (double y : {-0.7, 0.0, 0.5}) {
                const std::string at = std::to_string(K1) + " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                // Removal is the closed form x_u = (1 + K1 r_d^2) x_d, and adding distortion inverts it.
                const double q = x * x + y * y, s = 1 + K1 * q;
                if (q > 0.95 * double(c.model.radial1_inv.rd2_limit)) continue; // the model ends there
                // Depth 5 instead of zh makes removal rescale the point as well as move it. Input
                // and output are the same object here and in the calls below, so the operations
                // must read the point before they write it.
                V3 p = this->image(x, y, 5);
                ASSERT_NE(c.point_remove_distortion(&c, &p, &p, nullptr, nullptr), 0) << at;
                // For K1 = -0.1 at (0.8, 0.5), q = 0.89 and s = 0.911, so removal gives x = 320 +
                // 800 * 0.911 * 0.8 = 903.04 and addition returns it to 960.
                EXPECT_NEAR(p.x, this->x0 + this->fx * s * x, tolerance) << at;
                EXPECT_NEAR(p.y, this->y0 + this->fy * s * y, tolerance) << at;
                EXPECT_EQ(p.z, Real(this->zh)) << at;
                ASSERT_NE(c.point_add_distortion(&c, &p, &p, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(p.x, this->x0 + this->fx * x, tolerance) << at;
                EXPECT_NEAR(p.y, this->y0 + this->fy * y, tolerance) << at;
                // Back-projection is removal in scene coordinates; projection brings the point back.
                V3 scene = this->image(x, y);
                ASSERT_NE(c.point_backproject(&c, &scene, &scene, nullptr, nullptr), 0) << at;
                // Scene coordinates are normalised, so the pixel tolerance is divided by the focal
                // length.
                EXPECT_NEAR(scene.x, s * x, tolerance / this->fx) << at;
                EXPECT_EQ(scene.z, 1) << at;
                // Tripling all three coordinates stays on the same ray, so the projection must
                // divide by the depth to reach the same pixel.
                V3 projected{Real(scene.x * 3), Real(scene.y * 3), 3};
                ASSERT_NE(c.point_project(&c, &projected, &projected, nullptr, nullptr, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(projected.x, this->x0 + this->fx * x, tolerance) << at;
                EXPECT_NEAR(projected.y, this->y0 + this->fy * y, tolerance) << at;
            }
        }
    }
}

TYPED_TEST(InverseRadialCamera, LimitOfEachOperation) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    // The squared limit radius is exactly 4, so the point at normalised (2, 0) lies on it.
    const Real K1 = C::limit_factor / 4;
    // Dividing the factor by 4 is exact in binary, so the builder's quotient comes back as exactly
    // 4 and the comparison below needs no tolerance.
    const TypeParam c = this->make(K1);
    ASSERT_EQ(c.model.radial1_inv.rd2_limit, 4);
    // The point has x = 1920, and (1920 - 320) / 800 is exactly 2. Its squared radius equals the
    // limit, and it must still be accepted.
    V3 on = this->image(2, 0), out{};
    EXPECT_NE(c.point_backproject(&c, &on, &out, nullptr, nullptr), 0);
    EXPECT_NE(c.point_remove_distortion(&c, &on, &out, nullptr, nullptr), 0);

    const V3 beyond = this->image(2.001, 0);
    int error = 0;
    // Sentinel values show that a refused call leaves its output untouched.
    out = V3{7, 7, 7};
    EXPECT_EQ(c.point_backproject(&c, &beyond, &out, nullptr, &error), 0);
    EXPECT_EQ(error, VEK_ERR_OUTSIDE_MODEL);
    EXPECT_EQ(out.x, 7);
    error = 0;
    const int removed = c.point_remove_distortion(&c, &beyond, &out, nullptr, &error);
    if (this->single) {
        // Single-precision removal has no limit test: the closed form holds everywhere.
        EXPECT_NE(removed, 0);
        // The factor is 1 - 0.0752083 * 4.004 = 0.69887, which puts x near 1438.74.
        EXPECT_NEAR(out.x, this->x0 + this->fx * (1 + double(K1) * 2.001 * 2.001) * 2.001, 1e-2);
    } else {
        EXPECT_EQ(removed, 0);
        EXPECT_EQ(error, VEK_ERR_OUTSIDE_MODEL);
        EXPECT_EQ(out.x, 7);
    }

    // Adding distortion beyond the undistorted limit follows the tangent line and lands beyond the distorted
    // limit, where back-projection refuses it.
    const double r_u = c.model.radial1_inv.ru_limit * 1.2;
    V3 far = this->image(r_u, 0);
    ASSERT_NE(c.point_add_distortion(&c, &far, &far, nullptr, nullptr), 0);
    // The point lies on the row through the principal point, so its x offset alone is the radius.
    const double r_d = (far.x - this->x0) / this->fx;
    EXPECT_NEAR(r_d, (r_u - c.model.radial1_inv.outer_offset) / c.model.radial1_inv.outer_slope, 1e-4);
    EXPECT_GT(r_d * r_d, 4);
    error = 0;
    EXPECT_EQ(c.point_backproject(&c, &far, &out, nullptr, &error), 0);
    EXPECT_EQ(error, VEK_ERR_OUTSIDE_MODEL);
}

TYPED_TEST(InverseRadialCamera, FailuresGoToTheSlotOrTheRegister) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    using M22 = typename C::M22;
    const TypeParam c = this->make(-0.1);
    const TypeParam no_focal = this->make(-0.1, 0);
    // The builder takes a NaN coefficient, but the solve for the distorted radius then has no
    // solution, which reaches the nested failure path.
    const TypeParam unsolvable = this->make(std::numeric_limits<double>::quiet_NaN());
    // centre_column has x equal to x0, so dividing its zero offset by a zero focal length would be
    // 0 / 0.
    const V3 at_infinity{1, 2, 0}, valid = this->image(0.3, 0.2), centre_column = this->image(0, 0.2);
    struct Case {
        const TypeParam* camera;
        const V3* point;
        int op;       // 0 project, 1 project with a Jacobian, 2 back-project, 3 add, 4 remove
        int code;     // stored in the slot
        int entries;  // registered without a slot, newest first: name, then the callee's
        const char* name;
        const char* callee;
    };
    const V3 scene{Real(0.3), Real(0.2), 1};
    const Case cases[] = {
        {&c, &scene, 1, VEK_ERR_INCOMPATIBLE, 1, "point_project", nullptr},
        {&c, &at_infinity, 0, VEK_ERR_DIVISION_BY_ZERO, 1, "point_project", nullptr},
        {&c, &at_infinity, 2, VEK_ERR_DIVISION_BY_ZERO, 1, "point_backproject", nullptr},
        {&c, &at_infinity, 3, VEK_ERR_DIVISION_BY_ZERO, 1, "point_add_distortion", nullptr},
        {&c, &at_infinity, 4, VEK_ERR_DIVISION_BY_ZERO, 1, "point_remove_distortion", nullptr},
        // A zero focal length gives no normalised coordinates: refused, never NaN passed off as a point.
        {&no_focal, &centre_column, 2, VEK_ERR_DIVISION_BY_ZERO, 1, "point_backproject", nullptr},
        {&no_focal, &centre_column, 3, VEK_ERR_DIVISION_BY_ZERO, 1, "point_add_distortion", nullptr},
        {&no_focal, &centre_column, 4, VEK_ERR_DIVISION_BY_ZERO, 1, "point_remove_distortion", nullptr},
        {&unsolvable, &scene, 0, VEK_ERR_NO_DISTORTION_SOLUTION, 2, "point_project", "compute_distortion"},
        {&unsolvable, &valid, 3, VEK_ERR_NO_DISTORTION_SOLUTION, 2, "add_distortion", "compute_distortion"},
    };
    for (const Case& k : cases) {
        // Runs one case with the given slot, or with none when error is null, and checks that the
        // call fails and leaves both the point and the Jacobian at their sentinels.
        auto run = [&](int* error) {
            V3 out{7, 7, 7};
            M22 J{5, 5, 5, 5};
            const TypeParam& cam = *k.camera;
            int ok = 0;
            switch (k.op) {
            case 0: ok = cam.point_project(&cam, k.point, &out, nullptr, nullptr, nullptr, error); break;
            case 1: ok = cam.point_project(&cam, k.point, &out, nullptr, &J, nullptr, error); break;
            case 2: ok = cam.point_backproject(&cam, k.point, &out, nullptr, error); break;
            case 3: ok = cam.point_add_distortion(&cam, k.point, &out, nullptr, error); break;
            default: ok = cam.point_remove_distortion(&cam, k.point, &out, nullptr, error); break;
            }
            EXPECT_EQ(ok, 0) << k.name << " " << k.op;
            EXPECT_EQ(out.x, 7) << k.name << " " << k.op;
            EXPECT_EQ(J.xx, 5) << k.name << " " << k.op;
        };
        TraceOn on;
        int error = 0;
        run(&error);
        EXPECT_EQ(error, k.code) << k.name << " " << k.op;
        // With a slot the code goes there and nothing is registered, so the entries counted after
        // the next run come from that run alone.
        EXPECT_EQ(trace_count(), 0);
        run(nullptr);
        ASSERT_EQ(trace_count(), k.entries) << k.name << " " << k.op;
        EXPECT_EQ(trace_entry(1).name, k.name);
        EXPECT_EQ(trace_entry(1).file, C::module);
        // In a nested failure the callee registers the real code first and the caller then adds a
        // general failure. The newest entry is the caller's, so the real code is in entry 2.
        EXPECT_EQ(trace_entry(1).code, k.entries == 1 ? k.code : VEK_ERR_FAILURE);
        if (k.callee) {
            EXPECT_EQ(trace_entry(2).name, k.callee);
            EXPECT_EQ(trace_entry(2).code, k.code);
        }
    }
    // The camera Jacobian is refused as well.
    TypeParam rows[2];
    int error = 0;
    V3 out{};
    // The refusal depends on rows being requested at all; the array is never filled in beforehand.
    EXPECT_EQ(c.point_project(&c, &scene, &out, nullptr, nullptr, rows, &error), 0);
    EXPECT_EQ(error, VEK_ERR_INCOMPATIBLE);

    // Lines: a zero focal length is reported, then the refusal; back-projection is refused outright.
    V3 line{1, 2, 3};
    vek_err_set_reporter(nullptr); // the printed reports are what this test reads
    testing::internal::CaptureStderr();
    EXPECT_EQ(no_focal.line_project(&no_focal, &line, &line), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    const size_t first = printed.find("err_code    = 18");
    EXPECT_NE(first, std::string::npos) << printed;
    // Searching from the first match checks the order of the two reports, and the newline keeps
    // longer codes that begin with 2 from matching.
    EXPECT_NE(printed.find("err_code    = 2\n", first), std::string::npos) << printed;
    TraceOn on;
    EXPECT_EQ(c.line_backproject(&c, &line, &line), 0);
    ASSERT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(trace_entry(1).name, "line_backproject");
    // The line was the output of both refused calls, so this covers the projection and the
    // back-projection.
    EXPECT_EQ(line.x, 1);
}

} // namespace
