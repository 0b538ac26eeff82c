// Tests of the warp's single-pixel sampling: value transforms, nearest fill, coverage-weighted and elliptic
// mixed sampling, and the local offset mapping; and the sampler's wide lanes against its plain path where
// their shortcuts could part from it (truncation boundaries, white, black and non-finite sources).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "image/projective_warp/projective_warp_detail.h"
#include "image/projective_warp/warp_lanes_wide.h"
#include "image/projective_warp/warp_sampling.h"
#include "warp_test_support.h"

namespace {

using namespace warp_test;
using vek_test::TraceOn;

constexpr uint32_t GL = VEK_FORMAT_GL, GLA = VEK_FORMAT_GLA, RGB = VEK_FORMAT_RGB, RGBA = VEK_FORMAT_RGBA,
                   BGR = VEK_FORMAT_BGR, BGRA = VEK_FORMAT_BGRA;
constexpr uint32_t UC = VEK_TYPE_UC, US = VEK_TYPE_US, F = VEK_TYPE_F, B = VEK_TYPE_B;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const Vek_Matrix33_f kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(WarpValueTransform, ActsOnTheStoredChannelOrder) {
    struct Case {
        const char* what;
        int kind;
        uint32_t format;
        int scale_alpha;
        float in[4];
        float out[4];
        int code;
    };
    const Case cases[] = {
        {"grey gain and offset", 0, GL, 1, {0.25f}, {1.0f}, 0},
        {"grey channel gains use c4", 2, GL, 1, {0.5f}, {2.5f}, 0},
        {"grey has no colour matrix", 1, GL, 1, {0.5f}, {0.5f}, VEK_ERR_ILLEGAL_TYPE},
        {"RGBA gain and offset keep alpha", 0, RGBA, 1, {0.25f, 0.5f, 0.0f, 0.3f}, {1.0f, 1.5f, 0.5f, 0.3f}, 0},
        {"RGB matrix rows make R, G, B", 1, RGB, 1, {1, 2, 3}, {3.5f, 2.25f, 1.0f}, 0},
        {"BGR matrix rows make B, G, R", 1, BGR, 1, {1, 2, 3}, {3.5f, 2.25f, 1.0f}, 0},
        {"BGRA gains: red takes c1, alpha c4", 2, BGRA, 1, {1, 1, 1, 1}, {4, 3, 2, 5}, 0},
        {"alpha left alone on request", 2, RGBA, 0, {1, 1, 1, 1}, {2, 3, 4, 1}, 0},
        {"unknown kind", 7, RGB, 1, {1, 2, 3}, {1, 2, 3}, VEK_ERR_ILLEGAL_TYPE},
        {"grey with alpha is not sampled", 0, GLA, 1, {1, 1}, {1, 1}, VEK_ERR_ILLEGAL_IMAGE_FORMAT},
    };
    for (const Case& c : cases) {
        float coefficients[12] = {2, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (c.kind == 1) { // an anti-diagonal permutation, then 0.5 and 0.25 added to the first two outputs
            const float m[12] = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0.5f, 0.25f, 0};
            std::copy(m, m + 12, coefficients);
        } else if (c.kind == 2) {
            const float m[4] = {2, 3, 4, 5};
            std::copy(m, m + 4, coefficients);
        }
        float v[4];
        std::copy(c.in, c.in + 4, v);
        EXPECT_EQ(iApplyPixelValueTransform(c.kind, coefficients, Vek_ImageFormat(c.format), v, c.scale_alpha),
                  c.code)
            << c.what;
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(v[ch], c.out[ch]) << c.what << " channel " << ch;
    }
}

TEST(WarpFillSinglePixel, GoesThroughFloatAndTheTransform) {
    ImagePtr source = make_image(BGRA, UC, 2, 2);
    ImagePtr result = make_image(BGRA, UC, 3, 3);
    const unsigned char in[4] = {100, 150, 200, 255};
    std::memcpy(row<unsigned char>(source.get(), 1) + 4, in, 4);
    PixelValueTransform gains{PIXEL_TRANSFORM_CHANNEL_GAINS, {0.5, 1, 2, 0.5}};
    const float coefficients[12] = {0.5f, 1, 2, 0.5f};
    ASSERT_EQ(bFillSinglePixel(source.get(), 1, 1, result.get(), 2, 0, &gains, coefficients), 1);
    // B: 100/255 * 2 -> 200; G unchanged; R: 200/255 * 0.5 -> 100; A: 1 * 0.5 -> 128 (factor 256 on the way back).
    const unsigned char expected[4] = {200, 150, 100, 128};
    EXPECT_EQ(std::memcmp(row<unsigned char>(result.get(), 2), expected, 4), 0);

    // Without a transform an 8-bit pixel reaches a 16-bit image through float.
    ImagePtr wide = make_image(BGRA, US, 1, 1);
    ASSERT_EQ(bFillSinglePixel(source.get(), 1, 1, wide.get(), 0, 0, nullptr, coefficients), 1);
    const unsigned short wide_expected[4] = {25700, 38550, 51400, 65535};
    EXPECT_EQ(std::memcmp(row<unsigned short>(wide.get(), 0), wide_expected, 8), 0);
}

TEST(WarpFillSinglePixel, ReportsRefusedTransformsAndConversions) {
    TraceOn trace;
    ImagePtr grey = make_image(GL, F, 1, 1);
    ImagePtr result = make_image(GL, F, 1, 1);
    row<float>(grey.get(), 0)[0] = 0.5f;
    PixelValueTransform matrix{PIXEL_TRANSFORM_COLOUR_MATRIX, {}};
    const float coefficients[12] = {};
    EXPECT_EQ(bFillSinglePixel(grey.get(), 0, 0, result.get(), 0, 0, &matrix, coefficients), 0);
    EXPECT_EQ(vek_test::trace_entry(1).name, "bFillSinglePixel");
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_ILLEGAL_TYPE);
    EXPECT_EQ(row<float>(result.get(), 0)[0], 0.0f);
    // An unknown kind is refused as such even on a format that takes no transform.
    ImagePtr grey_alpha = make_image(GLA, F, 1, 1);
    const PixelValueTransform unknown{7, {}};
    EXPECT_EQ(bFillSinglePixel(grey_alpha.get(), 0, 0, result.get(), 0, 0, &unknown, coefficients), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_ILLEGAL_TYPE);
    EXPECT_EQ(bFillSinglePixel(grey_alpha.get(), 0, 0, result.get(), 0, 0, &matrix, coefficients), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_ILLEGAL_IMAGE_FORMAT);

