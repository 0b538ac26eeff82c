// Tests of the projective warp: camera combination, window helpers, the inline route against OpenCV and against
// a plain transcription of its arithmetic, fast and generic writers, masks, progress, failures, the mixed route.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include "image/projective_warp/projective_warp.h"
#include "image/projective_warp/projective_warp_detail.h"
#include "vekmath/image/pixel_rules.h"
#include "warp_test_support.h"

namespace {

using namespace warp_test;
using vek_test::TraceOn;
using vek_test::trace_entry;

constexpr uint32_t GL = VEK_FORMAT_GL, GLA = VEK_FORMAT_GLA, RGB = VEK_FORMAT_RGB, RGBA = VEK_FORMAT_RGBA,
                   BGR = VEK_FORMAT_BGR, BGRA = VEK_FORMAT_BGRA;
constexpr uint32_t UC = VEK_TYPE_UC, S16 = VEK_TYPE_S, US = VEK_TYPE_US, UI = VEK_TYPE_UI, F = VEK_TYPE_F,
                   D = VEK_TYPE_D, B = VEK_TYPE_B;

// Everything that is neither GL, RGB nor BGR counts as four channels, so callers pass only one-,
// three- and four-channel formats, not GLA.
int channels_of(uint32_t format) { return format == GL ? 1 : (format == RGB || format == BGR) ? 3 : 4; }

// A smooth pattern in [0, 1] per channel, so interpolation differences stay small and comparable.
float pattern(uint32_t r, uint32_t c, int ch) {
    // Values stay between 0.05 and 0.95, clear of any clamp and of the zero that marks an
    // unwritten pixel. The phase 0.7 per channel makes swapped channels visible. The slope along a
    // row is at most 0.45 * 0.11, about 0.05 per pixel, which the OpenCV tolerances below rely on.
    return 0.5f + 0.45f * std::sin(0.11f * float(c) + 0.7f * float(ch)) * std::cos(0.07f * float(r) - 0.3f * float(ch));
}

// An image of the pair filled with the pattern scaled to the element type.
ImagePtr pattern_image(uint32_t format, uint32_t type, uint32_t height, uint32_t width, int32_t col_offset = 0,
                       int32_t row_offset = 0) {
    // The offsets place the image in the parent grid only. The pattern is computed from the
    // image's own row and column, so two images with different offsets hold the same values.
    ImagePtr image = make_image(format, type, height, width, col_offset, row_offset);
    const int n = channels_of(format);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c)
            for (int ch = 0; ch < n; ++ch) {
                const float v = pattern(r, c, ch);
                // Channels are interleaved: column 2, channel 1 of a three-channel image is
                // element 2 * 3 + 1 = 7 of its row.
                const uint64_t k = uint64_t(c) * n + ch;
                switch (type) {
                case UC: row<uint8_t>(image.get(), r)[k] = uint8_t(std::lround(v * 255)); break;
                case US: row<uint16_t>(image.get(), r)[k] = uint16_t(std::lround(v * 65535)); break;
                // The product is taken in double because a float cannot hold 4294967295 and would
                // round it up to 2^32.
                case UI: row<uint32_t>(image.get(), r)[k] = uint32_t(std::llround(double(v) * 4294967295.0)); break;
                case F: row<float>(image.get(), r)[k] = v; break;
                // ADD_FAILURE marks the test as failed but does not stop it, so the loop goes on
                // and the image is still returned.
                default: ADD_FAILURE() << "no pattern for type " << type;
                }
            }
    return image;
}

// One call of the warp, with the defaults of the tests: identity homography, no masks, no options.
struct Call {
    const Vek_Image* frame = nullptr;
    const Vek_Image* frame_mask = nullptr;
    // With zh and both focal lengths 1 and the principal point at 0, the camera matrix is the
    // identity. A homography given to a Call with these defaults therefore acts directly on pixel
    // coordinates.
    Vek_Camera frame_camera = linear_camera(1, 1, 1, 0, 0);
    const Vek_Image* source = nullptr;
    const Vek_Image* source_mask = nullptr;
    Vek_Camera source_camera = linear_camera(1, 1, 1, 0, 0);
    const Vek_Matrix33* homography = nullptr;
    ProjectiveWarpOptions options{};
    // Decides whether run() passes the options or a null pointer. A change made to options
    // directly, without opts(), does not reach the warp.
    bool with_options = false;
    Vek_Image* result = nullptr;
    Vek_Image* result_mask = nullptr;
    const ProjectiveWarpProgress* progress = nullptr;
    // Receives the warp's count of interpolated pixels; nearest fills are not part of it. run()
    // does not clear it, so a test that reads it after a second run sets it back to 0 first.
    int counter = 0;
    int copy = 0;
    // Carries what the tests need beyond the normal arguments: a probe for the sampled positions,
    // the switch for the fast writers and a hook on the converted cameras.
    warp_detail::WarpDebug debug;
    // Goes to the detail entry because that one takes the debug settings. It returns 1 for success
    // and 0 for failure, and since all arguments are members, a test can alter one and run the
    // same Call again.
    int run() {
        return warp_detail::image_projective_warp(frame, frame_mask, &frame_camera, source, source_mask,
                                                  &source_camera, homography, with_options ? &options : nullptr,
                                                  result, result_mask, progress, &counter, copy, debug);
    }
    // Use this to set an option: it also turns on with_options, so the options are really handed
    // over.
    ProjectiveWarpOptions& opts() {
        with_options = true;
        return options;
    }
};

// ---- Camera combination and windows ----

TEST(WarpCombineCameras, RecognisesIdentityAffineAndProjective) {
    // The arguments are zh, the two focal lengths and the principal point. The second camera
    // differs from the first only in its horizontal focal length, 200 instead of 100.
    const Vek_Camera a = linear_camera(1, 100, 120, 50, 40);
    const Vek_Camera wider = linear_camera(1, 200, 120, 50, 40);
    // A homography counts up to its scale, so twice the identity is still the identity. Only tilt
    // has a non-constant last row, which makes its divisor depend on x and the mapping projective.
    const Vek_Matrix33 twice{2, 0, 0, 0, 2, 0, 0, 0, 2}, zero{}, shift{1, 0, 5, 0, 1, -3, 0, 0, 1},
        tilt{1, 0, 0, 0, 1, 0, 0.001, 0, 1};
    struct Case {
        const char* what;
        const Vek_Camera* source;
        const Vek_Matrix33* h;
        int kind;
    };
    const Case cases[] = {
        {"no homography, same intrinsics", &a, nullptr, WARP_MAPPING_IDENTITY},
        {"a multiple of the identity", &a, &twice, WARP_MAPPING_IDENTITY},
        {"even the zero multiple", &a, &zero, WARP_MAPPING_IDENTITY},
        {"other intrinsics", &wider, nullptr, WARP_MAPPING_AFFINE},
        {"a translation", &a, &shift, WARP_MAPPING_AFFINE},
        {"a projective homography", &a, &tilt, WARP_MAPPING_PROJECTIVE},
    };
    for (const Case& c : cases) {
        int linear = -1, kind = -1;
        Vek_Matrix33_f m, inv;
        // The zero homography has to yield a usable matrix as well, because the inverse is checked
        // below for every case. It therefore cannot simply be multiplied into the result.
        ASSERT_EQ(bCombineHomogCameras(&a, c.h, c.source, &linear, &m, &inv, &kind), 1) << c.what;
        EXPECT_EQ(linear, 1) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        // The inverse undoes the mapping at a sample point.
        const Vek_Vector3_f p{30, 70, 1};
        // Sends the point (30, 70) through the mapping without dividing by the third component.
        // The inverse takes the undivided vector back, and the division by bz then removes any
        // common factor between the two matrices.
        const Vek_Vector3_f q{m.xx * p.x + m.xy * p.y + m.xz, m.yx * p.x + m.yy * p.y + m.yz,
                              m.zx * p.x + m.zy * p.y + m.zz};
        const float bx = inv.xx * q.x + inv.xy * q.y + inv.xz * q.z, by = inv.yx * q.x + inv.yy * q.y + inv.yz * q.z,
                    bz = inv.zx * q.x + inv.zy * q.y + inv.zz * q.z;
        EXPECT_NEAR(bx / bz, 30, 1e-3) << c.what;
        EXPECT_NEAR(by / bz, 70, 1e-3) << c.what;
    }
    // Other intrinsics: the mapping is K_S K_F^-1, here a doubling of x about the principal point.
    int linear, kind;
    Vek_Matrix33_f m;
    // The inverse is optional: a null pointer for it must still give the mapping, its kind and
    // success.
    ASSERT_EQ(bCombineHomogCameras(&a, nullptr, &wider, &linear, &m, nullptr, &kind), 1);
    // Worked out: the factor is 200 / 100 = 2, and the offset is 50 - 2 * 50 = -50, so x = 50, the
    // principal point, stays where it is.
    EXPECT_FLOAT_EQ(m.xx, 2.0f);
    EXPECT_FLOAT_EQ(m.xz, -50.0f);
}

