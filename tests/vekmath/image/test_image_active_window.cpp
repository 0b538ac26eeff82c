// Active-window search: typed grey-level images against a brute-force bounding box, the one-bit search at
// word, byte and pixel precision, and the refusals of the non-grey instances.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "image_test_support.h"
#include "vekmath/image/image_active_window.h"
#include "vekmath/image/image_window.h"

using namespace image_test;

namespace {

// Raw stored values of one grey-level type: some that count as set, some that do not (zeros of both signs
// and words holding only filler bits included).
struct GreyValues {
    // Pixels are handled as raw bytes, so one test loop serves types of 1, 2, 4 and 8 bytes. Every
    // entry of `set` and `unset` must hold exactly `size` bytes, because the test copies that many
    // from whichever entry it draws.
    Vek_Type type;
    uint32_t size;
    std::vector<std::vector<unsigned char>> set;
    std::vector<std::vector<unsigned char>> unset;
};

// Copies the object representation rather than converting the value, so the sign of a negative
// zero and the bits of a NaN reach the image unchanged.
template <class T>
std::vector<unsigned char> bytes_of(T value) {
    std::vector<unsigned char> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// Zero is the sole unset value of an integer type. The set values put bits at both ends of the
// value, so a search that looked at part of it would miss some of them.
template <class T>
GreyValues integer_values(Vek_Type type) {
    GreyValues v{type, sizeof(T), {}, {bytes_of(T(0))}};
    // lowest() is 0 for the unsigned types, and the x != 0 test keeps that out of the set list.
    // For short it is -32768, where the sign bit is the one bit set; 0x40 likewise has a single
    // bit, in the low byte.
    for (T x : {T(1), std::numeric_limits<T>::max(), std::numeric_limits<T>::lowest(), T(0x40)})
        if (x != 0) v.set.push_back(bytes_of(x));
    return v;
}

// Set means "compares unequal to zero", not "has a nonzero byte": -T(0) has its sign bit on yet
// belongs to the unset values.
template <class T>
GreyValues float_values(Vek_Type type) {
    using L = std::numeric_limits<T>;
    GreyValues v{type, sizeof(T), {}, {bytes_of(T(0)), bytes_of(-T(0))}};
    // NaN compares unequal to everything, zero included, so it counts as set. The two denormals
    // are the nonzero values closest to zero and would be lost if the search ran with denormals
    // treated as zero.
    for (T x : {L::quiet_NaN(), L::denorm_min(), -L::denorm_min(), T(-1.5), L::infinity()})
        v.set.push_back(bytes_of(x));
    return v;
}

// ui10 keeps its value in bits 6-15, ui12 in bits 4-15.
GreyValues packed_values(Vek_Type type, unsigned filler_bits) {
    GreyValues v{type, 2, {}, {}};
    // With 6 filler bits this is 63: the words 0, 1, 63 and 31 are unset, while 64, 0xFFFF, 0x8000
    // and 127 are set. With 4 filler bits it is 15, and 16 is the smallest set word. The word 127
    // shows that filler beside a value bit does not hide it.
    const unsigned filler = (1u << filler_bits) - 1;
    for (unsigned word : {0u, 1u, filler, filler / 2}) v.unset.push_back(bytes_of(uint16_t(word)));
    for (unsigned word : {1u << filler_bits, 0xFFFFu, 0x8000u, (1u << filler_bits) | filler})
        v.set.push_back(bytes_of(uint16_t(word)));
    return v;
}

std::vector<GreyValues> grey_types() {
    // Static, so its address stays valid after the function returns. Only the bytes of that
    // address are used, as an example of a non-null pointer pixel.
    static int anchor;
    GreyValues pointers{VEK_TYPE_P, sizeof(void*), {bytes_of(static_cast<void*>(&anchor))},
                        {bytes_of(static_cast<void*>(nullptr))}};
    return {integer_values<unsigned char>(VEK_TYPE_UC), integer_values<short>(VEK_TYPE_S),
            integer_values<unsigned short>(VEK_TYPE_US), integer_values<int>(VEK_TYPE_I),
            integer_values<unsigned int>(VEK_TYPE_UI), float_values<float>(VEK_TYPE_F),
            float_values<double>(VEK_TYPE_D), pointers, packed_values(VEK_TYPE_UI10, 6),
            packed_values(VEK_TYPE_UI12, 4)};
}

// Each trial paints an unset background, puts a few set pixels on it and compares the window found
// with the minima and maxima of the painted positions. The generator has a fixed seed, so a
// failing trial comes up again on the next run.
TEST(ActiveWindowGrey, MatchesBruteForceBoundingBoxOnSparseImages) {
    std::mt19937 rng(104);
    for (const GreyValues& values : grey_types()) {
        SCOPED_TRACE(values.type);
        for (int trial = 0; trial < 300; ++trial) {
            const uint32_t height = 1 + rng() % 12;
            const uint32_t width = 1 + rng() % 40;
            Vek_Image* image = form_padded(VEK_FORMAT_GL, values.type, height, width, (rng() % 2) * 8);
            ASSERT_NE(image, nullptr);
            // From none to a few set pixels, on a background of every kind of unset value.
            const int set_count = trial % 5 == 0 ? 0 : int(1 + rng() % 4);
            // May hold the same position twice. That does no harm, since a second write still
            // leaves a set value there and the minima and maxima don't change.
            std::vector<std::pair<uint32_t, uint32_t>> set_at;
            for (uint32_t r = 0; r < height; ++r)
                for (uint32_t c = 0; c < width; ++c) {
                    const auto& unset = values.unset[rng() % values.unset.size()];
                    std::memcpy(image->rows[r] + c * values.size, unset.data(), values.size);
                }
            // Has to come after the background loop, which writes every pixel and would wipe these
            // out.
            for (int k = 0; k < set_count; ++k) {
                const uint32_t r = rng() % height, c = rng() % width;
                const auto& set = values.set[rng() % values.set.size()];
                std::memcpy(image->rows[r] + c * values.size, set.data(), values.size);
                set_at.emplace_back(r, c);
            }
            // Stays all zero when nothing was painted, which is the window the search must give
            // for an image with no set pixel.
            Vek_ImageWindow expected{};
            if (!set_at.empty()) {
                // The minima start past the last index and the maxima at 0, so the first position
                // replaces them properly. Pixels (row 1, column 7) and (row 3, column 2) give r0
                // 1, r1 3, c0 2, c1 7 and so the window {2, 1, 6, 3}: left column, top row, width,
                // height.
                uint32_t r0 = height, r1 = 0, c0 = width, c1 = 0;
                for (auto [r, c] : set_at) {
                    r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
                }
                expected = {int32_t(c0), int32_t(r0), int32_t(c1 - c0 + 1), int32_t(r1 - r0 + 1)};
            }
            // Filled with a value no result can have, so a field the search failed to write would
            // show up in the comparison.
            Vek_ImageWindow window{-7, -7, -7, -7};
            // An image without set pixels is a success too: the call returns 1 and the window is
            // empty.
            ASSERT_EQ(vek_image_get_active_subwindow(image, &window), 1);
            ASSERT_EQ(window, expected) << "trial " << trial << " size " << height << "x" << width;
            vek_image_free(image);
        }
    }
}

TEST(ActiveWindowGrey, ImagesWithoutPixelsGiveTheEmptyWindow) {
    for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_D, VEK_TYPE_UI12, VEK_TYPE_B}) {
        SCOPED_TRACE(type);
        const Vek_ImagePairOps* ops = vek_image_pair_ops(VEK_FORMAT_GL, type, nullptr);
        // Width 0, height 0, and a size but no pixel block (all row pointers null).
        for (auto [height, width, alloc] : {std::tuple{3u, 0u, 1}, std::tuple{0u, 5u, 1}, std::tuple{4u, 6u, 0}}) {
            Vek_Image image;
            // Rows are given 64 bytes, enough for the widest case here, 6 doubles at 48 bytes. The
            // fifth argument decides whether a pixel block is allocated.
            ASSERT_NE(ops->form(&image, height, width, 64, alloc, nullptr, 0, nullptr, 0), nullptr);
            Vek_ImageWindow window{1, 2, 3, 4};
            EXPECT_EQ(vek_image_get_active_subwindow(&image, &window), 1);
            EXPECT_EQ(window, Vek_ImageWindow{}) << height << "x" << width;
            vek_image_free(&image);
        }
    }
}

