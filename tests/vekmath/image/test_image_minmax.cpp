// Minimum and maximum pixel of the 33 pairs against a brute-force scan (with and without masks of every
// size), against OpenCV for integer grey images, and the cases whose rules are easy to get wrong.
#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "image_test_support.h"
#include "vekmath/image/image_minmax.h"
#include "vekmath/image/image_window.h"

using namespace image_test;
using vek_detail::MinMaxResult;

namespace {

// Forms a one-bit mask with unpadded rows. The tests below set single bits and count on all the
// others being clear from the start.
Vek_Image* form_mask(uint32_t height, uint32_t width) {
    return form_padded(VEK_FORMAT_GL, VEK_TYPE_B, height, width, 0);
}

// Column c is bit c % 32 of word c / 32, lowest bit first, so column 37 is bit 5 of word 1. The
// width is not checked, which lets check_pair set tail bits beyond it on purpose.
void set_bit(Vek_Image* mask, uint32_t r, uint32_t c) {
    reinterpret_cast<uint32_t*>(mask->rows[r])[c / 32] |= 1u << (c % 32);
}

bool bit_at(const Vek_Image* mask, uint32_t r, uint32_t c) {
    return reinterpret_cast<const uint32_t*>(mask->rows[r])[c / 32] >> (c % 32) & 1;
}

// `k` counts elements of T, not bytes. The copy lets a pixel start at any address.
template <class T>
T element(const unsigned char* px, int k) {
    T value;
    std::memcpy(&value, px + k * sizeof(T), sizeof(T));
    return value;
}

// Builds the word from its bytes, lowest first, whatever the host's byte order. The last byte is
// widened before the shift because it would otherwise be shifted as a signed int, into the sign
// bit.
uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The compared channels of one stored pixel, in memory order, read from the layout tables.
template <Vek_ImageFormat F, Vek_Type T>
std::vector<typename MinMaxResult<T>::type> channels(const unsigned char* px) {
    using R = typename MinMaxResult<T>::type;
    if constexpr (F == VEK_FORMAT_GL && T == VEK_TYPE_UI10) {
        // The ten bits fill the top of a little-endian 16-bit word, and the low six bits of the
        // first byte are dropped. Bytes 0x40, 0x01 give 4 | 1 = 5.
        return {R(px[1] << 2 | px[0] >> 6)};
    } else if constexpr (F == VEK_FORMAT_GL && T == VEK_TYPE_UI12) {
        // As above with twelve bits and four dropped ones: bytes 0x50, 0x01 give 16 | 5 = 21.
        return {R(px[1] << 4 | px[0] >> 4)};
    } else if constexpr (F == VEK_FORMAT_GL) {
        return {element<R>(px, 0)};
    } else if constexpr (F == VEK_FORMAT_RGB || F == VEK_FORMAT_BGR || F == VEK_FORMAT_YUVX444) {
        return {element<R>(px, 0), element<R>(px, 1), element<R>(px, 2)};
    } else if constexpr (F == VEK_FORMAT_YUVA444) {
        return {element<R>(px, 0), element<R>(px, 1), element<R>(px, 2), element<R>(px, 3)};
    } else if constexpr (F == VEK_FORMAT_YUV422) {
        return {element<R>(px, 0), element<R>(px, 1)};
    } else if constexpr (F == VEK_FORMAT_RGBX && T == VEK_TYPE_UC) {
        // Byte 0 is left out, so its value must never show up in a result. The order of the other
        // three has no effect, since folding integers gives the same extremes in any order.
        return {px[3], px[2], px[1]};
    } else if constexpr (F == VEK_FORMAT_RGBX || F == VEK_FORMAT_RGBAS) {
        // Three ten-bit fields run down from the top of the word, leaving two low bits. Those
        // count as a channel for RGBAS only: a word of all ones gives 1023, 1023, 1023 and 3.
        const uint32_t w = le32(px);
        std::vector<R> out = {R(w >> 22), R(w >> 12 & 1023), R(w >> 2 & 1023)};
        if (F == VEK_FORMAT_RGBAS) out.push_back(R(w & 3));
        return out;
    } else {
        // The last branch accepts a single pair, so instantiating this for a pair without a layout
        // above fails to compile instead of reading wrong bits.
        static_assert(F == VEK_FORMAT_RGBA && T == VEK_TYPE_UI12);
        const uint32_t lo = le32(px), hi = le32(px + 4);
        // Each word holds two twelve-bit channels from its lowest bit up; its top eight bits are
        // ignored.
        return {R(lo & 4095), R(lo >> 12 & 4095), R(hi & 4095), R(hi >> 12 & 4095)};
    }
}

// `any` tells whether some pixel was selected, not whether one moved an extreme. With only NaN
// pixels it is true while `min` and `max` keep their start values.
template <class R>
struct Extremes {
    R min, max;
    bool any;
};

// The rules as stated: start values (1.0 and 0.0 for floating point), channels folded as MIN(MIN(a, b), c),
// a pixel replacing the extreme only when strictly beyond it.
template <Vek_ImageFormat F, Vek_Type T>
Extremes<typename MinMaxResult<T>::type> brute_force(const Vek_Image* image, const Vek_Image* mask) {
    using R = typename MinMaxResult<T>::type;
    constexpr bool floating = std::is_floating_point_v<R>;
    // For integers the start values are the ends of the type's range, so no pixel can lie beyond
    // them. For floating point they can outlast the scan: pixels 2.0 and 3.0 leave the minimum at
    // 1.0.
    Extremes<R> e{floating ? R(1) : std::numeric_limits<R>::max(), floating ? R(0) : std::numeric_limits<R>::lowest(),
                  false};
    const uint64_t size = vek_image_pixel_size(F, T);
    for (uint32_t r = 0; r < image->height; ++r)
        for (uint32_t c = 0; c < image->width; ++c) {
            // A pixel outside the mask counts as unselected. The size checks must come before
            // bit_at, which would otherwise read past the mask's rows.
            if (mask && (r >= mask->height || c >= mask->width || !bit_at(mask, r, c))) continue;
            const auto ch = channels<F, T>(image->rows[r] + c * size);
            R lo = ch[0], hi = ch[0];
            for (size_t k = 1; k < ch.size(); ++k) {
                // A comparison with NaN is false, so the right-hand operand is taken. A NaN in
                // `lo` is replaced by the next channel, while a NaN in ch[k] becomes the new `lo`:
                // 0.25, NaN, 0.75 folds to 0.75.
                lo = lo < ch[k] ? lo : ch[k];
                hi = hi > ch[k] ? hi : ch[k];
            }
            // A pixel whose fold ends in NaN passes neither test and leaves both extremes alone,
            // yet it still counts as selected.
            if (lo < e.min) e.min = lo;
            if (hi > e.max) e.max = hi;
            e.any = true;
        }
    return e;
}

// Element values of floating-point images: all above 1.0, all below 0.0, or mixed with NaN, zeros of both
// signs and infinities.
template <class R>
R random_float(std::mt19937& rng, int mode) {
    using L = std::numeric_limits<R>;
    std::uniform_real_distribution<double> wide(-8.0, 8.0);
    // Mode 0 gives values from 1.5 to 9.5 and mode 1 from -9.5 + 1 = -8.5 to -0.5, so one start
    // value survives in each. Other modes draw a special value about one time in three.
    switch (mode) {
    case 0: return R(1.5 + std::fabs(wide(rng)));
    case 1: return R(-0.5 - std::fabs(wide(rng)));
    default: {
        const R special[] = {L::quiet_NaN(), R(0), -R(0), L::infinity(), -L::infinity(), L::denorm_min(), R(1)};
        return rng() % 3 == 0 ? special[rng() % std::size(special)] : R(wide(rng));
    }
    }
}

// Floating-point pixels are filled element by element with random_float. Others are filled byte by
// byte: all 0xFF in mode 0, a mix of 0x80 and 0x00 in mode 1, and any byte otherwise. Row padding
// is not written.
template <Vek_ImageFormat F, Vek_Type T>
void fill_random(Vek_Image* image, std::mt19937& rng, int mode) {
    using R = typename MinMaxResult<T>::type;
    const uint64_t size = vek_image_pixel_size(F, T);
    for (uint32_t r = 0; r < image->height; ++r) {
        unsigned char* row = image->rows[r];
        if constexpr (std::is_floating_point_v<R>) {
            for (uint64_t k = 0; k < image->width * size / sizeof(R); ++k) {
                const R v = random_float<R>(rng, mode);
                std::memcpy(row + k * sizeof(R), &v, sizeof(R));
            }
        } else {
            // Bytes near the ends of the range now and then, so that the limits are reached.
            for (uint64_t b = 0; b < image->width * size; ++b)
                row[b] = mode == 0 ? 0xFF : mode == 1 ? (rng() % 2 ? 0x80 : 0x00) : (unsigned char)rng();
        }
    }
}

template <class R>
using Instance = int (*)(const Vek_Image*, const Vek_Image*, R*);

// Runs one pair's two instances (and the generic entries, for the pairs they reach) and compares.
template <Vek_ImageFormat F, Vek_Type T>
void expect_extremes(const Vek_Image* image, const Vek_Image* mask, Instance<typename MinMaxResult<T>::type> min_fn,
                     Instance<typename MinMaxResult<T>::type> max_fn, bool dispatched) {
    using R = typename MinMaxResult<T>::type;
    const auto expected = brute_force<F, T>(image, mask);
    // A result that still holds 7 after a failed call shows that the call did not write to it.
    const R sentinel = R(7);
    R low = sentinel, high = sentinel;
    TraceOn trace_on;
    // The order matters for the trace check below: with the maximum asked last, its error must be
    // the one that remains.
    const int min_ok = min_fn(image, mask, &low);
    const int max_ok = max_fn(image, mask, &high);
    if (!expected.any) {
        // Nothing selected (no set bit over the image's pixels): an empty image, result untouched.
        EXPECT_EQ(min_ok, 0);
        EXPECT_EQ(max_ok, 0);
        EXPECT_EQ(low, sentinel);
        EXPECT_EQ(high, sentinel);
        const auto entries = trace();
        // Both calls failed, yet one entry is expected, so the second call must have discarded the
        // trace of the first.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, VEK_ERR_EMPTY_IMAGE);
        EXPECT_EQ(entries[0].name, "VEK_IMAGE_GET_MAXIMUM_PIXEL");
        return;
    }
    ASSERT_EQ(min_ok, 1);
    ASSERT_EQ(max_ok, 1);
    // Plain equality is enough for floating point: the expected extremes are never NaN, and zeros
    // of either sign compare equal.
    EXPECT_EQ(low, expected.min);
    EXPECT_EQ(high, expected.max);
    if (!dispatched) return;

    for (bool is_max : {false, true}) {
        Vek_Pixel pixel;
        // The filler makes bits that the call leaves unwritten recognisable afterwards.
        std::memset(&pixel, 0xA5, sizeof pixel);
        const int ok = is_max ? vek_image_get_maximum_pixel(image, mask, &pixel)
                              : vek_image_get_minimum_pixel(image, mask, &pixel);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(pixel.format, VEK_FORMAT_GL);
        EXPECT_EQ(pixel.type, T);
        const R want = is_max ? expected.max : expected.min;
        if constexpr (T == VEK_TYPE_UI10 || T == VEK_TYPE_UI12) {
            // Packed results sit in the upper bits of the 16-bit value, above six or four unused
            // bits.
            const unsigned shift = T == VEK_TYPE_UI10 ? 6 : 4;
            EXPECT_EQ(pixel.value.us[0] >> shift, want);
            // The unused low bits must still hold the filler: 0x25 under the six-bit mask, 0x5
            // under the four-bit one.
            EXPECT_EQ(pixel.value.us[0] & ((1u << shift) - 1), 0xA5A5u & ((1u << shift) - 1)) << "filler kept";
        } else {
            R got;
            std::memcpy(&got, &pixel.value, sizeof got);
            EXPECT_EQ(got, want);
        }
    }
}

template <Vek_ImageFormat F, Vek_Type T>
void check_pair(Instance<typename MinMaxResult<T>::type> min_fn, Instance<typename MinMaxResult<T>::type> max_fn,
                bool dispatched) {
    // The seed depends only on the pair, so a failing trial repeats even when its test is run
    // alone.
    std::mt19937 rng(F * 100 + T);
    for (int trial = 0; trial < 60; ++trial) {
        const uint32_t height = 1 + rng() % 7;
        // Widths from 1 to 45 fall on both sides of 32, so some rows need a second mask word.
        const uint32_t width = 1 + rng() % 45;
        Vek_Image* image = form_padded(F, T, height, width, (rng() % 2) * 8);
        ASSERT_NE(image, nullptr);
        // Trials 0 and 1 of every six use modes 0 and 1; the other four use mode 2.
        fill_random<F, T>(image, rng, trial % 6 < 3 ? trial % 6 : 2);
        SCOPED_TRACE("trial " + std::to_string(trial));
        expect_extremes<F, T>(image, nullptr, min_fn, max_fn, dispatched);

        // Masks smaller and larger than the image, sparse or dense, with tail bits beyond their width.
        const uint32_t mask_height = 1 + rng() % (height + 3);
        const uint32_t mask_width = 1 + rng() % (width + 40);
        Vek_Image* mask = form_mask(mask_height, mask_width);
        ASSERT_NE(mask, nullptr);
        // Every tenth trial leaves the mask empty to reach the failing branch. Otherwise 1 to
        // height x width positions are drawn, and as they may repeat, fewer bits can end up set.
        const int bits = trial % 10 == 0 ? 0 : int(rng() % (mask_height * mask_width) / (1 + rng() % 4) + 1);
        for (int k = 0; k < bits; ++k) set_bit(mask, rng() % mask_height, rng() % mask_width);
        // Sets a bit in the unused end of a row's last word, which must select nothing even if the
        // image has a pixel there. For width 40 the column lies between 40 and 63.
        if (mask_width % 32 != 0 && rng() % 2)
            set_bit(mask, rng() % mask_height, mask_width + rng() % (32 - mask_width % 32));
        expect_extremes<F, T>(image, mask, min_fn, max_fn, dispatched);
        vek_image_free_va(mask, image, nullptr);
    }
}

struct PairCase {
    std::string name;
    std::function<void()> run;
};

// GoogleTest finds this overload by argument lookup and prints the name rather than the raw bytes
// of the struct.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

std::vector<PairCase> minmax_pairs() {
    std::vector<PairCase> cases;
// The pair table's `minmax` column is pasted onto CASE_ and so picks one of the next three macros.
// The lambda captures nothing, as the pair's functions are fixed at compile time.
#define CASE_dispatched(fmt, typ, FORMAT, TYPE, is_dispatched)                                               \
    cases.push_back({#fmt "_" #typ, [] {                                                                      \
                         check_pair<FORMAT, TYPE>(vek_image_get_minimum_pixel_##fmt##_##typ,                  \
                                                  vek_image_get_maximum_pixel_##fmt##_##typ, is_dispatched);  \
                     }});
// These pairs have their own functions, but the generic entries are not tried on them.
#define CASE_not_dispatched(fmt, typ, FORMAT, TYPE, is_dispatched) CASE_dispatched(fmt, typ, FORMAT, TYPE, false)
#define CASE_none(...)
#define CASE(fmt, typ, FORMAT, TYPE, bytes, fam, value_t, minmax, ...) CASE_##minmax(fmt, typ, FORMAT, TYPE, true)
    // Each table row expands to one push_back or, for `none`, to nothing but an empty statement.
    VEK_IMAGE_PAIRS(CASE)
#undef CASE
#undef CASE_none
#undef CASE_not_dispatched
#undef CASE_dispatched
    return cases;
}

class MinMaxPair : public testing::TestWithParam<PairCase> {};

TEST_P(MinMaxPair, MatchesBruteForceWithAndWithoutMask) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Pairs, MinMaxPair, testing::ValuesIn(minmax_pairs()),
                         [](const testing::TestParamInfo<PairCase>& info) { return info.param.name; });

