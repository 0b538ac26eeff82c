// A first coefficient far below the radius: every model that takes K1 inverts r (1 + K1 r^2) = rho (the radial
// removals, the inverse model's addition) to the root the formula gives, which tends to rho as K1 tends to 0, in
// both precisions and through the single-precision runs; where K1 r^2 is below the precision the answer is that
// of K1 = 0 itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vekmath/vision/camera_model.h"
#include "vekmath/vision/camera_radial.h"
#include "vekmath/vision/camera_radial_inverse.h"

namespace {

const double kCoefficients[] = {1e-45, 1e-42, 1e-39, 1e-35, 1e-30, 1e-25, 1e-20, 1e-16, 1e-12,
                                1e-10, 1e-8,  1e-7,  1e-6,  1e-5,  1e-4};
const double kRadii[] = {0.02, 0.1, 0.5, 1, 2.5};

// Models by the number their builder takes: 1, 2 and 3 coefficients (the others 0), and the inverse model (4).
const int kModels[] = {1, 2, 3, 4};

template <class Camera, class Real> int build(Camera* c, int model, Real K1);
template <> int build(Vek_Camera* c, int model, double K1) {
    switch (model) {
    case 1: return vek_camera_build_radial_distortion_1(c, 1, 1, 1, 0, 0, K1);
    case 2: return vek_camera_build_radial_distortion_2(c, 1, 1, 1, 0, 0, K1, 0);
    case 3: return vek_camera_build_radial_distortion_3(c, 1, 1, 1, 0, 0, K1, 0, 0);
    default: return vek_camera_build_radial_distortion_1_inv(c, 1, 1, 1, 0, 0, K1);
    }
}
template <> int build(Vek_Camera_f* c, int model, float K1) {
    switch (model) {
    case 1: return vek_cameraf_build_radial_distortion_1(c, 1, 1, 1, 0, 0, K1);
    case 2: return vek_cameraf_build_radial_distortion_2(c, 1, 1, 1, 0, 0, K1, 0);
    case 3: return vek_cameraf_build_radial_distortion_3(c, 1, 1, 1, 0, 0, K1, 0, 0);
    default: return vek_cameraf_build_radial_distortion_1_inv(c, 1, 1, 1, 0, 0, K1);
    }
}

// The inversion of r (1 + K1 r^2): the removal of the radial models, the addition of the inverse model.
template <class Camera, class V3> int invert(const Camera* c, int model, const V3* in, V3* out, int* error) {
    return model == 4 ? c->point_add_distortion(c, in, out, nullptr, error)
                      : c->point_remove_distortion(c, in, out, nullptr, error);
}

// Checks the inverted radius r of rho against the formula (relative `tolerance`) and against K1 = 0: r lies
// between rho and rho - K1 rho^3, as near rho as the formula puts it.
void expectRoot(double K1, double rho, double r, double tolerance, const std::string& where) {
    ASSERT_TRUE(std::isfinite(r)) << where;
    EXPECT_NEAR(r * (1 + K1 * r * r), rho, tolerance * rho) << where;
    const double larger = std::max(r, rho);
    EXPECT_LE(std::fabs(r - rho), std::fabs(K1) * larger * larger * larger * 1.001 + tolerance * rho) << where;
}

template <class Camera, class V3, class Real> void checkPrecision(double tolerance, double belowPrecision) {
    for (int model : kModels)
        for (double magnitude : kCoefficients)
            for (double sign : {1.0, -1.0}) {
                const Real K1 = Real(sign * magnitude);
                Camera c{}, zero{};
                ASSERT_TRUE(build(&c, model, K1));
                ASSERT_TRUE(build(&zero, model, Real(0)));
                for (double rho : kRadii) {
                    const std::string where = "model " + std::to_string(model) + ", K1 " + std::to_string(double(K1)) +
                                              " (" + std::to_string(sign * magnitude) + "), rho " + std::to_string(rho);
                    const V3 in{Real(rho), 0, 1};
                    V3 out{}, plain{};
                    int error = 0, plainError = 0;
                    ASSERT_TRUE(invert(&c, model, &in, &out, &error)) << where << ": error " << error;
                    ASSERT_TRUE(invert(&zero, model, &in, &plain, &plainError)) << where;
                    expectRoot(double(K1), double(Real(rho)), double(out.x), tolerance, where);
                    EXPECT_EQ(out.y, 0) << where;
                    if (std::fabs(double(K1)) * rho * rho < belowPrecision) {
                        EXPECT_EQ(out.x, plain.x) << where << ": K1 r^2 below the precision, as K1 = 0";
                    }
                }
            }
}

TEST(SmallCoefficient, DoubleModelsInvertToTheFormulasRoot) {
    checkPrecision<Vek_Camera, Vek_Vector3, double>(1e-13, 0x1p-54);
}

TEST(SmallCoefficient, SingleModelsInvertToTheFormulasRoot) {
    checkPrecision<Vek_Camera_f, Vek_Vector3_f, float>(4e-7, 0x1p-26);
}

// The single-precision runs the warp takes (lanes and the cubic's run form) give the per-point answer.
TEST(SmallCoefficient, SingleRunsGiveThePerPointAnswer) {
    std::vector<float> radii;
    for (double rho : kRadii) radii.push_back(float(rho));
    const int n = int(radii.size());
    for (int model : kModels)
        for (double magnitude : kCoefficients)
            for (double sign : {1.0, -1.0}) {
                Vek_Camera_f c{};
                ASSERT_TRUE(build(&c, model, float(sign * magnitude)));
                for (bool wide : {false, true}) {
                    const Vek_CameraRun_f run = model == 4 ? vek_cameraf_add_distortion_run(&c, wide)
                                                           : vek_cameraf_remove_distortion_run(&c, wide);
                    if (!run) continue;
                    std::vector<float> x = radii, y(size_t(n), 0.0f), z(size_t(n), 1.0f);
                    std::vector<uint8_t> active(size_t(n), 1);
                    std::vector<int> code(size_t(n), 0);
                    run(&c, n, x.data(), y.data(), z.data(), active.data(), code.data());
                    for (int k = 0; k < n; ++k) {
                        const Vek_Vector3_f in{radii[size_t(k)], 0, 1};
                        Vek_Vector3_f out{};
                        int error = 0;
                        ASSERT_TRUE(invert(&c, model, &in, &out, &error));
                        EXPECT_EQ(code[size_t(k)], 0) << model << " " << sign * magnitude << " " << radii[size_t(k)];
                        EXPECT_EQ(x[size_t(k)], out.x) << model << " " << sign * magnitude << " " << radii[size_t(k)];
                    }
                }
            }
}

} // namespace
