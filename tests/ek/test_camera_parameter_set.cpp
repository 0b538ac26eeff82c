// The camera parameter set: its thirty parameters, the definition at a frame, the digest-keyed camera cache,
// clip references, line parameters and copies.
#include <gtest/gtest.h>

#include <QString>
#include <QVector>

#include <boost/weak_ptr.hpp>

#include <cstring>
#include <memory>
#include <vector>

#include "ek/base_clip_info.h"
#include "ek/camera_parameter_set.h"
#include "prm/numeric_parameter_without_type.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/line_feature.h"

// Gives the tests the cache key itself. QByteArray copies the 20 bytes, the length of a SHA-1
// hash, so the result does not depend on the local inputs after the return.
struct CameraParameterSetProbe {
    static QByteArray digest(const Ek_CameraParameterSet& set, uint32_t frame, const Ek_BaseClipInfo& clip) {
        Ek_CameraParameterSet::CameraInputs inputs = set.inputsOf(frame, clip);
        return QByteArray(reinterpret_cast<const char*>(inputs.digest.finish()), 20);
    }
};

namespace {

// The ratios that follow from these numbers can be worked out by hand: 36 / 24 = 1.5, and 1.5 ×
// 1080 / 1920 = 0.84375. Both are among the bytes hashed in the digest test, so changing a value
// here changes the expected hash there.
Ek_BaseClipInfo hdClip(int32_t mode) {
    Ek_BaseClipInfo clip;
    clip.FrameWidth = 1920;
    clip.FrameHeight = 1080;
    clip.eInterlaceMode = _EK_INTERLACE_MODE(mode);
    clip.setFilmType(Ek::FilmType(36, 24));
    return clip;
}

// Collects the parameters in the order forEachParameter visits them, which the row table and the
// notice test rely on. The pointers belong to the set and are good only while it lives.
std::vector<Prm::ParameterWithoutType*> parametersOf(const Prm::ParameterSet& set) {
    std::vector<Prm::ParameterWithoutType*> all;
    set.forEachParameter([&](Prm::ParameterWithoutType* p) { all.push_back(p); }, false);
    return all;
}

} // namespace

