// The sampler on flat neighbourhoods and at the source's outer pixel centres: four equal neighbours give their own
// value at every depth, channel count and path (plain, four-pixel lanes, wide lanes); a lens whose displacement
// stays below the edge snap covers every pixel of the frame, its last row and column too, on every path alike;
// one that moves the edges outward by a real amount leaves them empty; linear warps keep the last centre out; a
// position on the last centre takes the last pixel's value itself, at every depth, channel count and path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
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

// A radial lens over a frame of w x h pixels, its centre a little off the frame's.
Vek_Camera radial(double k1, uint32_t w = kW, uint32_t h = kH, double focal = kFocal) {
    Vek_Camera c{};
    EXPECT_TRUE(vek_camera_build_va(&c, VEK_CAMERA_RADIAL_DISTORTION_1, 1.0, focal, focal * 1.01, w / 2.0 + 0.3,
                                    h / 2.0 - 0.2, k1));
    return c;
}

struct Warped {
    ImagePtr result;
    int counter = 0;
};

// Apply (the lens on the frame side) or Remove, without options, as the effect's render calls it, into a result of
// the source's size and format and of `result_type` (0: the source's); `probe` sees the positions.
Warped warp(const Vek_Camera& lens, bool remove, const Vek_Image* source, const char* path_name,
            uint32_t result_type = 0, const warp_detail::WarpProbe* probe = nullptr) {
    const Vek_Camera twin = linear_camera(lens.zh, lens.fx, lens.fy, lens.x0, lens.y0);
    ImagePtr frame = make_image(source->format, source->type, source->height, source->width);
    Warped out{make_image(source->format, result_type ? result_type : source->type, source->height, source->width)};
    warp_detail::WarpDebug debug = path(path_name);
    debug.probe = probe;
    EXPECT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, remove ? &twin : &lens, source, nullptr,
                                                 remove ? &lens : &twin, nullptr, nullptr, out.result.get(), nullptr,
                                                 nullptr, &out.counter, 0, debug),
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

// Every code of the type, in turn over the samples of a plate's pixels but its first and last rows and columns,
// through a warp whose source camera is the frame's pinhole moved by one pixel right and down: every position on a
// centre, the pixel one right and down, every code back, at every channel count and path (16-bit codes from 65408
// up once came back one higher). Then the same pinhole on both sides, which the identity route copies.
template <class T>
void expect_every_code_back(uint32_t format, uint32_t type, const std::string& what) {
    constexpr uint32_t codes = uint32_t(std::numeric_limits<T>::max()) + 1, w = 258;
    const int n = int(vek_image_pixel_size(format, type) / sizeof(T));
    const uint32_t h = (codes + (w - 2) * n - 1) / ((w - 2) * n) + 2;
    ImagePtr source = make_image(format, type, h, w);
    uint32_t next = 0;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t k = 0; k < w * n; ++k) {
            const bool inner = r > 0 && r + 1 < h && k >= uint32_t(n) && k < (w - 1) * n;
            row<T>(source.get(), r)[k] = T(inner ? next++ : 0);
        }
    ASSERT_GE(next, codes);
    const Vek_Camera frame_camera = linear_camera(1.0, 0.8 * w, 0.8 * w, w / 2.0, h / 2.0);
    for (const double shift : {1.0, 0.0}) {
        const Vek_Camera source_camera = linear_camera(1.0, 0.8 * w, 0.8 * w, w / 2.0 + shift, h / 2.0 + shift);
        const int d = int(shift);
        for (const char* p : kPaths) {
            ImagePtr frame = make_image(format, type, h, w);
            ImagePtr result = make_image(format, type, h, w);
            int counter = 0;
            ASSERT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, &frame_camera, source.get(), nullptr,
                                                         &source_camera, nullptr, nullptr, result.get(), nullptr,
                                                         nullptr, &counter, 0, path(p)),
                      1);
            const std::string where = what + ", shifted " + std::to_string(d) + ", " + p;
            EXPECT_EQ(counter, int((w - 1 - d) * (h - 1 - d))) << where;
            for (uint32_t r = 1; r + 1 < h; ++r)
                for (uint32_t k = n; k < (w - 1) * n; ++k)
                    ASSERT_EQ(row<T>(result.get(), r - d)[k - d * n], row<T>(source.get(), r)[k])
                        << where << " at row " << r << ", sample " << k;
        }
    }
}

