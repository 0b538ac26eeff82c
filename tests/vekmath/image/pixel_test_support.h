// Helpers of the pixel-conversion and extraction tests: short format and type names, pixel values, the
// expected error trace, channel and packed-word access by (row, column), one-row images from bytes, cases of one
// value carried through vek_image_extract_q, and the checks of refused pairs, views, copies and written areas.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"

namespace pixel_test {

// Short names for tables of cases: `using namespace pixel_test::names;`.
namespace names {
constexpr uint32_t GL = VEK_FORMAT_GL, GLA = VEK_FORMAT_GLA, RGB = VEK_FORMAT_RGB, RGBA = VEK_FORMAT_RGBA,
                   RGBX = VEK_FORMAT_RGBX, RGBAS = VEK_FORMAT_RGBAS, VF2 = VEK_FORMAT_VFIELD2D;
constexpr uint32_t UC = VEK_TYPE_UC, S = VEK_TYPE_S, US = VEK_TYPE_US, I = VEK_TYPE_I, UI = VEK_TYPE_UI,
                   F = VEK_TYPE_F, D = VEK_TYPE_D, UI10 = VEK_TYPE_UI10, UI12 = VEK_TYPE_UI12;
} // namespace names

using image_test::form_padded;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bytes of one channel; a one-bit pixel value is held as a 32-bit integer.
inline uint64_t element_size(uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: return 1;
    case VEK_TYPE_S:
    case VEK_TYPE_US: return 2;
    case VEK_TYPE_I:
    case VEK_TYPE_UI:
    case VEK_TYPE_F:
    case VEK_TYPE_B: return 4;
    case VEK_TYPE_D: return 8;
    default: ADD_FAILURE() << "no plain channels of type " << type; return 1;
    }
}

// A pixel value of the format and type whose every byte is `fill`.
inline Vek_Pixel pixel_value(uint32_t format, uint32_t type, unsigned char fill) {
    Vek_Pixel p;
    std::memset(&p, fill, sizeof p);
    p.format = Vek_ImageFormat(format);
    p.type = Vek_Type(type);
    return p;
}

struct Expected {
    std::string name;
    int code;
    std::string message = "";
};

// The trace, newest first, is exactly these entries.
inline void expect_trace(const std::vector<Expected>& expected) {
    const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(entries[k].name, expected[k].name) << "entry " << k;
        EXPECT_EQ(entries[k].code, expected[k].code) << "entry " << k;
        EXPECT_EQ(entries[k].message, expected[k].message) << "entry " << k;
    }
}

inline unsigned char* pixel_at(const Vek_Image* image, uint32_t row, uint32_t column) {
    return image->rows[row] + uint64_t(column) * vek_image_pixel_size(image->format, image->type);
}

// Channel k of a pixel of plain elements (uc, s, us, i, ui, f, d), as a double (exact for all of them).
inline double channel(const Vek_Image* image, uint32_t row, uint32_t column, uint32_t k) {
    const unsigned char* at = pixel_at(image, row, column) + k * element_size(image->type);
    auto get = [&](auto value) {
        std::memcpy(&value, at, sizeof value);
        return double(value);
    };
    switch (image->type) {
    case VEK_TYPE_UC: return get(uint8_t(0));
    case VEK_TYPE_S: return get(int16_t(0));
    case VEK_TYPE_US: return get(uint16_t(0));
    case VEK_TYPE_I: return get(int32_t(0));
    case VEK_TYPE_UI: return get(uint32_t(0));
    case VEK_TYPE_F: return get(0.0f);
    default: return get(0.0);
    }
}

inline void set_channel(Vek_Image* image, uint32_t row, uint32_t column, uint32_t k, double v) {
    unsigned char* at = pixel_at(image, row, column) + k * element_size(image->type);
    auto put = [&](auto value) { std::memcpy(at, &value, sizeof value); };
    switch (image->type) {
    case VEK_TYPE_UC: put(uint8_t(v)); break;
    case VEK_TYPE_S: put(int16_t(v)); break;
    case VEK_TYPE_US: put(uint16_t(v)); break;
    case VEK_TYPE_I: put(int32_t(v)); break;
    case VEK_TYPE_UI: put(uint32_t(v)); break;
    case VEK_TYPE_F: put(float(v)); break;
    default: put(v); break;
    }
}

