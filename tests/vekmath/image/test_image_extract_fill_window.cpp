// Filling a window of an image with a constant: through a view for byte-addressed pairs, bit runs for one-bit
// images; windows reaching outside are clipped; pairs without a view fail.
#include <limits>

#include "pixel_test_support.h"

using namespace pixel_test;
using image_test::TraceOn;
using vek_test::trace;

namespace {

// The image's whole pixel block, rows with their padding.
std::vector<unsigned char> block_of(const Vek_Image* image) {
    const auto* p = static_cast<const unsigned char*>(image->pix_data);
    // Returns a copy, so a block taken before a fill still holds the old bytes afterwards.
    return std::vector<unsigned char>(p, p + image->pix_data_size);
}

// Starts are unsigned, so a window can leave the image only at the bottom or the right.
struct Window {
    uint32_t r0, c0, height, width;
};

// Every pixel inside the window (clipped to the image) equals `inside`; every other byte of the block,
// padding included, is unchanged.
void expect_filled(const Vek_Image* image, const std::vector<unsigned char>& before, const Window& w,
                   const unsigned char* inside) {
    const uint64_t size = vek_image_pixel_size(image->format, image->type);
    const auto* base = static_cast<const unsigned char*>(image->pix_data);
    for (uint64_t at = 0; at < before.size(); ++at) {
        // Maps a byte offset back to its pixel: with 3-byte pixels, offset 7 within a row is byte
        // 1 of column 2.
        const uint64_t r = at / image->stride, c = (at % image->stride) / size;
        // The test against width * size keeps row padding out. Without it, padding past column 6
        // would count as inside a window such as {4, 6, 9, 9}. The 64-bit sums matter for the
        // 0xFFFFFFFF window, whose end would wrap to 0xFFFFFFFE in 32 bits.
        const bool in = r < image->height && (at % image->stride) < image->width * size && r >= w.r0 &&
                        r < uint64_t(w.r0) + w.height && c >= w.c0 && c < uint64_t(w.c0) + w.width;
        const unsigned char expected = in ? inside[(at % image->stride) % size] : before[at];
        // A failed assertion returns from this helper only; the calling test carries on with its
        // next statement.
        ASSERT_EQ(base[at], expected) << "byte " << at << " (row " << r << ", column " << c << ")";
    }
}

TEST(FillWindow, FillsOnlyTheWindow) {
    struct Case {
        uint32_t format, type;
        Window window;
    } cases[] = {
        {VEK_FORMAT_RGB, VEK_TYPE_UC, {1, 2, 3, 4}},
        {VEK_FORMAT_GL, VEK_TYPE_F, {0, 0, 5, 1}},
        {VEK_FORMAT_GL, VEK_TYPE_D, {2, 0, 2, 7}},        // whole rows
        {VEK_FORMAT_RGBA, VEK_TYPE_UI12, {4, 6, 9, 9}},   // reaches past the bottom right
        {VEK_FORMAT_YUV422, VEK_TYPE_UC, {0, 3, 1, 1}},
        {VEK_FORMAT_RGBX, VEK_TYPE_UC, {1, 1, 1, 5}},
        {VEK_FORMAT_GL, VEK_TYPE_UC, {5, 0, 1, 1}},       // starts below the image: nothing
        {VEK_FORMAT_GL, VEK_TYPE_UC, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
        {VEK_FORMAT_GL, VEK_TYPE_US, {1, 1, 0, 3}},
    };
    for (const Case& c : cases) {
        for (bool zero : {false, true}) {
            SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.type) + (zero ? " zero" : " value"));
            Vek_Image* image = form_padded(c.format, c.type, 5, 7, 3);
            // The background runs from 0x40 to 0x7C and the fill bytes below from 0xC1 to 0xE0, so
            // neither a fill byte nor a zero can be mistaken for an untouched byte.
            for (uint64_t k = 0; k < image->pix_data_size; ++k)
                static_cast<unsigned char*>(image->pix_data)[k] = uint8_t(0x40 + k % 61);
            const std::vector<unsigned char> before = block_of(image);
            Vek_Pixel pixel{};
            // Each byte differs from the others, so a fill that repeats or shifts bytes within a
            // pixel is caught as well.
            for (int k = 0; k < 32; ++k) pixel.value.uc[k] = uint8_t(0xC1 + k);
            const Vek_Pixel zeros{};
            // A null pixel asks for zeros. Windows that are empty or miss the image must still
            // return 1.
            ASSERT_EQ(vek_image_fill_const_window(image, c.window.r0, c.window.c0, c.window.height, c.window.width,
                                                  zero ? nullptr : &pixel),
                      1);
            expect_filled(image, before, c.window, zero ? zeros.value.uc : pixel.value.uc);
            vek_image_free(image);
        }
    }
}

