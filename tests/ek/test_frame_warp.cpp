// The frame warp: the point chain against a transcription and against the cameras' own operations, failing
// steps, integer results, the singular homography, and the ownership of the B-spline weight blocks.
#include <gtest/gtest.h>

#include <QString>
#include <QTextStream>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ek/frame_warp.h"
#include "support/vek_trace.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/linalg/mat33.h"
#include "vekmath/vision/camera_bspline_warp.h"
#include "vekmath/vision/camera_linear.h"

namespace {

// 17 by 17 nodes with two doubles each: 17 * 17 * 2 = 578.
const uint32_t kWeightsDoubles = 578;
const Vek_Matrix33 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
// The last row is not 0, 0, 1, so the third coordinate changes with the point and the division by
// it is put to the test.
const Vek_Matrix33 kHomography{1.1, 0.02, 3, -0.01, 0.95, -2, 1e-4, 2e-4, 1};

Vek_Camera linearCamera(double zh, double fx, double fy, double x0, double y0) {
    Vek_Camera c{};
    EXPECT_TRUE(vek_camera_build_linear(&c, zh, fx, fy, x0, y0));
    return c;
}

// The one focal length is used for both axes; k1 is the distortion coefficient.
Vek_Camera radialCamera(double zh, double fx, double x0, double y0, double k1) {
    Vek_Camera c{};
    EXPECT_TRUE(vek_camera_build_va(&c, VEK_CAMERA_RADIAL_DISTORTION_1, zh, fx, fx, x0, y0, k1));
    return c;
}

// Writes a partial result and fails, as models do that fill their output before a later check.
int failingBackproject(const Vek_Camera*, const Vek_Vector3*, Vek_Vector3* out, void*, int*) {
    // No test starts from this value, so a partial result that got through would be noticed.
    out->x = 1234;
    return 0;
}
// Shared by the whole test program, so a test sets it to 0 before it counts.
int g_projectCalls = 0;
int countingProject(const Vek_Camera*, const Vek_Vector3* in, Vek_Vector3* out, void*, Vek_Matrix22*,
                    Vek_Camera*, int*) {
    ++g_projectCalls;
    *out = *in;
    return 1;
}

// The answer of fixedProject. The operation is a plain function pointer that captures nothing, so
// a test stores the wanted point here before it warps.
Vek_Vector3 g_projected{};
int fixedProject(const Vek_Camera*, const Vek_Vector3*, Vek_Vector3* out, void*, Vek_Matrix22*, Vek_Camera*, int*) {
    *out = g_projected;
    return 1;
}

// The block comes from vek_alloc because a warp that is handed it takes it over and releases it;
// the tests do not free it themselves. The values first, first + 1 and so on make each double
// distinct, so a shifted or short copy is noticed.
Vek_CubicBSplineWeights* newWeights(double first) {
    double* block = static_cast<double*>(vek_alloc(kWeightsDoubles * sizeof(double)));
    for (uint32_t i = 0; i < kWeightsDoubles; ++i) block[i] = first + i;
    return reinterpret_cast<Vek_CubicBSplineWeights*>(block);
}
double weight(const Vek_CubicBSplineWeights* block, int i) { return reinterpret_cast<const double*>(block)[i]; }
// Compares the full 578 doubles byte by byte; neither pointer may be null.
bool sameWeights(const Vek_CubicBSplineWeights* a, const Vek_CubicBSplineWeights* b) {
    return std::memcmp(a, b, kWeightsDoubles * sizeof(double)) == 0;
}

// A B-spline record as a caller holds it: type and weights only (the builder's other fields zero).
Vek_Camera bsplineRecord(Vek_CameraType type, Vek_CubicBSplineWeights* weights) {
    Vek_Camera c{};
    c.type = type;
    c.zh = 1;
    c.model.bspline.weights = weights;
    return c;
}

Ek_FrameWarp warpOf(bool useBack, const Vek_Camera& back, const Vek_Matrix33& h, bool useProj,
                    const Vek_Camera& proj) {
    // The identifiers and frame size are fixed so that they can be read back later. Both weight
    // arguments are null, so no block is handed over.
    Ek_FrameWarp w;
    w.vSetAttributes(7, -3, 1920, 1080, useBack, back, nullptr, h, useProj, proj, nullptr);
    return w;
}

} // namespace

