// Linear camera in both precisions: points and lines, Jacobians, failures through the slot and the register.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/vek_trace.h"
#include "vekmath/vision/camera_linear.h"

namespace {

// Gives the address of a temporary such as V3{1, 2, 3}, which & cannot take directly. The pointer
// is valid only until the end of the full expression, so pass it straight into a call and never
// store it.
template <class T> const T* ptr(const T& value) { return &value; }

// Maps a camera record to the scalar, vector and matrix types of its precision and to its builder.
// The primary template has no definition, so instantiating the tests with another camera type
// fails to compile.
template <class Camera> struct LinearCase;
template <> struct LinearCase<Vek_Camera> {
    using Real = double;
    using V3 = Vek_Vector3;
    using M22 = Vek_Matrix22;
    // These three strings are compared for equality with the file and name of trace entries, so
    // they must match what the library registers, backslash included.
    static constexpr const char* module = "vision\\camera_linear";
    static constexpr const char* builder = "vek_camera_build_linear";
    static constexpr const char* setter = "vek_camera_set_common_fields";
    // Gives the builders of both precisions one name, so that the typed tests can call C::build
    // without knowing which record they hold.
    static int build(Vek_Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0) {
        return vek_camera_build_linear(c, zh, fx, fy, x0, y0);
    }
};
template <> struct LinearCase<Vek_Camera_f> {
    using Real = float;
    using V3 = Vek_Vector3_f;
    using M22 = Vek_Matrix22_f;
    static constexpr const char* module = "vision\\cameraf_linear";
    static constexpr const char* builder = "vek_cameraf_build_linear";
    static constexpr const char* setter = "vek_cameraf_set_common_fields";
    static int build(Vek_Camera_f* c, Real zh, Real fx, Real fy, Real x0, Real y0) {
        return vek_cameraf_build_linear(c, zh, fx, fy, x0, y0);
    }
};

template <class Camera> class LinearCamera : public testing::Test {
protected:
    using C = LinearCase<Camera>;
    using Real = typename C::Real;
    using V3 = typename C::V3;

    // zh 2 so that "third coordinate zh" differs from 1; x0, y0, fx, fy exact in both precisions.
    Camera make(Real zh = 2, Real fx = 500, Real fy = 250, Real x0 = 320, Real y0 = 240) {
        Camera c{};
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the camera. After a failed build the test therefore goes on with a
        // zeroed record.
        EXPECT_NE(C::build(&c, zh, fx, fy, x0, y0), 0);
        return c;
    }
    // Compares exactly, with no tolerance. Callers must choose inputs whose results come out exact
    // in float as well as in double, such as 177.5 or -0.25.
    static void expect_v3(const V3& v, Real x, Real y, Real z) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
    }
};

using Precisions = testing::Types<Vek_Camera, Vek_Camera_f>;
// Runs every TYPED_TEST below once per precision. The fixture is a dependent base there, so its
// members need this-> and its types need TestFixture::.
TYPED_TEST_SUITE(LinearCamera, Precisions);

TYPED_TEST(LinearCamera, BuilderStoresCommonFieldsAndInstallsOperations) {
    const TypeParam c = this->make();
    EXPECT_EQ(c.type, VEK_CAMERA_LINEAR);
    EXPECT_EQ(c.zh, 2);
    EXPECT_EQ(c.fx, 500);
    EXPECT_EQ(c.fy, 250);
    // The stored ratio is 250 / 500, which is exact in both precisions.
    EXPECT_EQ(c.fy_over_fx, 0.5);
    EXPECT_EQ(c.x0, 320);
    EXPECT_EQ(c.y0, 240);
    EXPECT_TRUE(c.point_project && c.point_backproject && c.point_add_distortion && c.point_remove_distortion &&
                c.line_project && c.line_backproject);
}

TYPED_TEST(LinearCamera, BuilderFailsOnZeroFocalLengthLeavingRecordUnchanged) {
    using C = typename TestFixture::C;
    vek_test::TraceOn trace;
    // Negative zero compares equal to zero, so it has to be refused like the plain zeros.
    for (const auto& f : {std::make_pair(0.0, 1.0), std::make_pair(1.0, 0.0), std::make_pair(-0.0, 1.0)}) {
        TypeParam c;
        // A non-zero pattern makes a partial write visible to memcmp, even one that only stores
        // zeros.
        std::memset(&c, 0x5a, sizeof c);
        TypeParam before = c;
        EXPECT_EQ(C::build(&c, 1, typename C::Real(f.first), typename C::Real(f.second), 0, 0), 0);
        EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
        // Nothing is flushed between passes, so a count of 2 each time also checks that a new
        // failure replaces the previous trace instead of adding to it. Entry 1 is the builder,
        // entry 2 the setter that it called.
        ASSERT_EQ(vek_test::trace_count(), 2);
        const auto top = vek_test::trace_entry(1);
        EXPECT_EQ(top.name, C::builder);
        EXPECT_EQ(top.code, VEK_ERR_FAILURE);
        EXPECT_EQ(top.file, C::module);
        EXPECT_EQ(vek_test::trace_entry(2).name, C::setter);
        EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_DIVISION_BY_ZERO);
    }
}

