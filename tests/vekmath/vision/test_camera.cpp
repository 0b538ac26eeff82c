// Camera dispatch in both precisions: common-field setter, build by type, rebuild, comparison, camera matrices,
// and the hooks that the model generator derives from a model's builders.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "support/vek_trace.h"
#include "vekmath/vision/camera_linear.h"
#include "Pelmor/camera_precision.h"
#include "vekmath/vision/camera_model.h"

namespace {

// Routes each typed test through Api, which maps a camera record to its C entry points, scalar
// type and expected trace names, so one test body covers double and float. The CameraDispatch
// fixture adds a reference linear camera and a check of single trace entries. Failures are read
// from the trace, where entry 1 is the outermost call and higher numbers lie deeper. The later
// tests leave the fixture: one compares the ways to reach a single-precision camera, the others
// feed small test builders to vek_camera_model_hooks and call the resulting table directly.
template <class Camera> struct Api;
template <> struct Api<Vek_Camera> {
    using Real = double;
    // Expected in the file field of a trace entry; the doubled backslash in the source is a single
    // one in the string.
    static constexpr const char* module = "vision\\camera";
    static constexpr const char* prefix = "vek_camera_";
    static int set(Vek_Camera* c, Vek_CameraType t, Real zh, Real fx, Real fy, Real x0, Real y0) {
        return vek_camera_set_common_fields(c, t, zh, fx, fy, x0, y0);
    }
    // A C variable argument list converts nothing beyond the default promotions, so the pack must
    // already hold the types the model reads: 0.5 travels as a double, 1 as an int.
    template <class... A> static int build_va(Vek_Camera* c, Vek_CameraType t, Real zh, Real fx, Real fy, Real x0,
                                              Real y0, A... args) {
        return vek_camera_build_va(c, t, zh, fx, fy, x0, y0, args...);
    }
    static int internalize(Vek_Camera* c) { return vek_camera_internalize(c); }
    static int identical(const Vek_Camera* a, const Vek_Camera* b) { return vek_camera_identical(a, b); }
    static int build_linear(Vek_Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0) {
        return vek_camera_build_linear(c, zh, fx, fy, x0, y0);
    }
    // The return type is deduced because the matrix struct differs between the precisions; the
    // tests only rely on the member names xx to zz.
    static auto matrix(const Vek_Camera* c) { return vek_camera_matrix_s(c); }
    static auto matrixT(const Vek_Camera* c) { return vek_camera_matrixT_s(c); }
};
template <> struct Api<Vek_Camera_f> {
    using Real = float;
    static constexpr const char* module = "vision\\cameraf";
    static constexpr const char* prefix = "vek_cameraf_";
    static int set(Vek_Camera_f* c, Vek_CameraType t, Real zh, Real fx, Real fy, Real x0, Real y0) {
        return vek_cameraf_set_common_fields(c, t, zh, fx, fy, x0, y0);
    }
    template <class... A> static int build_va(Vek_Camera_f* c, Vek_CameraType t, Real zh, Real fx, Real fy,
                                              Real x0, Real y0, A... args) {
        return vek_cameraf_build_va(c, t, zh, fx, fy, x0, y0, args...);
    }
    static int internalize(Vek_Camera_f* c) { return vek_cameraf_internalize(c); }
    static int identical(const Vek_Camera_f* a, const Vek_Camera_f* b) { return vek_cameraf_identical(a, b); }
    static int build_linear(Vek_Camera_f* c, Real zh, Real fx, Real fy, Real x0, Real y0) {
        return vek_cameraf_build_linear(c, zh, fx, fy, x0, y0);
    }
    static auto matrix(const Vek_Camera_f* c) { return vek_cameraf_matrix_s(c); }
    static auto matrixT(const Vek_Camera_f* c) { return vek_cameraf_matrixT_s(c); }
};

// Fills padding as well as fields, so that a write to a place that should stay untouched shows up
// in a byte comparison.
template <class Camera> Camera filled(unsigned char byte) {
    Camera c;
    std::memset(&c, byte, sizeof c);
    return c;
}

// Type, common fields and ratio (the record has padding after the type, so no byte comparison).
template <class Camera> void expect_same_header(const Camera& a, const Camera& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.fx, b.fx);
    EXPECT_EQ(a.fy, b.fy);
    EXPECT_EQ(a.fy_over_fx, b.fy_over_fx);
    EXPECT_EQ(a.x0, b.x0);
    EXPECT_EQ(a.y0, b.y0);
    EXPECT_EQ(a.zh, b.zh);
}