TEST(FillWindow, OneBitImagesFillRunsOfBits) {
    Vek_Image* image = form_padded(VEK_FORMAT_GL, VEK_TYPE_B, 4, 70, 0);
    // Three 32-bit words hold the 70 columns of a row. The shift by r + k varies the pattern
    // between neighbouring rows and words.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t k = 0; k < 3; ++k) image->bit_rows[r].data[k] = 0xA5A5A5A5u >> (r + k);
    const std::vector<unsigned char> before = block_of(image);
    auto bit = [&](const std::vector<unsigned char>& block, uint32_t r, uint32_t c) {
        // Columns count from the lowest bit of each byte: column 13 is bit 5 of byte 1.
        return (block[r * image->stride + c / 8] >> (c % 8)) & 1;
    };
    // The first window covers columns 5 to 64: the end of word 0, all of word 1 and a single bit
    // of word 2.
    struct Case {
        Window window;
        int32_t value; // the pixel's 32-bit value; -1 for a null pixel
    } cases[] = {
        {{1, 5, 2, 60}, 7},
        {{1, 5, 2, 60}, 0},  // a zero value clears, as a null pixel does
        {{0, 30, 4, 40}, -1},
        {{2, 0, 1, 0}, 1},   // nothing
        {{3, 65, 5, 50}, 1}, // clipped at the right and the bottom
    };
    for (const Case& c : cases) {
        // Restores the pattern, so that no case sees the bits an earlier one wrote.
        std::memcpy(image->pix_data, before.data(), before.size());
        Vek_Pixel pixel{};
        pixel.value.i[0] = c.value;
        ASSERT_EQ(vek_image_fill_const_window(image, c.window.r0, c.window.c0, c.window.height, c.window.width,
                                              c.value < 0 ? nullptr : &pixel),
                  1);
        const std::vector<unsigned char> after = block_of(image);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t col = 0; col < 70; ++col) {
                // These windows are small enough for 32-bit sums; the largest end is 65 + 50 =
                // 115.
                const bool in = r >= c.window.r0 && r < c.window.r0 + c.window.height && col >= c.window.c0 &&
                                col < c.window.c0 + c.window.width;
                ASSERT_EQ(bit(after, r, col), in ? (c.value > 0 ? 1 : 0) : bit(before, r, col)) << r << "," << col;
            }
    }
    vek_image_free(image);
}

TEST(FillWindow, PairsWithoutAViewFail) {
    Vek_Image* image = form_padded(VEK_FORMAT_BGR, VEK_TYPE_UC, 3, 3, 0);
    TraceOn trace_on;
    EXPECT_EQ(vek_image_fill_const_window(image, 0, 0, 2, 2, nullptr), 0);
    // The newest entry comes first: the view extraction refuses the pair, then the fill adds its
    // own failure on top.
    const auto entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "vek_image_fill_const_window");
    EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(entries[1].name, "vek_image_extract_q");
    EXPECT_EQ(entries[1].code, VEK_ERR_NOT_IMPLEMENTED);
    // Clears the entries above, so that at(0) can only come from the call with a null image.
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_fill_const_window(nullptr, 0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_ILLEGAL_ARGUMENT);
    vek_image_free(image);
}

} // namespace
