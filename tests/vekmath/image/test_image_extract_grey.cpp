// Extraction among grey layouts and from colour into grey: channel rules and luminance per type pair, the ten-
// and twelve-bit words, one-bit images (copies, views, bits beside the window), and refused pairs.
#include <cmath>

#include "pixel_case_names.h"
#include "pixel_test_support.h"
#include "vekmath/image/extract_routines.h"
#include "vekmath/image/pixel_rules.h"

using namespace pixel_test;
using image_test::TraceOn;
using vek_test::trace;

namespace {

constexpr double kUiMax = 4294967295.0;
constexpr double kIMax = 2147483647.0;
constexpr double kIMin = -2147483648.0;

class GreyValue : public testing::TestWithParam<ValueCase> {};

TEST_P(GreyValue, Converts) { check_value_case(GetParam()); }

// Among grey layouts: the element-type rules, the created opaque alpha, grey spread to colour.
INSTANTIATE_TEST_SUITE_P(
    AmongGreyLayouts, GreyValue,
    testing::Values(
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_UC, {7}, VEK_FORMAT_GLA, VEK_TYPE_UC, {7, 255}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_F, {0.5}, VEK_FORMAT_RGBA, VEK_TYPE_UC, {128, 128, 128, 255}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_D, {2.0}, VEK_FORMAT_GLA, VEK_TYPE_US, {65535, 65535}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_I, {-5}, VEK_FORMAT_RGBA, VEK_TYPE_I, {-5, -5, -5, kIMax}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_F, {-0.5}, VEK_FORMAT_RGB, VEK_TYPE_I,
                  {-1073741824, -1073741824, -1073741824}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_I, {7}, VEK_FORMAT_RGB, VEK_TYPE_I, {7, 7, 7}},
        ValueCase{VEK_FORMAT_GLA, VEK_TYPE_US, {1000, 65535}, VEK_FORMAT_GLA, VEK_TYPE_UC, {3, 255}},
        ValueCase{VEK_FORMAT_GLA, VEK_TYPE_F, {0.25, 1.5}, VEK_FORMAT_GLA, VEK_TYPE_UI, {1073741824, kUiMax}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_UC, {200}, VEK_FORMAT_GL, VEK_TYPE_F, {double(vek_uc_to_float_table[200])}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_UC, {3}, VEK_FORMAT_GLA, VEK_TYPE_F, {double(vek_uc_to_float_table[3]), 1.0}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_I, {kIMin}, VEK_FORMAT_GL, VEK_TYPE_D, {kIMin / 2147483647.0}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_I, {kIMax}, VEK_FORMAT_GL, VEK_TYPE_F, {1.0}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_UI, {kUiMax}, VEK_FORMAT_GL, VEK_TYPE_UC, {255}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_US, {65534}, VEK_FORMAT_GL, VEK_TYPE_UC, {254}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_F, {kNaN}, VEK_FORMAT_GL, VEK_TYPE_UC, {255}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_D, {kNaN}, VEK_FORMAT_GL, VEK_TYPE_I, {kIMax}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_D, {-1.0}, VEK_FORMAT_GL, VEK_TYPE_I, {kIMin}},
        ValueCase{VEK_FORMAT_GL, VEK_TYPE_US, {40000}, VEK_FORMAT_RGB, VEK_TYPE_D, {40000 / 65535.0, 40000 / 65535.0,
                                                                                 40000 / 65535.0}}),
    CaseName());

