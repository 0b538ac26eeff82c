// The warp with B-spline and fixed-corner cameras: the camera runs against point-by-point mapping (bits and
// failures), the render call on 8-bit, 16-bit and float RGBA, the cache a type-13 source camera carries and the
// chain of starts it gives, concurrent warps, and the double-precision retry with B-spline blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Pelmor/camera_precision.h"
#include "image/projective_warp/projective_warp_detail.h"
#include "tests/image/projective_warp/warp_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/vision/camera_bspline.h"

namespace {

using namespace warp_test;

// Keeps what the probe reports as three parallel arrays, one entry per pixel in the order the
// calls arrive. Two warps compare equal only if they visit pixels in the same order, but the sizes
// of their batches need not match.
struct Positions {
    std::vector<float> x, y;
    std::vector<uint8_t> state;
    // Static, so its address can go into the probe as a plain function pointer, with the object
    // coming back through self. An unmapped pixel is stored as 0, 0, so comparisons never depend
    // on whatever coordinates came with it.
    static void record(void* self, int32_t, int32_t, int n, const float* x, const float* y, const uint8_t* s) {
        Positions& d = *static_cast<Positions*>(self);
        for (int k = 0; k < n; ++k) {
            d.state.push_back(s[k]);
            d.x.push_back(s[k] == warp_detail::PIXEL_MAPPED ? x[k] : 0.0f);
            d.y.push_back(s[k] == warp_detail::PIXEL_MAPPED ? y[k] : 0.0f);
        }
    }
};

// What one call of warp() leaves behind for comparison: the return value, the counter, the probed
// positions and the bytes of the result image.
struct Outcome {
    int ok = 0;
    int counter = 0;
    Positions positions;
    std::string pixels;
};

// Compares representations rather than values, so 0.0f and -0.0f count as different. Two NaNs
// count as equal whatever their payload, because a plain == would reject them.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(a[i] != a[i] && b[i] != b[i])) return false;
    return true;
}

// Runs one warp into a new result image of the frame's size and collects everything the tests
// compare. The debug settings are taken by value, so a caller can set flags and callbacks, but any
// probe it sets is replaced.
Outcome warp(const Vek_Image* frame, const Vek_Camera& fc, const Vek_Image* source, const Vek_Camera& sc,
             const Vek_Matrix33* h, const Vek_Image* displacement, uint32_t result_type,
             warp_detail::WarpDebug debug = {}) {
    Outcome o;
    const warp_detail::WarpProbe probe{&o.positions, &Positions::record};
    // The probe lives on this stack frame and points into o. Storing its address in the local copy
    // of debug keeps a dangling pointer out of the caller's settings.
    debug.probe = &probe;
    ProjectiveWarpOptions options{};
    options.displacement = displacement;
    ImagePtr result = make_image(VEK_FORMAT_RGBA, result_type, frame->height, frame->width);
    vek_err_set_reporter(nullptr); // the printed reports are what this test reads
    // GoogleTest allows one stderr capture at a time, and each needs its matching
    // GetCapturedStderr. warp() must therefore not be nested or run on several threads; the
    // captured text itself is dropped.
    testing::internal::CaptureStderr();
    o.ok = warp_detail::image_projective_warp(frame, nullptr, &fc, source, nullptr, &sc, h, &options, result.get(),
                                              nullptr, nullptr, &o.counter, 0, debug);
    testing::internal::GetCapturedStderr();
    o.pixels = pixel_bytes(result.get());
    return o;
}

// A smooth grid that bends the image by a few pixels at the frame's scale.
struct Grid {
    Vek_CubicBSplineWeights grid{};
    Vek_CubicBSplineTable table{};
    // Each node offset is a sine or cosine times the amplitude, so with 1.5 no component exceeds
    // 1.5 in size. The different phases in i and j make the bend vary along both axes.
    explicit Grid(double amplitude) {
        for (int j = 0; j < VEK_BSPLINE_NODES; ++j)
            for (int i = 0; i < VEK_BSPLINE_NODES; ++i)
                grid.node[j][i] = {amplitude * std::sin(0.7 * i + 0.3 * j), amplitude * std::cos(0.4 * i - 0.5 * j)};
    }
};

