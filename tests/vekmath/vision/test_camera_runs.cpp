// Runs of single-precision points against the per-point operations they stand for: the same bits and the same
// failure code for every active point, inactive points untouched, over random points in and beyond the models'
// limits, degenerate depths and values that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "camera_test_support.h"
#include "support/vek_trace.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_linear.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/vision/camera_radial.h"
#include "vekmath/vision/camera_radial_detail.h"
#include "vekmath/vision/camera_radial_inverse.h"
#include "vekmath/vision/camera_radial_card.h"
#include "vekmath/vision/camera_st_map.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera_xy_distortion.h"
#include "Pelmor/camera_fixed_corner.h"
#include "vekmath/vision/camera_bspline.h"

namespace {

struct Case {
    std::string name;
    Vek_Camera_f camera;
};

Vek_Camera_f build(Vek_CameraType type, float zh, float fx, float fy, float x0, float y0, std::vector<double> k) {
    Vek_Camera_f c{};
    int ok = 0;
    switch (k.size()) {
    case 0: ok = vek_cameraf_build_va(&c, type, zh, fx, fy, x0, y0); break;
    case 1: ok = vek_cameraf_build_va(&c, type, zh, fx, fy, x0, y0, k[0]); break;
    case 2: ok = vek_cameraf_build_va(&c, type, zh, fx, fy, x0, y0, k[0], k[1]); break;
    case 3: ok = vek_cameraf_build_va(&c, type, zh, fx, fy, x0, y0, k[0], k[1], k[2]); break;
    default: ok = vek_cameraf_build_va(&c, type, zh, fx, fy, x0, y0, k[0], k[1], k[2], k[3]); break;
    }
    EXPECT_NE(ok, 0) << type;
    return c;
}

Vek_Camera_f card(float zh, float fx, float fy, float x0, float y0, float K1, float K2, float K3, int32_t selector) {
    Vek_Camera_f c{};
    EXPECT_NE(vek_cameraf_build_radial_nuke_card(&c, zh, fx, fy, x0, y0, K1, K2, K3, selector), 0);
    return c;
}

// An ST map of the element type, 300 x 200 pixels of smoothly varying fractions (a few far beyond the image)
// with a value that is not finite in one pixel; kept for the whole test program, as cameras only borrow maps.
Vek_Image* st_map(uint32_t type) {
    static std::map<uint32_t, MapImagePtr> maps;
    auto& map = maps[type];
    if (!map) map = smooth_st_map(type, 300, 200, 100, 300, 7, 9);
    return map.get();
}

Vek_Camera_f st_camera(float zh, float fx, float fy, float x0, float y0, uint32_t type) {
    Vek_Camera_f c{};
    EXPECT_NE(vek_cameraf_build_ST_map(&c, zh, fx, fy, x0, y0, st_map(type),
                                       st_map(type == VEK_TYPE_D ? VEK_TYPE_US : VEK_TYPE_D)),
              0);
    return c;
}

// Fixed-corner cameras with their coefficients scaled, and B-spline cameras on a grid (kept for the process).
Vek_Camera_f fixed_corner(bool inverse, float scale, float zh, float fx, float fy, float x0, float y0) {
    const float k[12] = {0.03f, -0.02f, 0.025f, 0.04f, -0.035f, 0.01f, 0.02f, -0.03f, 0.05f, -0.04f, 0.03f, 0.06f};
    float c[12];
    for (int i = 0; i < 12; ++i) c[i] = scale * k[i];
    Vek_Camera_f cam{};
    EXPECT_TRUE((inverse ? gbCameraBuildFixedCornerWarpInv_f : gbCameraBuildFixedCornerWarp_f)(
        &cam, zh, fx, fy, x0, y0, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]));
    return cam;
}
Vek_Camera_f bspline(bool inverse, float amplitude, float zh, float fx, float fy, float x0, float y0) {
    static std::vector<std::unique_ptr<Vek_CubicBSplineWeights_f>> grids;
    static std::vector<std::unique_ptr<Vek_CubicBSplineTable_f>> tables;
    grids.push_back(std::make_unique<Vek_CubicBSplineWeights_f>());
    tables.push_back(std::make_unique<Vek_CubicBSplineTable_f>());
    for (int j = 0; j < VEK_BSPLINE_NODES; ++j)
        for (int i = 0; i < VEK_BSPLINE_NODES; ++i)
            grids.back()->node[j][i] = {amplitude * std::sin(0.7f * float(i) + 0.3f * float(j)),
                                        amplitude * std::cos(0.4f * float(i) - 0.5f * float(j))};
    Vek_Camera_f cam{};
    EXPECT_TRUE(vek_cameraf_build_va(&cam, inverse ? VEK_CAMERA_CUBIC_BSPLINE_INV : VEK_CAMERA_CUBIC_BSPLINE, zh, fx,
                                     fy, x0, double(y0), 2.0, -3.0, 1e-5, -2e-5, grids.back().get(),
                                     tables.back().get()));
    return cam;
}

