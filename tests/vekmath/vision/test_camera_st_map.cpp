// ST-map camera in both precisions: lookups against scipy's bilinear interpolation, the map's border band and
// positions that are not numbers, Jacobians against central differences, the builder's refusals and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "python_oracle.h"
#include "support/vek_trace.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera_st_map.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

using ImagePtr = MapImagePtr;

template <class Camera> struct StMap;
template <> struct StMap<Vek_Camera> {
    using Real = double;
    using V3 = Vek_Vector3;
    using M22 = Vek_Matrix22;
    static constexpr const char* builder = "vek_camera_build_ST_map";
    static constexpr const char* module = "vision\\camera_ST_map";
    static int build(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0, Vek_Image* d,
                     Vek_Image* u) {
        return vek_camera_build_ST_map(c, zh, fx, fy, x0, y0, d, u);
    }
};
template <> struct StMap<Vek_Camera_f> {
    using Real = float;
    using V3 = Vek_Vector3_f;
    using M22 = Vek_Matrix22_f;
    static constexpr const char* builder = "vek_cameraf_build_ST_map";
    static constexpr const char* module = "vision\\cameraf_ST_map";
    static int build(Vek_Camera_f* c, double zh, double fx, double fy, double x0, double y0, Vek_Image* d,
                     Vek_Image* u) {
        return vek_cameraf_build_ST_map(c, float(zh), float(fx), float(fy), float(x0), float(y0), d, u);
    }
};

template <class Camera> class StMapCamera : public testing::Test {
public:
    using C = StMap<Camera>;
    using Real = typename C::Real;
    using V3 = typename C::V3;
    static Camera make(Vek_Image* d, Vek_Image* u, double zh = 1, double fx = 800, double fy = 700,
                       double x0 = 960, double y0 = 540) {
        Camera c{};
        EXPECT_NE(C::build(&c, zh, fx, fy, x0, y0, d, u), 0);
        return c;
    }
    static V3 distort(const Camera& c, bool add, double X, double Y, double z = 1) {
        // The image point (x, y, z) stands for the position (zh x / z, zh y / z).
        V3 p{Real(X * z / c.zh), Real(Y * z / c.zh), Real(z)};
        int error = 0;
        const int ok = add ? c.point_add_distortion(&c, &p, &p, nullptr, &error)
                           : c.point_remove_distortion(&c, &p, &p, nullptr, &error);
        EXPECT_NE(ok, 0) << error;
        return p;
    }
};
using Precisions = testing::Types<Vek_Camera, Vek_Camera_f>;
TYPED_TEST_SUITE(StMapCamera, Precisions);

