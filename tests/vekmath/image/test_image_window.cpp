// Window intersection, union and clipping, and the generic active-window, minimum and maximum and channel
// queries: what they dispatch to and what they refuse.
#include <tuple>
#include <vector>

#include "image_test_support.h"
#include "vekmath/image/image_window.h"

using namespace image_test;

namespace {

using Window = Vek_ImageWindow;

TEST(WindowArithmetic, IntersectionAndUnionInEveryForm) {
    struct Case {
        Window a, b, intersection, union_;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, {0, 0, 15, 10}},   // touching: a window of width 0
        {{0, 0, 10, 10}, {11, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 16, 10}},    // apart: the empty window
        {{-5, -5, 10, 10}, {0, 0, 10, 10}, {0, 0, 5, 5}, {-5, -5, 15, 15}},
        {{-5, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 5, 10}, {-5, 0, 15, 10}},
        {{2, 3, 4, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 6, 8}},         // the empty window counts as (0, 0)
        {{1, 1, 8, 8}, {3, 2, 2, 3}, {3, 2, 2, 3}, {1, 1, 8, 8}},         // one inside the other
        {{0, 0, 4, 4}, {0, 9, 4, 4}, {0, 0, 0, 0}, {0, 0, 4, 13}},        // apart in rows only
        // Far edges beyond 32 bits: formed without overflow.
        {{2000000000, 0, 2000000000, 1}, {2100000000, 0, 10, 1}, {2100000000, 0, 10, 1},
         {2000000000, 0, 2000000000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        EXPECT_EQ(vek_image_window_intersect_s(&c.a, &c.b), c.intersection);
        EXPECT_EQ(vek_image_window_intersect_s(&c.b, &c.a), c.intersection);
        EXPECT_EQ(vek_image_window_union_s(&c.a, &c.b), c.union_);
        EXPECT_EQ(vek_image_window_union_s(&c.b, &c.a), c.union_);
        Window q{9, 9, 9, 9};
        vek_image_window_intersect_q(&c.a, &c.b, &q);
        EXPECT_EQ(q, c.intersection);
        vek_image_window_union_q(&c.a, &c.b, &q);
        EXPECT_EQ(q, c.union_);
        // The result may be an argument.
        Window a = c.a;
        vek_image_window_intersect_q(&a, &c.b, &a);
        EXPECT_EQ(a, c.intersection);
        a = c.a;
        vek_image_window_intersect_i(&a, &c.b);
        EXPECT_EQ(a, c.intersection);
        a = c.a;
        vek_image_window_union_i(&a, &c.b);
        EXPECT_EQ(a, c.union_);
    }
}

TEST(WindowArithmetic, ClipToImage) {
    struct Case {
        Window window;
        uint32_t width, height;
        Window clipped;
    };
    const Case cases[] = {
        {{-5, -2, 10, 10}, 3, 4, {0, 0, 3, 4}},
        {{5, 0, 2, 2}, 5, 10, {0, 0, 0, 0}},     // starts at the right edge
        {{0, 10, 3, 3}, 5, 10, {0, 0, 0, 0}},    // starts at the bottom edge
        {{1, 2, 3, 4}, 5, 10, {1, 2, 3, 4}},     // inside: unchanged
        {{-3, 0, 3, 2}, 5, 10, {0, 0, 0, 0}},    // ends at the left edge
        {{0, -4, 2, 4}, 5, 10, {0, 0, 0, 0}},    // ends at the top edge
        {{-1, -1, 100, 100}, 5, 10, {0, 0, 5, 10}},
        {{2, 3, 0, 4}, 5, 10, {2, 3, 0, 4}},     // no columns but inside: kept as the search gives it
        {{2, 3, -2, 4}, 5, 10, {0, 0, 0, 0}},    // negative sizes hold no pixel
        {{2, 3, 2, -1}, 5, 10, {0, 0, 0, 0}},
        {{0, 0, 1, 1}, 0, 0, {0, 0, 0, 0}},      // an image without pixels
        {{-2000000000, 0, 2100000000, 1}, 5, 1, {0, 0, 5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << " in " << c.width << "x" << c.height);
        Vek_Image image{};
        image.width = c.width;
        image.height = c.height;
        Window w = c.window;
        vek_image_window_clip(&w, &image);
        EXPECT_EQ(w, c.clipped);
    }
}

Vek_Image* form(uint32_t format, uint32_t type, uint32_t height, uint32_t width) {
    const Vek_ImagePairOps* ops = vek_image_pair_ops(format, type, nullptr);
    Vek_Image* image = ops->form(nullptr, height, width, uint32_t(vek_image_min_stride(format, type, width, 0)), 1,
                                 nullptr, 0, nullptr, 0);
    if (image) std::memset(image->pix_data, 0, image->pix_data_size);
    return image;
}

void expect_only(const char* name, int code) {
    const auto entries = trace();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);
    EXPECT_EQ(entries[0].code, code);
}

TEST(GenericActiveWindow, DispatchesGreyLevelTypesAndRefusesTheRest) {
    // Every grey-level type reaches its own search: one set pixel at (2, 3) of a 4 x 6 image.
    for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_S, VEK_TYPE_US, VEK_TYPE_I, VEK_TYPE_UI, VEK_TYPE_F, VEK_TYPE_D,
                          VEK_TYPE_P, VEK_TYPE_UI10, VEK_TYPE_UI12, VEK_TYPE_B}) {
        SCOPED_TRACE(type);
        Vek_Image* image = form(VEK_FORMAT_GL, type, 4, 6);
        if (type == VEK_TYPE_B) {
            image->rows[2][0] = 1u << 3;
        } else {
            const uint64_t size = vek_image_pixel_size(VEK_FORMAT_GL, type);
            image->rows[2][3 * size + size - 1] = 0x40; // the top byte: non-zero in every type (2.0 in floats)
        }
        Window window;
        EXPECT_EQ(vek_image_get_active_subwindow(image, &window), 1);
        EXPECT_EQ(window, (Window{3, 2, 1, 1}));
        vek_image_free(image);
    }

