// Alpha minimum, maximum and threshold under masks: worked images, the refusal order, in-place thresholds,
// and OpenCV's minMaxLoc and compare on the same alpha.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "halving_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/image_channel.h"

namespace {

using halving_test::Bytes;
using halving_test::bit_at;
using halving_test::pack;
using halving_test::unpack;
using image_test::TraceOn;
using image_test::trace;

// An RGBA (or BGRA) image whose alpha elements are `alpha` and colour elements 99.
template <class E>
Vek_Image* alpha_image(uint32_t format, uint32_t type, uint32_t height, uint32_t width, const std::vector<E>& alpha) {
    // The cast to uint64_t makes the whole size product 64-bit. The loop below writes one pixel
    // per element of alpha and never checks the size, so alpha may hold at most height x width
    // elements.
    Bytes bytes(uint64_t(height) * width * 4 * sizeof(E));
    for (size_t p = 0; p < alpha.size(); ++p) {
        const E colour = E(99);
        // Alpha is the fourth element in both RGBA and BGRA, so one layout serves either format:
        // for float pixel 1 it starts at byte (4 + 3) x 4 = 28. The 99 in the other three elements
        // lets a read of the wrong element show up, as a maximum of 99 instead of 40 for instance.
        for (int k = 0; k < 3; ++k) std::memcpy(bytes.data() + (4 * p + k) * sizeof(E), &colour, sizeof(E));
        std::memcpy(bytes.data() + (4 * p + 3) * sizeof(E), &alpha[p], sizeof(E));
    }
    return unpack(format, type, height, width, bytes, 4);
}

// bits holds one byte per pixel in row order, 0 or 1, and becomes a one-bit grey-level image. The
// caller owns the result and must release it.
Vek_Image* mask_of(uint32_t height, uint32_t width, const Bytes& bits) {
    return unpack(VEK_FORMAT_GL, VEK_TYPE_B, height, width, bits, 4);
}

// Each query returns 1 on success and writes its answer to the caller's Vek_Pixel, as a grey-level
// pixel of the image's element type. The member of value that is read must therefore match that
// type: uc, f or ui.
TEST(ChannelRange, AlphaMinimumAndMaximum) {
    for (uint32_t format : {VEK_FORMAT_RGBA, VEK_FORMAT_BGRA}) {
        Vek_Image* image = alpha_image<uint8_t>(format, VEK_TYPE_UC, 2, 2, {10, 20, 30, 40});
        Vek_Pixel low{}, high{};
        ASSERT_EQ(vek_image_get_minimum_channel_value(image, nullptr, VEK_CHANNEL_ALPHA, &low), 1);
        ASSERT_EQ(vek_image_get_maximum_channel_value(image, nullptr, VEK_CHANNEL_ALPHA, &high), 1);
        EXPECT_EQ(low.format, VEK_FORMAT_GL);
        EXPECT_EQ(low.type, VEK_TYPE_UC);
        EXPECT_EQ(low.value.uc[0], 10);
        EXPECT_EQ(high.value.uc[0], 40);
        // Only the set bits count, not the whole active window.
        Vek_Image* corner = mask_of(2, 2, {0, 0, 0, 1});
        Vek_Image* diagonal = mask_of(2, 2, {1, 0, 0, 1});
        // corner selects only the fourth pixel, so the minimum rises from 10 to 40.
        ASSERT_EQ(vek_image_get_minimum_channel_value(image, corner, VEK_CHANNEL_ALPHA, &low), 1);
        EXPECT_EQ(low.value.uc[0], 40);
        ASSERT_EQ(vek_image_get_maximum_channel_value(image, diagonal, VEK_CHANNEL_ALPHA, &high), 1);
        EXPECT_EQ(high.value.uc[0], 40);
        ASSERT_EQ(vek_image_get_minimum_channel_value(image, diagonal, VEK_CHANNEL_ALPHA, &low), 1);
        EXPECT_EQ(low.value.uc[0], 10);
        // The list of images is variadic and ends at the nullptr, so the nullptr must stay last.
        vek_image_free_va(image, corner, diagonal, nullptr);
    }
    // An all-negative float alpha reports its own maximum; NaN never takes part.
    Vek_Image* negative = alpha_image<float>(VEK_FORMAT_RGBA, VEK_TYPE_F, 1, 3, {-3.0f, std::nanf(""), -1.5f});
    Vek_Pixel low{}, high{};
    ASSERT_EQ(vek_image_get_minimum_channel_value(negative, nullptr, VEK_CHANNEL_ALPHA, &low), 1);
    ASSERT_EQ(vek_image_get_maximum_channel_value(negative, nullptr, VEK_CHANNEL_ALPHA, &high), 1);
    EXPECT_EQ(low.value.f[0], -3.0f);
    // A maximum search that started at 0 would answer 0 here, because no element is above it.
    EXPECT_EQ(high.value.f[0], -1.5f);
    Vek_Image* wide = alpha_image<uint32_t>(VEK_FORMAT_BGRA, VEK_TYPE_UI, 1, 2, {4294967295u, 7u});
    ASSERT_EQ(vek_image_get_maximum_channel_value(wide, nullptr, VEK_CHANNEL_ALPHA, &high), 1);
    // 4294967295 is the largest 32-bit unsigned value. Read as signed it would be -1 and lose to
    // 7, and a float cannot hold it exactly.
    EXPECT_EQ(high.value.ui[0], 4294967295u);
    // Grey level keeps the whole-image search and its start values.
    Vek_Image* grey = unpack(VEK_FORMAT_GL, VEK_TYPE_F, 1, 2, [] {
        Bytes b(8);
        const float v[2] = {2.0f, 3.0f};
        std::memcpy(b.data(), v, 8);
        return b;
    }());
    ASSERT_EQ(vek_image_get_minimum_channel_value(grey, nullptr, VEK_CHANNEL_INTENSITY, &low), 1);
    ASSERT_EQ(vek_image_get_maximum_channel_value(grey, nullptr, VEK_CHANNEL_INTENSITY, &high), 1);
    // The pixels are 2 and 3, yet the minimum is 1: the grey-level float search starts at 1.0 and
    // neither pixel is below it. The alpha search has no such ceiling.
    EXPECT_EQ(low.value.f[0], 1.0f);
    EXPECT_EQ(high.value.f[0], 3.0f);
    vek_image_free_va(negative, wide, grey, nullptr);
}

// The level is a fraction of the full range for integer alpha and a plain value for float. The
// cases fix the rounding and NaN first, then come masks, separate and in-place results, an empty
// mask and the stride of the result.
TEST(ChannelRange, Threshold) {
    struct Case {
        uint32_t type;
        float level;
        // Kept as double so that one table serves three element types. A float such as 0.3f
        // survives the trip to double and back unchanged, so it still equals the level 0.3f
        // exactly.
        std::vector<double> alpha;
        Bytes expected;
    };
    // For bytes, 0.5 x 255 = 127.5, so 127 falls short and 128 passes; for unsigned short, 0.25 x
    // 65535 = 16383.75, so 16384 is the first to pass. A level below 0 lets even 0 through. In the
    // float row NaN gets a set bit: a bit is cleared where alpha is below the level, and NaN is
    // not below anything.
    const Case cases[] = {
        {VEK_TYPE_UC, 0.5f, {127, 128, 0, 255}, {0, 1, 0, 1}},
        {VEK_TYPE_UC, 1.0f, {254, 255, 0, 1}, {0, 1, 0, 0}},
        {VEK_TYPE_UC, -0.1f, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {VEK_TYPE_US, 0.25f, {16383, 16384, 65535, 0}, {0, 1, 1, 0}},
        {VEK_TYPE_F, 0.3f, {0.29f, 0.3f, std::nan(""), -1.0}, {0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " level " + std::to_string(c.level));
        Vek_Image* image = nullptr;
        // The template argument must agree with c.type, since alpha_image sizes its elements from
        // the first and labels the image with the second.
        if (c.type == VEK_TYPE_UC)
            image = alpha_image<uint8_t>(VEK_FORMAT_RGBA, c.type, 2, 2, {uint8_t(c.alpha[0]), uint8_t(c.alpha[1]),
                                                                         uint8_t(c.alpha[2]), uint8_t(c.alpha[3])});
        else if (c.type == VEK_TYPE_US)
            image = alpha_image<uint16_t>(VEK_FORMAT_BGRA, c.type, 2, 2,
                                          {uint16_t(c.alpha[0]), uint16_t(c.alpha[1]), uint16_t(c.alpha[2]),
                                           uint16_t(c.alpha[3])});
        else
            image = alpha_image<float>(VEK_FORMAT_RGBA, c.type, 2, 2, {float(c.alpha[0]), float(c.alpha[1]),
                                                                       float(c.alpha[2]), float(c.alpha[3])});
        Vek_Image* bits = vek_image_threshold_channel_q(image, nullptr, VEK_CHANNEL_ALPHA, c.level, nullptr);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(bits->type, VEK_TYPE_B);
        EXPECT_EQ(pack(bits), c.expected);
        vek_image_free_va(image, bits, nullptr);
    }

    // With a mask: a separate result keeps the untested bits set, an in-place one keeps them clear.
    Vek_Image* image = alpha_image<uint8_t>(VEK_FORMAT_RGBA, VEK_TYPE_UC, 2, 2, {0, 0, 0, 200});
    Vek_Image* mask = mask_of(2, 2, {1, 0, 0, 1});
    Vek_Image* other = unpack(VEK_FORMAT_RGB, VEK_TYPE_F, 5, 5, Bytes(300, 0));
    // other starts as a 5 x 5 float RGB image and is re-formed into a 2 x 2 one-bit result. Pixel
    // 0 is selected and fails, pixels 1 and 2 are not selected and read 1, and pixel 3 passes with
    // 200 against 128. This call must come before the in-place one, which overwrites mask.
    ASSERT_EQ(vek_image_threshold_channel_q(image, mask, VEK_CHANNEL_ALPHA, 0.5f, other), other);
    EXPECT_EQ(pack(other), (Bytes{0, 1, 1, 1}));
    ASSERT_EQ(vek_image_threshold_channel_q(image, mask, VEK_CHANNEL_ALPHA, 0.5f, mask), mask);
    EXPECT_EQ(pack(mask), (Bytes{0, 0, 0, 1}));

    // An empty mask window is no error: all ones, or the mask unchanged, whatever the format.
    Vek_Image* rgb = unpack(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 2, Bytes(12, 0));
    Vek_Image* none = mask_of(2, 2, {0, 0, 0, 0});
    // Thresholding RGB is otherwise refused, so success here shows that the empty window is
    // handled before the format and channel are looked at.
    Vek_Image* all = vek_image_threshold_channel_q(rgb, none, VEK_CHANNEL_RED, 0.5f, nullptr);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(pack(all), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(vek_image_threshold_channel_q(rgb, none, VEK_CHANNEL_RED, 0.5f, none), none);
    EXPECT_EQ(pack(none), (Bytes{0, 0, 0, 0}));

    // Whole 32-bit words per row.
    for (auto [width, stride] : {std::pair<uint32_t, uint32_t>{1, 4}, {32, 4}, {33, 8}, {64, 8}}) {
        Vek_Image* wide = alpha_image<uint8_t>(VEK_FORMAT_RGBA, VEK_TYPE_UC, 1, width, std::vector<uint8_t>(width, 1));
        Vek_Image* result = vek_image_threshold_channel_q(wide, nullptr, VEK_CHANNEL_ALPHA, 0.0f, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->stride, stride);
        EXPECT_EQ(result->width, width);
        vek_image_free_va(wide, result, nullptr);
    }
    vek_image_free_va(image, mask, other, rgb, none, all, nullptr);
}

// Each case makes one call that must fail, then checks the error records and that neither image
// nor mask has changed. Several inputs are wrong in two ways, and the code reported for them fixes
// the order of the checks.
TEST(ChannelRange, Refusals) {
    TraceOn tracing;
    const char* const kMin = "vek_image_get_minimum_channel_value";
    const char* const kThreshold = "vek_image_threshold_channel_q";
    Vek_Image* rgba = alpha_image<uint8_t>(VEK_FORMAT_RGBA, VEK_TYPE_UC, 2, 2, {1, 2, 3, 4});
    // The byte counts are height x width x elements x element size, so double RGBA needs 2 x 2 x 4
    // x 8 = 128.
    Vek_Image* rgba_d = unpack(VEK_FORMAT_RGBA, VEK_TYPE_D, 2, 2, Bytes(128, 0));
    Vek_Image* rgba_ui = unpack(VEK_FORMAT_RGBA, VEK_TYPE_UI, 2, 2, Bytes(64, 0));
    Vek_Image* rgba_s = unpack(VEK_FORMAT_RGBA, VEK_TYPE_S, 2, 2, Bytes(32, 0));
    Vek_Image* rgb = unpack(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 2, Bytes(12, 0));
    Vek_Image* gla = unpack(VEK_FORMAT_GLA, VEK_TYPE_UC, 2, 2, Bytes(8, 0));
    Vek_Image* grey = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 2, 2, Bytes(4, 0));
    Vek_Image* empty = unpack(VEK_FORMAT_RGBA, VEK_TYPE_UC, 0, 2, Bytes{});
    Vek_Image* none = mask_of(2, 2, {0, 0, 0, 0});
    Vek_Image* small = mask_of(2, 1, {1, 1});
    Vek_Image* bytes_mask = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 2, 2, Bytes(4, 1));

    struct Refusal {
        const char* what;
        bool threshold;
        Vek_Image* image;
        Vek_Image* mask;
        int32_t channel;
        // The first code belongs to the function the test called, and the later ones to the
        // functions below it that failed earlier.
        std::vector<int> codes; // newest first
    };
    // The row "mask of bytes before the format" pairs an RGB image with a byte mask and expects
    // the mask's codes, not the 39 that RGB gives alone. An empty mask appears only for the
    // minimum, because the threshold accepts one. Unsigned int appears only for the threshold,
    // because the range functions accept it.
    const Refusal refusals[] = {
        {"grey with alpha selector", false, grey, nullptr, VEK_CHANNEL_ALPHA, {7}},
        {"grey with a small mask", false, grey, small, 0, {7}},
        {"grey with a mask of bytes", false, grey, bytes_mask, 0, {1, 1, 1, 32}}, // through both search layers
        {"empty image", false, empty, nullptr, VEK_CHANNEL_ALPHA, {23}},
        {"empty mask", false, rgba, none, VEK_CHANNEL_ALPHA, {23}},
        {"mask of bytes", false, rgba, bytes_mask, VEK_CHANNEL_ALPHA, {1, 32}},
        {"mask of colour", false, rgba, rgb, VEK_CHANNEL_ALPHA, {1, 32}},
        {"mask of bytes before the format", false, rgb, bytes_mask, VEK_CHANNEL_ALPHA, {1, 32}},
        {"mask of another size", false, rgba, small, VEK_CHANNEL_ALPHA, {7}},
        {"rgb", false, rgb, nullptr, VEK_CHANNEL_ALPHA, {39}},
        {"grey with alpha", false, gla, nullptr, VEK_CHANNEL_ALPHA, {39}},
        {"red", false, rgba, nullptr, VEK_CHANNEL_RED, {41}},
        {"double", false, rgba_d, nullptr, VEK_CHANNEL_ALPHA, {38}},
        {"threshold of an empty image", true, empty, nullptr, VEK_CHANNEL_ALPHA, {23}},
        {"threshold with a small mask", true, rgba, small, VEK_CHANNEL_ALPHA, {7}},
        {"threshold with a mask of bytes", true, rgba, bytes_mask, VEK_CHANNEL_ALPHA, {1, 32}},
        {"threshold with a mask of colour", true, rgba, rgb, VEK_CHANNEL_ALPHA, {1, 32}},
        {"threshold of rgb", true, rgb, nullptr, VEK_CHANNEL_ALPHA, {39}},
        {"threshold of red", true, rgba, nullptr, VEK_CHANNEL_RED, {41}},
        {"threshold of unsigned int", true, rgba_ui, nullptr, VEK_CHANNEL_ALPHA, {38}},
        {"threshold of double", true, rgba_d, nullptr, VEK_CHANNEL_ALPHA, {38}},
        {"threshold of short", true, rgba_s, nullptr, VEK_CHANNEL_ALPHA, {1, 1, 38}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const Bytes before = pack(r.image);
        const Bytes mask_before = r.mask ? pack(r.mask) : Bytes{};
        // Flushed after the snapshots and just before the call, so that the records read below
        // come from this call alone.
        vek_err_flush_trace();
        if (r.threshold) {
            // A result the call formed is released (ASan checks).
            EXPECT_EQ(vek_image_threshold_channel_q(r.image, r.mask, r.channel, 0.5f, nullptr), nullptr);
        } else {
            Vek_Pixel result{};
            EXPECT_EQ(vek_image_get_minimum_channel_value(r.image, r.mask, r.channel, &result), 0);
        }
        const auto entries = trace();
        // The size is checked before entries is indexed. A failed ASSERT would leave the test and
        // skip the remaining cases, while this reports the shortfall and goes on. Extra older
        // records are tolerated, as only the first codes.size() are compared.
        if (entries.size() < r.codes.size()) {
            ADD_FAILURE() << entries.size() << " records, " << r.codes.size() << " expected";
            continue;
        }
        for (size_t k = 0; k < r.codes.size(); ++k) EXPECT_EQ(entries[k].code, r.codes[k]) << k;
        EXPECT_EQ(entries[0].name, r.threshold ? kThreshold : kMin);
        EXPECT_EQ(pack(r.image), before);
        if (r.mask) {
            EXPECT_EQ(pack(r.mask), mask_before);
        }
    }
    // A mask of bytes is refused before a given result is re-formed, or, in place, before it is written.
    Vek_Image* given = mask_of(1, 1, {0});
    // given is 1 x 1 and would become 2 x 2 if it were re-formed, so its height below tells
    // whether it was touched. bytes_mask is mask and result at once, which is the in-place case.
    for (Vek_Image* result : {given, bytes_mask}) {
        const Bytes before = pack(result);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_threshold_channel_q(rgba, bytes_mask, VEK_CHANNEL_ALPHA, 0.5f, result), nullptr);
        ASSERT_EQ(trace().size(), 2u);
        EXPECT_EQ(trace()[1].code, VEK_ERR_ILLEGAL_ARGUMENT);
        EXPECT_EQ(pack(result), before);
    }
    EXPECT_EQ(given->height, 1u);
    EXPECT_EQ(bytes_mask->type, VEK_TYPE_UC);
    vek_image_free(given);
    // The threshold result may not be the image.
    vek_err_flush_trace();
    // A result is re-formed as a one-bit image, which would destroy the alpha still to be read.
    EXPECT_EQ(vek_image_threshold_channel_q(rgba, nullptr, VEK_CHANNEL_ALPHA, 0.5f, rgba), nullptr);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(rgba->format, VEK_FORMAT_RGBA);
    vek_image_free_va(rgba, rgba_d, rgba_ui, rgba_s, rgb, gla, grey, empty, none, small, bytes_mask, nullptr);
}

// A record formed without a pixel block has null rows: the alpha range and threshold refuse it as empty, as
// the grey-level search does, for every element type (the float four-lane scan among them). A mask without
// pixels selects nothing.
TEST(ChannelRange, ImagesWithoutPixelsAreRefused) {
    TraceOn tracing;
    // Passes 0 for the allocation flag and null for the pixel block. The stride is the valid
    // minimum for the format and type, so the missing pixels are the only ground for refusal.
    // Width 9 is two groups of four and one pixel over.
    auto bare = [](uint32_t format, uint32_t type) {
        return vek_image_form_gen(nullptr, format, type, 3, 9, uint32_t(vek_image_min_stride(format, type, 9, 0)), 0,
                                  nullptr, 0, nullptr, 0);
    };
    // All 27 bits are set, so a refusal under this mask cannot come from an empty selection.
    Vek_Image* mask = mask_of(3, 9, Bytes(27, 1));
    const Vek_Image* const masks[] = {nullptr, mask};
    Vek_Image* bare_mask = bare(VEK_FORMAT_GL, VEK_TYPE_B);
    for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_UI, VEK_TYPE_F}) {
        for (uint32_t format : {VEK_FORMAT_RGBA, VEK_FORMAT_GL}) {
            Vek_Image* image = bare(format, type);
            for (const Vek_Image* with : masks) {
                SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(type) + (with ? " masked" : ""));
                const int32_t channel = format == VEK_FORMAT_GL ? VEK_CHANNEL_INTENSITY : VEK_CHANNEL_ALPHA;
                Vek_Pixel result{};
                vek_err_flush_trace();
                EXPECT_EQ(vek_image_get_minimum_channel_value(image, with, channel, &result), 0);
                EXPECT_EQ(vek_image_get_maximum_channel_value(image, with, channel, &result), 0);
                ASSERT_FALSE(trace().empty());
                // Records come newest first, so back() is the oldest: the point where the minimum
                // call first failed. Grey level goes through further search layers that add their
                // own records, so the total is not checked here.
                EXPECT_EQ(trace().back().code, VEK_ERR_EMPTY_IMAGE);
                // The threshold below asks for alpha, which grey level lacks, and it refuses
                // unsigned int for its type. Either would hide the check for missing pixels.
                if (format == VEK_FORMAT_GL || type == VEK_TYPE_UI) continue;
                vek_err_flush_trace();
                EXPECT_EQ(vek_image_threshold_channel_q(image, with, VEK_CHANNEL_ALPHA, 0.5f, nullptr), nullptr);
                ASSERT_EQ(trace().size(), 1u);
                EXPECT_EQ(trace()[0].code, VEK_ERR_EMPTY_IMAGE);
            }
            vek_image_free(image);
        }
    }
    Vek_Image* image = alpha_image<float>(VEK_FORMAT_RGBA, VEK_TYPE_F, 3, 9, std::vector<float>(27, 0.25f));
    Vek_Pixel result{};
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_get_maximum_channel_value(image, bare_mask, VEK_CHANNEL_ALPHA, &result), 0);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_EMPTY_IMAGE);
    // Every alpha is 0.25, below the level 0.5, yet all 27 bits come back set: the mask selects
    // nothing, so no pixel is tested. The maximum above has no value to give in that case and
    // fails instead.
    Vek_Image* bits = vek_image_threshold_channel_q(image, bare_mask, VEK_CHANNEL_ALPHA, 0.5f, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(pack(bits), Bytes(27, 1));
    vek_image_free_va(image, bits, mask, bare_mask, nullptr);
}