// The cases are generated from the table, so a pair that dropped out of it would simply not run;
// the fixed count makes that visible.
TEST(MinMaxPairs, ThirtyThreePairsHaveThem) { EXPECT_EQ(minmax_pairs().size(), 33u); }

// OpenCV's masked minMaxLoc, on images and masks of the same size (its masks must match).
template <class T>
void compare_with_opencv(Vek_Type type, int cv_type, std::mt19937& rng) {
    for (int trial = 0; trial < 40; ++trial) {
        const uint32_t height = 1 + rng() % 20, width = 1 + rng() % 70;
        Vek_Image* image = form_padded(VEK_FORMAT_GL, type, height, width, (rng() % 3) * 8);
        Vek_Image* mask = form_mask(height, width);
        ASSERT_TRUE(image && mask);
        // Drawing as long long covers the full range of each T, and the standard does not allow
        // character types as the distribution's type.
        std::uniform_int_distribution<long long> value(std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
        cv::Mat cv_mask(int(height), int(width), CV_8U, cv::Scalar(0));
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t c = 0; c < width; ++c) {
                const T v = T(value(rng));
                std::memcpy(image->rows[r] + c * sizeof(T), &v, sizeof(T));
                // The first pixel is always selected, so the mask is never empty and both library
                // calls must succeed.
                if (rng() % 5 == 0 || (r == 0 && c == 0)) {
                    set_bit(mask, r, c);
                    cv_mask.at<unsigned char>(int(r), int(c)) = 1;
                }
            }
        // OpenCV reads the library's own pixels through this header, with the stride covering the
        // row padding.
        const cv::Mat cv_image(int(height), int(width), cv_type, image->rows[0], image->stride);
        double cv_min = 0, cv_max = 0;
        cv::minMaxLoc(cv_image, &cv_min, &cv_max, nullptr, nullptr, cv_mask);
        Vek_Pixel low, high;
        ASSERT_EQ(vek_image_get_minimum_pixel(image, mask, &low), 1);
        ASSERT_EQ(vek_image_get_maximum_pixel(image, mask, &high), 1);
        T got_min, got_max;
        std::memcpy(&got_min, &low.value, sizeof(T));
        std::memcpy(&got_max, &high.value, sizeof(T));
        EXPECT_EQ(double(got_min), cv_min) << "trial " << trial; // every value is exact in a double
        EXPECT_EQ(double(got_max), cv_max) << "trial " << trial;
        vek_image_free_va(mask, image, nullptr);
    }
}