TYPED_TEST(LinearCamera, ProjectsWithJacobians) {
    using Real = typename TestFixture::Real;
    using V3 = typename TestFixture::V3;
    const TypeParam c = this->make();
    struct Case {
        Real X, Y, Z, u, v;
    };
    // Z = 1 skips the division; Z = -1 is not refused; Z = 4 divides.
    const Case cases[] = {{0.5, -0.25, 1, 0.5, -0.25}, {0.5, -0.25, -1, -0.5, 0.25}, {2, -1, 4, 0.5, -0.25}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Z);
        V3 out{};
        typename TestFixture::C::M22 J{};
        // One camera record per image coordinate: each field of rows[0] holds the derivative of x
        // by that camera field, and rows[1] does the same for y.
        TypeParam rows[2]{};
        ASSERT_NE(c.point_project(&c, ptr(V3{k.X, k.Y, k.Z}), &out, nullptr, &J, rows, nullptr), 0);
        // Here u = X / Z and v = Y / Z. For (2, -1, 4) they are 0.5 and -0.25, giving 320 + 250 =
        // 570 and 240 - 62.5 = 177.5; the third coordinate is zh, not 1.
        this->expect_v3(out, 320 + 500 * k.u, 240 + 250 * k.v, 2);
        // The derivatives are taken by the normalised point (u, v), not by X and Y, so they are
        // the same for all three cases. By X, the case with Z = 4 would give 500 / 4 = 125.
        EXPECT_EQ(J.xx, 500);
        EXPECT_EQ(J.xy, 0);
        EXPECT_EQ(J.yx, 0);
        EXPECT_EQ(J.yy, 250);
        // Derivatives of x and y by fx, fy, x0, y0, zh: zh enters neither although it is the third coordinate.
        EXPECT_EQ(rows[0].type, VEK_CAMERA_LINEAR);
        EXPECT_EQ(rows[1].type, VEK_CAMERA_LINEAR);
        EXPECT_EQ(rows[0].fx, k.u);
        EXPECT_EQ(rows[0].fy, 0);
        EXPECT_EQ(rows[0].x0, 1);
        EXPECT_EQ(rows[0].y0, 0);
        EXPECT_EQ(rows[0].zh, 0);
        EXPECT_EQ(rows[1].fx, 0);
        EXPECT_EQ(rows[1].fy, k.v);
        EXPECT_EQ(rows[1].x0, 0);
        EXPECT_EQ(rows[1].y0, 1);
        EXPECT_EQ(rows[1].zh, 0);
    }
}

TYPED_TEST(LinearCamera, OperationsWorkInPlace) {
    using V3 = typename TestFixture::V3;
    const TypeParam c = this->make();
    V3 p{2, -1, 4};
    // Input and output are the same object, so an operation must not overwrite a coordinate that
    // it still has to read.
    ASSERT_NE(c.point_project(&c, &p, &p, nullptr, nullptr, nullptr, nullptr), 0);
    this->expect_v3(p, 570, 177.5, 2);
    ASSERT_NE(c.point_backproject(&c, &p, &p, nullptr, nullptr), 0);
    // The depth of 4 is not recovered: back-projection returns the ray with third coordinate 1,
    // here (570 - 320) / 500 = 0.5 and (177.5 - 240) / 250 = -0.25.
    this->expect_v3(p, 0.5, -0.25, 1);
    V3 q{3, 5, 4};
    ASSERT_NE(c.point_add_distortion(&c, &q, &q, nullptr, nullptr), 0);
    // The point is scaled by zh / z = 2 / 4, so (3, 5, 4) becomes (1.5, 2.5, 2).
    this->expect_v3(q, 1.5, 2.5, 2);
    V3 l{1, 2, 3};
    ASSERT_NE(c.line_backproject(&c, &l, &l), 0);
    // Back-projecting a line multiplies by the transposed camera matrix: 1 * 500, 2 * 250, and 1 *
    // 320 + 2 * 240 + 3 * zh with zh = 2.
    this->expect_v3(l, 500, 500, 320 + 480 + 6);
    ASSERT_NE(c.line_project(&c, &l, &l), 0);
    // The inverse step: 500 / 500 = 1, 500 / 250 = 2, then (806 - 320 - 480) / 2 = 3. These
    // divisions are why line_project needs non-zero fx, fy and zh.
    this->expect_v3(l, 1, 2, 3);
}

