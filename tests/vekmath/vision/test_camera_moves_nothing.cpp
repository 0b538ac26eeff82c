// Whether a camera's distortion moves nothing within a normalised radius: where the rule says so, each distorting
// model projects and back-projects every point of that disc exactly as the linear camera of the same fields does,
// in both precisions (the rule for single precision only: in single precision); without coefficients it says so at
// any radius; models it does not know are never said to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>

#include "camera_test_support.h"
#include "vekmath/vision/camera.h"
#include "vekmath/vision/camera_linear.h"

namespace {

// One coefficient of a model, set alone: its position among the builder's `count` coefficients and the power of
// the normalised radius it multiplies.
struct Slot {
    const char* name;
    Vek_CameraType type;
    int count, index, power;
};
const Slot kSlots[] = {{"radial1_K1", VEK_CAMERA_RADIAL_DISTORTION_1, 1, 0, 2},
                       {"radial2_K1", VEK_CAMERA_RADIAL_DISTORTION_2, 2, 0, 2},
                       {"radial2_K2", VEK_CAMERA_RADIAL_DISTORTION_2, 2, 1, 4},
                       {"radial3_K1", VEK_CAMERA_RADIAL_DISTORTION_3, 3, 0, 2},
                       {"radial3_K2", VEK_CAMERA_RADIAL_DISTORTION_3, 3, 1, 4},
                       {"radial3_K3", VEK_CAMERA_RADIAL_DISTORTION_3, 3, 2, 6},
                       {"inverse_K1", VEK_CAMERA_RADIAL_DISTORTION_1_INV, 1, 0, 2},
                       {"xy_cxx", VEK_CAMERA_XY_DISTORTION_4, 4, 0, 2},
                       {"xy_cxy", VEK_CAMERA_XY_DISTORTION_4, 4, 1, 2},
                       {"xy_cyx", VEK_CAMERA_XY_DISTORTION_4, 4, 2, 2},
                       {"xy_cyy", VEK_CAMERA_XY_DISTORTION_4, 4, 3, 2}};

// A 1920 x 1080 frame's camera, its centre off the pixel grid and its focal lengths unequal and no round numbers.
constexpr double kZh = 960, kFx = 1333.3, kFy = 1351.7, kX0 = 961.3, kY0 = 537.9;

template <class Camera> int build(Camera* c, const Slot& s, double value) {
    double k[4] = {0, 0, 0, 0};
    k[s.index] = value;
    auto with = [&](auto... coefficients) {
        if constexpr (std::is_same_v<Camera, Vek_Camera>)
            return vek_camera_build_va(c, s.type, kZh, kFx, kFy, kX0, kY0, coefficients...);
        else
            return vek_cameraf_build_va(c, s.type, float(kZh), float(kFx), float(kFy), float(kX0), kY0,
                                        coefficients...);
    };
    switch (s.count) {
    case 1: return with(k[0]);
    case 2: return with(k[0], k[1]);
    case 3: return with(k[0], k[1], k[2]);
    default: return with(k[0], k[1], k[2], k[3]);
    }
}
int build_linear(Vek_Camera* c) { return vek_camera_build_linear(c, kZh, kFx, kFy, kX0, kY0); }
int build_linear(Vek_Camera_f* c) {
    return vek_cameraf_build_linear(c, float(kZh), float(kFx), float(kFy), float(kX0), float(kY0));
}

bool still(const Slot& s, double value, double radius, Vek_CameraRounding rounding) {
    Vek_Camera c{};
    EXPECT_TRUE(build(&c, s, value));
    return vek_camera_moves_nothing_within(&c, radius, rounding) != 0;
}

// The coefficient of the given sign farthest from 0 that the rule still lets move nothing within the radius,
// found by halving from 0 (still) and a coefficient that makes the term 1 (moving).
double largest_still(const Slot& s, double sign, double radius,
                     Vek_CameraRounding rounding = VEK_CAMERA_ROUNDING_EITHER) {
    double inside = 0, outside = sign / std::pow(radius, s.power);
    EXPECT_FALSE(still(s, outside, radius, rounding)) << s.name;
    for (;;) {
        const double middle = inside + (outside - inside) / 2;
        if (middle == inside || middle == outside) return inside;
        (still(s, middle, radius, rounding) ? inside : outside) = middle;
    }
}

template <class Vector3> bool same_bits(const Vector3& a, const Vector3& b) {
    return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof a.z) == 0;
}

// Counts the points of the disc (on its rim and within) that the camera projects or back-projects otherwise than
// the linear camera of its fields; every operation must succeed.
template <class Camera> int moved_points(const Camera& c, double radius, const std::string& where) {
    using Vector3 = std::conditional_t<std::is_same_v<Camera, Vek_Camera>, Vek_Vector3, Vek_Vector3_f>;
    using Real = decltype(Vector3::x);
    Camera linear{};
    EXPECT_TRUE(build_linear(&linear));
    int moved = 0;
    for (double part : {1.0, 0.999, 0.5, 0.1})
        for (int step = 0; step < 48; ++step) {
            const double angle = step * (M_PI / 24);
            const Vector3 scene{Real(part * radius * std::cos(angle)), Real(part * radius * std::sin(angle)), 1};
            Vector3 image{}, plain_image{}, back{}, plain_back{};
            int error = 0;
            EXPECT_TRUE(call_point_operation(c, 0, &scene, &image, &error)) << where << ": error " << error;
            EXPECT_TRUE(call_point_operation(linear, 0, &scene, &plain_image, &error)) << where;
            EXPECT_TRUE(call_point_operation(c, 1, &plain_image, &back, &error)) << where << ": error " << error;
            EXPECT_TRUE(call_point_operation(linear, 1, &plain_image, &plain_back, &error)) << where;
            moved += !same_bits(image, plain_image) + !same_bits(back, plain_back);
        }
    return moved;
}

