// Camera definitions turned into camera records: fields per model, field mode, map images, the zeroed start,
// the failed rebuild, and the projective warp taking the result.
#include <gtest/gtest.h>

#include <QSize>

#include <cmath>
#include <cstring>
#include <new>

#include "ek/camera_definition.h"
#include "ek/camera_type.h"
#include "ek/film_type.h"
#include "image/projective_warp/projective_warp.h"
#include "support/vek_trace.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/vision/camera_linear.h"

namespace {

Ek_CameraDefinition lens(Vek_CameraType model) {
    Ek_CameraDefinition d;
    d.cameraModel = model;
    d.focalDistance = 25;
    d.imageCentreX = 0.5f;
    d.imageCentreY = 0.5f;
    d.distortionActive = true;
    d.K1 = -0.125f;
    d.K2 = 0.0625f;
    d.CXX = 0.01f;
    d.CXY = -0.02f;
    d.CYX = 0.03f;
    d.CYY = -0.04f;
    return d;
}

bool callbacksSet(const Vek_Camera& c) {
    return c.point_project && c.point_backproject && c.point_add_distortion && c.point_remove_distortion &&
           c.line_project && c.line_backproject;
}
bool callbacksNull(const Vek_Camera& c) {
    return !c.point_project && !c.point_backproject && !c.point_add_distortion && !c.point_remove_distortion &&
           !c.line_project && !c.line_backproject;
}

struct ImageDeleter {
    void operator()(Vek_Image* image) const { vek_image_free(image); }
};
boost::shared_ptr<Vek_Image> rgbaImage(uint32_t width, uint32_t height, uint32_t type) {
    return boost::shared_ptr<Vek_Image>(
        vek_image_form_gen(nullptr, 3, type, height, width, uint32_t(vek_image_min_stride(3, type, width, 0)), 1,
                           nullptr, 0, nullptr, 0), ImageDeleter());
}

} // namespace

TEST(CameraDefinition, WorkedExample) {
    Ek_CameraDefinition d = lens(VEK_CAMERA_LINEAR);
    const Vek_Camera c = d.toVekCamera(QSize(1920, 1080), 36, 1, false, false);
    EXPECT_EQ(c.type, VEK_CAMERA_LINEAR);
    EXPECT_EQ(c.fx, 25.0 * 1920 / 36);
    EXPECT_EQ(c.fy, 25.0 * 1920 / 36);
    EXPECT_EQ(c.zh, 960);
    EXPECT_EQ(c.x0, 960);
    EXPECT_EQ(c.y0, 540);
    EXPECT_TRUE(callbacksSet(c));
}

// The effect's path: a type chosen by id, the pixel aspect ratio of a film back, the record warped.
TEST(CameraDefinition, EffectTypesGiveTheirFieldsAndWarp) {
    struct Case {
        int32_t id;
        Vek_CameraType model;
        int params; // coefficients the model takes, in the order K1 K2 or CXX CXY CYX CYY
    };
    const Case cases[] = {{0, VEK_CAMERA_LINEAR, 0},
                          {1, VEK_CAMERA_RADIAL_DISTORTION_1, 1},
                          {2, VEK_CAMERA_RADIAL_DISTORTION_2, 2},
                          {3, VEK_CAMERA_RADIAL_DISTORTION_1_INV, 1},
                          {4, VEK_CAMERA_XY_DISTORTION_4, 4}};
    const Ek::FilmType film(36, 24);
    const QSize size(64, 48);
    const double aspect = film.pixelAspectRatio(size);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        Ek_CameraDefinition d = lens(Ek::CameraType::fromId(k.id).vekCameraType());
        d.imageCentreX = 0.4f;
        d.imageCentreY = 0.6f;
        const Vek_Camera c = d.toVekCamera(size, film.filmBackWidth, aspect, false, false);
        EXPECT_EQ(c.type, k.model);
        const double fx = double(25.0f) * 64 / 36;
        EXPECT_EQ(c.fx, fx);
        EXPECT_EQ(c.fy, fx * aspect);
        EXPECT_EQ(c.x0, double(0.4f) * 64);
        EXPECT_EQ(c.y0, 48 * double(0.6f));
        EXPECT_EQ(c.zh, 32);
        const double expected[2][4] = {{d.K1, d.K2, 0, 0}, {d.CXX, d.CXY, d.CYX, d.CYY}};
        for (int p = 0; p < k.params; ++p) EXPECT_EQ(c.model.param[p], expected[k.params == 4][p]) << p;
        ASSERT_TRUE(callbacksSet(c));

        Vek_Camera linear{};
        ASSERT_TRUE(vek_camera_build_linear(&linear, c.zh, c.fx, c.fy, c.x0, c.y0));
        const auto source = rgbaImage(64, 48, 1);
        const auto result = rgbaImage(64, 48, 1);
        ASSERT_TRUE(source && result);
        EXPECT_TRUE(bImageProjectiveWarp(result.get(), nullptr, &c, source.get(), nullptr, &linear, nullptr,
                                         nullptr, result.get(), nullptr, nullptr, nullptr, 0));
    }
}