TEST(FrameWarp, DefaultReturnsEveryPointUnchanged) {
    const Ek_FrameWarp w;
    // With z = 2 a warp that scaled to another depth would change x and y as well.
    Vek_Vector3 p3{4, 6, 2};
    w.vWarpPoint(p3);
    EXPECT_EQ(p3.x, 4);
    EXPECT_EQ(p3.y, 6);
    EXPECT_EQ(p3.z, 2);
    Vek_Vector2 p2{1.5, -2.5};
    w.vWarpPoint(p2);
    EXPECT_EQ(p2.x, 1.5);
    double dx = 3.25, dy = -1;
    w.vWarpPoint(dx, dy);
    w.vUnwarpPoint(dx, dy);
    EXPECT_EQ(dx, 3.25);
    EXPECT_EQ(dy, -1);
    float fx = 2.5f, fy = 8;
    w.vWarpPoint(fx, fy);
    w.vUnwarpPoint(fx, fy);
    float xy[2] = {9, 10};
    w.vWarpPoint(xy);
    EXPECT_EQ(fx, 2.5f);
    EXPECT_EQ(fy, 8);
    EXPECT_EQ(xy[0], 9);
    EXPECT_EQ(xy[1], 10);
    // Results as QPointF are whole numbers even when nothing is warped: the fraction is cut
    // towards zero, so 3.7 gives 3 and -4.2 gives -4.
    EXPECT_EQ(w.getPointWarped(QPointF(3.7, -4.2)), QPointF(3, -4));
    EXPECT_FALSE(w.bGetUsingBackprojectionCamera());
    EXPECT_FALSE(w.bGetUsingProjectionCamera());
    EXPECT_EQ(w.pstctGetProjectionWeight(), nullptr);
}

// Linear cameras: the chain written out in the linear camera's own arithmetic, in the same order.
TEST(FrameWarp, LinearChainMatchesTranscription) {
    // The two cameras differ in each parameter, so using one in place of the other cannot go
    // unnoticed.
    const Vek_Camera back = linearCamera(960, 1400, 1350, 955, 545);
    const Vek_Camera proj = linearCamera(1024, 1500, 1500, 1020, 530);
    const Ek_FrameWarp w = warpOf(true, back, kHomography, true, proj);
    Vek_Matrix33 inverse;
    ASSERT_TRUE(vek_mat33_invert_q(&kHomography, &inverse, nullptr));
    // Back-projection gives a ray with third coordinate 1, the homography is applied to it, and
    // the projection divides by the new third coordinate. For x = 0 the back camera gives bx =
    // -955 / 1400, about -0.682. Results are compared exactly, so the order of the operations must
    // stay as written.
    auto chain = [](const Vek_Camera& from, const Vek_Matrix33& h, const Vek_Camera& to, double x, double y) {
        const double z = from.zh; // two-coordinate points enter at the first camera's zh
        const double bx = (from.zh * x - from.x0 * z) / (from.fx * z);
        const double by = (from.zh * y - from.y0 * z) / (from.fy * z);
        const double hx = h.xx * bx + h.xy * by + h.xz * 1;
        const double hy = h.yx * bx + h.yy * by + h.yz * 1;
        const double hz = h.zx * bx + h.zy * by + h.zz * 1;
        return Vek_Vector2{to.x0 + to.fx * (hx / hz), to.y0 + to.fy * (hy / hz)};
    };
    // The last point lies outside a 1920 by 1080 frame: the warp does not clip.
    for (const Vek_Vector2 start : {Vek_Vector2{0, 0}, Vek_Vector2{100.5, 900.25}, Vek_Vector2{-50, 2000}}) {
        double x = start.x, y = start.y;
        w.vWarpPoint(x, y);
        const Vek_Vector2 expected = chain(back, kHomography, proj, start.x, start.y);
        EXPECT_EQ(x, expected.x);
        EXPECT_EQ(y, expected.y);
        double ux = start.x, uy = start.y;
        w.vUnwarpPoint(ux, uy);
        // The unwarp runs the chain in reverse: in through the projection camera, through the
        // inverse matrix, out through the back-projection camera. It begins again at the start
        // point, so errors of the warp cannot cancel out here.
        const Vek_Vector2 unexpected = chain(proj, inverse, back, start.x, start.y);
        EXPECT_EQ(ux, unexpected.x);
        EXPECT_EQ(uy, unexpected.y);
    }
}

