// The warp's fast paths (camera runs, wide and four-pixel sampler lanes, typed writers) against its plainest
// path (one point at a time, generic pixel conversion, no AVX2): the same bytes for every lens type, both
// directions and 8-bit, 16-bit and float pixels, with the principal point centred, off by a fraction and off
// the frame; and eight threads rendering different lenses at once, each as its serial render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "image/projective_warp/projective_warp_detail.h"
#include "vekmath/linalg/mat33.h"
#include "vekmath/vision/camera_affine.h"
#include "vekmath/vision/camera_radial_card.h"
#include "vekmath/vision/camera_st_map.h"
#include "warp_test_support.h"

namespace {

using namespace warp_test;

// Frames of 300 x 37: one run of 256 and a partial one per row, and an odd height.
constexpr uint32_t kW = 300, kH = 37;
constexpr double kFocal = 170;

ImagePtr pattern(uint32_t type, uint32_t seed) {
    ImagePtr image = make_image(VEK_FORMAT_RGBA, type, kH, kW);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t r = 0; r < kH; ++r)
        for (uint32_t k = 0; k < kW * 4; ++k) {
            state = state * 1664525u + 1013904223u;
            const uint32_t v = state >> 8;
            if (type == VEK_TYPE_UC) row<uint8_t>(image.get(), r)[k] = uint8_t(v);
            else if (type == VEK_TYPE_US) row<uint16_t>(image.get(), r)[k] = uint16_t(v);
            else row<float>(image.get(), r)[k] = float(v % 100001) / 100000.0f;
        }
    return image;
}

// An ST map (fractions of the frame) of a gentle barrel around (x0, y0).
ImagePtr barrel_map(double x0, double y0, double amount) {
    ImagePtr map = make_image(VEK_FORMAT_RGB, VEK_TYPE_F, kH, kW);
    for (uint32_t j = 0; j < kH; ++j)
        for (uint32_t i = 0; i < kW; ++i) {
            const double x = (i + 0.5 - x0) / kFocal, y = (j + 0.5 - y0) / kFocal, f = 1 + amount * (x * x + y * y);
            float* p = row<float>(map.get(), j) + 3 * uint64_t(i);
            p[0] = float((x0 + kFocal * x * f) / kW);
            p[1] = float((y0 + kFocal * y * f) / kH);
            p[2] = 0;
        }
    return map;
}

// The lenses the effect offers, built around a principal point.
struct Lenses {
    std::vector<std::string> names;
    std::vector<Vek_Camera> cameras;
    ImagePtr map, back;
    Lenses(double x0, double y0) : map(barrel_map(x0, y0, -0.08)), back(barrel_map(x0, y0, 0.08)) {
        auto add = [&](const char* name, const std::function<int(Vek_Camera*)>& build) {
            Vek_Camera c{};
            EXPECT_NE(build(&c), 0) << name;
            names.push_back(name);
            cameras.push_back(c);
        };
        const double f = kFocal;
        add("linear", [&](Vek_Camera* c) { return vek_camera_build_va(c, VEK_CAMERA_LINEAR, 1.0, f, f, x0, y0); });
        add("radial 1", [&](Vek_Camera* c) {
            return vek_camera_build_va(c, VEK_CAMERA_RADIAL_DISTORTION_1, 1.0, f, f, x0, y0, -0.3);
        });
        add("radial 2", [&](Vek_Camera* c) {
            return vek_camera_build_va(c, VEK_CAMERA_RADIAL_DISTORTION_2, 1.0, f, f, x0, y0, -0.1, 0.02);
        });
        add("radial 3", [&](Vek_Camera* c) {
            return vek_camera_build_va(c, VEK_CAMERA_RADIAL_DISTORTION_3, 1.0, f, f, x0, y0, -0.2, 0.05, -0.01);
        });
        add("radial 1 inverse", [&](Vek_Camera* c) {
            return vek_camera_build_va(c, VEK_CAMERA_RADIAL_DISTORTION_1_INV, 1.0, f, f, x0, y0, 0.15);
        });
        add("xy 4", [&](Vek_Camera* c) {
            return vek_camera_build_va(c, VEK_CAMERA_XY_DISTORTION_4, 1.0, f, f, x0, y0, -0.08, -0.1, -0.1, -0.12);
        });
        add("affine", [&](Vek_Camera* c) { return vek_camera_build_affine(c, 1.0, f, f, x0, y0, 9, -6); });
        add("ST map", [&](Vek_Camera* c) {
            return vek_camera_build_ST_map(c, 1.0, f, f, x0, y0, map.get(), back.get());
        });
        add("radial card", [&](Vek_Camera* c) {
            return vek_camera_build_radial_nuke_card(c, 1.0, f, f, x0, y0, 0.02, -0.04, 0.01, 0);
        });
    }
};

