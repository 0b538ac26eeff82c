// The pair table: which (format, type) values images accept, their pixel sizes and minimum strides, and the
// dispatch errors of the generic functions.
#include <map>
#include <utility>

#include "image_test_support.h"
#include "vekmath/image/image_defs.h"

using namespace image_test;

namespace {

// The supported pairs and their pixel sizes (0: one bit per pixel), written out independently of the code's table.
const std::map<std::pair<uint32_t, uint32_t>, uint32_t>& expected_pairs() {
    static const std::map<std::pair<uint32_t, uint32_t>, uint32_t> pairs = [] {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> p;
        const uint32_t uc = 1, s = 2, us = 3, i = 4, ui = 5, f = 8, d = 9, b = 12, ptr = 13, ui10 = 15, ui12 = 16;
        auto seven = [&](uint32_t format, uint32_t channels) {
            p[{format, uc}] = channels;
            p[{format, s}] = 2 * channels;
            p[{format, us}] = 2 * channels;
            p[{format, i}] = 4 * channels;
            p[{format, ui}] = 4 * channels;
            p[{format, f}] = 4 * channels;
            p[{format, d}] = 8 * channels;
        };
        seven(0, 1);
        p[{0, b}] = 0;
        p[{0, ptr}] = 8;
        p[{0, ui10}] = 2;
        p[{0, ui12}] = 2;
        seven(1, 2);
        seven(2, 3);
        seven(3, 4);
        p[{3, ui12}] = 8;
        seven(4, 3);
        seven(5, 4);
        for (uint32_t format : {6u, 7u}) {
            const uint32_t channels = format == 6 ? 2 : 3;
            p[{format, s}] = 2 * channels;
            p[{format, i}] = 4 * channels;
            p[{format, f}] = 4 * channels;
            p[{format, d}] = 8 * channels;
        }
        p[{8, uc}] = 4;
        p[{8, ui10}] = 4;
        p[{9, ui10}] = 4;
        p[{10, uc}] = 4;
        p[{10, us}] = 8;
        p[{11, uc}] = 4;
        p[{11, us}] = 8;
        p[{12, uc}] = 2;
        p[{12, us}] = 4;
        return p;
    }();
    return pairs;
}

TEST(ImagePairs, ExactlyTheSixtyFourPairsAreAcceptedWithTheirSizes) {
    ASSERT_EQ(expected_pairs().size(), 64u);
    TraceOn trace_on;
    int accepted = 0;
    for (uint32_t format = 0; format <= 13; ++format) {
        for (uint32_t type = 0; type <= 17; ++type) {
            SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(type));
            auto it = expected_pairs().find({format, type});
            const bool supported = it != expected_pairs().end();
            const int refusal = format > 12 ? VEK_ERR_ILLEGAL_IMAGE_FORMAT : VEK_ERR_ILLEGAL_IMAGE_TYPE;

            vek_err_flush_trace();
            Vek_Image* image = vek_image_form_gen(nullptr, format, type, 3, 5, 256, 1, nullptr, 0, nullptr, 0);
            if (supported) {
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(image->format, format);
                EXPECT_EQ(image->type, type);
                ++accepted;
                vek_image_free(image);
            } else {
                EXPECT_EQ(image, nullptr);
                auto entries = trace();
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0].name, "vek_image_form_gen");
                EXPECT_EQ(entries[0].code, refusal);
            }

            vek_err_flush_trace();
            const uint64_t size = vek_image_pixel_size(format, type);
            if (supported && it->second != 0) {
                EXPECT_EQ(size, it->second);
                EXPECT_EQ(vek_err_get_error_count(), 0);
            } else {
                EXPECT_EQ(size, 0u);
                auto entries = trace();
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0].code, supported ? VEK_ERR_ILLEGAL_IMAGE_TYPE : refusal);
            }

            vek_err_flush_trace();
            const uint64_t stride = vek_image_min_stride(format, type, 37, 0);
            if (supported) {
                EXPECT_EQ(stride, it->second == 0 ? 8u : 37u * it->second);
            } else {
                EXPECT_EQ(stride, 37u); // falls back to the width
                ASSERT_EQ(trace().size(), 1u);
                EXPECT_EQ(trace()[0].code, refusal);
            }
        }
    }
    EXPECT_EQ(accepted, 64);
}