// The fixture is a template, so its members are dependent names: tests reach the helpers through
// this-> and the aliases through typename TestFixture::.
template <class Camera> class CameraDispatch : public testing::Test {
protected:
    using A = Api<Camera>;
    using Real = typename A::Real;
    // Joins prefix and operation, so "build_va" becomes "vek_camera_build_va" or
    // "vek_cameraf_build_va".
    static std::string name(const char* op) { return std::string(A::prefix) + op; }
    // Also demands an empty message and number 0, so it fits only errors that are reported by
    // their code alone.
    static void expect_entry(int n, const std::string& name, int code, const char* file) {
        const auto e = vek_test::trace_entry(n);
        EXPECT_EQ(e.name, name);
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.file, file);
        EXPECT_EQ(e.message, "");
        EXPECT_EQ(e.number, 0);
    }
    // Uses EXPECT_NE because the ASSERT macros return void and cannot stand in a function that
    // returns a value. The ratio of this camera is 600 / 800 = 0.75, exact in both precisions.
    Camera linear() {
        Camera c{};
        EXPECT_NE(A::build_linear(&c, 1, 800, 600, 320, 240), 0);
        return c;
    }
};

using Precisions = testing::Types<Vek_Camera, Vek_Camera_f>;
TYPED_TEST_SUITE(CameraDispatch, Precisions);

TYPED_TEST(CameraDispatch, SetterStoresFieldsAndRefusesExactZeroFocalLengths) {
    using A = typename TestFixture::A;
    using Real = typename TestFixture::Real;
    vek_test::TraceOn trace;
    // A known pattern rather than zeros, so that a field wrongly cleared by the setter is noticed
    // too.
    TypeParam c = filled<TypeParam>(0x5a);
    const TypeParam before = c;
    ASSERT_NE(A::set(&c, VEK_CAMERA_AFFINE, 2, 4, 3, 5, 6), 0);
    EXPECT_EQ(c.type, VEK_CAMERA_AFFINE);
    EXPECT_EQ(c.zh, 2);
    EXPECT_EQ(c.fx, 4);
    EXPECT_EQ(c.fy, 3);
    EXPECT_EQ(c.fy_over_fx, Real(0.75));
    EXPECT_EQ(c.x0, 5);
    EXPECT_EQ(c.y0, 6);
    // The model area and the operations are left alone.
    EXPECT_EQ(std::memcmp(&c.model, &before.model, sizeof c.model), 0);
    // The six operation pointers are compared as one block that starts at point_project. This
    // relies on their being adjacent, and the 6 must follow if an operation is added or removed.
    EXPECT_EQ(std::memcmp(&c.point_project, &before.point_project, 6 * sizeof c.point_project), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);

    // Negative zero compares equal to zero, so it has to be refused like the positive one. A zero
    // fy is refused as well, although it would only be the numerator of fy / fx.
    const Real zeros[][2] = {{0, 1}, {1, 0}, {Real(-0.0), 1}, {1, Real(-0.0)}};
    for (const auto& f : zeros) {
        c = before;
        EXPECT_EQ(A::set(&c, VEK_CAMERA_LINEAR, 1, f[0], f[1], 0, 0), 0);
        // A refusal must come before the first store: even the type keeps its old bytes.
        EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
        ASSERT_EQ(vek_test::trace_count(), 1);
        this->expect_entry(1, this->name("set_common_fields"), VEK_ERR_DIVISION_BY_ZERO, A::module);
        vek_err_flush_trace();
    }
    // NaN is not zero: it passes and makes the ratio NaN.
    ASSERT_NE(A::set(&c, VEK_CAMERA_LINEAR, 1, NAN, 1, 0, 0), 0);
    EXPECT_TRUE(std::isnan(c.fy_over_fx));
}