TEST(FrameWarp, RadialChainMatchesCameraOperations) {
    const Vek_Camera back = radialCamera(960, 1400, 955, 545, -0.2);
    const Vek_Camera proj = radialCamera(960, 1500, 960, 540, 0.05);
    const Ek_FrameWarp w = warpOf(true, back, kHomography, true, proj);
    // Taken from the warp itself, so this test checks how the inverse is used and not how it is
    // computed.
    const Vek_Matrix33* inverse = w.pcgmat33GetInverseHomography();
    for (const Vek_Vector3 start : {Vek_Vector3{10, 20, 960}, Vek_Vector3{1500, 700, 960}}) {
        Vek_Vector3 expected = start;
        // Input and output are the same point; the camera operations are used in place throughout
        // this test.
        ASSERT_TRUE(back.point_backproject(&back, &expected, &expected, nullptr, nullptr));
        expected = vek_mat33_multv3_s(&kHomography, &expected);
        ASSERT_TRUE(proj.point_project(&proj, &expected, &expected, nullptr, nullptr, nullptr, nullptr));
        Vek_Vector3 p = start;
        w.vWarpPoint(p);
        EXPECT_EQ(p.x, expected.x);
        EXPECT_EQ(p.y, expected.y);
        EXPECT_EQ(p.z, expected.z);

        // The unwarp is called with two coordinates, so the point enters at the projection
        // camera's zh.
        Vek_Vector3 u{start.x, start.y, proj.zh};
        ASSERT_TRUE(proj.point_backproject(&proj, &u, &u, nullptr, nullptr));
        u = vek_mat33_multv3_s(inverse, &u);
        ASSERT_TRUE(back.point_project(&back, &u, &u, nullptr, nullptr, nullptr, nullptr));
        double ux = start.x, uy = start.y;
        w.vUnwarpPoint(ux, uy);
        EXPECT_EQ(ux, u.x);
        EXPECT_EQ(uy, u.y);
    }
}