// Colour into grey: luminance at the scales each path keeps (8-bit white is 65280 at 16 bits).
INSTANTIATE_TEST_SUITE_P(
    FromColour, GreyValue,
    testing::Values(
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_UC, {255}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_US, {65280}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_UI, {4278190080.0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_FORMAT_GL, VEK_TYPE_F,
                  {double(65280.0f / 65535.0f)}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_UC, {255, 255, 255, 9}, VEK_FORMAT_GL, VEK_TYPE_D, {65280 / 65535.0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_US, {32768, 32768, 32768}, VEK_FORMAT_GL, VEK_TYPE_UC, {128}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_US, {65535, 65535, 65535, 0}, VEK_FORMAT_GL, VEK_TYPE_UC, {255}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_US, {65535, 65535, 65535}, VEK_FORMAT_GL, VEK_TYPE_US, {65535}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_US, {65535, 65535, 65535}, VEK_FORMAT_GL, VEK_TYPE_UI, {kUiMax}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_F, {2, 2, 2}, VEK_FORMAT_GL, VEK_TYPE_UC, {255}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_F, {2, 2, 2}, VEK_FORMAT_GL, VEK_TYPE_US, {65535}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_D, {2, 2, 2, 0}, VEK_FORMAT_GL, VEK_TYPE_UI, {kUiMax}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_D, {-1, -1, -1}, VEK_FORMAT_GL, VEK_TYPE_UC, {0}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_F, {kNaN, 0, 0}, VEK_FORMAT_GL, VEK_TYPE_UI, {kUiMax}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UI, {kUiMax, kUiMax, kUiMax}, VEK_FORMAT_GL, VEK_TYPE_UI, {kUiMax}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_D, {-0.5, -0.5, -0.5}, VEK_FORMAT_GL, VEK_TYPE_I, {-1073741824}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_D, {-2, -2, -2}, VEK_FORMAT_GL, VEK_TYPE_I, {kIMin}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_D, {1, 1, 1}, VEK_FORMAT_GL, VEK_TYPE_I, {kIMax}},
        ValueCase{VEK_FORMAT_RGB, VEK_TYPE_UC, {10, 20, 30}, VEK_FORMAT_GLA, VEK_TYPE_F,
                  {double(4540.0f / 65535.0f), 1.0}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_UC, {9, 9, 9, 0}, VEK_FORMAT_GLA, VEK_TYPE_F,
                  {double(2304.0f / 65535.0f), 0.0}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_UC, {255, 255, 255, 255}, VEK_FORMAT_GLA, VEK_TYPE_US, {65280, 65535}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_UC, {255, 255, 255, 255}, VEK_FORMAT_GLA, VEK_TYPE_UI,
                  {4278190080.0, kUiMax}},
        ValueCase{VEK_FORMAT_RGBA, VEK_TYPE_F, {0.5, 0.5, 0.5, 0.25}, VEK_FORMAT_GLA, VEK_TYPE_UC, {128, 64}},
        ValueCase{VEK_FORMAT_GLA, VEK_TYPE_UC, {10, 200}, VEK_FORMAT_GL, VEK_TYPE_US, {2570}},
        ValueCase{VEK_FORMAT_GLA, VEK_TYPE_D, {0.75, 0}, VEK_FORMAT_GL, VEK_TYPE_F, {0.75}}),
    CaseName());

class GreyRefused : public testing::TestWithParam<Refused> {};

TEST_P(GreyRefused, WritesNothing) { check_refused(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Pairs, GreyRefused,
    testing::Values(
        Refused{VEK_FORMAT_GL, VEK_TYPE_I, VEK_FORMAT_GL, VEK_TYPE_I, "extract_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GL, VEK_TYPE_UC, VEK_FORMAT_GL, VEK_TYPE_S, "extract_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GL, VEK_TYPE_UI10, VEK_FORMAT_GL, VEK_TYPE_UC, "extract_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GL, VEK_TYPE_UI12, VEK_FORMAT_GL, VEK_TYPE_US, "extract_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GL, VEK_TYPE_F, VEK_FORMAT_GL, VEK_TYPE_UI10, "extract_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GL, VEK_TYPE_B, VEK_FORMAT_RGBA, VEK_TYPE_UC, "extract_grey_to_rgba",
                VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GL, VEK_TYPE_UC, VEK_FORMAT_RGBA, VEK_TYPE_I, "extract_grey_to_rgba",
                VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GL, VEK_TYPE_UC, VEK_FORMAT_RGB, VEK_TYPE_I, "extract_grey_to_rgb", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GL, VEK_TYPE_I, VEK_FORMAT_GLA, VEK_TYPE_F, "extract_grey_to_gla", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GLA, VEK_TYPE_I, VEK_FORMAT_GLA, VEK_TYPE_I, "extract_gla", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GLA, VEK_TYPE_S, VEK_FORMAT_GL, VEK_TYPE_UC, "extract_gla_to_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GLA, VEK_TYPE_I, VEK_FORMAT_GL, VEK_TYPE_F, "extract_gla_to_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_GLA, VEK_TYPE_UC, VEK_FORMAT_GL, VEK_TYPE_UI10, "extract_gla_to_grey",
                VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_RGB, VEK_TYPE_S, VEK_FORMAT_GL, VEK_TYPE_UC, "extract_rgb_to_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_GL, VEK_TYPE_I, "extract_rgb_to_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_GL, VEK_TYPE_P, "extract_rgb_to_grey", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_RGB, VEK_TYPE_F, VEK_FORMAT_GL, VEK_TYPE_UI12, "extract_rgb_to_grey",
                VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_RGBA, VEK_TYPE_UI12, VEK_FORMAT_GL, VEK_TYPE_UC, "extract_rgba_to_grey",
                VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_RGBA, VEK_TYPE_D, VEK_FORMAT_GL, VEK_TYPE_I, "extract_rgba_to_grey",
                VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_RGB, VEK_TYPE_I, VEK_FORMAT_GLA, VEK_TYPE_UC, "extract_rgb_to_gla", VEK_ERR_NOT_IMPLEMENTED},
        Refused{VEK_FORMAT_RGBA, VEK_TYPE_UI12, VEK_FORMAT_GLA, VEK_TYPE_US, "extract_rgba_to_gla",
                VEK_ERR_NOT_IMPLEMENTED}),
    CaseName());

template <class T>
std::vector<unsigned char> bytes_of(std::initializer_list<T> values) {
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

uint16_t word_of(const Vek_Image* image) {
    uint16_t word;
    std::memcpy(&word, image->rows[0], 2);
    return word;
}

// Ten- and twelve-bit grey words: the value in the top bits, the low bits cleared by conversion and kept by a
// copy within the type.
TEST(ExtractGrey, TenAndTwelveBitWords) {
    struct Case {
        uint32_t format, type;
        std::vector<unsigned char> in;
        uint32_t destination_type;
        uint16_t word;
    } cases[] = {
        {VEK_FORMAT_GL, VEK_TYPE_UC, {255}, VEK_TYPE_UI10, 0xFF00},
        {VEK_FORMAT_GL, VEK_TYPE_US, bytes_of<uint16_t>({0xFFFF}), VEK_TYPE_UI10, 0xFFC0},
        {VEK_FORMAT_GL, VEK_TYPE_US, bytes_of<uint16_t>({0xFFFF}), VEK_TYPE_UI12, 0xFFF0},
        {VEK_FORMAT_GL, VEK_TYPE_UI10, bytes_of<uint16_t>({0x0123}), VEK_TYPE_UI10, 0x0123},
        {VEK_FORMAT_GL, VEK_TYPE_UI12, bytes_of<uint16_t>({0x0007}), VEK_TYPE_UI12, 0x0007},
        {VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_TYPE_UI10, 0xFF00},
        {VEK_FORMAT_RGB, VEK_TYPE_UC, {255, 255, 255}, VEK_TYPE_UI12, 0xFF00},
        {VEK_FORMAT_RGB, VEK_TYPE_UC, {200, 100, 50}, VEK_TYPE_UI10, 32448},  // 32450 with bits 0-5 cleared
        {VEK_FORMAT_RGBA, VEK_TYPE_UC, {200, 100, 50, 3}, VEK_TYPE_UI10, 32512}, // 8-bit luminance 127 x 256
        {VEK_FORMAT_RGB, VEK_TYPE_UC, {200, 100, 50}, VEK_TYPE_UI12, 32448},
        {VEK_FORMAT_RGBA, VEK_TYPE_US, bytes_of<uint16_t>({65535, 65535, 65535, 0}), VEK_TYPE_UI12, 0xFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.type) + " -> " +
                     std::to_string(c.destination_type));
        Vek_Image* source = row_image(c.format, c.type, c.in);
        Vek_Image* out = vek_image_extract_q(source, 0, 0, 1, 1, VEK_FORMAT_GL, c.destination_type, 1, nullptr);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(word_of(out), c.word);
        vek_image_free_va(out, source, nullptr);
    }
    // A twelve-bit word gives its high byte as 8 bits.
    Vek_Image* source = row_image(VEK_FORMAT_GL, VEK_TYPE_UI12, bytes_of<uint16_t>({0xAB37}));
    Vek_Image* out = vek_image_extract_q(source, 0, 0, 1, 1, VEK_FORMAT_GL, VEK_TYPE_UC, 1, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->rows[0][0], 0xAB);
    vek_image_free_va(out, source, nullptr);
}

bool bit(const Vek_Image* image, uint32_t r, uint32_t c) {
    return (image->bit_rows[r].data[c / 32] >> (c % 32)) & 1u;
}

void set_bit(Vek_Image* image, uint32_t r, uint32_t c, bool on) {
    uint32_t& word = image->bit_rows[r].data[c / 32];
    word = on ? word | (1u << (c % 32)) : word & ~(1u << (c % 32));
}

// One-bit images as source and destination: the largest value of a type for a set bit, nonzero for a set
// destination bit (a NaN sets it, -0.0 does not).
TEST(ExtractGrey, OneBitValues) {
    Vek_Image* bits = form_padded(VEK_FORMAT_GL, VEK_TYPE_B, 1, 2, 0);
    set_bit(bits, 0, 0, true);
    struct Into {
        uint32_t format, type;
        std::vector<double> set, clear;
    } intos[] = {
        {VEK_FORMAT_GL, VEK_TYPE_UC, {255}, {0}},
        {VEK_FORMAT_GL, VEK_TYPE_UI, {kUiMax}, {0}},
        {VEK_FORMAT_GL, VEK_TYPE_D, {1.0}, {0.0}},
        {VEK_FORMAT_RGBA, VEK_TYPE_US, {65535, 65535, 65535, 65535}, {0, 0, 0, 65535}},
    };
    for (const Into& into : intos) {
        Vek_Image* out = vek_image_extract_q(bits, 0, 0, 1, 2, into.format, into.type, 1, nullptr);
        ASSERT_NE(out, nullptr);
        for (uint32_t k = 0; k < into.set.size(); ++k) {
            EXPECT_EQ(channel(out, 0, 0, k), into.set[k]) << into.type << " channel " << k;
            EXPECT_EQ(channel(out, 0, 1, k), into.clear[k]) << into.type << " channel " << k;
        }
        vek_image_free(out);
    }
    vek_image_free(bits);

    // A grey-alpha source tests its intensity; the alpha (here its opposite) plays no part.
    struct From {
        uint32_t format, type;
        double value;
        bool set;
    } froms[] = {
        {VEK_FORMAT_GL, VEK_TYPE_UC, 1, true},      {VEK_FORMAT_GL, VEK_TYPE_US, 0, false},
        {VEK_FORMAT_GL, VEK_TYPE_F, kNaN, true},    {VEK_FORMAT_GL, VEK_TYPE_D, -0.0, false},
        {VEK_FORMAT_GL, VEK_TYPE_D, 1e-300, true},  {VEK_FORMAT_GL, VEK_TYPE_UI, 1, true},
        {VEK_FORMAT_GLA, VEK_TYPE_F, kNaN, true},   {VEK_FORMAT_GLA, VEK_TYPE_D, -0.0, false},
        {VEK_FORMAT_GLA, VEK_TYPE_UC, 0, false},    {VEK_FORMAT_GLA, VEK_TYPE_US, 1, true},
    };
    for (const From& from : froms) {
        Vek_Image* source = form_padded(from.format, from.type, 1, 1, 0);
        set_channel(source, 0, 0, 0, from.value);
        if (from.format == VEK_FORMAT_GLA) set_channel(source, 0, 0, 1, from.set ? 0 : 1);
        Vek_Image* out = vek_image_extract_q(source, 0, 0, 1, 1, VEK_FORMAT_GL, VEK_TYPE_B, 1, nullptr);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(bit(out, 0, 0), from.set) << from.format << "/" << from.type << " " << from.value;
        vek_image_free_va(out, source, nullptr);
    }
}

// Writing into a one-bit row leaves the bits of its words outside the window as they were, for a copy within
// the type and for a luminance test (where an 8-bit source tests the 16-bit scale: (1, 0, 0) is set).
TEST(ExtractGrey, OneBitWritesOnlyTheWindow) {
    Vek_Image* source = form_padded(VEK_FORMAT_GL, VEK_TYPE_B, 1, 5, 0);
    const bool pattern[5] = {true, false, true, true, false};
    for (uint32_t c = 0; c < 5; ++c) set_bit(source, 0, c, pattern[c]);
    Vek_Image* rgb = form_padded(VEK_FORMAT_RGB, VEK_TYPE_UC, 1, 5, 0);
    for (uint32_t c = 0; c < 5; ++c) rgb->rows[0][3 * c] = pattern[c] ? 1 : 0;

    for (int from_rgb = 0; from_rgb < 2; ++from_rgb) {
        for (uint32_t background : {0u, 0xFFFFFFFFu}) {
            Vek_Image* destination = form_padded(VEK_FORMAT_GL, VEK_TYPE_B, 1, 64, 0);
            destination->bit_rows[0].data[0] = destination->bit_rows[0].data[1] = background;
            Vek_Image* done = from_rgb ? vek_extract::extract_rgb_to_grey(rgb, 0, 0, 1, 5, destination, 0, 30)
                                       : vek_extract::extract_grey(source, 0, 0, 1, 5, 1, destination, 0, 30);
            ASSERT_EQ(done, destination);
            for (uint32_t c = 0; c < 64; ++c) {
                const bool expected = c >= 30 && c < 35 ? pattern[c - 30] : background != 0;
                ASSERT_EQ(bit(destination, 0, c), expected) << "column " << c << " from rgb " << from_rgb;
            }
            vek_image_free(destination);
        }
    }
    vek_image_free_va(rgb, source, nullptr);
}

// One-bit copies from any column, clipped at the edges; views only from a word's first column.
TEST(ExtractGrey, OneBitCopiesAndViews) {
    Vek_Image* source = form_padded(VEK_FORMAT_GL, VEK_TYPE_B, 3, 100, 0);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 100; ++c) set_bit(source, r, c, (c * 7 + r * 3) % 5 < 2);

    Vek_Image* copy = vek_image_extract_q(source, -1, 61, 3, 45, VEK_FORMAT_GL, VEK_TYPE_B, 1, nullptr);
    ASSERT_NE(copy, nullptr);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 45; ++c) {
            const bool inside = r >= 1 && 61 + c < 100;
            ASSERT_EQ(bit(copy, r, c), inside && bit(source, r - 1, 61 + c)) << r << "," << c;
        }
    vek_image_free(copy);

    Vek_Image* view = vek_image_extract_q(source, 1, 32, 2, 40, VEK_FORMAT_GL, VEK_TYPE_B, 0, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->pix_data_owned);
    EXPECT_EQ(view->bit_rows[1].data, source->bit_rows[2].data + 1);
    EXPECT_EQ(view->bit_rows[1].no_bits, 40u);
    EXPECT_EQ(view->bit_rows[1].no_words, 2u);
    EXPECT_EQ(view->col_offset, 32);
    for (uint32_t c = 0; c < 40; ++c) ASSERT_EQ(bit(view, 0, c), bit(source, 1, 32 + c));
    const bool before = bit(source, 2, 35);
    set_bit(view, 1, 3, !before);
    EXPECT_EQ(bit(source, 2, 35), !before);
    vek_image_free(view);

    // Column 40 lies inside a word: such a view would show columns 32 to 39 first, so it is refused.
    TraceOn trace_on;
    EXPECT_EQ(vek_image_extract_q(source, 0, 40, 2, 8, VEK_FORMAT_GL, VEK_TYPE_B, 0, nullptr), nullptr);
    const auto entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(entries[1].name, "extract_grey");
    EXPECT_EQ(entries[1].code, VEK_ERR_INCOMPATIBLE);
    vek_image_free(source);
}