// Cameras with and without limits, with a flat continuation, without distortion, with strong terms that fold
// the plane (x/y), and a zero focal length (accepted by the inverse radial builder only).
std::vector<Case> cases() {
    const float zh = 1.5f, fx = 900, fy = 700, x0 = 640.5f, y0 = 360.25f;
    return {
        {"linear", build(VEK_CAMERA_LINEAR, zh, fx, fy, x0, y0, {})},
        {"linear unit", build(VEK_CAMERA_LINEAR, 1, 3000, 3000, 1920, 1080, {})},
        {"fixed corner", fixed_corner(false, 1, zh, fx, fy, x0, y0)},
        {"fixed corner strong", fixed_corner(false, 8, zh, fx, fy, x0, y0)},
        {"fixed corner inverse", fixed_corner(true, 1, zh, fx, fy, x0, y0)},
        {"fixed corner none", fixed_corner(true, 0, zh, fx, fy, x0, y0)},
        {"bspline", bspline(false, 1.5f, zh, fx, fy, x0, y0)},
        {"bspline folding", bspline(false, 6, zh, fx, fy, x0, y0)},
        {"bspline inverse", bspline(true, 1.5f, zh, fx, fy, x0, y0)},
        {"radial1 barrel", build(VEK_CAMERA_RADIAL_DISTORTION_1, zh, fx, fy, x0, y0, {-0.1})},
        {"radial1 pincushion", build(VEK_CAMERA_RADIAL_DISTORTION_1, zh, fx, fy, x0, y0, {0.25})},
        {"radial2 no limit", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {-0.1, 0.02})},
        {"radial2 flat beyond", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {-0.3, 0.01})},
        {"radial2 K2 only", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {0, -0.2})},
        {"radial2 one term", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {-0.4, 0})},
        {"radial2 none", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {0, 0})},
        {"radial3 limit", build(VEK_CAMERA_RADIAL_DISTORTION_3, zh, fx, fy, x0, y0, {-0.2, 0.05, -0.01})},
        {"radial3 growing", build(VEK_CAMERA_RADIAL_DISTORTION_3, zh, fx, fy, x0, y0, {0.1, 0.02, 0.01})},
        {"radial3 strong", build(VEK_CAMERA_RADIAL_DISTORTION_3, zh, fx, fy, x0, y0, {-1.5, 3, -2})},
        {"inverse positive", build(VEK_CAMERA_RADIAL_DISTORTION_1_INV, zh, fx, fy, x0, y0, {0.1})},
        {"inverse negative", build(VEK_CAMERA_RADIAL_DISTORTION_1_INV, zh, fx, fy, x0, y0, {-0.2})},
        {"inverse zero focal", build(VEK_CAMERA_RADIAL_DISTORTION_1_INV, zh, 0, fy, x0, y0, {-0.2})},
        // Strong lenses, which move points near the centre by more than a rounding.
        {"radial1 strong", build(VEK_CAMERA_RADIAL_DISTORTION_1, zh, fx, fy, x0, y0, {100})},
        {"radial2 strong", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {-100, 0})},
        {"radial3 strong centre", build(VEK_CAMERA_RADIAL_DISTORTION_3, zh, fx, fy, x0, y0, {100, -30, 5})},
        // Solves the iteration alone leaves unsolved or stops short on, finished point by point.
        {"radial2 moustache", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {0.3, -0.15})},
        {"radial2 strong K2", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {0.3, 30})},
        {"xy crossed", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {0.3, -0.3, -0.3, 0.3})},
        // Solves the ray from the centre misses too: it bends back at a fold, and the sheet is searched.
        {"xy strong crossed", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {2, -3, 3, -2})},
        {"inverse strong", build(VEK_CAMERA_RADIAL_DISTORTION_1_INV, zh, fx, fy, x0, y0, {100})},
        {"xy strong", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {100, 100, 100, 100})},
        {"xy mild", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {-0.08, -0.1, -0.1, -0.12})},
        {"xy folding", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {0.6, -1.1, 0.9, -1.4})},
        {"xy growing", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {0.3, 0.2, 0.1, 0.4})},
        {"xy none", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {0, 0, 0, 0})},
        {"affine", build(VEK_CAMERA_AFFINE, zh, fx, fy, x0, y0, {12, -7})},
        {"card cubic", card(zh, fx, fy, x0, y0, 0.05f, -0.02f, 0.01f, 0)},
        {"card quadratic", card(zh, fx, fy, x0, y0, 0, 0.3f, 0.2f, 1)},
        {"card no root", card(zh, fx, fy, x0, y0, 0, 0.5f, 0, 0)},
        {"card linear", card(zh, fx, fy, x0, y0, 0, 0, 0.25f, 0)},
        {"card none", card(zh, fx, fy, x0, y0, 0, 0, 0, 2)},
        {"card zero normaliser", card(zh, fx, fy, 0, y0, 0, 0.1f, 0, 0)},
        {"st map f", st_camera(zh, fx, fy, x0, y0, VEK_TYPE_F)},
        {"st map d", st_camera(zh, fx, fy, x0, y0, VEK_TYPE_D)},
        {"st map us", st_camera(zh, fx, fy, x0, y0, VEK_TYPE_US)},
    };
}

// Points as the warp hands them (pixel centres, depth zh or from a projective mapping), out to several times
// the image, with zero and negative depths and the values that are not finite.
struct PointSource {
    std::mt19937 random{20240611};
    float pick(const Vek_Camera_f& c, bool horizontal) {
        const float centre = horizontal ? c.x0 : c.y0;
        const float focal = horizontal ? (c.fx != 0 ? c.fx : 900) : c.fy;
        std::uniform_real_distribution<float> normalised(-0.9f, 0.9f), far(-4, 4), wide(-1e6f, 1e6f);
        switch (random() % 24) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return wide(random);
        case 4: return centre;
        case 5: return 1e-40f;
        case 6: return centre + focal * normalised(random) * std::ldexp(1.0f, -int(random() % 20)); // near the centre
        case 7:
        case 8: return centre + focal * far(random);
        case 9: return random() & 1 ? 3e9f : -3e9f; // beyond the 32-bit range
        case 10: return random() & 1 ? 1e38f : -1e38f;
        default: return centre + focal * normalised(random);
        }
    }
    float depth(const Vek_Camera_f& c) {
        std::uniform_real_distribution<float> near(0.5f, 1.5f);
        switch (random() % 16) {
        case 0: return 0;
        case 1: return -near(random);
        case 2: return std::numeric_limits<float>::quiet_NaN();
        case 3:
        case 4: return near(random);
        case 5: return 1e-36f; // finite points whose results overflow
        default: return c.zh;
        }
    }
};

struct Outcome {
    float x, y, z;
    int code;
};