TYPED_TEST(CameraDispatch, BuildByTypeBuildsLinearCameras) {
    using A = typename TestFixture::A;
    // Starting from the pattern shows that the build itself supplies the ratio and the operations
    // and does not lean on a zeroed record.
    TypeParam built = filled<TypeParam>(0x5a);
    ASSERT_NE(A::build_va(&built, VEK_CAMERA_LINEAR, 1, 800, 600, 320, 240), 0);
    const TypeParam expected = this->linear();
    expect_same_header(built, expected);
    EXPECT_EQ(built.point_project, expected.point_project);
    EXPECT_EQ(built.line_backproject, expected.line_backproject);

    vek_test::TraceOn trace;
    EXPECT_EQ(A::build_va(&built, VEK_CAMERA_LINEAR, 1, 0, 600, 320, 240), 0);
    // The zero fx is found in the setter, and each caller on the way out adds its own entry:
    // build_va first, then build_linear, then set_common_fields.
    ASSERT_EQ(vek_test::trace_count(), 3);
    this->expect_entry(1, this->name("build_va"), VEK_ERR_FAILURE, A::module);
    EXPECT_EQ(vek_test::trace_entry(2).name, this->name("build_linear"));
    EXPECT_EQ(vek_test::trace_entry(3).name, this->name("set_common_fields"));
}

// Types without a model in this build, and values outside the enumeration, are refused before anything is
// written.
TYPED_TEST(CameraDispatch, UnknownTypesAreRefused) {
    using A = typename TestFixture::A;
    // Negative values are tried beside the large ones because a lookup that tested only the upper
    // bound would let -1 through.
    const int32_t refused[] = {INT32_MIN, -1, 17, 1000};
    vek_test::TraceOn trace;
    for (const int32_t type : refused) {
        SCOPED_TRACE(type);
        // The repeated byte 0x5a reads as a large finite number in float and in double, not as a
        // NaN. That matters further down, where two copies must have equal common fields to get as
        // far as the model comparison.
        TypeParam c = filled<TypeParam>(0x5a);
        const TypeParam before = c;
        EXPECT_EQ(A::build_va(&c, Vek_CameraType(type), 1, 1, 1, 0, 0, 0.5, 0.5, 0.5, 1), 0);
        ASSERT_EQ(vek_test::trace_count(), 1);
        this->expect_entry(1, this->name("build_va"), VEK_ERR_ILLEGAL_TYPE, A::module);
        c.type = Vek_CameraType(type);
        // Taken after the type is set by hand, so it is the state that a refused rebuild must
        // leave behind.
        const TypeParam typed = c;
        EXPECT_EQ(A::internalize(&c), 0);
        // Still 1 although the failure of the build was not flushed: a new failing call replaces
        // the earlier trace instead of adding to it.
        ASSERT_EQ(vek_test::trace_count(), 1);
        this->expect_entry(1, this->name("internalize"), VEK_ERR_ILLEGAL_TYPE, A::module);
        EXPECT_EQ(std::memcmp(&c, &typed, sizeof c), 0);
        // Compares with the state before the build as well, from fx to the end of the record; the
        // type in front of it was changed by hand and is left out.
        EXPECT_EQ(std::memcmp(&c.fx, &before.fx, sizeof c - offsetof(TypeParam, fx)), 0);
        // Equal common fields reach the model comparison, which does not exist.
        EXPECT_EQ(A::identical(&c, &typed), 0);
        ASSERT_EQ(vek_test::trace_count(), 1);
        this->expect_entry(1, this->name("identical"), VEK_ERR_ILLEGAL_TYPE, A::module);
        vek_err_flush_trace();
        // Different common fields decide before the type is looked at.
        TypeParam other = typed;
        // The pattern's zh is far larger than 3, so this single field makes the two records
        // differ.
        other.zh = 3;
        EXPECT_EQ(A::identical(&typed, &other), 0);
        EXPECT_EQ(vek_test::trace_count(), 0);
    }
}

