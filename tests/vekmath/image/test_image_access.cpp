// Generic fills, fill by mask, field merging and single-pixel access, on every pair where the behaviour
// is per pair, against byte and per-pixel models.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "image_test_support.h"
#include "pixel_case_names.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_defs.h"

using namespace image_test;

namespace {

// Exercises fills, masked fills, single-pixel access and field merging on images whose bytes are
// known beforehand. The parameterised tests run on the operation table of each pair: they scramble
// an image, copy its block into a model, apply the same change to image and model, and compare the
// two byte for byte, padding included. The remaining tests use fixed cases for what counts as a
// zero pixel, for failures and their error trace, and for the rows a merge writes.
constexpr uint32_t kHeight = 4;
// With 37 columns a one-bit row needs two 32-bit words and leaves 27 tail bits unused, so word
// boundaries and tail bits are both put to the test.
constexpr uint32_t kWidth = 37;

// A pixel size of 0 marks the one-bit pair, whose rows are rounded up to whole 32-bit words: 37
// columns take 4 * ((37 + 31) / 32) = 8 bytes. Other rows are packed, so 3-byte pixels take 111
// bytes.
uint32_t row_bytes(const Vek_ImagePairOps* ops, uint32_t width = kWidth) {
    return ops->pixel_size == 0 ? 4 * ((width + 31) / 32) : width * ops->pixel_size;
}

// The padding is added to the packed row length to make the stride, so bytes beyond the pixels
// exist for the tests to watch. The caller frees the image.
Vek_Image* form(const Vek_ImagePairOps* ops, uint32_t padding, uint32_t height = kHeight, uint32_t width = kWidth) {
    return ops->form(nullptr, height, width, row_bytes(ops, width) + padding, 1, nullptr, 0, nullptr, 0);
}

// Copies the block with its padding, so comparing two such copies also catches a write beyond the
// pixels. The copy does not follow later changes of the image.
std::vector<unsigned char> block_of(const Vek_Image* image) {
    const auto* bytes = static_cast<const unsigned char*>(image->pix_data);
    return {bytes, bytes + image->pix_data_size};
}

// Bytes run from 1 to 255 and are never 0, so a stray zero written anywhere, padding included,
// shows up in the comparison.
void scramble(Vek_Image* image, std::mt19937& random) {
    auto* bytes = static_cast<unsigned char*>(image->pix_data);
    for (uint64_t k = 0; k < image->pix_data_size; ++k) bytes[k] = static_cast<unsigned char>(1 + random() % 255);
}

// The random bytes can form a NaN in the float types, which is why the tests compare pixels as
// bytes and not as numbers.
Vek_Pixel random_pixel(const Vek_ImagePairOps* ops, std::mt19937& random) {
    Vek_Pixel pixel{};
    pixel.format = ops->format;
    pixel.type = ops->type;
    for (auto& byte : pixel.value.uc) byte = static_cast<unsigned char>(random());
    return pixel;
}

// Writes one pixel into a model of the image's block: its bytes, or for one bit its bit.
void model_set(std::vector<unsigned char>& block, const Vek_Image* image, const Vek_ImagePairOps* ops, uint32_t r,
               uint32_t c, const Vek_Pixel* pixel) {
    const uint64_t row = uint64_t(r) * image->stride;
    // One-bit columns run from the lowest bit of each byte upwards: column 35 is bit 3 of byte 4.
    // Any non-zero integer sets the bit, and a null pixel clears it, just as it zeroes the bytes
    // in the other branch.
    if (ops->pixel_size == 0) {
        int32_t flag = 0;
        if (pixel) std::memcpy(&flag, pixel->value.uc, 4);
        unsigned char& byte = block[row + c / 8];
        byte = static_cast<unsigned char>(flag ? byte | (1u << (c % 8)) : byte & ~(1u << (c % 8)));
    } else {
        for (uint32_t k = 0; k < ops->pixel_size; ++k)
            block[row + c * ops->pixel_size + k] = pixel ? pixel->value.uc[k] : 0;
    }
}

class AccessEveryPair : public testing::TestWithParam<const Vek_ImagePairOps*> {};

// The model is carried from one position to the next, so each comparison also shows that the
// pixels written earlier are still as they were left.
TEST_P(AccessEveryPair, SetAndGetRoundTripTouchingOnlyThePixel) {
    const Vek_ImagePairOps* ops = GetParam();
    std::mt19937 random(11);
    Vek_Image* image = form(ops, 8);
    ASSERT_NE(image, nullptr);
    scramble(image, random);
    auto expected = block_of(image);
    // The positions take the first and last columns and both sides of the one-bit word boundary:
    // column 31 is the last bit of the first word, column 32 the first of the second.
    const uint32_t positions[][2] = {{0, 0}, {0, kWidth - 1}, {kHeight - 1, 31}, {2, 32}, {1, 5}};
    for (const auto& at : positions) {
        SCOPED_TRACE(testing::Message() << "pixel " << at[0] << "," << at[1]);
        Vek_Pixel pixel = random_pixel(ops, random);
        if (ops->pixel_size == 0) pixel.value.i[0] = 7; // any non-zero value sets the bit
        ASSERT_EQ(vek_image_set_pix(image, at[0], at[1], &pixel), 1);
        model_set(expected, image, ops, at[0], at[1], &pixel);
        ASSERT_EQ(block_of(image), expected);

        const Vek_Pixel read = vek_image_get_pix(image, at[0], at[1]);
        EXPECT_EQ(read.format, ops->format);
        EXPECT_EQ(read.type, ops->type);
        // A one-bit pixel reads back as 1, not as the 7 that was stored, so it cannot be compared
        // with the written value as the other pairs are.
        if (ops->pixel_size == 0) {
            EXPECT_EQ(read.value.i[0], 1);
        } else {
            EXPECT_EQ(std::memcmp(read.value.uc, pixel.value.uc, ops->pixel_size), 0);
        }
        Vek_Pixel out{};
        ASSERT_EQ(vek_image_get_pix_q(&out, image, at[0], at[1]), &out);
        // The whole structures are compared, so both getters must also agree on format, type and
        // the value bytes beyond the pixel's own size.
        EXPECT_EQ(std::memcmp(&out, &read, sizeof out), 0);

        // A pixel of all one bits is non-zero in every pair (NaN included); zeroing it is seen by the test.
        std::memset(pixel.value.uc, 0xFF, sizeof pixel.value.uc);
        // The model is not told about this write. The pixel is zeroed before the next comparison,
        // so the model only needs the zeroed state.
        ASSERT_EQ(vek_image_set_pix(image, at[0], at[1], &pixel), 1);
        EXPECT_EQ(vek_image_get_pix_zero(image, at[0], at[1]), 0);
        ASSERT_EQ(vek_image_set_pix_zero(image, at[0], at[1]), 1);
        EXPECT_EQ(vek_image_get_pix_zero(image, at[0], at[1]), 1);
        // The model zeroes all bytes of the pixel, so zeroing must also clear filler or alpha bits
        // that the zero test may ignore.
        model_set(expected, image, ops, at[0], at[1], nullptr);
        ASSERT_EQ(block_of(image), expected);

        // One-bit pixels have no address of their own, so for them column 0 is asked for and the
        // start of the row expected.
        const auto* address =
            static_cast<unsigned char*>(vek_image_get_pixptr(image, at[0], ops->pixel_size ? at[1] : 0));
        EXPECT_EQ(address, image->rows[at[0]] + (ops->pixel_size ? at[1] * ops->pixel_size : 0));
    }
    vek_image_free(image);
}

TEST_P(AccessEveryPair, FillConstAndZeroWriteEveryPixelAndNoPadding) {
    const Vek_ImagePairOps* ops = GetParam();
    std::mt19937 random(5);
    // Without padding the rows follow each other directly; with 16 bytes between them a fill that
    // ran over the block in one go would damage the gaps.
    for (uint32_t padding : {0u, 16u}) {
        Vek_Image* image = form(ops, padding);
        ASSERT_NE(image, nullptr);
        scramble(image, random);
        auto expected = block_of(image);
        Vek_Pixel pixel = random_pixel(ops, random);
        pixel.format = VEK_FORMAT_RGB; // ignored: the value is read in the image's own layout
        pixel.type = VEK_TYPE_UC;
        if (ops->pixel_size == 0) pixel.value.i[0] = 5;
        ASSERT_EQ(vek_image_fill_const(image, &pixel), 1);
        for (uint32_t r = 0; r < kHeight; ++r) {
            // Unlike a single-pixel write, which leaves the neighbouring bits alone, the fill sets
            // all 8 bytes of the row, the 27 bits after column 36 included.
            if (ops->pixel_size == 0) { // whole words, tail bits included
                std::fill_n(expected.begin() + r * image->stride, row_bytes(ops), 0xFF);
                continue;
            }
            for (uint32_t c = 0; c < kWidth; ++c) model_set(expected, image, ops, r, c, &pixel);
        }
        EXPECT_EQ(block_of(image), expected) << "padding " << padding;

        // The model still holds the scrambled padding from before the first fill, so the second
        // comparison covers the padding for both fills.
        ASSERT_EQ(vek_image_fill_zero(image), 1);
        for (uint32_t r = 0; r < kHeight; ++r)
            std::fill_n(expected.begin() + r * image->stride, row_bytes(ops), 0);
        EXPECT_EQ(block_of(image), expected) << "padding " << padding;
        vek_image_free(image);
    }
}

// The mask has its own size; pixels are written where the mask bit is set and the pixel exists.
TEST_P(AccessEveryPair, FillByMaskMatchesAPerPixelModel) {
    const Vek_ImagePairOps* ops = GetParam();
    std::mt19937 random(3);
    const auto* bits = vek_image_pair_ops(VEK_FORMAT_GL, VEK_TYPE_B, nullptr);
    // The masks match the image, exceed it by 3 rows and 40 columns, or cover only its top left 2
    // by 10 pixels. Pixels beyond the small mask must keep their bytes.
    const uint32_t mask_sizes[][2] = {{kHeight, kWidth}, {kHeight + 3, kWidth + 40}, {2, 10}};
    for (const auto& size : mask_sizes) {
        for (bool null_pixel : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mask " << size[0] << "x" << size[1] << " null pixel " << null_pixel);
            Vek_Image* image = form(ops, 8);
            Vek_Image* mask = form(bits, 0, size[0], size[1]);
            ASSERT_TRUE(image && mask);
            scramble(image, random);
            scramble(mask, random); // tail bits set as well: they never select a pixel
            auto expected = block_of(image);
            Vek_Pixel pixel = random_pixel(ops, random);
            // Only the overlap of mask and image is walked. Mask bits beyond it, tail bits among
            // them, leave the model unchanged, so a fill that acted on them would fail the
            // comparison.
            for (uint32_t r = 0; r < std::min(kHeight, size[0]); ++r)
                for (uint32_t c = 0; c < std::min(kWidth, size[1]); ++c)
                    if ((mask->rows[r][c / 8] >> (c % 8)) & 1)
                        model_set(expected, image, ops, r, c, null_pixel ? nullptr : &pixel);
            // A null pixel writes zeros, where a null mask would select the whole image.
            ASSERT_EQ(vek_image_fill_const_mask(image, mask, null_pixel ? nullptr : &pixel), 1);
            EXPECT_EQ(block_of(image), expected);
            // The argument list is variable and ends at the null pointer, so that must stay last.
            vek_image_free_va(mask, image, nullptr);
        }
    }
}

TEST_P(AccessEveryPair, ImagesWithoutPixelsAreFilledAsEmpty) {
    const Vek_ImagePairOps* ops = GetParam();
    Vek_Image image;
    // The header lives on the stack and the 0 after the stride asks for no pixel block. The fills
    // below must still succeed, having nothing to write.
    ASSERT_NE(ops->form(&image, kHeight, kWidth, row_bytes(ops), 0, nullptr, 0, nullptr, 0), nullptr);
    Vek_Pixel pixel{};
    EXPECT_EQ(vek_image_fill_zero(&image), 1);
    EXPECT_EQ(vek_image_fill_const(&image, &pixel), 1);
    Vek_Image* mask = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, kHeight, kWidth, 8, 1, nullptr, 0,
                                         nullptr, 0);
    ASSERT_NE(mask, nullptr);
    // Every mask bit is set, so the fill is told to write everywhere and only the missing block
    // holds it back.
    ASSERT_EQ(mask->fill_hook(mask, 1), 1);
    EXPECT_EQ(vek_image_fill_const_mask(&image, mask, &pixel), 1);
    // A mask without pixels selects nothing.
    Vek_Image empty_mask;
    ASSERT_NE(vek_image_form_gen(&empty_mask, VEK_FORMAT_GL, VEK_TYPE_B, kHeight, kWidth, 8, 0, nullptr, 0, nullptr, 0),
              nullptr);
    // Here the one-bit mask from above serves as the image. The null pixel would clear its bits,
    // so the word that is still all ones below shows that nothing was selected.
    EXPECT_EQ(vek_image_fill_const_mask(mask, &empty_mask, nullptr), 1);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(mask->rows[0])[0], 0xFFFFFFFFu);
    vek_image_free(&empty_mask);
    {
        TraceOn trace_on;
        // The answer 0 also means "not zero", so a failed call can only be told apart by its trace
        // entry.
        EXPECT_EQ(vek_image_get_pix_zero(&image, 0, 0), 0);
        EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_ARGUMENT);
    }
    vek_image_free(mask);
    vek_image_free(&image);
}