TYPED_TEST(LinearCamera, BackprojectsAnyScaleOfAnImagePoint) {
    using V3 = typename TestFixture::V3;
    const TypeParam c = this->make();
    V3 expected{};
    ASSERT_NE(c.point_backproject(&c, ptr(V3{570, 177.5, 2}), &expected, nullptr, nullptr), 0);
    this->expect_v3(expected, 0.5, -0.25, 1);
    // Image points are homogeneous. With s = 3 the input (1710, 532.5, 6) stands for (570, 177.5,
    // 2), and a negative s cancels its own sign.
    for (const auto s : {0.5f, -1.0f, 3.0f, 1024.0f}) {
        V3 out{};
        ASSERT_NE(c.point_backproject(&c, ptr(V3{570 * s, 177.5f * s, 2 * s}), &out, nullptr, nullptr), 0);
        this->expect_v3(out, 0.5, -0.25, 1);
    }
}

TYPED_TEST(LinearCamera, DistortionOperationsRescaleToZh) {
    using V3 = typename TestFixture::V3;
    const TypeParam c = this->make();
    V3 out{};
    // A linear camera has no distortion to add or remove, so both operations must give the same
    // result.
    for (const auto op : {c.point_add_distortion, c.point_remove_distortion}) {
        ASSERT_NE(op(&c, ptr(V3{123.25, -7.5, 2}), &out, nullptr, nullptr), 0);
        this->expect_v3(out, 123.25, -7.5, 2);
        // The factor is 2 / -4 = -0.5, so a negative third coordinate flips the signs of x and y.
        ASSERT_NE(op(&c, ptr(V3{10, 20, -4}), &out, nullptr, nullptr), 0);
        this->expect_v3(out, -5, -10, 2);
    }
}

TYPED_TEST(LinearCamera, ProjectedPointsLieOnProjectedLines) {
    using V3 = typename TestFixture::V3;
    using Real = typename TestFixture::Real;
    // Five different parameters, none of them 1, so that a swapped fx and fy or a forgotten zh
    // would move the points off the line.
    const TypeParam c = this->make(1.5, 812.5, 790.25, 311.5, 207.75);
    // Scene line X - 2Y + 0.25Z = 0 and three of its points, one with Z != 1.
    const V3 line{1, -2, 0.25};
    V3 image_line{};
    ASSERT_NE(c.line_project(&c, &line, &image_line), 0);
    const V3 points[] = {{-0.25, 0, 1}, {1.75, 1, 1}, {-1, 0.25, 6}};
    const Real tolerance = sizeof(Real) == 8 ? 1e-12 : 1e-4; // relative to the terms of the sum
    for (const V3& P : points) {
        V3 p{};
        ASSERT_NE(c.point_project(&c, &P, &p, nullptr, nullptr, nullptr, nullptr), 0);
        const Real dot = image_line.x * p.x + image_line.y * p.y + image_line.z * p.z;
        // The three terms cancel to nearly zero, so the rounding error is judged against the sum
        // of their magnitudes rather than against the result.
        const Real scale = std::fabs(image_line.x * p.x) + std::fabs(image_line.y * p.y) +
                           std::fabs(image_line.z * p.z);
        EXPECT_LE(std::fabs(dot), tolerance * scale);
    }
    V3 back{};
    ASSERT_NE(c.line_backproject(&c, &image_line, &back), 0);
    // The coefficients themselves are compared, so the round trip must keep the scale of the line
    // and not merely return a proportional one. The tolerance is absolute here, which suits
    // coefficients no larger than 2.
    EXPECT_NEAR(back.x, line.x, tolerance);
    EXPECT_NEAR(back.y, line.y, tolerance);
    EXPECT_NEAR(back.z, line.z, tolerance);
}