TYPED_TEST(CameraDispatch, InternalizeMakesAFieldByFieldRecordWork) {
    using A = typename TestFixture::A;
    TypeParam c = filled<TypeParam>(0x5a); // no valid operation pointers, garbage ratio
    c.type = VEK_CAMERA_LINEAR;
    c.zh = 1;
    c.fx = 800;
    c.fy = 600;
    c.x0 = 320;
    c.y0 = 240;
    // The rebuild takes the type and common fields from the record itself and replaces the ratio
    // and the operations in place. The values are those of linear(), which therefore serves as the
    // reference.
    ASSERT_NE(A::internalize(&c), 0);
    const TypeParam expected = this->linear();
    expect_same_header(c, expected);
    EXPECT_EQ(c.point_remove_distortion, expected.point_remove_distortion);

    vek_test::TraceOn trace;
    // Spoils a camera that was valid a moment ago; the stored ratio and operations do not save it,
    // since the rebuild goes through the setter again.
    c.fy = 0;
    EXPECT_EQ(A::internalize(&c), 0);
    ASSERT_EQ(vek_test::trace_count(), 3);
    this->expect_entry(1, this->name("internalize"), VEK_ERR_FAILURE, A::module);
    EXPECT_EQ(vek_test::trace_entry(3).code, VEK_ERR_DIVISION_BY_ZERO);
}

TYPED_TEST(CameraDispatch, ComparisonIsExactOnTypeAndCommonFields) {
    using A = typename TestFixture::A;
    using Real = typename TestFixture::Real;
    const TypeParam a = this->linear();
    TypeParam b = a;
    b.fy_over_fx = 99; // neither the ratio nor the operations take part
    b.point_project = nullptr;
    b.line_project = nullptr;
    EXPECT_NE(A::identical(&a, &b), 0);

    vek_test::TraceOn trace;
    // Pointers to members let one loop change each common field in turn while the other four stay
    // equal.
    Real TypeParam::*fields[] = {&TypeParam::zh, &TypeParam::fx, &TypeParam::fy, &TypeParam::x0, &TypeParam::y0};
    for (Real TypeParam::*field : fields) {
        b = a;
        // The next representable value upwards, since all the fields are below 1e9. For a float fx
        // of 800 that is about 800.00006, so a comparison with any tolerance would fail here.
        b.*field = std::nextafter(a.*field, Real(1e9));
        EXPECT_EQ(A::identical(&a, &b), 0);
        b.*field = NAN; // NaN differs even from itself
        // Passing the same record twice also rules out a shortcut that compares addresses or
        // bytes.
        EXPECT_EQ(A::identical(&b, &b), 0);
    }
    b = a;
    b.type = VEK_CAMERA_RADIAL_DISTORTION_1;
    EXPECT_EQ(A::identical(&a, &b), 0);
    // A difference is an ordinary answer of the comparison, not an error, so nothing may be
    // traced.
    EXPECT_EQ(vek_test::trace_count(), 0);
}

TYPED_TEST(CameraDispatch, CameraMatrices) {
    using A = typename TestFixture::A;
    TypeParam c = this->linear();
    // Set directly, without a rebuild, so the matrices must read the field itself; a value other
    // than 1 exposes a constant 1 in the corner.
    c.zh = 2;
    const auto k = A::matrix(&c);
    const auto t = A::matrixT(&c);
    // Row by row: fx, 0, x0, then 0, fy, y0, then 0, 0, zh.
    const double plain[9] = {800, 0, 320, 0, 600, 240, 0, 0, 2};
    // The transpose, in the order xx, yx, yy, zx, zy, zz, so x0 and y0 now stand in the bottom
    // row.
    const double lower[6] = {800, 0, 600, 320, 240, 2};
    auto expect_matrix = [](const auto& m, const double (&e)[9]) {
        const double got[9] = {m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, m.zx, m.zy, m.zz};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], e[i]) << i;
    };
    // Reads the lower triangle only; the upper elements of the transposed result are not looked
    // at.
    auto expect_lower = [&](const auto& m) {
        const double got[6] = {m.xx, m.yx, m.yy, m.zx, m.zy, m.zz};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], lower[i]) << i;
    };
    expect_matrix(k, plain);
    expect_lower(t);

    // The affine type carries its skew terms in the matrix only, the B-spline types their stored matrix.
    c.type = VEK_CAMERA_AFFINE;
    c.model.affine.skew_xy = 3;
    c.model.affine.skew_yx = -4;
    expect_matrix(A::matrix(&c), {800, 3, 320, -4, 600, 240, 0, 0, 2});
    expect_lower(A::matrixT(&c));
    for (const Vek_CameraType type : {VEK_CAMERA_CUBIC_BSPLINE, VEK_CAMERA_CUBIC_BSPLINE_INV}) {
        c.type = type;
        // Nine different values, so that a swapped or transposed element cannot go unnoticed.
        c.model.bspline.camera_matrix = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        expect_matrix(A::matrix(&c), {1, 2, 3, 4, 5, 6, 7, 8, 9});
        expect_lower(A::matrixT(&c));
    }
    // The matrices refuse no type: even -1 and 99 give the plain matrix, and the model values left
    // over from the cases above have no influence.
    for (const int32_t type : {5, 10, 11, 15, 16, -1, 99}) {
        c.type = Vek_CameraType(type);
        expect_matrix(A::matrix(&c), plain);
    }
}