// One generator runs through all four types, so reordering or removing a line changes the data of
// those after it.
TEST(MinMaxOpenCv, MaskedIntegerGreyImagesMatchMinMaxLoc) {
    std::mt19937 rng(2106);
    compare_with_opencv<unsigned char>(VEK_TYPE_UC, CV_8U, rng);
    compare_with_opencv<short>(VEK_TYPE_S, CV_16S, rng);
    compare_with_opencv<unsigned short>(VEK_TYPE_US, CV_16U, rng);
    compare_with_opencv<int32_t>(VEK_TYPE_I, CV_32S, rng);
}

// A one-row image of the given stored pixels.
template <class P>
Vek_Image* row_of(uint32_t format, uint32_t type, const std::vector<P>& pixels) {
    Vek_Image* image = form_padded(format, type, 1, uint32_t(pixels.size()), 0);
    std::memcpy(image->rows[0], pixels.data(), sizeof(P) * pixels.size());
    return image;
}

// Both functions must succeed without a mask. P has to be exactly one stored pixel in size, since
// row_of copies the vector straight into the row and takes its length as the width.
template <class R, class P>
void expect_row(uint32_t format, uint32_t type, Instance<R> min_fn, Instance<R> max_fn, const std::vector<P>& pixels,
                R want_min, R want_max, const char* what) {
    SCOPED_TRACE(what);
    Vek_Image* image = row_of(format, type, pixels);
    R low{}, high{};
    EXPECT_EQ(min_fn(image, nullptr, &low), 1);
    EXPECT_EQ(max_fn(image, nullptr, &high), 1);
    EXPECT_EQ(low, want_min);
    EXPECT_EQ(high, want_max);
    vek_image_free(image);
}

