// Fill and copy hooks of every pair, on contiguous images and on images whose rows are padded.
#include <algorithm>
#include <vector>

#include "image_test_support.h"
#include "pixel_case_names.h"
#include "vekmath/image/image_defs.h"

using namespace image_test;

namespace {

constexpr uint32_t kHeight = 3;
constexpr uint32_t kWidth = 5;
constexpr unsigned char kPadding = 0xAB;

std::vector<unsigned char> pixel_value(uint32_t size) {
    std::vector<unsigned char> value(size);
    for (uint32_t k = 0; k < size; ++k) value[k] = static_cast<unsigned char>(0x10 + 3 * k);
    return value;
}

// Forms an image of the pair; with padding, its rows are `padding` bytes apart beyond their pixels and the
// whole block starts out as kPadding.
Vek_Image* form(const Vek_ImagePairOps* ops, uint32_t padding) {
    const uint32_t stride = kWidth * ops->pixel_size + padding;
    Vek_Image* image = ops->form(nullptr, kHeight, kWidth, stride, 1, nullptr, 0, nullptr, 0);
    if (image) std::memset(image->pix_data, kPadding, image->pix_data_size);
    return image;
}

void expect_pixels(const Vek_Image* image, const std::vector<unsigned char>& value, bool padding_kept) {
    const uint32_t size = uint32_t(value.size());
    for (uint32_t r = 0; r < image->height; ++r) {
        for (uint32_t c = 0; c < image->width; ++c)
            ASSERT_EQ(std::memcmp(image->rows[r] + c * size, value.data(), size), 0) << "row " << r << " col " << c;
        if (!padding_kept || r + 1 == image->height) continue;
        for (uint32_t b = image->width * size; b < image->stride; ++b) {
            ASSERT_EQ(image->rows[r][b], kPadding) << "row " << r << " byte " << b;
        }
    }
}

class EveryPair : public testing::TestWithParam<const Vek_ImagePairOps*> {};

TEST_P(EveryPair, FillWritesEveryPixelAndNoPadding) {
    const Vek_ImagePairOps* ops = GetParam();
    const auto value = pixel_value(ops->pixel_size);
    for (uint32_t padding : {0u, 7u, 8u}) { // 7: rows misaligned for wider elements
        SCOPED_TRACE(padding);
        Vek_Image* image = form(ops, padding);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(fill_with(image, value.data()), 1);
        expect_pixels(image, value, true);
        vek_image_free(image);
    }
    // Width 0 (any stride) and height 0: nothing is written.
    std::vector<unsigned char> block(64, kPadding);
    Vek_Image narrow;
    ASSERT_NE(ops->form(&narrow, 2, 0, 16, 0, block.data(), block.size(), nullptr, 0), nullptr);
    EXPECT_EQ(fill_with(&narrow, value.data()), 1);
    EXPECT_EQ(std::count(block.begin(), block.end(), kPadding), 64);
    vek_image_free(&narrow);
}

TEST_P(EveryPair, CopyGivesTheSourcePairsPixelsAtTheMinimumStride) {
    const Vek_ImagePairOps* ops = GetParam();
    const auto value = pixel_value(ops->pixel_size);
    Vek_Image* source = form(ops, 8);
    ASSERT_NE(source, nullptr);
    fill_with(source, value.data());
    source->col_offset = 7;
    source->row_offset = -2;

    // Into nothing: a new contiguous image.
    Vek_Image* fresh = source->copy_hook(source, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->stride, kWidth * ops->pixel_size);
    EXPECT_EQ(fresh->record_owned, 1u);
    expect_pixels(fresh, value, false);
    EXPECT_EQ(fresh->col_offset, 7);
    EXPECT_EQ(fresh->row_offset, -2);

    // Into an image of another pair: it becomes an image of the source's pair.
    Vek_Image* other = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_F, 9, 9, 108, 1, nullptr, 0, nullptr, 0);
    if (ops->format == VEK_FORMAT_RGB && ops->type == VEK_TYPE_F) {
        ASSERT_NE(vek_image_set_format_type_dims(other, VEK_FORMAT_GL, VEK_TYPE_UC, 9, 9, 9, 1), nullptr);
    }
    ASSERT_EQ(source->copy_hook(source, other), other);
    EXPECT_EQ(other->format, ops->format);
    EXPECT_EQ(other->type, ops->type);
    EXPECT_EQ(other->copy_hook, ops->copy);
    expect_pixels(other, value, false);