struct Render {
    int ok = 0;
    int counter = 0;
    std::string pixels;
};

Render render(const Vek_Camera& lens, bool remove, const Vek_Image* source, const warp_detail::WarpDebug& debug) {
    const Vek_Camera twin = linear_camera(lens.zh, lens.fx, lens.fy, lens.x0, lens.y0);
    ImagePtr frame = make_image(VEK_FORMAT_RGBA, source->type, kH, kW);
    ImagePtr result = make_image(VEK_FORMAT_RGBA, source->type, kH, kW);
    ProjectiveWarpOptions options{};
    options.nearest_fill = 1;
    Render out;
    out.ok = warp_detail::image_projective_warp(frame.get(), nullptr, remove ? &twin : &lens, source, nullptr,
                                                remove ? &lens : &twin, nullptr, &options, result.get(), nullptr,
                                                nullptr, &out.counter, 0, debug);
    out.pixels = pixel_bytes(result.get());
    return out;
}

warp_detail::WarpDebug plain_path() {
    warp_detail::WarpDebug debug;
    debug.allow_fast_writers = false;
    debug.point_by_point = true;
    debug.wide_lanes = false;
    return debug;
}

TEST(WarpFastPaths, EveryLensDirectionAndPixelTypeEqualsThePlainPath) {
    struct Centre {
        const char* name;
        double x0, y0;
    };
    // On a pixel corner and on a pixel centre (the mirrored pixels of a centred camera), a fraction off, and
    // outside the frame.
    const Centre centres[] = {{"centred between pixels", kW / 2.0, 18.0},
                              {"centred on a pixel", kW / 2.0 + 0.5, 18.5},
                              {"off by a fraction", kW / 2.0 + 0.3, 17.63},
                              // Mirrored rows that reach past the frame's bottom, and beyond its top.
                              {"centred on a low row", kW / 2.0, 30.5},
                              {"centred above the frame", kW / 2.0 + 0.5, -4.0},
                              {"centred on a row, a fraction off across", kW / 2.0 + 0.3, 18.0},
                              {"off the frame", -20.5, kH + 13.25}};
    const uint32_t types[] = {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F};
    ImagePtr sources[3] = {pattern(VEK_TYPE_UC, 1), pattern(VEK_TYPE_US, 2), pattern(VEK_TYPE_F, 3)};
    warp_detail::WarpDebug narrow;
    narrow.wide_lanes = false;
    for (const Centre& centre : centres) {
        const Lenses lenses(centre.x0, centre.y0);
        for (size_t l = 0; l < lenses.cameras.size(); ++l)
            for (int remove = 0; remove < 2; ++remove)
                for (int t = 0; t < 3; ++t) {
                    const std::string what = lenses.names[l] + (remove ? " Remove " : " Apply ") + centre.name +
                                             " type " + std::to_string(types[t]);
                    const Render plain = render(lenses.cameras[l], remove, sources[t].get(), plain_path());
                    const Render fast = render(lenses.cameras[l], remove, sources[t].get(), {});
                    const Render fast_narrow = render(lenses.cameras[l], remove, sources[t].get(), narrow);
                    ASSERT_EQ(plain.ok, 1) << what;
                    // Off the frame (or above it), the ST map's image (2 x0 by 2 y0) is empty and the card reaches few
                    // pixels.
                    if (centre.x0 > 0 && centre.y0 > 0) {
                        EXPECT_GT(plain.counter, int(kW * kH / 4)) << what;
                    }
                    for (const Render* r : {&fast, &fast_narrow}) {
                        EXPECT_EQ(r->ok, plain.ok) << what;
                        EXPECT_EQ(r->counter, plain.counter) << what;
                        EXPECT_EQ(first_difference(r->pixels, plain.pixels), -1) << what;
                    }
                }
    }
}

