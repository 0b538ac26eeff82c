// One-bit image operations against a per-pixel (and, for whole-word operations, per-word) model, with
// destinations that are also sources.
#include <functional>
#include <random>
#include <vector>

#include "image_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/image_bit_ops.h"
#include "vekmath/image/image_defs.h"

using namespace image_test;

namespace {

using Words = std::vector<std::vector<uint32_t>>; // the words of each row, tail bits included

// Rounds up: width 45 needs 2 words, 64 also 2, 65 needs 3, and width 0 none.
uint32_t words_for(uint32_t width) { return (width + 31) / 32; }

// A zeroed one-bit image whose rows may be longer than the pixels need. The row size is passed in
// bytes, hence the factor 4, and the clearing covers tail bits and padding words too. Null is
// passed on to the caller when forming fails.
Vek_Image* bit_image(uint32_t height, uint32_t width, uint32_t padding_words = 0) {
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, height, width,
                                          4 * (words_for(width) + padding_words), 1, nullptr, 0, nullptr, 0);
    if (image) std::memset(image->pix_data, 0, image->pix_data_size);
    return image;
}

// Takes an independent snapshot of the words that hold pixels. Comparing two snapshots therefore
// checks tail bits but not padding words.
Words words_of(const Vek_Image* image) {
    Words words(image->height);
    for (uint32_t r = 0; r < image->height; ++r) {
        const uint32_t* row = image->bit_rows[r].data;
        words[r].assign(row, row + words_for(image->width));
    }
    return words;
}

// Needs at least image->height rows in `words`, and none of them longer than a row of the image.
void put_words(Vek_Image* image, const Words& words) {
    for (uint32_t r = 0; r < image->height; ++r)
        std::copy(words[r].begin(), words[r].end(), image->bit_rows[r].data);
}

// The lowest bit of a word is its leftmost column: column 37 is bit 5 of word 1.
bool bit(const Words& words, uint32_t r, uint32_t c) { return (words[r][c / 32] >> (c % 32)) & 1u; }

void set_bit(Words& words, uint32_t r, uint32_t c, bool on) {
    if (on)
        words[r][c / 32] |= 1u << (c % 32);
    else
        words[r][c / 32] &= ~(1u << (c % 32));
}

// Random words; set pixels with probability `density` in 16, tail bits cleared unless `tails`.
Words random_words(uint32_t height, uint32_t width, std::mt19937& random, uint32_t density, bool tails) {
    Words words(height, std::vector<uint32_t>(words_for(width), 0));
    // The random number is drawn only for columns that may be set, so switching `tails` also
    // shifts the sequence that later calls see. A density of 8 sets about half of the bits, 16 or
    // more all of them.
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < 32 * words_for(width); ++c)
            if ((c < width || tails) && random() % 16 < density) set_bit(words, r, c, true);
    return words;
}

Vek_Image* image_of(const Words& words, uint32_t width) {
    Vek_Image* image = bit_image(uint32_t(words.size()), width);
    if (image) put_words(image, words);
    return image;
}

// Pixel columns only: tail bits are not compared.
void expect_same_pixels(const Vek_Image* image, const Words& expected, uint32_t width) {
    // A failed ASSERT returns from this helper only. The image must have at least as many rows as
    // `expected`, since the loop runs over the latter.
    const Words actual = words_of(image);
    for (uint32_t r = 0; r < expected.size(); ++r)
        for (uint32_t c = 0; c < width; ++c) ASSERT_EQ(bit(actual, r, c), bit(expected, r, c)) << r << "," << c;
}

