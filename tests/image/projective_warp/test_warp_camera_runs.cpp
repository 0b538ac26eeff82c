// The inline route through the cameras' runs against the same warp mapping one point at a time: the same
// positions and pixel states (bit for bit), the same pixels, the same outcome, for lenses of every built type
// in both directions, projective homographies, frame masks, and displacements that are not finite or push
// points out of the models (whose failing Newton solves the warp retries in double).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/projective_warp/projective_warp_detail.h"
#include "tests/image/projective_warp/warp_test_support.h"

namespace {

using namespace warp_test;

struct Recorded {
    std::vector<float> x, y;
    std::vector<uint8_t> state;
    std::vector<int32_t> where;
    static void record(void* self, int32_t r, int32_t c0, int n, const float* x, const float* y, const uint8_t* s) {
        Recorded& d = *static_cast<Recorded*>(self);
        for (int k = 0; k < n; ++k) {
            d.state.push_back(s[k]);
            d.where.push_back(r * 100000 + c0 + k);
            // Positions are meaningful only where the pixel was mapped.
            d.x.push_back(s[k] == warp_detail::PIXEL_MAPPED ? x[k] : 0.0f);
            d.y.push_back(s[k] == warp_detail::PIXEL_MAPPED ? y[k] : 0.0f);
        }
    }
};

struct Outcome {
    int ok;
    int counter;
    Recorded positions;
    std::string pixels;
};

struct Setting {
    std::string name;
    Vek_CameraType type;
    std::vector<double> k;
};

Vek_Camera lens_of(const Setting& s, double fx, double fy, double x0, double y0) {
    Vek_Camera c{};
    const std::vector<double>& k = s.k;
    int ok = 0;
    switch (k.size()) {
    case 0: ok = vek_camera_build_va(&c, s.type, 1.0, fx, fy, x0, y0); break;
    case 1: ok = vek_camera_build_va(&c, s.type, 1.0, fx, fy, x0, y0, k[0]); break;
    case 2: ok = vek_camera_build_va(&c, s.type, 1.0, fx, fy, x0, y0, k[0], k[1]); break;
    case 3: ok = vek_camera_build_va(&c, s.type, 1.0, fx, fy, x0, y0, k[0], k[1], k[2]); break;
    default: ok = vek_camera_build_va(&c, s.type, 1.0, fx, fy, x0, y0, k[0], k[1], k[2], k[3]); break;
    }
    EXPECT_NE(ok, 0) << s.name;
    return c;
}

Outcome warp(const Vek_Image* frame, const Vek_Image* frame_mask, const Vek_Camera& frame_camera,
             const Vek_Image* source, const Vek_Camera& source_camera, const Vek_Matrix33* h,
             const Vek_Image* displacement, uint32_t result_type, bool point_by_point) {
    Outcome o{};
    const warp_detail::WarpProbe probe{&o.positions, &Recorded::record};
    warp_detail::WarpDebug debug;
    debug.probe = &probe;
    debug.point_by_point = point_by_point;
    ProjectiveWarpOptions options{};
    options.displacement = displacement;
    options.nearest_fill = 1;
    ImagePtr result = make_image(VEK_FORMAT_RGBA, result_type, frame->height, frame->width);
    vek_err_set_reporter(nullptr); // the printed reports are what this test reads
    testing::internal::CaptureStderr();
    o.ok = warp_detail::image_projective_warp(frame, frame_mask, &frame_camera, source, nullptr, &source_camera, h,
                                              &options, result.get(), nullptr, nullptr, &o.counter, 0, debug);
    testing::internal::GetCapturedStderr();
    o.pixels = pixel_bytes(result.get());
    return o;
}

// Equal bits, or both not a number (which NaN comes out follows the compiler's operand order).
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 && !(a[i] != a[i] && b[i] != b[i])) return false;
    return true;
}

