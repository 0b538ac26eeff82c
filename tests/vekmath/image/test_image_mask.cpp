// Window masking and clearing of every pair against a byte model, on contiguous and padded rows, with
// windows inside, on the edges of and outside the image.
#include <random>
#include <vector>

#include "image_test_support.h"
#include "pixel_case_names.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/image_mask.h"

using namespace image_test;

namespace {

constexpr uint32_t kHeight = 5;
constexpr uint32_t kWidth = 37; // one-bit rows: a second word with 27 tail bits

struct Window {
    int32_t r0, c0, height, width;
};

// Windows given as signed values; the operations receive them as the unsigned arguments a caller would pass.
const Window kWindows[] = {
    {1, 2, 2, 3},                   // inside
    {1, 30, 3, 5},                  // across the first word boundary of one-bit rows
    {0, 0, 0, 5},                   // no rows
    {0, 0, 3, 0},                   // no columns
    {0, 0, int32_t(kHeight), int32_t(kWidth)}, // the whole image
    {2, 0, 2, int32_t(kWidth)},     // whole rows
    {1, 0, 2, 1},                   // first column only
    {1, 33, 3, 10},                 // beyond the right edge
    {3, 5, 10, 4},                  // beyond the bottom edge
    {-2, -3, 4, 6},                 // negative origin
    {9, 40, 2, 2},                  // wholly outside
    {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, // far larger than the image
    {1, 2, -1, 3},                  // negative height
};

bool inside(const Window& w, int64_t r, int64_t c) {
    return r >= w.r0 && r < int64_t(w.r0) + w.height && c >= w.c0 && c < int64_t(w.c0) + w.width;
}

uint32_t row_bytes(const Vek_ImagePairOps* ops) {
    return ops->pixel_size == 0 ? 4 * ((kWidth + 31) / 32) : kWidth * ops->pixel_size;
}

// An image of the pair whose whole pixel block (padding included) holds non-zero bytes.
Vek_Image* patterned(const Vek_ImagePairOps* ops, uint32_t padding, std::mt19937& random) {
    Vek_Image* image = ops->form(nullptr, kHeight, kWidth, row_bytes(ops) + padding, 1, nullptr, 0, nullptr, 0);
    if (!image) return nullptr;
    auto* bytes = static_cast<unsigned char*>(image->pix_data);
    for (uint64_t k = 0; k < image->pix_data_size; ++k) bytes[k] = static_cast<unsigned char>(1 + random() % 255);
    return image;
}

// The block after zeroing the pixels that `zeroed` selects; bytes outside the pixels, and tail bits, keep
// their values.
template <class Zeroed>
std::vector<unsigned char> model(const Vek_Image* image, const Vek_ImagePairOps* ops,
                                 const std::vector<unsigned char>& before, Zeroed zeroed) {
    std::vector<unsigned char> after = before;
    for (uint32_t r = 0; r < kHeight; ++r) {
        for (uint32_t c = 0; c < kWidth; ++c) {
            if (!zeroed(r, c)) continue;
            const uint64_t row = uint64_t(r) * image->stride;
            if (ops->pixel_size == 0)
                after[row + c / 8] &= static_cast<unsigned char>(~(1u << (c % 8)));
            else
                std::fill_n(after.begin() + row + c * ops->pixel_size, ops->pixel_size, 0);
        }
    }
    return after;
}

class MaskingEveryPair : public testing::TestWithParam<const Vek_ImagePairOps*> {};

TEST_P(MaskingEveryPair, MaskAndClearZeroExactlyTheirPixels) {
    const Vek_ImagePairOps* ops = GetParam();
    std::mt19937 random(7);
    for (uint32_t padding : {0u, 8u}) {
        for (const Window& w : kWindows) {
            SCOPED_TRACE(testing::Message() << "padding " << padding << " window " << w.r0 << "," << w.c0 << ","
                                            << w.height << "," << w.width);
            for (bool masking : {true, false}) {
                Vek_Image* image = patterned(ops, padding, random);
                ASSERT_NE(image, nullptr);
                auto* block = static_cast<unsigned char*>(image->pix_data);
                const std::vector<unsigned char> before(block, block + image->pix_data_size);
                const auto expected = model(image, ops, before, [&](uint32_t r, uint32_t c) {
                    return inside(w, r, c) != masking;
                });
                const int result = masking ? vek_image_mask_window(image, uint32_t(w.r0), uint32_t(w.c0),
                                                                   uint32_t(w.height), uint32_t(w.width))
                                           : vek_image_clear_window(image, uint32_t(w.r0), uint32_t(w.c0),
                                                                    uint32_t(w.height), uint32_t(w.width));
                EXPECT_EQ(result, 1) << (masking ? "mask" : "clear");
                EXPECT_EQ(std::vector<unsigned char>(block, block + image->pix_data_size), expected)
                    << (masking ? "mask" : "clear");
                vek_image_free(image);
            }
        }
    }
}

TEST_P(MaskingEveryPair, ImageWithoutPixelsIsLeftAlone) {
    const Vek_ImagePairOps* ops = GetParam();
    Vek_Image image;
    ASSERT_NE(ops->form(&image, kHeight, kWidth, row_bytes(ops), 0, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(vek_image_mask_window(&image, 1, 1, 2, 2), 1);
    EXPECT_EQ(vek_image_clear_window(&image, 1, 1, 2, 2), 1);
    vek_image_free(&image);
}

INSTANTIATE_TEST_SUITE_P(Pairs, MaskingEveryPair, testing::ValuesIn(all_pairs()),
                         pixel_test::CaseName());

TEST(WindowMasking, NamedPairFunctionsWorkOnTheirOwnPair) {
    // rgb uc, 5 x 7, window rows 1-2, columns 2-4: bytes 6..14 of rows 1 and 2 survive masking.
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_UC, 5, 7, 21, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(image, nullptr);
    std::memset(image->pix_data, 0x5A, image->pix_data_size);
    EXPECT_EQ(vek_image_mask_window_rgb_uc(image, 1, 2, 2, 3), 1);
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t b = 0; b < 21; ++b)
            EXPECT_EQ(image->rows[r][b], (r == 1 || r == 2) && b >= 6 && b <= 14 ? 0x5A : 0) << r << " " << b;
    EXPECT_EQ(vek_image_clear_window_rgb_uc(image, 1, 2, 2, 3), 1);
    EXPECT_EQ(std::count(image->rows[0], image->rows[0] + 105, 0), 105);
    vek_image_free(image);
}

TEST(WindowMasking, DispatchRefusesUnsupportedPairsAndNull) {
    TraceOn trace_on;
    Vek_Image image{};
    image.format = VEK_FORMAT_RGBX;
    image.type = VEK_TYPE_US;
    EXPECT_EQ(vek_image_clear_window(&image, 0, 0, 1, 1), 0);
    auto entries = trace();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "vek_image_clear_window");
    EXPECT_EQ(entries[0].code, VEK_ERR_ILLEGAL_IMAGE_TYPE);

    image.format = static_cast<Vek_ImageFormat>(13);
    EXPECT_EQ(vek_image_mask_window(&image, 0, 0, 1, 1), 0);
    entries = trace();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "vek_image_mask_window");
    EXPECT_EQ(entries[0].code, VEK_ERR_ILLEGAL_IMAGE_FORMAT);

    EXPECT_EQ(vek_image_mask_window(nullptr, 0, 0, 1, 1), 0);
    EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_ARGUMENT);
}

} // namespace
