// The parameterised frame warp: registration, both cameras through the text (new and older prefix), the round
// trip through a frame warp, the ninth homography parameter, reset, copies, and the warp left working.
#include <gtest/gtest.h>

#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstring>
#include <vector>

#include "ek/parameterised_frame_warp.h"
#include "support/vek_trace.h"
#include "vekmath/vision/camera_linear.h"

namespace {

// Moves a frame warp with two differing cameras and this homography into a parameter set and back,
// directly or by way of text lines, and compares the result exactly. setFromFrameWarp writes the
// warp into the set at one frame and populateFrameWarp evaluates that frame into a warp, which
// must then be ready to use. The cameras are nested sets with parameters of their own, so walking
// the outer set does not reach them. The homography is invertible, which the warp needs for its
// inverse.
const Vek_Matrix33 kHomography{1.1, 0.02, 3, -0.01, 0.95, -2, 1e-4, 2e-4, 1};

Vek_Camera radial(double zh, double fx, double x0, double k1) {
    Vek_Camera c{};
    EXPECT_TRUE(vek_camera_build_va(&c, VEK_CAMERA_RADIAL_DISTORTION_1, zh, fx, fx * 1.01, x0, 540.0, k1));
    return c;
}

// The two cameras differ in every number but y0, so exchanging them on the way cannot go
// unnoticed.
Ek_FrameWarp twoCameraWarp(int32_t selection) {
    Ek_FrameWarp w;
    w.vSetAttributes(3, selection, 1920, 1080, true, radial(960, 1400, 955, -0.2), nullptr, kHomography, true,
                     radial(1024, 1500, -30, 0.05), nullptr);
    return w;
}

// Returns one entry per written line, in the form bStreamIn takes. Empty pieces, such as the one
// after a final newline, are dropped.
QStringList textOf(LCAM_ParameterisedFrameWarp& set) {
    QString text;
    QTextStream out(&text);
    set.bStreamOut(out, QString(), true);
    out.flush();
    return text.split('\n', Qt::SkipEmptyParts);
}

std::vector<Prm::ParameterWithoutType*> parametersOf(const Prm::ParameterSet& set) {
    std::vector<Prm::ParameterWithoutType*> all;
    set.forEachParameter([&](Prm::ParameterWithoutType* p) { all.push_back(p); }, false);
    return all;
}

// Compares exactly, without a tolerance, so the text form too must carry enough digits to restore
// each double. One coefficient is enough because the cameras built here have a single radial term.
void expectSameCamera(const Vek_Camera& a, const Vek_Camera& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.zh, b.zh);
    EXPECT_EQ(a.fx, b.fx);
    EXPECT_EQ(a.fy, b.fy);
    EXPECT_EQ(a.x0, b.x0);
    EXPECT_EQ(a.y0, b.y0);
    EXPECT_EQ(a.model.param[0], b.model.param[0]);
}

} // namespace

TEST(ParameterisedFrameWarp, Registration) {
    LCAM_ParameterisedFrameWarp set;
    const std::vector<Prm::ParameterWithoutType*> all = parametersOf(set);
    // Two ids, two camera switches and nine matrix entries make 13; the parameters inside the two
    // cameras are not counted.
    ASSERT_EQ(all.size(), 13u);
    const char* const names[] = {"LayerID",     "ClipID",      "UseBackprojectionCamera", "UseProjectionCamera",
                                 "HomograpyXX", "HomograpyXY", "HomograpyXZ",             "HomograpyYX",
                                 "HomograpyYY", "HomograpyYZ", "HomograpyZX",             "HomograpyZY",
                                 "HomograpyZX"};
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->scriptName(), QString(names[i]));
    EXPECT_EQ(set.m_BackprojectionCamera.scriptName(), QStringLiteral("BackprojectionCamera"));
    EXPECT_EQ(set.m_ProjectionCamera.scriptName(), QStringLiteral("ProjectionCamera"));
    const LCAM_ParameterisedFrameWarp copy(set);
    const std::vector<Prm::ParameterWithoutType*> copied = parametersOf(copy);
    ASSERT_EQ(copied.size(), 13u);
    // The last entry shares its name with the seventh, so its address, not its name, shows which
    // member is registered here.
    EXPECT_EQ(copied[12], &copy.m_HomograpyZZ);
    EXPECT_EQ(copy.m_BackprojectionCamera.scriptName(), QStringLiteral("BackprojectionCamera"));
    // The same text from original and copy, each camera under its own prefix.
    LCAM_ParameterisedFrameWarp& mutableCopy = const_cast<LCAM_ParameterisedFrameWarp&>(copy);
    const QStringList text = textOf(set);
    EXPECT_EQ(textOf(mutableCopy), text);
    // Both cameras are in their default state and so write equally many lines. A camera that lost
    // its prefix in the copy would upset the count.
    EXPECT_EQ(text.filter(QRegExp("^BackprojectionCamera\\.")).size(),
              text.filter(QRegExp("^ProjectionCamera\\.")).size());
    EXPECT_TRUE(text.contains(QStringLiteral("Type.value=0")));
    // A new set describes the zero matrix.
    for (size_t i = 4; i < all.size(); ++i) EXPECT_EQ(all[i]->valueTextAt(0), QStringLiteral("0"));
}