// Rows at any stride: float alpha is read through unaligned loads, in the four-pixel groups and at the row's
// end, with the values a plain scan gives.
TEST(ChannelRange, FloatAlphaAtOddStrides) {
    std::mt19937 random(31);
    for (uint32_t padding : {1u, 2u, 3u}) {
        // Width 1 has only a row end, 5 is one group of four and one pixel, and 11 is two groups
        // and three pixels.
        for (uint32_t width : {1u, 5u, 11u}) {
            SCOPED_TRACE("padding " + std::to_string(padding) + " width " + std::to_string(width));
            const uint32_t height = 3;
            std::vector<float> alpha(height * width);
            // Gives -125 to 125 in steps of 1/8. The cast to int comes before the subtraction,
            // because in unsigned arithmetic a remainder below 1000 would wrap to a huge number.
            for (auto& a : alpha) a = float(int(random() % 2001) - 1000) / 8.0f;
            Bytes bytes(alpha.size() * 16, 0);
            for (size_t p = 0; p < alpha.size(); ++p) std::memcpy(bytes.data() + 16 * p + 12, &alpha[p], 4);
            Vek_Image* image = unpack(VEK_FORMAT_RGBA, VEK_TYPE_F, height, width, bytes, padding);
            Bytes selected(alpha.size());
            for (auto& b : selected) b = random() % 3 != 0;
            // At least one bit must be set, or the range functions would refuse the mask as empty
            // and return 0.
            selected[alpha.size() - 1] = 1;
            Vek_Image* mask = mask_of(height, width, selected);
            const Vek_Image* const masks[] = {nullptr, mask};
            for (const Vek_Image* with : masks) {
                float low = FLT_MAX, high = -FLT_MAX;
                for (size_t k = 0; k < alpha.size(); ++k) {
                    if (with && !selected[k]) continue;
                    low = std::min(low, alpha[k]);
                    high = std::max(high, alpha[k]);
                }
                Vek_Pixel ours_low{}, ours_high{};
                ASSERT_EQ(vek_image_get_minimum_channel_value(image, with, VEK_CHANNEL_ALPHA, &ours_low), 1);
                ASSERT_EQ(vek_image_get_maximum_channel_value(image, with, VEK_CHANNEL_ALPHA, &ours_high), 1);
                EXPECT_EQ(ours_low.value.f[0], low);
                EXPECT_EQ(ours_high.value.f[0], high);
            }
            vek_image_free_va(image, mask, nullptr);
        }
    }
}