Outcome per_point(const Vek_Camera_f& c, bool remove, float x, float y, float z) {
    Vek_Vector3_f p{x, y, z};
    int slot = 0;
    const int ok = remove ? c.point_remove_distortion(&c, &p, &p, nullptr, &slot)
                          : c.point_add_distortion(&c, &p, &p, nullptr, &slot);
    return ok ? Outcome{p.x, p.y, p.z, 0} : Outcome{x, y, z, slot};
}

// Equal bits, or both not a number: which NaN an operation on two NaNs returns follows the order in which the
// compiler put the operands of the scalar code, so NaN signs and payloads are not part of the agreement (the
// warp treats every NaN position alike).
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

TEST(CameraRuns, EveryBuiltModelHasRunsThatStandForItsOwnOperations) {
    for (const Case& k : cases()) {
        EXPECT_NE(vek_cameraf_remove_distortion_run(&k.camera), nullptr) << k.name;
        EXPECT_NE(vek_cameraf_add_distortion_run(&k.camera), nullptr) << k.name;
    }
    // A record whose operation was replaced keeps it: no run stands for it.
    Vek_Camera_f c = build(VEK_CAMERA_RADIAL_DISTORTION_1, 1, 900, 700, 640, 360, {-0.1});
    c.point_remove_distortion = cases()[0].camera.point_remove_distortion;
    EXPECT_EQ(vek_cameraf_remove_distortion_run(&c), nullptr);
    EXPECT_NE(vek_cameraf_add_distortion_run(&c), nullptr);
    c.type = Vek_CameraType(17); // no model: no run
    EXPECT_EQ(vek_cameraf_add_distortion_run(&c), nullptr);
}

