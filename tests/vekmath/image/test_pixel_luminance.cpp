// Tests of the luminance routines: the integer and floating-point examples, channel order, the clamp of the
// brightest 16-bit pixels, and the alpha that is never read.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vekmath/image/pixel_luminance.h"

namespace {

using namespace vek_detail;

// The expected numbers follow from the weighted sum s = 79 r + 156 g + 21 b, whose weights add up
// to 256. The 8-bit result is (s + 128) >> 8, the 16-bit result is s itself and the 32-bit result
// is s << 16. For (200, 100, 50), s is 15800 + 15600 + 1050 = 32450 and the 8-bit grey is 32578 >>
// 8 = 127. White therefore gives 65280 in 16 bits, not 65535.
TEST(PixelLuminance, EightBitExamples) {
    struct Case {
        uint8_t r, g, b;
        uint32_t uc, us, ui;
    };
    const Case cases[] = {
        {255, 255, 255, 255, 65280, 4278190080u},
        {0, 0, 0, 0, 0, 0},
        {255, 0, 0, 79, 20145, 20145u << 16},
        {0, 255, 0, 155, 39780, 39780u << 16},
        {0, 0, 255, 21, 5355, 5355u << 16},
        {128, 128, 128, 128, 32768, 32768u << 16},
        {200, 100, 50, 127, 32450, 32450u << 16},
        {1, 0, 0, 0, 79, 79u << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        // The two arrays hold the same colour in opposite channel order with different fourth
        // bytes, so a routine that mixed up r and b or let alpha into the sum would miss the
        // shared expectation.
        const uint8_t rgba[4] = {c.r, c.g, c.b, 17};
        const uint8_t bgra[4] = {c.b, c.g, c.r, 230};
        EXPECT_EQ(rgb_uc_to_grey_uc(rgba), c.uc);
        EXPECT_EQ(rgb_uc_to_grey_us(rgba), c.us);
        EXPECT_EQ(rgb_uc_to_grey_ui(rgba), c.ui);
        EXPECT_EQ(rgba_uc_to_grey_uc(rgba), c.uc);
        EXPECT_EQ(rgba_uc_to_grey_us(rgba), c.us);
        EXPECT_EQ(rgba_uc_to_grey_ui(rgba), c.ui);
        EXPECT_EQ(bgr_uc_to_grey_uc(bgra), c.uc);
        EXPECT_EQ(bgr_uc_to_grey_us(bgra), c.us);
        EXPECT_EQ(bgr_uc_to_grey_ui(bgra), c.ui);
        EXPECT_EQ(bgra_uc_to_grey_uc(bgra), c.uc);
        EXPECT_EQ(bgra_uc_to_grey_us(bgra), c.us);
        EXPECT_EQ(bgra_uc_to_grey_ui(bgra), c.ui);
    }
}

// With 16-bit input the same sum s is rounded down to size: (s + 128) >> 8 for 16 bits and (s +
// 32768) >> 16, limited to 255, for 8 bits. A grey pixel of 65408 has s = 16744448, and adding
// 32768 gives exactly 256 << 16, the first grey that needs the limit; 65407 still yields 255
// without it.
TEST(PixelLuminance, SixteenBitExamples) {
    struct Case {
        uint16_t r, g, b;
        uint32_t uc, us;
    };
    const Case cases[] = {
        {65535, 65535, 65535, 255, 65535},
        {65408, 65408, 65408, 255, 65408}, // the rounded quotient is 256 here and clamps
        {65407, 65407, 65407, 255, 65407},
        {65280, 65280, 65280, 255, 65280},
        {0, 0, 0, 0, 0},
        {257, 0, 0, 0, 79},      // 20303 / 256 = 79.3
        {0, 0, 128, 0, 11},      // (2688 + 128) >> 8
        {32768, 0, 0, 40, 10112}, // (2588672 + 32768) >> 16 = 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        // Alpha takes its two extremes, 65535 here and 0 in the mirrored pixel, while the expected
        // values stay the same.
        const uint16_t rgba[4] = {c.r, c.g, c.b, 65535};
        const uint16_t bgra[4] = {c.b, c.g, c.r, 0};
        EXPECT_EQ(rgb_us_to_grey_uc(rgba), c.uc);
        EXPECT_EQ(rgb_us_to_grey_us(rgba), c.us);
        EXPECT_EQ(rgba_us_to_grey_uc(rgba), c.uc);
        EXPECT_EQ(rgba_us_to_grey_us(rgba), c.us);
        EXPECT_EQ(bgr_us_to_grey_uc(bgra), c.uc);
        EXPECT_EQ(bgr_us_to_grey_us(bgra), c.us);
        EXPECT_EQ(bgra_us_to_grey_uc(bgra), c.uc);
        EXPECT_EQ(bgra_us_to_grey_us(bgra), c.us);
    }
}

// The floating-point weights are 79/256, 156/256 and 21/256, which binary floating point holds
// exactly and which add up to exactly 1. That is why white can be compared with == here.
TEST(PixelLuminance, FloatingPointExamples) {
    // The largest 32-bit value becomes 2^32 when rounded to single precision, so dividing by 2^32
    // gives exactly 1.
    const uint32_t white_ui[3] = {4294967295u, 4294967295u, 4294967295u};
    EXPECT_EQ(rgb_ui_to_grey_f(white_ui), 1.0f);
    EXPECT_EQ(bgr_ui_to_grey_f(white_ui), 1.0f);
    // 2^31 scales to 0.5, which leaves half of the red weight: 0.5 x 0.30859375 = 0.154296875.
    const uint32_t half_red[3] = {2147483648u, 0, 0};
    EXPECT_EQ(rgb_ui_to_grey_f(half_red), 0.154296875f);
    // The fourth values, -3 here and 9 below, lie far from 1 and would shift the result visibly if
    // they entered the sum.
    const float ones_f[4] = {1, 1, 1, -3};
    const double ones_d[4] = {1, 1, 1, 9};
    EXPECT_EQ(rgb_f_to_grey_f(ones_f), 1.0f);
    EXPECT_EQ(rgba_f_to_grey_f(ones_f), 1.0f);
    EXPECT_EQ(bgra_f_to_grey_f(ones_f), 1.0f);
    EXPECT_EQ(rgb_d_to_grey_d(ones_d), 1.0);
    EXPECT_EQ(bgra_d_to_grey_d(ones_d), 1.0);
    // Input above 1 passes through unclamped, unlike the 8-bit result of 16-bit pixels.
    const float twos[3] = {2, 2, 2};
    EXPECT_EQ(rgb_f_to_grey_f(twos), 2.0f);
    // The NaN sits in the green channel and has to reach the result; a clamp or a comparison on
    // the way could swallow it.
    const float nan_pixel[3] = {0, std::nanf(""), 0};
    EXPECT_TRUE(std::isnan(rgb_f_to_grey_f(nan_pixel)));
}

// The sums run in memory order, so RGB and BGR of the same colour may differ in the last bit; each must
// match its own order computed by hand.
TEST(PixelLuminance, FloatingPointSumsFollowMemoryOrder) {
    std::mt19937 rng(7);
    // The range goes past 0 and 1 on both sides, so the comparison also covers negative channels
    // and channels brighter than white.
    std::uniform_real_distribution<double> value(-0.5, 1.5);
    int orders_differ = 0;
    for (int n = 0; n < 2000; ++n) {
        const double r = value(rng), g = value(rng), b = value(rng);
        // These arrays have three elements and are also passed to the four-channel routines below,
        // which works only as long as those routines do not touch a fourth element.
        const double rgb_d[3] = {r, g, b}, bgr_d[3] = {b, g, r};
        const double by_rgb = (0.30859375 * r + 0.609375 * g) + 0.08203125 * b;
        const double by_bgr = (0.08203125 * b + 0.609375 * g) + 0.30859375 * r;
        ASSERT_EQ(rgb_d_to_grey_d(rgb_d), by_rgb);
        ASSERT_EQ(rgba_d_to_grey_d(rgb_d), by_rgb);
        ASSERT_EQ(bgr_d_to_grey_d(bgr_d), by_bgr);
        ASSERT_EQ(bgra_d_to_grey_d(bgr_d), by_bgr);
        // Counts the pixels where the two orders really round differently; the check after the
        // loop needs at least one.
        orders_differ += by_rgb != by_bgr;

        const float rf = float(r), gf = float(g), bf = float(b);
        const float rgb_f[3] = {rf, gf, bf}, bgr_f[3] = {bf, gf, rf};
        // Each product is stored as a float before the sum, so the expected value is rounded to
        // single precision at the same steps as the routine.
        const float fr = 0.30859375f * rf, fg = 0.609375f * gf, fb = 0.08203125f * bf;
        ASSERT_EQ(rgb_f_to_grey_f(rgb_f), (fr + fg) + fb);
        ASSERT_EQ(bgr_f_to_grey_f(bgr_f), (fb + fg) + fr);

        const uint32_t ru = uint32_t(rng()), gu = uint32_t(rng()), bu = uint32_t(rng());
        const uint32_t rgb_u[3] = {ru, gu, bu}, bgr_u[3] = {bu, gu, ru};
        // The conversion to float may round, since a 32-bit integer can need more than 24
        // significant bits, but the division by 2^32 only changes the exponent. The expected value
        // thus has to convert first, then scale, then weight.
        const float ur = 0.30859375f * (float(ru) / 4294967296.0f), ug = 0.609375f * (float(gu) / 4294967296.0f),
                    ub = 0.08203125f * (float(bu) / 4294967296.0f);
        ASSERT_EQ(rgb_ui_to_grey_f(rgb_u), (ur + ug) + ub);
        ASSERT_EQ(bgr_ui_to_grey_f(bgr_u), (ub + ug) + ur);
    }
    EXPECT_GT(orders_differ, 0); // the sample does exercise the order
}

// Comparing addresses requires both names to denote the same function; a forwarding wrapper with
// the same results would have its own address and fail.
TEST(PixelLuminance, BgrRoutinesAnswerToTheirSecondNames) {
    EXPECT_EQ(&luminance_bgr_uc_uc, &bgr_uc_to_grey_uc);
    EXPECT_EQ(&luminance_bgr_uc_us, &bgr_uc_to_grey_us);
    EXPECT_EQ(&luminance_bgr_uc_ui, &bgr_uc_to_grey_ui);
    EXPECT_EQ(&luminance_bgr_us_uc, &bgr_us_to_grey_uc);
    EXPECT_EQ(&luminance_bgr_us_us, &bgr_us_to_grey_us);
    EXPECT_EQ(&luminance_bgr_ui_f, &bgr_ui_to_grey_f);
    EXPECT_EQ(&luminance_bgr_f_f, &bgr_f_to_grey_f);
    EXPECT_EQ(&luminance_bgr_d_d, &bgr_d_to_grey_d);
    EXPECT_EQ(&luminance_bgra_uc_uc, &bgra_uc_to_grey_uc);
    EXPECT_EQ(&luminance_bgra_uc_us, &bgra_uc_to_grey_us);
    EXPECT_EQ(&luminance_bgra_uc_ui, &bgra_uc_to_grey_ui);
    EXPECT_EQ(&luminance_bgra_us_uc, &bgra_us_to_grey_uc);
    EXPECT_EQ(&luminance_bgra_us_us, &bgra_us_to_grey_us);
    EXPECT_EQ(&luminance_bgra_ui_f, &bgra_ui_to_grey_f);
    EXPECT_EQ(&luminance_bgra_f_f, &bgra_f_to_grey_f);
    EXPECT_EQ(&luminance_bgra_d_d, &bgra_d_to_grey_d);
    // In BGR order the first byte is blue, so s = 21 x 255 = 5355 and the grey value is (5355 +
    // 128) >> 8 = 21. Read as red it would give 79.
    const uint8_t blue[3] = {255, 0, 0};
    EXPECT_EQ(luminance_bgr_uc_uc(blue), 21u);
}

// Alpha is never read, and BGR mirrors RGB exactly in integer arithmetic.
TEST(PixelLuminance, IntegerRoutinesIgnoreAlphaAndMirror) {
    std::mt19937 rng(11);
    for (int n = 0; n < 5000; ++n) {
        const uint16_t r = uint16_t(rng()), g = uint16_t(rng()), b = uint16_t(rng()), a = uint16_t(rng());
        // The mirrored pixel gets the complement of a, so the two alphas differ in every bit.
        const uint16_t rgba[4] = {r, g, b, a}, bgra[4] = {b, g, r, uint16_t(~a)};
        // The unsigned weights keep the arithmetic in 32 bits without a sign. The largest sum is
        // 256 x 65535 = 16776960, far from overflow.
        const uint32_t s = 79u * r + 156u * g + 21u * b;
        const uint32_t to_uc = std::min<uint32_t>((s + 32768u) >> 16, 255u);
        ASSERT_EQ(rgba_us_to_grey_uc(rgba), to_uc);
        ASSERT_EQ(bgra_us_to_grey_uc(bgra), to_uc);
        // No limit is needed for 16 bits: the largest sum gives (16776960 + 128) >> 8 = 65535.
        ASSERT_EQ(rgba_us_to_grey_us(rgba), (s + 128u) >> 8);
        ASSERT_EQ(bgra_us_to_grey_us(bgra), (s + 128u) >> 8);
        const uint8_t rgba8[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
        const uint8_t bgra8[4] = {uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a >> 8)};
        // The 8-bit routines are compared only with each other here; their absolute values are
        // pinned by the fixed examples at the top.
        ASSERT_EQ(rgba_uc_to_grey_uc(rgba8), bgra_uc_to_grey_uc(bgra8));
        ASSERT_EQ(rgba_uc_to_grey_us(rgba8), bgra_uc_to_grey_us(bgra8));
    }
}

} // namespace