// A us map whose pixels all hold (65535, 0) sends positions inside it to (2 x0, 0); positions in its outer
// half-pixel band or beyond, and positions that are not numbers or too far for a 32-bit index, pass unchanged.
TYPED_TEST(StMapCamera, MapOfOneValueAndPositionsOutsideIt) {
    using Real = typename TestFixture::Real;
    for (const uint32_t type : {VEK_TYPE_US, VEK_TYPE_F, VEK_TYPE_D}) {
        SCOPED_TRACE(type);
        const double s = type == VEK_TYPE_US ? 65535 : 1;
        ImagePtr map =
            make_st_map(VEK_FORMAT_RGB, type, 16, 12, [&](uint32_t, uint32_t) { return std::make_pair(s, 0.0); });
        const TypeParam c = this->make(map.get(), map.get());
        // The 16 x 12 map is centred on (960, 540): map position = image position - (952, 534).
        for (const auto& p :
             {std::make_pair(960.0, 540.0), std::make_pair(952.5, 534.5), std::make_pair(967.49, 545.49)}) {
            const auto q = this->distort(c, true, p.first, p.second, 2);
            EXPECT_EQ(q.x, Real(1920));
            EXPECT_EQ(q.y, Real(0));
            EXPECT_EQ(q.z, Real(1));
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const std::pair<double, double> outside[] = {{952.49, 540}, {967.5, 540}, {960, 545.5}, {5000, -700},
                                                     {4e9, 540}, {960, -1e12}, {nan, 540}};
        for (const auto& p : outside) {
            const auto q = this->distort(c, false, p.first, p.second);
            EXPECT_TRUE(q.x == Real(Real(p.first) - 952) || (q.x != q.x && p.first != p.first)) << p.first;
            EXPECT_EQ(q.y, Real(Real(p.second) - 534)) << p.first;
        }
    }
}

// A map pixel's centre takes that pixel's value exactly (weights 1 and 0); a map of exactly 2 x0 by 2 y0
// pixels has map positions equal to image positions.
TYPED_TEST(StMapCamera, PixelCentresTakeThePixelsValue) {
    using Real = typename TestFixture::Real;
    ImagePtr map = make_st_map(VEK_FORMAT_BGR, VEK_TYPE_D, 8, 6, [](uint32_t i, uint32_t j) {
        return std::make_pair(0.1 * i + 0.01 * j, 0.05 * j - 0.002 * i);
    });
    const TypeParam c = this->make(map.get(), map.get(), 1, 500, 500, 4, 3);
    for (uint32_t j = 0; j + 1 < 6; ++j)
        for (uint32_t i = 0; i + 1 < 8; ++i) {
            const auto q = this->distort(c, true, i + 0.5, j + 0.5);
            const double sv = 0.1 * i + 0.01 * j, tv = 0.05 * j - 0.002 * i;
            // d elements are scaled in double, also by the single-precision camera.
            EXPECT_EQ(q.x, Real(8 * sv)) << i << " " << j;
            EXPECT_EQ(q.y, Real(6 * tv)) << i << " " << j;
        }
}

// Interpolation between pixel centres against scipy.ndimage.map_coordinates(order=1) at (my - 0.5, mx - 0.5),
// for maps of every element type and a map larger than the image, to 1e-12 relative (a few roundings of a
// four-term sum); the single-precision camera against the double one to 1e-4 relative.
TEST(StMapOracle, BilinearLookupAgreesWithScipy) {
    REQUIRE_PYTHON_ORACLE();
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-0.2, 1.2);
    const uint32_t w = 23, h = 17;
    const double x0 = 9.25, y0 = 7.75; // the map is larger than the image and off its centre
    for (const uint32_t type : {VEK_TYPE_US, VEK_TYPE_F, VEK_TYPE_D}) {
        SCOPED_TRACE(type);
        std::vector<double> input{double(w), double(h), x0, y0, type == VEK_TYPE_US ? 1.0 : 0.0};
        std::vector<double> raw;
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) {
                double s = unit(random), t = unit(random);
                if (type == VEK_TYPE_US)
                    s = std::floor((s + 0.2) / 1.4 * 65535), t = std::floor((t + 0.2) / 1.4 * 65535);
                if (type == VEK_TYPE_F) s = float(s), t = float(t);
                raw.push_back(s);
                raw.push_back(t);
            }
        input.insert(input.end(), raw.begin(), raw.end());
        ImagePtr map = make_st_map(VEK_FORMAT_RGB, type, w, h, [&](uint32_t i, uint32_t j) {
            return std::make_pair(raw[2 * (j * w + i)], raw[2 * (j * w + i) + 1]);
        });
        std::uniform_real_distribution<double> along_x(-3, 22), along_y(-3, 16);
        std::vector<std::pair<double, double>> points;
        while (points.size() < 400) {
            const double X = along_x(random), Y = along_y(random);
            // Away from the band's edges, where the two precisions may round to different sides.
            const double mx = X + w / 2.0 - x0, my = Y + h / 2.0 - y0;
            if (std::fabs(mx - 0.5) < 1e-3 || std::fabs(mx - (w - 0.5)) < 1e-3 || std::fabs(my - 0.5) < 1e-3 ||
                std::fabs(my - (h - 0.5)) < 1e-3)
                continue;
            points.push_back({X, Y});
            input.push_back(X);
            input.push_back(Y);
        }
        const std::vector<double> expected = python_oracle::run("oracle_st_map.py", input);
        ASSERT_EQ(expected.size(), 2 * points.size());
        Vek_Camera c{};
        Vek_Camera_f f{};
        ASSERT_NE(vek_camera_build_ST_map(&c, 1, 300, 300, x0, y0, map.get(), map.get()), 0);
        ASSERT_NE(vek_cameraf_build_ST_map(&f, 1, 300, 300, float(x0), float(y0), map.get(), map.get()), 0);
        for (size_t k = 0; k < points.size(); ++k) {
            Vek_Vector3 p{points[k].first, points[k].second, 1};
            ASSERT_NE(c.point_add_distortion(&c, &p, &p, nullptr, nullptr), 0);
            EXPECT_NEAR(p.x, expected[2 * k], 1e-12 * std::max(1.0, std::fabs(expected[2 * k]))) << k;
            EXPECT_NEAR(p.y, expected[2 * k + 1], 1e-12 * std::max(1.0, std::fabs(expected[2 * k + 1]))) << k;
            Vek_Vector3_f q{float(points[k].first), float(points[k].second), 1};
            ASSERT_NE(f.point_add_distortion(&f, &q, &q, nullptr, nullptr), 0);
            EXPECT_NEAR(q.x, p.x, 1e-4 * std::max(1.0, std::fabs(p.x))) << k;
            EXPECT_NEAR(q.y, p.y, 1e-4 * std::max(1.0, std::fabs(p.y))) << k;
        }
    }
}