    // RGB has no converter into BGR: the converter's entry stays below ours.
    ImagePtr rgb = make_image(RGB, UC, 1, 1);
    ImagePtr bgr = make_image(BGR, UC, 1, 1);
    EXPECT_EQ(bFillSinglePixel(rgb.get(), 0, 0, bgr.get(), 0, 0, nullptr, coefficients), 0);
    EXPECT_EQ(vek_test::trace_entry(1).name, "bFillSinglePixel");
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_GE(vek_test::trace_count(), 2);
}

TEST(WarpOffsetToSourcePoint, FollowsTheLocalJacobian) {
    const Vek_Vector3_f v{10, 20, 2};
    Vek_Vector2_f out{};
    // Identity: the frame offset (b, a) scaled by v.z / c.
    ASSERT_EQ(bOffsetToSourcePoint(&v, 1, 3, 4, &kIdentity, 3, &out), 1);
    EXPECT_FLOAT_EQ(out.x, 11.5f);
    EXPECT_FLOAT_EQ(out.y, 20.5f);
    // An affine inverse that halves x and doubles y: source offsets are the frame offsets undone.
    const Vek_Matrix33_f affine{0.5f, 0, 7, 0, 2, -3, 0, 0, 1};
    ASSERT_EQ(bOffsetToSourcePoint(&v, 1, 3, 4, &affine, 1, &out), 1);
    EXPECT_FLOAT_EQ(out.x, 13.0f);
    EXPECT_FLOAT_EQ(out.y, 20.25f);
    // The projective form of the same matrix gives the same point.
    Vek_Vector2_f projective{};
    ASSERT_EQ(bOffsetToSourcePoint(&v, 1, 3, 4, &affine, 0, &projective), 1);
    EXPECT_EQ(projective.x, out.x);
    EXPECT_EQ(projective.y, out.y);
    // Unknown kinds and singular Jacobians.
    const Vek_Matrix33_f zero{};
    EXPECT_EQ(bOffsetToSourcePoint(&v, 1, 3, 4, &kIdentity, 2, &out), 0);
    EXPECT_EQ(bOffsetToSourcePoint(&v, 1, 3, 4, &zero, 1, &out), 0);
}