// First a 4 by 5 image with known counts, then random words against a count made bit by bit, for
// the whole image and for windows that may reach past its edges.
TEST(PixelCount, CountsSetAndUnsetPixelsInsideTheWindow) {
    Vek_Image* image = bit_image(4, 5);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(vek_image_get_pixel_count(image, 1, nullptr), 0u);
    EXPECT_EQ(vek_image_get_pixel_count(image, 0, nullptr), 20u);
    image->bit_rows[2].data[0] = 1u << 3;
    EXPECT_EQ(vek_image_get_pixel_count(image, 1, nullptr), 1u);
    EXPECT_EQ(vek_image_get_pixel_count(image, 0, nullptr), 19u);
    vek_image_free(image);

    std::mt19937 random(1);
    const Words words = random_words(6, 70, random, 6, true); // tail bits are not pixels
    image = image_of(words, 70);
    uint32_t total = 0;
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 70; ++c) total += bit(words, r, c);
    EXPECT_EQ(vek_image_get_pixel_count(image, 1, nullptr), total);
    // 420 is 6 rows of 70 columns. Counting tail bits as unset pixels would give more.
    EXPECT_EQ(vek_image_get_pixel_count(image, 0, nullptr), 420u - total);
    // Fields are left column, top row, width, height. {30, 0, 10, 6} crosses the word edge at
    // column 32, {-5, -5, 100, 100} encloses the image, {60, 4, 50, 9} is cut down to columns
    // 60-69 of rows 4 and 5, and the last has no columns and must count 0.
    const Vek_ImageWindow windows[] = {{3, 1, 20, 2}, {30, 0, 10, 6}, {-5, -5, 100, 100}, {60, 4, 50, 9}, {5, 5, 0, 1}};
    for (const Vek_ImageWindow& w : windows) {
        uint32_t inside = 0;
        // The limits are computed signed because a window may start at a negative row or column.
        for (int r = std::max(w.r0, 0); r < std::min(w.r0 + w.height, 6); ++r)
            for (int c = std::max(w.c0, 0); c < std::min(w.c0 + w.width, 70); ++c) inside += bit(words, r, c);
        EXPECT_EQ(vek_image_get_pixel_count(image, 1, &w), inside) << w.c0 << "," << w.r0;
    }
    vek_image_free(image);
}

TEST(PixelCount, Failures) {
    TraceOn trace_on;
    // The count is unsigned, so failure is reported as the value with all bits set.
    EXPECT_EQ(vek_image_get_pixel_count(nullptr, 1, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(trace()[0].message, "NULL image pointer");
    Vek_Image* grey = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 2, 2, 2, 1, nullptr, 0, nullptr, 0);
    // Without a window the count first has to search for the active part, and that search is what
    // fails on this image.
    EXPECT_EQ(vek_image_get_pixel_count(grey, 1, nullptr), 0xFFFFFFFFu);
    ASSERT_EQ(trace().size(), 1u); // the search's own entry is dropped
    EXPECT_EQ(trace()[0].code, VEK_ERR_EMPTY_IMAGE);
    EXPECT_EQ(trace()[0].message, "Unable to determine active subimage");
    // With a window given there is no search to fail, and the wrong pixel type itself is reported.
    const Vek_ImageWindow window{0, 0, 2, 2};
    EXPECT_EQ(vek_image_get_pixel_count(grey, 1, &window), 0xFFFFFFFFu);
    EXPECT_EQ(trace()[0].code, VEK_ERR_INCOMPATIBLE);
    vek_image_free(grey);
}

// The logical operations, word by word.
struct LogicalOp {
    const char* name;
    // Arguments are first source, second source and destination; a null destination asks for a new
    // image. The model gives the expected word from the two source words.
    std::function<Vek_Image*(const Vek_Image*, const Vek_Image*, Vek_Image*)> run;
    std::function<uint32_t(uint32_t, uint32_t)> model;
};

// Invert has one source, so its entry is wrapped in a lambda that drops the second. In andnot it
// is the second source that is complemented: 1100 and 1010 give 0100.
const LogicalOp kOps[] = {
    {"invert", [](const Vek_Image* a, const Vek_Image*, Vek_Image* d) { return vek_image_bit_invert_q(a, d); },
     [](uint32_t a, uint32_t) { return ~a; }},
    {"and", vek_image_bit_and_q, [](uint32_t a, uint32_t b) { return a & b; }},
    {"nand", vek_image_bit_nand_q, [](uint32_t a, uint32_t b) { return ~(a & b); }},
    {"or", vek_image_bit_or_q, [](uint32_t a, uint32_t b) { return a | b; }},
    {"eor", vek_image_bit_eor_q, [](uint32_t a, uint32_t b) { return a ^ b; }},
    {"andnot", vek_image_bit_andnot_q, [](uint32_t a, uint32_t b) { return a & ~b; }},
};

// `fresh` passes null, `first` and `second` write over a source, and `other` hands in an image of
// another pair and size. `both_sources_same` passes one image as both sources, with a new image as
// the result.
enum class Destination { fresh, first, second, other, both_sources_same };

TEST(LogicalOperations, MatchTheWordModelForEveryDestination) {
    std::mt19937 random(2);
    // 45 columns take two words and leave 19 tail bits. The sources have random tail bits, and
    // since whole words are compared, the operation must apply to those as well.
    constexpr uint32_t kH = 3, kW = 45;
    for (const LogicalOp& op : kOps) {
        for (Destination where : {Destination::fresh, Destination::first, Destination::second, Destination::other,
                                  Destination::both_sources_same}) {
            SCOPED_TRACE(testing::Message() << op.name << " destination " << int(where));
            const Words a = random_words(kH, kW, random, 8, true);
            const Words b = where == Destination::both_sources_same ? a : random_words(kH, kW, random, 8, true);
            Vek_Image* first = image_of(a, kW);
            // Here `second` is the same pointer as `first`, not a copy, which matters again when
            // the images are freed.
            Vek_Image* second = where == Destination::both_sources_same ? first : image_of(b, kW);
            // 9 columns of 3 floats make the 108 bytes per row. The operation has to turn this
            // image into a one-bit image of the size of the sources.
            Vek_Image* other = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_F, 9, 9, 108, 1, nullptr, 0,
                                                  nullptr, 0);
            Vek_Image* destination = where == Destination::first    ? first
                                     : where == Destination::second ? second
                                     : where == Destination::other  ? other
                                                                    : nullptr;
            Vek_Image* result = op.run(first, second, destination);
            ASSERT_NE(result, nullptr);
            if (destination) {
                EXPECT_EQ(result, destination);
            }
            // Built from the vectors and not from the images, because a source that is also the
            // destination has been overwritten by now.
            Words expected = a;
            for (uint32_t r = 0; r < kH; ++r)
                for (uint32_t k = 0; k < expected[r].size(); ++k) expected[r][k] = op.model(a[r][k], b[r][k]);
            EXPECT_EQ(result->format, VEK_FORMAT_GL);
            EXPECT_EQ(result->type, VEK_TYPE_B);
            EXPECT_EQ(words_of(result), expected);
            // A source must keep its words unless it was the destination.
            if (result != first) {
                EXPECT_EQ(words_of(first), a);
            }
            if (result != second && std::string(op.name) != "invert") {
                EXPECT_EQ(words_of(second), b);
            }
            // A result written into a destination is one of the images freed below, so only a new
            // one is freed here. `second` is freed on its own only if it differs from `first`;
            // otherwise the same image would be freed twice.
            if (!destination) vek_image_free(result);
            if (second != first) vek_image_free(second);
            vek_image_free_va(first, other, nullptr);
        }
    }
}