TEST(WarpCameraRuns, SameWarpAsPointByPoint) {
    const Setting settings[] = {
        {"linear", VEK_CAMERA_LINEAR, {}},
        {"radial1", VEK_CAMERA_RADIAL_DISTORTION_1, {-0.35}},
        {"radial2", VEK_CAMERA_RADIAL_DISTORTION_2, {-0.1, 0.02}},
        {"radial2 flat beyond", VEK_CAMERA_RADIAL_DISTORTION_2, {-0.45, 0.02}},
        {"radial3", VEK_CAMERA_RADIAL_DISTORTION_3, {-0.3, 0.08, -0.02}},
        {"inverse", VEK_CAMERA_RADIAL_DISTORTION_1_INV, {0.2}},
        {"inverse negative", VEK_CAMERA_RADIAL_DISTORTION_1_INV, {-0.25}},
        {"xy", VEK_CAMERA_XY_DISTORTION_4, {-0.08, -0.1, -0.1, -0.12}},
        {"xy folding", VEK_CAMERA_XY_DISTORTION_4, {0.6, -1.1, 0.9, -1.4}},
    };
    const uint32_t h = 61, w = 300; // runs of 256 and a partial run per row
    const double fx = 120, fy = 110, x0 = 150.5, y0 = 30.25;
    std::mt19937 random(7);
    ImagePtr frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w);
    ImagePtr source = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, h, w, -3, 2);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t k = 0; k < w * 4; ++k) row<float>(source.get(), r)[k] = float(random() % 1000) / 999.0f;
    // A frame mask with holes, and displacements with not-finite and far values in a few pixels of the lower
    // rows (a failure there ends the warp; the rows above it are sampled).
    ImagePtr mask = make_image(VEK_FORMAT_GL, VEK_TYPE_B, h, w);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) set_bit(mask.get(), r, c, random() % 7 != 0);
    ImagePtr displacement = make_image(VEK_FORMAT_VFIELD2D, VEK_TYPE_F, h, w);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e9f,
                         -5000.0f, 400.0f};
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < 2 * w; ++c)
            row<float>(displacement.get(), r)[c] = r > 20 && random() % 50 == 0 ? odd[random() % 5] : 0.0f;
    const Vek_Matrix33 tilt{1.02, 0.03, -0.04, -0.02, 0.99, 0.03, 0.04, -0.03, 1};
    for (const Setting& s : settings) {
        const Vek_Camera lens = lens_of(s, fx, fy, x0, y0);
        const Vek_Camera twin = linear_camera(1.0, fx, fy, x0, y0);
        for (int variant = 0; variant < 8; ++variant) {
            const bool remove = variant & 1;
            const Vek_Matrix33* homography = variant & 2 ? &tilt : nullptr;
            const Vek_Image* displaced = variant & 4 ? displacement.get() : nullptr;
            const Vek_Image* frame_mask = variant == 6 ? mask.get() : nullptr;
            const uint32_t type = variant == 5 ? VEK_TYPE_UC : VEK_TYPE_F;
            const Vek_Camera& fc = remove ? twin : lens;
            const Vek_Camera& sc = remove ? lens : twin;
            const std::string what = s.name + " variant " + std::to_string(variant);
            const Outcome runs =
                warp(frame.get(), frame_mask, fc, source.get(), sc, homography, displaced, type, false);
            const Outcome single =
                warp(frame.get(), frame_mask, fc, source.get(), sc, homography, displaced, type, true);
            EXPECT_EQ(runs.ok, single.ok) << what;
            EXPECT_EQ(runs.counter, single.counter) << what;
            EXPECT_EQ(runs.positions.where, single.positions.where) << what;
            EXPECT_EQ(runs.positions.state, single.positions.state) << what;
            EXPECT_TRUE(same_bits(runs.positions.x, single.positions.x)) << what;
            EXPECT_TRUE(same_bits(runs.positions.y, single.positions.y)) << what;
            EXPECT_EQ(first_difference(runs.pixels, single.pixels), -1) << what;
            EXPECT_GT(runs.counter, 0) << what;
        }
    }
}

// Four neighbouring pixels are interpolated and written at once; their clamps and packs must give what the
// generic conversion gives, also at the ends of the value range and far from the origin (where a position's
// neighbourhood can start one pixel late and a weight turns slightly negative).
TEST(WarpCameraRuns, FourPixelWritesEqualTheGenericConversion) {
    const uint32_t h = 40, w = 70;
    std::mt19937 random(11);
    const uint32_t pairs[][2] = {{VEK_TYPE_UC, VEK_TYPE_UC}, {VEK_TYPE_US, VEK_TYPE_US}, {VEK_TYPE_US, VEK_TYPE_UC},
                                 {VEK_TYPE_UC, VEK_TYPE_US}, {VEK_TYPE_F, VEK_TYPE_F},   {VEK_TYPE_F, VEK_TYPE_UC},
                                 {VEK_TYPE_F, VEK_TYPE_US},  {VEK_TYPE_UC, VEK_TYPE_F}};
    for (const int32_t offset : {0, 4000000}) {
        for (const auto& pair : pairs) {
            ImagePtr source = make_image(VEK_FORMAT_RGBA, pair[0], h, w, offset, offset);
            for (uint32_t r = 0; r < h; ++r)
                for (uint32_t k = 0; k < w * 4; ++k) {
                    const uint32_t pick = random() % 4; // the extremes, often
                    if (pair[0] == VEK_TYPE_UC) {
                        row<uint8_t>(source.get(), r)[k] = uint8_t(pick == 0 ? 0 : pick == 1 ? 255 : random());
                    } else if (pair[0] == VEK_TYPE_US) {
                        row<uint16_t>(source.get(), r)[k] = uint16_t(pick == 0 ? 0 : pick == 1 ? 65535 : random());
                    } else {
                        const float odd[] = {std::numeric_limits<float>::quiet_NaN(), -0.5f, 1.5f, 1.0f, 0.0f};
                        row<float>(source.get(), r)[k] =
                            pick == 0 ? odd[random() % 5] : float(random() % 10000) / 9999.0f;
                    }
                }
            ImagePtr frame = make_image(VEK_FORMAT_RGBA, pair[1], h, w, offset, offset);
            const double x0 = offset + w / 2.0, y0 = offset + h / 2.0;
            const Vek_Camera lens = lens_of({"radial2", VEK_CAMERA_RADIAL_DISTORTION_2, {-0.1, 0.02}}, 50, 50, x0, y0);
            const Vek_Camera twin = linear_camera(1.0, 50, 50, x0, y0);
            std::string bytes[2];
            for (int fast = 0; fast <= 1; ++fast) {
                ImagePtr result = make_image(VEK_FORMAT_RGBA, pair[1], h, w, offset, offset);
                warp_detail::WarpDebug debug;
                debug.allow_fast_writers = fast == 1;
                int counter = 0;
                ASSERT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, &twin, source.get(), nullptr,
                                                             &lens, nullptr, nullptr, result.get(), nullptr, nullptr,
                                                             &counter, 0, debug),
                          1);
                EXPECT_GT(counter, int(h * w / 2));
                bytes[fast] = pixel_bytes(result.get());
            }
            EXPECT_EQ(first_difference(bytes[0], bytes[1]), -1)
                << "types " << pair[0] << " -> " << pair[1] << " offset " << offset;
        }
    }
}

} // namespace