TEST(CameraDefinition, InactiveDistortionAndFieldMode) {
    Ek_CameraDefinition d = lens(VEK_CAMERA_RADIAL_DISTORTION_2);
    d.distortionActive = false;
    const Vek_Camera flat = d.toVekCamera(QSize(1920, 1080), 36, 1, false, false);
    EXPECT_EQ(flat.type, VEK_CAMERA_LINEAR);
    EXPECT_EQ(flat.model.param[0], 0);
    EXPECT_EQ(flat.model.param[1], 0);

    d.distortionActive = true;
    const Vek_Camera odd = d.toVekCamera(QSize(1920, 1080), 36, 1, true, true);
    const Vek_Camera even = d.toVekCamera(QSize(1920, 1080), 36, 1, true, false);
    const Vek_Camera oddOnly = d.toVekCamera(QSize(1920, 1080), 36, 1, false, true);
    EXPECT_EQ(odd.fy, flat.fy * 0.5);
    EXPECT_EQ(odd.y0, 540.5);
    EXPECT_EQ(even.y0, 540);
    EXPECT_EQ(even.fy, flat.fy * 0.5);
    EXPECT_EQ(oddOnly.y0, 540);
    EXPECT_EQ(oddOnly.fy, flat.fy);
}

TEST(CameraDefinition, DistortionMapNeedsBothImages) {
    Ek_CameraDefinition d = lens(VEK_CAMERA_ST_MAP);
    d.directMapImage = rgbaImage(8, 8, 8);
    Vek_Camera c = d.toVekCamera(QSize(8, 8), 36, 1, false, false);
    EXPECT_EQ(c.type, VEK_CAMERA_LINEAR);
    EXPECT_EQ(c.model.st_map.distortion_map, nullptr);

    // Copies share the images; the last holder releases them.
    Ek_CameraDefinition copy = d;
    EXPECT_EQ(d.directMapImage.use_count(), 2);
    copy = Ek_CameraDefinition();
    EXPECT_EQ(d.directMapImage.use_count(), 1);
}

// The slots a model leaves alone are zero, not whatever the memory held before: the record is built straight
// into storage filled with a pattern.
TEST(CameraDefinition, UnusedSlotsAreZero) {
    alignas(Vek_Camera) unsigned char storage[sizeof(Vek_Camera)];
    std::memset(storage, 0xA5, sizeof storage);
    const Ek_CameraDefinition d = lens(VEK_CAMERA_RADIAL_DISTORTION_1);
    const Vek_Camera& c = *new (storage) Vek_Camera(d.toVekCamera(QSize(100, 100), 10, 1, false, false));
    EXPECT_EQ(c.model.param[0], double(-0.125f));
    Vek_CameraModelArea expected{};
    expected.radial1 = c.model.radial1; // K1 and the builder's own derived terms
    EXPECT_EQ(std::memcmp(&c.model, &expected, sizeof expected), 0);
}

// A record that cannot be rebuilt comes back with no operations, and the error is registered.
TEST(CameraDefinition, FailedRebuildGivesNullCallbacks) {
    struct Case {
        Vek_CameraType model;
        float focalDistance;
        int code; // the first error registered
    };
    // fx = 0; no double-precision builder; maps the lookup cannot read (8-bit colour).
    const Case cases[] = {{VEK_CAMERA_RADIAL_DISTORTION_1, 0, 18}, {VEK_CAMERA_LINEAR, 0, 18},
                          {VEK_CAMERA_FIXED_CORNER_WARP, 25, 12}, {VEK_CAMERA_ST_MAP, 25, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.model);
        vek_test::TraceOn trace;
        Ek_CameraDefinition d = lens(k.model);
        d.focalDistance = k.focalDistance;
        d.directMapImage = d.inverseMapImage = rgbaImage(8, 8, 1);
        const Vek_Camera c = d.toVekCamera(QSize(64, 48), 36, 1, false, false);
        EXPECT_TRUE(callbacksNull(c));
        ASSERT_GE(vek_test::trace_count(), 1);
        if (k.code) {
            EXPECT_EQ(vek_test::trace().back().code, k.code);
        }
    }
}
