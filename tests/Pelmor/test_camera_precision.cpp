// Camera precision conversion: round trips, refused types, builder failures, the by-value forms' zeroed record
// and the warp's own conversion.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "Pelmor/camera_precision.h"
#include "support/vek_trace.h"
#include "vekmath/vision/camera_linear.h"

namespace {

// Marks an output that the conversion must overwrite with null.
template <class T> T* poison() { return reinterpret_cast<T*>(uintptr_t(0x10)); }

// Leaves non-zero bytes in the stack below the caller, where the next call's working record will lie.
__attribute__((noinline)) void dirty_stack() {
    // The volatile qualifier keeps these stores although nothing reads the block, and noinline
    // gives the function a frame of its own, which is given up on return so that the next call can
    // lie over the 0x5a bytes.
    volatile unsigned char block[4096];
    for (size_t i = 0; i < sizeof block; ++i) block[i] = 0x5a;
}

// Entry numbers start at 1 with the outermost function; deeper causes follow. Callers assert the
// trace count first, so that the entry asked for exists. Every entry checked here must also carry
// an empty message and a zero number.
void expect_entry(int n, const char* name, int code, const char* file) {
    const auto e = vek_test::trace_entry(n);
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.file, file);
    EXPECT_EQ(e.message, "");
    EXPECT_EQ(e.number, 0);
}

TEST(CameraPrecision, LinearRoundTripRoundsFieldsToFloat) {
    Vek_Camera d{};
    ASSERT_NE(vek_camera_build_linear(&d, 1.1, 812.3456789, 790.1234567, 311.7, 207.3), 0);
    // Both outputs start non-null, so the null checks below hold only if the conversion really
    // wrote to them.
    Vek_CubicBSplineWeights_f* grid = poison<Vek_CubicBSplineWeights_f>();
    Vek_CubicBSplineTable_f* table = poison<Vek_CubicBSplineTable_f>();
    Vek_Camera_f f;
    // A filled record shows up any compared field that the conversion forgets to set, which a
    // zeroed one could hide.
    std::memset(&f, 0x5a, sizeof f);
    ASSERT_NE(vek_cameraf_from_camera_q(&d, &f, &grid, &table), 0);
    EXPECT_EQ(grid, nullptr);
    EXPECT_EQ(table, nullptr);
    Vek_Camera_f expected{};
    ASSERT_NE(vek_cameraf_build_linear(&expected, 1.1f, 812.3456789f, 790.1234567f, 311.7f, 207.3f), 0);
    EXPECT_EQ(f.type, VEK_CAMERA_LINEAR);
    EXPECT_EQ(f.zh, expected.zh);
    EXPECT_EQ(f.fx, expected.fx);
    EXPECT_EQ(f.fy, expected.fy);
    EXPECT_EQ(f.fy_over_fx, expected.fy_over_fx); // computed afresh in float, not the double ratio rounded
    EXPECT_EQ(f.x0, expected.x0);
    EXPECT_EQ(f.y0, expected.y0);
    EXPECT_EQ(f.point_project, expected.point_project);
    EXPECT_EQ(f.line_backproject, expected.line_backproject);

    Vek_CubicBSplineWeights* grid_d = poison<Vek_CubicBSplineWeights>();
    Vek_Camera back;
    std::memset(&back, 0x5a, sizeof back);
    // The last argument shows that a caller may pass null for an output it does not want.
    ASSERT_NE(vek_camera_from_cameraf_q(&f, &back, &grid_d, nullptr), 0);
    EXPECT_EQ(grid_d, nullptr);
    EXPECT_EQ(back.type, VEK_CAMERA_LINEAR);
    // Widening a float to double is exact, so the way back returns the value already rounded to
    // float, not the 812.3456789 that d was built with. A round trip through single precision
    // therefore loses digits for good.
    EXPECT_EQ(back.fx, double(812.3456789f));
    EXPECT_EQ(back.fy, double(790.1234567f));
    EXPECT_EQ(back.x0, double(311.7f));
    EXPECT_EQ(back.y0, double(207.3f));
    EXPECT_EQ(back.zh, double(1.1f));
    // The ratio is divided again in double from the two widened focal lengths; widening the float
    // ratio would give a less precise value.
    EXPECT_EQ(back.fy_over_fx, double(790.1234567f) / double(812.3456789f));
    EXPECT_EQ(back.point_project, d.point_project);

    // The by-value forms give the same cameras.
    const Vek_Camera_f fs = vek_cameraf_from_camera_s(&d, nullptr, nullptr);
    EXPECT_NE(vek_cameraf_identical(&fs, &f), 0);
    const Vek_Camera ds = vek_camera_from_cameraf_s(&f, nullptr, nullptr);
    EXPECT_NE(vek_camera_identical(&ds, &back), 0);
}

