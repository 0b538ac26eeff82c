// Points near the lens centre, in the directions that solve the formula (the radial removals, the inverse model's
// addition, the x/y removal): a strong or long lens moves them by pixels, so they are solved like any other point;
// only where the solve would change nothing does a point pass as it is. Judged against the formula in double.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vekmath/vision/camera_model.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/vision/camera_radial.h"
#include "vekmath/vision/camera_radial_inverse.h"
#include "vekmath/vision/camera_xy_distortion.h"

namespace {

// The lens types that solve, by what they are built from: 1, 2 and 3 radial coefficients, the inverse model (4),
// and the x/y model (5) with all four coefficients equal to K.
const int kModels[] = {1, 2, 3, 4, 5};
// Focal lengths in pixels of a 1920-wide frame on a 36 mm film back: 25 mm, 2,000 mm and 2,100 mm.
const double kFocals[] = {1920 * 25 / 36.0, 1920 * 2000 / 36.0, 1920 * 2100 / 36.0};
const double kCoefficients[] = {100, -100, 3, -0.1, 0.05, 1e-6, -1e-12};
// Normalised radii, all but the last below the small radius of single precision, some below that of double.
const double kRadii[] = {2e-6, 3e-5, 4e-4, 9.5e-4, 3e-3, 9.9e-3, 0.02};
constexpr double kX0 = 960, kY0 = 540, kAngle = 0.6;

template <class Camera, class Real> int build(Camera* c, int model, Real f, Real K) {
    if constexpr (std::is_same_v<Real, double>) {
        switch (model) {
        case 1: return vek_camera_build_radial_distortion_1(c, 1, f, f, kX0, kY0, K);
        case 2: return vek_camera_build_radial_distortion_2(c, 1, f, f, kX0, kY0, K, K / 4);
        case 3: return vek_camera_build_radial_distortion_3(c, 1, f, f, kX0, kY0, K, K / 4, -K / 8);
        case 4: return vek_camera_build_radial_distortion_1_inv(c, 1, f, f, kX0, kY0, K);
        default: return vek_camera_build_xy_distortion_4(c, 1, f, f, kX0, kY0, K, K, K, K);
        }
    } else {
        switch (model) {
        case 1: return vek_cameraf_build_radial_distortion_1(c, 1, f, f, kX0, kY0, K);
        case 2: return vek_cameraf_build_radial_distortion_2(c, 1, f, f, kX0, kY0, K, K / 4);
        case 3: return vek_cameraf_build_radial_distortion_3(c, 1, f, f, kX0, kY0, K, K / 4, -K / 8);
        case 4: return vek_cameraf_build_radial_distortion_1_inv(c, 1, f, f, kX0, kY0, K);
        default: return vek_cameraf_build_xy_distortion_4(c, 1, f, f, kX0, kY0, K, K, K, K);
        }
    }
}

// The coefficients the record keeps, widened: the formula is judged on the lens the camera holds.
struct Lens {
    double K1, K2, K3;
};
template <class Camera> Lens lens_of(const Camera& c, int model) {
    switch (model) {
    case 1: return {double(c.model.radial1.K1), 0, 0};
    case 2: return {double(c.model.radial2.K1), double(c.model.radial2.K2), 0};
    case 3: return {double(c.model.radial3.K1), double(c.model.radial3.K2), double(c.model.radial3.K3)};
    case 4: return {double(c.model.radial1_inv.K1), 0, 0};
    default: return {double(c.model.xy4.cxx), 0, 0};
    }
}

// r with r D(r^2) = rho for the radial polynomial D, by Newton's method in long double from rho (these lenses
// bend by at most a few per cent where they are judged).
double solve_radius(const Lens& k, double rho) {
    long double r = rho;
    for (int i = 0; i < 60; ++i) {
        const long double s = r * r;
        const long double f = r * (1 + s * (k.K1 + s * (k.K2 + s * k.K3))) - rho;
        const long double d = 1 + s * (3 * k.K1 + s * (5 * k.K2 + s * 7 * k.K3));
        r -= f / d;
    }
    return double(r);
}

// The point the formula gives for normalised (x, y): the radial models scale it by the solved radius over its
// own (the inverse model's addition solves the same polynomial), the x/y model with all four coefficients K is
// the radial model of K1 = K along the same line.
void formula(int model, const Lens& k, double x, double y, double* ux, double* uy) {
    const double rho = std::hypot(x, y);
    const double scale = rho > 0 ? solve_radius(model == 5 ? Lens{k.K1, 0, 0} : k, rho) / rho : 1;
    *ux = x * scale;
    *uy = y * scale;
}

template <class Camera, class V3, class Real> void check_precision() {
    constexpr bool single = std::is_same_v<Real, float>;
    // A rounding of the coordinates a few times over: their normalisation and the way back each round a few
    // times in the precision, and the double-precision cubic's closed form keeps ten digits and more.
    const double relative = single ? 16 * 0x1p-24 : 1e-10;
    for (int model : kModels)
        for (double focal : kFocals)
            for (double K : kCoefficients)
                for (double rho : kRadii) {
                    Camera c{};
                    ASSERT_TRUE(build(&c, model, Real(focal), Real(K)));
                    const Lens k = lens_of(c, model);
                    const V3 in{Real(kX0 + focal * rho * std::cos(kAngle)), Real(kY0 + focal * rho * std::sin(kAngle)),
                                Real(1)};
                    const std::string where = std::string(single ? "float" : "double") + " model " +
                                              std::to_string(model) + " focal " + std::to_string(focal) + " K " +
                                              std::to_string(K) + " radius " + std::to_string(rho);
                    V3 out{};
                    int error = 0;
                    const int ok = model == 4 ? c.point_add_distortion(&c, &in, &out, nullptr, &error)
                                              : c.point_remove_distortion(&c, &in, &out, nullptr, &error);
                    ASSERT_TRUE(ok) << where << ": error " << error;
                    double ux, uy;
                    formula(model, k, (double(in.x) - kX0) / double(Real(focal)),
                            (double(in.y) - kY0) / double(Real(focal)), &ux, &uy);
                    const double tolerance = relative * (kX0 + focal * rho);
                    const double ex = kX0 + double(Real(focal)) * ux, ey = kY0 + double(Real(focal)) * uy;
                    EXPECT_NEAR(out.x, ex, tolerance) << where << ": the formula moves it " << ex - in.x;
                    EXPECT_NEAR(out.y, ey, tolerance) << where << ": the formula moves it " << ey - in.y;
                }
}

TEST(CameraSmallRadius, PointsNearTheCentreAreWhereTheFormulaPutsThem) {
    check_precision<Vek_Camera, Vek_Vector3, double>();
    check_precision<Vek_Camera_f, Vek_Vector3_f, float>();
}

// Where the solve would change nothing the point takes the factor 1 without one (no step), on both signs of the
// coefficient; from the bound of the terms up it is solved, its factor the formula's, a hair above the bound 1.
TEST(CameraSmallRadius, OnlyPointsTheSolveWouldNotMovePassWithoutOne) {
    struct Case {
        double rd;
        double terms_over_bound; // |K1| rd^2 over the bound of the precision
    };
    const Case cases[] = {{1e-3, 0.5}, {4e-4, 0.999}, {4e-4, 1.001}, {2e-5, 2}, {9e-3, 4}};
    for (const Case& k : cases)
        for (const double sign : {1.0, -1.0}) {
            const std::string where = "rd " + std::to_string(k.rd) + " terms " + std::to_string(sign) + " x " +
                                      std::to_string(k.terms_over_bound) + " of the bound";
            const bool solved = k.terms_over_bound > 1;
            {
                Vek_Camera_f c{};
                const float rd = float(k.rd);
                const float K = float(sign * k.terms_over_bound * double(vek_camera_unit_terms<float>()) /
                                      (double(rd) * double(rd)));
                ASSERT_TRUE(vek_cameraf_build_radial_distortion_2(&c, 1, 1, 1, 0, 0, K, 0));
                float f = 0;
                int steps = -1;
                ASSERT_TRUE(vek_detail::radial_compute_distortion_f(&c, rd, 0, &f, nullptr, &steps)) << where;
                EXPECT_EQ(steps == 0, !solved) << where;
                EXPECT_NEAR(f, 1 + double(K) * double(rd) * double(rd), 0x1p-23) << where;
                if (k.terms_over_bound < 1.01) {
                    EXPECT_EQ(f, 1.0f) << where;
                }
                float x = 0, y = 0;
                // cxx and cyy of K / 2: their magnitudes sum to |K|.
                ASSERT_TRUE(vek_cameraf_build_xy_distortion_4(&c, 1, 1, 1, 0, 0, K / 2, 0, 0, K / 2));
                ASSERT_TRUE(vek_detail::xy_undistort_f(&c, rd, 0, &x, &y, nullptr, &steps)) << where;
                EXPECT_EQ(steps == 0, !solved) << where;
                EXPECT_NEAR(x, double(rd) * (1 - double(K / 2) * double(rd) * double(rd)), double(rd) * 0x1p-23)
                    << where;
                if (!solved) {
                    EXPECT_EQ(x, rd) << where;
                }
            }
            Vek_Camera c{};
            const double rd = k.rd / 10; // within the small radius of double precision
            const double K = sign * k.terms_over_bound * vek_camera_unit_terms<double>() / (rd * rd);
            ASSERT_TRUE(vek_camera_build_radial_distortion_2(&c, 1, 1, 1, 0, 0, K, 0));
            double f = 0;
            int steps = -1;
            ASSERT_TRUE(vek_detail::radial_compute_distortion(&c, rd, 0, &f, nullptr, &steps)) << where;
            EXPECT_EQ(steps == 0, !solved) << where;
            EXPECT_NEAR(f, 1 + K * rd * rd, 0x1p-52) << where;
            if (k.terms_over_bound < 1.01) {
                EXPECT_EQ(f, 1.0) << where;
            }
        }
}

} // namespace