TEST(CameraParameterSet, ThirtyParameters) {
    struct Row {
        const char* name;
        const char* script;
        bool keyframed;
        const char* defaultText;
        int kinds; // interpolation for new keys = extrapolation before = after
        double minimum, maximum; // 0, 0: not numeric
    };
    // Row i is compared with parameter i, so the order matters. The nine rows of kind 2 are the
    // ones with a range; the scene-to-camera rows are keyframed too, but have kind 1 and no range.
    // The focal distance minimum is a widened float, as 0.001f differs from the double 0.001 and
    // the comparison is exact.
    const Row rows[] = {
        {"InputClipID", "InputClipID", false, "1", 1, 0, 0},
        {"CalibrationClipID", "CalibrationClipID", false, "1", 1, 0, 0},
        {"UndistortedClipID", "UndistortedClipID", false, "0", 1, 0, 0},
        {"DistortedClipID", "DistortedClipID", false, "0", 1, 0, 0},
        {"directSTMapClipID", "directSTMapClipID", false, "0", 1, 0, 0},
        {"inverseSTMapClipID", "inverseSTMapClipID", false, "0", 1, 0, 0},
        {"Type", "Type", false, "0", 1, 0, 0},
        {"FocalDistance", "FocalDistance", true, "25", 2, double(0.001f), 10000000},
        {"ImageCentreX", "ImageCentreX", true, "0.5", 2, -10, 10},
        {"ImageCentreY", "ImageCentreY", true, "0.5", 2, -10, 10},
        {"ApplyDistortion", "ApplyDistortion", false, "0", 1, 0, 0},
        {"DistortionActive", "DistortionActive", false, "1", 1, 0, 0},
        {"RadialK1", "RadialK1", true, "0", 2, -100, 100},
        {"RadialK2", "RadialK2", true, "0", 2, -100, 100},
        {"CXX", "CXX", true, "0", 2, -100, 100},
        {"CXY", "CXY", true, "0", 2, -100, 100},
        {"CYX", "CYX", true, "0", 2, -100, 100},
        {"CYY", "CYY", true, "0", 2, -100, 100},
        {"SceneToCamera Translation X", "SceneToCamera_Translation_X", true, "0", 1, 0, 0},
        {"SceneToCamera Translation Y", "SceneToCamera_Translation_Y", true, "0", 1, 0, 0},
        {"SceneToCamera Rotation", "SceneToCamera_Rotation", true, "0", 1, 0, 0},
        {"SceneToCamera Scale", "SceneToCamera_Scale", true, "1", 1, 0, 0},
        {"SceneToCamera Shear X", "SceneToCamera_Shear_X", true, "0", 1, 0, 0},
        {"SceneToCamera Shear Y", "SceneToCamera_Shear_Y", true, "1", 1, 0, 0},
        {"SceneToCamera Perspective X", "SceneToCamera_Perspective_X", true, "0", 1, 0, 0},
        {"SceneToCamera Perspective Y", "SceneToCamera_Perspective_Y", true, "0", 1, 0, 0},
        {"Algorithm", "Algorithm", false, "0", 1, 0, 0},
        {"VariableImageCentre", "VariableImageCentre", false, "0", 1, 0, 0},
        {"EquidistantLines", "EquidistantLines", false, "0", 1, 0, 0},
        {"LineLengthThreshold", "LineLengthThreshold", false, "20", 1, 0, 0},
    };
    Ek_CameraParameterSet set;
    EXPECT_EQ(set.displayName(), QStringLiteral("Camera"));
    EXPECT_EQ(set.scriptName(), QStringLiteral("Camera"));
    const std::vector<Prm::ParameterWithoutType*> parameters = parametersOf(set);
    // Stops on a wrong count, because the loop indexes the table by position and a longer list
    // would read past its end.
    ASSERT_EQ(parameters.size(), 30u);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Row& row = rows[i];
        Prm::ParameterWithoutType* p = parameters[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(p->displayName(), QString(row.name));
        EXPECT_EQ(p->scriptName(), QString(row.script));
        EXPECT_EQ(p->isKeyframed(), row.keyframed);
        EXPECT_FALSE(p->bHidden());
        EXPECT_EQ(p->valueTextAt(3), QString(row.defaultText));
        EXPECT_EQ(p->extrapolationBefore(), row.kinds);
        EXPECT_EQ(p->extrapolationAfter(), row.kinds);
        if (row.keyframed) {
            EXPECT_EQ(p->interpolationAt(0), row.kinds);
        }
        const auto* numeric = dynamic_cast<const Prm::NumericParameterWithoutType*>(p);
        EXPECT_EQ(numeric != nullptr, row.maximum != 0);
        if (numeric) {
            EXPECT_EQ(numeric->minimum(), row.minimum);
            EXPECT_EQ(numeric->maximum(), row.maximum);
        }
    }
}

TEST(CameraParameterSet, DefinitionAtAFrame) {
    Ek_CameraParameterSet set;
    set.m_Type.setValue(VEK_CAMERA_RADIAL_DISTORTION_2, 0);
    set.m_FocalDistance.setValue(20, 0);
    set.m_FocalDistance.setValue(40, 10);
    set.m_RadialK2.setValue(-0.05f, 0);
    set.m_ImageCentreX.setValue(20, 0); // kept within its range
    const Ek_CameraDefinition d = set.getCameraDefinition(5);
    EXPECT_EQ(d.cameraModel, VEK_CAMERA_RADIAL_DISTORTION_2);
    // Frame 5 lies halfway between the keys at 0 and 10: 20 + (40 - 20) × 5 / 10 = 30.
    EXPECT_EQ(d.focalDistance, 30);
    EXPECT_EQ(d.imageCentreX, 10);
    EXPECT_EQ(d.imageCentreY, 0.5f);
    EXPECT_TRUE(d.distortionActive);
    EXPECT_EQ(d.K2, -0.05f);
    EXPECT_FALSE(d.directMapImage);
}