TEST(CameraRuns, AgreeWithThePerPointOperationsBitForBitAndFailureForFailure) {
    PointSource source;
    std::map<std::string, std::map<int, int>> codes_seen; // per case, per code: points
    for (const Case& k : cases()) {
        for (const int direction : {0, 1, 2, 3}) {
            // Removal and addition, each in four-float lanes and in the eight-float AVX2 lanes where the type
            // has them and the processor runs them.
            const bool remove = direction < 2, wide = direction & 1;
            const Vek_CameraRun_f run = remove ? vek_cameraf_remove_distortion_run(&k.camera, wide)
                                               : vek_cameraf_add_distortion_run(&k.camera, wide);
            ASSERT_NE(run, nullptr);
            for (int trial = 0; trial < 80; ++trial) {
                // Runs of every length around the lane groups, wholly or partly active.
                const int n = trial < 20 ? trial : int(source.random() % 300);
                const int inactive_share = trial % 3 == 0 ? 0 : int(source.random() % 60);
                std::vector<float> x(n), y(n), z(n);
                std::vector<uint8_t> active(n);
                std::vector<int> code(n, -12345);
                for (int i = 0; i < n; ++i) {
                    x[i] = source.pick(k.camera, true);
                    y[i] = source.pick(k.camera, false);
                    z[i] = source.depth(k.camera);
                    active[i] = int(source.random() % 100) >= inactive_share;
                }
                const std::vector<float> x_in = x, y_in = y, z_in = z;
                run(&k.camera, n, x.data(), y.data(), z.data(), active.data(), code.data());
                for (int i = 0; i < n; ++i) {
                    const std::string where = k.name + (remove ? " remove" : " add") + (wide ? " wide" : "") +
                                              " point " +
                                              std::to_string(i) + " (" + std::to_string(x_in[i]) + ", " +
                                              std::to_string(y_in[i]) + ", " + std::to_string(z_in[i]) + ")";
                    if (!active[i]) {
                        EXPECT_TRUE(same_bits(x[i], x_in[i]) && same_bits(y[i], y_in[i]) &&
                                    same_bits(z[i], z_in[i]) && code[i] == -12345)
                            << where;
                        continue;
                    }
                    const Outcome o = per_point(k.camera, remove, x_in[i], y_in[i], z_in[i]);
                    ASSERT_EQ(code[i], o.code) << where;
                    ASSERT_TRUE(same_bits(x[i], o.x) && same_bits(y[i], o.y) && same_bits(z[i], o.z))
                        << where << ": run (" << x[i] << ", " << y[i] << ", " << z[i] << "), point (" << o.x
                        << ", " << o.y << ", " << o.z << ")";
                    ++codes_seen[k.name + (remove ? " remove" : " add")][o.code];
                }
            }
        }
    }
    // The points reached the failures that matter: no depth, outside the model, and Newton solves that fail
    // (the warp retries exactly those in double).
    EXPECT_GT(codes_seen["radial2 no limit remove"][VEK_ERR_NO_DISTORTION_SOLUTION], 0);
    EXPECT_GT(codes_seen["radial2 flat beyond remove"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["radial3 strong remove"][0], 0);
    EXPECT_GT(codes_seen["xy folding remove"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["xy folding remove"][0], 0);
    EXPECT_GT(codes_seen["inverse zero focal remove"][VEK_ERR_DIVISION_BY_ZERO], 0);
    EXPECT_GT(codes_seen["linear add"][VEK_ERR_DIVISION_BY_ZERO], 0);
    EXPECT_GT(codes_seen["affine add"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["card no root add"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["card linear add"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["card zero normaliser remove"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["st map f add"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["fixed corner remove"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["fixed corner inverse add"][VEK_ERR_DIVISION_BY_ZERO], 0);
    EXPECT_GT(codes_seen["bspline remove"][VEK_ERR_OUTSIDE_MODEL], 0);
    EXPECT_GT(codes_seen["bspline inverse add"][VEK_ERR_OUTSIDE_MODEL], 0);
    for (auto& [name, codes] : codes_seen) {
        if (name.find("zero focal") == std::string::npos) {
            EXPECT_GT(codes[0], 1000) << name;
        }
    }
}

// The models with eight-float lanes, through both widths: special points (not finite, no depth, on the
// principal point, at and beyond the radius limit, overflowing) at every lane of whole groups of 16 and of
// partly active stretches; each width gives the per-point bits and codes, and on an AVX2 processor the wide
// run is another code path than the four-float one.
TEST(CameraRuns, WideLanesOfTheRadialAndXyModelsEqualThePointOperationsOnSpecialPoints) {
    const float zh = 1.5f, fx = 900, fy = 700, x0 = 640.5f, y0 = 360.25f;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> models = {
        {"radial1", build(VEK_CAMERA_RADIAL_DISTORTION_1, zh, fx, fy, x0, y0, {-0.1})},
        {"radial1 none", build(VEK_CAMERA_RADIAL_DISTORTION_1, zh, fx, fy, x0, y0, {0})},
        {"radial2", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {-0.1, 0.02})},
        {"radial2 flat beyond", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {-0.3, 0.01})},
        {"radial3", build(VEK_CAMERA_RADIAL_DISTORTION_3, zh, fx, fy, x0, y0, {-0.2, 0.05, -0.01})},
        {"xy", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {-0.08, -0.1, -0.1, -0.12})},
        {"xy folding", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {0.6, -1.1, 0.9, -1.4})},
        {"radial2 strong", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {-100, 0})},
        {"xy strong", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {100, 100, 100, 100})},
        {"xy singular at (0.5, 0)", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {0, 0, -4, 0})},
        {"radial2 moustache", build(VEK_CAMERA_RADIAL_DISTORTION_2, zh, fx, fy, x0, y0, {0.3, -0.15})},
        {"xy crossed", build(VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0, {0.3, -0.3, -0.3, 0.3})},
    };
    struct Special {
        float u, v, z; // normalised offsets from the principal point, and the depth (0: zh)
    };
    const Special specials[] = {{nan, 0.2f, 0},  {0.1f, inf, 0},    {-inf, 0.1f, 0}, {0.3f, 0.2f, nan},
                                {0.3f, 0.2f, -0.0f}, {0.3f, 0.2f, 1e-36f}, {0, 0, 0},    {1e-3f, -1e-3f, 0},
                                {0.9f, 0.8f, 0}, {1.1f, -0.3f, 0},   {3, 4, 0},      {-40, 25, 0},
                                {1e30f, 1e30f, 0}, {0.2f, -0.1f, -1}, {0.2f, 0.1f, 1}, {0.5f, 0.5f, 0.75f},
                                {0.5f, 0, 0},    {1e-5f, 2e-5f, 0},   {3e-3f, -4e-3f, 0},
                                // in a moustache lens's ring, and far out
                                {0.8244f, 1.0992f, 0}, {-2.16914058f, -0.657421827f, 0}};
    const bool avx2 = __builtin_cpu_supports("avx2");
    int wide_runs = 0;
    for (const Case& k : models) {
        for (const bool remove : {true, false}) {
            const Vek_CameraRun_f narrow = remove ? vek_cameraf_remove_distortion_run(&k.camera, false)
                                                  : vek_cameraf_add_distortion_run(&k.camera, false);
            const Vek_CameraRun_f wide = remove ? vek_cameraf_remove_distortion_run(&k.camera, true)
                                                : vek_cameraf_add_distortion_run(&k.camera, true);
            ASSERT_NE(narrow, nullptr) << k.name;
            ASSERT_NE(wide, nullptr) << k.name;
            wide_runs += wide != narrow;
            // 16 plain points, each special point at each place among them, all active and every third not.
            for (int place = 0; place < 16; ++place)
                for (const Special& p : specials)
                    for (const Vek_CameraRun_f run : {narrow, wide})
                        for (const bool gaps : {false, true}) {
                            constexpr int n = 37;
                            std::vector<float> x(n), y(n), z(n, k.camera.zh);
                            std::vector<uint8_t> active(n, 1);
                            std::vector<int> code(n, -12345);
                            for (int i = 0; i < n; ++i) {
                                x[i] = x0 + fx * 0.02f * float(i - 18);
                                y[i] = y0 - fy * 0.015f * float(i - 11);
                                if (gaps && i % 3 == 1) active[i] = 0;
                            }
                            x[place] = x0 + fx * p.u;
                            y[place] = y0 + fy * p.v;
                            if (p.z != 0 || std::signbit(p.z) || p.z != p.z) z[place] = p.z;
                            active[place] = 1;
                            const std::vector<float> xi = x, yi = y, zi = z;
                            run(&k.camera, n, x.data(), y.data(), z.data(), active.data(), code.data());
                            for (int i = 0; i < n; ++i) {
                                const std::string where = k.name + (remove ? " remove" : " add") +
                                                          (run == wide ? " wide" : "") + " place " +
                                                          std::to_string(place) + " point " + std::to_string(i);
                                if (!active[i]) {
                                    ASSERT_EQ(code[i], -12345) << where;
                                    continue;
                                }
                                const Outcome o = per_point(k.camera, remove, xi[i], yi[i], zi[i]);
                                ASSERT_EQ(code[i], o.code) << where;
                                ASSERT_TRUE(same_bits(x[i], o.x) && same_bits(y[i], o.y) && same_bits(z[i], o.z))
                                    << where << ": run (" << x[i] << ", " << y[i] << ", " << z[i] << "), point ("
                                    << o.x << ", " << o.y << ", " << o.z << ")";
                            }
                        }
        }
    }
    // Additions of every model and the Newton removals of two, three and x/y terms; the cubic is solved point
    // by point.
    if (avx2) {
        EXPECT_EQ(wide_runs, 2 * int(models.size()) - 2);
    }
}

#if defined(VEK_CAMERA_WIDE_LANES)
__attribute__((target("avx2"))) void wide_roots(const float* in, float* out) {
    vek_camera_lanes::eight::store(out, vek_camera_lanes::eight::root(vek_camera_lanes::eight::load(in)));
}
#endif

// The lanes take the float root where the models round the double root to float: the same bits for every
// float (checked over all 2^32 once; here random bit patterns and the special values), in both widths.
TEST(CameraRuns, LaneRootsAreTheDoubleRootsRounded) {
    std::mt19937 random(11);
    const uint32_t specials[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x007fffffu, 0x00800000u, 0x3f800000u,
                                 0x7f7fffffu, 0x7f800000u, 0xff800000u, 0xbf800000u, 0x7fc00000u, 0x80000001u};
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (int i = 0; i < 1 << 20; ++i) {
        uint32_t bits[8];
        float in[8], narrow[8], wide[8];
        for (int j = 0; j < 8; ++j) bits[j] = i < 2 ? specials[(8 * i + j) % 12] : uint32_t(random());
        std::memcpy(in, bits, sizeof in);
        namespace four = vek_camera_lanes::four;
        for (int h = 0; h < 8; h += 4) four::store(narrow + h, four::root(four::load(in + h)));
        std::memcpy(wide, narrow, sizeof wide);
#if defined(VEK_CAMERA_WIDE_LANES)
        if (avx2) wide_roots(in, wide);
#endif
        for (int j = 0; j < 8; ++j) {
            const float expected = float(std::sqrt(double(in[j])));
            ASSERT_TRUE(same_bits(narrow[j], expected) && same_bits(wide[j], expected)) << std::hex << bits[j];
        }
    }
}

// A per-point operation that fails on negative x by registering its code instead of storing it.
int registering_removal(const Vek_Camera_f*, const Vek_Vector3_f* in, Vek_Vector3_f* out, Vek_PositionState_f*,
                        int*) {
    if (in->x < 0) {
        vek_err_raise("point_remove_distortion", VEK_ERR_NOT_IMPLEMENTED, "test", __LINE__);
        return 0;
    }
    *out = Vek_Vector3_f{in->x + 1, in->y, in->z};
    return 1;
}

TEST(CameraRuns, PointByPointFailureWithoutACodeDoesNotReadAsSuccess) {
    vek_test::TraceOn trace;
    const Vek_Camera_f camera{};
    float x[3] = {1, -1, 2}, y[3] = {0, 0, 0}, z[3] = {1, 1, 1};
    const uint8_t active[3] = {1, 1, 0};
    int code[3] = {7, 7, 7};
    vek_camera_point_by_point<&registering_removal>(&camera, 3, x, y, z, active, code);
    EXPECT_EQ(code[0], 0);
    EXPECT_EQ(x[0], 2.0f);
    EXPECT_EQ(code[1], VEK_CAMERA_RUN_UNREPORTED);
    EXPECT_EQ(x[1], -1.0f) << "a failed point keeps its coordinates";
    EXPECT_EQ(code[2], 7) << "an inactive point is not touched";
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED) << "the operation's own registration stays";
}