// The fields are simply the first, second and third float in memory, so the BGR case below can use
// the same struct.
struct Rgb {
    float r, g, b;
};

TEST(MinMaxRules, StartValuesChannelsAndNaNs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Uc3 { unsigned char v[3]; };
    expect_row<unsigned char, Uc3>(VEK_FORMAT_RGB, VEK_TYPE_UC, vek_image_get_minimum_pixel_rgb_uc,
                                   vek_image_get_maximum_pixel_rgb_uc, {{{10, 200, 30}}, {{50, 5, 90}}}, 5, 200,
                                   "rgb uc");
    expect_row<unsigned char, Uc3>(VEK_FORMAT_BGR, VEK_TYPE_UC, vek_image_get_minimum_pixel_bgr_uc,
                                   vek_image_get_maximum_pixel_bgr_uc, {{{10, 200, 30}}, {{50, 5, 90}}}, 5, 200,
                                   "bgr uc");
    expect_row<float, float>(VEK_FORMAT_GL, VEK_TYPE_F, vek_image_get_minimum_pixel_gl_f,
                             vek_image_get_maximum_pixel_gl_f, {2.0f, 3.0f}, 1.0f, 3.0f,
                             "gl f above 1: the minimum is the start value");
    expect_row<float, float>(VEK_FORMAT_GL, VEK_TYPE_F, vek_image_get_minimum_pixel_gl_f,
                             vek_image_get_maximum_pixel_gl_f, {-2.0f, -1.0f}, -2.0f, 0.0f,
                             "gl f below 0: the maximum is the start value");
    // The NaN pixel is beyond neither start value and drops out, leaving 0.25 and 7.0.
    expect_row<double, double>(VEK_FORMAT_GL, VEK_TYPE_D, vek_image_get_minimum_pixel_gl_d,
                               vek_image_get_maximum_pixel_gl_d, {std::nan(""), 0.25, 7.0}, 0.25, 7.0, "gl d NaN");
    // The maximum starts at -32768 and never moves, but the call must still report success because
    // pixels were present.
    expect_row<short, short>(VEK_FORMAT_GL, VEK_TYPE_S, vek_image_get_minimum_pixel_gl_s,
                             vek_image_get_maximum_pixel_gl_s, {-32768, -32768}, short(-32768), short(-32768),
                             "gl s all -32768");
    expect_row<unsigned char, unsigned char>(VEK_FORMAT_GL, VEK_TYPE_UC, vek_image_get_minimum_pixel_gl_uc,
                                             vek_image_get_maximum_pixel_gl_uc, {255, 255}, 255, 255, "gl uc all 255");
    // 0xFFC0 | 0x15 shifted right by six is 1023, and 0x003F is 0. Without the shift the filler
    // bits would show up in the result.
    expect_row<uint16_t, uint16_t>(VEK_FORMAT_GL, VEK_TYPE_UI10, vek_image_get_minimum_pixel_gl_ui10,
                                   vek_image_get_maximum_pixel_gl_ui10, {0xFFC0 | 0x15, 0x003F}, 0, 1023,
                                   "gl ui10 filler bits ignored");
    expect_row<uint16_t, uint32_t>(VEK_FORMAT_RGBAS, VEK_TYPE_UI10, vek_image_get_minimum_pixel_rgbas_ui10,
                                   vek_image_get_maximum_pixel_rgbas_ui10, {0xFFFFFFFFu}, 3, 1023, "rgbas alpha");
    expect_row<unsigned char, uint32_t>(VEK_FORMAT_RGBX, VEK_TYPE_UC, vek_image_get_minimum_pixel_rgbx_uc,
                                        vek_image_get_maximum_pixel_rgbx_uc, {0x000000FFu}, 0, 0, "rgbx filler byte");
    // MIN(MIN(R, G), B): NaN in R leaves MIN(G, B), in G leaves B, in B makes the pixel not count.
    expect_row<float, Rgb>(VEK_FORMAT_RGB, VEK_TYPE_F, vek_image_get_minimum_pixel_rgb_f,
                           vek_image_get_maximum_pixel_rgb_f, {{nan, 0.5f, 0.75f}}, 0.5f, 0.75f, "NaN in R");
    // The NaN discards the 0.25 before it, so 0.75 is both the minimum and the maximum.
    expect_row<float, Rgb>(VEK_FORMAT_RGB, VEK_TYPE_F, vek_image_get_minimum_pixel_rgb_f,
                           vek_image_get_maximum_pixel_rgb_f, {{0.25f, nan, 0.75f}}, 0.75f, 0.75f, "NaN in G");
    // The only pixel folds to NaN, so the start values 1.0 and 0.0 come back, and with success, as
    // the image is not empty.
    expect_row<float, Rgb>(VEK_FORMAT_RGB, VEK_TYPE_F, vek_image_get_minimum_pixel_rgb_f,
                           vek_image_get_maximum_pixel_rgb_f, {{0.25f, 0.5f, nan}}, 1.0f, 0.0f, "NaN in B");
    expect_row<float, Rgb>(VEK_FORMAT_BGR, VEK_TYPE_F, vek_image_get_minimum_pixel_bgr_f,
                           vek_image_get_maximum_pixel_bgr_f, {{0.25f, 0.5f, nan}}, 1.0f, 0.0f,
                           "bgr folds in memory order as rgb does");
}