std::string slot_name(const testing::TestParamInfo<Slot>& info) { return info.param.name; }
void PrintTo(const Slot& s, std::ostream* os) { *os << s.name; }

class StillCoefficient : public testing::TestWithParam<Slot> {};

// At the rule's own edge, with either sign, the model moves no point of the disc in either precision; 2^10 times
// further out it moves some (the comparison sees a displacement).
TEST_P(StillCoefficient, MovesNoPointOfTheDiscWhereTheRuleSaysSo) {
    const Slot& s = GetParam();
    for (double radius : {0.05, 0.8, 3.0, 40.0})
        for (double sign : {1.0, -1.0}) {
            const double k = largest_still(s, sign, radius);
            const std::string where = std::string(s.name) + " = " + std::to_string(k) + " within " +
                                      std::to_string(radius);
            Vek_Camera c{}, far{};
            Vek_Camera_f cf{};
            ASSERT_TRUE(build(&c, s, k));
            ASSERT_TRUE(build(&cf, s, k));
            EXPECT_EQ(moved_points(c, radius, where), 0) << where << ", double";
            EXPECT_EQ(moved_points(cf, radius, where), 0) << where << ", single";
            ASSERT_TRUE(build(&far, s, std::ldexp(k, 10)));
            EXPECT_FALSE(vek_camera_moves_nothing_within(&far, radius)) << where;
            EXPECT_GT(moved_points(far, radius, where), 0) << where << ", 2^10 times the coefficient";
        }
}

// Without coefficients nothing moves at any radius, the linear camera's included; a coefficient with a radius
// that is not finite says nothing.
TEST_P(StillCoefficient, WithoutCoefficientsAtAnyRadius) {
    const Slot& s = GetParam();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Vek_Camera zero{}, tiny{};
    ASSERT_TRUE(build(&zero, s, 0.0));
    ASSERT_TRUE(build(&tiny, s, 1e-300));
    for (double radius : {0.0, 1.0, 1e300, inf, nan})
        EXPECT_TRUE(vek_camera_moves_nothing_within(&zero, radius)) << s.name << " within " << radius;
    for (double radius : {0.0, 1.0, inf, nan})
        EXPECT_EQ(vek_camera_moves_nothing_within(&tiny, radius) != 0, std::isfinite(radius))
            << s.name << " = 1e-300 within " << radius;
}

// The rule for work in single precision only: at its edge, with either sign, the single-precision camera moves no
// point of the disc (its factor rounds to 1 there), while the double one moves some; 2^10 times further out the
// single one moves some too. The bound, 2^-26, lies 2^29 above the one for either precision.
TEST_P(StillCoefficient, SinglePrecisionRuleMovesNoPointInSinglePrecision) {
    const Slot& s = GetParam();
    for (double radius : {0.05, 0.8, 3.0, 40.0})
        for (double sign : {1.0, -1.0}) {
            const double k = largest_still(s, sign, radius, VEK_CAMERA_ROUNDING_SINGLE);
            const std::string where = std::string(s.name) + " = " + std::to_string(k) + " within " +
                                      std::to_string(radius);
            EXPECT_NEAR(std::fabs(k) * std::pow(radius, s.power), 0x1p-26, 0x1p-60) << where;
            Vek_Camera c{}, far{};
            Vek_Camera_f cf{}, farf{};
            ASSERT_TRUE(build(&c, s, k));
            ASSERT_TRUE(build(&cf, s, k));
            EXPECT_FALSE(vek_camera_moves_nothing_within(&c, radius)) << where << ": still for either precision";
            EXPECT_EQ(moved_points(cf, radius, where), 0) << where << ", single";
            EXPECT_GT(moved_points(c, radius, where), 0) << where << ", double";
            ASSERT_TRUE(build(&far, s, std::ldexp(k, 10)));
            ASSERT_TRUE(build(&farf, s, std::ldexp(k, 10)));
            EXPECT_FALSE(vek_camera_moves_nothing_within(&far, radius, VEK_CAMERA_ROUNDING_SINGLE)) << where;
            EXPECT_GT(moved_points(farf, radius, where), 0) << where << ", single, 2^10 times the coefficient";
        }
}

INSTANTIATE_TEST_SUITE_P(EachCoefficient, StillCoefficient, testing::ValuesIn(kSlots), slot_name);

TEST(StillCamera, LinearAlwaysAndModelsThatDoNotSayNever) {
    Vek_Camera linear{}, fisheye{};
    ASSERT_TRUE(build_linear(&linear));
    ASSERT_TRUE(vek_camera_build_va(&fisheye, VEK_CAMERA_STEREOGRAPHIC, kZh, kFx, kFy, kX0, kY0));
    for (double radius : {0.0, 0.5, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(vek_camera_moves_nothing_within(&linear, radius)) << radius;
        EXPECT_FALSE(vek_camera_moves_nothing_within(&fisheye, radius)) << radius;
    }
}

} // namespace
