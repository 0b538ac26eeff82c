// Radial cameras of one, two and three coefficients in both precisions: limit terms, points, Jacobians against
// central differences, the Newton inversion's step bounds, failures, and how the models plug into dispatch.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Pelmor/camera_precision.h"
#include "support/vek_trace.h"
#include "camera_test_support.h"
#include "vekmath/vision/camera_radial.h"
#include "vekmath/vision/camera_radial_inverse.h"
#include "vekmath/vision/camera_xy_distortion.h"

namespace {

using vek_test::trace;
using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

template <class Camera> struct Radial;
template <> struct Radial<Vek_Camera> {
    using Real = double;
    using V3 = Vek_Vector3;
    using M22 = Vek_Matrix22;
    static constexpr const char* builder_prefix = "vek_camera_build_radial_distortion_";
    static constexpr const char* module_prefix = "vision\\camera_radial_dist";
    static constexpr const char* setter = "vek_camera_set_common_fields";
    static constexpr double no_limit = DBL_MAX;
    static int compute(const Vek_Camera* c, Real u, Real v, Real* f, int* error, int* steps) {
        return vek_detail::radial_compute_distortion(c, u, v, f, error, steps);
    }
    static int build(Vek_Camera* c, int n, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1, Real K2, Real K3) {
        switch (n) {
        case 1: return vek_camera_build_radial_distortion_1(c, zh, fx, fy, x0, y0, K1);
        case 2: return vek_camera_build_radial_distortion_2(c, zh, fx, fy, x0, y0, K1, K2);
        default: return vek_camera_build_radial_distortion_3(c, zh, fx, fy, x0, y0, K1, K2, K3);
        }
    }
};
template <> struct Radial<Vek_Camera_f> {
    using Real = float;
    using V3 = Vek_Vector3_f;
    using M22 = Vek_Matrix22_f;
    static constexpr const char* builder_prefix = "vek_cameraf_build_radial_distortion_";
    static constexpr const char* module_prefix = "vision\\cameraf_radial_dist";
    static constexpr const char* setter = "vek_cameraf_set_common_fields";
    static constexpr float no_limit = FLT_MAX;
    static int compute(const Vek_Camera_f* c, Real u, Real v, Real* f, int* error, int* steps) {
        return vek_detail::radial_compute_distortion_f(c, u, v, f, error, steps);
    }
    static int build(Vek_Camera_f* c, int n, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1, Real K2,
                     Real K3) {
        switch (n) {
        case 1: return vek_cameraf_build_radial_distortion_1(c, zh, fx, fy, x0, y0, K1);
        case 2: return vek_cameraf_build_radial_distortion_2(c, zh, fx, fy, x0, y0, K1, K2);
        default: return vek_cameraf_build_radial_distortion_3(c, zh, fx, fy, x0, y0, K1, K2, K3);
        }
    }
};

// The four derived terms, wherever the coefficient count puts them.
template <class Camera> struct Limits {
    decltype(Camera::fx) r2, rd, slope, offset;
};
template <class Camera> Limits<Camera> limits_of(const Camera& c) {
    switch (c.type) {
    case 1: return {c.model.radial1.r2_limit, c.model.radial1.rd_limit, c.model.radial1.outer_slope,
                    c.model.radial1.outer_offset};
    case 2: return {c.model.radial2.r2_limit, c.model.radial2.rd_limit, c.model.radial2.outer_slope,
                    c.model.radial2.outer_offset};
    default: return {c.model.radial3.r2_limit, c.model.radial3.rd_limit, c.model.radial3.outer_slope,
                     c.model.radial3.outer_offset};
    }
}

// True when every byte still holds the 0x5a written before the call.
bool still_marked(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0x5a) return false;
    return true;
}

struct Model {
    int n;
    double K1, K2, K3;
};