// Refused types leave the target untouched and the outputs null; the warp's conversion adds its own entry.
TEST(CameraPrecision, TypesWithoutAModelAreRefused) {
    vek_test::TraceOn trace;
    // Negative values are among the cases because a check against an upper bound alone would let
    // them through.
    const int32_t refused[] = {INT32_MIN, -1, 17};
    for (const int32_t type : refused) {
        SCOPED_TRACE(type);
        Vek_Camera d{};
        // The camera is built validly and only its type is changed afterwards, so the type is the
        // sole reason for the refusal.
        ASSERT_NE(vek_camera_build_linear(&d, 1, 1, 1, 0, 0), 0);
        d.type = Vek_CameraType(type);
        Vek_Camera_f f;
        std::memset(&f, 0x5a, sizeof f);
        const Vek_Camera_f untouched = f;
        Vek_CubicBSplineWeights_f* grid = poison<Vek_CubicBSplineWeights_f>();
        Vek_CubicBSplineTable_f* table = poison<Vek_CubicBSplineTable_f>();
        EXPECT_EQ(vek_cameraf_from_camera_q(&d, &f, &grid, &table), 0);
        // The outputs are cleared even on refusal, so a caller never finds a stale pointer in them
        // after a failure.
        EXPECT_EQ(grid, nullptr);
        EXPECT_EQ(table, nullptr);
        // The comparison spans the whole record, so a single field written before the type is
        // checked would be noticed.
        EXPECT_EQ(std::memcmp(&f, &untouched, sizeof f), 0);
        ASSERT_EQ(vek_test::trace_count(), 1);
        expect_entry(1, "vek_cameraf_from_camera_q", VEK_ERR_ILLEGAL_TYPE, "vision\\camera_convert");

        // The call before has set grid to null, so it is poisoned again; otherwise the check would
        // pass even if the warp's conversion left it alone.
        grid = poison<Vek_CubicBSplineWeights_f>();
        EXPECT_EQ(gbCamerafFromCamera(&d, &f, &grid, nullptr), 0);
        EXPECT_EQ(grid, nullptr);
        // Two entries, not three: the entry of the preceding failed call is gone, so each outer
        // call begins a trace of its own.
        ASSERT_EQ(vek_test::trace_count(), 2);
        expect_entry(1, "gbCamerafFromCamera", VEK_ERR_FAILURE, ".\\Pelmor\\camera_convert");
        expect_entry(2, "vek_cameraf_from_camera_q", VEK_ERR_ILLEGAL_TYPE, "vision\\camera_convert");

        Vek_Camera_f fd{};
        ASSERT_NE(vek_cameraf_build_linear(&fd, 1, 1, 1, 0, 0), 0);
        fd.type = Vek_CameraType(type);
        Vek_Camera back;
        std::memset(&back, 0x5a, sizeof back);
        const Vek_Camera back_untouched = back;
        // The opposite direction refuses the same types, here with both outputs declined.
        EXPECT_EQ(vek_camera_from_cameraf_q(&fd, &back, nullptr, nullptr), 0);
        EXPECT_EQ(std::memcmp(&back, &back_untouched, sizeof back), 0);
        ASSERT_EQ(vek_test::trace_count(), 1);
        expect_entry(1, "vek_camera_from_cameraf_q", VEK_ERR_ILLEGAL_TYPE, "vision\\camera_convert");
    }
}

// A focal length that rounds to zero in single precision makes the target builder fail.
TEST(CameraPrecision, TargetBuilderFailureIsPassedUp) {
    vek_test::TraceOn trace;
    Vek_Camera d{};
    // 1e-60 is an ordinary double, so this build succeeds, but the smallest positive float is
    // about 1.4e-45 and the value narrows to 0. The float builder then has to divide fy by a zero
    // fx.
    ASSERT_NE(vek_camera_build_linear(&d, 1, 1e-60, 1, 0, 0), 0);
    Vek_Camera_f f{};
    EXPECT_EQ(vek_cameraf_from_camera_q(&d, &f, nullptr, nullptr), 0);
    // One entry per level, from the conversion through the float builder down to the function that
    // met the zero divisor.
    ASSERT_EQ(vek_test::trace_count(), 3);
    expect_entry(1, "vek_cameraf_from_camera_q", VEK_ERR_FAILURE, "vision\\camera_convert");
    expect_entry(2, "vek_cameraf_build_linear", VEK_ERR_FAILURE, "vision\\cameraf_linear");
    expect_entry(3, "vek_cameraf_set_common_fields", VEK_ERR_DIVISION_BY_ZERO, "vision\\cameraf");

    EXPECT_EQ(gbCamerafFromCamera(&d, &f, nullptr, nullptr), 0);
    // The warp's conversion puts its entry on top of the same three, which each move down by one.
    ASSERT_EQ(vek_test::trace_count(), 4);
    expect_entry(1, "gbCamerafFromCamera", VEK_ERR_FAILURE, ".\\Pelmor\\camera_convert");
    expect_entry(2, "vek_cameraf_from_camera_q", VEK_ERR_FAILURE, "vision\\camera_convert");
}