TEST(WarpCombineCameras, ReportsSingularAndDegenerateMappings) {
    // The checks below read error registrations, which need tracing to be on for the length of the
    // test.
    TraceOn trace;
    const Vek_Camera a = linear_camera(1, 100, 100, 50, 40);
    // Same intrinsics as the other camera but with zh = 0, which leaves the last row of its matrix
    // zero.
    const Vek_Camera flat = linear_camera(0, 100, 100, 50, 40);
    int linear, kind;
    Vek_Matrix33_f m, inv;
    // A frame camera with zh = 0 has no inverse matrix.
    EXPECT_EQ(bCombineHomogCameras(&flat, nullptr, &a, &linear, &m, &inv, &kind), 0);
    // Entry 1 is the outermost function and higher numbers lie deeper, so the cause, the failed
    // matrix inversion, comes after the function that ran into it.
    EXPECT_EQ(trace_entry(1).name, "bCombineHomogCameras");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace_entry(2).name, "vek_mat33_invert_q");
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_SINGULAR_MATRIX);
    // An affine mapping whose last row vanishes.
    const Vek_Matrix33 squash{1, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(bCombineHomogCameras(&a, &squash, &a, &linear, &m, &inv, &kind), 0);
    // Here the function finds the fault itself, so nothing is registered below it. The count of 1
    // also shows that the two entries of the call before are gone, although the test did not flush
    // them.
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(vek_test::trace_count(), 1);

    // Through the warp, the singular frame camera fails with three entries.
    ImagePtr frame = make_image(GL, F, 4, 4), source = make_image(GL, F, 4, 4), result = make_image(GL, F, 4, 4);
    Call call;
    call.frame = frame.get();
    call.source = source.get();
    call.result = result.get();
    call.frame_camera = flat;
    EXPECT_EQ(call.run(), 0);
    // The chain is the warp, the camera combination and the matrix inversion, from the outside in.
    ASSERT_EQ(vek_test::trace_count(), 3);
    EXPECT_EQ(trace_entry(1).name, "bImageProjectiveWarp");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace_entry(3).code, VEK_ERR_SINGULAR_MATRIX);
}

TEST(WarpWindows, ParentCoordinatesAndClipping) {
    // Only the offsets, column -5 and row 3, matter here. The image is a single pixel, yet the
    // first window keeps its size of 4 by 2, so the image's extent does not clip it.
    ImagePtr image = make_image(GL, UC, 1, 1, -5, 3);
    struct ToParent {
        Vek_ImageWindow in, out;
    };
    // Each window is moved by the offsets and then cut at zero. In the second case column 2
    // becomes -3, the window covers columns -3 to 0, and only column 0 is left, hence width 1. A
    // window with nothing left becomes all zeros.
    const ToParent cases[] = {
        {{10, 0, 4, 2}, {5, 3, 4, 2}},
        {{2, 0, 4, 2}, {0, 3, 1, 2}}, // cut at column 0
        {{1, 0, 2, 2}, {0, 0, 0, 0}}, // nothing left
    };
    for (const ToParent& c : cases) {
        Vek_ImageWindow w = c.in;
        vWindowToParent(&w, image.get());
        EXPECT_EQ(w.c0, c.out.c0);
        EXPECT_EQ(w.r0, c.out.r0);
        EXPECT_EQ(w.width, c.out.width);
        EXPECT_EQ(w.height, c.out.height);
    }
    Vek_ImageWindow w{0, 0, 10, 10};
    // Range limits are inclusive: columns 0 to 9 cut to 2 to 20 leave 2 to 9, which is 8 columns,
    // and rows 0 to 9 cut to -5 to 4 leave 0 to 4, which is 5 rows.
    EXPECT_EQ(bClipWindowToRange(&w, 2, 20, -5, 4), 1);
    EXPECT_EQ(w.c0, 2);
    EXPECT_EQ(w.width, 8);
    EXPECT_EQ(w.r0, 0);
    EXPECT_EQ(w.height, 5);
    // The window now covers columns 2 to 9, so a range that starts at 11 misses it. The return
    // value is 0 and the width is set to 0 too.
    EXPECT_EQ(bClipWindowToRange(&w, 11, 20, 0, 4), 0);
    EXPECT_EQ(w.width, 0);
}

// ---- The inline route ----

TEST(WarpInline, IdentityCopiesAndLeavesTheLastColumnAndRow) {
    // Five rows and six columns at column 2, row 1, so the source covers rows 1 to 5 and columns 2
    // to 7 of the larger frame and has empty frame pixels on every side.
    ImagePtr source = pattern_image(RGBA, F, 5, 6, 2, 1);
    ImagePtr frame = make_image(GL, UC, 8, 9);
    for (int nearest = 0; nearest <= 1; ++nearest) {
        ImagePtr result = make_image(RGBA, F, 8, 9);
        Call call;
        call.frame = frame.get();
        call.source = source.get();
        call.result = result.get();
        call.opts().nearest_fill = nearest;
        // A scaled identity instead of a null homography, so the identity must be recognised after
        // the scale is taken out.
        const Vek_Matrix33 twice{2, 0, 0, 0, 2, 0, 0, 0, 2};
        call.homography = &twice;
        ASSERT_EQ(call.run(), 1);
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t c = 0; c < 9; ++c) {
                const bool in_source = r >= 1 && r < 6 && c >= 2 && c < 8;
                // One row and one column smaller than the source. Interpolation takes the pixel to
                // the right and the one below as well, and the last column and row have no such
                // neighbour, even though its weight would be 0 here.
                const bool interior = r >= 1 && r < 5 && c >= 2 && c < 7;
                const bool written = interior || (nearest && in_source);
                for (int ch = 0; ch < 4; ++ch) {
                    // The frame starts at 0 and the source at column 2, row 1, so frame pixel (c,
                    // r) shows the source's own pixel (c - 2, r - 1). The comparison is exact, as
                    // the identity must not alter a value.
                    const float expected = written ? row<float>(source.get(), r - 1)[4 * (c - 2) + ch] : 0.0f;
                    ASSERT_EQ(row<float>(result.get(), r)[4 * c + ch], expected) << r << " " << c << " " << nearest;
                }
            }
        EXPECT_EQ(call.counter, 4 * 5) << "nearest fills are not counted";
    }
}

// The bilinear value at a source position, written out as plainly as possible: with `snap` (a lens with
// distortion), a position up to 2^-10 outside the first or last pixel centre put on it, and the last centre
// taken as fraction 1 of the pixel before, which gives that pixel itself; the neighbourhood from trunc(s + 1) - 1
// (s + 1 rounded in single precision); a + f (b - a) across both rows, then down; then the type's scaling.
template <class T>
float transcribed(const Vek_Image* s, float x, float y, int ch, int n, bool* inside, bool snap) {
    // The warp's positions measure pixel areas, with pixel 3 reaching from 3 to 4 and its centre
    // at 3.5. Taking off 0.5 puts centres on whole numbers, so x = 3.5 means exactly pixel 3.
    float sx = x - 0.5f, sy = y - 0.5f;
    const float first_x = float(s->col_offset), last_x = float(s->col_offset + int(s->width) - 1);
    const float first_y = float(s->row_offset), last_y = float(s->row_offset + int(s->height) - 1);
    if (snap) {
        if (sx < first_x && sx >= first_x - 0x1p-10f) sx = first_x;
        if (sx > last_x && sx <= last_x + 0x1p-10f) sx = last_x;
        if (sy < first_y && sy >= first_y - 0x1p-10f) sy = first_y;
        if (sy > last_y && sy <= last_y + 0x1p-10f) sy = last_y;
    }
    // Adding 1 before cutting and taking it off after makes positions just left of zero go down:
    // -0.5 gives trunc(0.5) - 1 = -1, where a plain trunc would give 0. For 3.25 the result is 3,
    // with 0.25 left as the fraction.
    float fl_x = std::trunc(sx + 1.0f) - 1.0f, fl_y = std::trunc(sy + 1.0f) - 1.0f;
    // Without this step the last centre would be refused by the inside test. With 50 columns from
    // column 3 the last centre is 52: the base becomes 51, index 48, which is below the limit of
    // 49, and the fraction is 1.
    if (snap && sx == last_x) fl_x -= 1;
    if (snap && sy == last_y) fl_y -= 1;
    // From here on the indices count from the image's own first pixel, while the positions above
    // are in the parent grid.
    const int i0 = int(fl_x) - s->col_offset, j0 = int(fl_y) - s->row_offset;
    *inside = i0 >= 0 && j0 >= 0 && i0 < int(s->width) - 1 && j0 < int(s->height) - 1;
    // The 0 is only a filler. Callers have to look at *inside before they use the value.
    if (!*inside) return 0;
    const float fx = sx - fl_x, fy = sy - fl_y;
    const T* p0 = row<T>(s, uint32_t(j0));
    const T* p1 = row<T>(s, uint32_t(j0 + 1));
    auto value = [&](const T* p, int i) -> float {
        const T raw = p[i * n + ch];
        if constexpr (std::is_same<T, uint8_t>::value) {
            // Three-channel 8-bit pixels are scaled through the table before the interpolation,
            // the others after it. The order decides how the last bits round, so the exact
            // comparison needs both forms.
            if (n == 3) return vek_uc_to_float_table[raw];
        }
        return float(raw);
    };
    const bool on_last = snap && (sx == last_x || sy == last_y);
    // In floating point a + (b - a) can miss b by a rounding step. At fraction 1 on the last
    // centre, b is returned as it is, so that the pixel comes out unchanged.
    auto mix = [&](float a, float b, float f) { return on_last && f == 1 ? b : a + f * (b - a); };
    const float top = mix(value(p0, i0), value(p0, i0 + 1), fx);
    const float bottom = mix(value(p1, i0), value(p1, i0 + 1), fx);
    const float sum = mix(top, bottom, fy);
    // The three-channel 8-bit sum was scaled by the table already and must not be divided again.
    if (std::is_same<T, uint8_t>::value) return n == 3 ? sum : sum / 255.0f;
    // Multiplying by the rounded factor and dividing by 65535 can differ in the last bit, so the
    // two forms are kept apart by channel count.
    if (std::is_same<T, uint16_t>::value) return n == 3 ? sum * 1.5259022e-05f : sum / 65535.0f;
    return sum;
}

