// The base clip description: its text, read-back, copies and names, film back, and the camera definition's
// use of it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTextStream>

#include "ek/base_clip_info.h"
#include "ek/camera_definition.h"

namespace {

// Tests the clip description mainly through its text form: a set is streamed out, split into lines
// and fed line by line into another set. Line order and the script name used as prefix are both
// part of what is compared. Further tests check the ratios derived from a film back and the frame
// counts under pulldown. The last one sends a camera definition through a camera record and back,
// using the clip's size, film and interlace mode.
QStringList linesOf(Prm::ParameterSet& set) {
    QString text;
    QTextStream out(&text);
    set.bStreamOut(out, QString(), true);
    out.flush();
    return text.split('\n', Qt::SkipEmptyParts);
}

// A set reads lines relative to itself: its own prefix removed.
void readInto(Prm::ParameterSet& set, const QStringList& lines) {
    for (const QString& line : lines) {
        const QString prefix = set.scriptName() + ".";
        // A line without the set's prefix is passed on unchanged, and a line the set refuses is
        // reported with its text.
        EXPECT_TRUE(set.bStreamIn(line.startsWith(prefix) ? line.mid(prefix.size()) : line)) << line.toStdString();
    }
}

} // namespace

TEST(BaseClipInfo, DefaultTextInKeyOrder) {
    Ek_BaseClipInfo clip;
    const QStringList expected = {
        "Core.name=\"Core\"",          "Core.ClipLength.value=0",      "Core.FrameWidth.value=0",
        "Core.FrameHeight.value=0",    "Core.CropTop.value=0",         "Core.CropLeft.value=0",
        "Core.CropRight.value=0",      "Core.CropBottom.value=0",      "Core.eInterlaceMode.value=0",
        "Core.FrameRate.value=0",      "Core.MasterTimelineClipID.value=0", "Core.FirstFrameOffset.value=0",
        "Core.FilmType.value=\"\"",    "Core.FilmBackWidth.value=0",   "Core.FilmBackHeight.value=0",
        "Core.FilmWidth1.value=0",     "Core.FilmWidth2.value=0",      "Core.FilmWidth3.value=0",
        "Core.FilmHeight1.value=0",    "Core.FilmHeight2.value=0",     "Core.FilmHeight3.value=0",
        "Core.Anamorphic.value=0",     "Core.AspectRatio.value=0",     "Core.PixelAspectRatio.value=0",
        "Core.ProxyScale.value=0",     "Core.DisplayRed.value=0",      "Core.DisplayGreen.value=0",
        "Core.DisplayBlue.value=0",    "Core.ClipModeBefore.value=0",  "Core.ClipModeAfter.value=0",
        "Core.ViewOriginX.value=3.40282e+38", "Core.ViewOriginY.value=3.40282e+38",
        "Core.ViewZoom.value=3.40282e+38"};
    // List equality also compares positions, so moving a key breaks this test even when its value
    // is unchanged.
    EXPECT_EQ(linesOf(clip), expected);
}

TEST(BaseClipInfo, ReadsBackAndCopies) {
    Ek_BaseClipInfo clip;
    clip.FrameWidth = 1920;
    clip.FrameHeight = 1080;
    clip.eInterlaceMode = _EK_INTERLACE_MODE(1);
    // Called after the frame size and interlace mode are set, because the pixel aspect ratio is
    // worked out from them during this call.
    clip.setFilmType(Ek::FilmType(QStringLiteral("Super 35"), 24.89, 18.66, 2048, 0, 0, 1556, 0, 0, true));
    clip.DisplayGreen = 200;
    clip.FirstFrameOffset = -12;
    clip.setDisplayName(QStringLiteral("Plate A"));
    clip.setScriptName(QStringLiteral("Plate A"));

    Ek_BaseClipInfo read;
    // Drops the name line and turns the prefix Plate_A back into Core, the script name of the
    // receiving set. Without that, readInto would not strip the prefix and the keys would arrive
    // with it still attached.
    readInto(read, linesOf(clip).mid(1).replaceInStrings(QRegExp("^Plate_A\\."), "Core."));
    EXPECT_EQ(read.FrameWidth, 1920u);
    EXPECT_EQ(read.eInterlaceMode, 1);
    EXPECT_EQ(read.Film.name, QStringLiteral("Super 35"));
    EXPECT_EQ(read.Film.referenceHeight[0], 1556u);
    EXPECT_TRUE(read.Film.anamorphic);
    EXPECT_EQ(read.DisplayGreen, 200);
    EXPECT_EQ(read.FirstFrameOffset, -12);
    EXPECT_NEAR(read.PixelAspectRatio, clip.PixelAspectRatio, 1e-5); // six significant digits in text

    // Copy construction takes the values but gives the new object the default names, whereas the
    // assignment below takes the names as well. The blank in the script name has become an
    // underscore.
    const Ek_BaseClipInfo copy(clip);
    EXPECT_EQ(copy.displayName(), QStringLiteral("Core"));
    EXPECT_EQ(copy.scriptName(), QStringLiteral("Core"));
    EXPECT_EQ(copy.FrameWidth, 1920u);
    Ek_BaseClipInfo assigned;
    assigned = clip;
    EXPECT_EQ(assigned.displayName(), QStringLiteral("Plate A"));
    EXPECT_EQ(assigned.scriptName(), QStringLiteral("Plate_A"));
    // The keys write the object's own members.
    assigned.FrameWidth = 720;
    EXPECT_TRUE(linesOf(assigned).contains("Plate_A.FrameWidth.value=720"));
    // Still 1920 after the assigned object was changed to 720, so the copy's keys refer to its own
    // members. The cast is needed because linesOf takes a non-const set.
    EXPECT_TRUE(linesOf(const_cast<Ek_BaseClipInfo&>(copy)).contains("Core.FrameWidth.value=1920"));
}