// The runs' one-coefficient cubic against the per-point solver, radius by radius: the same success and the
// same factor bits, on both sides of K1 = 0, with and without the division by K1, from the small radius
// threshold to far beyond any limit.
TEST(CameraRuns, OneCoefficientCubicOfTheRunsEqualsThePerPointSolver) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float coefficients[] = {0.1f, 0.25f, 1.0f, 1e-4f, 3.7f, 1e-7f, -0.1f, -0.2f, -1.0f, -1e-4f, -3.7f, 0.0f, nan};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> exponent(-2.0f, 2.0f);
    for (const float K1 : coefficients) {
        const vek_radial_detail::PlainCubic plain{double(K1)};
        const vek_radial_detail::FastCubicF fast(K1);
        int solved = 0;
        for (int i = 0; i < 200000; ++i) {
            // A dense sweep of radii, then random ones over four decades.
            const float rd = i < 100000 ? 0.01f + float(i) * 2e-5f : std::pow(10.0f, exponent(random));
            float expected = -1, got = -2;
            const bool ok = plain.factor(double(rd), &expected);
            ASSERT_EQ(fast.factor(double(rd), &got), ok) << "K1 " << K1 << " rd " << rd;
            if (ok) {
                ASSERT_TRUE(same_bits(got, expected)) << "K1 " << K1 << " rd " << rd << ": " << got << " " << expected;
                ++solved;
            }
        }
        if (K1 == K1) {
            EXPECT_GT(solved, 1000) << K1;
        }
    }
}