// Every built model through the single-precision dispatch: building by type (reals arriving as doubles, y0
// among them) gives the camera that building in double and converting gives; rebuilding a scrambled copy and a
// round trip through double precision give it again.
TEST(CameraDispatchBuiltTypes, SinglePrecisionPathsAgree) {
    struct Case {
        Vek_CameraType type;
        // Parameters that a case does not list are zero by aggregate initialisation, which lets
        // the calls below pass all four for each type.
        double p[4];
    };
    const Case cases[] = {{VEK_CAMERA_LINEAR, {}},
                          {VEK_CAMERA_RADIAL_DISTORTION_1, {-0.1}},
                          {VEK_CAMERA_RADIAL_DISTORTION_2, {-0.3, 0.02}},
                          {VEK_CAMERA_RADIAL_DISTORTION_3, {-0.2, 0.03, -0.001}},
                          {VEK_CAMERA_RADIAL_DISTORTION_1_INV, {-0.1}},
                          {VEK_CAMERA_XY_DISTORTION_4, {-0.1, 0.02, 0.03, -0.05}}};
    auto expect_same = [](const Vek_Camera_f& a, const Vek_Camera_f& b) {
        EXPECT_NE(vek_cameraf_identical(&a, &b), 0);
        EXPECT_EQ(a.fy_over_fx, b.fy_over_fx);
        EXPECT_EQ(std::memcmp(&a.model, &b.model, sizeof a.model), 0); // derived terms included
        EXPECT_EQ(std::memcmp(&a.point_project, &b.point_project, 6 * sizeof a.point_project), 0);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        // Extra variable arguments beyond the type's own are not read.
        Vek_Camera d{};
        ASSERT_NE(vek_camera_build_va(&d, k.type, 1.5, 900.3, 850.7, 640.1, 360.9, k.p[0], k.p[1], k.p[2], k.p[3]),
                  0);
        // Zeroed before use because expect_same compares the whole model area byte by byte,
        // including bytes that the model at hand may not write.
        Vek_Camera_f converted{};
        ASSERT_NE(vek_cameraf_from_camera_q(&d, &converted, nullptr, nullptr), 0);
        Vek_Camera_f f{};
        ASSERT_NE(vek_cameraf_build_va(&f, k.type, 1.5f, 900.3f, 850.7f, 640.1f, 360.9, k.p[0], k.p[1], k.p[2],
                                       k.p[3]),
                  0);
        EXPECT_EQ(f.type, k.type);
        // The double 360.9 is rounded to float on the way in, which must give the same value as
        // the float literal.
        EXPECT_EQ(f.y0, 360.9f);
        expect_same(f, converted);

        Vek_Camera_f scrambled = f;
        // Only the operation pointers are spoiled. The type, common fields and model parameters
        // stay, as they are the input of the rebuild.
        std::memset(&scrambled.point_project, 0x5a, 6 * sizeof scrambled.point_project);
        ASSERT_NE(vek_cameraf_internalize(&scrambled), 0);
        expect_same(scrambled, f);

        Vek_Camera back{};
        // Widening float to double is exact and narrowing it again restores the same float, so
        // this round trip must lose nothing, unlike one that starts in double.
        ASSERT_NE(vek_camera_from_cameraf_q(&f, &back, nullptr, nullptr), 0);
        Vek_Camera_f again{};
        ASSERT_NE(vek_cameraf_from_camera_q(&back, &again, nullptr, nullptr), 0);
        expect_same(again, f);
    }
}