INSTANTIATE_TEST_SUITE_P(Pairs, AccessEveryPair, testing::ValuesIn(all_pairs()),
                         pixel_test::CaseName());

// Which stored pixels count as zero: only value fields are looked at.
struct ZeroCase {
    Vek_ImageFormat format;
    Vek_Type type;
    // The pixel as it lies in memory; its length must equal the pair's pixel size, which the test
    // asserts before copying.
    std::vector<unsigned char> bytes;
    int zero;
};

// Lays the values out in the machine's own byte order. The cases count on the low byte coming
// first, as in the RGBX word 0x000000FF, whose filler byte is the first one.
template <class T>
std::vector<unsigned char> bytes_of(std::initializer_list<T> values) {
    std::vector<unsigned char> bytes;
    for (T v : values) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        bytes.insert(bytes.end(), b, b + sizeof b);
    }
    return bytes;
}

TEST(PixelZeroTest, OnlyValueFieldsCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int target = 0;
    // Which bits count depends on the pair. Grey ui10 keeps its value in the top ten of 16 bits,
    // so 0x003F is zero and 0x0040 is not. The alpha counts for RGBA uc but not for YUVA444 us.
    // Reals are judged as numbers: -0.0 is zero although its sign bit is set, and NaN is not.
    const ZeroCase cases[] = {
        {VEK_FORMAT_RGBAS, VEK_TYPE_UI10, bytes_of<uint32_t>({0x00000003u}), 1},  // alpha bits only
        {VEK_FORMAT_RGBAS, VEK_TYPE_UI10, bytes_of<uint32_t>({0x00000004u}), 0},  // lowest blue bit
        {VEK_FORMAT_RGBA, VEK_TYPE_UC, {0, 0, 0, 255}, 0},                        // alpha counts
        {VEK_FORMAT_GL, VEK_TYPE_UI10, bytes_of<uint16_t>({0x003F}), 1},
        {VEK_FORMAT_GL, VEK_TYPE_UI10, bytes_of<uint16_t>({0x0040}), 0},
        {VEK_FORMAT_GL, VEK_TYPE_UI12, bytes_of<uint16_t>({0x000F}), 1},
        {VEK_FORMAT_GL, VEK_TYPE_UI12, bytes_of<uint16_t>({0x0010}), 0},
        {VEK_FORMAT_GL, VEK_TYPE_F, bytes_of<float>({-0.0f}), 1},
        {VEK_FORMAT_GL, VEK_TYPE_F, bytes_of<float>({nan}), 0},
        {VEK_FORMAT_GL, VEK_TYPE_D, bytes_of<double>({-0.0}), 1},
        {VEK_FORMAT_GL, VEK_TYPE_S, bytes_of<short>({-32768}), 0},
        {VEK_FORMAT_GL, VEK_TYPE_P, bytes_of<void*>({nullptr}), 1},
        {VEK_FORMAT_GL, VEK_TYPE_P, bytes_of<void*>({&target}), 0},
        {VEK_FORMAT_GLA, VEK_TYPE_F, bytes_of<float>({-0.0f, 0.0f}), 1},
        {VEK_FORMAT_GLA, VEK_TYPE_UC, {0, 1}, 0},
        {VEK_FORMAT_VFIELD3D, VEK_TYPE_D, bytes_of<double>({0.0, 0.0, -0.0}), 1},
        {VEK_FORMAT_BGRA, VEK_TYPE_I, bytes_of<int>({0, 0, 0, -1}), 0},
        {VEK_FORMAT_RGBX, VEK_TYPE_UC, bytes_of<uint32_t>({0x000000FFu}), 1},     // filler byte only
        {VEK_FORMAT_RGBX, VEK_TYPE_UC, bytes_of<uint32_t>({0x00000100u}), 0},
        {VEK_FORMAT_RGBX, VEK_TYPE_UI10, bytes_of<uint32_t>({0x00000003u}), 1},
        {VEK_FORMAT_RGBA, VEK_TYPE_UI12, bytes_of<uint64_t>({0xFF000000FF000000ull}), 1}, // filler bits only
        {VEK_FORMAT_RGBA, VEK_TYPE_UI12, bytes_of<uint64_t>({0x0000000100000000ull}), 0}, // lowest green bit
        {VEK_FORMAT_YUVX444, VEK_TYPE_UC, {0, 0, 0, 9}, 1},
        {VEK_FORMAT_YUVA444, VEK_TYPE_US, bytes_of<uint16_t>({0, 0, 0, 9}), 1},
        {VEK_FORMAT_YUVX444, VEK_TYPE_US, bytes_of<uint16_t>({0, 0, 1, 0}), 0},
        {VEK_FORMAT_YUV422, VEK_TYPE_UC, {0, 1}, 0},
        {VEK_FORMAT_YUV422, VEK_TYPE_UC, {1, 0}, 0},
    };
    for (const ZeroCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << "/" << c.type << " expected " << c.zero);
        const auto* ops = vek_image_pair_ops(c.format, c.type, nullptr);
        ASSERT_NE(ops, nullptr);
        ASSERT_EQ(c.bytes.size(), ops->pixel_size);
        // Two by two is the smallest image whose pixel (1, 1) needs both a row and a column
        // offset.
        Vek_Image* image = form(ops, 0, 2, 2);
        ASSERT_NE(image, nullptr);
        Vek_Pixel pixel{};
        std::memcpy(pixel.value.uc, c.bytes.data(), c.bytes.size());
        ASSERT_EQ(vek_image_set_pix(image, 1, 1, &pixel), 1);
        EXPECT_EQ(vek_image_get_pix_zero(image, 1, 1), c.zero);
        vek_image_free(image);
    }
}