// Collects the frame pixels the warp mapped, each with the position it sampled, so a test can
// recompute the value from the very same coordinates.
struct Positions {
    struct Entry {
        int32_t r, c;
        float x, y;
    };
    std::vector<Entry> mapped;
    // Receives a run of n pixels of row r that starts at column c0. It is static and takes the
    // collector as a void pointer so that it fits the probe's plain function pointer. Pixels in
    // another state than PIXEL_MAPPED are dropped.
    static void record(void* self, int32_t r, int32_t c0, int n, const float* x, const float* y, const uint8_t* s) {
        for (int k = 0; k < n; ++k)
            if (s[k] == warp_detail::PIXEL_MAPPED)
                static_cast<Positions*>(self)->mapped.push_back({r, c0 + k, x[k], y[k]});
    }
};

// Runs the warp with a probe, then recomputes each interpolated pixel from its recorded position.
// This checks sampling and scaling alone: an error in the coordinate mapping would enter both
// sides and stay unseen here.
template <class T>
void expect_transcription(uint32_t format, uint32_t type, const Vek_Camera& frame_camera,
                          const Vek_Camera& source_camera, const Vek_Matrix33* h, const char* what) {
    // The snapping to the outer pixel centres applies as soon as one of the two cameras is not
    // linear.
    const bool snap = frame_camera.type != VEK_CAMERA_LINEAR || source_camera.type != VEK_CAMERA_LINEAR;
    // The offsets of 3 columns and -2 rows make sure that parent coordinates and image indices are
    // not the same numbers.
    ImagePtr source = pattern_image(format, type, 40, 50, 3, -2);
    ImagePtr frame = make_image(GL, UC, 40, 50);
    // The result is float whatever the source type, so no conversion back to integers hides a
    // small difference.
    ImagePtr result = make_image(format, F, 40, 50);
    Positions positions;
    const warp_detail::WarpProbe probe{&positions, &Positions::record};
    Call call;
    call.frame = frame.get();
    call.source = source.get();
    call.result = result.get();
    call.frame_camera = frame_camera;
    call.source_camera = source_camera;
    call.homography = h;
    call.debug.probe = &probe;
    ASSERT_EQ(call.run(), 1) << what;
    const int n = channels_of(format);
    int interior = 0;
    for (const Positions::Entry& e : positions.mapped) {
        bool inside = false;
        for (int ch = 0; ch < n; ++ch) {
            const float expected = transcribed<T>(source.get(), e.x, e.y, ch, n, &inside, snap);
            const float got = row<float>(result.get(), uint32_t(e.r))[uint32_t(e.c) * n + ch];
            // The call just above has set inside. Outside the source there is no interpolated
            // value to compare, so the remaining channels are skipped and the pixel does not count
            // as interior.
            if (!inside) break;
            ASSERT_EQ(got, expected) << what << " at (" << e.c << ", " << e.r << ") channel " << ch;
        }
        interior += inside;
    }
    // Guards against an empty pass: more than 1000 of the 2000 frame pixels must really have been
    // compared.
    EXPECT_GT(interior, 40 * 50 / 2) << what;
}

TEST(WarpInline, MatchesAPlainTranscriptionBitForBit) {
    const Vek_Camera frame_camera = linear_camera(1, 60, 55, 25, 20);
    const Vek_Camera source_camera = linear_camera(1, 62, 54, 24.5, 21);
    // Close to the identity, so that most of the frame still lands in the source and the interior
    // count is reached.
    const Vek_Matrix33 tilt{0.98, 0.05, 0.02, -0.04, 1.01, -0.01, 0.03, -0.02, 1}; // normalised coordinates
    // Together these calls reach each way of scaling in transcribed: division by 255, the table,
    // the 16-bit factor, division by 65535 and plain float.
    expect_transcription<uint8_t>(RGBA, UC, frame_camera, source_camera, &tilt, "8-bit RGBA, projective");
    expect_transcription<uint8_t>(BGR, UC, frame_camera, source_camera, &tilt, "8-bit BGR (table), projective");
    expect_transcription<uint16_t>(RGB, US, frame_camera, source_camera, nullptr, "16-bit RGB, affine");
    expect_transcription<uint16_t>(GL, US, frame_camera, source_camera, &tilt, "16-bit grey, projective");
    expect_transcription<float>(BGRA, F, frame_camera, source_camera, &tilt, "float BGRA, projective");
    Vek_Camera lens{};
    // When this lens type cannot be built, the case is left out and the test does not fail for it.
    if (vek_camera_build_va(&lens, VEK_CAMERA_RADIAL_DISTORTION_2, 1.0, 60.0, 55.0, 25.0, 20.0, -0.08, 0.01))
        expect_transcription<float>(RGBA, F, lens, source_camera, nullptr, "float RGBA through a radial lens");
}

// OpenCV maps pixel indices where the warp maps pixel areas: index u is the centre u + 0.5.
cv::Matx33d to_opencv(const Vek_Matrix33& h) {
    const cv::Matx33d m(h.xx, h.xy, h.xz, h.yx, h.yy, h.yz, h.zx, h.zy, h.zz);
    // The right-hand matrix turns an index into a pixel centre and the left-hand one turns the
    // result back. With h doubling x, index 7 becomes 7.5, then 15, then 14.5, while the identity
    // leaves 7 at 7.
    const cv::Matx33d in(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), out(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
    return out * m * in;
}

TEST(WarpInline, AgreesWithOpenCvWarpPerspective) {
    const uint32_t h = 120, w = 160;
    ImagePtr source = pattern_image(GL, F, h, w);
    ImagePtr frame = make_image(GL, UC, h, w);
    ImagePtr result = make_image(GL, F, h, w);
    // A slight shear, shift and perspective, so the divisor varies over the image while most frame
    // pixels still hit the source.
    const Vek_Matrix33 hom{1.02, 0.04, -3.5, -0.03, 0.97, 4.25, 0.0002, -0.0001, 1};
    Call call;
    call.frame = frame.get();
    call.source = source.get();
    call.result = result.get();
    call.homography = &hom;
    ASSERT_EQ(call.run(), 1);

    // This matrix is a view of the source's own pixels with its stride and makes no copy, so the
    // source has to outlive it.
    cv::Mat src(int(h), int(w), CV_32F, source->pix_data, source->stride), dst;
    // The homography leads from the result to the source. WARP_INVERSE_MAP tells OpenCV so;
    // without the flag it would invert the matrix first and warp the other way.
    cv::warpPerspective(src, dst, cv::Mat(to_opencv(hom)), src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, 0);
    // OpenCV rounds positions to 1/32 pixel; the pattern changes by at most 0.05 per pixel.
    const float tolerance = 0.05f / 32 + 1e-5f;
    const cv::Matx33d m = to_opencv(hom);
    int compared = 0;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const cv::Vec3d q = m * cv::Vec3d(c, r, 1);
            const double x = q[0] / q[2], y = q[1] / q[2];
            // At the rim the two differ by design: OpenCV blends with the constant border of 0,
            // while the warp leaves a pixel without all its neighbours unwritten.
            if (x < 1 || y < 1 || x > w - 2 || y > h - 2) continue; // away from the borders
            ++compared;
            ASSERT_NEAR(row<float>(result.get(), r)[c], dst.at<float>(int(r), int(c)), tolerance) << r << " " << c;
        }
    // Of the 19200 pixels most must have been compared, otherwise a mapping that misses the source
    // would pass.
    EXPECT_GT(compared, 15000);
}