// A model whose parameters are reals and an integer (the radial card's layout) and one that holds pointers
// (the ST map's layout), built by test builders, to check the hooks the generator derives.
int fake_card_build(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0, double K1, double K2,
                    double K3, int32_t selector) {
    // The setter runs first, so after a refusal the model is left unwritten and the trace already
    // holds the setter's entry.
    if (!vek_camera_set_common_fields(c, VEK_CAMERA_RADIAL_NUKE_CARD, zh, fx, fy, x0, y0)) return 0;
    c->model.card = {K1, K2, K3, selector};
    return 1;
}
int fake_card_buildf(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0, float K1, float K2,
                     float K3, int32_t selector) {
    if (!vek_cameraf_set_common_fields(c, VEK_CAMERA_RADIAL_NUKE_CARD, zh, fx, fy, x0, y0)) return 0;
    c->model.card = {K1, K2, K3, selector};
    return 1;
}
// Describes a model to the hook generator by its type, a builder for each precision and a list of
// stored parameters. The list must follow the order in which the builders take them after y0.
struct FakeCard {
    static constexpr Vek_CameraType type = VEK_CAMERA_RADIAL_NUKE_CARD;
    static constexpr auto build = &fake_card_build;
    static constexpr auto buildf = &fake_card_buildf;
    // A template, so one list serves both records: the coefficients come out as double or float,
    // while the selector is an int32_t in either.
    template <class Camera> static auto params(const Camera& c) {
        return std::make_tuple(c.model.card.K1, c.model.card.K2, c.model.card.K3, c.model.card.selector);
    }
};
int fake_map_build(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0, Vek_Image* d,
                   Vek_Image* u) {
    if (!vek_camera_set_common_fields(c, VEK_CAMERA_ST_MAP, zh, fx, fy, x0, y0)) return 0;
    // Stores the two addresses only; the images stay with the caller.
    c->model.st_map = {d, u};
    return 1;
}
int fake_map_buildf(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0, Vek_Image* d,
                    Vek_Image* u) {
    if (!vek_cameraf_set_common_fields(c, VEK_CAMERA_ST_MAP, zh, fx, fy, x0, y0)) return 0;
    c->model.st_map = {d, u};
    return 1;
}
// The counterpart without any real parameter: both builders take the same pointer types, so
// nothing depends on the precision after y0.
struct FakeMap {
    static constexpr Vek_CameraType type = VEK_CAMERA_ST_MAP;
    static constexpr auto build = &fake_map_build;
    static constexpr auto buildf = &fake_map_buildf;
    template <class Camera> static auto params(const Camera& c) {
        return std::make_tuple(c.model.st_map.distortion_map, c.model.st_map.undistortion_map);
    }
};
// constexpr forces the whole hook table to be formed at compile time, so a model description that
// cannot be evaluated there fails to compile.
constexpr Vek_CameraModel kFakeCard = vek_camera_model_hooks<FakeCard>();
constexpr Vek_CameraModel kFakeMap = vek_camera_model_hooks<FakeMap>();

// The hook takes a pointer to a va_list, which a test cannot write as a plain call. This wrapper
// opens the list after y0, passes its address and closes it whatever the result.
int call_build_va(const Vek_CameraModel& m, Vek_Camera* c, double zh, double fx, double fy, double x0, double y0,
                  ...) {
    va_list args;
    va_start(args, y0);
    const int ok = m.build_va(c, zh, fx, fy, x0, y0, &args);
    va_end(args);
    return ok;
}
// y0 is a double here because va_start must not name a float parameter: its type has to survive
// the default promotions. It is narrowed before the hook sees it.
int call_buildf_va(const Vek_CameraModel& m, Vek_Camera_f* c, float zh, float fx, float fy, float x0, double y0,
                   ...) {
    va_list args;
    va_start(args, y0);
    const int ok = m.buildf_va(c, zh, fx, fy, x0, float(y0), &args);
    va_end(args);
    return ok;
}