TEST(PixelAccess, OneBitPixelsReadAndWriteTheirBit) {
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 2, 40, 8, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(image, nullptr);
    image->fill_hook(image, 0);
    Vek_Pixel pixel{};
    pixel.value.i[0] = 7;
    ASSERT_EQ(vek_image_set_pix(image, 1, 35, &pixel), 1);
    // Column 35 is bit 35 - 32 = 3 of the second word. Comparing the whole word shows that storing
    // 7 set one bit and not three.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(image->rows[1])[1], 1u << 3);
    EXPECT_EQ(vek_image_get_pix(image, 1, 35).value.i[0], 1);
    EXPECT_EQ(vek_image_get_pix(image, 1, 34).value.i[0], 0);
    pixel.value.i[0] = 0;
    ASSERT_EQ(vek_image_set_pix(image, 1, 35, &pixel), 1);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(image->rows[1])[1], 0u);
    EXPECT_EQ(vek_image_get_pixptr(image, 1, 0), image->rows[1]);
    vek_image_free(image);
}

TEST(PixelAccess, FailuresRegisterAndWriteNothing) {
    TraceOn trace_on;
    // Three one-byte columns in a stride of 4 leave one padding byte per row, which a write to
    // column 3 would hit.
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 2, 3, 4, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(image, nullptr);
    std::memset(image->pix_data, 0x11, image->pix_data_size);
    const auto before = block_of(image);
    Vek_Pixel pixel{};

    // Outside the image: refused, nothing written (the padding byte after column 2 included).
    EXPECT_EQ(vek_image_set_pix(image, 0, 3, &pixel), 0);
    // Row 2 equals the height, the first row that does not exist.
    EXPECT_EQ(vek_image_set_pix(image, 2, 0, &pixel), 0);
    EXPECT_EQ(vek_image_set_pix_zero(image, 5, 5), 0);
    EXPECT_EQ(trace()[0].name, "vek_image_set_pix_zero");
    EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(block_of(image), before);
    EXPECT_EQ(vek_image_get_pixptr(image, 0, 3), nullptr);

    // Unsupported pairs: format 13 registers 39, a type the format lacks 38; the pixel keeps format and type.
    image->format = static_cast<Vek_ImageFormat>(13);
    const Vek_Pixel read = vek_image_get_pix(image, 0, 0);
    EXPECT_EQ(read.format, 13u);
    EXPECT_EQ(read.type, VEK_TYPE_UC);
    // Several calls have failed before this one, yet a single entry remains: the trace describes
    // the latest failed call only.
    ASSERT_EQ(trace().size(), 1u);
    EXPECT_EQ(trace()[0].name, "vek_image_get_pix");
    EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_IMAGE_FORMAT);
    // This format is known but has no one-bit type, so the complaint moves from the format to the
    // type. Only the header is altered; the block keeps its bytes.
    image->format = VEK_FORMAT_GLA;
    image->type = VEK_TYPE_B;
    EXPECT_EQ(vek_image_get_pix_zero(image, 0, 0), 0);
    EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_IMAGE_TYPE);
    EXPECT_EQ(vek_image_fill_const(image, &pixel), 0);
    EXPECT_EQ(trace()[0].name, "vek_image_fill_const");
    EXPECT_EQ(vek_image_fill_zero(image), 0);
    EXPECT_EQ(trace()[0].name, "vek_image_fill_zero");
    EXPECT_EQ(vek_image_get_pixptr(image, 0, 0), nullptr);
    // Entry 0 belongs to the function that was called, the entry beneath it to the cause.
    ASSERT_EQ(trace().size(), 2u);
    EXPECT_EQ(trace()[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace()[1].code, VEK_ERR_ILLEGAL_IMAGE_TYPE);
    image->format = VEK_FORMAT_GL;
    image->type = VEK_TYPE_UC;
    EXPECT_EQ(block_of(image), before);

    // Null: fill_zero says 0 quietly.
    vek_err_flush_trace();
    // The trace was emptied just before, so a size of 0 proves that this call registered nothing.
    EXPECT_EQ(vek_image_fill_zero(nullptr), 0);
    EXPECT_EQ(trace().size(), 0u);
    vek_image_free(image);

    // A one-bit image has an address for column 0 only.
    Vek_Image* bits = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 2, 40, 8, 1, nullptr, 0, nullptr, 0);
    EXPECT_EQ(vek_image_get_pixptr(bits, 1, 3), nullptr);
    ASSERT_EQ(trace().size(), 2u);
    EXPECT_EQ(trace()[0].name, "vek_image_get_pixptr");
    EXPECT_EQ(trace()[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(trace()[1].code, VEK_ERR_INCOMPATIBLE);
    vek_image_free(bits);
}

TEST(FillByMask, AllClearMaskChangesNothingAndAForeignMaskFails) {
    TraceOn trace_on;
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_F, 3, 3, 36, 1, nullptr, 0, nullptr, 0);
    Vek_Image* mask = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 3, 3, 4, 1, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(image && mask);
    std::memset(image->pix_data, 0x22, image->pix_data_size);
    mask->fill_hook(mask, 0);
    const auto before = block_of(image);
    Vek_Pixel pixel{};
    // Selecting no pixel is a success, not a failure: the call returns 1 and the block stays as it
    // was.
    EXPECT_EQ(vek_image_fill_const_mask(image, mask, &pixel), 1);
    EXPECT_EQ(block_of(image), before);

    // An rgb image as mask: the search refuses it, and the fill adds 7 on top.
    EXPECT_EQ(vek_image_fill_const_mask(image, image, &pixel), 0);
    auto entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "vek_image_fill_const_mask");
    EXPECT_EQ(entries[0].code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(entries[1].code, VEK_ERR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(block_of(image), before);

    // Without a mask, the whole image.
    pixel.value.f[1] = 2.5f;
    EXPECT_EQ(vek_image_fill_const_mask(image, nullptr, &pixel), 1);
    // Float 7 of the row is the second channel of the third pixel, 2 * 3 + 1, so the fill has
    // reached the last pixel of the last row.
    EXPECT_EQ(reinterpret_cast<float*>(image->rows[2])[7], 2.5f);
    vek_image_free_va(mask, image, nullptr);
}

// Field merge: frame rows from the bottom up, every other row, each from the field row the flags select.
struct MergeCase {
    uint32_t frame_height;
    uint32_t field_height;
    // With upper set, writing starts one row above the bottom, otherwise at the bottom row. With
    // whole set, the field is as high as the frame and row n comes from field row n; without it,
    // from row n / 2. Flip counts the field rows from the other end.
    int flip, upper, whole;
    std::vector<int> frame_rows; // expected source row of each frame row, -1 where the frame keeps its own
};

TEST(FieldMerge, WritesTheSelectedRowsFromTheSelectedFieldRows) {
    // For the flipped whole case of height 5 without upper, rows 4, 2 and 0 are written from 5 - 1
    // - n, that is 0, 2 and 4. For a half-height field, flipped and upper, frame row 2 comes from
    // field row 2 - 1 - 2 / 2 = 0.
    const MergeCase cases[] = {
        {4, 2, 0, 1, 0, {0, -1, 1, -1}},
        {4, 2, 1, 1, 0, {1, -1, 0, -1}},
        {4, 2, 0, 0, 0, {-1, 0, -1, 1}},
        {4, 2, 1, 0, 0, {-1, 1, -1, 0}},
        {5, 5, 0, 1, 1, {-1, 1, -1, 3, -1}},
        {5, 5, 1, 0, 1, {4, -1, 2, -1, 0}},
        {4, 4, 1, 1, 1, {3, -1, 1, -1}},
    };
    for (const MergeCase& m : cases) {
        SCOPED_TRACE(testing::Message() << m.frame_height << "/" << m.field_height << " flip " << m.flip << " upper "
                                        << m.upper << " whole " << m.whole);
        // gl us, 3 columns, padded rows; field row i holds 100 + i, frame row n holds n.
        Vek_Image* field = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_US, m.field_height, 3, 8, 1, nullptr, 0,
                                              nullptr, 0);
        Vek_Image* frame = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_US, m.frame_height, 3, 10, 1, nullptr,
                                              0, nullptr, 0);
        ASSERT_TRUE(field && frame);
        // The marker goes over the whole block first. The loops below then overwrite only the 6
        // pixel bytes of each row, so bytes 6 to 9 keep it.
        std::memset(frame->pix_data, 0xEE, frame->pix_data_size);
        for (uint32_t i = 0; i < m.field_height; ++i)
            for (uint16_t c = 0; c < 3; ++c) reinterpret_cast<uint16_t*>(field->rows[i])[c] = uint16_t(100 + i);
        for (uint32_t n = 0; n < m.frame_height; ++n)
            for (uint16_t c = 0; c < 3; ++c) reinterpret_cast<uint16_t*>(frame->rows[n])[c] = uint16_t(n);
        ASSERT_EQ(vek_merge_field_into_image(field, m.flip, m.upper, m.whole, frame), 1);
        for (uint32_t n = 0; n < m.frame_height; ++n) {
            // Field values start at 100 and frame values stay below 5, so a row's content tells
            // which image and row it came from.
            const int want = m.frame_rows[n] < 0 ? int(n) : 100 + m.frame_rows[n];
            for (uint16_t c = 0; c < 3; ++c) EXPECT_EQ(reinterpret_cast<uint16_t*>(frame->rows[n])[c], want) << n;
            EXPECT_EQ(frame->rows[n][6], 0xEE); // padding untouched
        }
        vek_image_free_va(field, frame, nullptr);
    }
}