Render render_mapped(const Vek_Camera& frame_camera, const Vek_Camera& source_camera, const Vek_Matrix33& homography,
                     const Vek_Image* source, const warp_detail::WarpDebug& debug) {
    ImagePtr frame = make_image(VEK_FORMAT_RGBA, source->type, kH, kW);
    ImagePtr result = make_image(VEK_FORMAT_RGBA, source->type, kH, kW);
    ProjectiveWarpOptions options{};
    options.nearest_fill = 1;
    Render out;
    out.ok = warp_detail::image_projective_warp(frame.get(), nullptr, &frame_camera, source, nullptr, &source_camera,
                                                &homography, &options, result.get(), nullptr, nullptr, &out.counter,
                                                0, debug);
    out.pixels = pixel_bytes(result.get());
    return out;
}

// The memos of solved radii behind mappings that are not the identity: moves by whole and half pixels keep
// the source camera's mirrored rows, a move by a fraction that cancels an off-centre principal point nearly
// does (rows planned, entries found only for the very radius), a rotation and a tilt leave the table alone;
// and a frame and a source camera that both solve cubics, each with its own memo.
TEST(WarpFastPaths, MovedAndTiltedMappingsEqualThePlainPath) {
    struct Mapping {
        const char* name;
        Vek_Matrix33 h; // in normalised coordinates: pixels over the focal length
    };
    const double f = kFocal;
    const Mapping mappings[] = {{"whole-pixel move", {1, 0, 3 / f, 0, 1, -2 / f, 0, 0, 1}},
                                {"half-pixel move", {1, 0, 0.5 / f, 0, 1, 1.5 / f, 0, 0, 1}},
                                {"fraction move", {1, 0, 0.3 / f, 0, 1, 0.37 / f, 0, 0, 1}},
                                {"rotation", {0.99995, -0.01, 0, 0.01, 0.99995, 0, 0, 0, 1}},
                                {"tilt", {1, 0, 0, 0, 1, 0, 0.02, -0.01, 1}}};
    struct Centre {
        const char* name;
        double x0, y0;
    };
    const Centre centres[] = {{"centred", kW / 2.0, 18.0}, {"off by the fraction move", kW / 2.0 + 0.3, 18.37}};
    ImagePtr sources[2] = {pattern(VEK_TYPE_UC, 5), pattern(VEK_TYPE_F, 6)};
    warp_detail::WarpDebug narrow;
    narrow.wide_lanes = false;
    for (const Centre& centre : centres) {
        const Vek_Camera linear = linear_camera(1.0, f, f, centre.x0, centre.y0);
        Vek_Camera radial{}, inverse{};
        ASSERT_NE(vek_camera_build_va(&radial, VEK_CAMERA_RADIAL_DISTORTION_1, 1.0, f, f, centre.x0, centre.y0, -0.3),
                  0);
        ASSERT_NE(vek_camera_build_va(&inverse, VEK_CAMERA_RADIAL_DISTORTION_1_INV, 1.0, f, f, centre.x0, centre.y0,
                                      0.15),
                  0);
        const struct {
            const char* name;
            const Vek_Camera *frame, *source;
        } pairs[] = {{"radial 1 inverse Remove", &linear, &inverse},
                     {"radial 1 Apply", &radial, &linear},
                     {"radial 1 to radial 1 inverse", &radial, &inverse}};
        for (const Mapping& m : mappings)
            for (const auto& pair : pairs)
                for (const ImagePtr& source : sources) {
                    const std::string what = std::string(pair.name) + ", " + m.name + ", " + centre.name + " type " +
                                             std::to_string(source->type);
                    const Render plain = render_mapped(*pair.frame, *pair.source, m.h, source.get(), plain_path());
                    ASSERT_EQ(plain.ok, 1) << what;
                    EXPECT_GT(plain.counter, int(kW * kH / 2)) << what;
                    for (const warp_detail::WarpDebug& debug : {warp_detail::WarpDebug{}, narrow}) {
                        const Render fast = render_mapped(*pair.frame, *pair.source, m.h, source.get(), debug);
                        EXPECT_EQ(fast.ok, plain.ok) << what;
                        EXPECT_EQ(fast.counter, plain.counter) << what;
                        EXPECT_EQ(first_difference(fast.pixels, plain.pixels), -1) << what;
                    }
                }
    }
}