// The k-th little-endian 32-bit word of a packed pixel (rgbx, rgbas, the twelve-bit RGBA pixel).
inline uint32_t word(const Vek_Image* image, uint32_t row, uint32_t column, uint32_t k) {
    const unsigned char* p = pixel_at(image, row, column) + 4 * k;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void set_word(Vek_Image* image, uint32_t row, uint32_t column, uint32_t k, uint32_t value) {
    unsigned char* p = pixel_at(image, row, column) + 4 * k;
    for (int b = 0; b < 4; ++b) p[b] = uint8_t(value >> (8 * b));
}

// One source value (plain channels, or packed words when the source is packed) and the value expected in the
// destination, in the same two forms.
struct ValueCase {
    uint32_t source_format, source_type;
    std::vector<double> in;
    uint32_t destination_format, destination_type;
    std::vector<double> out;
    bool packed_in = false, packed_out = false;
};

inline std::string describe(const ValueCase& c) {
    return "(" + std::to_string(c.source_format) + "/" + std::to_string(c.source_type) + " -> " +
           std::to_string(c.destination_format) + "/" + std::to_string(c.destination_type) + ")";
}

// Every pixel of a padded 2 x 3 source holds the value; the 2 x 2 window at column 1 must come out as `out`
// in every pixel. Doubles compare bit for bit except that NaN matches NaN.
inline void check_value_case(const ValueCase& c) {
    SCOPED_TRACE(describe(c));
    Vek_Image* source = form_padded(c.source_format, c.source_type, 2, 3, 5);
    ASSERT_NE(source, nullptr);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t col = 0; col < 3; ++col)
            for (uint32_t k = 0; k < c.in.size(); ++k) {
                if (c.packed_in)
                    set_word(source, r, col, k, uint32_t(c.in[k]));
                else
                    set_channel(source, r, col, k, c.in[k]);
            }
    Vek_Image* result = vek_image_extract_q(source, 0, 1, 2, 2, c.destination_format, c.destination_type, 1, nullptr);
    ASSERT_NE(result, nullptr);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t col = 0; col < 2; ++col)
            for (uint32_t k = 0; k < c.out.size(); ++k) {
                const double got = c.packed_out ? double(word(result, r, col, k)) : channel(result, r, col, k);
                if (std::isnan(c.out[k]))
                    EXPECT_TRUE(std::isnan(got)) << "pixel " << r << "," << col << " channel " << k;
                else
                    EXPECT_EQ(got, c.out[k]) << "pixel " << r << "," << col << " channel " << k;
            }
    vek_image_free(result);
    vek_image_free(source);
}

// A refused type pair (both of them pairs that images support): null, the routine's entry (code, module
// "image_extract") beneath the extraction's VEK_ERR_FAILURE, and a given destination whose pixels stay as
// they were.
struct Refused {
    uint32_t source_format, source_type, destination_format, destination_type;
    const char* routine;
    int code;
};

inline void check_refused(const Refused& c) {
    SCOPED_TRACE(std::string(c.routine) + " " + std::to_string(c.source_type) + " -> " +
                 std::to_string(c.destination_type));
    Vek_Image* source = form_padded(c.source_format, c.source_type, 2, 2, 0);
    ASSERT_NE(source, nullptr);
    Vek_Image* destination = form_padded(c.destination_format, c.destination_type, 2, 2, 0);
    ASSERT_NE(destination, nullptr);
    std::memset(source->pix_data, 0x5A, source->pix_data_size);
    std::memset(destination->pix_data, 0x33, destination->pix_data_size);
    const std::vector<unsigned char> before(static_cast<unsigned char*>(destination->pix_data),
                                            static_cast<unsigned char*>(destination->pix_data) +
                                                destination->pix_data_size);
    vek_test::TraceOn trace_on;
    EXPECT_EQ(vek_image_extract_q(source, 0, 0, 2, 2, c.destination_format, c.destination_type, 1, destination),
              nullptr);
    EXPECT_EQ(0, std::memcmp(before.data(), destination->pix_data, before.size())) << "pixels written";
    expect_trace({{"vek_image_extract_q", VEK_ERR_FAILURE}, {c.routine, c.code}});
    EXPECT_EQ(vek_test::trace_entry(2).file, "image_extract");
    vek_image_free(destination);
    vek_image_free(source);
}