TEST(CameraModelHooks, BuildByTypeReadsRealsIntegersAndPointersInOrder) {
    EXPECT_EQ(kFakeCard.type, VEK_CAMERA_RADIAL_NUKE_CARD);
    EXPECT_EQ(kFakeCard.single_only, 0);
    Vek_Camera c{};
    // The cast fixes the type that travels through the variable arguments; a 7.0 would arrive as a
    // double and be read wrongly as an integer. All nine values differ, so a wrong order shows.
    ASSERT_NE(call_build_va(kFakeCard, &c, 1, 2, 3, 4, 5, 0.1, -0.2, 0.3, int32_t(7)), 0);
    EXPECT_EQ(c.zh, 1);
    EXPECT_EQ(c.y0, 5);
    EXPECT_EQ(c.model.card.K1, 0.1);
    EXPECT_EQ(c.model.card.K2, -0.2);
    EXPECT_EQ(c.model.card.K3, 0.3);
    EXPECT_EQ(c.model.card.selector, 7);
    // Single precision: the reals arrive as doubles and are rounded to float.
    Vek_Camera_f f{};
    ASSERT_NE(call_buildf_va(kFakeCard, &f, 1, 2, 3, 4, 5.1, 0.1, -0.2, 0.3, int32_t(-3)), 0);
    EXPECT_EQ(f.y0, 5.1f);
    EXPECT_EQ(f.model.card.K1, 0.1f);
    EXPECT_EQ(f.model.card.K2, -0.2f);
    EXPECT_EQ(f.model.card.K3, 0.3f);
    EXPECT_EQ(f.model.card.selector, -3);

    // Any two distinct addresses will do, since the test compares the pointers and never looks
    // behind them.
    Vek_Image* maps[2] = {reinterpret_cast<Vek_Image*>(&c), reinterpret_cast<Vek_Image*>(&f)};
    ASSERT_NE(call_build_va(kFakeMap, &c, 1, 2, 3, 4, 5, maps[0], maps[1]), 0);
    EXPECT_EQ(c.model.st_map.distortion_map, maps[0]);
    EXPECT_EQ(c.model.st_map.undistortion_map, maps[1]);
    // The maps are swapped against the call above, so the result must follow the argument order
    // and not a fixed assignment.
    ASSERT_NE(call_buildf_va(kFakeMap, &f, 1, 2, 3, 4, 5, maps[1], maps[0]), 0);
    EXPECT_EQ(f.model.st_map.distortion_map, maps[1]);
    EXPECT_EQ(f.model.st_map.undistortion_map, maps[0]);
}

TEST(CameraModelHooks, RebuildPassesStoredParametersAndBuilderFailures) {
    Vek_Camera c = filled<Vek_Camera>(0x5a);
    c.type = VEK_CAMERA_RADIAL_NUKE_CARD;
    // Chosen so that fy / fx = 4 / 2 = 2 is exact, while the ratio in the record still holds the
    // fill pattern.
    c.zh = 1, c.fx = 2, c.fy = 4, c.x0 = 3, c.y0 = 3;
    c.model.card = {0.5, 0.25, 0.125, 1};
    Vek_Camera expected{};
    ASSERT_NE(fake_card_build(&expected, 1, 2, 4, 3, 3, 0.5, 0.25, 0.125, 1), 0);
    ASSERT_NE(kFakeCard.internalize(&c), 0);
    EXPECT_EQ(c.fy_over_fx, 2);
    expect_same_header(c, expected);
    EXPECT_EQ(c.model.card.K1, 0.5);
    EXPECT_EQ(c.model.card.K3, 0.125);
    EXPECT_EQ(c.model.card.selector, 1);

    Vek_Camera_f f = filled<Vek_Camera_f>(0x5a);
    f.type = VEK_CAMERA_RADIAL_NUKE_CARD;
    f.zh = 1, f.fx = 0, f.fy = 4, f.x0 = 3, f.y0 = 3;
    vek_test::TraceOn trace;
    EXPECT_EQ(kFakeCard.internalizef(&f), 0);
    // Called directly, the hook adds no entry of its own, so the setter comes first; through the
    // dispatch, entry 1 would be internalize.
    EXPECT_EQ(vek_test::trace_entry(1).name, "vek_cameraf_set_common_fields");
}