// A displacement that moves a pixel to a position that is not a number, among them a NaN with every bit set
// (the bits of an empty memo slot): the memos solve such radii as the plain path does, through both cameras
// that keep one, and the warp ends (or not) where the plain path ends.
TEST(WarpFastPaths, NotANumberPositionsThroughTheMemosEqualThePlainPath) {
    const Vek_Camera lens1 = [] {
        Vek_Camera c{};
        EXPECT_NE(vek_camera_build_va(&c, VEK_CAMERA_RADIAL_DISTORTION_1, 1.0, kFocal, kFocal, kW / 2.0, 18.0, -0.3),
                  0);
        return c;
    }();
    const Vek_Camera lens4 = [] {
        Vek_Camera c{};
        EXPECT_NE(
            vek_camera_build_va(&c, VEK_CAMERA_RADIAL_DISTORTION_1_INV, 1.0, kFocal, kFocal, kW / 2.0, 18.0, 0.15), 0);
        return c;
    }();
    const Vek_Camera linear = linear_camera(1.0, kFocal, kFocal, kW / 2.0, 18.0);
    ImagePtr source = pattern(VEK_TYPE_F, 7);
    for (const uint32_t bits : {0xFFFFFFFFu, 0x7FC00000u, 0x7F800000u}) {
        ImagePtr displacement = make_image(VEK_FORMAT_VFIELD2D, VEK_TYPE_F, kH, kW);
        for (uint32_t r = 0; r < kH; ++r)
            for (uint32_t k = 0; k < 2 * kW; ++k) row<float>(displacement.get(), r)[k] = 0;
        std::memcpy(row<float>(displacement.get(), 9) + 2 * 40, &bits, 4);
        std::memcpy(row<float>(displacement.get(), 30) + 2 * 250 + 1, &bits, 4);
        ProjectiveWarpOptions options{};
        options.displacement = displacement.get();
        const Vek_Camera* pairs[][2] = {{&lens1, &linear}, {&linear, &lens4}, {&lens1, &lens4}};
        for (const auto& pair : pairs) {
            Render out[2];
            for (int fast = 0; fast < 2; ++fast) {
                ImagePtr frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, kH, kW);
                ImagePtr result = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, kH, kW);
                const vek_test::TraceOn quiet; // a warp that ends registers why
                out[fast].ok = warp_detail::image_projective_warp(
                    frame.get(), nullptr, pair[0], source.get(), nullptr, pair[1], nullptr, &options, result.get(),
                    nullptr, nullptr, &out[fast].counter, 0, fast ? warp_detail::WarpDebug{} : plain_path());
                out[fast].pixels = pixel_bytes(result.get());
            }
            const std::string what = "bits " + std::to_string(bits) + " frame type " +
                                     std::to_string(pair[0]->type) + " source type " + std::to_string(pair[1]->type);
            EXPECT_EQ(out[1].ok, out[0].ok) << what;
            EXPECT_EQ(out[1].counter, out[0].counter) << what;
            EXPECT_EQ(first_difference(out[1].pixels, out[0].pixels), -1) << what;
        }
    }
}