// A mixed-sampling call with the defaults of the tests: identity mapping, zh 1, no transform, no flags.
struct MixedCall {
    const Vek_Image* source = nullptr;
    const Vek_Image* source_mask = nullptr;
    const Vek_Image* frame_mask = nullptr;
    Vek_Image* result = nullptr;
    Vek_Image* result_mask = nullptr;
    const Vek_Image* blur = nullptr;
    int alpha_weighting = 0, invert_alpha = 0, blend = 0, ignore_masks = 0, divide_by_alpha = 0;
    int counter = 0;
    int run(float x, float y, int32_t r = 0, int32_t c = 0) {
        const Vek_Vector3_f point{x, y, 1};
        const float coefficients[12] = {};
        return bFillMixedPixel(source, source_mask, &point, frame_mask, &kIdentity, 3, 1.0f, result, result_mask,
                               r, c, nullptr, coefficients, blur, alpha_weighting, invert_alpha, blend, ignore_masks,
                               &counter, divide_by_alpha);
    }
};

// A 4x4 float RGBA source at offset (10, 20) whose pixel (c, r) holds (c, r, 0.5, 1).
ImagePtr ramp_source(uint32_t format = RGBA) {
    ImagePtr s = make_image(format, F, 4, 4, 10, 20);
    const int n = format == RGBA ? 4 : 3;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            float* p = row<float>(s.get(), r) + n * c;
            p[0] = float(c);
            p[1] = float(r);
            p[2] = 0.5f;
            if (n == 4) p[3] = 1.0f;
        }
    return s;
}

TEST(WarpMixedPixel, BilinearCoverageAtTheBorders) {
    ImagePtr source = ramp_source();
    struct Case {
        const char* what;
        float x, y;
        bool written;
        float out[4];
    };
    const Case cases[] = {
        {"on a pixel centre the pixel itself", 11.5f, 22.5f, true, {1, 2, 0.5f, 1}},
        {"between centres", 12.0f, 21.75f, true, {1.5f, 1.25f, 0.5f, 1}},
        {"a quarter pixel left of the edge: coverage 0.25", 9.75f, 22.5f, true, {0, 2, 0.5f, 0.25f}},
        {"exactly one pixel outside: no value", 9.5f, 22.5f, false, {}},
        {"beyond the bottom: no value", 11.5f, 25.0f, false, {}},
        {"NaN: no value", kNaN, 22.5f, false, {}},
        {"infinite: no value", 11.5f, -kInf, false, {}},
        {"beyond the 32-bit range: no value", 3e9f, 22.5f, false, {}},
    };
    for (const Case& c : cases) {
        ImagePtr result = make_image(RGBA, F, 1, 1);
        ImagePtr mask = make_image(GL, B, 1, 1);
        fill_bits(mask.get(), true);
        MixedCall call;
        call.source = source.get();
        call.result = result.get();
        call.result_mask = c.written ? nullptr : mask.get();
        ASSERT_EQ(call.run(c.x, c.y), 1) << c.what;
        const float* p = row<float>(result.get(), 0);
        for (int ch = 0; ch < 4; ++ch) EXPECT_FLOAT_EQ(p[ch], c.out[ch]) << c.what << " channel " << ch;
        EXPECT_EQ(call.counter, c.written ? 1 : 0) << c.what;
        if (!c.written) {
            EXPECT_FALSE(bit(mask.get(), 0, 0)) << c.what;
        }
    }
}

