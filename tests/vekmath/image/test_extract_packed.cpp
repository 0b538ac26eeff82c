// Tests of window extraction of the padded RGB, RGB with two-bit alpha and vector-field layouts.
#include <gtest/gtest.h>

#include <random>

#include "pixel_test_support.h"

namespace {

using namespace pixel_test;
using namespace pixel_test::names;

// rgbx uc read as one little-endian word: X, B, G, R from the lowest byte up.
constexpr double bytes_xbgr(uint32_t x, uint32_t b, uint32_t g, uint32_t r) { return x | b << 8 | g << 16 | r << 24; }
// rgbx and rgbas ui10: R in bits 22-31, G in 12-21, B in 2-11, X or the alpha in 0-1.
constexpr double fields(uint32_t r, uint32_t g, uint32_t b, uint32_t low) { return low | b << 2 | g << 12 | r << 22; }

TEST(ExtractPacked, ConvertsEachChannel) {
    const ValueCase cases[] = {
        // Into the padded layout: X is zero, an alpha dropped.
        {RGB, UC, {255, 128, 1}, RGBX, UC, {bytes_xbgr(0, 1, 128, 255)}, false, true},
        {RGB, UC, {255, 128, 1}, RGBX, UI10, {fields(1020, 512, 4, 0)}, false, true},
        {RGB, US, {65535, 32896, 257}, RGBX, UC, {bytes_xbgr(0, 1, 128, 255)}, false, true},
        {RGB, US, {65535, 64, 63}, RGBX, UI10, {fields(1023, 1, 0, 0)}, false, true},
        {RGBA, UC, {255, 128, 1, 77}, RGBX, UC, {bytes_xbgr(0, 1, 128, 255)}, false, true},
        {RGBA, US, {65535, 64, 63, 65535}, RGBX, UI10, {fields(1023, 1, 0, 0)}, false, true},
        // Out of it: X ignored.
        {RGBX, UI10, {fields(1023, 512, 3, 3)}, RGB, UC, {255, 128, 0}, true, false},
        {RGBX, UI10, {fields(1023, 512, 3, 3)}, RGB, US, {65472, 32768, 192}, true, false},
        {RGBX, UC, {bytes_xbgr(0xAA, 1, 128, 255)}, RGB, UC, {255, 128, 1}, true, false},
        {RGBX, UC, {bytes_xbgr(0xAA, 1, 128, 255)}, RGB, US, {65535, 32896, 257}, true, false},
        // Between the two padded types: X becomes zero.
        {RGBX, UC, {bytes_xbgr(0xAA, 1, 128, 255)}, RGBX, UI10, {fields(1020, 512, 4, 0)}, true, true},
        {RGBX, UI10, {fields(1023, 512, 3, 3)}, RGBX, UC, {bytes_xbgr(0, 0, 128, 255)}, true, true},
        // Into the two-bit alpha: the top two bits of an alpha, or 3 for RGB.
        {RGBA, UC, {255, 255, 255, 63}, RGBAS, UI10, {fields(1020, 1020, 1020, 0)}, false, true},
        {RGBA, UC, {255, 255, 255, 64}, RGBAS, UI10, {fields(1020, 1020, 1020, 1)}, false, true},
        {RGBA, US, {0, 65535, 64, 49151}, RGBAS, UI10, {fields(0, 1023, 1, 2)}, false, true},
        {RGB, US, {65535, 0, 64}, RGBAS, UI10, {fields(1023, 0, 1, 3)}, false, true},
        {RGB, UC, {1, 2, 3}, RGBAS, UI10, {fields(4, 8, 12, 3)}, false, true},
        // Out of it: the alpha shifted up, 3 giving 192 or 49152.
        {RGBAS, UI10, {fields(1023, 4, 1, 3)}, RGBA, UC, {255, 1, 0, 192}, true, false},
        {RGBAS, UI10, {fields(1023, 4, 1, 3)}, RGBA, US, {65472, 256, 64, 49152}, true, false},
        {RGBAS, UI10, {fields(0, 0, 0, 0)}, RGBA, UC, {0, 0, 0, 0}, true, false},
        {RGBAS, UI10, {fields(512, 0, 0, 1)}, RGBA, US, {32768, 0, 0, 16384}, true, false},
        // The vector field: x and y bit for bit, nothing clamped; a signalling NaN keeps its payload.
        {RGB, F, {0x3E800000, 0xC0000000, 0x40E00000}, VF2, F, {0x3E800000, 0xC0000000}, true, true},
        {RGB, F, {0x7FA00001, 0xFF800000, 0x3F800000}, VF2, F, {0x7FA00001, 0xFF800000}, true, true},
        {VF2, F, {0x3FC00000, 0xBF000000}, RGB, F, {0x3FC00000, 0xBF000000, 0}, true, true},
        {VF2, F, {0x7FA00001, 0x80000000}, RGB, F, {0x7FA00001, 0x80000000, 0}, true, true},
    };
    for (const ValueCase& c : cases) check_value_case(c);
}

TEST(ExtractPacked, RefusesTypePairs) {
    const Refused cases[] = {
        {RGB, UI, RGBX, UC, "extract_rgb_to_rgbx", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGB, F, RGBX, UI10, "extract_rgb_to_rgbx", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBA, I, RGBX, UC, "extract_rgba_to_rgbx", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBA, UI12, RGBX, UC, "extract_rgba_to_rgbx", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBX, UC, RGB, F, "extract_rgbx_to_rgb", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGBX, UI10, RGB, I, "extract_rgbx_to_rgb", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGBX, UC, RGB, S, "extract_rgbx_to_rgb", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGB, F, RGBAS, UI10, "extract_rgb_to_rgbas", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGB, D, RGBAS, UI10, "extract_rgb_to_rgbas", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBA, UI12, RGBAS, UI10, "extract_rgba_to_rgbas", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBA, I, RGBAS, UI10, "extract_rgba_to_rgbas", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGBAS, UI10, RGBA, F, "extract_rgbas_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGBAS, UI10, RGBA, UI12, "extract_rgbas_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGB, D, VF2, D, "extract_rgb_to_vfield2D", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGB, UC, VF2, F, "extract_rgb_to_vfield2D", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGB, F, VF2, D, "extract_rgb_to_vfield2D", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGB, F, VF2, S, "extract_rgb_to_vfield2D", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {VF2, D, RGB, D, "extract_vfield2D_to_rgb", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {VF2, S, RGB, F, "extract_vfield2D_to_rgb", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {VF2, F, RGB, D, "extract_vfield2D_to_rgb", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {VF2, F, RGB, UC, "extract_vfield2D_to_rgb", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {VF2, D, VF2, D, "extract_vfield2D", VEK_ERR_NOT_IMPLEMENTED},
        {VF2, S, VF2, F, "extract_vfield2D", VEK_ERR_NOT_IMPLEMENTED},
        {VF2, F, VF2, D, "extract_vfield2D", VEK_ERR_NOT_IMPLEMENTED},
        {VF2, I, VF2, I, "extract_vfield2D", VEK_ERR_NOT_IMPLEMENTED},
    };
    for (const Refused& c : cases) check_refused(c);
}

// A vector field of doubles has no view either.
TEST(ExtractPacked, RefusesDoubleVectorFieldView) { check_refused_view(VF2, D, "extract_vfield2D"); }

TEST(ExtractPacked, ViewsAndCopiesWithinOneType) {
    const std::pair<uint32_t, uint32_t> pairs[] = {{RGBX, UC}, {RGBX, UI10}, {RGBAS, UI10}, {VF2, F}};
    for (const auto& [format, type] : pairs) {
        check_view(format, type);
        check_block_copy(format, type);
    }
}

TEST(ExtractPacked, WritesOnlyTheWindow) {
    const uint32_t cases[][4] = {
        {RGB, UC, RGBX, UC},     {RGBA, US, RGBX, UI10}, {RGBX, UI10, RGB, US}, {RGBX, UC, RGBX, UI10},
        {RGBX, UI10, RGBX, UC},  {RGB, UC, RGBAS, UI10}, {RGBA, US, RGBAS, UI10}, {RGBAS, UI10, RGBA, US},
        {RGB, F, VF2, F},        {VF2, F, RGB, F},
    };
    for (const auto& c : cases) check_writes_only_window(c[0], c[1], c[2], c[3]);
}

// Round trips over a window of distinct pixels: the 8-bit colours survive the ten-bit fields unchanged, an
// opaque alpha comes back as 192, and the vector field keeps R and G with B zero.
TEST(ExtractPacked, RoundTripsKeepColours) {
    std::mt19937 random(7);
    struct Trip {
        uint32_t format, type, via_format, via_type, back_format, back_type;
    };
    const Trip trips[] = {
        {RGBX, UC, RGBX, UI10, RGBX, UC}, {RGB, UC, RGBX, UI10, RGB, UC},
        {RGBA, UC, RGBX, UC, RGB, US},    {RGB, UC, RGBAS, UI10, RGBA, UC},
        {RGB, F, VF2, F, RGB, F},
    };
    for (const Trip& t : trips) {
        SCOPED_TRACE(std::to_string(t.format) + "/" + std::to_string(t.type) + " via " +
                     std::to_string(t.via_format) + "/" + std::to_string(t.via_type));
        Vek_Image* source = form_padded(t.format, t.type, 6, 7, 2);
        for (uint32_t r = 0; r < 6; ++r)
            for (uint32_t c = 0; c < 7; ++c) {
                unsigned char* px = pixel_at(source, r, c);
                const uint64_t size = vek_image_pixel_size(t.format, t.type);
                if (t.type == F)
                    for (uint32_t k = 0; k < 3; ++k) set_channel(source, r, c, k, double(random() % 2001) / 100 - 10);
                else
                    for (uint64_t b = 0; b < size; ++b) px[b] = uint8_t(random());
            }
        Vek_Image* via = vek_image_extract_q(source, 1, 2, 4, 5, t.via_format, t.via_type, 1, nullptr);
        ASSERT_NE(via, nullptr);
        Vek_Image* back = vek_image_extract_q(via, 0, 0, 4, 5, t.back_format, t.back_type, 1, nullptr);
        ASSERT_NE(back, nullptr);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 5; ++c) {
                const unsigned char* in = pixel_at(source, r + 1, c + 2);
                const unsigned char* out = pixel_at(back, r, c);
                if (t.format == RGBX) {
                    EXPECT_EQ(out[0], 0) << r << "," << c;
                    for (int b = 1; b < 4; ++b) EXPECT_EQ(out[b], in[b]) << r << "," << c;
                } else if (t.back_type == US) {
                    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(channel(back, r, c, k), 257.0 * in[k]);
                } else if (t.type == F) {
                    for (uint32_t k = 0; k < 2; ++k)
                        EXPECT_EQ(channel(back, r, c, k), channel(source, r + 1, c + 2, k));
                    EXPECT_EQ(channel(back, r, c, 2), 0.0);
                } else {
                    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(out[k], in[k]) << r << "," << c;
                    if (t.back_format == RGBA) {
                        EXPECT_EQ(out[3], 192);
                    }
                }
            }
        vek_image_free(back);
        vek_image_free(via);
        vek_image_free(source);
    }
}

} // namespace