// Pins the exact bytes behind the cache key. With '<' Python packs without padding, 16 + 16 + 4 +
// 16 + 12 + 1 + 24 = 89 bytes, so hashing a padded struct would give another digest. The frame
// number, 9, is not among the packed values, so frames with equal inputs share a digest. The
// fractions used, such as -0.125, are exact in binary.
TEST(CameraParameterSet, DigestMatchesTheInputBytes) {
    // Python: hashlib.sha1(struct.pack('<iIIiddiddfff?ffffff', 1, 1920, 1080, 0, 36.0, 24.0, 0, 1.5, 0.84375,
    //                                  25.0, 0.5, 0.5, True, -0.125, 0, 0, 0, 0, 0)).hexdigest()
    Ek_CameraParameterSet set;
    set.m_Type.setValue(VEK_CAMERA_RADIAL_DISTORTION_1, 0);
    set.m_RadialK1.setValue(-0.125f, 0);
    const Ek_BaseClipInfo clip = hdClip(0);
    EXPECT_EQ(CameraParameterSetProbe::digest(set, 9, clip).toHex(),
              QByteArray("ebab8a84c43b7c9e1bd485849c4361181beccdca"));
}

TEST(CameraParameterSet, CameraIsRebuiltOnlyWhenItsInputsChange) {
    Ek_CameraParameterSet set;
    set.m_Type.setValue(VEK_CAMERA_RADIAL_DISTORTION_1, 0);
    Ek_BaseClipInfo clip = hdClip(0);
    const Vek_Camera first = set.getCamera(0, &clip);
    set.getCamera(7, &clip);
    set.getCamera(100, &clip);
    EXPECT_EQ(set.uiGetCameraBuildCount(), 1u); // one key frame, 0
    EXPECT_EQ(first.type, VEK_CAMERA_RADIAL_DISTORTION_1);
    EXPECT_NE(first.point_project, nullptr);

    // The key frame is still 0, so a cache that looked at the frame alone would return the old
    // camera here.
    set.m_RadialK1.setValue(-0.2f, 0);
    EXPECT_EQ(set.getCamera(0, &clip).model.param[0], double(-0.2f));
    EXPECT_EQ(set.uiGetCameraBuildCount(), 2u);
    struct Change {
        const char* what;
        void (*apply)(Ek_BaseClipInfo&);
    };
    // The clip belongs to the caller and is edited directly, so the set can learn of these changes
    // only from the clip's contents at the next getCamera.
    const Change changes[] = {{"pixel aspect ratio", [](Ek_BaseClipInfo& c) { c.PixelAspectRatio = 0.9; }},
                              {"film-back height", [](Ek_BaseClipInfo& c) { c.Film.filmBackHeight = 20; }},
                              {"aspect ratio", [](Ek_BaseClipInfo& c) { c.AspectRatio = 1.8; }}};
    uint32_t builds = 2;
    for (const Change& change : changes) {
        // The edits pile up on one clip and cost one build each: the count goes 3, 4, 5. Frame 4
        // then asks with the same inputs and must reuse the entry made for frame 3.
        change.apply(clip);
        set.getCamera(3, &clip);
        EXPECT_EQ(set.uiGetCameraBuildCount(), ++builds) << change.what;
        set.getCamera(4, &clip);
        EXPECT_EQ(set.uiGetCameraBuildCount(), builds) << change.what;
    }

    // A second key on one of the ten parameters makes every frame its own key frame.
    set.m_ImageCentreX.setValue(0.4f, 10);
    set.m_ImageCentreX.setValue(0.6f, 20);
    // Frames 15 and 16 build once each and the return to 15 costs nothing, so the entry for 16
    // must not push out the one for 15: 5 + 2 = 7 builds.
    set.getCamera(15, &clip);
    set.getCamera(16, &clip);
    set.getCamera(15, &clip);
    EXPECT_EQ(set.uiGetCameraBuildCount(), builds + 2);
    // Halfway between 0.4 at frame 10 and 0.6 at frame 20 the centre is 0.5, which the camera
    // holds in pixels: 0.5 × 1920 = 960.
    EXPECT_EQ(set.getCamera(15, &clip).x0, double(0.5f) * 1920);
    // Without a clip a camera still comes back, but with no projection function, so callers have
    // to test point_project.
    EXPECT_EQ(set.getCamera(0, nullptr).point_project, nullptr);
}