// Makes the first allocation fail, then the second, and so on, until the call needs fewer
// allocations than the number set and succeeds. With four allocations, 1 to 4 would fail and 5
// succeed. The limit of 20 ends the loop if success never comes.
TEST(ChannelRange, ThresholdAllocationFailures) {
    TraceOn tracing;
    Vek_Image* image = alpha_image<uint8_t>(VEK_FORMAT_BGRA, VEK_TYPE_UC, 3, 40, std::vector<uint8_t>(120, 5));
    bool succeeded = false;
    for (int64_t failing = 1; !succeeded && failing < 20; ++failing) {
        vek_detail::set_allocation_failure(failing);
        Vek_Image* result = vek_image_threshold_channel_q(image, nullptr, VEK_CHANNEL_ALPHA, 0.5f, nullptr);
        // Zero switches the injected failure off, so that it cannot hit an allocation made outside
        // the call under test.
        vek_detail::set_allocation_failure(0);
        succeeded = result != nullptr;
        if (result) vek_image_free(result);
    }
    EXPECT_TRUE(succeeded);
    vek_image_free(image);
}

// minMaxLoc under a mask and compare(alpha, level, CMP_GE) on the extracted alpha give our values and bits.
TEST(ChannelRange, MatchesOpenCV) {
    cv::setNumThreads(1);
    std::mt19937 random(5);
    // 37 columns spill five bits into a second 32-bit mask word and are not a multiple of four.
    const uint32_t height = 19, width = 37;
    Bytes mask_bits(height * width);
    for (auto& b : mask_bits) b = random() % 3 != 0;
    Vek_Image* mask = mask_of(height, width, mask_bits);
    cv::Mat cv_mask(int(height), int(width), CV_8U);
    // OpenCV takes a byte mask in which nonzero means selected. A freshly created Mat has no gaps
    // between rows, so one running index reaches every element.
    for (uint32_t k = 0; k < height * width; ++k) cv_mask.data[k] = mask_bits[k] ? 255 : 0;
    for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
        SCOPED_TRACE(type);
        const int depth = type == VEK_TYPE_UC ? CV_8U : type == VEK_TYPE_US ? CV_16U : CV_32F;
        cv::Mat rgba(int(height), int(width), CV_MAKETYPE(depth, 4));
        // The upper bound of randu is exclusive, so 256 and 65536 cover the full integer ranges.
        if (type == VEK_TYPE_F)
            cv::randu(rgba, cv::Scalar::all(-1.0), cv::Scalar::all(1.0));
        else
            cv::randu(rgba, cv::Scalar::all(0), cv::Scalar::all(type == VEK_TYPE_UC ? 256 : 65536));
        const size_t row = size_t(width) * rgba.elemSize();
        Bytes bytes(row * height);
        for (uint32_t r = 0; r < height; ++r) std::memcpy(bytes.data() + r * row, rgba.ptr(int(r)), row);
        Vek_Image* image = unpack(VEK_FORMAT_RGBA, type, height, width, bytes, 8);
        cv::Mat alpha;
        // minMaxLoc takes a mask only with single-channel input, so alpha, channel 3, is copied
        // out first.
        cv::extractChannel(rgba, alpha, 3);
        double low = 0, high = 0;
        cv::minMaxLoc(alpha, &low, &high, nullptr, nullptr, cv_mask);
        Vek_Pixel ours_low{}, ours_high{};
        ASSERT_EQ(vek_image_get_minimum_channel_value(image, mask, VEK_CHANNEL_ALPHA, &ours_low), 1);
        ASSERT_EQ(vek_image_get_maximum_channel_value(image, mask, VEK_CHANNEL_ALPHA, &ours_high), 1);
        // A double holds every value of these three types exactly, so the comparisons with
        // OpenCV's double results need no tolerance.
        auto as_double = [type](const Vek_Pixel& p) {
            return type == VEK_TYPE_UC ? double(p.value.uc[0]) : type == VEK_TYPE_US ? double(p.value.us[0])
                                                                                     : double(p.value.f[0]);
        };
        EXPECT_EQ(as_double(ours_low), low);
        EXPECT_EQ(as_double(ours_high), high);

        // Levels as the conversion gives them: 0.5 -> 128 (uc), 0.25 -> 16384 (us), floats as they are.
        const float level = type == VEK_TYPE_US ? 0.25f : type == VEK_TYPE_UC ? 0.5f : 0.125f;
        const double converted = type == VEK_TYPE_UC ? 128 : type == VEK_TYPE_US ? 16384 : 0.125;
        cv::Mat kept;
        cv::compare(alpha, converted, kept, cv::CMP_GE);
        Vek_Image* bits = vek_image_threshold_channel_q(image, mask, VEK_CHANNEL_ALPHA, level, nullptr);
        ASSERT_NE(bits, nullptr);
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t c = 0; c < width; ++c) {
                // A separate result has ones wherever the mask is clear, so only selected pixels
                // follow OpenCV's answer. The random values contain no NaN, for which CMP_GE gives
                // 0 but the threshold sets the bit.
                const bool expected = !mask_bits[r * width + c] || kept.at<uint8_t>(int(r), int(c)) != 0;
                ASSERT_EQ(bit_at(bits, r, c), expected) << r << "," << c;
            }
        vek_image_free_va(image, bits, nullptr);
    }
    vek_image_free(mask);
}