TEST(FieldMerge, OneBitRowsAreCopiedAndMismatchesRefused) {
    Vek_Image* field = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 2, 40, 8, 1, nullptr, 0, nullptr, 0);
    Vek_Image* frame = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 4, 40, 8, 1, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(field && frame);
    frame->fill_hook(frame, 0);
    reinterpret_cast<uint32_t*>(field->rows[0])[0] = 0x12345678u;
    reinterpret_cast<uint32_t*>(field->rows[0])[1] = 0xAu;
    reinterpret_cast<uint32_t*>(field->rows[1])[0] = 0x9u;
    reinterpret_cast<uint32_t*>(field->rows[1])[1] = 0xFFu;
    // Without upper, rows 3 and 1 of the four are written. Rows of 40 columns span two words, so
    // the second word is checked as well.
    ASSERT_EQ(vek_merge_field_into_image(field, 0, 0, 0, frame), 1);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(frame->rows[1])[0], 0x12345678u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(frame->rows[1])[1], 0xAu);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(frame->rows[3])[0], 0x9u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(frame->rows[0])[0], 0u);

    TraceOn trace_on;
    const auto before = block_of(frame);
    EXPECT_EQ(vek_merge_field_into_image(field, 0, 1, 1, frame), 0); // whole, but heights differ
    EXPECT_EQ(trace()[0].code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(trace()[0].name, "vek_merge_field_into_image");
    // A row of 41 columns has the same 8-byte stride as one of 40, so the refusal must come from
    // the width in pixels and not from the row length.
    Vek_Image* other = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 2, 41, 8, 1, nullptr, 0, nullptr, 0);
    EXPECT_EQ(vek_merge_field_into_image(other, 0, 1, 0, frame), 0); // widths differ
    EXPECT_EQ(block_of(frame), before);
    vek_image_free_va(other, field, frame, nullptr);
}

TEST(FieldMerge, FlippingAFrameIntoItselfReversesTheWrittenRows) {
    Vek_Image* frame = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 5, 2, 2, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(frame, nullptr);
    for (uint32_t n = 0; n < 5; ++n) frame->rows[n][0] = frame->rows[n][1] = static_cast<unsigned char>(n);
    // Odd height, upper: rows 3 and 1 are written from rows 1 and 3.
    ASSERT_EQ(vek_merge_field_into_image(frame, 1, 1, 1, frame), 1);
    const unsigned char want[] = {0, 3, 2, 1, 4};
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(frame->rows[n][1], want[n]) << n;
    // The other rows: 4 from 0, 2 from itself, 0 from 4.
    ASSERT_EQ(vek_merge_field_into_image(frame, 1, 0, 1, frame), 1);
    const unsigned char again[] = {4, 3, 2, 1, 0};
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(frame->rows[n][0], again[n]) << n;
    vek_image_free(frame);
}

} // namespace
