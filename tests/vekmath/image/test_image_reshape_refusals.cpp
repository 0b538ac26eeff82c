// Refused re-shapes: an image of any pair that is refused a new pair and size stays exactly as it was, and
// every generic operation afterwards works on the image it still is.
#include <vector>

#include "image_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_extract.h"

using namespace image_test;
using vek_test::trace_count;
using vek_test::trace_entry;

namespace {

constexpr uint32_t kHeight = 3, kWidth = 5;
constexpr uint32_t kWide = 2000; // every pair's rows of this width outgrow a 3 x 5 image's block

enum class Stride { minimum, below_minimum, off_words };

struct RefusalCase {
    const char* what;
    bool adopt_pixels;
    bool adopt_rows;          // exactly kHeight row pointers, or room for one-bit records too (`rows_with_room`)
    bool rows_with_room;
    uint32_t height, width;
    Stride stride;
    int alloc;
    int failing_allocation;   // the first allocation the heap refuses (0: none)
    bool one_bit_target_only;
};

const RefusalCase kCases[] = {
    {"adopted pixel block must grow", true, true, true, kHeight, kWide, Stride::minimum, 1, 0, false},
    {"rows would run past the known block", true, true, true, kHeight, kWide, Stride::minimum, 0, 0, false},
    {"adopted row block must grow", false, true, false, kHeight + 1, kWidth, Stride::minimum, 1, 0, false},
    {"stride below the minimum", false, false, false, kHeight, kWidth, Stride::below_minimum, 1, 0, false},
    {"one-bit stride off the words", false, false, false, kHeight, kWidth, Stride::off_words, 1, 0, true},
    {"heap refuses the row block", false, false, false, 2 * kHeight, kWide, Stride::minimum, 1, 1, false},
    {"heap refuses the next block", false, false, false, 2 * kHeight, kWide, Stride::minimum, 1, 2, false},
    {"heap refuses the pixel block after the records", false, false, false, 2 * kHeight, kWide, Stride::minimum, 1,
     3, true},
};

// An image of the pair over the blocks the case asks for, its pixels a byte pattern.
struct Subject {
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> row_block;
    Vek_Image record{};
    Vek_Image* image = nullptr;