// Float alpha with signed zeros, NaN and infinities under random masks, at widths around the four-pixel groups
// and the 32-pixel mask words: the same bits as a plain scan of the selected pixels in row order, which keeps
// the first of two equal values (so the first selected zero when zero is the extreme).
TEST(ChannelRange, FloatAlphaExtremesKeepThePlainScanBits) {
    std::mt19937 random(23);
    const float palette[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, std::nanf(""), INFINITY, -INFINITY, FLT_MAX, -FLT_MAX};
    int zero_results = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const uint32_t height = 1 + random() % 4, width = 1 + random() % 70;
        // Mostly zeros and one sign of values, so that zero is often the extreme.
        const int spread = trial % 3 == 0 ? 10 : 3;
        std::vector<float> alpha(uint64_t(height) * width);
        for (auto& a : alpha) a = palette[random() % spread];
        // Odd trials turn 1 into -1, which makes zero the likely maximum instead of the likely
        // minimum.
        if (trial % 2) for (auto& a : alpha) if (a == 1.0f) a = -1.0f;
        Bytes bits(alpha.size());
        for (auto& b : bits) b = random() % 4 != 0;
        bits[random() % bits.size()] = 1;
        Vek_Image* image = alpha_image<float>(VEK_FORMAT_RGBA, VEK_TYPE_F, height, width, alpha);
        Vek_Image* mask = mask_of(height, width, bits);
        // These starts are also the answers when nothing selected beats them. If only NaN is
        // selected, the results are FLT_MAX and -FLT_MAX; if only +infinity is, low stays FLT_MAX
        // and high becomes infinity. The library must still return 1 with the same values.
        float low = FLT_MAX, high = -FLT_MAX;
        for (size_t k = 0; k < alpha.size(); ++k) {
            if (!bits[k]) continue;
            // The strict comparison matters: -0.0 < 0.0 is false, so the zero met first keeps its
            // sign, and a comparison with NaN is false too.
            if (alpha[k] < low) low = alpha[k];
            if (alpha[k] > high) high = alpha[k];
        }
        zero_results += (low == 0) + (high == 0);
        Vek_Pixel ours_low{}, ours_high{};
        ASSERT_EQ(vek_image_get_minimum_channel_value(image, mask, VEK_CHANNEL_ALPHA, &ours_low), 1);
        ASSERT_EQ(vek_image_get_maximum_channel_value(image, mask, VEK_CHANNEL_ALPHA, &ours_high), 1);
        // Compared as bytes because == treats 0.0 and -0.0 as equal and would miss a wrong sign.
        ASSERT_EQ(std::memcmp(&ours_low.value.f[0], &low, 4), 0) << "trial " << trial << ": " << ours_low.value.f[0];
        ASSERT_EQ(std::memcmp(&ours_high.value.f[0], &high, 4), 0) << "trial " << trial << ": " << ours_high.value.f[0];
        vek_image_free_va(image, mask, nullptr);
    }
    // Guards the test itself: without enough zero extremes, the rule about the first zero would
    // hardly be exercised. Each trial can add up to two.
    EXPECT_GT(zero_results, 40);
}

} // namespace