TEST(CameraModelHooks, ComparisonIsExactOnEveryParameter) {
    Vek_Camera a{}, b{};
    ASSERT_NE(fake_card_build(&a, 1, 2, 3, 4, 5, 0.5, 0.25, 0.125, 1), 0);
    b = a;
    EXPECT_EQ(kFakeCard.identical(&a, &b), 1);
    // Changes only the integer, which must count as much as the real parameters.
    b.model.card.selector = 0;
    EXPECT_EQ(kFakeCard.identical(&a, &b), 0);
    b = a;
    b.model.card.K2 = NAN;
    EXPECT_EQ(kFakeCard.identical(&b, &b), 0);
    Vek_Camera_f fa{}, fb{};
    ASSERT_NE(fake_map_buildf(&fa, 1, 2, 3, 4, 5, nullptr, reinterpret_cast<Vek_Image*>(&fb)), 0);
    fb = fa;
    EXPECT_EQ(kFakeMap.identicalf(&fa, &fb), 1);
    // A null map is a value like any other: it equals null and differs from every address.
    fb.model.st_map.undistortion_map = nullptr;
    EXPECT_EQ(kFakeMap.identicalf(&fa, &fb), 0);
}

TEST(CameraModelHooks, ConversionRoundsRealsAndKeepsIntegersAndPointers) {
    Vek_Camera c{};
    ASSERT_NE(fake_card_build(&c, 1.1, 2.2, 3.3, 4.4, 5.5, 0.1, 0.2, 0.3, 9), 0);
    Vek_Camera_f f{};
    // Starts at -1 so that a value written by the hook can be told from an untouched one.
    Vek_CameraConvertFault fault{-1, -1};
    ASSERT_NE(kFakeCard.to_single(&c, &f, nullptr, nullptr, &fault), 0);
    EXPECT_EQ(f.type, VEK_CAMERA_RADIAL_NUKE_CARD);
    EXPECT_EQ(f.zh, 1.1f);
    EXPECT_EQ(f.fx, 2.2f);
    EXPECT_EQ(f.fy, 3.3f);
    EXPECT_EQ(f.x0, 4.4f);
    EXPECT_EQ(f.y0, 5.5f);
    EXPECT_EQ(f.model.card.K1, 0.1f);
    EXPECT_EQ(f.model.card.K2, 0.2f);
    EXPECT_EQ(f.model.card.K3, 0.3f);
    EXPECT_EQ(f.model.card.selector, 9);
    Vek_Camera back{};
    ASSERT_NE(kFakeCard.to_double(&f, &back, nullptr, nullptr, &fault), 0);
    // Widening does not bring back the bits lost before: the result is about 2.200000048, not 2.2.
    EXPECT_EQ(back.fx, double(2.2f));
    EXPECT_EQ(back.model.card.K3, double(0.3f));
    EXPECT_EQ(back.model.card.selector, 9);

    Vek_Image* map = reinterpret_cast<Vek_Image*>(&back);
    ASSERT_NE(fake_map_build(&c, 1, 2, 3, 4, 5, map, nullptr), 0);
    ASSERT_NE(kFakeMap.to_single(&c, &f, nullptr, nullptr, &fault), 0);
    EXPECT_EQ(f.model.st_map.distortion_map, map);
    EXPECT_EQ(f.model.st_map.undistortion_map, nullptr);

    // A builder failure (fx rounds to zero in single precision) is the builder's to report.
    vek_test::TraceOn trace;
    // Valid in double, but 1e-60 lies far below the smallest positive float, about 1.4e-45, and
    // becomes 0 there.
    ASSERT_NE(fake_card_build(&c, 1, 1e-60, 1, 0, 0, 0, 0, 0, 0), 0);
    fault = {-1, -1};
    EXPECT_EQ(kFakeCard.to_single(&c, &f, nullptr, nullptr, &fault), 0);
    // The 0 replaces the -1 set above, so the hook has reported that the conversion itself found
    // no fault.
    EXPECT_EQ(fault.code, 0);
}

} // namespace