// Within one type a copy moves the elements bit for bit (NaN payloads and -0.0 included); a view shares them.
TEST(ExtractGrey, SameTypeCopiesBitForBitAndViewsShare) {
    Vek_Image* source = form_padded(VEK_FORMAT_GLA, VEK_TYPE_D, 2, 3, 3);
    const uint64_t payload = 0x7FF8000000ABCDEFull;
    std::memcpy(pixel_at(source, 1, 2), &payload, 8);
    set_channel(source, 1, 2, 1, -0.0);
    Vek_Image* copy = vek_image_extract_q(source, 1, 2, 1, 1, VEK_FORMAT_GLA, VEK_TYPE_D, 1, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(0, std::memcmp(pixel_at(copy, 0, 0), pixel_at(source, 1, 2), 16));
    EXPECT_NE(copy->rows[0], pixel_at(source, 1, 2));
    vek_image_free(copy);

    Vek_Image* grey = form_padded(VEK_FORMAT_GL, VEK_TYPE_UC, 4, 4, 0);
    Vek_Image* view = vek_image_extract_q(grey, 1, 2, 2, 2, VEK_FORMAT_GL, VEK_TYPE_UC, 0, nullptr);
    ASSERT_NE(view, nullptr);
    view->rows[0][0] = 99;
    EXPECT_EQ(grey->rows[1][2], 99);
    vek_image_free_va(view, grey, source, nullptr);
}

} // namespace