TEST(FrameWarp, WithoutCamerasScalesToTheOtherCamerasZh) {
    const Ek_FrameWarp w = warpOf(false, linearCamera(2, 1, 1, 0, 0), kIdentity, false, linearCamera(1, 1, 1, 0, 0));
    Vek_Vector3 p{4, 6, 2};
    w.vWarpPoint(p);
    // With both cameras off and an identity homography, the point is scaled until its z equals the
    // projection camera's zh: from 2 to 1, which halves x and y.
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 3);
    EXPECT_EQ(p.z, 1);
    // Two-coordinate points: the warp starts at the back-projection camera's zh, the unwarp at the other's.
    double x = 4, y = 6;
    w.vWarpPoint(x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    // Now the point enters at z = 1 and is scaled to the back-projection camera's zh of 2, which
    // doubles it back to 4 and 6.
    w.vUnwarpPoint(x, y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(w.eGetReferenceClipID(), 7u);
    EXPECT_EQ(w.iGetSelectionID(), -3);
    EXPECT_EQ(w.uiGetReferenceFrameWidth(), 1920u);
    EXPECT_EQ(w.uiGetReferenceFrameHeight(), 1080u);
}

TEST(FrameWarp, SingularHomographyBecomesIdentity) {
    // The second row is twice the first, so the determinant is 0 and there is no inverse.
    const Vek_Matrix33 singular{1, 2, 3, 2, 4, 6, 0, 0, 1};
    vek_test::TraceOn trace;
    const Ek_FrameWarp w = warpOf(false, linearCamera(1, 1, 1, 0, 0), singular, false, linearCamera(1, 1, 1, 0, 0));
    // Both matrices fall back together; if one alone did, warp and unwarp would no longer undo
    // each other. The matrix as passed stays available through pcgmat33GetOriginalHomography.
    EXPECT_EQ(std::memcmp(w.pcgmat33GetHomography(), &kIdentity, sizeof kIdentity), 0);
    EXPECT_EQ(std::memcmp(w.pcgmat33GetInverseHomography(), &kIdentity, sizeof kIdentity), 0);
    EXPECT_EQ(std::memcmp(w.pcgmat33GetOriginalHomography(), &singular, sizeof singular), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, 21);
}

// The use flags stay as passed: a camera the caller does not use is never called.
TEST(FrameWarp, UseFlagsKeptAsPassed) {
    Vek_Camera counting = linearCamera(1, 1, 1, 0, 0);
    counting.point_project = &countingProject;
    g_projectCalls = 0;
    Ek_FrameWarp w = warpOf(false, counting, kIdentity, false, counting);
    EXPECT_FALSE(w.bGetUsingBackprojectionCamera());
    EXPECT_FALSE(w.bGetUsingProjectionCamera());
    double x = 1, y = 2;
    w.vWarpPoint(x, y);
    w.vUnwarpPoint(x, y);
    // Both directions have run, and neither called the operation although both camera records
    // carry it.
    EXPECT_EQ(g_projectCalls, 0);
    w.vSetUsingBackprojectionCamera(true);
    w.vUnwarpPoint(x, y);
    // The unwarp projects through the back-projection camera, so turning on that flag alone leads
    // to exactly one call.
    EXPECT_EQ(g_projectCalls, 1);
}

// A failing or missing camera operation leaves the point as it was, also after a partial write.
TEST(FrameWarp, FailingOrMissingStepsLeaveThePoint) {
    // Only its back-projection fails; projecting through it still works. It therefore stops the
    // warp when it is the first camera and the unwarp when it is the second.
    Vek_Camera failing = linearCamera(1, 1, 1, 0, 0);
    failing.point_backproject = &failingBackproject;
    // Has neither operation, so it stops both directions in either place.
    const Vek_Camera missing{};
    const Vek_Camera linear = linearCamera(1, 1, 1, 0, 0);
    struct Case {
        const Vek_Camera* back;
        const Vek_Camera* proj;
        bool warpFails;
        bool unwarpFails;
    };
    // The warp back-projects through the first camera and projects through the second; the unwarp the reverse.
    const Case cases[] = {{&failing, &linear, true, false},
                          {&missing, &linear, true, true},
                          {&linear, &missing, true, true},
                          {&linear, &failing, false, true}};
    vek_test::TraceOn trace;
    for (const Case& k : cases) {
        // The homography moves (5, 6), so a point that comes out unchanged can only mean that the
        // chain was abandoned.
        const Ek_FrameWarp w = warpOf(true, *k.back, kHomography, true, *k.proj);
        Vek_Vector3 p{5, 6, 1};
        w.vWarpPoint(p);
        double ux = 5, uy = 6;
        w.vUnwarpPoint(ux, uy);
        EXPECT_EQ(p.x == 5 && p.y == 6 && p.z == 1, k.warpFails);
        EXPECT_EQ(ux == 5 && uy == 6, k.unwarpFails);
    }
}

// The projection camera answers a fixed point, so the integer conversion sees any double.
TEST(FrameWarp, IntegerResults) {
    Vek_Camera fixed = linearCamera(1, 1, 1, 0, 0);
    fixed.point_project = &fixedProject;
    const Ek_FrameWarp w = warpOf(false, linearCamera(1, 1, 1, 0, 0), kIdentity, true, fixed);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Vek_Vector3 projected;
        int32_t x, y;
    };
    // Fractions are cut towards zero, NaN becomes 0, and values beyond the int32 range stop at its
    // ends; a bare cast of such values would be undefined in C++. 2147483520 is 2^31 - 128, still
    // in range, and must pass unclamped.
    const Case cases[] = {{{2.9, -2.9, 1}, 2, -2},
                          {{nan, 1, 1}, 0, 1},
                          {{1e20, -1e20, 1}, INT32_MAX, INT32_MIN},
                          {{inf, -inf, 1}, INT32_MAX, INT32_MIN},
                          {{3e9, -3e9, 1}, INT32_MAX, INT32_MIN},
                          {{2147483520.0, -2147483520.0, 1}, 2147483520, -2147483520}};
    for (const Case& k : cases) {
        // Set before both calls, which must agree: the call operator gives the same result as
        // getPointWarped.
        g_projected = k.projected;
        const QPointF viaGet = w.getPointWarped(QPointF(1, 1));
        const QPointF viaCall = w(QPointF(1, 1));
        EXPECT_EQ(viaGet.x(), k.x) << k.projected.x;
        EXPECT_EQ(viaGet.y(), k.y) << k.projected.y;
        EXPECT_EQ(viaCall.x(), k.x);
        EXPECT_EQ(viaCall.y(), k.y);
    }
}