TEST(WarpCentres, APassThatMovesNothingGivesEveryCodeBack) {
    for (const uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA}) {
        const std::string f = "format " + std::to_string(format);
        expect_every_code_back<uint8_t>(format, VEK_TYPE_UC, f + ", 8 bits");
        expect_every_code_back<uint16_t>(format, VEK_TYPE_US, f + ", 16 bits");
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

// ---- The last centre ----------------------------------------------------------------------------------

// The positions of one warp, pixel by pixel (state PIXEL_MAPPED, else NaN).
struct PixelPositions {
    uint32_t width = 0;
    std::vector<float> x, y;
    static void record(void* self, int32_t r, int32_t c0, int n, const float* x, const float* y, const uint8_t* s) {
        PixelPositions* p = static_cast<PixelPositions*>(self);
        for (int k = 0; k < n; ++k) {
            const size_t i = size_t(r) * p->width + size_t(c0 + k);
            p->x[i] = s[k] == warp_detail::PIXEL_MAPPED ? x[k] : NAN;
            p->y[i] = s[k] == warp_detail::PIXEL_MAPPED ? y[k] : NAN;
        }
    }
};

// A coordinate (less 1/2) as the documented edge rule takes it: within 2^-10 px outside the first or last centre,
// on it. The rule itself, beside the rounding it mends.
double snapped(double s, double last) {
    if (s < 0 && s >= -0x1p-10) return 0;
    if (s > last && s <= last + 0x1p-10) return last;
    return s;
}

// One plate value in the unit range at every depth: v / 255, v / 65535, the float itself.
template <class T> double unit(T v) {
    if constexpr (std::is_same_v<T, uint8_t>) return v / 255.0;
    if constexpr (std::is_same_v<T, uint16_t>) return v / 65535.0;
    return v;
}

// A plate of value a with its last column and last row b, warped through a lens that moves no point by more than
// 2e-4 px, so that the edges' positions land within the snap of the outer centres, on both sides of them. Each
// pixel is judged against bilinear interpolation in double at the position the warp computed (after the edge
// rule): a pixel whose position is on a last centre holds exactly what b gives there (its bytes from a flat plate
// of b through the same warp), wherever float arithmetic would miss b by up to half an ulp of |b - a| (a = 1000,
// b = 0.01 gave 0.0100098); the others lie within 4 ulps of the formula's float value (integer results: one code of
// its truncation). Counts the pixels on a last centre into `on_last`.
template <class T>
void expect_last_centre_exact(uint32_t format, uint32_t type, uint32_t result_type, uint32_t w, uint32_t h, T a, T b,
                              const std::string& what, int* on_last) {
    ImagePtr source = make_image(format, type, h, w);
    const int n = int(vek_image_pixel_size(format, type) / sizeof(T));
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c)
            for (int ch = 0; ch < n; ++ch) row<T>(source.get(), r)[c * n + ch] = c == w - 1 || r == h - 1 ? b : a;
    ImagePtr flat_b = make_image(format, type, h, w);
    for (uint32_t r = 0; r < h; ++r)
        for (int k = 0; k < int(w) * n; ++k) row<T>(flat_b.get(), r)[k] = b;
    const double ua = unit(a), ub = unit(b);
    for (const double k1 : {3e-7, -3e-7})
        for (const bool remove : {false, true})
            for (const char* p : kPaths) {
                PixelPositions positions;
                positions.width = w;
                positions.x.assign(size_t(w) * h, NAN);
                positions.y = positions.x;
                const warp_detail::WarpProbe probe{&positions, &PixelPositions::record};
                const Warped out = warp(radial(k1, w, h, 0.8 * w), remove, source.get(), p, result_type, &probe);
                const Warped own_b = warp(radial(k1, w, h, 0.8 * w), remove, flat_b.get(), p, result_type);
                const uint64_t pixel = vek_image_pixel_size(out.result->format, out.result->type);
                const uint32_t rt = out.result->type;
                const std::string where = what + ", " + std::to_string(w) + "x" + std::to_string(h) +
                                          (k1 > 0 ? ", K1 3e-7" : ", K1 -3e-7") + (remove ? " Remove, " : " Apply, ") +
                                          p;
                for (uint32_t r = 0; r < h; ++r)
                    for (uint32_t c = 0; c < w; ++c) {
                        const size_t i = size_t(r) * w + c;
                        const double sx = snapped(double(positions.x[i]) - 0.5, w - 1.0);
                        const double sy = snapped(double(positions.y[i]) - 0.5, h - 1.0);
                        if (!(sx >= 0 && sx <= w - 1.0 && sy >= 0 && sy <= h - 1.0)) continue;
                        const unsigned char* got = out.result->rows[r] + c * pixel;
                        if (sx == w - 1.0 || sy == h - 1.0) {
                            ++*on_last;
                            const unsigned char* b_bytes = own_b.result->rows[r] + c * pixel;
                            ASSERT_EQ(std::string(reinterpret_cast<const char*>(got), pixel),
                                      std::string(reinterpret_cast<const char*>(b_bytes), pixel))
                                << where << " at (" << c << ", " << r << ") position " << sx << ", " << sy;
                            continue;
                        }
                        // b's share: how far the position lies into the last column and row.
                        const double tx = std::max(0.0, sx - (w - 2.0)), ty = std::max(0.0, sy - (h - 2.0));
                        const double expected = ua + (1 - (1 - tx) * (1 - ty)) * (ub - ua);
                        for (int ch = 0; ch < n; ++ch) {
                            double value;
                            if (rt == VEK_TYPE_F) {
                                value = reinterpret_cast<const float*>(got)[ch];
                                ASSERT_LE(std::abs(value - expected), 0x1p-21 * std::max(std::abs(ua), std::abs(ub)))
                                    << where << " at (" << c << ", " << r << ") position " << sx << ", " << sy;
                            } else {
                                const double scale = rt == VEK_TYPE_UC ? 256 : 65536;
                                value = rt == VEK_TYPE_UC ? got[ch] : reinterpret_cast<const uint16_t*>(got)[ch];
                                const double code = std::clamp(std::floor(expected * scale), 0.0, scale - 1);
                                ASSERT_LE(std::abs(value - code), 1)
                                    << where << " at (" << c << ", " << r << ") position " << sx << ", " << sy;
                            }
                        }
                    }
            }
}