// With images 300 pixels wide, the pixel centres span (0.5 - 150.5) / 120 = -1.25 to (299.5 -
// 150.5) / 120, about 1.24, in normalised x. The centre of projection is thus close to the middle
// column.
const double kFx = 120, kFy = 110, kX0 = 150.5, kY0 = 30.25;

// The build call receives the addresses of the grid and table inside g, so g has to outlive the
// camera, and cameras made from the same Grid are given the same table. A null k means four zero
// terms.
Vek_Camera bspline_camera(Grid& g, bool inverse, const double k[4] = nullptr) {
    static const double none[4] = {0, 0, 0, 0};
    if (!k) k = none;
    Vek_Camera c{};
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failed build the test is marked as failed but continues with the camera as it
    // stands.
    EXPECT_TRUE(vek_camera_build_va(&c, inverse ? VEK_CAMERA_CUBIC_BSPLINE_INV : VEK_CAMERA_CUBIC_BSPLINE, 1.0, kFx,
                                    kFy, kX0, kY0, k[0], k[1], k[2], k[3], &g.grid, &g.table));
    return c;
}

// A double record of a fixed-corner type: its coefficients only.
Vek_Camera fixed_corner_record(bool inverse, double scale) {
    Vek_Camera c = linear_camera(1.0, kFx, kFy, kX0, kY0);
    c.type = inverse ? VEK_CAMERA_FIXED_CORNER_WARP_INV : VEK_CAMERA_FIXED_CORNER_WARP;
    const double k[12] = {0.03, -0.02, 0.025, 0.04, -0.035, 0.01, 0.02, -0.03, 0.05, -0.04, 0.03, 0.06};
    for (int i = 0; i < 12; ++i) c.model.fixed_corner.coefficients[i] = scale * k[i];
    return c;
}

struct Lens {
    std::string name;
    Vek_Camera camera;
};

// Each B-spline and fixed-corner type appears in two strengths or skews, and the name identifies
// the failing case in the assertion messages.
std::vector<Lens> lenses(Grid& g) {
    const double skew[4] = {2, -3, 1e-4, -2e-4};
    return {{"bspline", bspline_camera(g, false)},
            {"bspline skewed", bspline_camera(g, false, skew)},
            {"bspline inverse", bspline_camera(g, true)},
            {"bspline inverse skewed", bspline_camera(g, true, skew)},
            {"fixed corner", fixed_corner_record(false, 1)},
            {"fixed corner strong", fixed_corner_record(false, 6)},
            {"fixed corner inverse", fixed_corner_record(true, 1)},
            {"fixed corner inverse strong", fixed_corner_record(true, 6)}};
}