TEST(LogicalOperations, RefuseImagesOfOtherSizesOrPairs) {
    TraceOn trace_on;
    Vek_Image* narrow = bit_image(2, 10);
    Vek_Image* wide = bit_image(2, 11);
    Vek_Image* tall = bit_image(3, 10);
    Vek_Image* grey = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 2, 10, 10, 1, nullptr, 0, nullptr, 0);
    // Sets whole words to ones. The other images are zero, so an AND carried out in spite of the
    // mismatch would clear the words checked below.
    narrow->fill_hook(narrow, 1);
    // Widths 10 and 11 both fit in one word, so the sizes must be compared in pixels, not in
    // words.
    for (Vek_Image* second : {wide, tall, grey}) {
        EXPECT_EQ(vek_image_bit_and_q(narrow, second, narrow), nullptr);
        const auto entries = trace();
        // The entry of the called function comes first, with a general failure code, followed by
        // the one that gives the cause.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
        EXPECT_EQ(entries[1].code, VEK_ERR_INCOMPATIBLE);
        EXPECT_EQ(entries[0].name, "vek_image_bit_and_q");
        EXPECT_EQ(narrow->bit_rows[1].data[0], 0xFFFFFFFFu); // untouched
    }
    EXPECT_EQ(vek_image_bit_invert_q(grey, nullptr), nullptr);
    vek_image_free_va(narrow, wide, tall, grey, nullptr);
}