TEST(WarpMixedPixel, MasksWeightTheNeighbours) {
    ImagePtr source = ramp_source();
    ImagePtr source_mask = make_image(GL, B, 4, 4);
    set_bit(source_mask.get(), 2, 1, true); // only (1, 2) of the four around the point may be used
    ImagePtr frame_mask = make_image(GL, F, 1, 1);
    row<float>(frame_mask.get(), 0)[0] = 0.5f;
    ImagePtr result = make_image(RGBA, F, 1, 1);
    ImagePtr result_mask = make_image(GL, F, 1, 1);
    MixedCall call;
    call.source = source.get();
    call.source_mask = source_mask.get();
    call.frame_mask = frame_mask.get();
    call.result = result.get();
    call.result_mask = result_mask.get();
    ASSERT_EQ(call.run(12.0f, 22.75f), 1); // fx = 0.5, fy = 0.25: pixel (1, 2) weighs 0.375
    const float* p = row<float>(result.get(), 0);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], 2.0f);
    EXPECT_FLOAT_EQ(p[3], 0.375f) << "with a result mask alpha stays the weighted sum; the coverage goes there";
    EXPECT_FLOAT_EQ(row<float>(result_mask.get(), 0)[0], 0.375f * 0.5f);

    // With every neighbour masked out, ignore_masks still writes: zero colour, coverage 1e-9.
    fill_bits(source_mask.get(), false);
    call.result_mask = nullptr;
    call.frame_mask = nullptr;
    call.ignore_masks = 1;
    ASSERT_EQ(call.run(12.0f, 22.75f), 1);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_FLOAT_EQ(p[3], 1e-9f);
}

TEST(WarpMixedPixel, AlphaWeightingAndBlending) {
    ImagePtr source = make_image(RGBA, F, 2, 2);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c) {
            float* px = row<float>(source.get(), r) + 4 * c;
            px[0] = px[1] = px[2] = 0.8f;
            px[3] = 0.5f;
        }
    struct Case {
        const char* what;
        int invert, divide;
        float colour, alpha;
    };
    const Case cases[] = {
        {"weighted by alpha, then normalised", 0, 0, 0.8f, 0.5f},
        {"divided by alpha", 0, 1, 1.6f, 0.5f},
        {"weighted by one minus alpha", 1, 0, 0.8f, 0.5f},
    };
    for (const Case& c : cases) {
        ImagePtr result = make_image(RGBA, F, 1, 1);
        MixedCall call;
        call.source = source.get();
        call.result = result.get();
        call.alpha_weighting = 1;
        call.invert_alpha = c.invert;
        call.divide_by_alpha = c.divide;
        ASSERT_EQ(call.run(1.0f, 1.0f), 1) << c.what;
        EXPECT_FLOAT_EQ(row<float>(result.get(), 0)[0], c.colour) << c.what;
        EXPECT_FLOAT_EQ(row<float>(result.get(), 0)[3], c.alpha) << c.what;
    }

    // Blending over an RGB result: half coverage at the source's edge mixes equal parts.
    ImagePtr light = make_image(RGB, F, 2, 2);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 6; ++c) row<float>(light.get(), r)[c] = 0.9f;
    ImagePtr result = make_image(RGB, F, 1, 1);
    for (int ch = 0; ch < 3; ++ch) row<float>(result.get(), 0)[ch] = 0.1f;
    MixedCall call;
    call.source = light.get();
    call.result = result.get();
    call.blend = 1;
    ASSERT_EQ(call.run(0.0f, 1.0f), 1); // X = -0.5: the right-hand column only, coverage 0.5
    EXPECT_FLOAT_EQ(row<float>(result.get(), 0)[1], 0.5f);
}

// A blur-matrix image of one pixel holding (xx, xy, yy).
ImagePtr blur_image(float xx, float xy, float yy) {
    ImagePtr blur = make_image(RGB, F, 1, 1);
    float* p = row<float>(blur.get(), 0);
    p[0] = xx;
    p[1] = xy;
    p[2] = yy;
    return blur;
}

TEST(WarpMixedPixel, EllipticSampling) {
    ImagePtr source = ramp_source();
    // A zero matrix takes the pixel that contains the point, without interpolation.
    {
        ImagePtr blur = blur_image(0, 0, 0);
        ImagePtr result = make_image(RGBA, F, 1, 1);
        MixedCall call;
        call.source = source.get();
        call.result = result.get();
        call.blur = blur.get();
        ASSERT_EQ(call.run(12.9f, 21.2f), 1);
        EXPECT_EQ(row<float>(result.get(), 0)[0], 2.0f);
        EXPECT_EQ(row<float>(result.get(), 0)[1], 1.0f);
        EXPECT_EQ(row<float>(result.get(), 0)[3], 1.0f);
    }
    // A disc of radius 2 centred on the source's left edge: about half its samples land inside, and the
    // constant third channel survives the averaging.
    {
        ImagePtr blur = blur_image(4, 0, 4);
        ImagePtr result = make_image(RGBA, F, 1, 1);
        MixedCall call;
        call.source = source.get();
        call.result = result.get();
        call.blur = blur.get();
        ASSERT_EQ(call.run(10.0f, 22.0f), 1);
        const float* p = row<float>(result.get(), 0);
        EXPECT_FLOAT_EQ(p[2], 0.5f);
        EXPECT_GT(p[3], 0.35f);
        EXPECT_LT(p[3], 0.65f);
    }
}