// The one-coefficient removal (type 1) and the inverse one's addition (type 4) with a caller's memo of solved
// radii: points mirrored about the principal point (which share radii bit for bit), passed again and again
// through one memo, and random points between (not finite ones and those without a solution among them), keep
// the per-point bits and codes; only those camera types offer the runs.
TEST(CameraRuns, OneCoefficientMemoRunEqualsThePerPointOperation) {
    PointSource source;
    for (const Case& k : cases()) {
        for (const bool remove : {true, false}) {
            const bool memo_type = k.name.rfind(remove ? "radial1" : "inverse", 0) == 0;
            const Vek_CameraMemoRun_f run = remove ? vek_cameraf_remove_distortion_memo_run(&k.camera)
                                                   : vek_cameraf_add_distortion_memo_run(&k.camera);
            EXPECT_EQ(run != nullptr, memo_type) << k.name;
            if (!run) continue;
            auto memo = std::make_unique<Vek_RadiusMemo_f>();
            constexpr int n = 600;
            std::vector<float> x_in(n), y_in(n), z_in(n, k.camera.zh);
            for (int i = 0; i < n; i += 2) {
                x_in[i] = source.pick(k.camera, true);
                y_in[i] = source.pick(k.camera, false);
                // The mirror image within the row, as a centred frame has it.
                x_in[i + 1] = i % 4 ? source.pick(k.camera, true) : 2 * k.camera.x0 - x_in[i];
                y_in[i + 1] = y_in[i];
                if (i % 10 == 8) z_in[i + 1] = source.depth(k.camera); // zero, negative and NaN depths too
                if (i % 50 == 24) {
                    // A NaN whose radius can keep every bit set: the bits of an empty memo slot.
                    const uint32_t all_ones = 0xFFFFFFFFu;
                    std::memcpy(&x_in[i], &all_ones, sizeof all_ones);
                }
            }
            // Passes: the table alone; the rows kept; the mirrored row (y mirrored) read from them; rows holding
            // other radii and nonsense factors, which must not be taken.
            std::vector<Vek_RadiusMemo_f::Slot> kept(n), junk(n);
            for (int i = 0; i < n; ++i) junk[i] = {uint32_t(source.random()), float(i)};
            int hits_possible = 0, solved = 0, no_solution = 0;
            for (int pass = 0; pass < 5; ++pass) {
                memo->own_row = pass == 1 ? kept.data() : nullptr;
                memo->mirror_row = pass == 2 ? kept.data() : pass == 3 ? junk.data() : nullptr;
                if (pass == 4) memo = std::make_unique<Vek_RadiusMemo_f>(); // a fresh table with the same junk rows
                if (pass == 4) memo->mirror_row = junk.data();
                std::vector<float> y_pass = y_in;
                if (pass == 2)
                    for (float& v : y_pass) v = 2 * k.camera.y0 - v;
                std::vector<float> x = x_in, y = y_pass, z = z_in;
                std::vector<uint8_t> active(n, 1);
                for (int i = 0; i < n; i += 7) active[i] = pass == 0; // inactive points keep their places
                std::vector<int> code(n, -12345);
                run(&k.camera, memo.get(), n, x.data(), y.data(), z.data(), active.data(), code.data());
                for (int i = 0; i < n; ++i) {
                    if (!active[i]) continue;
                    const Outcome o = per_point(k.camera, remove, x_in[i], y_pass[i], z_in[i]);
                    const std::string where = k.name + " pass " + std::to_string(pass) + " point " + std::to_string(i);
                    ASSERT_EQ(code[i], o.code) << where;
                    ASSERT_TRUE(same_bits(x[i], o.x) && same_bits(y[i], o.y) && same_bits(z[i], o.z)) << where;
                    solved += o.code == 0;
                    no_solution += o.code == VEK_ERR_NO_DISTORTION_SOLUTION;
                }
            }
            for (int i = 0; i < n; i += 4) hits_possible += x_in[i + 1] - k.camera.x0 == k.camera.x0 - x_in[i];
            EXPECT_GT(hits_possible, n / 8) << k.name;
            if (k.camera.fx != 0) {
                EXPECT_GT(solved, n) << k.name;
                EXPECT_GT(no_solution, 0) << k.name << ": points without a solution fail as they do alone";
            }
        }
    }
    Vek_Camera_f c = build(VEK_CAMERA_RADIAL_DISTORTION_1, 1, 900, 700, 640, 360, {-0.1});
    c.point_remove_distortion = cases()[0].camera.point_remove_distortion;
    EXPECT_EQ(vek_cameraf_remove_distortion_memo_run(&c), nullptr) << "a replaced removal has no memo run";
    Vek_Camera_f inverse = build(VEK_CAMERA_RADIAL_DISTORTION_1_INV, 1, 900, 700, 640, 360, {0.1});
    inverse.point_add_distortion = cases()[0].camera.point_add_distortion;
    EXPECT_EQ(vek_cameraf_add_distortion_memo_run(&inverse), nullptr) << "a replaced addition has no memo run";
}

// Near the largest radius a negative K1 can reach, 2 / (3 sqrt(-3 K1)), the two positive roots meet and the
// cubic's angle theta falls to 0: the runs skip the larger root's cos from theta = 0.1 on. Dense radii on both
// sides of that angle and up to the double root must keep the per-point solver's bits.
TEST(CameraRuns, OneCoefficientCubicKeepsTheSolversRootNearTheDoubleRoot) {
    for (const float K1 : {-0.1f, -0.37f, -1.0f, -2.5f, -1e-3f}) {
        const vek_radial_detail::PlainCubic plain{double(K1)};
        const vek_radial_detail::FastCubicF fast(K1);
        const double limit = 2.0 / (3.0 * std::sqrt(-3.0 * double(K1)));
        int small_angle = 0, large_angle = 0;
        for (int i = 0; i <= 200000; ++i) {
            const float rd = float(limit * (0.97 + 0.0300001 * i / 200000.0));
            // theta as the solver forms it: cos theta = r / q^(3/2) with r = 27 (rd / K1) / 54, q = 1 / (3 |K1|).
            const double q = -1.0 / (3.0 * double(K1)), r = -double(rd) / double(K1) / 2.0;
            if (r * r < q * q * q) (std::acos(r / std::sqrt(q * q * q)) < 0.1 ? small_angle : large_angle)++;
            float expected = -1, got = -2;
            const bool ok = plain.factor(double(rd), &expected);
            ASSERT_EQ(fast.factor(double(rd), &got), ok) << "K1 " << K1 << " rd " << rd;
            if (ok) {
                ASSERT_TRUE(same_bits(got, expected)) << "K1 " << K1 << " rd " << rd;
            }
        }
        EXPECT_GT(small_angle, 1000) << K1;
        EXPECT_GT(large_angle, 1000) << K1;
    }
}

} // namespace