    // Into an image of the same pair with wider rows: repacked at the minimum stride.
    Vek_Image* wide = form(ops, 16);
    ASSERT_EQ(source->copy_hook(source, wide), wide);
    EXPECT_EQ(wide->stride, kWidth * ops->pixel_size);
    expect_pixels(wide, value, false);

    // Onto itself: nothing changes, offsets included.
    EXPECT_EQ(source->copy_hook(source, source), source);
    EXPECT_EQ(source->col_offset, 7);

    vek_image_free_va(fresh, other, wide, source, nullptr);
}

std::vector<const Vek_ImagePairOps*> byte_pairs() {
    std::vector<const Vek_ImagePairOps*> pairs;
    for (const Vek_ImagePairOps* ops : all_pairs())
        if (ops->pixel_size != 0) pairs.push_back(ops);
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Pairs, EveryPair, testing::ValuesIn(byte_pairs()),
                         pixel_test::CaseName());

TEST(OneBitImages, FillSetsAndClearsWholeWordsTailBitsIncluded) {
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 3, 40, 12, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(image, nullptr);
    std::memset(image->pix_data, 0x00, image->pix_data_size);
    EXPECT_EQ(image->fill_hook(image, 5), 1);
    for (uint32_t r = 0; r < 3; ++r) {
        const auto* words = reinterpret_cast<const uint32_t*>(image->rows[r]);
        EXPECT_EQ(words[0], 0xFFFFFFFFu);
        EXPECT_EQ(words[1], 0xFFFFFFFFu); // bits past the width too
        EXPECT_EQ(words[2], 0u);          // beyond the row's words in use
    }
    EXPECT_EQ(image->fill_hook(image, 0), 1);
    for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(reinterpret_cast<const uint32_t*>(image->rows[r])[1], 0u);
    vek_image_free(image);
}

TEST(OneBitImages, CopyMovesWholeWordsRowByRow) {
    Vek_Image* source = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 2, 40, 16, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(source, nullptr);
    for (uint32_t r = 0; r < 2; ++r) {
        auto* words = reinterpret_cast<uint32_t*>(source->rows[r]);
        words[0] = 0x12345678u + r;
        words[1] = 0xF00000A5u; // tail bits set as well
    }
    source->row_offset = 4;
    Vek_Image* copy = source->copy_hook(source, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->stride, 8u);
    for (uint32_t r = 0; r < 2; ++r) {
        const auto* words = reinterpret_cast<const uint32_t*>(copy->rows[r]);
        EXPECT_EQ(words[0], 0x12345678u + r);
        EXPECT_EQ(words[1], 0xF00000A5u);
        EXPECT_EQ(copy->bit_rows[r].no_bits, 40u);
    }
    EXPECT_EQ(copy->row_offset, 4);
    vek_image_free_va(copy, source, nullptr);
}

TEST(ImageCopy, FailsIntoAnAdoptedBlockThatIsTooSmall) {
    TraceOn trace_on;
    Vek_Image* source = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_UC, 4, 4, 12, 1, nullptr, 0, nullptr, 0);
    unsigned char small[24];
    Vek_Image destination;
    ASSERT_NE(vek_image_form_gen(&destination, VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 4, 12, 0, small, sizeof small,
                                 nullptr, 0),
              nullptr);
    vek_err_flush_trace();
    EXPECT_EQ(source->copy_hook(source, &destination), nullptr);
    auto entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "image_copy");
    EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(entries[1].message, "cannot reallocate image data");
    vek_image_free(&destination);
    vek_image_free(source);
}

TEST(ImageFill, PointerAndPackedValuesAreWrittenAsGiven) {
    // A pointer image takes the pointer itself, null included.
    Vek_Image* pointers = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_P, 2, 3, 24, 1, nullptr, 0, nullptr, 0);
    int target = 0;
    pointers->fill_hook(pointers, static_cast<void*>(&target));
    EXPECT_EQ(reinterpret_cast<void**>(pointers->rows[1])[2], &target);
    pointers->fill_hook(pointers, static_cast<void*>(nullptr));
    EXPECT_EQ(reinterpret_cast<void**>(pointers->rows[1])[2], nullptr);
    vek_image_free(pointers);

    // A float grey value passes through the promotion to double unchanged.
    Vek_Image* floats = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_F, 1, 2, 8, 1, nullptr, 0, nullptr, 0);
    floats->fill_hook(floats, 0.1f);
    EXPECT_EQ(reinterpret_cast<float*>(floats->rows[0])[1], 0.1f);
    vek_image_free(floats);
}

} // namespace