TEST(RowRuns, FillAndInvertExactlyTheRunInsideTheRow) {
    std::mt19937 random(4);
    constexpr uint32_t kW = 70;
    Words words = random_words(3, kW, random, 8, true);
    Vek_Image* image = image_of(words, kW);
    ASSERT_NE(image, nullptr);
    // Each run is row, first column, count, fill value. {0, 60, 50, 1} must stop at column 69, {0,
    // 75, 2, 1} starts beyond the row and changes nothing, and the count -1 reads as 4294967295
    // and reaches the end of the row.
    const int32_t runs[][4] = {{1, 30, 4, 1}, {0, 0, 0, 1}, {2, 5, 3, 0}, {1, 0, 70, 0}, {0, 60, 50, 1},
                               {2, 31, 33, 1}, {0, 75, 2, 1}, {1, 3, -1, 1}};
    // Image and model both carry over from one run to the next, so each check also covers the
    // effect of all earlier runs.
    for (const auto& run : runs) {
        for (bool invert : {false, true}) {
            SCOPED_TRACE(testing::Message() << run[0] << "," << run[1] << "," << run[2] << " invert " << invert);
            const int result = invert ? vek_image_bit_invert_row(image, run[0], run[1], run[2])
                                      : vek_image_bit_fill_row(image, run[0], run[1], run[2], run[3]);
            // A run that is empty or lies outside the columns is still a success; only a bad row
            // is refused, as shown further down.
            EXPECT_EQ(result, 1);
            // Column and count are unsigned; the run stops at the width and tail bits keep their values.
            const uint64_t end = std::min<uint64_t>(uint64_t(uint32_t(run[1])) + uint32_t(run[2]), kW);
            // The end is summed in 64 bits: 3 + 4294967295 would wrap to 2 in 32 bits and make the
            // run empty, instead of stopping at 70.
            for (uint64_t c = uint32_t(run[1]); c < end; ++c)
                set_bit(words, run[0], uint32_t(c), invert ? !bit(words, run[0], uint32_t(c)) : run[3] != 0);
            ASSERT_EQ(words_of(image), words);
        }
    }
    TraceOn trace_on;
    // The image has 3 rows, so 3 is the first row index past the end.
    EXPECT_EQ(vek_image_bit_fill_row(image, 3, 0, 1, 1), 0);
    EXPECT_EQ(vek_image_bit_invert_row(image, -1, 0, 1), 0);
    EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(words_of(image), words);
    vek_image_free(image);
}

// Dilation models: each set pixel spreads n pixels along rows or columns; with a mask only onto mask pixels.
Words dilate_model(const Words& in, uint32_t width, int n, const Words* mask, bool vertical) {
    // Starts as a copy, so pixels already set stay set even where the mask has none. Neighbours
    // are read from `in`, never from `out`; otherwise a newly set pixel would spread again.
    Words out = in;
    const int64_t height = int64_t(in.size());
    for (int64_t r = 0; r < height; ++r) {
        for (int64_t c = 0; c < width; ++c) {
            bool any = false;
            // Looks at the 2n + 1 positions around the pixel and stops at the first set one.
            // Positions outside the image count as unset.
            for (int64_t d = -int64_t(n); d <= n && !any; ++d) {
                const int64_t rr = vertical ? r + d : r, cc = vertical ? c : c + d;
                any = rr >= 0 && rr < height && cc >= 0 && cc < width && bit(in, uint32_t(rr), uint32_t(cc));
            }
            if (any && (!mask || bit(*mask, uint32_t(r), uint32_t(c)))) set_bit(out, uint32_t(r), uint32_t(c), true);
        }
    }
    return out;
}

TEST(Dilation, MatchesThePerPixelModel) {
    std::mt19937 random(6);
    constexpr uint32_t kH = 9, kW = 50;
    for (bool vertical : {false, true}) {
        // 40 reaches across more than a word, 1000 goes past the image on all sides, and a
        // negative distance must succeed without changing anything.
        for (int n : {1, 2, 5, 40, 1000, -3}) {
            for (int with_mask : {0, 1, 2}) { // none, a random mask, the image itself
                SCOPED_TRACE(testing::Message()
                             << (vertical ? "vert" : "horiz") << " n " << n << " mask " << with_mask);
                // Few bits are set, about one in 16, so that the spread leaves unset pixels to
                // compare at small distances.
                Words words = random_words(kH, kW, random, 1, false);
                // Leave the top and bottom rows empty now and then, so the active window is smaller than the image.
                if (n == 2) {
                    words.front().assign(words.front().size(), 0);
                    words.back().assign(words.back().size(), 0);
                }
                // When the image is its own mask, pixels may appear only where they already are,
                // so the expected result is the image unchanged. The operation must not let rows
                // it has already written act as a wider mask.
                const Words mask_words = with_mask == 2 ? words : random_words(kH, kW, random, 8, false);
                Vek_Image* image = image_of(words, kW);
                Vek_Image* mask = with_mask == 1 ? image_of(mask_words, kW) : with_mask == 2 ? image : nullptr;
                const int result = vertical ? vek_image_bit_dilate_vert(image, n, mask)
                                            : vek_image_bit_dilate_horiz(image, n, mask);
                EXPECT_EQ(result, 1);
                const Words expected =
                    n < 0 ? words : dilate_model(words, kW, n, mask ? &mask_words : nullptr, vertical);
                expect_same_pixels(image, expected, kW);
                // With mask mode 2 the mask is the image itself, which is freed just below.
                if (with_mask == 1) vek_image_free(mask);
                vek_image_free(image);
            }
        }
    }
}

