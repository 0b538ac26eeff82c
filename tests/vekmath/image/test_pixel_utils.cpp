// Tests of the pixel utilities: scale factors, offset, scale and division of pixels, the zero pixel, format
// names, alpha pairs and bits per pixel, with the codes and names of their failures.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pixel_test_support.h"
#include "vekmath/image/pixel_rules.h"
#include "vekmath/image/pixel_utils.h"

namespace {

using pixel_test::Expected;
using pixel_test::expect_trace;
using pixel_test::pixel_value;
using vek_test::TraceOn;
using vek_test::trace;
using vek_test::trace_entry;

// The first argument is the source type and the second the target, so rows are sources and columns
// targets. Integer pairs use the ratio of their maxima, such as 65535 / 255 = 257 for uc to us.
TEST(PixelUtils, ScaleFactors) {
    TraceOn on;
    const uint32_t t[] = {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_UI, VEK_TYPE_F, VEK_TYPE_D};
    // No real factor is negative, so -1 can mark the pairs that must fail with DBL_MAX and a trace
    // entry: ui to f, f to us and d to us.
    const double none = -1;
    const double factors[5][5] = {
        {1, 257, 16843009, 0.00392156862745098, 0.00392156862745098},
        {0.0038910505836575876, 1, 65537, 1.5259021896696422e-05, 1.5259021896696422e-05},
        {5.937181414556033e-08, 1.5258556235409006e-05, 1, none, 2.3283064370807974e-10},
        {255, none, 4294967295, 1, 1},
        {255, none, 4294967295, 1, 1},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            // The trace is emptied before every call, so that the checks below see only what this
            // pair recorded.
            vek_err_flush_trace();
            const double got = vek_image_convert_scale(t[r], t[c]);
            if (factors[r][c] == none) {
                EXPECT_EQ(got, DBL_MAX) << r << "," << c;
                expect_trace({{"vek_image_convert_scale", VEK_ERR_ILLEGAL_IMAGE_TYPE}});
            } else {
                EXPECT_EQ(got, factors[r][c]) << r << "," << c;
                EXPECT_EQ(vek_test::trace_count(), 0);
            }
        }
    // Equal types give 1 whatever the type; other sources 39, other targets of a known source 38.
    for (uint32_t type : {0u, 2u, 4u, 12u, 13u, 99u}) EXPECT_EQ(vek_image_convert_scale(type, type), 1.0);
    // The target is a valid one here, which shows that an unknown source is reported with the
    // format code, not the type code.
    for (uint32_t source : {2u, 4u, 12u, 15u, 99u}) { // s, i, bool, ui10, none
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_convert_scale(source, VEK_TYPE_UC), DBL_MAX);
        expect_trace({{"vek_image_convert_scale", VEK_ERR_ILLEGAL_IMAGE_FORMAT}});
    }
    for (uint32_t target : {2u, 4u, 12u, 99u}) { // s, i, bool, none
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_convert_scale(VEK_TYPE_D, target), DBL_MAX);
        expect_trace({{"vek_image_convert_scale", VEK_ERR_ILLEGAL_IMAGE_TYPE}});
    }
    // This reads the entry left by the last refused call, so nothing may flush the trace in
    // between.
    EXPECT_EQ(trace_entry(1).file, "image\\pixel");
}

