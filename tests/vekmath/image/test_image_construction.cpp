// Forming, re-shaping and releasing images: what each image owns and frees, and the state every failure leaves.
#include <string>
#include <utility>
#include <vector>

#include "image_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/image_defs.h"

using namespace image_test;

namespace {

int g_data_released = 0;
void count_data_release(void*) { ++g_data_released; }

struct OwnershipCase {
    bool alloc_pixels;
    bool given_record;
    bool given_rows;
    bool one_bit;
};

TEST(ImageOwnership, ReleaseFreesExactlyWhatIsOwned) {
    for (int bits = 0; bits < 16; ++bits) {
        const OwnershipCase c{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
        SCOPED_TRACE("alloc " + std::to_string(c.alloc_pixels) + " record " + std::to_string(c.given_record) +
                     " rows " + std::to_string(c.given_rows) + " one-bit " + std::to_string(c.one_bit));
        const uint32_t height = 6, width = 40;
        const uint32_t type = c.one_bit ? VEK_TYPE_B : VEK_TYPE_UC;
        const uint32_t stride = uint32_t(vek_image_min_stride(VEK_FORMAT_GL, type, width, 0));
        std::vector<unsigned char> pixels(height * stride, 0xEE);
        // Room for the row pointers and, for one-bit images, the rows' bit arrays behind them.
        std::vector<unsigned char> row_block(height * (sizeof(unsigned char*) + sizeof(Vek_BitArray)));
        Vek_Image record;

        Vek_Image* image = vek_image_form_gen(c.given_record ? &record : nullptr, VEK_FORMAT_GL, type, height, width,
                                              stride, c.alloc_pixels, pixels.data(), pixels.size(),
                                              c.given_rows ? reinterpret_cast<unsigned char**>(row_block.data())
                                                           : nullptr,
                                              row_block.size());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->record_owned, c.given_record ? 0u : 1u);
        EXPECT_EQ(image->pix_data_owned, c.alloc_pixels ? 1u : 0u);
        EXPECT_EQ(image->row_block_owned, c.given_rows ? 0u : 1u);
        EXPECT_EQ(image->pix_data == pixels.data(), !c.alloc_pixels);
        EXPECT_EQ(image->data_free_hook, nullptr);
        if (c.one_bit) {
            ASSERT_NE(image->bit_rows, nullptr);
            EXPECT_EQ(image->bit_rows_owned, c.given_rows ? 0u : 1u);
            EXPECT_EQ(image->bit_rows[2].data, reinterpret_cast<uint32_t*>(image->rows[2]));
            EXPECT_EQ(image->bit_rows[2].no_bits, width);
        }
        for (uint32_t i = 0; i < height; ++i)
            EXPECT_EQ(image->rows[i], static_cast<unsigned char*>(image->pix_data) + i * stride);

        vek_image_set_data_free_hook(image, count_data_release);
        g_data_released = 0;
        vek_image_free(image);
        EXPECT_EQ(g_data_released, c.alloc_pixels ? 0 : 1);
        // What the caller gave is still the caller's (a release would show up under the sanitizer).
        pixels[0] = 1;
        row_block[0] = 1;
        if (c.given_record) record.width = 0;
    }
}

TEST(ImageOwnership, EmptyAndPixellessImages) {
    // Height 0 with no sizes: no block at all, and the image still forms and releases.
    Vek_Image* empty = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_F, 0, 8, 96, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->pix_data, nullptr);
    EXPECT_EQ(empty->rows, nullptr);
    EXPECT_EQ(empty->pix_data_owned, 1u);
    EXPECT_EQ(empty->row_block_owned, 1u);
    vek_image_free(empty);

    // No pixel block: every row is null, and fill and copy see an image of no pixels.
    for (uint32_t type : {uint32_t(VEK_TYPE_UC), uint32_t(VEK_TYPE_B), uint32_t(VEK_TYPE_UI10)}) {
        Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, type, 3, 9, 1000, 0, nullptr, 77, nullptr, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pix_data_size, 0u);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(image->rows[i], nullptr);
        const unsigned char value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(fill_with(image, value), 1);
        Vek_Image* copy = image->copy_hook(image, nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->height, 3u);
        vek_image_free_va(copy, image, nullptr);
    }
}