TEST(CameraParameterSet, InterlacedClipsUseTwoKeyFrames) {
    Ek_CameraParameterSet set;
    const Ek_BaseClipInfo interlaced = hdClip(1);
    const Ek_BaseClipInfo progressive = hdClip(0);
    // Frames 7 and 9 fall on one field and 100 on the other, so three calls need two builds.
    // fieldSampling splits these frames by parity in the same way for mode 1.
    const Vek_Camera odd = set.getCamera(7, &interlaced);
    const Vek_Camera even = set.getCamera(100, &interlaced);
    set.getCamera(9, &interlaced);
    EXPECT_EQ(set.uiGetCameraBuildCount(), 2u);
    EXPECT_EQ(odd.y0, even.y0 + 0.5);
    Ek_CameraParameterSet other;
    Ek_BaseClipInfo sameAspect = progressive;
    // Evens out the pixel aspect ratio of the two clips, so that fy differs only by the halving
    // that comes from a field having half the lines, 540 of 1080.
    sameAspect.PixelAspectRatio = interlaced.PixelAspectRatio;
    const Vek_Camera full = other.getCamera(7, &sameAspect);
    EXPECT_EQ(odd.fy, full.fy * 0.5);
    EXPECT_EQ(even.fy, full.fy * 0.5);
}

// A cached distortion-map camera keeps the images it was built from: their addresses stay valid and cannot be
// taken by another image while the entry lives. The source is asked with the key frame.
TEST(CameraParameterSet, CachedMapCameraHoldsItsImages) {
    Ek_CameraParameterSet set;
    set.m_Type.setValue(VEK_CAMERA_ST_MAP, 0);
    set.m_directSTMapClipID.setValue(5, 0);
    set.m_inverseSTMapClipID.setValue(6, 0);
    std::vector<std::vector<uint32_t>> calls;
    // Weak pointers show when an image is freed without keeping it alive.
    std::vector<boost::weak_ptr<Vek_Image>> handedOut;
    set.setMapImageSource([&](uint32_t clip, uint32_t frame, int32_t a, int32_t b) {
        calls.push_back({clip, frame, uint32_t(a), uint32_t(b)});
        const uint32_t width = 4, height = 4;
        boost::shared_ptr<Vek_Image> image(
            vek_image_form_gen(nullptr, 2, 8, height, width, uint32_t(vek_image_min_stride(2, 8, width, 0)), 1,
                               nullptr, 0, nullptr, 0),
            [](Vek_Image* i) { vek_image_free(i); });
        handedOut.push_back(image);
        return image;
    });
    const Ek_BaseClipInfo clip = hdClip(0);
    const Vek_Camera camera = set.getCamera(12, &clip);
    ASSERT_EQ(calls.size(), 2u);
    // Frame 0 is asked for, not 12, because no parameter has a second key.
    EXPECT_EQ(calls[0], (std::vector<uint32_t>{5, 0, 0, 3}));
    EXPECT_EQ(calls[1], (std::vector<uint32_t>{6, 0, 0, 3}));
    EXPECT_FALSE(handedOut[0].expired());
    EXPECT_FALSE(handedOut[1].expired());
    ASSERT_EQ(camera.type, VEK_CAMERA_ST_MAP);
    EXPECT_NE(camera.point_project, nullptr);
    // The camera holds the bare address and does not own the image: the first image is freed below
    // while this camera still exists. A map camera must therefore not be used once its cache entry
    // has been replaced.
    EXPECT_EQ(camera.model.st_map.distortion_map, handedOut[0].lock().get());
    // Every call hands out new images at new addresses, so the digest differs and the camera is rebuilt; the
    // images of the replaced entry are released.
    set.getCamera(12, &clip);
    EXPECT_EQ(set.uiGetCameraBuildCount(), 2u);
    EXPECT_TRUE(handedOut[0].expired());
    EXPECT_FALSE(handedOut[2].expired());
}

