// Tests of window extraction into RGBA images: from grey with alpha, from RGB and from RGBA, the packed
// twelve-bit RGBA pixel included.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pixel_test_support.h"

namespace {

using namespace pixel_test;
using namespace pixel_test::names;

double table(int i) { return double(float(i) / 255.0f); } // i / 255 rounded to single precision

TEST(ExtractRgba, ConvertsEachChannel) {
    const ValueCase cases[] = {
        // Grey with alpha: the intensity in R, G and B, the alpha converted alike.
        {GLA, UC, {100, 200}, RGBA, UC, {100, 100, 100, 200}},
        {GLA, F, {0.5, 1.0}, RGBA, UC, {128, 128, 128, 255}},
        {GLA, US, {1000, 65535}, RGBA, UI, {65537000, 65537000, 65537000, 4294967295.0}},
        {GLA, D, {-0.5, 2.0}, RGBA, F, {-0.5, -0.5, -0.5, 2.0}},
        {GLA, UI, {4294967295.0, 16843009}, RGBA, UC, {255, 255, 255, 1}},
        // RGB: an opaque alpha of the destination type.
        {RGB, UC, {10, 20, 30}, RGBA, F, {table(10), table(20), table(30), 1.0}},
        {RGB, UC, {255, 0, 128}, RGBA, US, {65535, 0, 32896, 65535}},
        {RGB, US, {65535, 1, 0}, RGBA, UI, {4294967295.0, 65537, 0, 4294967295.0}},
        {RGB, UI, {4294967295.0, 16843009, 0}, RGBA, UC, {255, 1, 0, 255}},
        {RGB, D, {2.0, -1.0, 0.5}, RGBA, I, {2147483647, -2147483648.0, 1073741824, 2147483647}},
        {RGB, F, {0.5, kNaN, -3.0}, RGBA, D, {0.5, kNaN, -3.0, 1.0}},
        {RGB, D, {0.25, 1.0, 0.0}, RGBA, D, {0.25, 1.0, 0.0, 1.0}},
        // Into the twelve-bit pixel: word 0 holds A and B << 12, word 1 G and R << 12.
        {RGB, UC, {255, 0, 128}, RGBA, UI12, {4095 | 2048 << 12, 0 | 4080 << 12}, false, true},
        {RGB, US, {65535, 16, 15}, RGBA, UI12, {4095 | 0 << 12, 1 | 4095 << 12}, false, true},
        // RGBA: every channel, the alpha like the colours.
        {RGBA, F, {0.5, 1.5, -1.0, kNaN}, RGBA, UC, {128, 255, 0, 255}},
        {RGBA, D, {0.5, -1.0, 1.0, -0.25}, RGBA, I, {1073741824, -2147483648.0, 2147483647, -536870912}},
        {RGBA, F, {-0.5, 0.0, 0.999, 2.0}, RGBA, I, {-1073741824, 0, 2145336192, 2147483647}},
        {RGBA, US, {65535, 0, 1, 32768}, RGBA, F, {1.0, 0.0, double(1.0f / 65535.0f), double(32768.0f / 65535.0f)}},
        {RGBA, UI, {4294967295.0, 0, 65537, 4294967295.0}, RGBA, US, {65535, 0, 1, 65535}},
        {RGBA, UC, {1, 2, 3, 4}, RGBA, D, {1 / 255.0, 2 / 255.0, 3 / 255.0, 4 / 255.0}},
        {RGBA, UC, {0x12, 0x45, 0x78, 0xAB}, RGBA, UI12, {0xAB0 | 0x780 << 12, 0x450 | 0x120 << 12}, false, true},
        {RGBA, US, {0x1234, 0x4567, 0x789A, 0xABCD}, RGBA, UI12, {0x789ABC, 0x123456}, false, true},
        // Out of the twelve-bit pixel; bits 24-31 are ignored.
        {RGBA, UI12, {0xFF789ABC, 0xFF123456}, RGBA, UC, {0x12, 0x45, 0x78, 0xAB}, true, false},
        {RGBA, UI12, {0xFF789ABC, 0xFF123456}, RGBA, US, {0x1230, 0x4560, 0x7890, 0xABC0}, true, false},
        {RGBA, UI12, {0xFFFFFFFF, 0xFFFFFFFF}, RGBA, US, {65520, 65520, 65520, 65520}, true, false},
    };
    for (const ValueCase& c : cases) check_value_case(c);
}

TEST(ExtractRgba, RefusesTypePairs) {
    const Refused cases[] = {
        {GLA, I, RGBA, F, "extract_gla_to_rgba", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {GLA, S, RGBA, UC, "extract_gla_to_rgba", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {GLA, UC, RGBA, I, "extract_gla_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {GLA, UC, RGBA, UI12, "extract_gla_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {GLA, F, RGBA, S, "extract_gla_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGB, S, RGBA, UC, "extract_rgb_to_rgba", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGB, I, RGBA, I, "extract_rgb_to_rgba", VEK_ERR_ILLEGAL_IMAGE_FORMAT},
        {RGB, F, RGBA, I, "extract_rgb_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGB, UC, RGBA, I, "extract_rgb_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGB, UI, RGBA, UI12, "extract_rgb_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGB, F, RGBA, UI12, "extract_rgb_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGB, D, RGBA, S, "extract_rgb_to_rgba", VEK_ERR_ILLEGAL_IMAGE_TYPE},
        {RGBA, I, RGBA, F, "extract_rgba", VEK_ERR_NOT_IMPLEMENTED},
        {RGBA, I, RGBA, UC, "extract_rgba", VEK_ERR_NOT_IMPLEMENTED},
        {RGBA, UC, RGBA, I, "extract_rgba", VEK_ERR_NOT_IMPLEMENTED},
        {RGBA, UI, RGBA, UI12, "extract_rgba", VEK_ERR_NOT_IMPLEMENTED},
        {RGBA, UI12, RGBA, F, "extract_rgba", VEK_ERR_NOT_IMPLEMENTED},
        {RGBA, UI12, RGBA, UI, "extract_rgba", VEK_ERR_NOT_IMPLEMENTED},
        {RGBA, S, RGBA, S, "extract_rgba", VEK_ERR_NOT_IMPLEMENTED},
        {RGBA, F, RGBA, S, "extract_rgba", VEK_ERR_NOT_IMPLEMENTED},
    };
    for (const Refused& c : cases) check_refused(c);
}

// rgba ui10 is no image pair: the request fails while the destination is formed, with code 38 beneath.
TEST(ExtractRgba, TenBitRgbaCannotBeFormed) {
    Vek_Image* source = form_padded(RGB, UC, 2, 2, 0);
    vek_test::TraceOn trace_on;
    EXPECT_EQ(vek_image_extract_q(source, 0, 0, 2, 2, RGBA, UI10, 1, nullptr), nullptr);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_ILLEGAL_IMAGE_TYPE);
    vek_image_free(source);
}

TEST(ExtractRgba, ViewsAndCopiesWithinOneType) {
    for (uint32_t type : {UC, US, I, UI, F, D, UI12}) {
        check_view(RGBA, type);
        check_block_copy(RGBA, type);
    }
}

TEST(ExtractRgba, WritesOnlyTheWindow) {
    check_writes_only_window(GLA, UC, RGBA, D);
    check_writes_only_window(RGB, UC, RGBA, UI12);
    check_writes_only_window(RGB, D, RGBA, I);
    check_writes_only_window(RGB, UC, RGBA, F);
    check_writes_only_window(RGBA, UI12, RGBA, US);
    check_writes_only_window(RGBA, US, RGBA, UI12);
    check_writes_only_window(RGBA, F, RGBA, UC);
}

// Against OpenCV: RGB to RGBA then 8-bit to float, over a window that reaches past the bottom-right corner.
// The shared table and OpenCV's scaling may differ in the last place (entry 3 is one unit above i / 255), so
// values compare to 2 units in the last place at 1.0; the alpha and the clipped-off zeros are exact.
TEST(ExtractRgba, RgbWindowMatchesOpenCv) {
    const uint32_t h = 29, w = 41;
    Vek_Image* source = form_padded(RGB, UC, h, w, 3);
    cv::Mat wrapped(int(h), int(w), CV_8UC3, source->pix_data, source->stride);
    cv::randu(wrapped, cv::Scalar::all(0), cv::Scalar::all(256));
    const int r0 = 5, c0 = 10, wh = 40, ww = 50;
    Vek_Image* result = vek_image_extract_q(source, r0, c0, wh, ww, RGBA, F, 1, nullptr);
    ASSERT_NE(result, nullptr);

    cv::Mat rgba, expected;
    cv::cvtColor(wrapped(cv::Rect(c0, r0, int(w) - c0, int(h) - r0)), rgba, cv::COLOR_RGB2RGBA);
    rgba.convertTo(expected, CV_32F, 1.0 / 255.0);
    for (int r = 0; r < wh; ++r)
        for (int c = 0; c < ww; ++c) {
            const bool inside = r < int(h) - r0 && c < int(w) - c0;
            for (int k = 0; k < 4; ++k) {
                const double got = channel(result, r, c, k);
                if (!inside)
                    ASSERT_EQ(got, 0.0) << r << "," << c << "," << k;
                else if (k == 3)
                    ASSERT_EQ(got, 1.0) << r << "," << c;
                else
                    ASSERT_NEAR(got, expected.at<cv::Vec4f>(r, c)[k], 1.2e-7) << r << "," << c << "," << k;
            }
        }
    vek_image_free(result);
    vek_image_free(source);
}

} // namespace