// A failed by-value conversion hands back a zeroed record: no stale fields, no operation to call by mistake.
TEST(CameraPrecision, FailedByValueConversionReturnsZeroedRecord) {
    vek_test::TraceOn trace;
    Vek_Camera d{};
    ASSERT_NE(vek_camera_build_linear(&d, 1, 1e-60, 1, 0, 0), 0);
    // This has to stay directly before the conversion: a call in between could overwrite the
    // filled stack, and zeros found by chance would then pass for a cleared record.
    dirty_stack();
    const Vek_Camera_f f = vek_cameraf_from_camera_s(&d, nullptr, nullptr);
    const Vek_Camera_f zero{};
    // Linear is the type whose value is zero, so the type alone does not tell a failed conversion
    // from a linear camera; the null operations do.
    EXPECT_EQ(f.type, VEK_CAMERA_LINEAR);
    // Six floats are read in one run starting at fx, so this check depends on the field order of
    // the record. Moving fx or putting another field into the run changes what is compared.
    EXPECT_EQ(std::memcmp(&f.fx, &zero.fx, 6 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&f.model, &zero.model, sizeof f.model), 0);
    EXPECT_EQ(f.point_project, nullptr);
    EXPECT_EQ(f.point_backproject, nullptr);
    EXPECT_EQ(f.point_add_distortion, nullptr);
    EXPECT_EQ(f.point_remove_distortion, nullptr);
    EXPECT_EQ(f.line_project, nullptr);
    EXPECT_EQ(f.line_backproject, nullptr);
    // The by-value form adds its own entry above the three that the pointer form leaves for this
    // camera.
    ASSERT_EQ(vek_test::trace_count(), 4);
    expect_entry(1, "vek_cameraf_from_camera_s", VEK_ERR_FAILURE, "vision\\camera_convert");
    expect_entry(2, "vek_cameraf_from_camera_q", VEK_ERR_FAILURE, "vision\\camera_convert");

    Vek_Camera_f fu{};
    ASSERT_NE(vek_cameraf_build_linear(&fu, 1, 1, 1, 0, 0), 0);
    // This failure comes before any builder runs. As the pointer form leaves its target untouched
    // for a refused type, the zeros must come from the by-value form itself.
    fu.type = Vek_CameraType(99);
    dirty_stack();
    const Vek_Camera b = vek_camera_from_cameraf_s(&fu, nullptr, nullptr);
    EXPECT_EQ(b.type, VEK_CAMERA_LINEAR);
    EXPECT_EQ(b.fx, 0);
    EXPECT_EQ(b.zh, 0);
    EXPECT_EQ(b.point_project, nullptr);
    EXPECT_EQ(b.line_backproject, nullptr);
    ASSERT_EQ(vek_test::trace_count(), 2);
    expect_entry(1, "vek_camera_from_cameraf_s", VEK_ERR_FAILURE, "vision\\camera_convert");
    expect_entry(2, "vek_camera_from_cameraf_q", VEK_ERR_ILLEGAL_TYPE, "vision\\camera_convert");
}

TEST(CameraPrecision, WarpConversionOfABuiltType) {
    Vek_Camera d{};
    // Whole numbers of this size are exact in float, so the camera built directly below can be
    // compared without regard to rounding.
    ASSERT_NE(vek_camera_build_linear(&d, 1, 800, 600, 320, 240), 0);
    Vek_Camera_f f{};
    // Here the table is asked for and the grid declined, the reverse of the refusal test, so the
    // warp's conversion is seen clearing either output.
    Vek_CubicBSplineTable_f* table = poison<Vek_CubicBSplineTable_f>();
    ASSERT_NE(gbCamerafFromCamera(&d, &f, nullptr, &table), 0);
    EXPECT_EQ(table, nullptr);
    Vek_Camera_f expected{};
    ASSERT_NE(vek_cameraf_build_linear(&expected, 1, 800, 600, 320, 240), 0);
    EXPECT_NE(vek_cameraf_identical(&f, &expected), 0);
    EXPECT_EQ(f.point_remove_distortion, expected.point_remove_distortion);
}

} // namespace