TEST(CameraParameterSet, RemoveReferencesToClipSendsNotices) {
    std::vector<std::pair<Prm::ParameterWithoutType*, int>> notices; // outlives the set's deletion notices
    Ek_CameraParameterSet set;
    set.m_directSTMapClipID.setValue(5, 0);
    set.m_DistortedClipID.setValue(7, 0);
    set.m_InputClipID.setValue(5, 0);
    for (Prm::ParameterWithoutType* p : parametersOf(set))
        QObject::connect(p, &Prm::ParameterWithoutType::changed, [&notices](Prm::ParameterChange& change) {
            // Type and index are packed into one number, type × 100 + index, so the expected value
            // below stands for index 0.
            notices.push_back({change.getSubject(), int(change.getType()) * 100 + int(change.getAffectedIndex())});
        });
    // A parameter that names clip 5 goes back to its own default, 1 for the input clip and 0 for
    // the direct map. The reference to clip 7 stays and sends nothing. The notices come in
    // parameter order, not in the order in which the values were set above.
    set.removeReferencesToClip(5);
    const int changedValue = int(Prm::ParameterChange::PARAMETER_CHANGED_VALUE) * 100;
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], std::make_pair(static_cast<Prm::ParameterWithoutType*>(&set.m_InputClipID), changedValue));
    EXPECT_EQ(notices[1],
              std::make_pair(static_cast<Prm::ParameterWithoutType*>(&set.m_directSTMapClipID), changedValue));
    EXPECT_EQ(set.m_InputClipID.staticValue(), 1u);
    EXPECT_EQ(set.m_directSTMapClipID.staticValue(), 0u);
    EXPECT_EQ(set.m_CalibrationClipID.staticValue(), 1u);
    EXPECT_EQ(set.m_DistortedClipID.staticValue(), 7u);

    notices.clear();
    // Clip 0 reaches further: the reference to clip 7 is reset as well. The other clip parameters
    // already hold their defaults after the first call, so a single notice comes.
    set.removeReferencesToClip(0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, &set.m_DistortedClipID);
    EXPECT_EQ(set.m_DistortedClipID.staticValue(), 0u);
}

TEST(CameraParameterSet, LineParametersAndCopies) {
    auto set = std::make_unique<Ek_CameraParameterSet>();
    EXPECT_EQ(set->getLineParameters(12, false), nullptr);
    Ek_LineParameters* created = set->getLineParameters(12, true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->lineFeatureMap, nullptr);
    EXPECT_EQ(created->tag, -1);
    EXPECT_EQ(set->getLineParameters(12, false), created);
    EXPECT_EQ(set->getLineParameters(12, true), created);
    // From here the map belongs to the set, so the test does not free it.
    created->lineFeatureMap = vek_line_feature_map_form(nullptr, 0);
    created->tag = 3;

    set->setDisplayName(QStringLiteral("Lens A"));
    set->setScriptName(QStringLiteral("Lens A"));
    set->m_SceneToCameraScale.setValue(2.5, 4);
    set->m_LineLengthThreshold.setValue(33, 0);
    // A copy that made its parameters afresh and took over only the values would be back at the
    // default maximum, 10000000.
    set->m_FocalDistance.setMaximum(50);
    // Copying and assigning treat names differently: the copy-constructed set is called "Camera",
    // while the assigned one takes over the names of its source.
    const Ek_CameraParameterSet copy(*set);
    Ek_CameraParameterSet assigned;
    assigned = *set;
    // With the source gone, a line map still shared with it would be a dangling pointer by the
    // time the copies are read and destroyed.
    set.reset(); // the copies own their own line maps
    EXPECT_EQ(copy.displayName(), QStringLiteral("Camera"));
    EXPECT_EQ(assigned.displayName(), QStringLiteral("Lens A"));
    EXPECT_EQ(assigned.scriptName(), QStringLiteral("Lens_A"));
    for (const Ek_CameraParameterSet* s : {&copy, const_cast<const Ek_CameraParameterSet*>(&assigned)}) {
        EXPECT_EQ(s->m_SceneToCameraScale.valueAt(4), 2.5);
        EXPECT_EQ(s->m_LineLengthThreshold.staticValue(), 33u);
        EXPECT_EQ(s->m_FocalDistance.maximum(), 50);
        EXPECT_EQ(parametersOf(*s).size(), 30u);
        EXPECT_EQ(parametersOf(*s)[0], &s->m_InputClipID); // bound to its own members
    }
    Ek_LineParameters* copied = const_cast<Ek_CameraParameterSet&>(copy).getLineParameters(12, false);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->lineFeatureMap, nullptr);
    EXPECT_EQ(copied->tag, 3);
}