namespace {

// The ST-map runs where the lookups read the maps: points over the map and its border band, the pixel whose
// value is not finite among them, every element type, the same bits and codes as the per-point lookups.
TEST(CameraRuns, StMapRunsReadTheMapsAsTheLookupsDo) {
    std::mt19937 random(3);
    const float zh = 1.5f, x0 = 640.5f, y0 = 360.25f;
    std::uniform_real_distribution<float> across(x0 - 160, x0 + 160), down(y0 - 110, y0 + 110);
    for (const uint32_t type : {VEK_TYPE_US, VEK_TYPE_F, VEK_TYPE_D}) {
        const Vek_Camera_f c = st_camera(zh, 900, 700, x0, y0, type);
        for (const bool remove : {true, false}) {
            const Vek_CameraRun_f run =
                remove ? vek_cameraf_remove_distortion_run(&c) : vek_cameraf_add_distortion_run(&c);
            ASSERT_NE(run, nullptr);
            const int n = 4000;
            std::vector<float> x(n), y(n), z(n, zh);
            std::vector<uint8_t> active(n, 1);
            std::vector<int> code(n, -1);
            for (int i = 0; i < n; ++i) {
                x[i] = across(random);
                y[i] = down(random);
                if (i % 97 == 0) x[i] = x0 - 150 + 7.5f, y[i] = y0 - 100 + 9.5f; // the pixel of 1e300
            }
            const std::vector<float> xi = x, yi = y;
            run(&c, n, x.data(), y.data(), z.data(), active.data(), code.data());
            int interpolated = 0;
            for (int i = 0; i < n; ++i) {
                const Outcome o = per_point(c, remove, xi[i], yi[i], zh);
                ASSERT_EQ(code[i], o.code) << i;
                ASSERT_TRUE(same_bits(x[i], o.x) && same_bits(y[i], o.y) && same_bits(z[i], o.z)) << i;
                interpolated += o.code == 0 && std::fabs(o.x - (xi[i] + 150 - x0)) > 1e-3f;
            }
            EXPECT_GT(interpolated, n / 2) << type;
        }
    }
}

} // namespace