    Subject(const Vek_ImagePairOps* pair, const RefusalCase& c) {
        const auto stride = uint32_t(vek_image_min_stride(pair->format, pair->type, kWidth, 0));
        pixels.resize(kHeight * stride);
        for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<unsigned char>(7 * k + 1);
        row_block.resize(kHeight * (sizeof(unsigned char*) + (c.rows_with_room ? sizeof(Vek_BitArray) : 0)));
        image = pair->form(&record, kHeight, kWidth, stride, c.adopt_pixels ? 0 : 1, pixels.data(), pixels.size(),
                           c.adopt_rows ? reinterpret_cast<unsigned char**>(row_block.data()) : nullptr,
                           c.adopt_rows ? row_block.size() : 0);
        if (image && !c.adopt_pixels) std::memcpy(image->pix_data, pixels.data(), pixels.size());
    }
};

// Every byte the image's rows and bit-array records hold, to show that none changed.
std::vector<unsigned char> contents(const Vek_Image* image) {
    std::vector<unsigned char> bytes;
    const uint64_t row_bytes = vek_image_min_stride(image->format, image->type, image->width, 0);
    for (uint32_t i = 0; i < image->height; ++i) {
        const auto* entry = reinterpret_cast<const unsigned char*>(&image->rows[i]);
        bytes.insert(bytes.end(), entry, entry + sizeof image->rows[i]);
        bytes.insert(bytes.end(), image->rows[i], image->rows[i] + row_bytes);
        if (image->bit_rows) {
            const auto* record = reinterpret_cast<const unsigned char*>(&image->bit_rows[i]);
            bytes.insert(bytes.end(), record, record + sizeof(Vek_BitArray));
        }
    }
    return bytes;
}

uint32_t target_stride(const Vek_ImagePairOps* target, const RefusalCase& c) {
    const auto minimum = uint32_t(vek_image_min_stride(target->format, target->type, c.width, 0));
    switch (c.stride) {
    case Stride::below_minimum: return minimum - 1;
    case Stride::off_words: return minimum + 2;
    default: return minimum;
    }
}

// Fill, read, copy, extract and release: the generic operations that used to trip over a half-changed record.
void use_and_release(Vek_Image* image) {
    EXPECT_EQ(vek_image_fill_zero(image), 1);
    for (uint32_t r = 0; r < image->height; ++r)
        for (uint32_t c = 0; c < image->width; ++c) ASSERT_EQ(vek_image_get_pix_zero(image, r, c), 1) << r << "," << c;
    Vek_Image* copy = image->copy_hook(image, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->height, kHeight);
    vek_image_free(copy);
    // Clipped on every side; a pair without a copy routine is refused, which is fine here.
    vek_image_free(vek_image_extract_q(image, -1, -1, kHeight + 2, kWidth + 2, image->format, image->type, 1,
                                       nullptr));
    vek_image_free(image);
}

TEST(ImageRefusedReshape, EveryPairIntoEveryPairLeavesTheRecordWhole) {
    TraceOn trace_on;
    const std::vector<const Vek_ImagePairOps*> pairs = all_pairs();
    for (const RefusalCase& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const Vek_ImagePairOps* from : pairs) {
            for (const Vek_ImagePairOps* to : pairs) {
                const bool one_bit_target = to->format == VEK_FORMAT_GL && to->type == VEK_TYPE_B;
                if (c.one_bit_target_only && !one_bit_target) continue;
                SCOPED_TRACE(pair_name(from) + " -> " + pair_name(to));
                Subject subject(from, c);
                Vek_Image* image = subject.image;
                ASSERT_NE(image, nullptr);
                const Vek_Image before = *image;
                const std::vector<unsigned char> held = contents(image);

                vek_err_flush_trace();
                vek_detail::set_allocation_failure(c.failing_allocation);
                EXPECT_EQ(vek_image_set_format_type_dims(image, to->format, to->type, c.height, c.width,
                                                         target_stride(to, c), c.alloc),
                          nullptr);
                vek_detail::set_allocation_failure(0);
                ASSERT_GE(trace_count(), 2);
                EXPECT_EQ(trace_entry(1).name, "vek_image_set_gen_?");
                EXPECT_EQ(trace_entry(2).name, "image_realloc");
                ASSERT_EQ(std::memcmp(image, &before, sizeof before), 0);
                ASSERT_EQ(contents(image), held);
                use_and_release(image);
            }
        }
    }
}

TEST(ImageRefusedReshape, ExtractionIntoAGivenImageKeepsIt) {
    TraceOn trace_on;
    Vek_Image* source = form_padded(VEK_FORMAT_GL, VEK_TYPE_UC, 6, 6, 0);
    ASSERT_NE(source, nullptr);
    struct Case {
        const char* what;
        int copy;
        uint32_t format, type;
    };
    // The destination owns its pixels over a caller's row block of two entries: four rows are refused.
    const Case cases[] = {
        {"copy into another pair", 1, VEK_FORMAT_RGB, VEK_TYPE_F},
        {"view, which drops the destination's pixels only once it is re-shaped", 0, VEK_FORMAT_GL, VEK_TYPE_UC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char* rows[2];
        Vek_Image* destination =
            vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 2, 6, 6, 1, nullptr, 0, rows, sizeof rows);
        ASSERT_NE(destination, nullptr);
        ASSERT_EQ(destination->fill_hook(destination, 7), 1);
        const Vek_Image before = *destination;
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_extract_q(source, 0, 0, 4, 6, c.format, c.type, c.copy, destination), nullptr);
        EXPECT_EQ(trace_entry(1).name, "vek_image_extract_q");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
        ASSERT_EQ(std::memcmp(destination, &before, sizeof before), 0);
        EXPECT_EQ(vek_image_get_pix(destination, 1, 5).value.uc[0], 7);
        vek_image_free(destination);
    }
    vek_image_free(source);
}

} // namespace