// The plain Remove rows (no masks, no displacement, a unit linear frame camera) skip the frame camera, skip an
// identity matrix, and map in lanes of either width: every position and pixel state against the cameras' own
// point operations, pixel by pixel, as the mixed route takes them (the frame camera's removal, the 3x3 product,
// the source camera's addition), with no homography, a near-identity one and a tilted one.
TEST(WarpFastPaths, PlainRemoveRowsMapAsThePointOperations) {
    struct Seen {
        Vek_Camera_f frame, source;
        std::vector<float> x, y;
        std::vector<uint8_t> state;
        std::vector<int32_t> at; // r * kW + c
        static void cameras(void* self, Vek_Camera_f* frame, Vek_Camera_f* source) {
            static_cast<Seen*>(self)->frame = *frame;
            static_cast<Seen*>(self)->source = *source;
        }
        static void record(void* self, int32_t r, int32_t c0, int n, const float* x, const float* y,
                           const uint8_t* s) {
            Seen& d = *static_cast<Seen*>(self);
            for (int k = 0; k < n; ++k) {
                d.x.push_back(x[k]);
                d.y.push_back(y[k]);
                d.state.push_back(s[k]);
                d.at.push_back(r * int32_t(kW) + c0 + k);
            }
        }
    };
    const Vek_Matrix33 near{1.0001, 0, 0.3, 0, 0.9999, -0.2, 0, 0, 1};
    const Vek_Matrix33 tilt{1.02, 0.03, -0.04, -0.02, 0.99, 0.03, 0.004, -0.003, 1};
    const Vek_Matrix33* homographies[] = {nullptr, &near, &tilt};
    const Lenses lenses(kW / 2.0 + 0.5, 18.0);
    ImagePtr source = pattern(VEK_TYPE_F, 5);
    int identity_rows = 0, compared = 0;
    for (size_t l = 0; l < lenses.cameras.size(); ++l)
        for (const Vek_Matrix33* h : homographies)
            for (const bool wide : {true, false}) {
                const Vek_Camera& lens = lenses.cameras[l];
                const Vek_Camera twin = linear_camera(lens.zh, lens.fx, lens.fy, lens.x0, lens.y0);
                Seen seen;
                const warp_detail::WarpProbe probe{&seen, &Seen::record};
                warp_detail::WarpDebug debug;
                debug.wide_lanes = wide;
                debug.probe = &probe;
                debug.cameras_converted = &Seen::cameras;
                debug.user_data = &seen;
                ImagePtr frame = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, kH, kW);
                ImagePtr result = make_image(VEK_FORMAT_RGBA, VEK_TYPE_F, kH, kW);
                ProjectiveWarpOptions options{};
                int counter = 0;
                ASSERT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, &twin, source.get(), nullptr,
                                                             &lens, h, &options, result.get(), nullptr, nullptr,
                                                             &counter, 0, debug),
                          1)
                    << lenses.names[l];
                int linear = 0, kind = 0;
                Vek_Matrix33_f m, inverse;
                ASSERT_EQ(bCombineHomogCameras(&twin, h, &lens, &linear, &m, &inverse, &kind), 1);
                if (linear) continue; // the linear pair takes the matrix route
                identity_rows += h == nullptr && m.xx == 1 && m.yy == 1 && m.zz == 1 && m.xy == 0 && m.xz == 0 &&
                                 m.yx == 0 && m.yz == 0 && m.zx == 0 && m.zy == 0;
                ASSERT_EQ(seen.at.size(), size_t(kW) * kH) << lenses.names[l];
                for (size_t i = 0; i < seen.at.size(); ++i) {
                    const int32_t r = seen.at[i] / int32_t(kW), c = seen.at[i] % int32_t(kW);
                    Vek_Vector3_f p{float(c) + 0.5f, float(r) + 0.5f, seen.frame.zh};
                    int slot = 0;
                    uint8_t state = warp_detail::PIXEL_MAPPED;
                    if (!seen.frame.point_remove_distortion(&seen.frame, &p, &p, nullptr, &slot)) {
                        state = warp_detail::PIXEL_NO_VALUE;
                    } else {
                        p = vek_mat33f_multv3_s(&m, &p);
                        if (!seen.source.point_add_distortion(&seen.source, &p, &p, nullptr, &slot))
                            state = warp_detail::PIXEL_NO_VALUE;
                    }
                    const std::string what = lenses.names[l] + (h ? " with a homography" : "") +
                                             (wide ? " wide" : "") + " at " + std::to_string(c) + ", " +
                                             std::to_string(r);
                    ASSERT_EQ(seen.state[i], state) << what;
                    if (state != warp_detail::PIXEL_MAPPED) continue;
                    ASSERT_TRUE(std::memcmp(&seen.x[i], &p.x, sizeof(float)) == 0 &&
                                std::memcmp(&seen.y[i], &p.y, sizeof(float)) == 0)
                        << what << ": " << seen.x[i] << ", " << seen.y[i] << " against " << p.x << ", " << p.y;
                    ++compared;
                }
            }
    EXPECT_GT(identity_rows, 0) << "the identity matrix is skipped somewhere";
    EXPECT_GT(compared, int(kW * kH) * 10);
}