// A one-bit image of the given rows, each row given as its words (tail bits included).
Vek_Image* form_bits(uint32_t width, const std::vector<std::vector<uint32_t>>& rows) {
    Vek_Image* image = form_padded(VEK_FORMAT_GL, VEK_TYPE_B, uint32_t(rows.size()), width, 0);
    // Each inner vector must be no longer than the row, (width + 31) / 32 words, or the copy would
    // run past it.
    for (size_t r = 0; r < rows.size(); ++r) std::memcpy(image->rows[r], rows[r].data(), 4 * rows[r].size());
    return image;
}

// Bit k of word w is column 32 * w + k. Coarser precisions round the left edge down and the right
// edge up to whole words or bytes, then clip the right edge to the width; rows are exact at each
// precision.
TEST(ActiveWindowBits, PrecisionTable) {
    struct Case {
        const char* what;
        uint32_t width;
        std::vector<std::vector<uint32_t>> rows;
        // Fields in the order left column, top row, width, height.
        Vek_ImageWindow by_word, by_byte, by_pixel;
    };
    // Second case, width 40: the bits lie in columns 2 and 35. By word the range 0-63 is clipped
    // to 40 columns, by byte 0-39 is already 40, and by pixel 2-35 leaves 34. The tail-bit cases
    // show that bits beyond the width still count for the rows, even where no column is left.
    const std::vector<Case> cases = {
        {"one pixel at column 13 of row 1", 40, {{0, 0}, {1u << 13, 0}, {0, 0}},
         {0, 1, 32, 1}, {8, 1, 8, 1}, {13, 1, 1, 1}},
        {"column 2 of row 1 and column 35 of row 2", 40, {{0, 0}, {1u << 2, 0}, {0, 1u << 3}},
         {0, 1, 40, 2}, {0, 1, 40, 2}, {2, 1, 34, 2}},
        {"every word all ones", 40, {{~0u, ~0u}, {~0u, ~0u}}, {0, 0, 40, 2}, {0, 0, 40, 2}, {0, 0, 40, 2}},
        {"only tail bits 10-31, width 10", 10, {{~0u << 10}, {~0u << 10}, {~0u << 10}},
         {0, 0, 10, 3}, {8, 0, 2, 3}, {10, 0, 0, 3}},
        // The clip alone would give width -2 (byte 8-15 still holds pixels 8 and 9): no columns, at the right edge.
        {"only tail bit 12, width 10", 10, {{0}, {1u << 12}}, {0, 1, 10, 1}, {8, 1, 2, 1}, {10, 1, 0, 1}},
        {"only tail bit 20, width 10 (width -6 at byte precision)", 10, {{1u << 20}}, {0, 0, 10, 1}, {10, 0, 0, 1},
         {10, 0, 0, 1}},
        {"last pixel of a full word row", 64, {{0, 0}, {0, 1u << 31}}, {32, 1, 32, 1}, {56, 1, 8, 1}, {63, 1, 1, 1}},
        {"no set bit", 70, {{0, 0, 0}, {0, 0, 0}}, {}, {}, {}},
        {"bits 31 and 32 across a word edge", 50, {{1u << 31, 1u}}, {0, 0, 50, 1}, {24, 0, 16, 1}, {31, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vek_Image* image = form_bits(c.width, c.rows);
        ASSERT_NE(image, nullptr);
        // Precisions other than 0 and 1 all search to the pixel.
        const std::pair<int, Vek_ImageWindow> expected[] = {{0, c.by_word}, {1, c.by_byte}, {2, c.by_pixel},
                                                            {3, c.by_pixel}, {-1, c.by_pixel}};
        for (auto [precision, want] : expected) {
            // Refilled for each precision, so a result left from the previous call cannot pass for
            // this one.
            Vek_ImageWindow window{-9, -9, -9, -9};
            EXPECT_EQ(vek_image_get_active_subwindow_gl_b(image, precision, &window), 1);
            EXPECT_EQ(window, want) << "precision " << precision;
        }
        Vek_ImageWindow window;
        // The generic entry takes no precision and must agree with the pixel-precise result.
        EXPECT_EQ(vek_image_get_active_subwindow(image, &window), 1);
        EXPECT_EQ(window, c.by_pixel) << "generic search";
        vek_image_free(image);
    }
}

// Same rules as the table, on random bits: the extreme bits are found one by one and then rounded
// and clipped for each precision.
TEST(ActiveWindowBits, MatchesBruteForceAtEveryPrecision) {
    std::mt19937 rng(2104);
    for (int trial = 0; trial < 500; ++trial) {
        const uint32_t height = 1 + rng() % 8;
        const uint32_t width = 1 + rng() % 100;
        const uint32_t words = (width + 31) / 32;
        std::vector<std::vector<uint32_t>> rows(height, std::vector<uint32_t>(words, 0));
        // Sparse bits anywhere in the row's words, tail bits included now and then.
        const int bits = trial % 7 == 0 ? 0 : int(1 + rng() % 4);
        for (int k = 0; k < bits; ++k) {
            // In every third trial the bits may land anywhere in the words, so for width 70
            // columns 70 to 95 are possible; in the others they stay below the width.
            const uint32_t span = trial % 3 == 0 ? 32 * words : width;
            const uint32_t c = rng() % span;
            rows[rng() % height][c / 32] |= 1u << (c % 32);
        }
        // -1 stands for "no bit found". The scan covers the tail bits as well, so first and last
        // can lie at or beyond the width.
        int64_t first = -1, last = -1, top = -1, bottom = -1;
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t c = 0; c < 32 * words; ++c)
                if (rows[r][c / 32] >> (c % 32) & 1) {
                    // Columns start again with each row and need a true minimum and maximum. Rows
                    // are scanned in ascending order, so the first hit fixes top and the latest
                    // hit is always bottom.
                    if (first < 0 || c < first) first = c;
                    last = std::max<int64_t>(last, c);
                    if (top < 0) top = r;
                    bottom = r;
                }
        Vek_Image* image = form_bits(width, rows);
        ASSERT_NE(image, nullptr);
        for (int precision : {0, 1, 2}) {
            Vek_ImageWindow expected{};
            if (first >= 0) {
                const int64_t unit = precision == 0 ? 32 : precision == 1 ? 8 : 1;
                // Width 40 with bits in columns 13 and 35, by byte: c0 is 13 / 8 * 8 = 8 and end
                // is min(40, 40) = 40, so the window is 32 columns wide.
                int64_t c0 = first / unit * unit;
                int64_t end = std::min<int64_t>((last / unit + 1) * unit, width);
                // Happens when the first set bit lies in a unit wholly beyond the width. Width 10
                // with bit 20 by byte gives c0 16 and end 10; both become 10, so the width is 0
                // and not -6.
                if (end < c0) c0 = end = width;
                expected = {int32_t(c0), int32_t(top), int32_t(end - c0), int32_t(bottom - top + 1)};
            }
            Vek_ImageWindow window;
            ASSERT_EQ(vek_image_get_active_subwindow_gl_b(image, precision, &window), 1);
            ASSERT_EQ(window, expected) << "trial " << trial << " precision " << precision << " width " << width;
        }
        vek_image_free(image);
    }
}

// The refusing instances of every non-grey pair, generated from the pair table as the library's are.
struct RefusingInstance {
    uint32_t format, type;
    int (*search)(const Vek_Image*, Vek_ImageWindow*);
};
// The last column of the pair table is pasted onto REFUSING_ and picks one of two macros: pairs
// marked `searches` expand to nothing, those marked `fails` to one array entry with its trailing
// comma.
#define REFUSING_searches(fmt, typ, FORMAT, TYPE)
#define REFUSING_fails(fmt, typ, FORMAT, TYPE) {FORMAT, TYPE, vek_image_get_active_subwindow_##fmt##_##typ},
#define REFUSING(fmt, typ, FORMAT, TYPE, bytes, fam, value_t, minmax, searching) \
    REFUSING_##searching(fmt, typ, FORMAT, TYPE)
const RefusingInstance kRefusing[] = {VEK_IMAGE_PAIRS(REFUSING)};
#undef REFUSING
#undef REFUSING_fails
#undef REFUSING_searches

// Expects exactly one trace entry, so it also proves that entries from before the call are gone. A
// failed ASSERT here leaves only this helper, and the calling test goes on.
void expect_refusal(const char* what) {
    const auto entries = trace();
    ASSERT_EQ(entries.size(), 1u) << what;
    EXPECT_EQ(entries[0].name, "VEK_IMAGE_GET_ACTIVE_SUBWINDOW") << what;
    EXPECT_EQ(entries[0].code, VEK_ERR_ILLEGAL_ARGUMENT) << what;
}

TEST(ActiveWindowFailures, InstancesRefuseWhatTheyCannotSearch) {
    TraceOn trace_on;
    // Pins the number of refusing pairs, so a pair added to the table or switched between `fails`
    // and `searches` makes the test fail until this number is brought into line.
    ASSERT_EQ(std::size(kRefusing), 53u);
    const Vek_ImageWindow untouched{5, 6, 7, 8};
    for (const RefusingInstance& instance : kRefusing) {
        Vek_Image* image = form_padded(instance.format, instance.type, 2, 3, 0);
        ASSERT_NE(image, nullptr);
        Vek_ImageWindow window = untouched;
        vek_err_register("earlier", VEK_ERR_FAILURE, "test", 0, "", 0); // flushed by the refusal
        EXPECT_EQ(instance.search(image, &window), 0);
        EXPECT_EQ(window, untouched);
        expect_refusal(("pair " + std::to_string(instance.format) + "/" + std::to_string(instance.type)).c_str());
        vek_image_free(image);
    }

    // The instances that do search must also check the image they are handed: a wrong format, a
    // wrong type or a null pointer is refused just as above.
    Vek_Image* rgb = form_padded(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 3, 0);
    Vek_Image* grey = form_padded(VEK_FORMAT_GL, VEK_TYPE_UC, 2, 3, 0);
    Vek_ImageWindow window = untouched;
    EXPECT_EQ(vek_image_get_active_subwindow_gl_uc(rgb, &window), 0);
    expect_refusal("typed grey instance, rgb image");
    EXPECT_EQ(vek_image_get_active_subwindow_gl_f(nullptr, &window), 0);
    expect_refusal("typed grey instance, null image");
    EXPECT_EQ(vek_image_get_active_subwindow_gl_b(nullptr, 2, &window), 0);
    expect_refusal("one-bit instance, null image");
    EXPECT_EQ(vek_image_get_active_subwindow_gl_b(grey, 2, &window), 0);
    expect_refusal("one-bit instance, grey uc image");
    // One check is enough for the four calls, as they all share this window.
    EXPECT_EQ(window, untouched);
    vek_image_free_va(rgb, grey, nullptr);
}

} // namespace