TEST(WarpMixedPixel, EllipseRadiusThatIsNotFiniteGivesNoValue) {
    ImagePtr source = ramp_source();
    // Negative, infinite and NaN radii, and one so large that half-pixel steps no longer advance.
    const float radii[][3] = {{-1, 0, -1}, {kInf, 0, 1}, {kNaN, 0, 1}, {3e38f, 0, 3e38f}, {1e32f, 0, 1e32f}};
    for (const auto& m : radii) {
        ImagePtr blur = blur_image(m[0], m[1], m[2]);
        ImagePtr result = make_image(RGBA, F, 1, 1);
        ImagePtr mask = make_image(GL, B, 1, 1);
        fill_bits(mask.get(), true);
        MixedCall call;
        call.source = source.get();
        call.result = result.get();
        call.result_mask = mask.get();
        call.blur = blur.get();
        call.ignore_masks = 1;
        ASSERT_EQ(call.run(11.5f, 21.5f), 1) << m[0];
        EXPECT_FALSE(bit(mask.get(), 0, 0)) << m[0];
        EXPECT_EQ(row<float>(result.get(), 0)[3], 0.0f) << m[0];
        EXPECT_EQ(call.counter, 0) << m[0];
    }
}

TEST(WarpMixedPixel, BlurImageThatDoesNotCoverThePixelFails) {
    ImagePtr source = ramp_source();
    ImagePtr blur = blur_image(1, 0, 1);
    ImagePtr grey_blur = make_image(GL, F, 1, 1);
    ImagePtr result = make_image(RGBA, F, 1, 1);
    MixedCall call;
    call.source = source.get();
    call.result = result.get();
    call.blur = blur.get();
    EXPECT_EQ(call.run(11.5f, 21.5f, 0, 1), 0) << "pixel (1, 0) lies outside the one-pixel blur image";
    call.blur = grey_blur.get();
    EXPECT_EQ(call.run(11.5f, 21.5f), 0) << "one float per pixel holds no matrix";
    EXPECT_EQ(call.counter, 0);
}

TEST(WarpMixedPixel, EllipseSamplesStopAtTheCapWithOneWarning) {
    ImagePtr source = ramp_source();
    // Discs far larger than the store, and a degenerate matrix with a huge radius (one sample, twice).
    const float matrices[][3] = {{1e4f, 0, 1e4f}, {1e30f, 0, 1e30f}, {1e30f, 0, 0}};
    const int warnings[] = {1, 1, 0};
    for (int k = 0; k < 3; ++k) {
        ImagePtr blur = blur_image(matrices[k][0], matrices[k][1], matrices[k][2]);
        ImagePtr result = make_image(RGBA, F, 1, 1);
        MixedCall call;
        call.source = source.get();
        call.result = result.get();
        call.blur = blur.get();
        vek_err_set_reporter(nullptr); // the printed reports are what this test reads
        testing::internal::CaptureStderr();
        ASSERT_EQ(call.run(11.5f, 21.5f), 1) << k;
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line = "Warning: Maximum number of blur samples exceeded\n";
        int count = 0;
        for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++count;
        EXPECT_EQ(count, warnings[k]) << k;
        EXPECT_FLOAT_EQ(row<float>(result.get(), 0)[2], 0.5f) << k;
        EXPECT_EQ(call.counter, 1) << k;
    }
}

// ---- Wide lanes ----

#if WARP_HAS_WIDE_LANES
// One octet's worth of sums (32 lanes) through the wide lanes' integer conversion.
template <class T> WARP_WIDE bool wide_unit_integers(const float* sums, int32_t* out) {
    __m256 s[4];
    __m256i t[4];
    for (int l = 0; l < 4; ++l) s[l] = _mm256_loadu_ps(sums + 8 * l);
    const bool kept = warp_detail::unit_integers<T>(s, t);
    for (int l = 0; l < 4; ++l) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * l), t[l]);
    return kept;
}

