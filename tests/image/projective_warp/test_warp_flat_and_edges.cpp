// The sampler on flat neighbourhoods and at the source's outer pixel centres: four equal neighbours give their own
// value at every depth, channel count and path (plain, four-pixel lanes, wide lanes); a lens whose displacement
// stays below the edge snap covers every pixel of the frame, its last row and column too, on every path alike;
// one that moves the edges outward by a real amount leaves them empty; linear warps keep the last centre out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/projective_warp/projective_warp_detail.h"
#include "warp_test_support.h"

namespace {

using namespace warp_test;

constexpr uint32_t kW = 203, kH = 37; // runs of 256 and lanes of 8 end mid-row
constexpr double kFocal = 120;

warp_detail::WarpDebug path(const char* name) {
    warp_detail::WarpDebug debug;
    if (std::string(name) == "plain") {
        debug.allow_fast_writers = false;
        debug.point_by_point = true;
        debug.wide_lanes = false;
    } else if (std::string(name) == "four-pixel lanes") {
        debug.wide_lanes = false;
    }
    return debug;
}
const char* const kPaths[] = {"plain", "four-pixel lanes", "wide lanes"};

Vek_Camera radial(double k1) {
    Vek_Camera c{};
    EXPECT_TRUE(vek_camera_build_va(&c, VEK_CAMERA_RADIAL_DISTORTION_1, 1.0, kFocal, kFocal * 1.01, kW / 2.0 + 0.3,
                                    kH / 2.0 - 0.2, k1));
    return c;
}

struct Warped {
    ImagePtr result;
    int counter = 0;
};

// Apply (the lens on the frame side) or Remove, without options, as the effect's render calls it.
Warped warp(const Vek_Camera& lens, bool remove, const Vek_Image* source, const char* path_name) {
    const Vek_Camera twin = linear_camera(lens.zh, lens.fx, lens.fy, lens.x0, lens.y0);
    ImagePtr frame = make_image(source->format, source->type, kH, kW);
    Warped out{make_image(source->format, source->type, kH, kW)};
    EXPECT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, remove ? &twin : &lens, source, nullptr,
                                                 remove ? &lens : &twin, nullptr, nullptr, out.result.get(), nullptr,
                                                 nullptr, &out.counter, 0, path(path_name)),
              1);
    return out;
}

// A source whose every element holds the bits of `value` in its type.
template <class T> ImagePtr flat(uint32_t format, uint32_t type, T value) {
    ImagePtr image = make_image(format, type, kH, kW);
    const uint64_t elements = uint64_t(kW) * vek_image_pixel_size(image->format, image->type) / sizeof(T);
    for (uint32_t r = 0; r < kH; ++r)
        for (uint64_t k = 0; k < elements; ++k) row<T>(image.get(), r)[k] = value;
    return image;
}

// Every pixel the warp writes holds the bytes of the identity warp's first pixel (the value through the unit
// range and back, the type's own rounding), and a lens warp writes at least half the frame.
template <class T> void expect_flat(uint32_t format, uint32_t type, T value, const std::string& what) {
    ImagePtr source = flat<T>(format, type, value);
    const Vek_Camera pinhole = linear_camera(1.0, kFocal, kFocal, kW / 2.0, kH / 2.0);
    const Warped identity = warp(pinhole, false, source.get(), "plain");
    const uint64_t pixel = vek_image_pixel_size(source->format, source->type);
    const std::string own(reinterpret_cast<const char*>(identity.result->rows[0]), pixel);
    const std::string zero(pixel, '\0');
    for (const double k1 : {-0.12, 0.07})
        for (const bool remove : {false, true})
            for (const char* p : kPaths) {
                const Warped w = warp(radial(k1), remove, source.get(), p);
                const std::string where = what + ", K1 " + std::to_string(k1) + (remove ? " Remove, " : " Apply, ") + p;
                EXPECT_GT(w.counter, int(kW * kH / 2)) << where;
                int written = 0;
                for (uint32_t r = 0; r < kH; ++r)
                    for (uint32_t c = 0; c < kW; ++c) {
                        const std::string got(reinterpret_cast<const char*>(w.result->rows[r]) + c * pixel, pixel);
                        if (got == zero && own != zero) continue;
                        ++written;
                        ASSERT_EQ(got, own) << where << " at (" << c << ", " << r << ")";
                    }
                EXPECT_EQ(written, w.counter) << where;
            }
}