// Both directions, with and without a projective homography and odd displacements (not finite, beyond the
// 32-bit range, far outside the models): the runs give what the point operations give, bit for bit.
TEST(WarpBSplineFixedCorner, RunsEqualPointByPoint) {
    Grid g(1.5);
    const uint32_t h = 40, w = 300;
    // A fixed seed gives the same source pixels and the same odd displacements on each run, so a
    // failure can be reproduced.
    std::mt19937 random(3);
    ImagePtr frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ImagePtr source = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w, -2, 1);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t k = 0; k < w * 4; ++k) row<float>(source.get(), r)[k] = float(random() % 1000) / 999.0f;
    ImagePtr displacement = make_image(VEK_FORMAT_VFIELD2D, VEK_TYPE_F, h, w);
    // 3e9 and -5e9 are finite but do not fit in a signed 32-bit integer, whose limit is about
    // 2.1e9. 400 and -2000 do fit, yet exceed the image width of 300.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e9f, -5e9f, 400.0f, -2000.0f};
    // Two floats per pixel, hence 2 * w per row. About one component in 40 is odd, some 600 of the
    // 24000, so odd pixels are scattered among ordinary ones within a row.
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < 2 * w; ++c)
            row<float>(displacement.get(), r)[c] = random() % 40 == 0 ? odd[random() % 7] : 0.0f;
    const Vek_Matrix33 tilt{1.02, 0.03, -0.04, -0.02, 0.99, 0.03, 0.04, -0.03, 1};
    const Vek_Camera twin = linear_camera(1.0, kFx, kFy, kX0, kY0);
    for (const Lens& lens : lenses(g)) {
        // The variant is three bits: 1 puts the lens on the source camera, 2 adds the homography,
        // 4 adds the displacement. Variant 5, for example, has the lens on the source side and
        // displacements but no homography.
        for (int variant = 0; variant < 8; ++variant) {
            const bool remove = variant & 1;
            const Vek_Matrix33* homography = variant & 2 ? &tilt : nullptr;
            const Vek_Image* displaced = variant & 4 ? displacement.get() : nullptr;
            const Vek_Camera& fc = remove ? twin : lens.camera;
            const Vek_Camera& sc = remove ? lens.camera : twin;
            const std::string what = lens.name + " variant " + std::to_string(variant);
            warp_detail::WarpDebug single;
            single.point_by_point = true;
            const Outcome runs = warp(frame.get(), fc, source.get(), sc, homography, displaced, VEK_TYPE_F);
            const Outcome points = warp(frame.get(), fc, source.get(), sc, homography, displaced, VEK_TYPE_F, single);
            EXPECT_EQ(runs.ok, points.ok) << what;
            EXPECT_EQ(runs.counter, points.counter) << what;
            EXPECT_EQ(runs.positions.state, points.positions.state) << what;
            EXPECT_TRUE(same_bits(runs.positions.x, points.positions.x)) << what;
            EXPECT_TRUE(same_bits(runs.positions.y, points.positions.y)) << what;
            EXPECT_EQ(first_difference(runs.pixels, points.pixels), -1) << what;
            // Without this, two warps that wrote nothing would agree on everything above and the
            // case would pass without testing the mapping.
            EXPECT_GT(runs.counter, 0) << what;
        }
    }
}

// The render call (identity homography, no options) on 8-bit, 16-bit and float RGBA for every type: a bent
// image whose interior is written and whose pixels equal a point-by-point run.
TEST(WarpBSplineFixedCorner, RenderCallOnEveryPixelType) {
    Grid g(1.0);
    const uint32_t h = 48, w = 64;
    const Vek_Camera twin = linear_camera(1.0, 60, 55, 32, 24);
    for (const uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
        ImagePtr source = make_image(VEK_FORMAT_RGBA, type, h, w);
        ImagePtr frame = make_image(VEK_FORMAT_RGBA, type, h, w);
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t k = 0; k < 4 * w; ++k) {
                // The value stays between 0 and 1, so the scaling below cannot overflow the
                // integer types. k counts channels, not pixels, so the four channels of a pixel
                // differ.
                const double v = 0.5 + 0.5 * std::sin(0.3 * r + 0.1 * k);
                if (type == VEK_TYPE_UC) row<uint8_t>(source.get(), r)[k] = uint8_t(255 * v);
                else if (type == VEK_TYPE_US) row<uint16_t>(source.get(), r)[k] = uint16_t(65535 * v);
                else row<float>(source.get(), r)[k] = float(v);
            }
        // A copy, not a reference, since the intrinsics are overwritten below to suit the 64 by 48
        // image.
        for (Lens lens : lenses(g)) {
            if (lens.camera.type == VEK_CAMERA_CUBIC_BSPLINE || lens.camera.type == VEK_CAMERA_CUBIC_BSPLINE_INV) {
                lens.camera.fx = 60, lens.camera.fy = 55, lens.camera.x0 = 32, lens.camera.y0 = 24;
                auto& K = lens.camera.model.bspline;
                K.kxy = K.kyx = K.kzx = K.kzy = 0;
                // The B-spline cameras were built for the old intrinsics, so they are internalized
                // again after the fields change. The fixed-corner records hold only coefficients
                // and need just the new fields.
                ASSERT_TRUE(vek_camera_internalize(&lens.camera));
            } else {
                lens.camera.fx = 60, lens.camera.fy = 55, lens.camera.x0 = 32, lens.camera.y0 = 24;
            }
            for (const bool remove : {false, true}) {
                const std::string what = lens.name + (remove ? " remove " : " apply ") + std::to_string(type);
                const Vek_Camera& fc = remove ? twin : lens.camera;
                const Vek_Camera& sc = remove ? lens.camera : twin;
                warp_detail::WarpDebug single;
                single.point_by_point = true;
                const Outcome o = warp(frame.get(), fc, source.get(), sc, nullptr, nullptr, type);
                const Outcome p = warp(frame.get(), fc, source.get(), sc, nullptr, nullptr, type, single);
                EXPECT_EQ(o.ok, 1) << what;
                // More than 1536 of the 3072 pixels must be written, so a warp that misses most of
                // the image fails even if both runs agree.
                EXPECT_GT(o.counter, int(h * w / 2)) << what;
                EXPECT_EQ(first_difference(o.pixels, p.pixels), -1) << what;
            }
        }
    }
}

