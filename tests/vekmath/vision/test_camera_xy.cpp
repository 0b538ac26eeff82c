// Four-term x/y distortion camera in both precisions: round trips, the radial special case, Jacobians against
// central differences, the Newton inversion's step bounds, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/vek_trace.h"
#include "camera_test_support.h"
#include "vekmath/vision/camera_radial.h"
#include "vekmath/vision/camera_xy_distortion.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

template <class Camera> struct Xy;
template <> struct Xy<Vek_Camera> {
    using Real = double;
    using V3 = Vek_Vector3;
    static constexpr const char* module = "vision\\camera_xy_dist4";
    static constexpr const char* builder = "vek_camera_build_xy_distortion_4";
    static constexpr const char* setter = "vek_camera_set_common_fields";
    static constexpr double small_radius2 = 1e-6;
    static int build(Vek_Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, const double k[4]) {
        return vek_camera_build_xy_distortion_4(c, zh, fx, fy, x0, y0, k[0], k[1], k[2], k[3]);
    }
    static int undistort(const Vek_Camera* c, Real xd, Real yd, Real* x, Real* y, int* error, int* steps) {
        return vek_detail::xy_undistort(c, xd, yd, x, y, error, steps);
    }
};
template <> struct Xy<Vek_Camera_f> {
    using Real = float;
    using V3 = Vek_Vector3_f;
    static constexpr const char* module = "vision\\cameraf_xy_dist4";
    static constexpr const char* builder = "vek_cameraf_build_xy_distortion_4";
    static constexpr const char* setter = "vek_cameraf_set_common_fields";
    static constexpr double small_radius2 = 1e-4;
    static int build(Vek_Camera_f* c, Real zh, Real fx, Real fy, Real x0, Real y0, const double k[4]) {
        return vek_cameraf_build_xy_distortion_4(c, zh, fx, fy, x0, y0, float(k[0]), float(k[1]), float(k[2]),
                                                 float(k[3]));
    }
    static int undistort(const Vek_Camera_f* c, Real xd, Real yd, Real* x, Real* y, int* error, int* steps) {
        return vek_detail::xy_undistort_f(c, xd, yd, x, y, error, steps);
    }
};

template <class Camera> class XyCamera : public testing::Test {
public:
    using C = Xy<Camera>;
    using Real = typename C::Real;
    using V3 = typename C::V3;
    static constexpr double zh = 2, fx = 900, fy = 700, x0 = 640.5, y0 = 360.5;
    static constexpr double tolerance = std::is_same_v<Real, float> ? 2e-3 : 1e-8; // pixels

    static Camera make(const double k[4]) {
        Camera c{};
        EXPECT_NE(C::build(&c, Real(zh), Real(fx), Real(fy), Real(x0), Real(y0), k), 0);
        return c;
    }
    static V3 image(double x, double y, double w = zh) {
        return V3{Real((x0 + fx * x) * w / zh), Real((y0 + fy * y) * w / zh), Real(w)};
    }
};

using Precisions = testing::Types<Vek_Camera, Vek_Camera_f>;
TYPED_TEST_SUITE(XyCamera, Precisions);

// Anamorphic, barrel, pincushion and mixed coefficient sets (cxx, cxy, cyx, cyy).
const double kCoefficients[][4] = {
    {-0.1, 0.02, 0.03, -0.05}, {-0.15, -0.15, -0.15, -0.15}, {0.08, 0.05, 0.02, 0.1}, {0.1, -0.1, 0.05, -0.02}};