TEST(FrameWarp, TypeTextOperators) {
    QString text;
    QTextStream out(&text);
    // The values travel as plain numbers with their sign; the blank between them is what lets the
    // reader separate the two.
    out << Ek_FrameWarp::_Type(-4) << ' ' << Ek_FrameWarp::_Type(3);
    out.flush();
    EXPECT_EQ(text, "-4 3");
    QTextStream in(&text);
    Ek_FrameWarp::_Type a{}, b{};
    in >> a >> b;
    EXPECT_EQ(a, -4);
    EXPECT_EQ(b, 3);
}

// Each weights block has one owner; ASan reports any leak or double release of these.
TEST(FrameWarpWeights, PassedBlockIsTakenOverWithoutCopy) {
    vek_test::TraceOn trace; // the B-spline records here cannot be built
    // Holds 1 to 578, so the entry at index 577 is 578 as long as the block is untouched.
    Vek_CubicBSplineWeights* block = newWeights(1);
    // The record points at the same block that is passed as the weight argument, so there is
    // nothing to copy.
    const Vek_Camera camera = bsplineRecord(VEK_CAMERA_CUBIC_BSPLINE, block);
    Ek_FrameWarp w;
    w.vSetAttributes(0, 0, 0, 0, true, camera, block, kIdentity, false, linearCamera(1, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(w.pstctGetBackprojectionWeight(), block);
    EXPECT_EQ(w.cgcGetBackprojectionCamera().model.bspline.weights, block);
    EXPECT_EQ(weight(block, 577), 578);
    // Passed again: kept, not released.
    w.vSetAttributes(0, 0, 0, 0, true, camera, block, kIdentity, false, linearCamera(1, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(w.pstctGetBackprojectionWeight(), block);
    EXPECT_EQ(weight(block, 0), 1);
    // Replaced: the old block is released, the new one copied from the camera's grid.
    Vek_CubicBSplineWeights* next = newWeights(100);
    w.vSetAttributes(0, 0, 0, 0, true, camera, next, kIdentity, false, linearCamera(1, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(w.pstctGetBackprojectionWeight(), next);
    // The new block held 100 at first. The camera record still points at the old block, so its
    // grid, starting at 1, has to be copied before that block is released. After this call the
    // record's pointer must not be used any more.
    EXPECT_EQ(weight(next, 0), 1);
}

TEST(FrameWarpWeights, CameraGridIsCopiedIntoAnOwnBlock) {
    vek_test::TraceOn trace;
    // The grid lives on the stack, so the warp cannot take it over or release it; with no weight
    // argument it must allocate a block of its own and copy.
    double grid[kWeightsDoubles];
    for (uint32_t i = 0; i < kWeightsDoubles; ++i) grid[i] = -double(i);
    auto* callerGrid = reinterpret_cast<Vek_CubicBSplineWeights*>(grid);
    Ek_FrameWarp w;
    w.vSetAttributes(0, 0, 0, 0, false, linearCamera(1, 1, 1, 0, 0), nullptr, kIdentity, true,
                     bsplineRecord(VEK_CAMERA_CUBIC_BSPLINE_INV, callerGrid), nullptr);
    const Vek_CubicBSplineWeights* own = w.pstctGetProjectionWeight();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, callerGrid);
    EXPECT_TRUE(sameWeights(own, callerGrid));
    // The held camera must point at the warp's block, not at the caller's grid, which may be gone
    // before the warp is.
    EXPECT_EQ(w.cgcGetProjectionCamera().model.bspline.weights, own);
}

TEST(FrameWarpWeights, OneBlockForBothCamerasGivesTheProjectionACopy) {
    vek_test::TraceOn trace;
    Vek_CubicBSplineWeights* block = newWeights(5);
    const Vek_Camera camera = bsplineRecord(VEK_CAMERA_CUBIC_BSPLINE, block);
    Ek_FrameWarp w;
    // The back-projection side takes the block and the projection side gets a copy. Were both to
    // keep it, it would be released twice.
    w.vSetAttributes(0, 0, 0, 0, true, camera, block, kIdentity, true, camera, block);
    EXPECT_EQ(w.pstctGetBackprojectionWeight(), block);
    ASSERT_NE(w.pstctGetProjectionWeight(), nullptr);
    EXPECT_NE(w.pstctGetProjectionWeight(), block);
    EXPECT_TRUE(sameWeights(w.pstctGetProjectionWeight(), block));
    EXPECT_EQ(w.cgcGetProjectionCamera().model.bspline.weights, w.pstctGetProjectionWeight());
}

TEST(FrameWarpWeights, CopiesAndAssignmentsOwnTheirBlocks) {
    vek_test::TraceOn trace;
    Vek_CubicBSplineWeights* back = newWeights(1);
    Vek_CubicBSplineWeights* proj = newWeights(1000);
    Ek_FrameWarp w;
    // The projection camera is switched off here, yet its block is taken over and copied all the
    // same: ownership does not depend on the use flags.
    w.vSetAttributes(0, 0, 0, 0, true, bsplineRecord(VEK_CAMERA_CUBIC_BSPLINE, back), back, kIdentity, false,
                     bsplineRecord(VEK_CAMERA_CUBIC_BSPLINE_INV, proj), proj);
    // Checks for new addresses, equal contents, and cameras that point at the copy's own blocks.
    // The comparison reads the original blocks, which w owns, so w must still be alive and must
    // not have been given other weights.
    auto checkCopy = [&](const Ek_FrameWarp& copy) {
        EXPECT_NE(copy.pstctGetBackprojectionWeight(), back);
        EXPECT_NE(copy.pstctGetProjectionWeight(), proj);
        EXPECT_TRUE(sameWeights(copy.pstctGetBackprojectionWeight(), back));
        EXPECT_TRUE(sameWeights(copy.pstctGetProjectionWeight(), proj));
        EXPECT_EQ(copy.cgcGetBackprojectionCamera().model.bspline.weights, copy.pstctGetBackprojectionWeight());
        EXPECT_EQ(copy.cgcGetProjectionCamera().model.bspline.weights, copy.pstctGetProjectionWeight());
    };
    Ek_FrameWarp copied(w);
    checkCopy(copied);
    Ek_FrameWarp assigned;
    assigned = copied;
    assigned = w; // releases what the first assignment gave it
    checkCopy(assigned);
    Ek_FrameWarp& self = assigned;
    assigned = self;
    checkCopy(assigned);
    // Passing a warp's own camera back in keeps its own block.
    assigned.vSetAttributes(0, 0, 0, 0, true, assigned.cgcGetBackprojectionCamera(),
                            assigned.pstctGetBackprojectionWeight(), kIdentity, false, linearCamera(1, 1, 1, 0, 0),
                            nullptr);
    // The new projection camera is linear and came without weights, so the block held before is
    // given up and the pointer is null.
    EXPECT_EQ(assigned.pstctGetProjectionWeight(), nullptr);
    EXPECT_TRUE(sameWeights(assigned.pstctGetBackprojectionWeight(), back));
}

// A B-spline camera in use gets a derived table of the warp's own; one that cannot be built gets no
// operations, so its steps fail cleanly.
TEST(FrameWarpWeights, BSplineCameraInUseGetsAnOwnTableOrNoOperations) {
    // With no weights there is nothing to derive a table from, so building this camera fails.
    Vek_Camera camera = bsplineRecord(VEK_CAMERA_CUBIC_BSPLINE, nullptr);
    camera.point_backproject = &failingBackproject; // stale operations from elsewhere must not survive
    vek_test::TraceOn trace;
    Ek_FrameWarp w;
    w.vSetAttributes(0, 0, 0, 0, true, camera, nullptr, kIdentity, false, camera, nullptr);
    // The table exists even though the camera could not be built; the cleared operation below is
    // what marks the failure.
    EXPECT_NE(w.cgcGetBackprojectionCamera().model.bspline.table, nullptr);
    EXPECT_EQ(w.cgcGetProjectionCamera().model.bspline.table, nullptr); // not in use
    EXPECT_EQ(w.cgcGetBackprojectionCamera().point_backproject, nullptr);
    Vek_Vector3 p{3, 4, 1};
    w.vWarpPoint(p);
    // Had the old operation survived, x could not be trusted; with none present, the chain stops
    // and the point stays as it was.
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
}

// A built B-spline camera: the warp's own block and table give the same points as the caller's camera, also in
// a copy, and after the caller's blocks are gone.
TEST(FrameWarpWeights, BSplineCamerasWarpWithTheirOwnTables) {
    for (Vek_CameraType type : {VEK_CAMERA_CUBIC_BSPLINE, VEK_CAMERA_CUBIC_BSPLINE_INV}) {
        SCOPED_TRACE(type);
        // Grid and table are on the heap so that they can be released before the warps are used.
        auto grid = std::make_unique<Vek_CubicBSplineWeights>();
        auto table = std::make_unique<Vek_CubicBSplineTable>();
        // Small uneven shifts, x from -0.04 to 0.04 and y from 0 to 0.02. For i = 2 and j = 1 the
        // remainder of 15 by 5 is 0, which gives (-0.04, 0.01).
        for (int j = 0; j < 17; ++j)
            for (int i = 0; i < 17; ++i)
                grid->node[j][i] = Vek_Vector2{0.02 * ((i * 7 + j) % 5) - 0.04, 0.01 * (j % 3)};
        Vek_Camera camera{};
        ASSERT_TRUE(vek_camera_build_va(&camera, type, 960.0, 1400.0, 1400.0, 960.0, 540.0, 0.0, 0.0, 0.0, 0.0,
                                        grid.get(), table.get()));
        const Vek_Camera linear = linearCamera(960, 1400, 1400, 960, 540);
        auto w = std::make_unique<Ek_FrameWarp>();
        // No weight argument, so the warp copies the grid that the camera points at and derives
        // its own table from it.
        w->vSetAttributes(0, 0, 0, 0, true, camera, nullptr, kIdentity, true, linear, nullptr);
        const Vek_Camera& held = w->cgcGetBackprojectionCamera();
        EXPECT_EQ(held.model.bspline.weights, w->pstctGetBackprojectionWeight());
        ASSERT_NE(held.model.bspline.table, nullptr);
        EXPECT_NE(held.model.bspline.table, table.get());
        const Ek_FrameWarp copy(*w);

        std::vector<Vek_Vector3> expected;
        const std::vector<Vek_Vector3> starts = {{700, 400, 960}, {960, 540, 960}, {1200, 800, 960}};
        for (Vek_Vector3 p : starts) {
            // The expected points are computed now, because the caller's camera reads its grid and
            // table and cannot be used once these are released.
            ASSERT_TRUE(camera.point_backproject(&camera, &p, &p, nullptr, nullptr));
            ASSERT_TRUE(linear.point_project(&linear, &p, &p, nullptr, nullptr, nullptr, nullptr));
            expected.push_back(p);
        }
        grid.reset();
        table.reset();
        // The cast adds const to the first pointer, since the elements of a braced list must have
        // one type. Both the warp and its copy must work without the caller's blocks.
        for (const Ek_FrameWarp* warp : {const_cast<const Ek_FrameWarp*>(w.get()), &copy}) {
            for (size_t k = 0; k < starts.size(); ++k) {
                // A fresh copy for each warp, because vWarpPoint overwrites its argument.
                Vek_Vector3 p = starts[k];
                warp->vWarpPoint(p);
                EXPECT_EQ(p.x, expected[k].x);
                EXPECT_EQ(p.y, expected[k].y);
            }
        }
    }
}