    TraceOn trace_on;
    Vek_Image* rgb = form(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 2);
    Window window{1, 2, 3, 4};
    EXPECT_EQ(vek_image_get_active_subwindow(rgb, &window), 0);
    expect_only("vek_image_get_active_subwindow", VEK_ERR_ILLEGAL_IMAGE_FORMAT);
    Vek_Image* grey = form(VEK_FORMAT_GL, VEK_TYPE_UC, 2, 2);
    grey->type = VEK_TYPE_C;
    EXPECT_EQ(vek_image_get_active_subwindow(grey, &window), 0);
    expect_only("vek_image_get_active_subregion", VEK_ERR_ILLEGAL_IMAGE_TYPE);
    EXPECT_EQ(window, (Window{1, 2, 3, 4}));
    grey->type = VEK_TYPE_UC;
    vek_image_free_va(rgb, grey, nullptr);
}

TEST(GenericMinMax, RefusalsAndTheTenBitWord) {
    TraceOn trace_on;
    struct Case {
        uint32_t format, type;
        int code;
    };
    const Case refused[] = {
        {VEK_FORMAT_RGBA, VEK_TYPE_UC, VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {VEK_FORMAT_RGBX, VEK_TYPE_UC, VEK_ERR_ILLEGAL_IMAGE_FORMAT},  // has instances, but no generic entry
        {VEK_FORMAT_GL, VEK_TYPE_B, VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {VEK_FORMAT_GL, VEK_TYPE_P, VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {VEK_FORMAT_BGR, VEK_TYPE_UI12, VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {13, VEK_TYPE_UC, VEK_ERR_ILLEGAL_IMAGE_FORMAT},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.format << "/" << c.type);
        Vek_Image image{};
        image.format = Vek_ImageFormat(c.format);
        image.type = Vek_Type(c.type);
        image.width = image.height = 1;
        for (bool is_max : {false, true}) {
            Vek_Pixel pixel{};
            pixel.format = VEK_FORMAT_YUV422;
            pixel.type = VEK_TYPE_C;
            pixel.value.d[0] = 42.0;
            EXPECT_EQ(is_max ? vek_image_get_maximum_pixel(&image, nullptr, &pixel)
                             : vek_image_get_minimum_pixel(&image, nullptr, &pixel),
                      0);
            expect_only(is_max ? "vek_image_get_maximum_pixel" : "vek_image_get_minimum_pixel", c.code);
            // Format and type are set before anything is tested; the value is left alone.
            EXPECT_EQ(pixel.format, VEK_FORMAT_GL);
            EXPECT_EQ(pixel.type, c.type);
            EXPECT_EQ(pixel.value.d[0], 42.0);
        }
    }

    // A failing instance: its own registration, then a failure under the generic name.
    Vek_Image* empty_mask = form(VEK_FORMAT_GL, VEK_TYPE_B, 2, 2);
    Vek_Image* grey = form(VEK_FORMAT_GL, VEK_TYPE_UI10, 2, 2);
    Vek_Pixel pixel{};
    EXPECT_EQ(vek_image_get_minimum_pixel(grey, empty_mask, &pixel), 0);
    auto entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "vek_image_get_minimum_pixel");
    EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(entries[1].name, "VEK_IMAGE_GET_MINIMUM_PIXEL");
    EXPECT_EQ(entries[1].code, VEK_ERR_EMPTY_IMAGE);

    // ui10: the largest value 1023 fills bits 6-15; bits 0-5 keep what the result held.
    const uint16_t words[4] = {0xFFC0 | 0x01, 0x0040, 0x003F, 0x1000};
    for (int k = 0; k < 4; ++k) std::memcpy(grey->rows[k / 2] + 2 * (k % 2), &words[k], 2);
    pixel.value.us[0] = 0x0015;
    EXPECT_EQ(vek_image_get_maximum_pixel(grey, nullptr, &pixel), 1);
    EXPECT_EQ(pixel.value.us[0], 0xFFC0 | 0x0015);
    EXPECT_EQ(vek_image_get_minimum_pixel(grey, nullptr, &pixel), 1);
    EXPECT_EQ(pixel.value.us[0], 0x0000 | 0x0015);
    vek_image_free_va(grey, empty_mask, nullptr);
}

TEST(FormatQueries, AlphaAndRgbChannels) {
    // gl gla rgb rgba bgr bgra vfield2D vfield3D rgbx rgbas yuvx444 yuva444 yuv422
    const int alpha[13] = {0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0};
    const int rgb[13] = {0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0};
    Vek_Image image{};
    image.type = Vek_Type(14); // the type is not looked at
    for (uint32_t format = 0; format < 13; ++format) {
        image.format = Vek_ImageFormat(format);
        EXPECT_EQ(vek_image_has_alpha_channel(&image), alpha[format]) << format;
        EXPECT_EQ(vek_image_has_rgb_channels(&image), rgb[format]) << format;
    }
    TraceOn trace_on;
    image.format = Vek_ImageFormat(13);
    EXPECT_EQ(vek_image_has_alpha_channel(&image), 0);
    expect_only("vek_image_has_alpha_channel", VEK_ERR_ILLEGAL_IMAGE_FORMAT);
    EXPECT_EQ(vek_image_has_rgb_channels(&image), 0);
    expect_only("vek_image_has_rgb_channels", VEK_ERR_ILLEGAL_IMAGE_FORMAT);
}

} // namespace