// A destination laid out by the caller (it does not own its pixels) is written only inside the window: every
// other byte of its rows, padding included, keeps its pattern.
inline void check_writes_only_window(uint32_t source_format, uint32_t source_type, uint32_t destination_format,
                                     uint32_t destination_type) {
    SCOPED_TRACE(std::to_string(source_format) + "/" + std::to_string(source_type) + " -> " +
                 std::to_string(destination_format) + "/" + std::to_string(destination_type));
    Vek_Image* source = form_padded(source_format, source_type, 3, 4, 3);
    ASSERT_NE(source, nullptr);
    std::memset(source->pix_data, 0x11, source->pix_data_size);
    const uint64_t pixel = vek_image_pixel_size(destination_format, destination_type);
    const uint32_t stride = uint32_t(vek_image_min_stride(destination_format, destination_type, 6, 0) + 7);
    std::vector<unsigned char> block(4 * uint64_t(stride), 0xEE);
    Vek_Image* destination = vek_image_form_gen(nullptr, destination_format, destination_type, 4, 6, stride, 0,
                                                block.data(), block.size(), nullptr, 0);
    ASSERT_NE(destination, nullptr);
    ASSERT_EQ(vek_image_extract_q(source, 1, 1, 2, 3, destination_format, destination_type, 1, destination),
              destination);
    for (uint64_t at = 0; at < block.size(); ++at) {
        const uint64_t row = at / stride, byte = at % stride;
        if (row < 2 && byte < 3 * pixel) continue;
        ASSERT_EQ(block[at], 0xEE) << "row " << row << " byte " << byte;
    }
    vek_image_free(destination);
    vek_image_free(source);
}

// Equal format and type without the copy flag: rows and pixel-data pointer address the window in the source,
// and writing through the view changes the source.
inline void check_view(uint32_t format, uint32_t type) {
    SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(type));
    Vek_Image* source = form_padded(format, type, 5, 6, 4);
    ASSERT_NE(source, nullptr);
    Vek_Image* view = vek_image_extract_q(source, 1, 2, 3, 4, format, type, 0, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pix_data, pixel_at(source, 1, 2));
    EXPECT_EQ(view->pix_data_owned, 0u);
    EXPECT_EQ(view->stride, source->stride);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(view->rows[k], pixel_at(source, 1 + k, 2)) << "row " << k;
    pixel_at(view, 2, 3)[0] = 0xA5;
    EXPECT_EQ(pixel_at(source, 3, 5)[0], 0xA5);
    vek_image_free(view);
    vek_image_free(source);
}

// Equal format and type with the copy flag: each window row arrives byte for byte (floating-point values bit
// for bit, unused bits included) at the clipped position, and the clipped-off part reads as zero.
inline void check_block_copy(uint32_t format, uint32_t type) {
    SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(type));
    Vek_Image* source = form_padded(format, type, 4, 5, 3);
    ASSERT_NE(source, nullptr);
    auto* bytes = static_cast<unsigned char*>(source->pix_data);
    for (uint64_t k = 0; k < source->pix_data_size; ++k) bytes[k] = uint8_t(k * 37 + 11);
    const uint64_t pixel = vek_image_pixel_size(format, type);
    Vek_Image* copy = vek_image_extract_q(source, -1, 2, 3, 4, format, type, 1, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->height, 3u);
    ASSERT_EQ(copy->width, 4u);
    EXPECT_EQ(copy->pix_data_owned, 1u);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            const unsigned char* got = pixel_at(copy, r, c);
            if (r >= 1 && c < 3)
                EXPECT_EQ(0, std::memcmp(got, pixel_at(source, r - 1, 2 + c), pixel)) << r << "," << c;
            else
                EXPECT_EQ(std::vector<unsigned char>(got, got + pixel), std::vector<unsigned char>(pixel, 0))
                    << r << "," << c;
        }
    vek_image_free(copy);
    vek_image_free(source);
}

// A one-row image of the pair holding `bytes`, exactly as wide as they are, so that a read or write past the
// row leaves the allocation (the sanitizer build reports it).
inline Vek_Image* row_image(uint32_t format, uint32_t type, const std::vector<unsigned char>& bytes) {
    const uint64_t size = vek_image_pixel_size(format, type);
    Vek_Image* image = form_padded(format, type, 1, uint32_t(bytes.size() / size), 0);
    std::memcpy(image->rows[0], bytes.data(), bytes.size());
    return image;
}

inline std::vector<unsigned char> row_bytes(const Vek_Image* image, uint32_t row = 0) {
    const uint64_t size = vek_image_pixel_size(image->format, image->type) * image->width;
    return std::vector<unsigned char>(image->rows[row], image->rows[row] + size);
}

// A type that the layout refuses has no view either: the routine's code 2 beneath the extraction's entry.
inline void check_refused_view(uint32_t format, uint32_t type, const char* routine) {
    SCOPED_TRACE(routine);
    Vek_Image* source = form_padded(format, type, 2, 2, 0);
    ASSERT_NE(source, nullptr);
    vek_test::TraceOn trace_on;
    EXPECT_EQ(vek_image_extract_q(source, 0, 0, 2, 2, format, type, 0, nullptr), nullptr);
    expect_trace({{"vek_image_extract_q", VEK_ERR_FAILURE}, {routine, VEK_ERR_NOT_IMPLEMENTED}});
    vek_image_free(source);
}

} // namespace pixel_test