// The identity warp copies rows where the interpolation is the pixel itself: every 8-bit row, and float rows
// whose neighbours lie below 2^127 in magnitude (their differences finite) and whose pixels are not -0. Rows
// holding NaN (quiet and signalling), infinities, finite values from 2^127 up or -0 in either of their two source
// rows are sampled, and every byte equals the plain path.
TEST(WarpFastPaths, IdentityCopiesEqualThePlainPathAroundNonFiniteAndNegativeZeroFloats) {
    const Vek_Camera lens = linear_camera(1.0, kFocal, kFocal, kW / 2.0, 18.0);
    struct Special {
        uint32_t row, element, bits;
    };
    const Special specials[] = {{3, 40, 0x7fc00000u},      {7, 4 * kW - 1, 0x7f800001u}, {11, 0, 0xff800000u},
                                {15, 17, 0x80000000u},     {19, 4 * kW - 3, 0x80000000u}, {kH - 1, 90, 0x7f800000u},
                                {23, 4 * (kW - 1), 0x7fc00001u}, {27, 8, 0x7f000000u},
                                // The largest floats of both signs side by side: their difference overflows.
                                {29, 40, 0x7f7fffffu},            {29, 44, 0xff7fffffu},
                                {31, 33, 0x7effffffu}};
    for (const uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
        ImagePtr source = pattern(type, 5);
        if (type == VEK_TYPE_F)
            for (const Special& s : specials) std::memcpy(row<float>(source.get(), s.row) + s.element, &s.bits, 4);
        for (const bool wide : {true, false}) {
            warp_detail::WarpDebug fast;
            fast.wide_lanes = wide;
            warp_detail::WarpDebug plain = plain_path();
            ImagePtr frame = make_image(VEK_FORMAT_RGBA, type, kH, kW);
            ImagePtr a = make_image(VEK_FORMAT_RGBA, type, kH, kW), b = make_image(VEK_FORMAT_RGBA, type, kH, kW);
            int ca = 0, cb = 0;
            ASSERT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, &lens, source.get(), nullptr, &lens,
                                                         nullptr, nullptr, a.get(), nullptr, nullptr, &ca, 0, fast),
                      1);
            ASSERT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, &lens, source.get(), nullptr, &lens,
                                                         nullptr, nullptr, b.get(), nullptr, nullptr, &cb, 0, plain),
                      1);
            EXPECT_EQ(ca, cb) << type;
            EXPECT_EQ(ca, int((kW - 1) * (kH - 1))) << type;
            EXPECT_EQ(first_difference(pixel_bytes(a.get()), pixel_bytes(b.get())), -1) << type << " wide " << wide;
        }
    }
}

// A large result is copied with streaming stores (here from 1 MB on): three-channel floats on a frame shifted
// by three columns put the copied spans off the 16-byte grid.
TEST(WarpFastPaths, StreamedIdentityCopiesEqualThePlainPath) {
    constexpr uint32_t w = 1000, h = 100; // 1.2 MB of result
    const Vek_Camera lens = linear_camera(1.0, kFocal, kFocal, w / 2.0, h / 2.0);
    ImagePtr source = make_image(VEK_FORMAT_RGB, VEK_TYPE_F, h, w);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t k = 0; k < 3 * w; ++k) row<float>(source.get(), r)[k] = float((r * 7 + k) % 1000) / 999.0f;
    const uint32_t nan = 0x7fc00000u;
    std::memcpy(row<float>(source.get(), 40) + 1234, &nan, 4);
    ImagePtr frame = make_image(VEK_FORMAT_RGB, VEK_TYPE_F, h, w, 3);
    ImagePtr a = make_image(VEK_FORMAT_RGB, VEK_TYPE_F, h, w), b = make_image(VEK_FORMAT_RGB, VEK_TYPE_F, h, w);
    int ca = 0, cb = 0;
    warp_detail::WarpDebug streaming;
    streaming.streaming_copy_bytes = 1 << 20;
    ASSERT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, &lens, source.get(), nullptr, &lens, nullptr,
                                                 nullptr, a.get(), nullptr, nullptr, &ca, 0, streaming),
              1);
    ASSERT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, &lens, source.get(), nullptr, &lens, nullptr,
                                                 nullptr, b.get(), nullptr, nullptr, &cb, 0, plain_path()),
              1);
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(ca, int((w - 4) * (h - 1)));
    EXPECT_EQ(first_difference(pixel_bytes(a.get()), pixel_bytes(b.get())), -1);
}

// A host renders frames on several threads at once: eight threads, each a different lens and direction, each
// result as the same render made alone.
TEST(WarpFastPaths, ThreadsRenderingDifferentLensesEqualSerialRenders) {
    const Lenses lenses(kW / 2.0, 18.0);
    ImagePtr source = pattern(VEK_TYPE_UC, 4);
    constexpr int kThreads = 8;
    Render serial[kThreads], parallel[kThreads];
    auto lens_of = [&](int i) -> const Vek_Camera& { return lenses.cameras[size_t(1 + i) % lenses.cameras.size()]; };
    for (int i = 0; i < kThreads; ++i) serial[i] = render(lens_of(i), i & 1, source.get(), {});
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int repeat = 0; repeat < 3; ++repeat) parallel[i] = render(lens_of(i), i & 1, source.get(), {});
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(parallel[i].ok, 1) << i;
        EXPECT_EQ(parallel[i].counter, serial[i].counter) << i;
        EXPECT_EQ(first_difference(parallel[i].pixels, serial[i].pixels), -1) << i;
    }
}

} // namespace