TEST(WarpInline, FastWritersEqualTheGenericConversion) {
    struct Case {
        uint32_t format, source_type, result_type;
    };
    // The pairs mix equal, narrower and wider result types for one, three and four channels, each
    // run with and without a value transform.
    const Case cases[] = {{GL, UC, UC},   {GL, US, F},     {GL, F, US},   {RGB, UC, UC},  {RGB, US, D},
                          {RGB, F, UI},   {RGBA, UC, UC},  {RGBA, US, US}, {RGBA, F, F},  {RGBA, UI, UC},
                          {BGR, UC, US},  {BGRA, F, UC},   {BGRA, US, F}, {BGRA, UC, D}};
    const Vek_Matrix33 tilt{0.99, 0.03, 1.7, -0.02, 1.01, -2.2, 0.0003, 0.0002, 1};
    // This gain and offset push both ends of the pattern's 0.05 to 0.95 outside [0, 1], so integer
    // results must clamp below as well as above.
    const PixelValueTransform gain{PIXEL_TRANSFORM_GAIN_OFFSET, {1.3, -0.1}};
    for (const Case& c : cases)
        for (int with_transform = 0; with_transform <= 1; ++with_transform) {
            ImagePtr source = pattern_image(c.format, c.source_type, 30, 40);
            if (c.source_type == F) { // values the clamps must handle
                // The mapping is not the identity, so each of these values reaches the result
                // pixels that have it among their four source pixels.
                row<float>(source.get(), 5)[3] = std::numeric_limits<float>::quiet_NaN();
                row<float>(source.get(), 6)[7] = -2.0f;
                row<float>(source.get(), 7)[9] = 7.0f;
            }
            ImagePtr frame = make_image(GL, UC, 30, 40);
            // Index 0 holds the generic conversion and index 1 the fast writers.
            std::string bytes[2];
            for (int fast = 0; fast <= 1; ++fast) {
                ImagePtr result = make_image(c.format, c.result_type, 30, 40);
                Call call;
                call.frame = frame.get();
                call.source = source.get();
                call.result = result.get();
                call.homography = &tilt;
                // The only setting in which the two runs differ, so a difference in the bytes can
                // come from the writers alone.
                call.debug.allow_fast_writers = fast == 1;
                if (with_transform) call.opts().value_transform = &gain;
                ASSERT_EQ(call.run(), 1);
                bytes[fast] = pixel_bytes(result.get());
            }
            // The value -1 means the strings are equal. Bytes are compared instead of numbers
            // because a NaN does not equal itself, and because a difference in the last bit counts
            // too.
            EXPECT_EQ(first_difference(bytes[0], bytes[1]), -1)
                << "format " << c.format << " types " << c.source_type << " -> " << c.result_type << " transform "
                << with_transform;
        }
}

// The identity mapping of 8-bit pixels is copied by rows: for every value the copy must equal what interpolation
// at the pixel centre and the conversion back give. 16-bit pixels, which are not copied, must agree as well.
TEST(WarpInline, IdentityCopyEqualsInterpolationForEveryValue) {
    const uint32_t formats[] = {GL, RGB, RGBA, BGR, BGRA};
    for (uint32_t type : {UC, US})
        for (uint32_t format : formats) {
            const int n = channels_of(format);
            // One more than 256 in both directions, because the last row and column are not
            // interpolated. What remains is 256 by 256 pixels, enough for every 8-bit value in a
            // row and every 16-bit value in the image.
            ImagePtr source = make_image(format, type, 257, 257, 1, 0);
            for (uint32_t r = 0; r < 257; ++r)
                for (uint32_t c = 0; c < 257 * uint32_t(n); ++c) {
                    // For 8 bits, c / n runs through 0 to 255 in each row, and the shifts by
                    // channel and row only rotate the values. For 16 bits, 256 * r + c / n takes
                    // each value from 0 to 65535 once over the inner pixels; the shift of 1000 per
                    // channel wraps round and loses none.
                    if (type == UC) row<uint8_t>(source.get(), r)[c] = uint8_t(c / n + 37 * (c % n) + 11 * r);
                    else row<uint16_t>(source.get(), r)[c] = uint16_t(256 * r + c / n + 1000 * (c % n));
                }
            // Larger than the source, which begins at column 1, so its edges lie within the frame
            // and the copy has to stop at the same pixels as the interpolation.
            ImagePtr frame = make_image(GL, UC, 260, 260);
            std::string bytes[2];
            int counted[2];
            for (int fast = 0; fast <= 1; ++fast) {
                ImagePtr result = make_image(format, type, 260, 260);
                Call call;
                call.frame = frame.get();
                call.source = source.get();
                call.result = result.get();
                call.debug.allow_fast_writers = fast == 1;
                ASSERT_EQ(call.run(), 1);
                bytes[fast] = pixel_bytes(result.get());
                counted[fast] = call.counter;
            }
            EXPECT_EQ(first_difference(bytes[0], bytes[1]), -1) << "format " << format << " type " << type;
            // The count must not depend on the way a pixel was written: copied pixels count like
            // interpolated ones.
            EXPECT_EQ(counted[0], 256 * 256);
            EXPECT_EQ(counted[1], 256 * 256);
        }
}

TEST(WarpInline, MasksLimitTheVisitAndRecordTheValues) {
    ImagePtr frame = make_image(GL, UC, 6, 8);
    ImagePtr source = pattern_image(GL, F, 6, 8);
    ImagePtr frame_mask = make_image(GL, B, 6, 8);
    fill_bits(frame_mask.get(), true);
    set_bit(frame_mask.get(), 2, 3, false); // a hole: not visited, its result bit stays 0 from the copy
    ImagePtr source_mask = make_image(GL, B, 6, 8);
    fill_bits(source_mask.get(), true);
    // A frame pixel reads its own source pixel and the ones to the right, below and diagonally
    // below. Source pixel (4, 4) is therefore read by the frame pixels in rows 3 and 4, columns 3
    // and 4, even where its weight is 0.
    set_bit(source_mask.get(), 4, 4, false); // blocks the four frame pixels around it
    ImagePtr fill_mask = make_image(GL, B, 6, 8);
    fill_bits(fill_mask.get(), true);
    ImagePtr result = make_image(GL, F, 6, 8);
    // Starts with a size of 1 by 1 on purpose: the warp has to give it the size of the frame mask.
    ImagePtr result_mask = make_image(GL, B, 1, 1);
    Call call;
    call.frame = frame.get();
    call.frame_mask = frame_mask.get();
    call.source = source.get();
    call.source_mask = source_mask.get();
    call.result = result.get();
    call.result_mask = result_mask.get();
    call.opts().fill_mask = fill_mask.get();
    ASSERT_EQ(call.run(), 1);
    ASSERT_EQ(result_mask->width, 8u) << "the result mask becomes a copy of the frame mask";
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 8; ++c) {
            const bool hole = r == 2 && c == 3;
            const bool blocked = (r == 3 || r == 4) && (c == 3 || c == 4);
            const bool edge = r == 5 || c == 7;
            const float v = row<float>(result.get(), r)[c];
            // A bit is left only where the pixel was visited and interpolated from unmasked source
            // pixels. A nearest fill writes a value but does not set the bit.
            EXPECT_EQ(bit(result_mask.get(), r, c), !hole && !blocked && !edge) << r << " " << c;
            // Blocked and edge pixels take the nearest source pixel through the fill mask (unmasked here).
            EXPECT_EQ(v, hole ? 0.0f : row<float>(source.get(), r)[c]) << r << " " << c;
        }
    // The interior has 5 * 7 = 35 pixels; without the hole and the four blocked ones 30 are left.
    EXPECT_EQ(call.counter, 5 * 7 - 1 - 4);

    // A frame mask without set bits: nothing visited, the result mask all zero.
    fill_bits(frame_mask.get(), false);
    // The first run left its count here, and run() does not clear it.
    call.counter = 0;
    ASSERT_EQ(call.run(), 1);
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 8; ++c) EXPECT_FALSE(bit(result_mask.get(), r, c));
    EXPECT_EQ(call.counter, 0);
}

TEST(WarpInline, BoundingRestrictionAndFrameMaskAsFrame) {
    // A small source shifted by a translation: the result mask keeps bits only where the source can reach.
    ImagePtr frame = make_image(GL, B, 20, 20);
    fill_bits(frame.get(), true);
    // Four rows and five columns at column 2, row 3. The shift takes 6 and 7 away from frame
    // positions, so the source appears in the frame at columns 8 to 12 and rows 10 to 13.
    ImagePtr source = pattern_image(GL, F, 4, 5, 2, 3);
    ImagePtr result = make_image(GL, F, 20, 20);
    ImagePtr result_mask = make_image(GL, B, 1, 1);
    const Vek_Matrix33 shift{1, 0, -6, 0, 1, -7, 0, 0, 1}; // frame (x, y) sees source (x - 6, y - 7)
    Call call;
    call.frame = frame.get();
    call.frame_mask = frame.get(); // the frame is its own mask: only its active window limits the visit
    call.source = source.get();
    call.result = result.get();
    call.result_mask = result_mask.get();
    call.homography = &shift;
    ASSERT_EQ(call.run(), 1);
    int bits = 0;
    for (uint32_t r = 0; r < 20; ++r)
        for (uint32_t c = 0; c < 20; ++c) {
            // Leaves one column and one row of room beyond the shifted source, as this check is
            // about bits far from it. The exact number of bits is tested after the loop.
            const bool reachable = c >= 8 && c <= 13 && r >= 10 && r <= 14;
            if (!reachable) {
                EXPECT_FALSE(bit(result_mask.get(), r, c)) << r << " " << c;
            }
            bits += bit(result_mask.get(), r, c);
        }
    // Five columns and four rows lose their last one each to the missing neighbours, which leaves
    // 4 * 3.
    EXPECT_EQ(bits, 4 * 3) << "the interior of the shifted source";
    // Frame column 9, row 11 maps to parent column 3, row 4, and with the source's offsets of 2
    // and 3 that is its own pixel (1, 1).
    EXPECT_EQ(row<float>(result.get(), 11)[9], row<float>(source.get(), 1)[1]);
}