// Integer channels are divided by their maximum, changed on that 0 to 1 scale and converted back
// with truncation and clamping. An offset of 0.1 thus means a tenth of the full range whatever the
// element type.
TEST(PixelUtils, OffsetScaleAndDivideOnTheNormalisedScale) {
    Vek_Pixel p = pixel_value(VEK_FORMAT_GL, VEK_TYPE_UC, 0);
    p.value.uc[0] = 200;
    // The type starts as 0, which is not uc, so the check below shows that the call sets the type
    // of its result.
    Vek_Pixel out = pixel_value(0, 0, 0);
    ASSERT_EQ(vek_image_offset_pixel_q(&p, 0.1, &out), 1);
    EXPECT_EQ(out.format, VEK_FORMAT_GL);
    EXPECT_EQ(out.type, VEK_TYPE_UC);
    EXPECT_EQ(out.value.uc[0], 226); // trunc((200/255 + 0.1) x 256)

    // Alpha stays; colour saturates at both ends: 10 gives trunc((10/255 + 0.5) x 256) = 138.
    Vek_Pixel rgba = pixel_value(VEK_FORMAT_RGBA, VEK_TYPE_UC, 0);
    const uint8_t channels[4] = {250, 10, 128, 77};
    std::memcpy(rgba.value.uc, channels, 4);
    ASSERT_EQ(vek_image_offset_pixel_q(&rgba, 0.5, &out), 1);
    EXPECT_EQ(std::vector<int>(out.value.uc, out.value.uc + 4), (std::vector<int>{255, 138, 255, 77}));
    // For 250 the result is trunc((250/255 - 0.5) x 256) = trunc(122.98) = 122. For 128 only about
    // 0.002 is left, which truncates to 0, and 10 falls below zero and is clamped.
    ASSERT_EQ(vek_image_offset_pixel_q(&rgba, -0.5, &out), 1);
    EXPECT_EQ(std::vector<int>(out.value.uc, out.value.uc + 4), (std::vector<int>{122, 0, 0, 77}));

    // In place, on a grey-alpha pixel: only the grey value is divided.
    Vek_Pixel gla = pixel_value(VEK_FORMAT_GLA, VEK_TYPE_US, 0);
    gla.value.us[0] = 65535;
    gla.value.us[1] = 1000;
    // Source and destination are the same pixel, so the result must not depend on a channel that
    // has already been overwritten. 65535 is 1.0 on the normalised scale, and 0.25 x 65536 =
    // 16384.
    ASSERT_EQ(vek_image_divide_pixel_q(&gla, 4.0, &gla), 1);
    EXPECT_EQ(gla.value.us[0], 16384);
    EXPECT_EQ(gla.value.us[1], 1000);

    // Floating point is not clamped; a NaN divisor reaches the channels.
    Vek_Pixel grey_d = pixel_value(VEK_FORMAT_GL, VEK_TYPE_D, 0);
    grey_d.value.d[0] = 3.0;
    ASSERT_EQ(vek_image_scale_pixel_q(&grey_d, 2.5, &out), 1);
    EXPECT_EQ(out.value.d[0], 7.5);
    ASSERT_EQ(vek_image_divide_pixel_q(&grey_d, std::nan(""), &out), 1);
    EXPECT_TRUE(std::isnan(out.value.d[0]));

    // Every component of a vector field; a 16-bit component below -1 takes the minimum.
    Vek_Pixel v3 = pixel_value(VEK_FORMAT_VFIELD3D, VEK_TYPE_D, 0);
    v3.value.d[0] = 1;
    v3.value.d[1] = -2;
    v3.value.d[2] = 0.25;
    // This call also works in place, on three components, and -4 and 8 show that doubles leave the
    // range from -1 to 1 unclamped.
    ASSERT_EQ(vek_image_scale_pixel_q(&v3, -4, &v3), 1);
    EXPECT_EQ(std::vector<double>(v3.value.d, v3.value.d + 3), (std::vector<double>{-4, 8, -1}));
    Vek_Pixel v2 = pixel_value(VEK_FORMAT_VFIELD2D, VEK_TYPE_S, 0);
    // -20000/32767 x 2 is about -1.22, below -1, so the expected value is the minimum -32768.
    v2.value.s[0] = -20000;
    v2.value.s[1] = 8192;
    ASSERT_EQ(vek_image_scale_pixel_q(&v2, 2, &out), 1);
    EXPECT_EQ(out.value.s[0], -32768);
    EXPECT_EQ(out.value.s[1], 16384); // 16384/32767 x 32768, truncated
    // BGRA keeps its fourth channel.
    Vek_Pixel bgra = pixel_value(VEK_FORMAT_BGRA, VEK_TYPE_F, 0);
    const float bgra_channels[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    std::memcpy(bgra.value.f, bgra_channels, sizeof bgra_channels);
    // The third channel goes from 1.0 to 2.0, so float colours are not clamped either, while 0.75
    // in the alpha position stays.
    ASSERT_EQ(vek_image_scale_pixel_q(&bgra, 2, &out), 1);
    EXPECT_EQ(std::vector<float>(out.value.f, out.value.f + 4), (std::vector<float>{1.0f, 0.5f, 2.0f, 0.75f}));
}

// Each case lists the whole error trace, outermost function first. Code 1 marks a function that
// failed because a call inside it failed, and the last entry carries the actual reason.
TEST(PixelUtils, OffsetScaleAndDivideFailures) {
    TraceOn on;
    struct Case {
        int operation; // 0 offset, 1 scale, 2 divide
        uint32_t format, type;
        double argument;
        // The expected entries in order; the optional third member is the text that goes with the
        // code.
        std::vector<Expected> trace;
    };
    const char* names[] = {"vek_image_offset_pixel_q", "vek_image_scale_pixel_q", "vek_image_divide_pixel_q"};
    // The depth of the failure depends on the type. RGBX with doubles is refused by the operation
    // itself, with a single entry, while RGBX with bytes already fails in the pixel conversion and
    // leaves two. Both 0.0 and -0.0 must be refused as divisors, since they compare equal.
    const Case cases[] = {
        {0, VEK_FORMAT_BGR, VEK_TYPE_I, 0.1,
         {{names[0], 1}, {"vek_image_convert_pixel", 1}, {"convert_pixel_bgr_bgr", 38}}},
        {0, VEK_FORMAT_RGBX, VEK_TYPE_D, 0.1, {{names[0], 39, "image format"}}},
        {0, VEK_FORMAT_RGBX, VEK_TYPE_UC, 0.1, {{names[0], 1}, {"vek_image_convert_pixel", 39}}},
        {1, VEK_FORMAT_VFIELD3D, VEK_TYPE_F, 2.0, {{names[1], 1}, {"vek_image_convert_pixel", 39}}},
        {1, VEK_FORMAT_GL, VEK_TYPE_S, 2.0,
         {{names[1], 1}, {"vek_image_convert_pixel", 1}, {"convert_pixel_gl_gl", 39}}},
        {2, VEK_FORMAT_GL, VEK_TYPE_D, -0.0, {{names[2], VEK_ERR_DIVISION_BY_ZERO}}},
        {2, VEK_FORMAT_RGB, VEK_TYPE_UC, 0.0, {{names[2], VEK_ERR_DIVISION_BY_ZERO}}},
        {2, VEK_FORMAT_YUV422, VEK_TYPE_D, 2.0, {{names[2], 39, "image format"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << names[c.operation] << " " << c.format << "/" << c.type);
        const Vek_Pixel pixel = pixel_value(c.format, c.type, 0x11);
        // The result starts with a format, type and fill byte of its own, so that any write to it
        // shows up in the comparison after the call.
        Vek_Pixel result = pixel_value(VEK_FORMAT_RGBA, VEK_TYPE_UC, 0x77);
        const Vek_Pixel before = result;
        vek_err_flush_trace();
        const int done = c.operation == 0   ? vek_image_offset_pixel_q(&pixel, c.argument, &result)
                         : c.operation == 1 ? vek_image_scale_pixel_q(&pixel, c.argument, &result)
                                            : vek_image_divide_pixel_q(&pixel, c.argument, &result);
        EXPECT_EQ(done, 0);
        // A failed operation has to leave the caller's result untouched, including its format and
        // type.
        EXPECT_EQ(std::memcmp(&result, &before, sizeof before), 0);
        expect_trace(c.trace);
    }
}

TEST(PixelUtils, ZeroPixel) {
    TraceOn on;
    // Accepted types per format (channels zeroed), from gl to vfield3D.
    const std::string accepted[] = {"uc s us i ui f d p", "uc s us i ui f d", "uc s us i ui f d",
                                    "uc s us i ui f d",   "uc s us i ui f d", "uc s us i ui f d",
                                    "s i f d",            "s i f d"};
    // Channels per format, indexed by the format code from gl to vfield3D like the list above.
    const size_t counts[] = {1, 2, 3, 4, 3, 4, 2, 3};
    // Short names indexed by type code. The numerals stand at codes that no accepted list
    // mentions, and the last entry serves the code just past the valid range.
    const char* tags[VEK_TYPE_COUNT + 1] = {"c", "uc", "s", "us", "i", "ui", "l", "ul", "f",
                                            "d", "10", "11", "b", "p", "14", "ui10", "ui12", "x"};
    // Bytes per element by type code; entries for types that no format accepts are 0 and are not
    // used.
    const size_t sizes[VEK_TYPE_COUNT + 1] = {0, 1, 2, 2, 4, 4, 0, 0, 4, 8, 0, 0, 0, 8, 0, 0, 0, 0};
    // Both loops include the count itself, so one code beyond the last valid format and type is
    // tried as well.
    for (uint32_t format = 0; format <= VEK_FORMAT_COUNT; ++format)
        for (uint32_t type = 0; type <= VEK_TYPE_COUNT; ++type) {
            SCOPED_TRACE(testing::Message() << format << "/" << type);
            Vek_Pixel p = pixel_value(format, type, 0xC3);
            const Vek_Pixel before = p;
            vek_err_flush_trace();
            const int done = vek_image_fill_zero_pixel(&p);
            // The spaces around both strings force whole-word matches; without them s would be
            // found inside us, and i inside ui. The test format < 8 comes first because the list
            // has only eight entries.
            const bool ok = format < 8 && (" " + accepted[format] + " ").find(std::string(" ") + tags[type] + " ") !=
                                              std::string::npos;
            ASSERT_EQ(done, ok ? 1 : 0);
            if (!ok) {
                // A refused pixel keeps every byte, the header fields as well as the value.
                EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
                // The format is judged before the type: an unsupported format reports 39 whatever
                // the type is, and 38 appears only with one of the eight supported formats.
                if (format >= 8) expect_trace({{"vek_image_fill_zero_pixel", 39, "image format"}});
                else expect_trace({{"vek_image_fill_zero_pixel", 38}});
                continue;
            }
            // A pointer pixel has one element of pointer size. Otherwise the size is channels
            // times element size, so RGB with us clears 3 x 2 = 6 bytes.
            const size_t zeroed = type == VEK_TYPE_P ? sizeof(void*) : counts[format] * sizes[type];
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&p.value);
            // Bytes after the channels in use must still hold the fill value 0xC3, so clearing the
            // whole union would fail.
            for (size_t k = 0; k < sizeof p.value; ++k) ASSERT_EQ(bytes[k], k < zeroed ? 0 : 0xC3) << k;
            EXPECT_EQ(p.format, format);
            EXPECT_EQ(p.type, type);
        }
    Vek_Pixel p = pixel_value(VEK_FORMAT_GL, VEK_TYPE_P, 0xFF);
    ASSERT_EQ(vek_image_fill_zero_pixel(&p), 1);
    EXPECT_EQ(p.value.p, nullptr);
    Vek_Pixel f = pixel_value(VEK_FORMAT_RGBA, VEK_TYPE_F, 0x80); // 0x80808080 is a negative float
    ASSERT_EQ(vek_image_fill_zero_pixel(&f), 1);
    // Negative zero compares equal to zero, so the sign bit is tested directly.
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(std::signbit(f.value.f[k]));
}

TEST(PixelUtils, FormatNamesAndAlphaPairs) {
    TraceOn on;
    const char* const names[] = {"grey level", "grey level with alpha channel", "RGB", "RGBA", "BGR", "BGRA",
                                 "2D vector field", "3D vector field", "padded RGB", "RGB with small alpha channel",
                                 "padded YUV 4-4-4", "YUV with alpha channel", "YUV 4-2-2"};
    for (uint32_t f = 0; f < VEK_FORMAT_COUNT; ++f) EXPECT_STREQ(vek_image_format_string(f), names[f]);
    vek_err_flush_trace();
    // 13 equals VEK_FORMAT_COUNT, the first code after the valid ones.
    EXPECT_STREQ(vek_image_format_string(13), "");
    expect_trace({{"vek_image_format_string", 39}});

    // format -> (with alpha, without alpha); 13 marks a failure.
    const uint32_t with[] = {1, 1, 3, 3, 5, 5, 13, 13, 9, 9, 11, 11, 13, 13, 13};
    // The two tables pair each even code with the odd one after it, and a format that already has
    // the wanted property maps to itself: RGBA with alpha is RGBA, without it RGB. The vector
    // fields and YUV 4-2-2 have no partner and fail.
    const uint32_t without[] = {0, 0, 2, 2, 4, 4, 13, 13, 8, 8, 10, 10, 13, 13, 13};
    for (uint32_t f = 0; f < 15; ++f) {
        // The last round replaces 14 with the largest 32-bit value, so an invalid code far outside
        // the range is tried besides 13.
        const uint32_t format = f == 14 ? 4294967295u : f;
        SCOPED_TRACE(format);
        vek_err_flush_trace();
        // The failure result is 13, the same number as VEK_FORMAT_COUNT, and therefore cannot be
        // taken for a real format.
        EXPECT_EQ(uint32_t(vek_image_format_with_alpha(format)), with[f]);
        if (with[f] == 13) expect_trace({{"vek_image_format_with_alpha", 39}});
        vek_err_flush_trace();
        EXPECT_EQ(uint32_t(vek_image_format_without_alpha(format)), without[f]);
        if (without[f] == 13) expect_trace({{"vek_image_format_without_alpha", 39}});
    }
}

TEST(PixelUtils, BitsPerPixel) {
    TraceOn on;
    // Bits per element by type code, 0 for refused types.
    const uint32_t element_bits[VEK_TYPE_COUNT + 2] = {8, 8, 16, 16, 32, 32, 0, 0, 32, 64, 0, 0, 1, 0, 0, 10, 12, 0, 0};
    // Elements per pixel by format. The zeros mark the four packed formats, whose size does not
    // come from a multiplication and which are handled separately below.
    const uint32_t multiple[VEK_FORMAT_COUNT] = {1, 2, 3, 4, 3, 4, 2, 3, 0, 0, 0, 0, 2};
    for (uint32_t format = 0; format <= VEK_FORMAT_COUNT; ++format)
        for (uint32_t type = 0; type < VEK_TYPE_COUNT + 2; ++type) {
            SCOPED_TRACE(testing::Message() << format << "/" << type);
            vek_err_flush_trace();
            const uint32_t got = vek_image_bits_per_pixel(format, type);
            // The type is checked before the format, so a refused type reports the type error even
            // when the format is invalid too.
            if (element_bits[type] == 0) {
                EXPECT_EQ(got, 4294967295u);
                expect_trace({{"vek_image_bits_per_pixel", VEK_ERR_ILLEGAL_TYPE}});
            } else if (format < VEK_FORMAT_COUNT && multiple[format] != 0) {
                EXPECT_EQ(got, multiple[format] * element_bits[type]);
            } else if (format >= 8 && format <= 11 && type == VEK_TYPE_UI10) {
                // A packed format occupies one 32-bit word and is accepted with ui10 only. By
                // contrast, plain RGB with ui10 is counted as 3 x 10 = 30 bits.
                EXPECT_EQ(got, 32u);
            } else {
                EXPECT_EQ(got, 4294967295u);
                expect_trace({{"vek_image_bits_per_pixel", 39}});
            }
        }
    EXPECT_EQ(vek_image_bits_per_pixel(VEK_FORMAT_BGRA, VEK_TYPE_D), 256u);
    // YUV 4-2-2 counts two elements per pixel, so bytes give 2 x 8 = 16 bits.
    EXPECT_EQ(vek_image_bits_per_pixel(VEK_FORMAT_YUV422, VEK_TYPE_UC), 16u);
    // One-bit elements are counted without rounding up to whole bytes, so two channels make 2
    // bits.
    EXPECT_EQ(vek_image_bits_per_pixel(VEK_FORMAT_GLA, VEK_TYPE_B), 2u);
}

} // namespace