TEST(WarpEdges, APositionOnTheLastCentreTakesTheLastPixelExactly) {
    struct Size {
        uint32_t w, h;
    };
    const Size sizes[] = {{2, 2}, {3, 5}, {17, 9}, {203, 37}};
    const uint32_t formats[] = {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA};
    int on_last = 0;
    for (const Size s : sizes)
        for (const uint32_t format : formats) {
            const std::string f = "format " + std::to_string(format);
            // Float: far apart in magnitude either way, no short binary form, a sign change down to a tiny value.
            const float floats[][2] = {{1000.0f, 0.01f}, {0.01f, 1000.0f}, {0.1f, 0.7f}, {-3.5f, 1e-20f}};
            for (const auto& v : floats) {
                const std::string what = f + ", float " + std::to_string(v[0]) + " to " + std::to_string(v[1]);
                expect_last_centre_exact<float>(format, VEK_TYPE_F, 0, s.w, s.h, v[0], v[1], what, &on_last);
                expect_last_centre_exact<float>(format, VEK_TYPE_F, VEK_TYPE_US, s.w, s.h, v[0] / 1000,
                                                           v[1] / 1000, what + " into 16 bits", &on_last);
            }
            // 16 bits: the extremes both ways, and neighbours of them.
            const uint16_t shorts[][2] = {{0, 65535}, {65535, 0}, {1, 65534}, {65535, 65534}};
            for (const auto& v : shorts) {
                const std::string what = f + ", 16 bits " + std::to_string(v[0]) + " to " + std::to_string(v[1]);
                expect_last_centre_exact<uint16_t>(format, VEK_TYPE_US, 0, s.w, s.h, v[0], v[1], what, &on_last);
                expect_last_centre_exact<uint16_t>(format, VEK_TYPE_US, VEK_TYPE_F, s.w, s.h, v[0], v[1],
                                                              what + " into float", &on_last);
            }
            // 8 bits (three channels through the table of 8-bit values as floats).
            const uint8_t bytes[][2] = {{0, 255}, {255, 0}, {3, 250}};
            for (const auto& v : bytes) {
                const std::string what = f + ", 8 bits " + std::to_string(v[0]) + " to " + std::to_string(v[1]);
                expect_last_centre_exact<uint8_t>(format, VEK_TYPE_UC, 0, s.w, s.h, v[0], v[1], what, &on_last);
                expect_last_centre_exact<uint8_t>(format, VEK_TYPE_UC, VEK_TYPE_F, s.w, s.h, v[0], v[1],
                                                             what + " into float", &on_last);
            }
        }
    // Both signs of K1 and both operations put edge positions outside the last centres, which the rule snaps.
    EXPECT_GT(on_last, 100000) << on_last;
}

} // namespace