// Positions that are NaN, infinite or beyond the 32-bit range are outside: no value, no conversion to integers.
// The nearest pixel is the one that contains the position, also left of a negative offset.
TEST(WarpInline, OutOfRangePositionsAndNearestPixels) {
    ImagePtr frame = make_image(GL, B, 1, 6);
    fill_bits(frame.get(), true);
    ImagePtr source = pattern_image(GL, F, 3, 4, -6, 0); // columns -6 .. -3
    // Two floats per pixel, the shift in x and the shift in y.
    ImagePtr displacement = make_image(VEK_FORMAT_VFIELD2D, F, 1, 6);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float dx[6] = {nan, inf, -3e9f, 3e9f, -5.9f, -3.4f}; // the last two land in columns -5 and -3
    for (uint32_t c = 0; c < 6; ++c) {
        // Taking off c cancels the pixel's own column, so dx alone decides where it samples. For c
        // = 5 the centre 5.5 moves by -8.4 to -2.9, which lies in column -3, the last of the
        // source. The shift of 1 in y moves the centre from 0.5 to 1.5, in row 1.
        row<float>(displacement.get(), 0)[2 * c] = dx[c] - float(c);
        row<float>(displacement.get(), 0)[2 * c + 1] = 1.0f;
    }
    ImagePtr result = make_image(GL, F, 1, 6);
    ImagePtr result_mask = make_image(GL, B, 1, 1);
    Call call;
    call.frame = frame.get();
    call.frame_mask = frame.get();
    call.source = source.get();
    call.result = result.get();
    call.result_mask = result_mask.get();
    call.opts().displacement = displacement.get();
    // With nearest filling on, the first four pixels would still be drawn if their positions were
    // pulled to the source's edge; they must stay empty.
    call.opts().nearest_fill = 1;
    ASSERT_EQ(call.run(), 1);
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(row<float>(result.get(), 0)[c], 0.0f) << c;
        EXPECT_FALSE(bit(result_mask.get(), 0, c)) << c;
    }
    // The pattern keeps away from 0, so any other value shows that the pixel was drawn.
    EXPECT_NE(row<float>(result.get(), 0)[4], 0.0f);
    EXPECT_EQ(row<float>(result.get(), 0)[5], row<float>(source.get(), 1)[3]) << "nearest: column -3, row 1";
    // Only pixel 4 was interpolated. Pixel 5 has no neighbour to its right and was filled from the
    // nearest pixel, which is not counted.
    EXPECT_EQ(call.counter, 1);
}

// A frame mask smaller than the frame, with ignore_masks: pixels it does not cover have no bit and are not
// visited.
TEST(WarpInline, FrameMaskSmallerThanTheFrame) {
    ImagePtr frame = make_image(GL, UC, 6, 6);
    // Two rows and three columns at column 1, row 1, so the mask covers columns 1 to 3 and rows 1
    // to 2 of the frame.
    ImagePtr frame_mask = make_image(GL, B, 2, 3, 1, 1);
    fill_bits(frame_mask.get(), true);
    ImagePtr source = pattern_image(GL, F, 6, 6);
    ImagePtr result = make_image(GL, F, 6, 6);
    Call call;
    call.frame = frame.get();
    call.frame_mask = frame_mask.get();
    call.source = source.get();
    call.result = result.get();
    call.opts().ignore_masks = 1;
    ASSERT_EQ(call.run(), 1);
    // These are the 2 * 3 pixels the mask covers, all of which lie inside the source's interior.
    EXPECT_EQ(call.counter, 6);
    EXPECT_EQ(row<float>(result.get(), 0)[0], 0.0f);
    // The last corner the mask covers. The check on pixel (0, 0) before it is for one the mask
    // does not reach.
    EXPECT_EQ(row<float>(result.get(), 2)[3], row<float>(source.get(), 2)[3]);
}

TEST(WarpInline, OneBitSourceAndResult) {
    ImagePtr frame = make_image(GL, UC, 4, 6);
    ImagePtr source = make_image(GL, B, 4, 6);
    fill_bits(source.get(), true);
    set_bit(source.get(), 1, 2, false);
    ImagePtr result = make_image(GL, B, 4, 6);
    Call call;
    call.frame = frame.get();
    call.source = source.get();
    call.result = result.get();
    const Vek_Matrix33 tilt{1, 0, 0.25, 0, 1, 0.25, 0, 0, 1}; // a quarter pixel: every interior pixel samples 4 bits
    call.homography = &tilt;
    ASSERT_EQ(call.run(), 1);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 6; ++c) {
            const bool interior = r < 3 && c < 5;
            // The cleared bit in row 1, column 2 is read by the pixels whose own position is that
            // one, or one row up, one column left, or both.
            const bool touches_hole = (r == 0 || r == 1) && (c == 1 || c == 2);
            // One cleared bit among the four is enough to clear the result, whatever its weight.
            // For pixel (0, 1) the hole weighs 0.25 * 0.25 = 0.0625, so the interpolated value
            // would be 0.9375, and the bit is still 0.
            EXPECT_EQ(bit(result.get(), r, c), interior && !touches_hole) << r << " " << c;
        }
    // The pixels that touch the hole are in the count too: they were interpolated, though their
    // result is 0.
    EXPECT_EQ(call.counter, 3 * 5);
}

TEST(WarpInline, CopyFlagAndProgress) {
    ImagePtr frame = pattern_image(GL, F, 120, 4, 0, 10);
    // Far to the left, at a negative offset (no source window restricts the visit): nothing is written.
    ImagePtr source = pattern_image(GL, F, 2, 2, -100, 0);
    // With the copy flag set, the warp turns this single pixel into a copy of the frame, with its
    // size and offsets, before it draws.
    ImagePtr result = make_image(GL, F, 1, 1);
    struct Log {
        // The frame's rows run from 10 to 129. Before row 50 lie 40 of the 120 rows, which is 33
        // percent, and before row 100 lie 90 of them, which is 75 percent.
        std::vector<int> percent;
        // The limit of 1000 lies above the 120 rows, so the first run is not stopped.
        int rows = 0, stop_after = 1000;
    } log;
    // The callbacks capture nothing, so that they convert to plain function pointers, and reach
    // the log through the user pointer. The first one gets the percentage; the second asks for a
    // stop by returning 1.
    const ProjectiveWarpProgress progress{
        &log, [](void* u, int p) { static_cast<Log*>(u)->percent.push_back(p); return 0; },
        [](void* u) { auto* l = static_cast<Log*>(u); return ++l->rows >= l->stop_after ? 1 : 0; }};
    Call call;
    call.frame = frame.get();
    call.source = source.get();
    call.result = result.get();
    call.copy = 1;
    call.progress = &progress;
    // Half a pixel to the side makes this a real translation and not the identity mapping.
    const Vek_Matrix33 shift{1, 0, 0.5, 0, 1, 0, 0, 0, 1};
    call.homography = &shift;
    ASSERT_EQ(call.run(), 1);
    EXPECT_EQ(result->height, 120u);
    EXPECT_EQ(result->row_offset, 10);
    EXPECT_EQ(pixel_bytes(result.get()), pixel_bytes(frame.get()));
    // Rows 50 and 100 (parent coordinates) report the share of rows done before them.
    EXPECT_EQ(log.percent, (std::vector<int>{33, 75}));

    // Assigns to the same object instead of making a new one, because progress still holds its
    // address.
    log = Log{};
    log.stop_after = 1;
    // A stop that the caller asked for counts as success, not as a failure, and here it comes at
    // the first query.
    ASSERT_EQ(call.run(), 1);
    EXPECT_EQ(log.rows, 1);
}

// ---- Failures ----