TEST(ImageOwnership, FormEdgeCases) {
    TraceOn trace_on;
    unsigned char ignored[4];
    // Alloc set: a given block is ignored and a too-small size grows to height x stride.
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_US, 4, 3, 6, 1, ignored, 10, nullptr, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->pix_data, ignored);
    EXPECT_EQ(image->pix_data_size, 24u);
    vek_image_free(image);
    // A size above height x stride stays as passed.
    image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_US, 4, 3, 6, 1, nullptr, 100, nullptr, 0);
    EXPECT_EQ(image->pix_data_size, 100u);
    vek_image_free(image);

    // A caller's row block of exactly height pointers is adopted; one entry short is refused.
    unsigned char* rows[4];
    image = vek_image_form_gen(nullptr, VEK_FORMAT_RGBA, VEK_TYPE_UC, 4, 2, 8, 1, nullptr, 0, rows, sizeof rows);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->rows, rows);
    EXPECT_EQ(rows[1], static_cast<unsigned char*>(image->pix_data) + 8);
    vek_image_free(image);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_form_gen(nullptr, VEK_FORMAT_RGBA, VEK_TYPE_UC, 4, 2, 8, 1, nullptr, 0, rows, 24), nullptr);
    auto entries = trace();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "vek_image_form_gen_?");
    EXPECT_EQ(entries[1].name, "vek_image_set_gen_?");
    EXPECT_EQ(entries[2].name, "image_realloc");
    EXPECT_EQ(entries[2].code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(entries[2].message, "cannot reallocate row data");

    // One-bit rows go inside a caller's row block only when it has room for the records too.
    const size_t inside = 3 * (sizeof(unsigned char*) + sizeof(Vek_BitArray));
    std::vector<unsigned char> block(inside);
    for (size_t size : {inside, inside - 1}) {
        image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 3, 40, 8, 1, nullptr, 0,
                                   reinterpret_cast<unsigned char**>(block.data()), size);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->bit_rows_owned, size == inside ? 0u : 1u);
        vek_image_free(image);
    }
}

TEST(ImageFailures, FormReleasesWhatItAllocatedWhenAnAllocationFails) {
    TraceOn trace_on;
    // gl b allocates record, pixels, row block and bit-array block: fail each in turn.
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        for (bool given_record : {false, true}) {
            Vek_Image record;
            vek_detail::set_allocation_failure(given_record ? failing - 1 : failing);
            if (given_record && failing == 1) continue; // no record to allocate
            Vek_Image* image = vek_image_form_gen(given_record ? &record : nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 5, 70,
                                                  12, 1, nullptr, 0, nullptr, 0);
            vek_detail::set_allocation_failure(0);
            EXPECT_EQ(image, nullptr);
            auto entries = trace();
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back().code, VEK_ERR_NO_MEMORY);
            if (given_record) {
                EXPECT_EQ(record.free_hook, nullptr); // nothing dangling to release
            }
        }
    }
    // The record's allocation carries the record's size as the number.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 2, 2, 2, 1, nullptr, 0, nullptr, 0), nullptr);
    vek_detail::set_allocation_failure(0);
    EXPECT_EQ(trace()[0].number, int(sizeof(Vek_Image)));
}

TEST(ImageFailures, RefusedReshapesLeaveTheImageAsItWas) {
    TraceOn trace_on;
    std::vector<unsigned char> pixels(4 * 12);
    Vek_Image image;
    ASSERT_NE(vek_image_form_gen(&image, VEK_FORMAT_RGB, VEK_TYPE_UC, 4, 4, 12, 0, pixels.data(), pixels.size(),
                                 nullptr, 0),
              nullptr);
    const Vek_Image before = image;
    struct Case {
        const char* what;
        int (*realloc)(Vek_Image*, uint32_t, uint32_t, uint32_t, int);
        uint32_t height, width, stride;
        int alloc;
        const char* message;
    };
    const Case cases[] = {
        {"another pair's realloc", image_realloc_rgb_us, 4, 4, 12, 0, ""},
        {"adopted block must grow", image_realloc_rgb_uc, 5, 4, 12, 1, "cannot reallocate image data"},
        {"rows would run past the known block", image_realloc_rgb_uc, 5, 4, 12, 0, "cannot reallocate image data"},
        {"stride below the minimum", image_realloc_rgb_uc, 4, 4, 11, 0, "cannot reallocate image data"},
        {"adopted row block must grow", nullptr, 0, 0, 0, 0, "cannot reallocate row data"},
    };
    unsigned char* small_rows[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vek_err_flush_trace();
        if (c.realloc) {
            EXPECT_EQ(c.realloc(&image, c.height, c.width, c.stride, c.alloc), 0);
        } else {
            // An image over a two-entry row block cannot take a third row.
            Vek_Image two;
            ASSERT_NE(vek_image_form_gen(&two, VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 4, 12, 1, nullptr, 0, small_rows,
                                         sizeof small_rows),
                      nullptr);
            EXPECT_EQ(image_realloc_rgb_uc(&two, 3, 4, 12, 1), 0);
            EXPECT_EQ(two.height, 2u);
            vek_image_free(&two);
        }
        auto entries = trace();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "image_realloc");
        EXPECT_EQ(entries[0].code, VEK_ERR_INCOMPATIBLE);
        EXPECT_EQ(entries[0].message, c.message);
        EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0);
    }
    // The rows' need, not height x stride, is what a known block must cover: a tight last row is fine.
    EXPECT_EQ(image_realloc_rgb_uc(&image, 4, 3, 12, 0), 1);
    vek_image_free(&image);
}