TYPED_TEST(XyCamera, PointsRoundTripThroughEveryOperation) {
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    const double tolerance = this->tolerance;
    for (const auto& k : kCoefficients) {
        const TypeParam c = this->make(k);
        for (double x = -0.8; x <= 0.81; x += 0.2) {
            for (double y = -0.6; y <= 0.61; y += 0.3) {
                const std::string at = std::to_string(k[0]) + " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                const double xd = x * (1 + k[0] * x * x + k[1] * y * y), yd = y * (1 + k[2] * x * x + k[3] * y * y);
                V3 projected{};
                const V3 scene{Real(2 * x), Real(2 * y), 2};
                ASSERT_NE(c.point_project(&c, &scene, &projected, nullptr, nullptr, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(projected.x, this->x0 + this->fx * xd, tolerance) << at;
                EXPECT_NEAR(projected.y, this->y0 + this->fy * yd, tolerance) << at;
                EXPECT_EQ(projected.z, Real(this->zh)) << at;
                V3 p = this->image(x, y, 0.25);
                ASSERT_NE(c.point_add_distortion(&c, &p, &p, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(p.x, projected.x, tolerance) << at;
                EXPECT_NEAR(p.y, projected.y, tolerance) << at;
                ASSERT_NE(c.point_remove_distortion(&c, &p, &p, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(p.x, this->x0 + this->fx * x, tolerance) << at;
                EXPECT_NEAR(p.y, this->y0 + this->fy * y, tolerance) << at;
                V3 back{Real(projected.x * 3), Real(projected.y * 3), Real(projected.z * 3)};
                ASSERT_NE(c.point_backproject(&c, &back, &back, nullptr, nullptr), 0) << at;
                EXPECT_NEAR(back.x, x, tolerance / this->fx) << at;
                EXPECT_NEAR(back.y, y, tolerance / this->fy) << at;
                EXPECT_EQ(back.z, 1) << at;
            }
        }
    }
}

TEST(XyCameraRadialCase, EqualCoefficientsActAsTheOneParameterRadialCamera) {
    const double k = -0.12;
    Vek_Camera xy{}, radial{};
    ASSERT_NE(vek_camera_build_xy_distortion_4(&xy, 1, 900, 700, 640, 360, k, k, k, k), 0);
    ASSERT_NE(vek_camera_build_radial_distortion_1(&radial, 1, 900, 700, 640, 360, k), 0);
    for (const Vek_Vector3& p : {Vek_Vector3{0.3, -0.4, 1}, Vek_Vector3{-0.7, 0.2, 1}, Vek_Vector3{0.05, 0.9, 1}}) {
        Vek_Vector3 a{}, b{};
        ASSERT_NE(xy.point_project(&xy, &p, &a, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_NE(radial.point_project(&radial, &p, &b, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_NEAR(a.x, b.x, 1e-9);
        EXPECT_NEAR(a.y, b.y, 1e-9);
        ASSERT_NE(xy.point_remove_distortion(&xy, &a, &a, nullptr, nullptr), 0);
        ASSERT_NE(radial.point_remove_distortion(&radial, &b, &b, nullptr, nullptr), 0);
        EXPECT_NEAR(a.x, b.x, 1e-6);
        EXPECT_NEAR(a.y, b.y, 1e-6);
    }
}

TEST(XyCameraJacobians, AgreeWithCentralDifferences) {
    const double h = 1e-6;
    auto build = [](const double f[9]) {
        Vek_Camera c{};
        EXPECT_NE(vek_camera_build_xy_distortion_4(&c, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]), 0);
        return c;
    };
    auto project = [](const Vek_Camera& c, double x, double y) {
        const Vek_Vector3 in{x, y, 1};
        Vek_Vector3 out{};
        EXPECT_NE(c.point_project(&c, &in, &out, nullptr, nullptr, nullptr, nullptr), 0);
        return out;
    };
    for (const auto& k : kCoefficients) {
        const double fields[9] = {2, 900, 700, 640.5, 360.5, k[0], k[1], k[2], k[3]};
        const Vek_Camera c = build(fields);
        for (const auto& p : {std::make_pair(0.3, -0.2), std::make_pair(-0.6, 0.45)}) {
            const double x = p.first, y = p.second;
            Vek_Matrix22 J{};
            Vek_Camera rows[2];
            std::memset(rows, 0x5a, sizeof rows);
            const Vek_Camera marked = rows[0];
            const Vek_Vector3 in{x, y, 1};
            Vek_Vector3 out{};
            ASSERT_NE(c.point_project(&c, &in, &out, nullptr, &J, rows, nullptr), 0);
            const Vek_Vector3 xp = project(c, x + h, y), xm = project(c, x - h, y);
            const Vek_Vector3 yp = project(c, x, y + h), ym = project(c, x, y - h);
            EXPECT_NEAR(J.xx, (xp.x - xm.x) / (2 * h), 1e-3);
            EXPECT_NEAR(J.xy, (yp.x - ym.x) / (2 * h), 1e-3);
            EXPECT_NEAR(J.yx, (xp.y - xm.y) / (2 * h), 1e-3);
            EXPECT_NEAR(J.yy, (yp.y - ym.y) / (2 * h), 1e-3);
            for (const Vek_Camera& row : rows) {
                EXPECT_EQ(row.type, VEK_CAMERA_XY_DISTORTION_4);
                EXPECT_EQ(std::memcmp(&row.fy_over_fx, &marked.fy_over_fx, sizeof row.fy_over_fx), 0);
                EXPECT_EQ(std::memcmp(&row.point_project, &marked.point_project, sizeof row.point_project), 0);
            }
            for (int field = 0; field < 9; ++field) {
                double up[9], down[9];
                std::copy(fields, fields + 9, up);
                std::copy(fields, fields + 9, down);
                const double step = field < 5 ? 1e-4 : 1e-7;
                up[field] += step;
                down[field] -= step;
                const Vek_Vector3 a = project(build(up), x, y), b = project(build(down), x, y);
                const double dx = (a.x - b.x) / (2 * step), dy = (a.y - b.y) / (2 * step);
                const double got[2][9] = {
                    {rows[0].zh, rows[0].fx, rows[0].fy, rows[0].x0, rows[0].y0, rows[0].model.xy4.cxx,
                     rows[0].model.xy4.cxy, rows[0].model.xy4.cyx, rows[0].model.xy4.cyy},
                    {rows[1].zh, rows[1].fx, rows[1].fy, rows[1].x0, rows[1].y0, rows[1].model.xy4.cxx,
                     rows[1].model.xy4.cxy, rows[1].model.xy4.cyx, rows[1].model.xy4.cyy}};
                EXPECT_NEAR(got[0][field], dx, 1e-5 * (1 + std::fabs(dx))) << "field " << field;
                EXPECT_NEAR(got[1][field], dy, 1e-5 * (1 + std::fabs(dy))) << "field " << field;
            }
        }
    }
}

TYPED_TEST(XyCamera, NewtonTakesSixToHundredAndOneSteps) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    const double none[4] = {0, 0, 0, 0}, gentle[4] = {1e-4, 0, 0, 1e-4}, strong[4] = {-1, 0, 0, -1},
                 folding[4] = {0, 0, -4, 0}, cycling[4] = {-0.5, 0, 0, -0.5}, faint[4] = {1e-12, 0, 0, -1e-12};
    struct Case {
        const double* k;
        double xd, yd;
        int code;
        int min_steps, max_steps;
    };
    const double below = 0.9 * std::sqrt(C::small_radius2);
    const Case cases[] = {
        {none, 0.5, 0.4, 0, 0, 0},    // nothing to invert
        {faint, below, 0, 0, 0, 0},   // too close to the centre for its terms to move the point
        {strong, below, 0, 0, 6, 30}, // as close, but solved: the terms move it
        {gentle, 0.3, 0.2, 0, 6, 6},  // exact at once, still six steps
        {strong, 0.3, 0.1, 0, 6, 30}, // a real inversion
        // No point on the lens's own sheet: the iteration's code stands once the ray from the centre finds none
        // either, which takes more steps.
        {strong, 0.5, 0, VEK_ERR_OUTSIDE_MODEL, 6, 501},           // beyond the fold of x (1 - x^2): only the mirror
        {cycling, 1, 0, VEK_ERR_OUTSIDE_MODEL, 101, 501},          // Newton cycles on x (1 - x^2 / 2) = 1
        {folding, 0.5, 0, VEK_ERR_NO_DISTORTION_SOLUTION, 1, 401}, // a singular Jacobian at the start and the end
    };
    for (const Case& k : cases) {
        const TypeParam c = this->make(k.k);
        const std::string at = std::to_string(k.k[0]) + " " + std::to_string(k.k[2]) + " at " + std::to_string(k.xd);
        Real x = 7, y = 7;
        int error = 0, steps = -1;
        const int ok = C::undistort(&c, Real(k.xd), Real(k.yd), &x, &y, &error, &steps);
        EXPECT_EQ(ok != 0, k.code == 0) << at;
        EXPECT_GE(steps, k.min_steps) << at;
        EXPECT_LE(steps, k.max_steps) << at;
        if (!ok) {
            EXPECT_EQ(error, k.code) << at;
            EXPECT_EQ(x, 7) << at;
            continue;
        }
        if (steps == 0) {
            EXPECT_EQ(x, Real(k.xd)) << at;
            EXPECT_EQ(y, Real(k.yd)) << at;
        }
        EXPECT_NEAR(x * (1 + k.k[0] * x * x + k.k[1] * y * y), k.xd, 1e-5) << at;
        EXPECT_NEAR(y * (1 + k.k[2] * x * x + k.k[3] * y * y), k.yd, 1e-5) << at;
    }
}

// Points whose iteration from the first-order inverse wanders off (101 steps without converging) although each
// has a point on the lens's own sheet: pixels of a 640 x 360 frame at a focal length of 142.2 px through cxx 0.3,
// cxy -0.3, cyx -0.3, cyy 0.3, left as isolated holes among drawn pixels (which ones depends on the precision's
// roundings). Each is found by following its ray out from the centre, with a residual at the precision's
// rounding, a positive Jacobian determinant and on its side.
TYPED_TEST(XyCamera, APointTheIterationMissesIsFollowedOutFromTheCentre) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    const double k[4] = {0.3, -0.3, -0.3, 0.3};
    const TypeParam c = this->make(k);
    const Real focal = Real(8) * Real(640) / Real(36);
    const bool single = std::is_same_v<Real, float>;
    const int single_pixels[][2] = {{11, 86}, {0, 4}, {36, 6}, {43, 107}, {628, 273}, {4, 54}};
    const int double_pixels[][2] = {{56, 0}, {27, 9}, {36, 18}, {7, 95}, {632, 264}, {14, 50}};
    for (const auto& p : single ? single_pixels : double_pixels) {
        const Real xd = (Real(p[0]) + Real(0.5) - Real(320)) / focal, yd = (Real(p[1]) + Real(0.5) - Real(180)) / focal;
        const std::string at = "pixel (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ")";
        Real x = 7, y = 7;
        int error = 0, steps = 0;
        ASSERT_TRUE(C::undistort(&c, xd, yd, &x, &y, &error, &steps)) << at << ": code " << error;
        EXPECT_GT(steps, 101) << at << ": solved by the iteration alone";
        const long double a = (long double)x * x, b = (long double)y * y;
        const long double ex = x * (1 + k[0] * a + k[1] * b) - xd, ey = y * (1 + k[2] * a + k[3] * b) - yd;
        const long double det = (1 + 3 * k[0] * a + k[1] * b) * (1 + 3 * k[3] * b + k[2] * a) - 4 * k[1] * k[2] * a * b;
        const double eps = std::numeric_limits<Real>::epsilon();
        EXPECT_LE(std::fabs(ex) + std::fabs(ey), 64 * eps) << at;
        EXPECT_GT(det, 0) << at;
        EXPECT_TRUE(x * xd > 0 && y * yd > 0) << at;
    }
}

// A strong crossed lens (cxx 2, cxy -3, cyx 3, cyy -2) at a focal length of 694.4 px about (500, 500): near the
// top of the frame the picture folds so that the ray from the centre bends back before it reaches a pixel that
// a point of the lens's own sheet still maps onto. Judged in long double against the formula: every pixel of a
// stretch of rows with such a point is solved, and every solve gives its pixel back from a point of the sheet.
namespace strong_crossed {
const long double k[4] = {2, -3, 3, -2};
const long double focal = 25.0L * 1000 / 36, centre = 500;

struct Model {
    static void forward(long double u, long double v, long double* x, long double* y) {
        *x = u * (1 + k[0] * u * u + k[1] * v * v);
        *y = v * (1 + k[2] * u * u + k[3] * v * v);
    }
    static long double det(long double u, long double v) {
        const long double a = u * u, b = v * v;
        return (1 + 3 * k[0] * a + k[1] * b) * (1 + k[2] * a + 3 * k[3] * b) - 4 * k[1] * k[2] * a * b;
    }
    // Both factors and the determinant positive.
    static bool good(long double u, long double v) {
        return 1 + k[0] * u * u + k[1] * v * v > 0 && 1 + k[2] * u * u + k[3] * v * v > 0 && det(u, v) > 0;
    }
    // Good all along the path out from the centre along u, then along v (sampled).
    static bool on_sheet(long double u, long double v) {
        for (int i = 1; i <= 1024; ++i)
            if (!good(u * i / 1024, 0) || !good(u, v * i / 1024)) return false;
        return true;
    }
    // The residual in pixels of (u, v) against the pixel centre (px, py).
    static long double residual(long double u, long double v, long double px, long double py) {
        long double x, y;
        forward(u, v, &x, &y);
        return std::hypot(centre + focal * x - px, centre + focal * y - py);
    }
    // Damped Newton's method towards the pixel centre (px, py); true where it ends on the sheet, clear of the fold.
    static bool solve(long double px, long double py, long double* u, long double* v) {
        const long double tx = (px - centre) / focal, ty = (py - centre) / focal;
        for (int i = 0; i < 60; ++i) {
            long double x, y;
            forward(*u, *v, &x, &y);
            const long double a = *u * *u, b = *v * *v, d = det(*u, *v);
            if (d == 0) return false;
            const long double j11 = 1 + 3 * k[0] * a + k[1] * b, j12 = 2 * k[1] * *u * *v;
            const long double j21 = 2 * k[2] * *u * *v, j22 = 1 + k[2] * a + 3 * k[3] * b;
            const long double du = (j22 * (tx - x) - j12 * (ty - y)) / d, dv = (j11 * (ty - y) - j21 * (tx - x)) / d;
            const long double before = residual(*u, *v, px, py);
            long double part = 1;
            while (part > 1e-9L && !(residual(*u + part * du, *v + part * dv, px, py) < before)) part /= 2;
            if (part <= 1e-9L) break;
            *u += part * du, *v += part * dv;
        }
        return residual(*u, *v, px, py) < 1e-9L && det(*u, *v) >= 1e-3L && on_sheet(*u, *v);
    }
};

// The lens as a camera of either precision.
template <class Camera> bool build(Camera* c) {
    using Real = typename Xy<Camera>::Real;
    const double coefficients[4] = {double(k[0]), double(k[1]), double(k[2]), double(k[3])};
    return Xy<Camera>::build(c, 1, Real(focal), Real(focal), Real(centre), Real(centre), coefficients) != 0;
}
// How far a solve of the precision may miss its pixel, in pixels.
template <class Camera> constexpr double tolerance = std::is_same_v<typename Xy<Camera>::Real, float> ? 5e-3 : 1e-7;
// The undistorted point, in focal lengths from the centre, that the camera solves for pixel (col, row).
template <class Camera> bool remove(const Camera& c, int col, int row, long double* u, long double* v) {
    using Real = typename Xy<Camera>::Real;
    typename Xy<Camera>::V3 p{Real(col + 0.5), Real(row + 0.5), 1};
    if (!c.point_remove_distortion(&c, &p, &p, nullptr, nullptr)) return false;
    *u = (p.x - centre) / focal, *v = (p.y - centre) / focal;
    return true;
}
} // namespace strong_crossed

TYPED_TEST(XyCamera, PixelsWhoseRayBendsBackAtAFoldAreSolvedOnTheLensSheet) {
    using namespace strong_crossed;
    TypeParam c{};
    ASSERT_TRUE(build(&c));

    // The worked pixel: the only point of the sheet over it, det J 4.47.
    long double u, v;
    ASSERT_TRUE(remove(c, 459, 29, &u, &v));
    EXPECT_NEAR(double(centre + focal * u), 104.0846, 1e-2);
    EXPECT_NEAR(double(centre + focal * v), 1.1950, 1e-2);

    // Rows 125 to 134, columns 440 to 519: each pixel's start is the point of a grid over the sheet (one step a
    // pixel, good all along its row out from the centre and then its column) whose image lies nearest its centre.
    constexpr int c0 = 440, r0 = 125, cols = 80, rows = 10, n = 1100;
    std::vector<long double> start_u(cols * rows, NAN), start_v(cols * rows, NAN), best(cols * rows, 1e9L);
    std::vector<char> column_good(n, 1);
    for (int j = 0; j < n; ++j) {
        const long double gv = -j / focal;
        bool row_good = true;
        for (int i = 0; i < n; ++i) {
            const long double gu = -i / focal;
            row_good = row_good && Model::good(gu, 0);
            column_good[i] = column_good[i] && row_good && Model::good(gu, gv);
            if (!column_good[i]) continue;
            long double x, y;
            Model::forward(gu, gv, &x, &y);
            const long double px = centre + focal * x, py = centre + focal * y;
            const int pc = int(std::floor(px)) - c0, pr = int(std::floor(py)) - r0;
            if (pc < 0 || pc >= cols || pr < 0 || pr >= rows) continue;
            const long double d = std::hypot(px - (pc + c0 + 0.5L), py - (pr + r0 + 0.5L));
            const int at = pr * cols + pc;
            if (d < best[at]) best[at] = d, start_u[at] = gu, start_v[at] = gv;
        }
    }
    // Where that start does not lead to the sheet, the point of the pixel to the left or above, if found, does.
    std::vector<long double> found_u(cols * rows, NAN), found_v(cols * rows, NAN);
    int with_point = 0, missed = 0;
    for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < cols; ++col) {
            const std::string at = "pixel (" + std::to_string(col + c0) + ", " + std::to_string(r + r0) + ")";
            const long double px = col + c0 + 0.5L, py = r + r0 + 0.5L;
            const int here = r * cols + col;
            bool has = false;
            for (const int from : {here, col > 0 ? here - 1 : -1, r > 0 ? here - cols : -1}) {
                if (has || from < 0) continue;
                long double su = from == here ? start_u[here] : found_u[from];
                long double sv = from == here ? start_v[here] : found_v[from];
                if (std::isnan(double(su)) || !Model::solve(px, py, &su, &sv)) continue;
                has = true, found_u[here] = su, found_v[here] = sv;
            }
            with_point += has;
            long double cu, cv;
            if (!remove(c, col + c0, r + r0, &cu, &cv)) {
                missed += has;
                continue;
            }
            EXPECT_LE(double(Model::residual(cu, cv, px, py)), tolerance<TypeParam>) << at;
            EXPECT_TRUE(Model::det(cu, cv) > 0 && Model::on_sheet(cu, cv)) << at;
        }
    }
    EXPECT_GT(with_point, 550);
    EXPECT_EQ(missed, 0) << "of " << with_point << " pixels with a point on the sheet";
}

// Above the centre of the same frame the column of a pixel's distorted x folds twice (a highest, then a lowest
// distorted y) before its point of the sheet, which lies far beyond the frame: each such pixel is solved, from a
// point of the sheet that gives it back.
TYPED_TEST(XyCamera, PixelsPastTheColumnsFoldsAreSolvedOnTheLensSheet) {
    using namespace strong_crossed;
    TypeParam c{};
    ASSERT_TRUE(build(&c));
    for (const int row : {0, 50, 100, 150, 200, 250}) {
        for (int col = 470; col <= 530; col += 6) {
            const std::string at = "pixel (" + std::to_string(col) + ", " + std::to_string(row) + ")";
            long double u, v;
            ASSERT_TRUE(remove(c, col, row, &u, &v)) << at;
            EXPECT_LE(double(Model::residual(u, v, col + 0.5L, row + 0.5L)), tolerance<TypeParam>) << at;
            EXPECT_TRUE(Model::det(u, v) > 0 && Model::on_sheet(u, v)) << at;
            EXPECT_LT(double(v), -0.55) << at; // past the column's second fold
        }
    }
}

// Lenses barrel in both axes (cxx and cyy below 0) at 640 x 360 whose pixels near the top and bottom of the frame
// have their only point of the lens's own sheet where J11 < 0: past the turn of the pixel's column, which Newton's
// method misses (it lands on another sheet) and where the ray from the centre stops at a fold. Each such pixel is
// solved from that point; a pixel with no point on the sheet is still refused.
namespace both_barrel {
struct Lens {
    long double k[4], focal;
    static constexpr long double cx = 320, cy = 180;
    void forward(long double u, long double v, long double* x, long double* y) const {
        *x = u * (1 + k[0] * u * u + k[1] * v * v);
        *y = v * (1 + k[2] * u * u + k[3] * v * v);
    }
    long double j11(long double u, long double v) const { return 1 + 3 * k[0] * u * u + k[1] * v * v; }
    long double det(long double u, long double v) const {
        const long double a = u * u, b = v * v;
        return j11(u, v) * (1 + k[2] * a + 3 * k[3] * b) - 4 * k[1] * k[2] * a * b;
    }
    bool good(long double u, long double v) const {
        return 1 + k[0] * u * u + k[1] * v * v > 0 && 1 + k[2] * u * u + k[3] * v * v > 0 && det(u, v) > 0;
    }
    // Good all along the path out from the centre along u then v, or along v then u (sampled).
    bool on_sheet(long double u, long double v) const {
        bool along_u = true, along_v = true;
        for (int i = 1; i <= 4096; ++i) {
            const long double t = i / 4096.0L;
            along_u = along_u && good(u * t, 0) && good(u, v * t);
            along_v = along_v && good(0, v * t) && good(u * t, v);
        }
        return along_u || along_v;
    }
};
const Lens kCrossRising{{-3.2L, 0.7L, -2.2L, -2.6L}, 30.0L * 640 / 36};  // the column's branches rise
const Lens kCrossFalling{{-1.5L, -2.0L, 2.0L, -1.8L}, 20.0L * 640 / 36}; // they end at their join
template <class Camera>
Camera camera_of(const Lens& l) {
    using Real = typename Xy<Camera>::Real;
    const double k[4] = {double(l.k[0]), double(l.k[1]), double(l.k[2]), double(l.k[3])};
    Camera c{};
    EXPECT_NE(Xy<Camera>::build(&c, 1, Real(l.focal), Real(l.focal), Real(l.cx), Real(l.cy), k), 0);
    return c;
}
} // namespace both_barrel

TYPED_TEST(XyCamera, BothAxesBarrelPixelsPastTheColumnsTurnAreSolvedOnTheLensSheet) {
    using namespace both_barrel;
    using V3 = typename TestFixture::V3;
    using Real = typename TestFixture::Real;
    const double tolerance = std::is_same_v<Real, float> ? 5e-3 : 1e-7; // pixels
    struct Case {
        const Lens* lens;
        int col, row;
    };
    const Case cases[] = {{&kCrossRising, 192, 102}, {&kCrossRising, 440, 107}, {&kCrossRising, 195, 110},
                          {&kCrossRising, 201, 119}, {&kCrossRising, 193, 252}, {&kCrossFalling, 290, 3},
                          {&kCrossFalling, 352, 4},  {&kCrossFalling, 286, 17}, {&kCrossFalling, 357, 32},
                          {&kCrossFalling, 348, 356}};
    for (const Case& k : cases) {
        const Lens& l = *k.lens;
        const TypeParam c = camera_of<TypeParam>(l);
        const std::string at =
            std::to_string(l.k[0]) + " pixel (" + std::to_string(k.col) + ", " + std::to_string(k.row) + ")";
        V3 p{Real(k.col + 0.5), Real(k.row + 0.5), 1};
        ASSERT_NE(c.point_remove_distortion(&c, &p, &p, nullptr, nullptr), 0) << at;
        const long double u = (p.x - l.cx) / l.focal, v = (p.y - l.cy) / l.focal;
        long double x, y;
        l.forward(u, v, &x, &y);
        EXPECT_LE(double(std::hypot(l.cx + l.focal * x - (k.col + 0.5L), l.cy + l.focal * y - (k.row + 0.5L))),
                  tolerance)
            << at;
        EXPECT_GE(double(l.det(u, v)), 0.01) << at;
        EXPECT_LT(double(l.j11(u, v)), 0) << at << ": not past the turn";
        EXPECT_TRUE(l.on_sheet(u, v)) << at;
        if (k.lens == &kCrossRising && k.col == 192) {
            EXPECT_NEAR(double(p.x), 130.9873, 1e-2);
            EXPECT_NEAR(double(p.y), 3.7196, 1e-2);
        }
    }
    // Corners far past where the lens reaches: no point on the sheet.
    for (const Lens* l : {&kCrossRising, &kCrossFalling}) {
        const TypeParam c = camera_of<TypeParam>(*l);
        V3 corner{Real(0.5), Real(0.5), 1};
        int error = 0;
        EXPECT_EQ(c.point_remove_distortion(&c, &corner, &corner, nullptr, &error), 0);
        EXPECT_EQ(error, VEK_ERR_OUTSIDE_MODEL);
    }
}

// Pixels whose Newton or ray answer keeps the orientation but lies beyond two folds (J11 < 0 and det J > 0 on
// the strong lens; J11 and J22 both < 0, the picture turned over in both axes, on the flipped one): each is
// solved on the lens's own sheet or refused, point by point and in the float runs' lanes alike.
TYPED_TEST(XyCamera, PixelsAreNeverSolvedBeyondTwoFolds) {
    using namespace both_barrel;
    using V3 = typename TestFixture::V3;
    using Real = typename TestFixture::Real;
    const Lens kFlipped{{-0.8L, 0.3L, 0.3L, -0.9L}, 12.0L * 640 / 36};
    struct Case {
        const Lens* lens;
        int col, row;
    };
    const Case cases[] = {{&kCrossFalling, 275, 0},   {&kCrossFalling, 357, 4}, {&kCrossFalling, 281, 355},
                          {&kCrossFalling, 364, 359}, {&kFlipped, 243, 53},     {&kFlipped, 240, 57},
                          {&kFlipped, 428, 70},       {&kFlipped, 431, 288}};
    // A solved point lies on the sheet and maps back onto its pixel; a refused one is outside the model.
    const auto check = [](const Case& k, bool solved, int code, Real px, Real py, const std::string& at) {
        const Lens& l = *k.lens;
        if (!solved) {
            EXPECT_EQ(code, VEK_ERR_OUTSIDE_MODEL) << at;
            return;
        }
        const long double u = (px - l.cx) / l.focal, v = (py - l.cy) / l.focal;
        long double x, y;
        l.forward(u, v, &x, &y);
        EXPECT_TRUE(l.on_sheet(u, v)) << at << " solved at (" << px << ", " << py << ")";
        EXPECT_LE(double(std::hypot(l.cx + l.focal * x - (k.col + 0.5L), l.cy + l.focal * y - (k.row + 0.5L))), 5e-3)
            << at;
    };
    for (const Case& k : cases) {
        const TypeParam c = camera_of<TypeParam>(*k.lens);
        const std::string at = std::to_string(double(k.lens->k[0])) + " pixel (" + std::to_string(k.col) + ", " +
                               std::to_string(k.row) + ")";
        V3 p{Real(k.col + 0.5), Real(k.row + 0.5), 1};
        int error = 0;
        const bool solved = c.point_remove_distortion(&c, &p, &p, nullptr, &error) != 0;
        check(k, solved, error, p.x, p.y, at);
    }
    if constexpr (std::is_same_v<TypeParam, Vek_Camera_f>) {
        for (const Lens* l : {&kCrossFalling, &kFlipped}) {
            const Vek_Camera_f c = camera_of<Vek_Camera_f>(*l);
            for (const bool wide : {false, true}) {
                const Vek_CameraRun_f run = vek_cameraf_remove_distortion_run(&c, wide);
                ASSERT_NE(run, nullptr);
                // Each pixel among ordinary ones, so that it goes through whole groups of lanes.
                std::vector<float> x, y, z;
                std::vector<const Case*> of;
                for (const Case& k : cases) {
                    if (k.lens != l) continue;
                    for (int i = 0; i < 16; ++i) {
                        const bool it = i == 5;
                        x.push_back(it ? k.col + 0.5f : 300.5f + i), y.push_back(it ? k.row + 0.5f : 170.5f + i);
                        z.push_back(1), of.push_back(it ? &k : nullptr);
                    }
                }
                std::vector<uint8_t> active(x.size(), 1);
                std::vector<int> code(x.size(), -1);
                run(&c, int(x.size()), x.data(), y.data(), z.data(), active.data(), code.data());
                for (size_t i = 0; i < x.size(); ++i) {
                    if (!of[i]) continue;
                    const std::string at = std::string(wide ? "wide" : "four") + " run, pixel (" +
                                           std::to_string(of[i]->col) + ", " + std::to_string(of[i]->row) + ")";
                    check(*of[i], code[i] == 0, code[i], x[i], y[i], at);
                }
            }
        }
    }
}

TYPED_TEST(XyCamera, FailuresGoToTheSlotOrTheRegister) {
    using C = typename TestFixture::C;
    using V3 = typename TestFixture::V3;
    const double strong_k[4] = {-1, 0, 0, -1};
    const TypeParam c = this->make(strong_k);
    TypeParam no_zh = c;
    no_zh.zh = 0;
    const V3 at_infinity{1, 2, 0}, finite{1, 2, 1}, beyond_fold = this->image(0.5, 0);
    struct Case {
        const TypeParam* camera;
        const V3* point;
        int op; // 0 project, 1 back-project, 2 add, 3 remove
        int code;
        const char* name;
        bool on_top; // registered as VEK_ERR_FAILURE on top of the iteration's entry
    };
    const Case cases[] = {
        {&c, &at_infinity, 0, VEK_ERR_DIVISION_BY_ZERO, "point_project", false},
        {&c, &at_infinity, 1, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", false},
        {&no_zh, &finite, 1, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", false},
        {&c, &at_infinity, 2, VEK_ERR_DIVISION_BY_ZERO, "point_add_distortion", false},
        {&c, &at_infinity, 3, VEK_ERR_DIVISION_BY_ZERO, "point_remove_distortion", false},
        {&c, &beyond_fold, 1, VEK_ERR_OUTSIDE_MODEL, "point_backproject", true},
        {&c, &beyond_fold, 3, VEK_ERR_OUTSIDE_MODEL, "point_remove_distortion", true},
    };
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
        EXPECT_EQ(error, k.code) << k.name;
        EXPECT_EQ(trace_count(), 0) << k.name;
        run(nullptr);
        ASSERT_EQ(trace_count(), k.on_top ? 2 : 1) << k.name;
        EXPECT_EQ(trace_entry(1).name, k.name);
        EXPECT_EQ(trace_entry(1).file, C::module);
        EXPECT_EQ(trace_entry(1).code, k.on_top ? VEK_ERR_FAILURE : k.code);
        if (k.on_top) {
            EXPECT_EQ(trace_entry(2).name, "compute_undistorted_coordinates");
            EXPECT_EQ(trace_entry(2).code, k.code);
        }
    }
    // Strong coefficients refuse nothing forwards.
    V3 far = this->image(3, -2);
    EXPECT_NE(c.point_add_distortion(&c, &far, &far, nullptr, nullptr), 0);
    const V3 scene{3, -2, 1};
    EXPECT_NE(c.point_project(&c, &scene, &far, nullptr, nullptr, nullptr, nullptr), 0);

    TraceOn on;
    TypeParam untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    const TypeParam before = untouched;
    EXPECT_EQ(C::build(&untouched, 1, 1, 0, 0, 0, strong_k), 0);
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    ASSERT_EQ(trace_count(), 2);
    EXPECT_EQ(trace_entry(1).name, C::builder);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace_entry(2).name, C::setter);
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_DIVISION_BY_ZERO);

    V3 line{1, 2, 3};
    EXPECT_EQ(c.line_project(&c, &line, &line), 0);
    ASSERT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(trace_entry(1).name, "line_project");
    EXPECT_EQ(c.line_backproject(&c, &line, &line), 0);
    ASSERT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, "line_backproject");
    EXPECT_EQ(line.x, 1);
}

} // namespace