TEST(WarpFailures, RefusedArgumentsWriteNothing) {
    TraceOn trace;
    ImagePtr frame = make_image(GL, UC, 4, 4), rgba = pattern_image(RGBA, UC, 4, 4), bits = make_image(GL, B, 4, 4),
             small_mask = make_image(GL, B, 3, 4), grey_mask = make_image(GL, UC, 4, 4),
             result = make_image(RGBA, UC, 4, 4);
    // A kind the warp does not know, with no parameters set.
    const PixelValueTransform odd{5, {}};
    struct Case {
        const char* what;
        int code;
    };
    const Case cases[] = {
        {"no result image", VEK_ERR_ILLEGAL_ARGUMENT},
        {"a result mask without a frame mask", VEK_ERR_ILLEGAL_ARGUMENT},
        {"a source mask of another size", VEK_ERR_ILLEGAL_ARGUMENT},
        {"a one-bit source into an RGBA result", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {"an 8-bit frame mask on the inline route", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {"an unknown transform kind", VEK_ERR_ILLEGAL_TYPE},
    };
    // The index picks both the change in the switch below and the expected code in the table, so
    // the two must be kept in the same order.
    for (int k = 0; k < 6; ++k) {
        // Empties the trace so that entry 1 is sure to come from this case's call.
        vek_err_flush_trace();
        Call call;
        call.frame = frame.get();
        call.source = rgba.get();
        call.result = result.get();
        switch (k) {
        case 0: call.result = nullptr; break;
        case 1: call.result_mask = bits.get(); break;
        case 2: call.source_mask = small_mask.get(); break;
        case 3: call.source = bits.get(); break;
        case 4: call.frame_mask = grey_mask.get(); break;
        case 5: call.opts().value_transform = &odd; break;
        }
        EXPECT_EQ(call.run(), 0) << cases[k].what;
        EXPECT_EQ(trace_entry(1).name, "bImageProjectiveWarp") << cases[k].what;
        EXPECT_EQ(trace_entry(1).code, cases[k].code) << cases[k].what;
        // The result is shared by the cases and starts as 4 * 4 pixels of four zero bytes, so a
        // write by any case would show here and in those after it.
        EXPECT_EQ(pixel_bytes(result.get()), std::string(4 * 4 * 4, '\0')) << cases[k].what;
    }
    // Null cameras, through the public entry.
    EXPECT_EQ(bImageProjectiveWarp(frame.get(), nullptr, nullptr, rgba.get(), nullptr, nullptr, nullptr, nullptr,
                                   result.get(), nullptr, nullptr, nullptr, 0),
              0);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_ARGUMENT);
    // Null or empty frame and source succeed without writing.
    EXPECT_EQ(bImageProjectiveWarp(nullptr, nullptr, nullptr, rgba.get(), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, 0),
              1);
}

// A result without pixels leaves nothing to visit: success, the result untouched and no registration, on
// either route, with a one-bit source too; a result mask still becomes the copy of the frame mask.
TEST(WarpFailures, EmptyResultSucceedsWithoutWriting) {
    TraceOn trace;
    ImagePtr frame = make_image(GL, UC, 4, 4), grey = pattern_image(GL, F, 4, 4), bits = make_image(GL, B, 4, 4);
    fill_bits(bits.get(), true);
    struct Case {
        const char* what;
        uint32_t format, type;
        int32_t corner; // offsets of frame, source and result alike
        bool one_bit_source, mixed, masks;
    };
    // At the smallest offset an empty image has no last column that fits: min + 0 - 1 would go
    // below the 32-bit range. The case fails if the extent is worked out before the empty result
    // is noticed.
    const Case cases[] = {
        {"grey", GL, F, 0, false, false, false},
        {"RGBA on the mixed route", RGBA, UC, 0, false, true, false},
        {"one bit from a one-bit source", GL, B, 0, true, false, false},
        {"at the smallest offsets", GL, F, std::numeric_limits<int32_t>::min(), false, false, false},
        {"with frame and result masks", GL, F, 0, false, false, true},
    };
    for (const Case& c : cases) {
        vek_err_flush_trace();
        ImagePtr result = make_image(c.format, c.type, 0, 0, c.corner, c.corner);
        ImagePtr result_mask = make_image(GL, B, 1, 1);
        ImagePtr corner_frame = make_image(GL, UC, 4, 4, c.corner, c.corner);
        ImagePtr corner_source = pattern_image(GL, F, 4, 4, c.corner, c.corner);
        Call call;
        // The shifted pair is used only by the case with an offset, so that frame, source and
        // result share one corner there.
        call.frame = c.corner ? corner_frame.get() : frame.get();
        call.source = c.corner ? corner_source.get() : c.one_bit_source ? bits.get() : grey.get();
        call.result = result.get();
        if (c.mixed) call.opts().mixed_sampling = 1;
        if (c.masks) {
            call.frame_mask = bits.get();
            call.result_mask = result_mask.get();
        }
        EXPECT_EQ(call.run(), 1) << c.what;
        EXPECT_EQ(vek_test::trace_count(), 0) << c.what;
        EXPECT_EQ(call.counter, 0) << c.what;
        EXPECT_EQ(result->width, 0u) << c.what;
        EXPECT_EQ(result->height, 0u) << c.what;
        // No row tables may appear, neither for whole elements nor for bits, as the result must
        // stay just as it was made.
        EXPECT_EQ(result->rows, nullptr) << c.what;
        EXPECT_EQ(result->bit_rows, nullptr) << c.what;
        if (c.masks) {
            ASSERT_EQ(result_mask->width, 4u) << c.what;
            // The copy must hold the frame mask's bits as well as its size, although no pixel was
            // visited.
            EXPECT_TRUE(bit(result_mask.get(), 3, 3)) << c.what;
        }
    }
    // Through the public entry as the render calls it.
    ImagePtr result = make_image(RGBA, UC, 0, 0);
    const Vek_Camera camera = linear_camera(1, 1, 1, 0, 0);
    EXPECT_EQ(bImageProjectiveWarp(frame.get(), nullptr, &camera, grey.get(), nullptr, &camera, nullptr, nullptr,
                                   result.get(), nullptr, nullptr, nullptr, 0),
              1);
}

TEST(WarpFailures, UnsupportedSourcesFailAtTheFirstInteriorPixel) {
    TraceOn trace;
    struct Case {
        uint32_t format, type;
        int code;
    };
    const Case cases[] = {{GLA, UC, VEK_ERR_ILLEGAL_IMAGE_FORMAT}, {RGB, S16, VEK_ERR_ILLEGAL_IMAGE_TYPE},
                          {GL, D, VEK_ERR_ILLEGAL_IMAGE_TYPE}};
    for (const Case& c : cases) {
        ImagePtr frame = make_image(GL, UC, 3, 3);
        // Two by two pixels have a single interior one, the upper left. With the offset it falls
        // on frame column 2, row 0, so the pixels before it are passed without an error.
        ImagePtr source = make_image(c.format, c.type, 2, 2, 2, 0); // column 2 is the first interior pixel
        ImagePtr result = make_image(GL, F, 3, 3);
        Call call;
        call.frame = frame.get();
        call.source = source.get();
        call.result = result.get();
        EXPECT_EQ(call.run(), 0);
        EXPECT_EQ(trace_entry(1).code, c.code) << c.format << " " << c.type;
    }
    // A displacement image of 8-bit elements fails at the first pixel it covers.
    ImagePtr frame = make_image(GL, UC, 3, 3);
    ImagePtr source = pattern_image(GL, F, 3, 3);
    ImagePtr result = make_image(GL, F, 3, 3);
    // A single pixel at column 1, row 1. The frame's first row is finished before the displacement
    // is first read there.
    ImagePtr displacement = make_image(VEK_FORMAT_VFIELD2D, VEK_TYPE_S, 1, 1, 1, 1);
    Call call;
    call.frame = frame.get();
    call.source = source.get();
    call.result = result.get();
    call.opts().displacement = displacement.get();
    EXPECT_EQ(call.run(), 0);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_IMAGE_TYPE);
    EXPECT_EQ(row<float>(result.get(), 0)[0], row<float>(source.get(), 0)[0]) << "pixels before it stay written";
}

// Camera operations the tests put in place of the converted ones.
struct FakeCameras {
    int remove_code = -1; // -1: the real operation; otherwise fail, storing this code (0: leave the slot)
    int add_code = -1;
    int remove_calls = 0;
    Vek_CameraPointRemoveDistortion_f real_remove = nullptr;
    Vek_CameraPointAddDistortion_f real_add = nullptr;
};
FakeCameras* g_fake = nullptr;

int fake_remove(const Vek_Camera_f* c, const Vek_Vector3_f* in, Vek_Vector3_f* out, Vek_PositionState_f* s, int* e) {
    ++g_fake->remove_calls;
    // A negative code forwards to the real operation. A positive one is put in the caller's slot
    // with nothing registered. Zero does the opposite: it registers an error and leaves the slot
    // alone.
    if (g_fake->remove_code < 0) return g_fake->real_remove(c, in, out, s, e);
    if (g_fake->remove_code > 0 && e) *e = g_fake->remove_code;
    if (g_fake->remove_code == 0) vek_err_raise("fake_remove", VEK_ERR_NOT_IMPLEMENTED, "test", __LINE__);
    return 0;
}
int fake_add(const Vek_Camera_f* c, const Vek_Vector3_f* in, Vek_Vector3_f* out, Vek_PositionState_f* s, int* e) {
    // The same three ways as in fake_remove, for the direction that adds distortion.
    if (g_fake->add_code < 0) return g_fake->real_add(c, in, out, s, e);
    if (g_fake->add_code > 0 && e) *e = g_fake->add_code;
    if (g_fake->add_code == 0) vek_err_raise("fake_add", VEK_ERR_NOT_IMPLEMENTED, "test", __LINE__);
    return 0;
}