// A type-13 source camera gets a cache of four floats at 1e10 (empty) for the call; its additions run in
// pixel order, each starting from the previous solution: the positions equal that chain computed here point by
// point with a cache of our own.
TEST(WarpBSplineFixedCorner, TypeThirteenSourceCarriesItsCacheChain) {
    Grid g(1.5);
    const double skew[4] = {2, -3, 1e-4, -2e-4};
    const Vek_Camera lens = bspline_camera(g, true, skew);
    const Vek_Camera twin = linear_camera(1.0, kFx, kFy, kX0, kY0);
    const uint32_t h = 12, w = 300;
    ImagePtr frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ImagePtr source = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    struct Seen {
        int calls = 0;
        float cache[4] = {};
        const float* frame_cache = nullptr;
    } seen;
    warp_detail::WarpDebug debug;
    debug.user_data = &seen;
    // A lambda without captures converts to a function pointer, so the results travel through
    // user_data. The cache is copied inside the callback, which sees it before the mapping has
    // stored a solution.
    debug.cameras_converted = [](void* user, Vek_Camera_f* frame_camera, Vek_Camera_f* source_camera) {
        Seen& s = *static_cast<Seen*>(user);
        ++s.calls;
        std::memcpy(s.cache, source_camera->model.bspline.table->last_solution, sizeof s.cache);
        (void)frame_camera;
    };
    const Outcome o = warp(frame.get(), twin, source.get(), lens, nullptr, nullptr, VEK_TYPE_F, debug);
    ASSERT_EQ(o.ok, 1);
    ASSERT_EQ(seen.calls, 1);
    for (const float v : seen.cache) EXPECT_EQ(v, 1e10f);

    // The same chain by hand: the frame camera (linear, zh 1) leaves the centres; the mapping; the addition.
    Vek_CubicBSplineWeights_f* grid = nullptr;
    Vek_CubicBSplineTable_f* table = nullptr;
    Vek_Camera_f sc{};
    ASSERT_TRUE(gbCamerafFromCamera(&lens, &sc, &grid, &table));
    float cache[4] = {1e10f, 1e10f, 1e10f, 1e10f};
    // The converted camera reaches this array through its table, so the array must stay alive as
    // long as sc is used. It starts with the same 1e10 values the callback is expected to see.
    table->last_solution = cache;
    int linear = 0, kind = 0;
    Vek_Matrix33_f m;
    ASSERT_TRUE(bCombineHomogCameras(&twin, nullptr, &lens, &linear, &m, nullptr, &kind));
    std::vector<float> xs, ys;
    int written = 0;
    // The order matters: each solve starts from what the previous one left in the cache, so
    // visiting columns first could change the last bits of the results.
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const float a = float(c) + 0.5f, b = float(r) + 0.5f, z = 1.0f;
            // The parentheses fix the order of the float additions. Float addition is not
            // associative, so regrouping the terms could round differently and break the bitwise
            // comparison.
            Vek_Vector3_f p{(m.xx * a + m.xy * b) + m.xz * z, (m.yx * a + m.yy * b) + m.yz * z,
                            (m.zx * a + m.zy * b) + m.zz * z};
            int slot = 0;
            if (sc.point_add_distortion(&sc, &p, &p, nullptr, &slot)) {
                xs.push_back(p.x);
                ys.push_back(p.y);
                ++written;
            } else {
                // Zeros match what Positions::record stores for an unmapped pixel, which keeps the
                // two sequences aligned.
                xs.push_back(0);
                ys.push_back(0);
            }
        }
    EXPECT_GT(written, int(h * w / 2));
    EXPECT_TRUE(same_bits(o.positions.x, xs));
    EXPECT_TRUE(same_bits(o.positions.y, ys));
    EXPECT_LT(cache[0], 1e8f); // the chain was used
    vek_release(grid);
    vek_release(table);
}