// Each failure: the slot gets the code and nothing is registered; without a slot the trace holds one entry
// under the operation's name; the output stays unwritten either way.
TYPED_TEST(LinearCamera, DivisionByZeroFailures) {
    using C = typename TestFixture::C;
    using V3 = typename TestFixture::V3;
    const TypeParam good = this->make();
    // The builder accepts zh = 0, unlike a zero focal length; only operations that divide by zh
    // refuse it later.
    const TypeParam zero_zh = this->make(0);
    // Copying a built camera keeps its operation pointers installed, so the calls below still
    // reach the linear code.
    TypeParam zero_fx = good;
    zero_fx.fx = 0; // set field by field: the builder refuses a zero focal length
    TypeParam zero_fy = good;
    zero_fy.fy = 0;
    const V3 finite{1, 2, 3};
    const V3 at_infinity{1, 2, 0};
    struct Case {
        const char* name;
        const TypeParam* camera;
        const V3* in;
    };
    const Case cases[] = {
        {"point_project", &good, &at_infinity},       {"point_backproject", &good, &at_infinity},
        {"point_backproject", &zero_zh, &finite},     {"point_backproject", &zero_fx, &finite},
        {"point_backproject", &zero_fy, &finite},     {"point_add_distortion", &good, &at_infinity},
        {"point_remove_distortion", &good, &at_infinity},
    };
    // The case name both selects the operation and serves as the expected trace name. A name not
    // tested here falls through to point_remove_distortion, so a new operation needs its own
    // branch.
    auto call = [](const Case& k, V3* out, int* slot) {
        const TypeParam* c = k.camera;
        const std::string name = k.name;
        if (name == "point_project") return c->point_project(c, k.in, out, nullptr, nullptr, nullptr, slot);
        if (name == "point_backproject") return c->point_backproject(c, k.in, out, nullptr, slot);
        if (name == "point_add_distortion") return c->point_add_distortion(c, k.in, out, nullptr, slot);
        return c->point_remove_distortion(c, k.in, out, nullptr, slot);
    };
    vek_test::TraceOn trace;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // None of the operations may touch this value on failure; it is checked after both calls,
        // with and without a slot.
        V3 out{7, 7, 7};
        int slot = 0;
        EXPECT_EQ(call(k, &out, &slot), 0);
        EXPECT_EQ(slot, VEK_ERR_DIVISION_BY_ZERO);
        EXPECT_EQ(vek_test::trace_count(), 0);
        EXPECT_EQ(call(k, &out, nullptr), 0);
        ASSERT_EQ(vek_test::trace_count(), 1);
        const auto e = vek_test::trace_entry(1);
        EXPECT_EQ(e.name, k.name);
        EXPECT_EQ(e.code, VEK_ERR_DIVISION_BY_ZERO);
        EXPECT_EQ(e.file, C::module);
        EXPECT_EQ(e.message, "");
        EXPECT_EQ(e.number, 0);
        this->expect_v3(out, 7, 7, 7);
        // The next case expects an empty trace after its call with a slot, so the entry registered
        // here has to go first.
        vek_err_flush_trace();
    }
    // Projection does not look at zh: it writes third coordinate 0.
    V3 p{};
    ASSERT_NE(zero_zh.point_project(&zero_zh, &finite, &p, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(p.z, 0);
    // line_project refuses a zero fx, fy or zh and always registers; line_backproject tests nothing.
    for (const TypeParam* c : std::initializer_list<const TypeParam*>{&zero_zh, &zero_fx, &zero_fy}) {
        V3 out{7, 7, 7};
        EXPECT_EQ(c->line_project(c, &finite, &out), 0);
        ASSERT_EQ(vek_test::trace_count(), 1);
        EXPECT_EQ(vek_test::trace_entry(1).name, "line_project");
        EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
        EXPECT_EQ(vek_test::trace_entry(1).file, C::module);
        this->expect_v3(out, 7, 7, 7);
        // Runs after the check of out because it succeeds and overwrites it. It only multiplies
        // and adds, so zero fields do no harm.
        EXPECT_NE(c->line_backproject(c, &finite, &out), 0);
        vek_err_flush_trace();
    }
}

TEST(LinearCamera, NonFiniteFieldsPropagate) {
    Vek_Camera c{};
    // NaN does not compare equal to zero, so it passes the builder's zero test.
    ASSERT_NE(vek_camera_build_linear(&c, 1, NAN, 1, 0, 0), 0);
    EXPECT_TRUE(std::isnan(c.fy_over_fx));
    Vek_Vector3 out{};
    ASSERT_NE(c.point_project(&c, ptr(Vek_Vector3{1, 1, 1}), &out, nullptr, nullptr, nullptr,
                              nullptr),
              0);
    EXPECT_TRUE(std::isnan(out.x));
    // y depends on fy and y0 alone, 1 * 1 + 0. Computing fy as fx * fy_over_fx instead would
    // spread the NaN into y.
    EXPECT_EQ(out.y, 1);
}

} // namespace