TEST(ImagePairs, MinimumStrideCases) {
    struct Case {
        uint32_t format, type, width, alignment;
        uint64_t expected;
    };
    const Case cases[] = {
        {0, 12, 0, 0, 0},  {0, 12, 1, 0, 4},   {0, 12, 32, 0, 4},  {0, 12, 33, 0, 8},  {2, 1, 5, 0, 15},
        {2, 1, 5, 4, 16},  {3, 16, 3, 0, 24},  {12, 1, 7, 0, 14},  {1, 12, 10, 0, 10}, {1, 12, 10, 8, 16},
        // No wrap at 32 bits: a width whose byte count passes 4 GiB keeps its true value.
        {3, 9, 0x10000000u, 0, 0x200000000ull},
    };
    TraceOn trace_on;
    for (const Case& c : cases) {
        EXPECT_EQ(vek_image_min_stride(c.format, c.type, c.width, c.alignment), c.expected)
            << c.format << "/" << c.type << " width " << c.width;
    }
}

TEST(ImagePairs, CheckRecord) {
    TraceOn trace_on;
    unsigned char pixels[64];
    Vek_Image image;
    ASSERT_NE(vek_image_form_gen(&image, VEK_FORMAT_GL, VEK_TYPE_UC, 4, 4, 4, 0, pixels, sizeof pixels, nullptr, 0),
              nullptr);
    EXPECT_EQ(vek_image_check_record(&image), 1);
    image.pix_data_size = 0; // adopted without a size: usable, but not a checked record
    EXPECT_EQ(vek_image_check_record(&image), 0);
    image.pix_data_size = sizeof pixels;
    image.stride = 3;
    EXPECT_EQ(vek_image_check_record(&image), 0);
    image.stride = 4;
    image.row_block_size = 0;
    EXPECT_EQ(vek_image_check_record(&image), 0);
    EXPECT_EQ(vek_image_check_record(nullptr), 0);
    image.row_block_size = 32;
    vek_image_free(&image);
}

TEST(ImagePairs, GenericConstructorsDispatchOrRefuse) {
    TraceOn trace_on;
    Vek_Image record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(vek_image_form_gen(&record, 13, VEK_TYPE_UC, 2, 2, 2, 1, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_IMAGE_FORMAT);
    EXPECT_EQ(record.format, 0x5A5A5A5Au); // untouched
    EXPECT_EQ(vek_image_form_gen(&record, VEK_FORMAT_RGBX, VEK_TYPE_US, 2, 2, 8, 1, nullptr, 0, nullptr, 0),
              nullptr);
    EXPECT_EQ(trace()[0].code, VEK_ERR_ILLEGAL_IMAGE_TYPE);

    // Re-shape rgb uc to gl uc at the same size: the owned blocks keep their sizes, the rows move closer.
    Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_UC, 4, 5, 15, 1, nullptr, 0, nullptr, 0);
    ASSERT_NE(image, nullptr);
    image->col_offset = 3;
    ASSERT_EQ(vek_image_set_format_type_dims(image, VEK_FORMAT_GL, VEK_TYPE_UC, 4, 5, 5, 1), image);
    EXPECT_EQ(image->pix_data_size, 60u);
    EXPECT_EQ(image->row_block_size, 32u);
    EXPECT_EQ(image->rows[3], static_cast<unsigned char*>(image->pix_data) + 15);
    EXPECT_EQ(image->col_offset, 0);
    EXPECT_EQ(image->fill_hook, (Vek_ImageFillHook)image_fill_const_gl_uc);
    EXPECT_EQ(image->free_hook, image_free_gl_uc);
    EXPECT_EQ(image->copy_hook, image_copy_gl_uc);
    EXPECT_EQ(vek_image_set_format_type_dims(image, VEK_FORMAT_GLA, VEK_TYPE_P, 4, 5, 5, 1), nullptr);
    EXPECT_EQ(trace()[0].name, "vek_image_set_format_type_dims");
    vek_image_free(image);
}

} // namespace