// The multiplication by the reciprocal must give the division's bytes: sums on and a few floats either side of
// every truncation boundary (2^n - 1) k / 2^n, white and black sums, tiny negatives and random sums; both the
// kept multiplications and the division they fall back to are reached.
template <class T> void check_unit_integers(int ulps_each_side) {
    constexpr bool unit8 = std::is_same_v<T, uint8_t>;
    constexpr Vek_Type own = unit8 ? VEK_TYPE_UC : VEK_TYPE_US;
    const int bits = unit8 ? 8 : 16;
    const float maximum = unit8 ? 255.0f : 65535.0f;
    std::vector<float> sums = {0.0f, -0.0f, -1e-30f, -1e-6f, 1e-40f, 1e-30f, 0.25f, maximum, maximum * 1.0000001f,
                               maximum + 0.5f, maximum + 1, std::nextafter(maximum, 0.0f)};
    for (int64_t k = 0; k <= (int64_t(1) << bits) + 1; ++k) {
        const float boundary = float(double(maximum) * double(k) / double(int64_t(1) << bits));
        float below = boundary, above = boundary;
        for (int u = 0; u < ulps_each_side; ++u) {
            below = std::nextafter(below, -1.0f);
            above = std::nextafter(above, 2.0f * maximum);
        }
        for (float f = below; f <= above; f = std::nextafter(f, 2.0f * maximum)) sums.push_back(f);
    }
    while (sums.size() % 32) sums.push_back(maximum);
    const size_t first_random = sums.size();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> anywhere(-1e-6f, maximum * 1.000001f);
    for (int k = 0; k < (1 << 18); ++k) sums.push_back(anywhere(random));
    size_t kept = 0, kept_random = 0;
    long wrong = 0;
    for (size_t g = 0; g < sums.size(); g += 32) {
        int32_t t[32];
        const bool fast = wide_unit_integers<T>(&sums[g], t);
        kept += fast;
        if (g >= first_random) kept_random += fast;
        for (int l = 0; l < 32; ++l) {
            // The writer's packs saturate the truncated value; the plain path converts s / (2^n - 1).
            const int32_t packed = std::min<int32_t>(std::max<int32_t>(t[l], 0), int32_t(maximum));
            const int32_t plain = vek_detail::convert_element<own, VEK_TYPE_F>(sums[g + l] / maximum);
            if (packed != plain && wrong++ < 5)
                ADD_FAILURE() << bits << "-bit sum " << sums[g + l] << ": " << packed << " != " << plain;
        }
    }
    EXPECT_EQ(wrong, 0);
    const size_t groups = sums.size() / 32, random_groups = (sums.size() - first_random) / 32;
    EXPECT_GT(kept_random, random_groups / 2) << bits << "-bit: the multiplication is mostly kept";
    EXPECT_GT(kept, kept_random) << bits << "-bit: sums next to the boundaries keep it too";
    EXPECT_LT(kept, groups) << bits << "-bit: the division is reached";
}

TEST(WarpWideLanes, ReciprocalTruncationEqualsTheDivisionAroundEveryBoundary) {
    if (!warp_detail::wide_lanes_usable(true)) GTEST_SKIP() << "no AVX2";
    check_unit_integers<uint8_t>(40);
    check_unit_integers<uint16_t>(6);
}
#endif