template <class Camera> class RadialCamera : public testing::Test {
public:
    using C = Radial<Camera>;
    using Real = typename C::Real;
    using V3 = typename C::V3;

    // zh 2 so that "third coordinate zh" differs from 1.
    static constexpr double zh = 2, fx = 800, fy = 600, x0 = 321.5, y0 = 239.5;

    static Camera make(const Model& m) {
        Camera c{};
        EXPECT_NE(C::build(&c, m.n, Real(zh), Real(fx), Real(fy), Real(x0), Real(y0), Real(m.K1), Real(m.K2),
                           Real(m.K3)),
                  0);
        return c;
    }
    // The image point of the normalised undistorted point (x, y) before distortion, at third coordinate w.
    static V3 linear_image(double x, double y, double w) {
        return V3{Real((x0 + fx * x) * w / zh), Real((y0 + fy * y) * w / zh), Real(w)};
    }
    static std::string label(const Model& m, double x, double y) {
        return "type " + std::to_string(m.n) + " K " + std::to_string(m.K1) + " " + std::to_string(m.K2) + " " +
               std::to_string(m.K3) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
    // Pixel tolerance of a precision: float coordinates of a few hundred pixels carry about 3e-5 of rounding,
    // and Newton's result is that of the step before the last (below 1e-4 normalised in single precision,
    // 1e-7 in double, much less once converging quadratically; near the stationary point it converges slowest).
    static constexpr double pixel_tolerance = std::is_same_v<Real, float> ? 2e-3 : 1e-6;
};

using Precisions = testing::Types<Vek_Camera, Vek_Camera_f>;
TYPED_TEST_SUITE(RadialCamera, Precisions);

// Barrel, pincushion and mixed lenses of every coefficient count.
const Model kModels[] = {
    {1, -0.1, 0, 0},       {1, 0.05, 0, 0},         {2, -0.3, 0.02, 0},  {2, 0.1, -0.05, 0},
    {2, -0.2, 0, 0},       {3, -0.2, 0.03, -0.001}, {3, 0.08, -0.01, 0}, {3, 0, 0, -0.02},
};

TEST(RadialLimits, OneCoefficientWorkedExample) {
    Vek_Camera c{};
    ASSERT_NE(vek_camera_build_radial_distortion_1(&c, 1, 1, 1, 0, 0, -0.1), 0);
    EXPECT_EQ(c.model.radial1.K1, -0.1);
    EXPECT_EQ(c.model.radial1.r2_limit, 3.008333333333333);
    EXPECT_EQ(c.model.radial1.rd_limit, 1.2126729568319239);
    EXPECT_EQ(c.model.radial1.outer_slope, 0.09750000000000014);
    EXPECT_EQ(c.model.radial1.outer_offset, 1.0435636172022036);

    // Two coefficients with K2 = 0 take the same limit; the slope, evaluated with the K2 term, may differ in
    // the last bit.
    Vek_Camera c2{};
    ASSERT_NE(vek_camera_build_radial_distortion_2(&c2, 1, 1, 1, 0, 0, -0.1, 0), 0);
    EXPECT_EQ(c2.model.radial2.r2_limit, c.model.radial1.r2_limit);
    EXPECT_EQ(c2.model.radial2.rd_limit, c.model.radial1.rd_limit);
    EXPECT_NEAR(c2.model.radial2.outer_slope, c.model.radial1.outer_slope, 2e-16);
    EXPECT_NEAR(c2.model.radial2.outer_offset, c.model.radial1.outer_offset, 4e-16);

    // Three coefficients find the same stationary point through the cubic and keep 0.9025 of it.
    Vek_Camera c3{};
    ASSERT_NE(vek_camera_build_radial_distortion_3(&c3, 1, 1, 1, 0, 0, -0.1, 0, 0), 0);
    EXPECT_NEAR(c3.model.radial3.r2_limit, c.model.radial1.r2_limit, 1e-14);

    // Single precision: the same terms on floats.
    Vek_Camera_f f{};
    ASSERT_NE(vek_cameraf_build_radial_distortion_1(&f, 1, 1, 1, 0, 0, -0.1f), 0);
    EXPECT_FLOAT_EQ(f.model.radial1.r2_limit, 3.008333333333333f);
    EXPECT_FLOAT_EQ(f.model.radial1.rd_limit, 1.2126729568319239f);
    EXPECT_NEAR(f.model.radial1.outer_slope, 0.0975f, 1e-6f);
    EXPECT_FLOAT_EQ(f.model.radial1.outer_offset, 1.0435636172022036f);
}

TEST(RadialLimits, TwoCoefficientLimitIsTheStationaryPointAndThreeKeepItsShare) {
    // 5 K2 s^2 + 3 K1 s + 1 = 0.1 s^2 - 0.9 s + 1: the smaller root is the limit.
    const double K1 = -0.3, K2 = 0.02;
    const double stationary = (0.9 - std::sqrt(0.81 - 0.4)) / 0.2;
    Vek_Camera c2{}, c3{};
    ASSERT_NE(vek_camera_build_radial_distortion_2(&c2, 1, 1, 1, 0, 0, K1, K2), 0);
    ASSERT_NE(vek_camera_build_radial_distortion_3(&c3, 1, 1, 1, 0, 0, K1, K2, 0), 0);
    EXPECT_NEAR(c2.model.radial2.r2_limit, stationary, 1e-13);
    EXPECT_NEAR(c2.model.radial2.outer_slope, 0, 1e-13);
    EXPECT_NEAR(c3.model.radial3.r2_limit, 0.9025 * stationary, 1e-13);
    EXPECT_GT(c3.model.radial3.outer_slope, 0.05);
    // A negative K2 with a positive K1 rolls the lens over at the positive root.
    Vek_Camera c{};
    ASSERT_NE(vek_camera_build_radial_distortion_2(&c, 1, 1, 1, 0, 0, 0.1, -0.05), 0);
    const double q = 0.09 * 0.1 * 0.1 + 0.2 * 0.05;
    EXPECT_NEAR(c.model.radial2.r2_limit, (-0.03 - std::sqrt(q)) / -0.05, 1e-13);
}

TYPED_TEST(RadialCamera, ModelsWithoutLimitHoldTheLargestFiniteValue) {
    using C = typename TestFixture::C;
    const Model unlimited[] = {
        {1, 0, 0, 0}, {1, 0.2, 0, 0}, {2, 0.1, 0.1, 0}, {2, 0.3, 0, 0}, {3, 0, 0, 0}, {3, 0.1, 0, 0.01},
    };
    for (const Model& m : unlimited) {
        const auto l = limits_of(this->make(m));
        const std::string at = this->label(m, 0, 0);
        EXPECT_EQ(l.r2, C::no_limit) << at;
        EXPECT_EQ(l.rd, C::no_limit) << at;
        EXPECT_EQ(l.slope, C::no_limit) << at;
        EXPECT_EQ(l.offset, C::no_limit) << at;
    }
}

TYPED_TEST(RadialCamera, PointsRoundTripThroughEveryOperationInsideTheLimit) {
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    const double tolerance = this->pixel_tolerance;
    for (const Model& m : kModels) {
        const TypeParam c = this->make(m);
        const double reach = std::min(1.0, 0.9 * std::sqrt(double(limits_of(c).r2)));
        for (double x = -reach; x <= reach; x += reach / 3) {
            for (double y = -reach; y <= reach; y += reach / 4) {
                if (x * x + y * y > reach * reach) continue;
                const std::string at = this->label(m, x, y);
                // Projection of a scene point equals adding distortion to its linear image, at any w.
                V3 projected;
                const V3 scene{Real(3 * x), Real(3 * y), Real(3)};
                ASSERT_NE(c.point_project(&c, &scene, &projected, nullptr, nullptr, nullptr, nullptr), 0) << at;
                EXPECT_EQ(projected.z, Real(this->zh)) << at;
                V3 distorted = this->linear_image(x, y, 0.5);
                ASSERT_NE(c.point_add_distortion(&c, &distorted, &distorted, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(distorted.x, projected.x, tolerance * 10) << at;
                EXPECT_NEAR(distorted.y, projected.y, tolerance * 10) << at;
                // Removal and back-projection undo it (output in place).
                V3 undistorted = projected;
                ASSERT_NE(c.point_remove_distortion(&c, &undistorted, &undistorted, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(undistorted.x, this->x0 + this->fx * x, tolerance) << at;
                EXPECT_NEAR(undistorted.y, this->y0 + this->fy * y, tolerance) << at;
                EXPECT_EQ(undistorted.z, Real(this->zh)) << at;
                V3 back{Real(projected.x * 4), Real(projected.y * 4), Real(projected.z * 4)};
                ASSERT_NE(c.point_backproject(&c, &back, &back, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(back.x, x, tolerance / this->fx) << at;
                EXPECT_NEAR(back.y, y, tolerance / this->fy) << at;
                EXPECT_EQ(back.z, 1) << at;
            }
        }
    }
}

TEST(RadialJacobians, AgreeWithCentralDifferences) {
    const double zh = 2, fx = 800, fy = 600, x0 = 321.5, y0 = 239.5, h = 1e-6;
    auto build = [&](const Model& m, const double field[8]) {
        Vek_Camera c{};
        EXPECT_NE(Radial<Vek_Camera>::build(&c, m.n, field[0], field[1], field[2], field[3], field[4], field[5],
                                            field[6], field[7]),
                  0);
        return c;
    };
    auto project = [](const Vek_Camera& c, double x, double y) {
        Vek_Vector3 in{x, y, 1}, out{};
        EXPECT_NE(c.point_project(&c, &in, &out, nullptr, nullptr, nullptr, nullptr), 0);
        return out;
    };
    for (const Model& m : kModels) {
        const double fields[8] = {zh, fx, fy, x0, y0, m.K1, m.K2, m.K3};
        const Vek_Camera c = build(m, fields);
        for (const auto& p : {std::make_pair(0.3, -0.2), std::make_pair(-0.5, 0.45), std::make_pair(0.05, 0.6)}) {
            const double x = p.first, y = p.second;
            const std::string at = RadialCamera<Vek_Camera>::label(m, x, y);
            Vek_Matrix22 J{};
            Vek_Camera rows[2];
            std::memset(rows, 0x5a, sizeof rows);
            const Vek_Vector3 in{x, y, 1};
            Vek_Vector3 out{};
            ASSERT_NE(c.point_project(&c, &in, &out, nullptr, &J, rows, nullptr), 0) << at;
            const Vek_Vector3 xp = project(c, x + h, y), xm = project(c, x - h, y);
            const Vek_Vector3 yp = project(c, x, y + h), ym = project(c, x, y - h);
            const double numeric[4] = {(xp.x - xm.x) / (2 * h), (yp.x - ym.x) / (2 * h), (xp.y - xm.y) / (2 * h),
                                       (yp.y - ym.y) / (2 * h)};
            const double analytic[4] = {J.xx, J.xy, J.yx, J.yy};
            for (int e = 0; e < 4; ++e) EXPECT_NEAR(analytic[e], numeric[e], 1e-5 * fx) << at << " entry " << e;

            // Camera Jacobian: each field of the two rows against a rebuilt camera with that field moved.
            EXPECT_EQ(rows[0].type, c.type);
            EXPECT_EQ(rows[1].type, c.type);
            const double coefficients[2][3] = {{rows[0].model.param[0], rows[0].model.param[1],
                                                rows[0].model.param[2]},
                                               {rows[1].model.param[0], rows[1].model.param[1],
                                                rows[1].model.param[2]}};
            for (int field = 0; field < 5 + m.n; ++field) {
                double up[8], down[8];
                std::copy(fields, fields + 8, up);
                std::copy(fields, fields + 8, down);
                const double step = field < 5 ? 1e-4 : 1e-7;
                up[field] += step;
                down[field] -= step;
                const Vek_Vector3 a = project(build(m, up), x, y), b = project(build(m, down), x, y);
                const double dx = (a.x - b.x) / (2 * step), dy = (a.y - b.y) / (2 * step);
                double row_x = 0, row_y = 0;
                switch (field) {
                case 0: row_x = rows[0].zh, row_y = rows[1].zh; break;
                case 1: row_x = rows[0].fx, row_y = rows[1].fx; break;
                case 2: row_x = rows[0].fy, row_y = rows[1].fy; break;
                case 3: row_x = rows[0].x0, row_y = rows[1].x0; break;
                case 4: row_x = rows[0].y0, row_y = rows[1].y0; break;
                default: row_x = coefficients[0][field - 5], row_y = coefficients[1][field - 5]; break;
                }
                EXPECT_NEAR(row_x, dx, 1e-5 * (1 + std::fabs(dx))) << at << " field " << field;
                EXPECT_NEAR(row_y, dy, 1e-5 * (1 + std::fabs(dy))) << at << " field " << field;
            }
            // Only the named fields are written.
            EXPECT_TRUE(still_marked(&rows[0].fy_over_fx, sizeof rows[0].fy_over_fx)) << at;
            EXPECT_TRUE(still_marked(&rows[1].point_project, sizeof rows[1].point_project)) << at;
        }
    }
}

TYPED_TEST(RadialCamera, LimitBoundaryAndStraightContinuation) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    using M22 = typename C::M22;
    // K1 chosen so that the squared limit radius is exactly 4: the point (2, 0) lies on it.
    const Real K1 = (std::is_same_v<Real, float> ? Real(-0.30083334f) : Real(-0.3008333333333333)) / 4;
    const TypeParam c = this->make({1, double(K1), 0, 0});
    const auto l = limits_of(c);
    ASSERT_EQ(l.r2, 4);
    V3 out{};
    M22 J{};
    TypeParam rows[2]{};
    const V3 on{2, 0, 1};
    ASSERT_NE(c.point_project(&c, &on, &out, nullptr, &J, rows, nullptr), 0);
    EXPECT_NE(J.xx, 0) << "a point on the limit still uses the polynomial";
    EXPECT_EQ(rows[0].model.radial1.K1, Real(this->fx) * 2 * 4);

    // Beyond: the tangent line, with all derivatives reported as zero but the type set.
    const double beyond = 2.5;
    const V3 off{Real(beyond), 0, 1};
    std::memset(rows, 0x5a, sizeof rows);
    ASSERT_NE(c.point_project(&c, &off, &out, nullptr, &J, rows, nullptr), 0);
    EXPECT_NEAR(out.x, this->x0 + this->fx * (l.rd + l.slope * (beyond - 2)), 1e-3);
    EXPECT_EQ(out.y, Real(this->y0));
    EXPECT_EQ(J.xx, 0);
    EXPECT_EQ(J.xy, 0);
    EXPECT_EQ(J.yx, 0);
    EXPECT_EQ(J.yy, 0);
    for (const TypeParam& row : rows) {
        EXPECT_EQ(row.type, VEK_CAMERA_RADIAL_DISTORTION_1);
        EXPECT_EQ(row.fx, 0);
        EXPECT_EQ(row.fy, 0);
        EXPECT_EQ(row.x0, 0);
        EXPECT_EQ(row.y0, 0);
        EXPECT_EQ(row.zh, 0);
        EXPECT_EQ(row.model.radial1.K1, 0);
    }
    // The continuation is invertible: removal brings the point back from beyond the distorted limit.
    V3 image{Real(this->x0 + this->fx * beyond), Real(this->y0), Real(this->zh)};
    ASSERT_NE(c.point_add_distortion(&c, &image, &image, nullptr, nullptr), 0);
    EXPECT_GT((image.x - this->x0) / this->fx, l.rd);
    ASSERT_NE(c.point_remove_distortion(&c, &image, &image, nullptr, nullptr), 0);
    EXPECT_NEAR(image.x, this->x0 + this->fx * beyond, this->pixel_tolerance);
}

TYPED_TEST(RadialCamera, FlatContinuationHasNoInverseBeyondTheDistortedLimit) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    const TypeParam c = this->make({2, -0.3, 0.02, 0});
    const auto l = limits_of(c);
    // Points beyond the limit all land on the circle of the distorted limit radius.
    for (double r : {1.2, 1.5, 3.0}) {
        const V3 scene{Real(r * 0.6), Real(r * 0.8), 1};
        V3 image{};
        ASSERT_NE(c.point_project(&c, &scene, &image, nullptr, nullptr, nullptr, nullptr), 0);
        const double u = (image.x - this->x0) / this->fx, v = (image.y - this->y0) / this->fy;
        if (r * r > l.r2) {
            EXPECT_NEAR(std::hypot(u, v), l.rd, 1e-5) << r;
        }
    }
    // A distorted point outside that circle has no undistorted counterpart: outside the model, not a
    // division by a vanishing slope.
    const double rd = 1.05 * l.rd;
    const V3 outside{Real(this->x0 + this->fx * rd), Real(this->y0), Real(this->zh)};
    int error = 0;
    V3 out{7, 7, 7};
    EXPECT_EQ(c.point_remove_distortion(&c, &outside, &out, nullptr, &error), 0);
    EXPECT_EQ(error, VEK_ERR_OUTSIDE_MODEL);
    EXPECT_EQ(out.x, 7);
    error = 0;
    EXPECT_EQ(c.point_backproject(&c, &outside, &out, nullptr, &error), 0);
    EXPECT_EQ(error, VEK_ERR_OUTSIDE_MODEL);
    EXPECT_EQ(out.x, 7);
    TraceOn on;
    EXPECT_EQ(c.point_remove_distortion(&c, &outside, &out, nullptr, nullptr), 0);
    ASSERT_EQ(trace_count(), 2);
    EXPECT_EQ(trace_entry(1).name, "remove_distortion");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace_entry(2).name, "compute_distortion");
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_OUTSIDE_MODEL);
    EXPECT_EQ(trace_entry(2).file, std::string(C::module_prefix) + "2");
    EXPECT_EQ(c.point_backproject(&c, &outside, &out, nullptr, nullptr), 0);
    ASSERT_EQ(trace_count(), 2);
    EXPECT_EQ(trace_entry(1).name, "point_backproject");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
}

TYPED_TEST(RadialCamera, NewtonTakesSixToHundredAndOneSteps) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    struct Case {
        Model model;
        double rd;
        int code;      // 0: success
        int min_steps; // inclusive bounds of the steps taken
        int max_steps;
    };
    const Case cases[] = {
        {{2, -0.01, 0.001, 0}, 0.1, 0, 6, 6}, // converged at once, still six steps
        {{3, -0.01, 0.001, 1e-5}, 0.1, 0, 6, 6},
        {{2, -1, 0.45, 0}, 0.4354648431614539, 0, 12, 60}, // flat inflection: slow, linear convergence
        // Where the iteration alone gives up, the bracketed solve goes on: a far start past the 101st step, a
        // first step that leaves the limit (EveryRadiusInsideTheDistortedLimitHasItsPoint).
        {{2, 0.1, 0.1, 0}, 1e18, 0, 102, 400},
        {{2, 0.3, -0.1, 0}, 1.6, 0, 2, 100},
    };
    for (const Case& k : cases) {
        const TypeParam c = this->make(k.model);
        const std::string at = this->label(k.model, k.rd, 0);
        Real f = 0;
        int error = 0, steps = -1;
        const int ok = C::compute(&c, Real(k.rd * 0.6), Real(k.rd * 0.8), &f, &error, &steps);
        EXPECT_EQ(ok != 0, k.code == 0) << at;
        if (!ok) {
            EXPECT_EQ(error, k.code) << at;
        }
        EXPECT_GE(steps, k.min_steps) << at;
        EXPECT_LE(steps, k.max_steps) << at;
        if (ok) {
            // r D(r^2) = rd at the undistorted radius rd / f.
            const double r = k.rd / f, s = r * r;
            const double D = 1 + s * (k.model.K1 + s * (k.model.K2 + s * k.model.K3));
            EXPECT_NEAR(r * D / k.rd, 1, (std::is_same_v<Real, float> ? 1e-3 : 1e-9)) << at;
        }
    }
}

// r D(r^2) for long double r, and its slope.
long double distorted_radius(const Model& m, long double r) {
    const long double s = r * r;
    return r * (1 + s * (m.K1 + s * (m.K2 + s * m.K3)));
}
long double distortion_slope(const Model& m, long double r) {
    const long double s = r * r;
    return 1 + s * (3 * m.K1 + s * (5 * m.K2 + s * 7 * m.K3));
}
// The undistorted radius of rd on the rising branch, by bisection in long double: between 0 and the first radius
// where the slope falls to 0, or a radius doubled until it distorts past rd.
long double rising_branch_radius(const Model& m, long double rd) {
    long double hi = 0;
    for (long double r = 1e-3L; r < 50 && hi == 0; r += 1e-3L)
        if (distortion_slope(m, r) <= 0) hi = r;
    if (hi == 0)
        for (hi = 1; distorted_radius(m, hi) < rd; hi *= 2) {}
    long double lo = 0;
    for (int i = 0; i < 200; ++i) {
        const long double mid = (lo + hi) / 2;
        (distorted_radius(m, mid) < rd ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// Every distorted radius up to the distorted limit has its undistorted point on the rising branch from 0 to the
// limit, and the removal finds it to within a few units in the last place of the precision (more where the lens
// flattens towards the limit, as rounding of rd moves the point by its share over the slope). Newton from r = rd
// alone leaves points empty or short: a moustache lens's ring just inside the fold's rd where its first step
// leaves the model (1.3728 <= rd < 1.3789 for K1 0.3, K2 -0.15, e.g. pixel (87, 0) of a 640 x 360 frame at a
// focal length of 213.3 px), and slow convergence that stops on a step below 1e-4 (strong K2, near the fold).
TYPED_TEST(RadialCamera, EveryRadiusInsideTheDistortedLimitHasItsPoint) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    struct Sweep {
        Model model;
        double from, to; // distorted radii, `to` 0: the distorted limit
        int count;
    };
    const double pixel_87_0 = std::hypot((87.5 - 320) / (12 * 640 / 36.0), (0.5 - 180) / (12 * 640 / 36.0));
    const Sweep sweeps[] = {
        {{2, 0.3, -0.15, 0}, 0.01, 0, 600},       // moustache lens
        {{2, 0.3, -0.15, 0}, 1.3728, 1.3789, 61}, // its ring
        {{2, 0.3, -0.15, 0}, pixel_87_0, pixel_87_0, 1},
        {{2, 5, -10, 0}, 0.01, 0, 600},
        {{2, -6.38587051, -100, 0}, 0.01, 0, 600}, // near the fold
        {{2, 0.3, 30, 0}, 0.01, 4, 600},           // strong K2, no limit
        {{2, -0.3, 0.02, 0}, 0.01, 0, 300},        // an ordinary barrel
        {{2, 0.1, 0.1, 0}, 1e3, 1e18, 16},         // far out: the start is far off
        {{3, 0.5, -0.3, 0.02}, 0.01, 0, 300},      // three coefficients up to their limit
    };
    const double eps = std::numeric_limits<Real>::epsilon();
    for (const Sweep& w : sweeps) {
        const TypeParam c = this->make(w.model);
        const double to = w.to != 0 ? w.to : double(limits_of(c).rd) * (1 - 64 * eps);
        int unsolved = 0, worse = 0;
        std::string first_unsolved, first;
        for (int i = 0; i < w.count; ++i) {
            const double rd = w.count == 1          ? w.from
                              : w.from * w.to > 1e6 ? w.from * std::pow(w.to / w.from, double(i) / (w.count - 1))
                                                    : w.from + (to - w.from) * i / (w.count - 1);
            const Real u = Real(0.6 * rd), v = Real(0.8 * rd);
            const long double rd_real = std::sqrt((long double)u * u + (long double)v * v);
            Real f = 0;
            int error = 0, steps = 0;
            const std::string at = this->label(w.model, rd, 0);
            if (!C::compute(&c, u, v, &f, &error, &steps)) {
                if (unsolved++ == 0) first_unsolved = at + ": code " + std::to_string(error);
                continue;
            }
            const long double truth = rising_branch_radius(w.model, rd_real);
            const long double got = rd_real / f;
            const long double allowed =
                8 * eps * truth + 8 * eps * rd_real / std::max(distortion_slope(w.model, truth), 1e-300L);
            if (!(std::fabs(got - truth) <= allowed) && worse++ == 0) {
                char off[64];
                std::snprintf(off, sizeof off, ": off the branch's radius by %.3g of it",
                              double((got - truth) / truth));
                first = at + off;
            }
        }
        EXPECT_EQ(unsolved, 0) << first_unsolved;
        EXPECT_EQ(worse, 0) << first;
    }
}

// Where Newton's method from r = rd does not settle, the bracketed solve finishes the point from the iterate it
// left, in a few steps, to the same tolerance as the sweep above; it never takes a point it has not checked.
// Before: lenses without a fold but with an inflection left their iterate on the bracket's edge and bisected up
// to 79 steps, ending up to 1.8 times the tolerance off; on a band of radii around the ring where
// 1 + 2 K1 rd^2 + 4 K2 rd^4 = 0 Newton cycles between rd and nearly 0, and the finish took the factor 1 of r = 0
// (a pixel drawn from its own centre, 94 to 605 px from its point).
TYPED_TEST(RadialCamera, FinishedSolvesSettleInAFewStepsOnTheirOwnPoint) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    struct Sweep {
        double K1, K2;
        double from, to; // distorted radii, `to` 0: just short of the distorted limit
        int count, most_steps;
    };
    // The ring's radius for K1, K2: the root of 1 + 2 K1 s + 4 K2 s^2 (K2 < 0), s = rd^2.
    const auto ring = [](double K1, double K2) {
        return std::sqrt((-2 * K1 - std::sqrt(4 * K1 * K1 - 16 * K2)) / (8 * K2));
    };
    const Sweep sweeps[] = {
        {-0.3, 0.05, 0.01, 4, 400, 30},   // no fold, an inflection
        {-1, 0.5, 0.01, 4, 400, 30},      // the same, strong
        {-0.3, 0.0406, 0.01, 4, 400, 32}, // just past the tangency: nearly flat at the inflection
        {-2, 1, 0.01, 0, 400, 30},        // two folds: its iterate reaches the rounding of its residual
        {2, -1, ring(2, -1) * (1 - 1e-4), ring(2, -1) * (1 + 1e-4), 1601, 12}, // a band about the ring
        {1, -1, ring(1, -1) * (1 - 1e-4), ring(1, -1) * (1 + 1e-4), 1601, 12},
        {3, -5, ring(3, -5) * (1 - 1e-4), ring(3, -5) * (1 + 1e-4), 1601, 12},
    };
    const double eps = std::numeric_limits<Real>::epsilon();
    for (const Sweep& w : sweeps) {
        const Model model{2, double(Real(w.K1)), double(Real(w.K2)), 0}; // as the record holds them
        const TypeParam c = this->make(model);
        const double to = w.to != 0 ? w.to : double(limits_of(c).rd) * (1 - 64 * eps);
        int unsolved = 0, off = 0, slow = 0, most = 0;
        std::string first;
        for (int i = 0; i < w.count; ++i) {
            const double rd = w.from + (to - w.from) * i / (w.count - 1);
            const Real u = Real(0.6 * rd), v = Real(0.8 * rd);
            const long double rd_real = std::sqrt((long double)u * u + (long double)v * v);
            Real f = 0;
            int error = 0, steps = 0;
            const std::string at = this->label(model, rd, 0);
            if (!C::compute(&c, u, v, &f, &error, &steps)) {
                if (unsolved++ == 0 && first.empty()) first = at + ": code " + std::to_string(error);
                continue;
            }
            most = std::max(most, steps);
            if (steps > w.most_steps && slow++ == 0 && first.empty())
                first = at + ": " + std::to_string(steps) + " steps";
            const long double truth = rising_branch_radius(model, rd_real);
            const long double allowed =
                8 * eps * truth + 8 * eps * rd_real / std::max(distortion_slope(model, truth), 1e-300L);
            if (!(std::fabs(rd_real / f - truth) <= allowed) && off++ == 0 && first.empty())
                first = at + ": radius " + std::to_string(double(rd_real / f)) + ", the branch's " +
                        std::to_string(double(truth));
        }
        SCOPED_TRACE("K1 " + std::to_string(w.K1) + " K2 " + std::to_string(w.K2) + ", most steps " +
                     std::to_string(most) + "; first: " + first);
        EXPECT_EQ(unsolved, 0);
        EXPECT_EQ(off, 0);
        EXPECT_EQ(slow, 0);
    }
}

// Small radii: test_camera_small_radius.cpp.
TYPED_TEST(RadialCamera, ZeroCoefficientsPassThrough) {
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    for (const Model& m : {Model{1, 0, 0, 0}, Model{2, 0, 0, 0}, Model{3, 0, 0, 0}}) {
        const TypeParam c = this->make(m);
        const V3 in{100, -50, 4};
        V3 added{}, removed{};
        ASSERT_NE(c.point_add_distortion(&c, &in, &added, nullptr, nullptr), 0);
        EXPECT_EQ(added.x, Real(this->zh) * 100 / 4);
        EXPECT_EQ(added.y, Real(this->zh) * -50 / 4);
        EXPECT_EQ(added.z, Real(this->zh));
        ASSERT_NE(c.point_remove_distortion(&c, &in, &removed, nullptr, nullptr), 0);
        EXPECT_NEAR(removed.x, 50, 1e-4);
        EXPECT_NEAR(removed.y, -25, 1e-4);
    }
    // A lone K3 is a distortion all the same.
    const TypeParam k3 = this->make({3, 0, 0, -0.02});
    const V3 in{Real(this->x0 + this->fx * 0.8), Real(this->y0), Real(this->zh)};
    V3 added{};
    ASSERT_NE(k3.point_add_distortion(&k3, &in, &added, nullptr, nullptr), 0);
    EXPECT_LT(added.x, in.x - 1);
}

TYPED_TEST(RadialCamera, FailuresGoToTheSlotOrTheRegister) {
    using C = typename TestFixture::C;
    using V3 = typename TestFixture::V3;
    for (int n = 1; n <= 3; ++n) {
        const TypeParam c = this->make({n, -0.1, 0.001, 0.0001});
        TypeParam no_zh = c;
        no_zh.zh = 0;
        const std::string module = std::string(C::module_prefix) + std::to_string(n);
        const V3 at_infinity{1, 2, 0}, finite{1, 2, 1};
        struct Case {
            const TypeParam* camera;
            const V3* point;
            int op; // 0 project, 1 back-project, 2 add, 3 remove
            const char* name;
        };
        const Case cases[] = {{&c, &at_infinity, 0, "point_project"},
                              {&c, &at_infinity, 1, "point_backproject"},
                              {&no_zh, &finite, 1, "point_backproject"},
                              {&c, &at_infinity, 2, "point_add_distortion"},
                              {&c, &at_infinity, 3, "point_remove_distortion"}};
        for (const Case& k : cases) {
            auto run = [&](int* error) {
                V3 out{7, 7, 7};
                const int ok = call_point_operation(*k.camera, k.op, k.point, &out, error);
                EXPECT_EQ(ok, 0) << k.name;
                EXPECT_EQ(out.x, 7) << k.name;
            };
            TraceOn on;
            int error = 0;
            run(&error);
            EXPECT_EQ(error, VEK_ERR_DIVISION_BY_ZERO) << k.name;
            EXPECT_EQ(trace_count(), 0) << k.name;
            run(nullptr);
            ASSERT_EQ(trace_count(), 1) << k.name;
            EXPECT_EQ(trace_entry(1).name, k.name);
            EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
            EXPECT_EQ(trace_entry(1).file, module);
        }

        // The builder refuses a zero focal length and leaves the record as it was.
        TraceOn on;
        TypeParam untouched;
        std::memset(&untouched, 0x5a, sizeof untouched);
        const TypeParam before = untouched;
        EXPECT_EQ(C::build(&untouched, n, 1, 0, 1, 0, 0, -0.1, 0, 0), 0);
        EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
        ASSERT_EQ(trace_count(), 2);
        EXPECT_EQ(trace_entry(1).name, std::string(C::builder_prefix) + std::to_string(n));
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
        EXPECT_EQ(trace_entry(1).file, module);
        EXPECT_EQ(trace_entry(2).name, C::setter);
        EXPECT_EQ(trace_entry(2).code, VEK_ERR_DIVISION_BY_ZERO);

        // Lines are not served.
        V3 line{1, 2, 3};
        EXPECT_EQ(c.line_project(&c, &line, &line), 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "line_project");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(c.line_backproject(&c, &line, &line), 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "line_backproject");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(line.x, 1);
    }
}

TYPED_TEST(RadialCamera, LineProjectionReportsAZeroZhBeforeTheRefusal) {
    TypeParam c = this->make({2, -0.1, 0.01, 0});
    c.zh = 0;
    typename TestFixture::V3 line{1, 2, 3};
    vek_err_set_reporter(nullptr); // the printed reports are what this test reads
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.line_project(&c, &line, &line), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    const size_t first = printed.find("err_code    = 18");
    EXPECT_NE(first, std::string::npos) << printed;
    EXPECT_NE(printed.find("err_code    = 2\n", first), std::string::npos) << printed;
    EXPECT_EQ(line.x, 1);
}

// Build by type, rebuild, comparison and precision conversion reach every model of this family.
TEST(DistortionModelDispatch, BuildRebuildCompareAndConvert) {
    struct Case {
        Vek_CameraType type;
        double p[4];
    };
    const Case cases[] = {{VEK_CAMERA_RADIAL_DISTORTION_1, {-0.1}},
                          {VEK_CAMERA_RADIAL_DISTORTION_2, {-0.3, 0.02}},
                          {VEK_CAMERA_RADIAL_DISTORTION_3, {-0.2, 0.03, -0.001}},
                          {VEK_CAMERA_RADIAL_DISTORTION_1_INV, {-0.1}},
                          {VEK_CAMERA_XY_DISTORTION_4, {-0.1, 0.02, 0.03, -0.05}}};
    for (const Case& k : cases) {
        const std::string at = "type " + std::to_string(k.type);
        Vek_Camera direct{}, by_type{};
        const double zh = 1, fx = 900, fy = 850, x0 = 640, y0 = 360;
        switch (k.type) {
        case 1: vek_camera_build_radial_distortion_1(&direct, zh, fx, fy, x0, y0, k.p[0]); break;
        case 2: vek_camera_build_radial_distortion_2(&direct, zh, fx, fy, x0, y0, k.p[0], k.p[1]); break;
        case 3: vek_camera_build_radial_distortion_3(&direct, zh, fx, fy, x0, y0, k.p[0], k.p[1], k.p[2]); break;
        case 4: vek_camera_build_radial_distortion_1_inv(&direct, zh, fx, fy, x0, y0, k.p[0]); break;
        default:
            vek_camera_build_xy_distortion_4(&direct, zh, fx, fy, x0, y0, k.p[0], k.p[1], k.p[2], k.p[3]);
            break;
        }
        ASSERT_NE(vek_camera_build_va(&by_type, k.type, zh, fx, fy, x0, y0, k.p[0], k.p[1], k.p[2], k.p[3]), 0)
            << at;
        if (k.type == VEK_CAMERA_RADIAL_DISTORTION_1_INV) by_type.fy_over_fx = direct.fy_over_fx;
        EXPECT_EQ(std::memcmp(&by_type, &direct, sizeof direct), 0) << at;

        // A record filled field by field becomes the same working camera once rebuilt.
        Vek_Camera filled{};
        filled.type = k.type;
        filled.zh = zh, filled.fx = fx, filled.fy = fy, filled.x0 = x0, filled.y0 = y0;
        std::copy(k.p, k.p + 4, filled.model.param);
        if (k.type <= VEK_CAMERA_RADIAL_DISTORTION_3)
            for (int n = k.type; n < 4; ++n) filled.model.param[n] = 0; // derived terms recomputed, not read
        ASSERT_NE(vek_camera_internalize(&filled), 0) << at;
        filled.fy_over_fx = direct.fy_over_fx;
        EXPECT_EQ(std::memcmp(&filled, &direct, sizeof direct), 0) << at;

        // Only coefficients are compared; a changed coefficient makes a different camera.
        Vek_Camera other = direct;
        const int derived_or_cyy = k.type == VEK_CAMERA_RADIAL_DISTORTION_1_INV ? 1 : k.type == 9 ? 3 : k.type;
        other.model.param[derived_or_cyy] += 1;
        EXPECT_EQ(vek_camera_identical(&direct, &other), k.type == VEK_CAMERA_XY_DISTORTION_4 ? 0 : 1) << at;
        other = direct;
        other.model.param[0] += 1e-9;
        EXPECT_EQ(vek_camera_identical(&direct, &other), 0) << at;

        // Conversion rebuilds in single precision with the coefficients rounded; back again, likewise.
        Vek_Camera_f single{};
        ASSERT_NE(vek_cameraf_from_camera_q(&direct, &single, nullptr, nullptr), 0) << at;
        EXPECT_EQ(single.type, k.type) << at;
        EXPECT_EQ(single.model.param[0], float(k.p[0])) << at;
        Vek_Camera again{};
        ASSERT_NE(vek_camera_from_cameraf_q(&single, &again, nullptr, nullptr), 0) << at;
        EXPECT_EQ(again.model.param[0], double(float(k.p[0]))) << at;
        const Vek_Vector3 p{1000, 200, 1};
        Vek_Vector3 a{}, b{};
        ASSERT_NE(direct.point_add_distortion(&direct, &p, &a, nullptr, nullptr), 0) << at;
        ASSERT_NE(again.point_add_distortion(&again, &p, &b, nullptr, nullptr), 0) << at;
        EXPECT_NEAR(a.x, b.x, 1e-3) << at;
        EXPECT_NEAR(a.y, b.y, 1e-3) << at;
    }
}

} // namespace