TEST(ImageFailures, RefusedGrowthKeepsTheOldBlocksAndSizes) {
    TraceOn trace_on;
    for (int failing : {1, 2}) { // 1: the row block, 2: the pixel block
        Vek_Image* image =
            vek_image_form_gen(nullptr, VEK_FORMAT_GLA, VEK_TYPE_F, 2, 2, 16, 1, nullptr, 0, nullptr, 0);
        ASSERT_NE(image, nullptr);
        const Vek_Image before = *image;
        vek_detail::set_allocation_failure(failing);
        EXPECT_EQ(image_realloc_gla_f(image, 100, 100, 800, 1), 0);
        vek_detail::set_allocation_failure(0);
        auto entries = trace();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, VEK_ERR_NO_MEMORY);
        EXPECT_EQ(entries[0].number, failing == 1 ? 800 : 80000);
        EXPECT_EQ(image->height, 2u);
        EXPECT_EQ(image->pix_data, before.pix_data);
        EXPECT_EQ(image->pix_data_size, before.pix_data_size);
        EXPECT_EQ(image->rows[1], static_cast<unsigned char*>(image->pix_data) + 16);
        vek_image_free(image);
    }
}

TEST(ImageFailures, OneBitStrideAndRecordBlock) {
    TraceOn trace_on;
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 2, 33, 8, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(image, nullptr);
    const Vek_Image before = *image;
    // 65 bits need 3 words: the row's bit array refuses, and the refusal is passed up.
    EXPECT_EQ(image_realloc_gl_b(image, 2, 65, 8, 0), 0);
    auto entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "image_realloc");
    EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(entries[1].name, "vek_bit_array_form_data");
    EXPECT_EQ(entries[1].code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(std::memcmp(image, &before, sizeof before), 0);
    // The record block cannot be had: the image keeps its records and fills as before.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(image_realloc_gl_b(image, 2, 33, 8, 0), 0);
    EXPECT_EQ(trace()[0].code, VEK_ERR_NO_MEMORY);
    vek_detail::set_allocation_failure(0);
    EXPECT_EQ(std::memcmp(image, &before, sizeof before), 0);
    EXPECT_EQ(image->fill_hook(image, 1), 1);
    EXPECT_EQ(image->bit_rows[1].data, reinterpret_cast<uint32_t*>(image->rows[1]));
    vek_image_free(image);

    // Leaving the one-bit pair releases an owned record block.
    image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 2, 33, 8, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(vek_image_set_gen_gl_uc(image, 2, 8, 8, 1), nullptr);
    EXPECT_EQ(image->bit_rows, nullptr);
    vek_image_free(image);
}

// One-bit rows are worked on as whole 32-bit words: a stride must hold the width's words and keep every
// row on a word boundary, wherever the image gets pixels.
TEST(ImageFailures, OneBitRowsOverAdoptedPixels) {
    TraceOn trace_on;
    struct Case {
        const char* what;
        uint32_t stride;
        bool pixels;
        size_t misalignment; // bytes the adopted block lies past a word boundary
        std::vector<std::pair<std::string, int>> trace; // newest first; empty: formed
    };
    const std::pair<std::string, int> form{"vek_image_form_gen_?", VEK_ERR_FAILURE};
    const std::pair<std::string, int> set{"vek_image_set_gen_?", VEK_ERR_FAILURE};
    const Case cases[] = {
        {"two words for 40 bits", 8, true, 0, {}},
        {"padded to three words", 12, true, 0, {}},
        {"too few words",
         7,
         true,
         0,
         {form, set, {"image_realloc", VEK_ERR_FAILURE}, {"vek_bit_array_form_data", VEK_ERR_INCOMPATIBLE}}},
        {"rows off the words", 10, true, 0, {form, set, {"image_realloc", VEK_ERR_INCOMPATIBLE}}},
        {"block off the words", 8, true, 2, {form, set, {"image_realloc", VEK_ERR_INCOMPATIBLE}}},
        {"no pixels, any stride", 7, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> words(3 * 4 + 1);
        auto* block = reinterpret_cast<unsigned char*>(words.data()) + c.misalignment;
        vek_err_flush_trace();
        Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 3, 40, c.stride, 0,
                                              c.pixels ? block : nullptr, 3 * 4 * 4, nullptr, 0);
        EXPECT_EQ(image != nullptr, c.trace.empty());
        vek_image_free(image);
        const auto entries = trace();
        ASSERT_EQ(entries.size(), c.trace.size());
        for (size_t k = 0; k < entries.size(); ++k) {
            EXPECT_EQ(entries[k].name, c.trace[k].first) << k;
            EXPECT_EQ(entries[k].code, c.trace[k].second) << k;
        }
    }
}

TEST(ImageOwnership, WrappingOneBitPixelsKeepsThem) {
    // Forming over existing one-bit rows clears only the tail bits past the width.
    uint32_t words[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    Vek_Image image;
    ASSERT_NE(vek_image_form_gen(&image, VEK_FORMAT_GL, VEK_TYPE_B, 1, 40, 8, 0, words, sizeof words, nullptr, 0),
              nullptr);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[1], 0xFFu);
    vek_image_free(&image);
}

} // namespace