// Warps of a type-13 source on four threads at once (each call has its own blocks and cache) give the serial
// results.
TEST(WarpBSplineFixedCorner, TypeThirteenWarpsOnFourThreads) {
    Grid g(1.5);
    const Vek_Camera lens = bspline_camera(g, true);
    const Vek_Camera twin = linear_camera(1.0, kFx, kFy, kX0, kY0);
    const uint32_t h = 40, w = 300;
    ImagePtr frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ImagePtr source = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t k = 0; k < 4 * w; ++k) row<float>(source.get(), r)[k] = float((r * 7 + k * 3) % 101) / 100;
    ImagePtr serial = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    // The serial result is computed before any thread starts and serves as the reference. The
    // threads then share the frame, source and both cameras, and differ only in the result image.
    ASSERT_TRUE(bImageProjectiveWarp(frame.get(), nullptr, &twin, source.get(), nullptr, &lens, nullptr, nullptr,
                                     serial.get(), nullptr, nullptr, nullptr, 0));
    std::vector<ImagePtr> results;
    // All result images exist before the first thread starts, so the vector does not reallocate
    // while threads index into it.
    for (int t = 0; t < 4; ++t) results.push_back(make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w));
    int ok[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            ok[t] = bImageProjectiveWarp(frame.get(), nullptr, &twin, source.get(), nullptr, &lens, nullptr, nullptr,
                                         results[t].get(), nullptr, nullptr, nullptr, 0);
        });
    // The joins come before the checks, so ok and the result images are read only after the
    // threads have finished writing.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(ok[t], 1);
        EXPECT_EQ(first_difference(pixel_bytes(results[t].get()), pixel_bytes(serial.get())), -1) << t;
    }
}

// A frame camera of type 12 or 13 whose removal reports no solution is retried in double precision: the
// conversion there gets blocks of its own, which the warp frees.
TEST(WarpBSplineFixedCorner, DoubleRetryOfBSplineFrameCameras) {
    Grid g(1.0);
    const Vek_Camera twin = linear_camera(1.0, kFx, kFy, kX0, kY0);
    const uint32_t h = 6, w = 40;
    ImagePtr frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ImagePtr source = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    for (const bool inverse : {false, true}) {
        const Vek_Camera lens = bspline_camera(g, inverse);
        warp_detail::WarpDebug debug;
        debug.point_by_point = true;
        // Replaces the float removal with one that fails for each point, so a mapped position in
        // this run has to come from the double-precision retry.
        debug.cameras_converted = [](void*, Vek_Camera_f* frame_camera, Vek_Camera_f*) {
            frame_camera->point_remove_distortion = [](const Vek_Camera_f*, const Vek_Vector3_f*, Vek_Vector3_f*,
                                                       Vek_PositionState_f*, int* error) {
                *error = VEK_ERR_NO_DISTORTION_SOLUTION;
                return 0;
            };
        };
        const Outcome retried = warp(frame.get(), lens, source.get(), twin, nullptr, nullptr, VEK_TYPE_F, debug);
        const Outcome plain = warp(frame.get(), lens, source.get(), twin, nullptr, nullptr, VEK_TYPE_F);
        EXPECT_EQ(retried.ok, 1) << inverse;
        EXPECT_EQ(retried.positions.state, plain.positions.state) << inverse;
        // ASSERT, because the loop below indexes both arrays with the size of one.
        ASSERT_EQ(retried.positions.x.size(), plain.positions.x.size());
        // A tolerance instead of equal bits: one side was solved in double and the other in float,
        // so they agree only to rounding and solver accuracy, here a hundredth of a pixel.
        for (size_t k = 0; k < plain.positions.x.size(); ++k)
            EXPECT_NEAR(retried.positions.x[k], plain.positions.x[k], 1e-2) << k;
    }
}

} // namespace