TEST(Dilation, SinglePixelCases) {
    Vek_Image* image = bit_image(6, 10);
    ASSERT_NE(image, nullptr);
    Vek_Image* mask = bit_image(6, 10);
    image->bit_rows[1].data[0] = 1u << 5;
    ASSERT_EQ(vek_image_bit_dilate_horiz(image, 2, nullptr), 1);
    // Column 5 spread by 2 covers columns 3 to 7: five bits from bit 3, which is 0xF8.
    EXPECT_EQ(image->bit_rows[1].data[0], 0x1Fu << 3);
    // Dilation works in place, so the single pixel has to be put back before the next call.
    image->bit_rows[1].data[0] = 1u << 5;
    mask->bit_rows[1].data[0] = 1u << 3;
    ASSERT_EQ(vek_image_bit_dilate_horiz(image, 2, mask), 1);
    // The mask admits column 3 only. Column 5 stays although the mask lacks it, because a mask
    // limits new pixels and removes none.
    EXPECT_EQ(image->bit_rows[1].data[0], (1u << 3) | (1u << 5));

    // Starts from the first and the last row, where half of the spread falls outside: row 0
    // reaches rows 0 to 2, row 5 reaches rows 3 to 5.
    for (uint32_t row : {0u, 5u}) {
        image->fill_hook(image, 0);
        image->bit_rows[row].data[0] = 1u << 4;
        ASSERT_EQ(vek_image_bit_dilate_vert(image, 2, nullptr), 1);
        for (uint32_t r = 0; r < 6; ++r)
            EXPECT_EQ(image->bit_rows[r].data[0], (row == 0 ? r <= 2 : r >= 3) ? 1u << 4 : 0u) << row << " " << r;
    }
    // Distance 0 has nothing to do and succeeds even without an image; with distance 1 the null
    // image is refused in the failure test.
    EXPECT_EQ(vek_image_bit_dilate_horiz(nullptr, 0, nullptr), 1);
    EXPECT_EQ(vek_image_bit_dilate_vert(nullptr, 0, nullptr), 1);
    vek_image_free_va(image, mask, nullptr);
}