TEST(BaseClipInfo, FilmTypeSetsAspectRatios) {
    Ek_BaseClipInfo clip;
    clip.FrameWidth = 1920;
    clip.FrameHeight = 1080;
    clip.setFilmType(Ek::FilmType(36, 24));
    // The film is 36/24 = 1.5 and the frame 1920/1080 = 1.7778, so a pixel is 1.5/1.7778 = 0.84375
    // wide for its height.
    EXPECT_EQ(clip.PixelAspectRatio, 0.84375);
    EXPECT_EQ(clip.AspectRatio, 1.5);
    EXPECT_EQ(clip.getFilmType().name, QStringLiteral("Custom"));
    clip.eInterlaceMode = _EK_INTERLACE_MODE(2);
    clip.setFilmType(Ek::FilmType(36, 24));
    // Interlace mode 2 doubles the ratio, 2 * 0.84375. The film type is set again because the mode
    // was assigned directly to the member.
    EXPECT_EQ(clip.PixelAspectRatio, 1.6875);
    clip.eInterlaceMode = _EK_INTERLACE_MODE(3);
    clip.setNumImageFilesInClip(8);
    // Both counts fit five files for four frames, rounded down: 8 * 4/5 = 6.4 gives 6 frames, and
    // 7 * 5/4 = 8.75 gives 8 files.
    EXPECT_EQ(clip.getClipLength(), 6u);
    EXPECT_EQ(clip.uiGetNumberOfPulldownFiles(7), 8u);
    EXPECT_TRUE(clip.bIs32Pulldown() && clip.bIsUpperFieldFirst() && clip.bHasFields());
}

// getCamera samples fields as the interlace mode says; update takes the values back within float rounding.
TEST(CameraDefinitionOnClip, GetCameraThenUpdateGivesTheDefinitionBack) {
    struct Case {
        int32_t mode;
        uint32_t frame;
        double y0Shift;
        double fyScale;
    };
    // Modes 1 and 2 halve fy, and move y0 by half a line on odd frames for mode 1 but on even
    // frames for mode 2. Modes 0 and 3 are sampled as whole frames.
    const Case cases[] = {{0, 7, 0, 1}, {1, 7, 0.5, 0.5}, {1, 8, 0, 0.5}, {2, 8, 0.5, 0.5}, {3, 7, 0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        Ek_BaseClipInfo clip;
        clip.FrameWidth = 1920;
        clip.FrameHeight = 1080;
        clip.eInterlaceMode = _EK_INTERLACE_MODE(k.mode);
        // Assigned directly, not through setFilmType, so that the pixel aspect ratio stays at the
        // 1.125 chosen below.
        clip.Film = Ek::FilmType(36, 24);
        clip.PixelAspectRatio = 1.125;

        Ek_CameraDefinition d;
        d.cameraModel = VEK_CAMERA_XY_DISTORTION_4;
        d.distortionActive = true;
        d.focalDistance = 35.5f;
        d.imageCentreX = 0.47f;
        d.imageCentreY = 0.52f;
        d.CXX = 0.011f;
        d.CXY = -0.002f;
        d.CYX = 0.003f;
        d.CYY = -0.014f;
        const Vek_Camera c = d.getCamera(k.frame, &clip);
        // Worked in double from the same float as the definition holds, so exact comparison is
        // possible. Here fx is about 1893.33, and fy is 2130 for whole frames or 1065 for fields.
        const double fx = double(35.5f) * 1920 / 36;
        EXPECT_EQ(c.fx, fx);
        EXPECT_EQ(c.fy, fx * 1.125 * k.fyScale);
        EXPECT_EQ(c.y0, 1080 * double(0.52f) + k.y0Shift);

        Ek_CameraDefinition back = d;
        // The copy keeps the model and the distortion switch; the numbers are cleared so that a
        // match can only come from update.
        back.focalDistance = back.imageCentreX = back.imageCentreY = 0;
        back.CXX = back.CXY = back.CYX = back.CYY = 0;
        // Needs the same frame and clip as getCamera, otherwise the halved fy and the half-line
        // shift would not be undone correctly.
        back.update(&c, k.frame, &clip);
        // Focal distance and centre were scaled by the frame size and back, so they may differ by
        // a few float steps. The coefficients are only widened to double and narrowed again, so
        // they must match exactly.
        EXPECT_FLOAT_EQ(back.focalDistance, d.focalDistance);
        EXPECT_FLOAT_EQ(back.imageCentreX, d.imageCentreX);
        EXPECT_FLOAT_EQ(back.imageCentreY, d.imageCentreY);
        EXPECT_EQ(back.CXX, d.CXX);
        EXPECT_EQ(back.CYY, d.CYY);
    }
}