TEST(WarpFailures, CameraFaultsByTheirErrorSlot) {
    Vek_Camera lens{};
    if (!vek_camera_build_va(&lens, VEK_CAMERA_RADIAL_DISTORTION_1, 1.0, 10.0, 10.0, 4.0, 3.0, 0.0))
        GTEST_SKIP() << "the one-parameter radial camera is not built in";
    TraceOn trace;
    struct Case {
        const char* what;
        int remove_code, add_code;
        bool succeeds, written;
        int top_code;
        const char* below; // the registration under the warp's, when one is kept
    };
    // The two sides differ. None of the frame camera's faults here fails the warp; at worst the
    // pixel stays empty. On the source side only "outside the model" and "no solution" leave the
    // pixel empty, and any other code ends the warp.
    const Case cases[] = {
        {"frame: outside the model", VEK_ERR_OUTSIDE_MODEL, -1, true, false, 0, nullptr},
        {"frame: no solution, retried in double", VEK_ERR_NO_DISTORTION_SOLUTION, -1, true, true, 0, nullptr},
        {"frame: another code, point used as left", VEK_ERR_DIVISION_BY_ZERO, -1, true, true, 0, nullptr},
        {"frame: a slot left 0, point used as left", 0, -1, true, true, 0, nullptr},
        {"source: outside the model", -1, VEK_ERR_OUTSIDE_MODEL, true, false, 0, nullptr},
        {"source: no solution", -1, VEK_ERR_NO_DISTORTION_SOLUTION, true, false, 0, nullptr},
        {"source: another code fails the warp", -1, VEK_ERR_DIVISION_BY_ZERO, false, false,
         VEK_ERR_DIVISION_BY_ZERO, nullptr},
        {"source: a slot left 0 is a general failure", -1, 0, false, false, VEK_ERR_FAILURE, "fake_add"},
    };
    ImagePtr frame = make_image(GL, UC, 6, 8);
    ImagePtr source = pattern_image(GL, F, 6, 8);
    for (const Case& c : cases) {
        vek_err_flush_trace();
        FakeCameras fake;
        fake.remove_code = c.remove_code;
        fake.add_code = c.add_code;
        g_fake = &fake;
        ImagePtr result = make_image(GL, F, 6, 8);
        Call call;
        call.frame = frame.get();
        call.source = source.get();
        call.result = result.get();
        call.frame_camera = lens; // K1 = 0: both operations pass points through
        call.source_camera = lens;
        call.debug.cameras_converted = [](void*, Vek_Camera_f* f, Vek_Camera_f* s) {
            g_fake->real_remove = f->point_remove_distortion;
            g_fake->real_add = s->point_add_distortion;
            f->point_remove_distortion = fake_remove;
            s->point_add_distortion = fake_add;
        };
        EXPECT_EQ(call.run(), c.succeeds ? 1 : 0) << c.what;
        // With both lenses passing points through, a drawn pixel equals the source exactly. The
        // pattern is not 0, so an empty pixel cannot look like a drawn one.
        EXPECT_EQ(row<float>(result.get(), 2)[3] == row<float>(source.get(), 2)[3], c.written) << c.what;
        if (!c.succeeds) {
            EXPECT_EQ(trace_entry(1).name, "bImageProjectiveWarp") << c.what;
            EXPECT_EQ(trace_entry(1).code, c.top_code) << c.what;
            // A code from the slot is registered by the warp alone. When the slot is left at 0,
            // the registration made by fake_add is kept below the warp's own.
            EXPECT_EQ(vek_test::trace_count(), c.below ? 2 : 1) << c.what;
            if (c.below) {
                EXPECT_EQ(trace_entry(2).name, c.below) << c.what;
            }
        }
        // The settings object ends with this pass of the loop, so the global must not go on
        // pointing to it.
        g_fake = nullptr;
    }
}

// A solve that fails leaves its pixel without a value, in single precision and after the retry in double alike,
// and the warp goes on; every pixel drawn samples a point the lens's formula takes back to the pixel's centre.
TEST(WarpFailures, AFailedSolveLeavesThePixelEmpty) {
    struct Case {
        const char* what;
        Vek_CameraType type;
        double k[4];
        double focal, x0, y0;
        uint32_t c0, r0, w, h; // the frame's window in the parent grid
        bool empty;            // no pixel of the window has a point inside the model
    };
    // The focal length comes to about 1333.3 pixels and the principal point to (710.4, 669.6),
    // well off the centre of a 1920 by 1080 image.
    const double focal = 1920 * 25 / 36.0, x0 = 0.37 * 1920, y0 = 0.62 * 1080;
    const Case cases[] = {
        // Around pixel (1774, 999), where Newton meets a singular Jacobian in single precision and finds no point
        // in double; none of its neighbours has one either.
        {"anamorphic, a singular step", VEK_CAMERA_XY_DISTORTION_4, {-0.6, 0.4, -0.5, 0.5}, focal, x0, y0, 1740,
         970, 70, 60, true},
        // Radii of 1e15 and more, which Newton reaches in neither precision within its steps.
        {"two coefficients, no convergence", VEK_CAMERA_RADIAL_DISTORTION_2, {-0.1, 0.02, 0, 0}, 1e-14, 0, 0, 5,
         5, 16, 12, true},
        // A control: an ordinary anamorphic lens draws its pixels where the formula says.
        {"anamorphic, ordinary", VEK_CAMERA_XY_DISTORTION_4, {-0.08, -0.1, -0.1, -0.12}, focal, x0, y0, 690, 650,
         40, 30, false},
    };
    for (const Case& k : cases) {
        Vek_Camera lens{}, twin{};
        // The builder takes a variable argument list, so each lens type gets exactly the
        // coefficients it reads, and all of them must be doubles.
        ASSERT_TRUE(k.type == VEK_CAMERA_XY_DISTORTION_4
                        ? vek_camera_build_va(&lens, k.type, 1.0, k.focal, k.focal, k.x0, k.y0, k.k[0], k.k[1],
                                              k.k[2], k.k[3])
                        : vek_camera_build_va(&lens, k.type, 1.0, k.focal, k.focal, k.x0, k.y0, k.k[0], k.k[1]))
            << k.what;
        // The linear camera shares focal lengths and principal point with the lens, so distortion
        // is the only difference between the two sides.
        ASSERT_TRUE(vek_camera_build_linear(&twin, 1.0, k.focal, k.focal, k.x0, k.y0));
        // The source holds its own pixel centres, so a drawn pixel tells where it sampled.
        const uint32_t sw = k.c0 + k.w + 40, sh = k.r0 + k.h + 40;
        ImagePtr source = make_image(RGBA, F, sh, sw);
        for (uint32_t r = 0; r < sh; ++r)
            for (uint32_t c = 0; c < sw; ++c) {
                float* p = row<float>(source.get(), r) + 4 * c;
                // Both coordinates grow linearly, so bilinear interpolation gives back the sampled
                // position up to rounding. The alpha of 1 sets a drawn pixel apart from one left
                // at 0.
                p[0] = float(c) + 0.5f, p[1] = float(r) + 0.5f, p[3] = 1;
            }
        ImagePtr frame = make_image(RGBA, F, k.h, k.w, int32_t(k.c0), int32_t(k.r0));
        ImagePtr result = make_image(RGBA, F, k.h, k.w, int32_t(k.c0), int32_t(k.r0));
        Call call;
        call.frame = frame.get();
        call.source = source.get();
        call.result = result.get();
        call.frame_camera = lens; // Apply: the lens removes distortion from each frame pixel
        call.source_camera = twin;
        ASSERT_EQ(call.run(), 1) << k.what;
        int drawn = 0;
        for (uint32_t r = 0; r < k.h; ++r)
            for (uint32_t c = 0; c < k.w; ++c) {
                const float* p = row<float>(result.get(), r) + 4 * c;
                const int pc = int(k.c0 + c), pr = int(k.r0 + r);
                if (k.empty) {
                    EXPECT_EQ(p[3], 0.0f) << k.what << " pixel " << pc << " " << pr;
                }
                if (p[3] == 0) continue;
                ++drawn;
                // The colours give the undistorted point the warp sampled. It is brought to
                // normalised coordinates, distorted by the formula in the next two lines, and must
                // come back to the centre of the pixel that was drawn.
                const double u = (p[0] - k.x0) / k.focal, v = (p[1] - k.y0) / k.focal;
                // This is the formula with four coefficients. The case with two coefficients
                // expects no drawn pixel and has no point to check here.
                const double xd = u * (1 + k.k[0] * u * u + k.k[1] * v * v);
                const double yd = v * (1 + k.k[2] * u * u + k.k[3] * v * v);
                EXPECT_NEAR(k.x0 + k.focal * xd, pc + 0.5, 1e-2) << k.what << " pixel " << pc << " " << pr;
                EXPECT_NEAR(k.y0 + k.focal * yd, pr + 0.5, 1e-2) << k.what << " pixel " << pc << " " << pr;
            }
        if (!k.empty) {
            // The ordinary lens has to fill its window of 40 by 30 completely; without this an
            // empty result would pass the checks above.
            EXPECT_EQ(drawn, int(k.w * k.h)) << k.what;
        }
    }
}

// ---- The mixed route ----

TEST(WarpMixed, WritesBordersWithTheirCoverage) {
    ImagePtr frame = make_image(GL, UC, 5, 6);
    // One row and one column smaller than the frame, so the frame's last row and column lie wholly
    // outside the source.
    ImagePtr source = pattern_image(RGBA, F, 4, 5);
    ImagePtr result = make_image(RGBA, F, 5, 6);
    Call call;
    call.frame = frame.get();
    call.source = source.get();
    call.result = result.get();
    call.opts().mixed_sampling = 1;
    ASSERT_EQ(call.run(), 1);
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 6; ++c) {
            const float* p = row<float>(result.get(), r) + 4 * c;
            if (r < 4 && c < 5) {
                // On the pixel centres: the source value, with full coverage as alpha, the last row and column too.
                EXPECT_EQ(p[0], row<float>(source.get(), r)[4 * c]) << r << " " << c;
                EXPECT_EQ(p[3], 1.0f) << r << " " << c;
            } else {
                // A pixel without any source under it has coverage 0.
                EXPECT_EQ(p[3], 0.0f) << r << " " << c;
            }
        }
    // All 4 * 5 source pixels count. The inline route would reach only 3 * 4 of them, as it leaves
    // out the last row and column.
    EXPECT_EQ(call.counter, 20);
}