TEST(Dilation, Failures) {
    TraceOn trace_on;
    Vek_Image* image = bit_image(6, 10);
    // One set pixel gives the dilation something to spread, so the calls get as far as using the
    // mask and allocating memory.
    image->bit_rows[2].data[0] = 1;
    Vek_Image* short_mask = bit_image(5, 10);
    EXPECT_EQ(vek_image_bit_dilate_vert(image, 1, short_mask), 0);
    ASSERT_EQ(trace().size(), 2u);
    EXPECT_EQ(trace()[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace()[1].code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(vek_image_bit_dilate_horiz(image, 1, short_mask), 0);

    EXPECT_EQ(vek_image_bit_dilate_horiz(nullptr, 1, nullptr), 0);
    ASSERT_EQ(trace().size(), 2u);
    EXPECT_EQ(trace()[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace()[1].code, VEK_ERR_ILLEGAL_ARGUMENT);

    // The history of n + 1 row pointers is refused; then a row copy.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_image_bit_dilate_vert(image, 2, nullptr), 0);
    // Switched off again at once, so that the failure cannot strike an allocation made by the
    // checks that follow.
    vek_detail::set_allocation_failure(0);
    ASSERT_EQ(trace().size(), 1u);
    EXPECT_EQ(trace()[0].code, VEK_ERR_NO_MEMORY);
    // The refused request in bytes: n + 1 = 3 row pointers of 8 bytes each, so the number assumes
    // 64-bit pointers.
    EXPECT_EQ(trace()[0].number, 24);
    // The first allocation is the pointer history, so failures from the second on hit the row
    // copies that follow it.
    for (int64_t k = 2; k <= 4; ++k) {
        vek_detail::set_allocation_failure(k);
        EXPECT_EQ(vek_image_bit_dilate_vert(image, 2, image), 0);
        vek_detail::set_allocation_failure(0);
        EXPECT_EQ(trace()[0].code, VEK_ERR_FAILURE);
    }
    EXPECT_EQ(image->bit_rows[2].data[0], 1u); // the failures struck before a row was changed
    vek_image_free_va(image, short_mask, nullptr);
}

// Positive dr moves pixels down and positive dc to the right. The output may have another height
// than the input, but shares its width.
Words shift_model(const Words& in, uint32_t width, uint32_t out_height, int dr, int dc) {
    Words out(out_height, std::vector<uint32_t>(words_for(width), 0));
    for (int64_t t = 0; t < out_height; ++t)
        for (int64_t c = 0; c < width; ++c) {
            // Works backwards from the target: with dr 1 and dc 3, target (3, 7) reads source (2,
            // 4). A source position outside the image leaves the target unset.
            const int64_t r = t - dr, s = c - dc;
            if (r >= 0 && r < int64_t(in.size()) && s >= 0 && s < width && bit(in, uint32_t(r), uint32_t(s)))
                set_bit(out, uint32_t(t), uint32_t(c), true);
        }
    return out;
}

TEST(Shift, MovesPixelsIntoAnotherImage) {
    std::mt19937 random(8);
    constexpr uint32_t kW = 45;
    // Pairs of row and column distance. 40 and -33 combine a whole word with some bits, 32 is
    // exactly one word, 10 rows push everything out of the image, and {0, 0} is a plain copy.
    const int shifts[][2] = {{1, 3}, {-2, -5}, {0, 40}, {0, -33}, {10, 0}, {-1, 32}, {0, 0}};
    for (const auto& s : shifts) {
        for (uint32_t out_height : {6u, 3u}) {
            SCOPED_TRACE(testing::Message() << s[0] << "," << s[1] << " into " << out_height);
            const Words words = random_words(6, kW, random, 4, false);
            Vek_Image* source = image_of(words, kW);
            Vek_Image* destination = bit_image(out_height, kW);
            // Starts from all ones, so a pixel that the shift should clear but leaves alone shows
            // up as a difference.
            destination->fill_hook(destination, 1);
            ASSERT_EQ(vek_image_bit_shift(source, s[0], s[1], destination), 1);
            expect_same_pixels(destination, shift_model(words, kW, destination->height, s[0], s[1]), kW);
            EXPECT_EQ(words_of(source), words);
            vek_image_free_va(destination, source, nullptr);
        }
    }
    Vek_Image* source = bit_image(4, 10);
    Vek_Image* destination = bit_image(4, 10);
    source->bit_rows[2].data[0] = 1u << 4;
    ASSERT_EQ(vek_image_bit_shift(source, 1, 3, destination), 1);
    // Row 2, column 4 moves by (1, 3) to row 3, column 7.
    EXPECT_EQ(destination->bit_rows[3].data[0], 1u << 7);
    // Row 2 + 2 is 4, one past the last row. The pixel that the previous shift left in row 3 must
    // be cleared as well.
    ASSERT_EQ(vek_image_bit_shift(source, 2, 0, destination), 1); // lands below the last row: dropped
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(destination->bit_rows[r].data[0], 0u);
    vek_image_free_va(source, destination, nullptr);
}

TEST(Shift, RefusesOtherPairsAndWidths) {
    TraceOn trace_on;
    Vek_Image* source = bit_image(2, 10);
    // One column more than the source, yet the same number of words per row.
    Vek_Image* wider = bit_image(2, 11);
    Vek_Image* grey = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 2, 10, 10, 1, nullptr, 0, nullptr, 0);
    EXPECT_EQ(vek_image_bit_shift(source, 0, 1, grey), 0);
    EXPECT_EQ(trace()[0].code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(vek_image_bit_shift(grey, 0, 1, source), 0);
    EXPECT_EQ(vek_image_bit_shift(source, 0, 1, wider), 0);
    EXPECT_EQ(trace()[0].code, VEK_ERR_INCOMPATIBLE);
    // Shifting an image into itself is refused and changes nothing.
    source->bit_rows[1].data[0] = 1u << 4;
    EXPECT_EQ(vek_image_bit_shift(source, 0, 1, source), 0);
    ASSERT_EQ(trace().size(), 1u);
    EXPECT_EQ(trace()[0].name, "vek_image_bit_shift");
    EXPECT_EQ(trace()[0].code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(source->bit_rows[1].data[0], 1u << 4);
    vek_image_free_va(source, wider, grey, nullptr);
}

} // namespace