TEST(WarpFlat, FourEqualNeighboursGiveTheirOwnValueAtEveryDepthAndPath) {
    for (const uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}) {
        const std::string f = "format " + std::to_string(format);
        for (const uint8_t v : {uint8_t(1), uint8_t(128), uint8_t(254), uint8_t(255)})
            expect_flat<uint8_t>(format, VEK_TYPE_UC, v, f + ", 8 bits " + std::to_string(v));
        for (const uint16_t v : {uint16_t(1), uint16_t(32768), uint16_t(65407), uint16_t(65535)})
            expect_flat<uint16_t>(format, VEK_TYPE_US, v, f + ", 16 bits " + std::to_string(v));
        // The opaque 1 first; one below it; a value of no short binary form; a subnormal; a huge value.
        for (const float v : {1.0f, 0.99999994f, 0.1f, 1e-40f, 3e38f})
            expect_flat<float>(format, VEK_TYPE_F, v, f + ", float " + std::to_string(v));
    }
}

// A pattern whose neighbours differ, so that fractions show in the values.
ImagePtr pattern(uint32_t type) {
    ImagePtr image = make_image(VEK_FORMAT_RGBA, type, kH, kW);
    for (uint32_t r = 0; r < kH; ++r)
        for (uint32_t k = 0; k < kW * 4; ++k) {
            const double v = 0.5 + 0.45 * std::sin(0.37 * k + 1.3 * r);
            if (type == VEK_TYPE_UC) row<uint8_t>(image.get(), r)[k] = uint8_t(v * 255);
            else if (type == VEK_TYPE_US) row<uint16_t>(image.get(), r)[k] = uint16_t(v * 65535);
            else row<float>(image.get(), r)[k] = float(v);
        }
    return image;
}

// Pixels of an edge (first or last row or column) that the warp left empty (all-zero bytes).
int empty_on_edges(const Vek_Image* image) {
    const uint64_t pixel = vek_image_pixel_size(image->format, image->type);
    const std::string zero(pixel, '\0');
    int empty = 0;
    for (uint32_t r = 0; r < kH; ++r)
        for (uint32_t c = 0; c < kW; ++c)
            if ((r == 0 || c == 0 || r == kH - 1 || c == kW - 1) &&
                std::memcmp(image->rows[r] + c * pixel, zero.data(), pixel) == 0)
                ++empty;
    return empty;
}

// Coefficients whose displacement at the frame's corners (radius 0.86 focal lengths, about 100 pixels) lies
// from 4e-6 to 2.3e-4 pixels: below the edge snap, and beyond the lens the effect takes for the pinhole. Both
// operations put the edges' positions within the snap of the outer centres, inward or outward: every pixel is
// written, on every path alike. A displacement of 0.02 pixel or more outward (Apply of a barrel lens, Remove of a
// pincushion one) leaves the edges empty.
TEST(WarpEdges, DisplacementsBelowTheSnapKeepEveryEdgePixelOnEveryPath) {
    for (const uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
        ImagePtr source = pattern(type);
        for (const double k1 : {5e-8, -5e-8, 3e-7, -3e-7, 3e-6, -3e-6})
            for (const bool remove : {false, true}) {
                const std::string what = "type " + std::to_string(type) + ", K1 " + std::to_string(k1) +
                                         (remove ? " Remove" : " Apply");
                const Warped plain = warp(radial(k1), remove, source.get(), "plain");
                EXPECT_EQ(plain.counter, int(kW * kH)) << what;
                EXPECT_EQ(empty_on_edges(plain.result.get()), 0) << what;
                for (const char* p : {"four-pixel lanes", "wide lanes"}) {
                    const Warped fast = warp(radial(k1), remove, source.get(), p);
                    EXPECT_EQ(fast.counter, plain.counter) << what << ", " << p;
                    EXPECT_EQ(first_difference(pixel_bytes(fast.result.get()), pixel_bytes(plain.result.get())), -1)
                        << what << ", " << p;
                }
            }
        for (const bool remove : {false, true}) {
            const double outward = remove ? 0.05 : -0.05;
            for (const char* p : kPaths)
                EXPECT_EQ(empty_on_edges(warp(radial(outward), remove, source.get(), p).result.get()),
                          int(2 * (kW + kH) - 4))
                    << "type " << type << ", K1 " << outward << (remove ? " Remove, " : " Apply, ") << p;
        }
    }
}

// Linear warps put positions on the centres themselves: the identity leaves the last row and column empty.
TEST(WarpEdges, LinearWarpsKeepTheLastCentreOut) {
    for (const uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
        ImagePtr source = pattern(type);
        const Vek_Camera pinhole = linear_camera(1.0, kFocal, kFocal, kW / 2.0, kH / 2.0);
        for (const char* p : kPaths) {
            const Warped w = warp(pinhole, false, source.get(), p);
            EXPECT_EQ(w.counter, int((kW - 1) * (kH - 1))) << type << ", " << p;
            EXPECT_EQ(empty_on_edges(w.result.get()), int(kW + kH - 1)) << type << ", " << p;
        }
    }
}

} // namespace