TEST(ParameterisedFrameWarp, RoundTripThroughAFrameWarp) {
    const Ek_FrameWarp source = twoCameraWarp(-5);
    LCAM_ParameterisedFrameWarp set;
    set.setFromFrameWarp(source, 2);
    // A negative selection ends up as -1: 4294967295 is 2^32 - 1, whereas -5 taken as unsigned
    // would be 4294967291. Read back as signed, it gives the -1 expected below.
    EXPECT_EQ(set.m_LayerID.valueAt(2), 4294967295u);
    Ek_FrameWarp back;
    set.populateFrameWarp(back, 2);
    EXPECT_EQ(back.iGetSelectionID(), -1);
    EXPECT_EQ(back.eGetReferenceClipID(), 3u);
    EXPECT_TRUE(back.bGetUsingBackprojectionCamera());
    EXPECT_TRUE(back.bGetUsingProjectionCamera());
    expectSameCamera(back.cgcGetBackprojectionCamera(), source.cgcGetBackprojectionCamera());
    expectSameCamera(back.cgcGetProjectionCamera(), source.cgcGetProjectionCamera());
    EXPECT_EQ(std::memcmp(back.pcgmat33GetHomography(), &kHomography, sizeof kHomography), 0);
    // Left working: inverse recomputed and cameras rebuilt, so it warps and unwarps as the source does.
    EXPECT_EQ(std::memcmp(back.pcgmat33GetInverseHomography(), source.pcgmat33GetInverseHomography(),
                          sizeof(Vek_Matrix33)),
              0);
    for (Vek_Vector2 p : {Vek_Vector2{100, 200}, Vek_Vector2{1500, 900}}) {
        double x = p.x, y = p.y, sx = p.x, sy = p.y;
        back.vWarpPoint(x, y);
        source.vWarpPoint(sx, sy);
        EXPECT_EQ(x, sx);
        EXPECT_EQ(y, sy);
        // Unwarping starts from the warped point, not from p, so it runs both cameras and the
        // inverse homography on the output of the step before.
        back.vUnwarpPoint(x, y);
        source.vUnwarpPoint(sx, sy);
        EXPECT_EQ(x, sx);
        EXPECT_EQ(y, sy);
    }
}