// Through a lens camera the mixed route interpolates like the inline route (its weights sum to the coverage,
// so values agree up to rounding) and writes the coverage, 1 inside, as alpha.
TEST(WarpMixed, AgreesWithTheInlineRouteThroughALens) {
    Vek_Camera lens{}, twin{};
    ASSERT_TRUE(vek_camera_build_va(&lens, VEK_CAMERA_RADIAL_DISTORTION_2, 1.0, 40.0, 40.0, 20.0, 15.0, -0.1, 0.02));
    ASSERT_TRUE(vek_camera_build_linear(&twin, 1.0, 40.0, 40.0, 20.0, 15.0));
    ImagePtr frame = make_image(GL, UC, 30, 40);
    ImagePtr source = pattern_image(RGBA, F, 30, 40);
    ImagePtr inline_result = make_image(RGBA, F, 30, 40), mixed_result = make_image(RGBA, F, 30, 40);
    for (int mixed = 0; mixed <= 1; ++mixed) {
        Call call;
        call.frame = frame.get();
        call.source = source.get();
        call.result = mixed ? mixed_result.get() : inline_result.get();
        // The lens is on the source side, so each frame pixel has distortion added before the
        // source is sampled.
        call.frame_camera = twin;
        call.source_camera = lens;
        call.opts().mixed_sampling = mixed;
        ASSERT_EQ(call.run(), 1);
    }
    int compared = 0;
    for (uint32_t r = 0; r < 30; ++r)
        for (uint32_t c = 0; c < 40; ++c) {
            const float* a = row<float>(inline_result.get(), r) + 4 * c;
            const float* b = row<float>(mixed_result.get(), r) + 4 * c;
            if (a[3] == 0.0f) continue; // no value on the inline route
            ++compared;
            // Alpha is left out because it means different things: the inline route interpolates
            // the pattern's fourth channel, while the mixed route writes the coverage.
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(a[ch], b[ch], 1e-5f) << r << " " << c;
            EXPECT_NEAR(b[3], 1.0f, 1e-6f) << r << " " << c;
        }
    // More than half of the frame must have had a value on the inline route, or the comparison
    // would prove little.
    EXPECT_GT(compared, 30 * 40 / 2);
}

// ---- The effect's render call ----

struct Lens {
    Vek_CameraType type;
    // A type that uses fewer coefficients leaves the rest at 0; build_lens passes on only those
    // the type takes.
    double parameters[4];
};

// The variable argument list needs the right number of coefficients for each type, hence one call
// per count. The result is false both when the builder refuses and for a type not listed here.
bool build_lens(const Lens& l, double fx, double fy, double x0, double y0, Vek_Camera* camera) {
    const double* p = l.parameters;
    switch (l.type) {
    case VEK_CAMERA_LINEAR: return vek_camera_build_va(camera, l.type, 1.0, fx, fy, x0, y0) != 0;
    case VEK_CAMERA_RADIAL_DISTORTION_1:
    case VEK_CAMERA_RADIAL_DISTORTION_1_INV: return vek_camera_build_va(camera, l.type, 1.0, fx, fy, x0, y0, p[0]) != 0;
    case VEK_CAMERA_RADIAL_DISTORTION_2:
        return vek_camera_build_va(camera, l.type, 1.0, fx, fy, x0, y0, p[0], p[1]) != 0;
    case VEK_CAMERA_XY_DISTORTION_4:
        return vek_camera_build_va(camera, l.type, 1.0, fx, fy, x0, y0, p[0], p[1], p[2], p[3]) != 0;
    default: return false;
    }
}

// Apply then Remove through the public entry, as the render step calls it, for each lens type and pixel type:
// both succeed, the round trip gives back the source in the middle, and the lens types move pixels.
TEST(WarpRender, ApplyAndRemoveForEveryLensType) {
    const Lens lenses[] = {{VEK_CAMERA_LINEAR, {}},
                           {VEK_CAMERA_RADIAL_DISTORTION_1, {-0.3}},
                           {VEK_CAMERA_RADIAL_DISTORTION_2, {0.25, -0.05}},
                           {VEK_CAMERA_RADIAL_DISTORTION_1_INV, {0.3}},
                           {VEK_CAMERA_XY_DISTORTION_4, {0.2, 0.1, -0.1, 0.25}}};
    const uint32_t types[] = {UC, US, F};
    const uint32_t h = 48, w = 64;
    const Vek_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const Lens& l : lenses) {
        Vek_Camera lens{}, twin{};
        if (!build_lens(l, 60.0, 60.0, 32.0, 24.0, &lens)) {
            ADD_FAILURE() << "lens type " << l.type << " is not built in yet";
            // Goes on with the next lens, so that one missing type does not hide the results of
            // the others.
            continue;
        }
        // The values are read back from the camera that was built, so both cameras agree whatever
        // the builder stored.
        ASSERT_TRUE(vek_camera_build_linear(&twin, lens.zh, lens.fx, lens.fy, lens.x0, lens.y0));
        for (uint32_t type : types) {
            ImagePtr input = pattern_image(RGBA, type, h, w);
            ImagePtr frame = make_image(RGBA, type, h, w);
            ImagePtr applied = make_image(RGBA, type, h, w), removed = make_image(RGBA, type, h, w);
            // Apply has the lens on the frame side. The second call swaps the two cameras and
            // takes the first result as its source, which should undo the distortion.
            ASSERT_EQ(bImageProjectiveWarp(frame.get(), nullptr, &lens, input.get(), nullptr, &twin, &identity,
                                           nullptr, applied.get(), nullptr, nullptr, nullptr, 0),
                      1);
            ASSERT_EQ(bImageProjectiveWarp(frame.get(), nullptr, &twin, applied.get(), nullptr, &lens, &identity,
                                           nullptr, removed.get(), nullptr, nullptr, nullptr, 0),
                      1);
            const double scale = type == UC ? 255.0 : type == US ? 65535.0 : 1.0;
            double moved = 0, round_trip = 0;
            // Only the middle half in each direction is compared. Near the borders a lens can
            // sample outside the image, and such pixels stay empty.
            for (uint32_t r = 12; r < 36; ++r)
                for (uint32_t c = 16; c < 48; ++c)
                    for (int ch = 0; ch < 4; ++ch) {
                        const uint64_t k = uint64_t(c) * 4 + ch;
                        // Brings each pixel type to the range 0 to 1, so the same limits serve all
                        // of them.
                        auto at = [&](const Vek_Image* im) {
                            return type == UC ? row<uint8_t>(im, r)[k] / scale
                                   : type == US ? row<uint16_t>(im, r)[k] / scale
                                                : double(row<float>(im, r)[k]);
                        };
                        moved = std::max(moved, std::fabs(at(applied.get()) - at(input.get())));
                        round_trip = std::max(round_trip, std::fabs(at(removed.get()) - at(input.get())));
                    }
            // Room for what two interpolations and, for integer pixels, two roundings lose, but
            // too little for an uncorrected shift of several pixels along the pattern's steepest
            // parts.
            EXPECT_LT(round_trip, 0.03) << "type " << l.type << " pixels " << type;
            if (l.type == VEK_CAMERA_LINEAR) {
                EXPECT_LE(moved, 1.0 / scale) << "pixels " << type;
            } else {
                // Each real lens has to change some value noticeably; otherwise a warp that
                // ignores distortion would pass the round trip.
                EXPECT_GT(moved, 0.002) << "type " << l.type << " pixels " << type;
            }
        }
    }
}

// "Remove distortion" of a radial lens resamples the source where OpenCV's undistortion map points.
TEST(WarpRender, RemoveAgreesWithOpenCvUndistortion) {
    const uint32_t h = 90, w = 120;
    const double fx = 100, fy = 95, x0 = 61.5, y0 = 44.25, k1 = -0.12, k2 = 0.03;
    Vek_Camera lens{}, twin{};
    if (!vek_camera_build_va(&lens, VEK_CAMERA_RADIAL_DISTORTION_2, 1.0, fx, fy, x0, y0, k1, k2))
        GTEST_SKIP() << "the two-parameter radial camera is not built in";
    ASSERT_TRUE(vek_camera_build_linear(&twin, 1.0, fx, fy, x0, y0));
    ImagePtr source = pattern_image(GL, F, h, w);
    ImagePtr frame = make_image(GL, F, h, w);
    ImagePtr result = make_image(GL, F, h, w);
    // The frame side is linear and the source side has the lens: for each undistorted pixel the
    // warp looks up the distorted position, which is also what OpenCV's map holds.
    ASSERT_EQ(bImageProjectiveWarp(frame.get(), nullptr, &twin, source.get(), nullptr, &lens, nullptr, nullptr,
                                   result.get(), nullptr, nullptr, nullptr, 0),
              1);
    // OpenCV puts pixel centres on whole numbers, so the principal point moves by half a pixel,
    // from 61.5 to 61 in x.
    const cv::Matx33d k(fx, 0, x0 - 0.5, 0, fy, y0 - 0.5, 0, 0, 1);
    cv::Mat map_x, map_y, dst;
    // The same matrix serves as old and new camera, so the map contains the distortion only and no
    // rescaling. The last two coefficients, the tangential ones, are 0.
    cv::initUndistortRectifyMap(k, cv::Vec4d(k1, k2, 0, 0), cv::Mat(), k, cv::Size(int(w), int(h)), CV_32FC1, map_x,
                                map_y);
    cv::Mat src(int(h), int(w), CV_32F, source->pix_data, source->stride);
    cv::remap(src, dst, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    // OpenCV rounds positions to 1/32 pixel and computes the map in its own order of operations.
    const float tolerance = 0.05f / 16;
    // The margin of 8 pixels keeps away from the border, where the two treat missing neighbours
    // differently.
    for (uint32_t r = 8; r < h - 8; ++r)
        for (uint32_t c = 8; c < w - 8; ++c)
            ASSERT_NEAR(row<float>(result.get(), r)[c], dst.at<float>(int(r), int(c)), tolerance) << r << " " << c;
}

} // namespace