// Sources whose sums land on and next to the truncation boundaries (neighbours of 0 and the maximum under
// weights that are multiples of 2^-8 and 2^-16, with and without a slight offset), white, black and random
// areas, and for floats NaN, infinities and values beyond [0, 1]: the wide lanes, the four-pixel lanes and
// the plain path give the same bytes; also with the source's row table running bottom up, which the wide
// lanes leave to the four-pixel ones. (A NaN source next to an infinity is left out: which of two NaNs a sum
// passes on is the compiler's choice of operand order, on any path.)
TEST(WarpWideLanes, BoundaryWhiteBlackAndNonFiniteSourcesEqualThePlainPath) {
    constexpr uint32_t kW = 300, kH = 48;
    auto source_of = [&](uint32_t type) {
        ImagePtr image = make_image(RGBA, type, kH, kW);
        std::mt19937 random(type);
        const float nans[] = {kNaN, 1e30f, -0.5f, 2.0f, -0.0f, 1e-40f};
        const float infinities[] = {kInf, -kInf, 3e38f, -1e-30f};
        for (uint32_t r = 0; r < kH; ++r)
            for (uint32_t k = 0; k < kW * 4; ++k) {
                const uint32_t band = r / 8, column = k / 4, channel = k % 4;
                // 0: 0 and the maximum alternating along the row (phase per channel); 1: white; 2: black;
                // 3 to 5: random, 3 with NaNs and 5 with infinities and out-of-range floats among them.
                float unit = band == 0   ? float((column + channel) % 2)
                             : band == 1 ? 1.0f
                             : band == 2 ? 0.0f
                                         : float(random() % 1001) / 1000.0f;
                if (band == 3 && random() % 5 == 0) unit = nans[random() % 6];
                if (band == 5 && random() % 5 == 0) unit = infinities[random() % 4];
                // Integer samples take 7 where the value has no place in them (NaN, infinities, 3e38, -0.5).
                const bool fits = unit >= 0 && unit <= 1;
                if (type == UC) row<uint8_t>(image.get(), r)[k] = uint8_t(fits ? unit * 255 : 7);
                else if (type == US) row<uint16_t>(image.get(), r)[k] = uint16_t(fits ? unit * 65535 : 7);
                else row<float>(image.get(), r)[k] = unit;
            }
        return image;
    };
    const double tiny = 1.0 / (1 << 20);
    const Vek_Matrix33 mappings[] = {
        {129.0 / 128, 0, 0, 0, 1, 0, 0, 0, 1},                       // weights across in steps of 2^-8
        {1 + 1.0 / 32768, 0, 0.25, 0, 1, 0, 0, 0, 1},                // steps of 2^-16
        {1, 0, 0, 0, 255.0 / 256, 0.5, 0, 0, 1},                     // down the rows
        {129.0 / 128, 0, tiny, 0, 1 - 1.0 / 128, tiny, 0, 0, 1},     // next to the boundaries
        {0.99, 0.013, 0.3, -0.011, 1.002, 0.7, 0, 0, 1},             // anything
        {1, 0, 0, 0, 1, 0, 0.0001, 0.05, -1},                         // a horizon across row 20: huge positions
    };
    warp_detail::WarpDebug plain, narrow;
    plain.allow_fast_writers = false;
    plain.wide_lanes = false;
    narrow.wide_lanes = false;
    const warp_detail::WarpDebug wide;
    const warp_detail::WarpDebug* paths[3] = {&plain, &narrow, &wide};
    const Vek_Camera unit = linear_camera(1, 1, 1, 0, 0);
    for (uint32_t type : {UC, US, F})
        for (bool bottom_up : {false, true}) {
            ImagePtr source = source_of(type);
            if (bottom_up) std::reverse(source->rows, source->rows + kH);
            for (size_t m = 0; m < sizeof mappings / sizeof mappings[0]; ++m) {
                const std::string what = "type " + std::to_string(type) + " mapping " + std::to_string(m) +
                                         (bottom_up ? " bottom up" : "");
                std::string bytes[3];
                int counters[3] = {};
                for (int p = 0; p < 3; ++p) {
                    ImagePtr frame = make_image(RGBA, type, kH, kW);
                    ImagePtr result = make_image(RGBA, type, kH, kW);
                    ASSERT_EQ(warp_detail::image_projective_warp(frame.get(), nullptr, &unit, source.get(), nullptr,
                                                                 &unit, &mappings[m], nullptr, result.get(), nullptr,
                                                                 nullptr, &counters[p], 0, *paths[p]),
                              1)
                        << what;
                    bytes[p] = pixel_bytes(result.get());
                }
                EXPECT_GT(counters[0], int(kW * kH / (m < 5 ? 2 : 20))) << what;
                for (int p = 1; p < 3; ++p) {
                    EXPECT_EQ(counters[p], counters[0]) << what << " path " << p;
                    EXPECT_EQ(first_difference(bytes[p], bytes[0]), -1) << what << " path " << p;
                }
            }
        }
}

} // namespace