TEST(ParameterisedFrameWarp, FailedRebuildLeavesNoOperations) {
    LCAM_ParameterisedFrameWarp set;
    set.m_UseProjectionCamera.setValue(true, 0);
    // An identity homography keeps the matrix invertible, so the cameras alone make the rebuild
    // fail.
    set.m_HomograpyXX.setValue(1, 0);
    set.m_HomograpyYY.setValue(1, 0);
    set.m_HomograpyZZ.setValue(1, 0);
    Ek_FrameWarp warp = twoCameraWarp(0); // operations from before
    vek_test::TraceOn trace;
    set.populateFrameWarp(warp, 0); // all-zero cameras: fx = 0 cannot be built
    // The warp came in with working cameras, so null here means the old operations were cleared
    // rather than left beside the new fields.
    EXPECT_EQ(warp.cgcGetProjectionCamera().point_project, nullptr);
    EXPECT_EQ(warp.cgcGetBackprojectionCamera().point_backproject, nullptr);
    double x = 7, y = 8;
    // The projection camera is switched on but has no operation to call; the point must pass
    // through unchanged, and the identity homography does not move it either.
    warp.vWarpPoint(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

// Both cameras come back from the text: the new form with a prefix per camera, and the older form with both
// under "VekCamera." told apart by their name lines.
TEST(ParameterisedFrameWarp, BothCamerasReadBackFromText) {
    LCAM_ParameterisedFrameWarp set;
    const Ek_FrameWarp source = twoCameraWarp(4);
    set.setFromFrameWarp(source, 0);
    const QStringList text = textOf(set);
    QStringList older = text;
    older.replaceInStrings(QRegExp("^(Backprojection|Projection)Camera\\."), "VekCamera.");
    // Guards the rewrite above: had the pattern matched nothing, the second pass would just read
    // the new form again.
    ASSERT_EQ(older.filter(QRegExp("^VekCamera\\.name=")).size(), 2);
    for (const QStringList& lines : {text, older}) {
        LCAM_ParameterisedFrameWarp read;
        // Lines go in one at a time and in their written order, which matters for the older form:
        // there both cameras use the same keys, and only the name lines say whose values they are.
        for (const QString& line : lines) EXPECT_TRUE(read.bStreamIn(line)) << line.toStdString();
        Ek_FrameWarp back;
        read.populateFrameWarp(back, 0);
        expectSameCamera(back.cgcGetBackprojectionCamera(), source.cgcGetBackprojectionCamera());
        expectSameCamera(back.cgcGetProjectionCamera(), source.cgcGetProjectionCamera());
        EXPECT_EQ(read.m_BackprojectionCamera.displayName(), QStringLiteral("BackprojectionCamera"));
        EXPECT_EQ(read.m_ProjectionCamera.displayName(), QStringLiteral("ProjectionCamera"));
        EXPECT_EQ(back.iGetSelectionID(), 4);
    }
}

// The ninth parameter carries row 2, column 2 under the seventh's name, also through the text.
TEST(ParameterisedFrameWarp, NinthHomographyParameter) {
    Ek_FrameWarp warp;
    const Vek_Matrix33 last{0, 0, 0, 0, 0, 0, 0.25, 0, 1};
    vek_test::TraceOn trace; // singular: the warp keeps the identity, the parameters the homography
    warp.vSetAttributes(0, 0, 0, 0, false, Vek_Camera{}, nullptr, last, false, Vek_Camera{}, nullptr);
    LCAM_ParameterisedFrameWarp set;
    // Different values for the two parameters that share a name. If both lines went to the first
    // match, ZX would end as 1 and ZZ would stay 0.
    set.m_HomograpyZX.setValue(0.25, 0);
    set.m_HomograpyZZ.setValue(1, 0);
    LCAM_ParameterisedFrameWarp read;
    for (const QString& line : textOf(set)) EXPECT_TRUE(read.bStreamIn(line));
    EXPECT_EQ(read.m_HomograpyZX.valueAt(0), 0.25);
    EXPECT_EQ(read.m_HomograpyZZ.valueAt(0), 1);
    Ek_FrameWarp back;
    read.populateFrameWarp(back, 0);
    EXPECT_EQ(back.pcgmat33GetHomography()->zz, 1);
}

TEST(ParameterisedFrameWarp, ResetAndAssignment) {
    LCAM_ParameterisedFrameWarp set;
    set.setFromFrameWarp(twoCameraWarp(2), 1);
    // The type is a plain member, not a keyframed parameter, so the assignment has to carry it
    // separately from the keys.
    set.m_Type = Ek_FrameWarp::_Type(6);
    LCAM_ParameterisedFrameWarp assigned;
    assigned = set;
    EXPECT_EQ(assigned.m_Type, 6);
    // 3 is row 0, column 2 of the homography, keyed at frame 1 by the import.
    EXPECT_EQ(assigned.m_HomograpyXZ.valueAt(1), 3);
    EXPECT_EQ(assigned.m_ProjectionCamera.scriptName(), QStringLiteral("ProjectionCamera"));
    EXPECT_TRUE(textOf(assigned).contains("Type.value=6"));

    set.reset();
    // Reset removes the keys of the 13 parameters of the outer set; the walk does not enter the
    // cameras.
    for (Prm::ParameterWithoutType* p : parametersOf(set)) EXPECT_EQ(p->keyCount(), 0u);
    Ek_FrameWarp back;
    vek_test::TraceOn trace;
    // The outer parameters now evaluate to their defaults, hence selection 0. The camera fields
    // are still copied, so fx is the 1500 imported before the reset.
    set.populateFrameWarp(back, 1);
    EXPECT_EQ(back.iGetSelectionID(), 0);
    EXPECT_EQ(back.cgcGetProjectionCamera().fx, 1500); // the camera sets keep their keys
}