// The addition on a row's plain centres equals the per-point addition of each centre (c + 0.5, r + 0.5, zh):
// positions bit for bit, codes only when some point has one, nothing written past the row's end. Rows of every
// length against both lane widths, at zero, negative and not-finite depths, near 2^23 and left of column 0.
TEST(CameraRuns, RowRunsOfTheAdditionEqualThePerPointAdditionOfEachCentre) {
    struct Row {
        int32_t r, c0;
        int n;
        float zh;
        bool own_zh; // at the camera's own zh
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {{360, 0, 256, 0, true},   {0, 1, 255, 0, true},      {-3, -20, 37, 1, false},
                        {100, 600, 1, 0, true},   {7, 3, 0, 0, true},        {719, 1200, 17, 0, true},
                        {5, 9, 23, -1.5f, false}, {40, 30, 9, 0.0f, false},  {41, 30, 12, -0.0f, false},
                        {42, 900, 15, nan, false}, {8388000, 8388607 - 41, 41, 0, true},
                        {-8388607, -8388607, 64, 2, false}};
    const bool avx2 = __builtin_cpu_supports("avx2");
    int checked = 0, coded = 0;
    for (const Case& k : cases())
        for (const bool wide : {false, true}) {
            const Vek_CameraRowRun_f run = vek_cameraf_add_distortion_row_run(&k.camera, wide);
            const Vek_CameraType t = k.camera.type;
            if (t == VEK_CAMERA_RADIAL_DISTORTION_1 || t == VEK_CAMERA_RADIAL_DISTORTION_2 ||
                t == VEK_CAMERA_RADIAL_DISTORTION_3 || t == VEK_CAMERA_XY_DISTORTION_4) {
                ASSERT_NE(run, nullptr) << k.name;
                if (avx2) {
                    EXPECT_EQ(run == vek_cameraf_add_distortion_row_run(&k.camera, false), !wide) << k.name;
                }
            }
            if (!run) continue;
            for (const Row& row : rows) {
                const float zh = row.own_zh ? k.camera.zh : row.zh;
                constexpr int kPad = 16;
                const float fill = 12345.0f;
                std::vector<float> x(size_t(row.n + kPad), fill), y(size_t(row.n + kPad), fill);
                std::vector<int> code(size_t(row.n + kPad), 777);
                const bool any = run(&k.camera, row.r, row.c0, row.n, zh, x.data(), y.data(), code.data());
                bool expect_any = false;
                for (int i = 0; i < row.n; ++i) {
                    const Outcome o =
                        per_point(k.camera, false, float(row.c0 + i) + 0.5f, float(row.r) + 0.5f, zh);
                    const std::string what = k.name + (wide ? " wide" : "") + " row " + std::to_string(row.r) +
                                             " column " + std::to_string(row.c0 + i);
                    ASSERT_TRUE(same_bits(x[size_t(i)], o.x) && same_bits(y[size_t(i)], o.y))
                        << what << ": " << x[size_t(i)] << ", " << y[size_t(i)] << " against " << o.x << ", " << o.y;
                    if (any) {
                        ASSERT_EQ(code[size_t(i)], o.code) << what;
                    }
                    expect_any = expect_any || o.code != 0;
                    ++checked;
                }
                ASSERT_EQ(any, expect_any) << k.name << " row " << row.r;
                coded += any;
                for (int i = row.n; i < row.n + kPad; ++i)
                    ASSERT_TRUE(x[size_t(i)] == fill && y[size_t(i)] == fill && code[size_t(i)] == 777)
                        << k.name << ": written past the row's end";
                for (int i = 0; i < row.n && !any; ++i) ASSERT_EQ(code[size_t(i)], 777) << k.name;
            }
        }
    EXPECT_GT(checked, 10000);
    EXPECT_GT(coded, 0);
}

namespace {

// Each distortion model with every coefficient 0 at a 160-pixel frame whose focal length is no round number
// (a 35.7 film back): a pinhole camera.
struct ZeroModel {
    const char* name;
    Vek_CameraType type;
    int coefficients;
};
const ZeroModel kZeroModels[] = {{"radial1", VEK_CAMERA_RADIAL_DISTORTION_1, 1},
                                 {"radial2", VEK_CAMERA_RADIAL_DISTORTION_2, 2},
                                 {"radial3", VEK_CAMERA_RADIAL_DISTORTION_3, 3},
                                 {"inverse", VEK_CAMERA_RADIAL_DISTORTION_1_INV, 1},
                                 {"xy", VEK_CAMERA_XY_DISTORTION_4, 4}};

template <class Camera, class Real>
int build_zero(Camera* c, Vek_CameraType type, int coefficients, Real zh, Real fx, Real fy, Real x0, Real y0) {
    auto build = [&](auto... k) {
        if constexpr (std::is_same_v<Camera, Vek_Camera>) return vek_camera_build_va(c, type, zh, fx, fy, x0, y0, k...);
        else return vek_cameraf_build_va(c, type, zh, fx, fy, x0, y0, k...);
    };
    switch (coefficients) {
    case 1: return build(0.0);
    case 2: return build(0.0, 0.0);
    case 3: return build(0.0, 0.0, 0.0);
    default: return build(0.0, 0.0, 0.0, 0.0);
    }
}

} // namespace

// Without coefficients the removal and the addition only bring a point to depth zh, bit for bit, in both
// precisions, per point and through every run: the way through the normalised coordinates and back rounds,
// and a pixel centre at the frame's left edge landed outside it.
TEST(CameraRuns, WithoutCoefficientsAPointOnlyComesToDepthZh) {
    const double zh = 80, fx = 25.0 * 160 / 35.7, fy = fx * 1.0026, x0 = 80, y0 = 45;
    for (const ZeroModel& m : kZeroModels) {
        Vek_Camera cd{};
        Vek_Camera_f cf{};
        ASSERT_TRUE(build_zero(&cd, m.type, m.coefficients, zh, fx, fy, x0, y0)) << m.name;
        ASSERT_TRUE(build_zero(&cf, m.type, m.coefficients, float(zh), float(fx), float(fy), float(x0), float(y0)))
            << m.name;
        for (const double depth : {zh, 2 * zh, 1.0}) {
            std::vector<float> xs, ys;
            for (int c = 0; c < 160; ++c)
                for (double r : {0.5, 44.5, 89.5}) {
                    xs.push_back(float(c + 0.5) * float(depth) / float(zh));
                    ys.push_back(float(r) * float(depth) / float(zh));
                }
            const int n = int(xs.size());
            for (const bool remove : {true, false}) {
                const std::string where =
                    std::string(m.name) + (remove ? " remove" : " add") + " at depth " + std::to_string(depth);
                for (int i = 0; i < n; ++i) {
                    const Vek_Vector3 in{double(xs[size_t(i)]), double(ys[size_t(i)]), depth};
                    Vek_Vector3 out{};
                    int slot = 0;
                    ASSERT_TRUE(remove ? cd.point_remove_distortion(&cd, &in, &out, nullptr, &slot)
                                       : cd.point_add_distortion(&cd, &in, &out, nullptr, &slot))
                        << where;
                    EXPECT_TRUE(out.x == zh * in.x / depth && out.y == zh * in.y / depth && out.z == zh)
                        << where << " double at " << in.x << ", " << in.y << ": " << out.x << ", " << out.y;
                    const Outcome o = per_point(cf, remove, xs[size_t(i)], ys[size_t(i)], float(depth));
                    const float ex = float(zh) * xs[size_t(i)] / float(depth);
                    const float ey = float(zh) * ys[size_t(i)] / float(depth);
                    ASSERT_EQ(o.code, 0) << where;
                    EXPECT_TRUE(same_bits(o.x, ex) && same_bits(o.y, ey) && o.z == float(zh))
                        << where << " single at " << xs[size_t(i)] << ", " << ys[size_t(i)] << ": " << o.x << ", "
                        << o.y;
                }
                // The runs, four-lane, wide and with a memo, give the same bits.
                std::vector<std::pair<std::string, std::function<void(float*, float*, float*, int*)>>> runs;
                for (const bool wide : {false, true}) {
                    const Vek_CameraRun_f run = remove ? vek_cameraf_remove_distortion_run(&cf, wide)
                                                       : vek_cameraf_add_distortion_run(&cf, wide);
                    ASSERT_NE(run, nullptr) << where;
                    runs.push_back({wide ? "wide run" : "run", [&, run](float* x, float* y, float* z, int* code) {
                                        std::vector<uint8_t> active(size_t(n), 1);
                                        run(&cf, n, x, y, z, active.data(), code);
                                    }});
                }
                const Vek_CameraMemoRun_f memo_run =
                    remove ? vek_cameraf_remove_distortion_memo_run(&cf) : vek_cameraf_add_distortion_memo_run(&cf);
                if (memo_run)
                    runs.push_back({"memo run", [&](float* x, float* y, float* z, int* code) {
                                        auto memo = std::make_unique<Vek_RadiusMemo_f>();
                                        std::vector<uint8_t> active(size_t(n), 1);
                                        memo_run(&cf, memo.get(), n, x, y, z, active.data(), code);
                                    }});
                for (const auto& [name, run] : runs) {
                    std::vector<float> x = xs, y = ys;
                    const std::vector<float> depths(static_cast<size_t>(n), static_cast<float>(depth));
                    std::vector<float> z = depths;
                    std::vector<int> code(size_t(n), 0);
                    run(x.data(), y.data(), z.data(), code.data());
                    for (int i = 0; i < n; ++i) {
                        const float ex = float(zh) * xs[size_t(i)] / float(depth);
                        const float ey = float(zh) * ys[size_t(i)] / float(depth);
                        ASSERT_TRUE(code[size_t(i)] == 0 && same_bits(x[size_t(i)], ex) &&
                                    same_bits(y[size_t(i)], ey) && z[size_t(i)] == float(zh))
                            << where << " " << name << " at " << xs[size_t(i)] << ", " << ys[size_t(i)] << ": "
                            << x[size_t(i)] << ", " << y[size_t(i)];
                    }
                }
            }
        }
    }
}