// Projection distorts the linear image point with the distortion map; back-projection undistorts with the
// other map and always returns z = 1. Jacobians against central differences, also outside the map, where the
// missing corners count as zero; the camera Jacobian rows carry type 0.
TYPED_TEST(StMapCamera, ProjectionBackProjectionAndJacobians) {
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    using M22 = typename TestFixture::C::M22;
    const bool single = std::is_same_v<Real, float>;
    ImagePtr distortion = make_st_map(VEK_FORMAT_RGB, VEK_TYPE_D, 40, 30, [](uint32_t i, uint32_t j) {
        return std::make_pair((i + 0.5) / 40 + 0.01 * std::sin(0.7 * i + 0.3 * j), (j + 0.5) / 30 + 0.004 * i);
    });
    ImagePtr undistortion = make_st_map(VEK_FORMAT_RGB, VEK_TYPE_F, 40, 30, [](uint32_t i, uint32_t j) {
        return std::make_pair((i + 0.5) / 40 - 0.002 * j, (j + 0.5) / 30);
    });
    const double fx = 30, fy = 25, x0 = 20, y0 = 15, zh = 2;
    const TypeParam c = this->make(distortion.get(), undistortion.get(), zh, fx, fy, x0, y0);
    for (const auto& uv : {std::make_pair(0.1, -0.2), std::make_pair(-0.43, 0.31), std::make_pair(0.6, 0.45),
                           std::make_pair(-0.6, -0.51)}) {
        const double u = uv.first, v = uv.second;
        const std::string at = std::to_string(u) + ", " + std::to_string(v);
        const V3 scene{Real(u * 3), Real(v * 3), Real(3)};
        V3 image{};
        M22 J{};
        TypeParam rows[2];
        std::memset(rows, 0x5a, sizeof rows);
        ASSERT_NE(c.point_project(&c, &scene, &image, nullptr, &J, rows, nullptr), 0) << at;
        const V3 expected = this->distort(c, true, Real(x0) + Real(fx) * (scene.x / scene.z),
                                          Real(y0) + Real(fy) * (scene.y / scene.z), zh);
        EXPECT_EQ(image.x, expected.x) << at;
        EXPECT_EQ(image.y, expected.y) << at;
        EXPECT_EQ(image.z, Real(zh)) << at;
        // Central differences of the double camera's projection (the map is piecewise bilinear: steps stay
        // within one cell).
        Vek_Camera d{};
        ASSERT_NE(vek_camera_build_ST_map(&d, zh, fx, fy, x0, y0, distortion.get(), undistortion.get()), 0);
        const double h = 1e-6;
        auto project = [&](double a, double b) {
            const Vek_Vector3 s{a, b, 1};
            Vek_Vector3 q{};
            EXPECT_NE(d.point_project(&d, &s, &q, nullptr, nullptr, nullptr, nullptr), 0);
            return q;
        };
        const Vek_Vector3 pu = project(u + h, v), mu = project(u - h, v), pv = project(u, v + h),
                          mv = project(u, v - h);
        const double tolerance = single ? 1e-3 : 1e-6;
        EXPECT_NEAR(J.xx, (pu.x - mu.x) / (2 * h), tolerance * fx) << at;
        EXPECT_NEAR(J.xy, (pv.x - mv.x) / (2 * h), tolerance * fy) << at;
        EXPECT_NEAR(J.yx, (pu.y - mu.y) / (2 * h), tolerance * fx) << at;
        EXPECT_NEAR(J.yy, (pv.y - mv.y) / (2 * h), tolerance * fy) << at;
        // The camera Jacobian: derivatives with respect to fx and fy are those with respect to u and v over
        // the focal lengths, times u or v.
        EXPECT_EQ(rows[0].type, VEK_CAMERA_LINEAR);
        EXPECT_EQ(rows[1].type, VEK_CAMERA_LINEAR);
        EXPECT_NEAR(rows[0].fx, J.xx / Real(fx) * Real(u), 1e-4);
        EXPECT_NEAR(rows[0].fy, J.xy / Real(fy) * Real(v), 1e-4);
        EXPECT_NEAR(rows[1].fx, J.yx / Real(fx) * Real(u), 1e-4);
        EXPECT_NEAR(rows[1].fy, J.yy / Real(fy) * Real(v), 1e-4);
        EXPECT_EQ(rows[0].x0, 1);
        EXPECT_EQ(rows[0].y0, 0);
        EXPECT_EQ(rows[1].x0, 0);
        EXPECT_EQ(rows[1].y0, 1);
        EXPECT_EQ(rows[0].zh, 0);
        EXPECT_EQ(rows[1].zh, 0);

        V3 back{Real(image.x * 0.5), Real(image.y * 0.5), Real(zh * 0.5)};
        ASSERT_NE(c.point_backproject(&c, &back, &back, nullptr, nullptr), 0) << at;
        const V3 undone = this->distort(c, false, image.x, image.y, 1);
        EXPECT_NEAR(back.x, (zh * undone.x - x0 * zh) / (fx * zh), single ? 1e-5 : 1e-12) << at;
        EXPECT_NEAR(back.y, (zh * undone.y - y0 * zh) / (fy * zh), single ? 1e-5 : 1e-12) << at;
        EXPECT_EQ(back.z, Real(1));
    }
    // Outside the map the projection is the shifted position and the Jacobian is that of the available corners.
    const V3 far{Real(5), Real(5), Real(1)};
    V3 image{};
    M22 J{};
    ASSERT_NE(c.point_project(&c, &far, &image, nullptr, &J, nullptr, nullptr), 0);
    EXPECT_EQ(image.x, Real(x0 + fx * 5));
    EXPECT_EQ(image.y, Real(y0 + fy * 5));
    EXPECT_EQ(J.xx, 0);
    EXPECT_EQ(J.yy, 0);
}