TEST(MinMaxMasks, OnlySetBitsOverTheImageCount) {
    // 5 x 5 image of 1..25; a mask of the four corners of the 3 x 3 square at (1, 1).
    std::vector<unsigned char> values(25);
    for (int k = 0; k < 25; ++k) values[k] = (unsigned char)(k + 1);
    Vek_Image* image = form_padded(VEK_FORMAT_GL, VEK_TYPE_UC, 5, 5, 0);
    for (int r = 0; r < 5; ++r) std::memcpy(image->rows[r], &values[5 * r], 5);
    Vek_Image* corners = form_mask(5, 5);
    // The value at (r, c) is 5r + c + 1, so the corners hold 7, 9, 17 and 19.
    for (auto [r, c] : {std::pair{1u, 1u}, {1u, 3u}, {3u, 1u}, {3u, 3u}}) set_bit(corners, r, c);
    unsigned char low = 0, high = 0;
    EXPECT_EQ(vek_image_get_minimum_pixel_gl_uc(image, corners, &low), 1);
    EXPECT_EQ(vek_image_get_maximum_pixel_gl_uc(image, corners, &high), 1);
    EXPECT_EQ(low, 7);
    EXPECT_EQ(high, 19);

    // A mask larger than the image: bits beyond the image are not read; with no bit over it, nothing is selected.
    Vek_Image* wide = form_mask(9, 70);
    // Row 8 lies below the image, and column 64 is the lowest bit of the third word. Confusing it
    // with column 0 would wrongly select a pixel.
    set_bit(wide, 8, 69);
    set_bit(wide, 0, 64);
    TraceOn trace_on;
    low = 99;
    EXPECT_EQ(vek_image_get_minimum_pixel_gl_uc(image, wide, &low), 0);
    EXPECT_EQ(low, 99);
    ASSERT_FALSE(trace().empty());
    EXPECT_EQ(trace()[0].code, VEK_ERR_EMPTY_IMAGE);
    // Now one bit lies over the image, at (4, 0), where the value is 5 x 4 + 0 + 1 = 21; the two
    // outside bits still count for nothing.
    set_bit(wide, 4, 0);
    EXPECT_EQ(vek_image_get_maximum_pixel_gl_uc(image, wide, &high), 1);
    EXPECT_EQ(high, 21);
    vek_image_free_va(wide, corners, image, nullptr);
}