TYPED_TEST(StMapCamera, Failures) {
    using C = typename TestFixture::C;
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    ImagePtr map =
        make_st_map(VEK_FORMAT_RGB, VEK_TYPE_F, 4, 4, [](uint32_t, uint32_t) { return std::make_pair(0.5, 0.5); });
    TraceOn trace;
    {
        // Both maps are required; the common fields are written before the test.
        TypeParam c{};
        EXPECT_EQ(C::build(&c, 1, 10, 10, 2, 2, map.get(), nullptr), 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, C::builder);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
        EXPECT_EQ(trace_entry(1).message, "ST maps must be provided");
        EXPECT_EQ(trace_entry(1).file, C::module);
        EXPECT_EQ(c.type, VEK_CAMERA_ST_MAP);
        EXPECT_EQ(c.point_project, nullptr);
        EXPECT_EQ(C::build(&c, 1, 0, 10, 2, 2, map.get(), map.get()), 0);
        ASSERT_EQ(trace_count(), 2);
        EXPECT_EQ(trace_entry(1).name, C::builder);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
        EXPECT_EQ(trace_entry(2).code, VEK_ERR_DIVISION_BY_ZERO);
    }
    // Maps the lookup cannot read are refused.
    ImagePtr rgba =
        make_st_map(VEK_FORMAT_RGB, VEK_TYPE_F, 4, 4, [](uint32_t, uint32_t) { return std::make_pair(0.0, 0.0); });
    rgba->format = VEK_FORMAT_RGBA;
    ImagePtr bytes =
        make_st_map(VEK_FORMAT_RGB, VEK_TYPE_US, 4, 4, [](uint32_t, uint32_t) { return std::make_pair(0.0, 0.0); });
    bytes->type = VEK_TYPE_UC;
    Vek_Image empty{};
    empty.format = VEK_FORMAT_RGB;
    empty.type = VEK_TYPE_F;
    const std::pair<Vek_Image*, int> refused[] = {{rgba.get(), VEK_ERR_ILLEGAL_IMAGE_FORMAT},
                                                  {bytes.get(), VEK_ERR_ILLEGAL_IMAGE_TYPE},
                                                  {&empty, VEK_ERR_ILLEGAL_ARGUMENT}};
    for (const auto& r : refused) {
        TypeParam c{};
        EXPECT_EQ(C::build(&c, 1, 10, 10, 2, 2, map.get(), r.first), 0);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, C::builder);
        EXPECT_EQ(trace_entry(1).code, r.second);
    }
    // zh = 0: the projection fails in its distortion step.
    const TypeParam flat = this->make(map.get(), map.get(), 0, 10, 10, 2, 2);
    const V3 scene{1, 1, 0.5};
    V3 out{};
    EXPECT_EQ(flat.point_project(&flat, &scene, &out, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, "point_distort");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
    int slot = 0;
    EXPECT_EQ(flat.point_backproject(&flat, &scene, &out, nullptr, &slot), 0);
    EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(flat.line_project(&flat, &scene, &out), 0);
    ASSERT_EQ(trace_count(), 1); // the refusal clears the division's entry
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(trace_entry(1).name, "line_project");
    // A finite point whose image position overflows lies outside the model; nothing is written.
    const TypeParam c = this->make(map.get(), map.get());
    const Real huge = std::numeric_limits<Real>::max();
    V3 p{huge, 0, Real(1e-30)}, q{7, 7, 7};
    slot = 0;
    EXPECT_EQ(c.point_add_distortion(&c, &p, &q, nullptr, &slot), 0);
    EXPECT_EQ(slot, VEK_ERR_OUTSIDE_MODEL);
    EXPECT_EQ(q.x, 7);
}

} // namespace