TEST(MinMaxFailures, EmptyImagesEmptyMasksAndMasksThatAreNotOneBit) {
    TraceOn trace_on;
    Vek_Image* image = form_padded(VEK_FORMAT_RGB, VEK_TYPE_S, 2, 2, 0);
    Vek_Image* empty_mask = form_mask(2, 2);
    Vek_Image* grey_mask = form_padded(VEK_FORMAT_GL, VEK_TYPE_UC, 2, 2, 0);
    short result = 123;

    struct Case {
        const char* what;
        const Vek_Image* image;
        const Vek_Image* mask;
        std::vector<std::pair<std::string, int>> trace; // newest first
    };
    // The fifth argument of 0 forms the header without a pixel block, while `zero_width` below
    // gets 1 but has no columns. Both must count as empty.
    Vek_Image no_rows;
    ASSERT_NE(vek_image_form_gen_rgb_s(&no_rows, 3, 4, 24, 0, nullptr, 0, nullptr, 0), nullptr);
    Vek_Image zero_width;
    ASSERT_NE(vek_image_form_gen_rgb_s(&zero_width, 3, 0, 24, 1, nullptr, 0, nullptr, 0), nullptr);
    // The grey mask is the only case with two entries: the subwindow search refuses the mask
    // first, then the minimum function adds its own failure on top.
    const std::vector<Case> cases = {
        {"zero width", &zero_width, nullptr, {{"VEK_IMAGE_GET_MINIMUM_PIXEL", VEK_ERR_EMPTY_IMAGE}}},
        {"zero width, with a mask", &zero_width, empty_mask, {{"VEK_IMAGE_GET_MINIMUM_PIXEL", VEK_ERR_EMPTY_IMAGE}}},
        {"no pixel block", &no_rows, nullptr, {{"VEK_IMAGE_GET_MINIMUM_PIXEL", VEK_ERR_EMPTY_IMAGE}}},
        {"mask without a set bit", image, empty_mask, {{"VEK_IMAGE_GET_MINIMUM_PIXEL", VEK_ERR_EMPTY_IMAGE}}},
        {"grey uc mask", image, grey_mask,
         {{"VEK_IMAGE_GET_MINIMUM_PIXEL", VEK_ERR_FAILURE},
          {"VEK_IMAGE_GET_ACTIVE_SUBWINDOW", VEK_ERR_ILLEGAL_ARGUMENT}}},
        {"null image", nullptr, nullptr, {{"VEK_IMAGE_GET_MINIMUM_PIXEL", VEK_ERR_ILLEGAL_ARGUMENT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves an old error in the trace. The expected lists do not contain it, so each call
        // must clear the trace before reporting its own errors.
        vek_err_register("earlier", VEK_ERR_FAILURE, "test", 0, "", 0);
        EXPECT_EQ(vek_image_get_minimum_pixel_rgb_s(c.image, c.mask, &result), 0);
        EXPECT_EQ(result, 123);
        const auto entries = trace();
        // The sizes must match before the loop, which indexes the expected list by the position in
        // the actual one.
        ASSERT_EQ(entries.size(), c.trace.size());
        for (size_t k = 0; k < entries.size(); ++k) {
            EXPECT_EQ(entries[k].name, c.trace[k].first);
            EXPECT_EQ(entries[k].code, c.trace[k].second);
        }
    }
    vek_image_free_va(&zero_width, &no_rows, grey_mask, empty_mask, image, nullptr);
}

} // namespace
