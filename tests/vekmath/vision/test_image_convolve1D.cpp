// Image convolution along rows and columns: each member equals its per-row or per-column array calls, OpenCV's
// border-and-sepFilter2D on float images, the shortening of wide masks, offsets and sizes per edge mode, the
// lanes left alone, refusals in their order and allocation failures.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/image_channel.h"
#include "vekmath/vision/convolve1D.h"
#include "vekmath/vision/convolve1D_fast.h"

namespace {

using vek_test::TraceOn;
using vek_test::trace;

// One-bit rows are filled byte by byte.
uint32_t element_size(uint32_t type) {
    // A grey pixel holds one element, so its size in bytes is the element size. One-bit images
    // have less than a byte per element and are counted in whole bytes instead.
    return type == VEK_TYPE_B ? 1 : uint32_t(vek_image_pixel_size(VEK_FORMAT_GL, type));
}

// Elements per pixel of a format, found by measuring a float pixel and dividing by the four bytes
// of a float: an RGBA pixel of 16 bytes gives 4. The count does not depend on the type of the
// image under test.
uint32_t elements(uint32_t format) {
    return uint32_t(vek_image_pixel_size(format, VEK_TYPE_F) / 4);
}

// An image with random elements of the type and `padding` bytes after every row.
Vek_Image* random_image(uint32_t format, uint32_t type, uint32_t height, uint32_t width, uint32_t padding,
                        std::mt19937& random) {
    // The smallest stride is also the number of bytes that carry samples, so everything between it
    // and the real stride is padding. Callers that step down columns in elements must choose a
    // padding that keeps the stride a multiple of the element size.
    const uint64_t row = vek_image_min_stride(format, type, width, 0);
    Vek_Image* image = vek_image_form_gen(nullptr, format, type, height, width, uint32_t(row + padding), 1, nullptr,
                                          0, nullptr, 0);
    // Floats and doubles are drawn from a normal distribution rather than from raw random bytes,
    // which could form NaNs or infinities and make comparisons meaningless.
    std::normal_distribution<float> normal(0.0f, 50.0f);
    for (uint32_t r = 0; r < height; ++r) {
        unsigned char* p = image->rows[r];
        // Elements are counted over the whole row, not per pixel, so every channel gets its own
        // random values. With a height of zero the outer loop does nothing and the image stays
        // empty.
        for (uint64_t k = 0; k < row / element_size(type); ++k) {
            switch (type) {
            case VEK_TYPE_F: { const float v = normal(random); std::memcpy(p + 4 * k, &v, 4); break; }
            case VEK_TYPE_D: { const double v = normal(random); std::memcpy(p + 8 * k, &v, 8); break; }
            case VEK_TYPE_I: {
                // Values lie in -1000..1000. With five integer weights of at most 3 in size, a sum
                // stays within 15000 and cannot overflow.
                const int32_t v = int32_t(random() % 2001) - 1000;
                std::memcpy(p + 4 * k, &v, 4);
                break;
            }
            // The remaining types are integers or packed bits, for which any byte pattern is a
            // valid value.
            default:
                for (uint32_t b = 0; b < element_size(type); ++b) p[k * element_size(type) + b] = uint8_t(random());
            }
        }
        // Padding gets a fixed non-zero pattern, so its content is defined and differs from
        // cleared memory. A padding of zero writes nothing.
        std::memset(p + row, 0xA5, padding);
    }
    // The image belongs to the caller, who must free it.
    return image;
}

// Makes a symmetric mask with random weights. Only the centre and one side are stored, the index
// being the distance from the centre, so size 5 has three values: data[0] is the centre and
// data[2] serves both ends. The weights are not normalised. The caller frees the mask.
Vek_Mask1D* symmetric_mask(uint32_t type, uint32_t size, std::mt19937& random) {
    Vek_Mask1D* mask = vek_mask1D_form_gen(nullptr, VEK_MASK1D_SYMMETRIC, type, nullptr, size);
    for (uint32_t k = 0; k <= size / 2; ++k) {
        // Floating weights lie in 0..0.333. The draw is made for integer masks too, which then
        // take a second draw for a weight in -3..3.
        const double w = double(random() % 1000) / 3000.0;
        if (type == VEK_TYPE_F) static_cast<float*>(mask->data)[k] = float(w);
        else if (type == VEK_TYPE_D) static_cast<double*>(mask->data)[k] = w;
        else static_cast<int32_t*>(mask->data)[k] = int32_t(random() % 7) - 3;
    }
    return mask;
}

// The mask type that goes with an element type: doubles and signed integers take masks of their
// own type, while bytes, shorts, unsigned integers and floats share float masks.
uint32_t mask_type_for(uint32_t type) {
    return type == VEK_TYPE_D ? VEK_TYPE_D : type == VEK_TYPE_I ? VEK_TYPE_I : VEK_TYPE_F;
}

// The array form of the type on raw pointers.
int array_call(uint32_t type, const unsigned char* s, int32_t ss, int32_t mode, int32_t zero, unsigned char* d,
               int32_t ds, const Vek_Mask1D* mask, int32_t n) {
    // The steps ss and ds count elements of the type, not bytes, although the pointers come in as
    // bytes. The default case treats everything else as double, so only the six types listed in
    // the tests may be passed. The callers expect 1 for success.
    switch (type) {
    case VEK_TYPE_UC: return vek_convolve1D_uc(s, ss, mode, zero, d, ds, mask, n);
    case VEK_TYPE_US:
        return vek_convolve1D_us(reinterpret_cast<const unsigned short*>(s), ss, mode, zero,
                                 reinterpret_cast<unsigned short*>(d), ds, mask, n);
    case VEK_TYPE_I:
        return vek_convolve1D_i(reinterpret_cast<const int32_t*>(s), ss, mode, zero, reinterpret_cast<int32_t*>(d), ds,
                                mask, n);
    case VEK_TYPE_UI:
        return vek_convolve1D_ui(reinterpret_cast<const uint32_t*>(s), ss, mode, zero, reinterpret_cast<uint32_t*>(d),
                                 ds, mask, n);
    case VEK_TYPE_F:
        return vek_convolve1D_f(reinterpret_cast<const float*>(s), ss, mode, zero, reinterpret_cast<float*>(d), ds,
                                mask, n);
    default:
        return vek_convolve1D_d(reinterpret_cast<const double*>(s), ss, mode, zero, reinterpret_cast<double*>(d), ds,
                                mask, n);
    }
}

// One combination of input format and channel selector, with the result format it must produce and
// the elements it convolves. The tests use the lanes to repeat the work with plain array calls.
struct Route {
    uint32_t format;
    int32_t channel;
    uint32_t result_format;
    // Element positions are counted within a pixel. Taking Z out of a 3D field is {2, 0}: the
    // third element of each source pixel goes to the single element of each grey result pixel.
    // Result elements not listed here are not convolved.
    std::vector<std::pair<int, int>> lanes; // (source element, result element)
};

// Every member with the lanes it convolves.
const Route kRoutes[] = {
    {VEK_FORMAT_GL, VEK_CHANNEL_INTENSITY, VEK_FORMAT_GL, {{0, 0}}},
    {VEK_FORMAT_GL, VEK_CHANNEL_ALL, VEK_FORMAT_GL, {{0, 0}}},
    {VEK_FORMAT_GL, VEK_CHANNEL_Y, VEK_FORMAT_VFIELD3D, {{0, 1}}},
    {VEK_FORMAT_VFIELD3D, VEK_CHANNEL_Z, VEK_FORMAT_GL, {{2, 0}}},
    {VEK_FORMAT_VFIELD3D, VEK_CHANNEL_ALL, VEK_FORMAT_VFIELD3D, {{0, 0}, {1, 1}, {2, 2}}},
    {VEK_FORMAT_RGB, VEK_CHANNEL_GREEN, VEK_FORMAT_GL, {{1, 0}}},
    {VEK_FORMAT_RGB, VEK_CHANNEL_ALL, VEK_FORMAT_RGB, {{0, 0}, {1, 1}, {2, 2}}},
    {VEK_FORMAT_BGR, VEK_CHANNEL_RED, VEK_FORMAT_GL, {{2, 0}}},
    {VEK_FORMAT_BGR, VEK_CHANNEL_ALL, VEK_FORMAT_BGR, {{0, 0}, {1, 1}, {2, 2}}},
    {VEK_FORMAT_RGBA, VEK_CHANNEL_ALPHA, VEK_FORMAT_GL, {{3, 0}}},
    {VEK_FORMAT_RGBA, VEK_CHANNEL_COLOUR, VEK_FORMAT_RGBA, {{0, 0}, {1, 1}, {2, 2}}},
    {VEK_FORMAT_RGBA, VEK_CHANNEL_ALL, VEK_FORMAT_RGBA, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    {VEK_FORMAT_BGRA, VEK_CHANNEL_BLUE, VEK_FORMAT_GL, {{0, 0}}},
    {VEK_FORMAT_BGRA, VEK_CHANNEL_ALL, VEK_FORMAT_BGRA, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
};

// Runs each route over the types, both axes and the edge modes, then repeats the convolution one
// row or column at a time through array_call. The results must agree to the bit, since both sides
// are meant to do the same arithmetic.
TEST(ImageConvolve1D, MembersEqualTheirArrayCalls) {
    std::mt19937 random(4);
    int checked = 0;
    for (const Route& route : kRoutes) {
        // A route counts as a vector route if either side is a 3D field, so writing grey into the
        // Y lane is included. These routes are run here only for signed integers, floats and
        // doubles.
        const bool vector = route.format == VEK_FORMAT_VFIELD3D || route.result_format == VEK_FORMAT_VFIELD3D;
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_I, VEK_TYPE_UI, VEK_TYPE_F, VEK_TYPE_D}) {
            if (vector && (type == VEK_TYPE_UC || type == VEK_TYPE_US || type == VEK_TYPE_UI)) continue;
            for (int axis = 0; axis < 2; ++axis) {
                for (int32_t mode = 0; mode <= 3; ++mode) {
                    // Unsigned integers are run only in the shrinking mode; the refusal test below
                    // expects an error for them in mode 1.
                    if (type == VEK_TYPE_UI && mode != 0) continue;
                    // Signed integers and doubles are run in modes 0 to 2, leaving out the
                    // expanding mode 3.
                    if (mode == 3 && (type == VEK_TYPE_I || type == VEK_TYPE_D)) continue;
                    SCOPED_TRACE(std::to_string(route.format) + " sel " + std::to_string(route.channel) + " type " +
                                 std::to_string(type) + " axis " + std::to_string(axis) + " mode " +
                                 std::to_string(mode));
                    // Three elements of padding make the stride differ from the packed row yet
                    // remain a whole number of elements, which the division by e in the column
                    // calls below needs.
                    Vek_Image* image = random_image(route.format, type, 9, 11, 3 * element_size(type), random);
                    Vek_Mask1D* mask = symmetric_mask(mask_type_for(type), 5, random);
                    Vek_Image* result = axis == 0 ? vek_image_convolve1Dx_q(image, route.channel, mode, mask, nullptr)
                                                  : vek_image_convolve1Dy_q(image, route.channel, mode, mask, nullptr);
                    ASSERT_NE(result, nullptr);
                    EXPECT_EQ(result->format, route.result_format);
                    // A mask of size 5 reaches two samples to each side. Mode 0 loses those four
                    // positions, 9 to 5 and 11 to 7; mode 3 gains them, 9 to 13 and 11 to 15;
                    // modes 1 and 2 keep the size.
                    const uint32_t n = mode == 0 ? 9 - 4 : mode == 3 ? 9 + 4 : 9;
                    const uint32_t nx = mode == 0 ? 11 - 4 : mode == 3 ? 11 + 4 : 11;
                    ASSERT_EQ(result->height, axis == 0 ? 9u : n);
                    ASSERT_EQ(result->width, axis == 0 ? nx : 11u);
                    // The same calls by hand into a copy of the result.
                    const uint32_t e = element_size(type), in_n = elements(route.format),
                                   out_n = elements(route.result_format);
                    // The buffer starts as a copy of the result, so lanes that are not convolved
                    // and any row padding match by construction. The calls below overwrite just
                    // the convolved lanes, and a wrong value there shows up in the final
                    // comparison.
                    std::vector<unsigned char> expected(uint64_t(result->height) * result->stride);
                    std::memcpy(expected.data(), result->rows[0], expected.size());
                    for (auto [source, destination] : route.lanes) {
                        // Set for the fourth element of the formats from RGBA to BGRA, that is for
                        // alpha, which counts as zero beyond the ends in the expanding mode while
                        // colours repeat. The range test relies on the constants of the alpha
                        // formats lying between those two.
                        const int32_t zero =
                            route.format >= VEK_FORMAT_RGBA && route.format <= VEK_FORMAT_BGRA && source == 3;
                        if (axis == 0) {
                            // Along a row, neighbouring samples of one lane are a whole pixel
                            // apart, so the steps are the elements per pixel of source and result.
                            // These differ when a lane is extracted: RGB green to grey steps by 3
                            // in the source and by 1 in the result.
                            for (uint32_t r = 0; r < image->height; ++r)
                                ASSERT_EQ(array_call(type, image->rows[r] + source * e, int32_t(in_n), mode, zero,
                                                     expected.data() + r * result->stride + destination * e,
                                                     int32_t(out_n), mask, int32_t(result->width)), 1);
                        } else {
                            // Down a column the step is the stride in elements. The start is
                            // element c * in_n + source of the first row, and the call then walks
                            // through all rows by itself, which needs evenly spaced rows.
                            for (uint32_t c = 0; c < image->width; ++c)
                                ASSERT_EQ(array_call(type, image->rows[0] + (c * in_n + source) * e,
                                                     int32_t(image->stride / e), mode, zero,
                                                     expected.data() + (c * out_n + destination) * e,
                                                     int32_t(result->stride / e), mask, int32_t(result->height)), 1);
                        }
                    }
                    EXPECT_EQ(std::memcmp(expected.data(), result->rows[0], expected.size()), 0);
                    ++checked;
                    vek_image_free_va(image, result, nullptr);
                    vek_mask1D_free(mask);
                }
            }
        }
    }
    // The loops come to 478 combinations: 11 plain routes with 38 each and 3 vector routes with 20
    // each. The bound catches a change to the skips above that would leave most of the test unrun.
    EXPECT_GT(checked, 300);
}

// OpenCV's border followed by sepFilter2D over the valid part; float sums in another order, so within 1e-5
// relative to the size of the samples.
TEST(ImageConvolve1D, MatchesOpenCVSepFilter) {
    // One thread keeps the reference computation the same from run to run.
    cv::setNumThreads(1);
    std::mt19937 random(8);
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGBA}) {
        const int channels = int(elements(format));
        Vek_Image* image = random_image(format, VEK_TYPE_F, 23, 31, 8, random);
        Vek_Mask1D* mask = vek_gauss_mask_new(VEK_TYPE_F, 1.7, 9, 1.0, nullptr);
        const cv::Mat in(23, 31, CV_32FC(channels), image->rows[0], image->stride);
        cv::Mat full(1, 9, CV_32F);
        // Unfolds the stored half into the full kernel OpenCV expects: k = 0 and k = 8 both read
        // data[4], and k = 4 reads the centre, data[0].
        for (int k = 0; k < 9; ++k) full.at<float>(k) = static_cast<float*>(mask->data)[std::abs(k - 4)];
        // A single weight of 1 for the other direction leaves that axis unfiltered.
        const cv::Mat one = cv::Mat::ones(1, 1, CV_32F);
        struct Mode {
            int32_t mode;
            int border;
        };
        // A border of -1 stands for no padding, which is the shrinking mode. The other two pair
        // the edge modes with OpenCV's replicated and wrapped borders.
        for (const Mode& m : {Mode{0, -1}, Mode{1, cv::BORDER_REPLICATE}, Mode{2, cv::BORDER_WRAP}}) {
            for (int axis = 0; axis < 2; ++axis) {
                SCOPED_TRACE(std::to_string(format) + " mode " + std::to_string(m.mode) + " axis " +
                             std::to_string(axis));
                cv::Mat padded = in.clone();
                // Four extra samples on each side of the filtered axis are exactly the reach of a
                // 9-wide mask, so after the cut below the original size is back.
                if (m.border >= 0)
                    cv::copyMakeBorder(in, padded, axis ? 4 : 0, axis ? 4 : 0, axis ? 0 : 4, axis ? 0 : 4, m.border);
                cv::Mat filtered;
                // sepFilter2D correlates rather than convolves, which makes no difference for a
                // symmetric kernel. Its constant border spoils the outer four samples of the
                // filtered axis, and these are cut off next.
                cv::sepFilter2D(padded, filtered, CV_32F, axis ? one : full, axis ? full : one, cv::Point(-1, -1), 0,
                                cv::BORDER_CONSTANT);
                // Keeps the positions where the whole mask lay on real or padded samples. Along x
                // an unpadded width of 31 leaves 23, as in mode 0, while a padded 39 leaves 31, as
                // in modes 1 and 2.
                const cv::Rect valid = axis ? cv::Rect(0, 4, filtered.cols, filtered.rows - 8)
                                            : cv::Rect(4, 0, filtered.cols - 8, filtered.rows);
                const cv::Mat expected = filtered(valid);
                Vek_Image* result = axis ? vek_image_convolve1Dy_q(image, VEK_CHANNEL_ALL, m.mode, mask, nullptr)
                                         : vek_image_convolve1Dx_q(image, VEK_CHANNEL_ALL, m.mode, mask, nullptr);
                ASSERT_NE(result, nullptr);
                // This header only wraps the pixels of the result without copying them, so the
                // result may be freed only after the comparison.
                const cv::Mat ours(int(result->height), int(result->width), CV_32FC(channels), result->rows[0],
                                   result->stride);
                ASSERT_EQ(ours.size(), expected.size());
                // The bound is absolute, 0.002 on the largest difference over all elements and
                // channels. The 200 stands for the size of the samples, four standard deviations
                // of 50.
                EXPECT_LE(cv::norm(ours, expected, cv::NORM_INF), 1e-5 * 200);
                vek_image_free(result);
            }
        }
        vek_image_free(image);
        vek_mask1D_free(mask);
    }
}

// Checks the geometry of results: the height or width per mode, offsets that keep each result
// sample at its source position, the cutting of masks wider than the image, and images without
// rows.
TEST(ImageConvolve1D, SizesOffsetsAndShortenedMasks) {
    std::mt19937 random(3);
    Vek_Image* image = random_image(VEK_FORMAT_GL, VEK_TYPE_F, 5, 4, 0, random);
    image->col_offset = 10;
    image->row_offset = 20;
    Vek_Mask1D* three = symmetric_mask(VEK_TYPE_F, 3, random);
    struct Case {
        int32_t mode;
        uint32_t height;
        int32_t row_offset;
    };
    // A mask of 3 reaches one sample. Over five rows, mode 0 drops one at each end, so 3 rows
    // start at 20 + 1 = 21; mode 3 adds one at each end, so 7 rows start at 20 - 1 = 19. The
    // column offset stays untouched by a convolution in y.
    for (const Case& c : {Case{0, 3, 21}, Case{3, 7, 19}, Case{1, 5, 20}, Case{2, 5, 20}}) {
        Vek_Image* result = vek_image_convolve1Dy_q(image, 0, c.mode, three, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->height, c.height);
        EXPECT_EQ(result->width, 4u);
        EXPECT_EQ(result->row_offset, c.row_offset);
        EXPECT_EQ(result->col_offset, 10);
        vek_image_free(result);
    }
    // Wide masks are cut to the largest odd size that fits, keeping their centre values, not rescaled.
    struct Wide {
        uint32_t mask_size, height, rows, offset;
    };
    // The size used is the smaller of the mask size and 2 * ((height - 1) / 2) + 1. A mask of 7
    // over 6 rows is cut to 5, leaving 2 rows at offset 2. A mask of 9 over 2 rows is cut to 1,
    // its centre, so both rows remain at offset 0.
    for (const Wide& w : {Wide{7, 5, 1, 2}, Wide{7, 6, 2, 2}, Wide{5, 5, 1, 2}, Wide{3, 1, 1, 0}, Wide{9, 2, 2, 0}}) {
        SCOPED_TRACE(std::to_string(w.mask_size) + " over " + std::to_string(w.height));
        Vek_Image* tall = random_image(VEK_FORMAT_GL, VEK_TYPE_F, w.height, 3, 0, random);
        Vek_Mask1D* mask = symmetric_mask(VEK_TYPE_F, w.mask_size, random);
        Vek_Image* result = vek_image_convolve1Dy_q(tall, 0, 0, mask, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->height, w.rows);
        EXPECT_EQ(result->row_offset, int32_t(w.offset));
        // The cut must not be made on the caller's mask, which may be used again for a larger
        // image.
        EXPECT_EQ(mask->size, w.mask_size);
        // Same as the cut mask by hand.
        Vek_Mask1D* cut = vek_mask1D_form_gen(nullptr, VEK_MASK1D_SYMMETRIC, VEK_TYPE_F, nullptr, w.mask_size);
        // Copies at full size first and lowers the size afterwards. As the centre is stored first,
        // a smaller size just ignores the outer weights and leaves the inner ones where they are.
        vek_mask1D_copy_q(mask, cut);
        cut->size = 2 * ((w.height - 1) / 2) + 1;
        Vek_Image* by_hand = vek_image_convolve1Dy_q(tall, 0, 0, cut, nullptr);
        EXPECT_EQ(std::memcmp(by_hand->rows[0], result->rows[0], uint64_t(result->height) * result->stride), 0);
        vek_image_free_va(tall, result, by_hand, nullptr);
        vek_mask1D_free(mask);
        vek_mask1D_free(cut);
    }
    Vek_Image* row8 = random_image(VEK_FORMAT_GL, VEK_TYPE_F, 2, 8, 0, random);
    row8->col_offset = 1;
    Vek_Mask1D* nine = symmetric_mask(VEK_TYPE_F, 9, random);
    // Eight columns cut the mask of 9 to 2 * (7 / 2) + 1 = 7, which reaches three samples: 8 - 6 =
    // 2 columns remain, starting at 1 + 3 = 4.
    Vek_Image* result = vek_image_convolve1Dx_q(row8, 0, 0, nine, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->width, 2u);
    EXPECT_EQ(result->col_offset, 4);
    // Empty images: no array call, an empty result.
    Vek_Image* no_rows = random_image(VEK_FORMAT_RGB, VEK_TYPE_F, 0, 6, 0, random);
    // The other axis still follows the usual rule, so six columns become four although there are
    // no rows to fill.
    Vek_Image* empty = vek_image_convolve1Dx_q(no_rows, VEK_CHANNEL_ALL, 0, three, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->height, 0u);
    EXPECT_EQ(empty->width, 4u);
    // Expansion does not create rows out of nothing: zero rows stay zero rather than becoming two.
    Vek_Image* empty_y = vek_image_convolve1Dy_q(no_rows, VEK_CHANNEL_ALL, 3, three, nullptr);
    ASSERT_NE(empty_y, nullptr);
    EXPECT_EQ(empty_y->height, 0u);
    vek_image_free_va(image, row8, result, no_rows, empty, empty_y, nullptr);
    vek_mask1D_free(three);
    vek_mask1D_free(nine);
}

// Lanes a member does not convolve are zero in a new result and kept in a given one; in expand mode alpha
// counts zero beyond the ends while colours repeat.
TEST(ImageConvolve1D, LanesLeftAloneAndExpandedAlpha) {
    std::mt19937 random(5);
    Vek_Image* rgba = random_image(VEK_FORMAT_RGBA, VEK_TYPE_F, 4, 5, 0, random);
    Vek_Mask1D* mask = symmetric_mask(VEK_TYPE_F, 3, random);
    // Mode 1 keeps the 4 by 5 size, so this result already has the shape needed when it is handed
    // to the y convolution below.
    Vek_Image* colour = vek_image_convolve1Dx_q(rgba, VEK_CHANNEL_COLOUR, 1, mask, nullptr);
    ASSERT_NE(colour, nullptr);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 5; ++c) EXPECT_EQ(reinterpret_cast<float*>(colour->rows[r])[4 * c + 3], 0.0f);
    // Marks one alpha value, which is zero after the first call. If the second call cleared or
    // convolved alpha, the 42 would be lost.
    reinterpret_cast<float*>(colour->rows[2])[3] = 42.0f;
    ASSERT_EQ(vek_image_convolve1Dy_q(rgba, VEK_CHANNEL_COLOUR, 1, mask, colour), colour);
    EXPECT_EQ(reinterpret_cast<float*>(colour->rows[2])[3], 42.0f);

    Vek_Image* grey = random_image(VEK_FORMAT_GL, VEK_TYPE_F, 4, 5, 0, random);
    // Four rows with a mask of 3 leave two, so rows[1] below is the last row. Elements 0 and 2 are
    // the x and z lanes around the convolved y.
    Vek_Image* field = vek_image_convolve1Dy_q(grey, VEK_CHANNEL_Y, 0, mask, nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->format, VEK_FORMAT_VFIELD3D);
    EXPECT_EQ(reinterpret_cast<float*>(field->rows[1])[0], 0.0f);
    EXPECT_EQ(reinterpret_cast<float*>(field->rows[1])[2], 0.0f);

    // A constant RGBA image: expanded colours stay constant, alpha falls off at the ends.
    Vek_Image* flat = vek_image_form_gen(nullptr, VEK_FORMAT_RGBA, VEK_TYPE_F, 1, 3, 48, 1, nullptr, 0, nullptr, 0);
    for (int k = 0; k < 12; ++k) reinterpret_cast<float*>(flat->rows[0])[k] = 1.0f;
    // The full mask is 0.25, 0.5, 0.25 and sums to 1, so a constant signal stays 1 wherever all
    // three samples count. The weights are exact in binary, which allows the exact comparisons
    // below.
    Vek_Mask1D* box = vek_mask1D_form_gen(nullptr, VEK_MASK1D_SYMMETRIC, VEK_TYPE_F, nullptr, 3);
    static_cast<float*>(box->data)[0] = 0.5f;
    static_cast<float*>(box->data)[1] = 0.25f;
    Vek_Image* expanded = vek_image_convolve1Dx_q(flat, VEK_CHANNEL_ALL, 3, box, nullptr);
    ASSERT_NE(expanded, nullptr);
    ASSERT_EQ(expanded->width, 5u);
    EXPECT_EQ(expanded->col_offset, -1);
    const float* out = reinterpret_cast<float*>(expanded->rows[0]);
    // The first output pixel lies one column before the image, where only the right neighbour
    // exists. Colours repeat the end value and give 1, while alpha gets 0.25. One pixel further
    // alpha gets 0.5 + 0.25 = 0.75, and in the middle the full 1.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[3], 0.25f);
    EXPECT_EQ(out[4 * 1 + 3], 0.75f);
    EXPECT_EQ(out[4 * 2 + 3], 1.0f);
    vek_image_free_va(rgba, colour, grey, field, flat, expanded, nullptr);
    vek_mask1D_free(mask);
    vek_mask1D_free(box);
}

// Each case must return null and leave the expected error codes in the trace, for both axes, with
// a given result and without one. The codes also pin down the order of the checks where a case
// breaks more than one rule.
TEST(ImageConvolve1D, Refusals) {
    TraceOn tracing;
    std::mt19937 random(9);
    Vek_Mask1D* f3 = symmetric_mask(VEK_TYPE_F, 3, random);
    Vek_Mask1D* f9 = symmetric_mask(VEK_TYPE_F, 9, random);
    Vek_Mask1D* d9 = symmetric_mask(VEK_TYPE_D, 9, random);
    Vek_Mask1D* anti9 = vek_mask1D_form_gen(nullptr, VEK_MASK1D_ANTISYMMETRIC, VEK_TYPE_F, nullptr, 9);
    // Clears four floats, one side of an antisymmetric mask of size 9, whose centre weight is zero
    // by definition.
    std::memset(anti9->data, 0, 16);
    struct Refusal {
        const char* what;
        uint32_t format, type;
        int32_t channel, mode;
        Vek_Mask1D* mask;
        // Entry 0 is the last one recorded, from the public function; later entries come from
        // deeper calls. Only this leading part is compared, so the trace may hold more.
        std::vector<int> codes; // newest first
        // Tells whether the refusal came after the given result had been reshaped. A caller cannot
        // count on its result being unchanged in those cases.
        bool formed;            // a given result was reshaped
    };
    // The images have 6 rows and 7 columns, so masks of 9 are too wide on both axes. The 2D field
    // shows the order: it gives 39 with a narrow mask but 41 with the wide antisymmetric one, so
    // the mask is looked at first. Likewise the wide double mask gives 12 on floats but 41 on
    // doubles.
    const Refusal refusals[] = {
        {"grey with alpha", VEK_FORMAT_GLA, VEK_TYPE_F, 0, 0, f3, {39}, false},
        {"2D field", VEK_FORMAT_VFIELD2D, VEK_TYPE_F, 5, 0, f3, {39}, false},
        {"2D field, wide antisymmetric mask", VEK_FORMAT_VFIELD2D, VEK_TYPE_F, 5, 0, anti9, {41}, false},
        {"wide double mask", VEK_FORMAT_GL, VEK_TYPE_D, 0, 0, d9, {41}, false},
        {"rgb intensity", VEK_FORMAT_RGB, VEK_TYPE_F, 0, 0, f3, {41}, false},
        {"rgb alpha", VEK_FORMAT_RGB, VEK_TYPE_F, 4, 0, f3, {41}, false},
        {"rgb colours", VEK_FORMAT_RGB, VEK_TYPE_F, 8, 0, f3, {41}, false},
        {"grey red", VEK_FORMAT_GL, VEK_TYPE_F, 1, 0, f3, {41}, false},
        {"negative selector", VEK_FORMAT_RGBA, VEK_TYPE_F, -1, 0, f3, {41}, false},
        {"double mask for floats", VEK_FORMAT_GL, VEK_TYPE_F, 0, 0, d9, {12}, false},
        {"short image", VEK_FORMAT_RGB, VEK_TYPE_S, 1, 0, f3, {1, 38}, true},
        {"short field", VEK_FORMAT_VFIELD3D, VEK_TYPE_S, 9, 0, f3, {1, 38}, true},
        {"one bit", VEK_FORMAT_GL, VEK_TYPE_B, 0, 0, f3, {1, 38}, true},
        {"bytes into a field", VEK_FORMAT_GL, VEK_TYPE_UC, 5, 0, f3, {1, 1, 38}, false},
        {"unsigned int, repeat", VEK_FORMAT_GL, VEK_TYPE_UI, 0, 1, f3, {1, 1, 12}, true},
        {"float, mode 7", VEK_FORMAT_BGRA, VEK_TYPE_F, 9, 7, f3, {1, 1, 12}, true},
    };
    (void)f9;
    for (const Refusal& r : refusals) {
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE(std::string(r.what) + (axis ? " in y" : " in x"));
            Vek_Image* image = random_image(r.format, r.type, 6, 7, 0, random);
            // A one-pixel byte image matches none of the results that get formed, so any reshaping
            // shows in its format, type or height.
            Vek_Image* given =
                vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, 1, 1, nullptr, 0, nullptr, 0);
            // Emptying the trace here leaves just the entries of the call under test.
            vek_err_flush_trace();
            Vek_Image* out = axis ? vek_image_convolve1Dy_q(image, r.channel, r.mode, r.mask, given)
                                  : vek_image_convolve1Dx_q(image, r.channel, r.mode, r.mask, given);
            EXPECT_EQ(out, nullptr);
            const auto entries = trace();
            ASSERT_GE(entries.size(), r.codes.size());
            for (size_t k = 0; k < r.codes.size(); ++k) EXPECT_EQ(entries[k].code, r.codes[k]) << k;
            EXPECT_EQ(entries[0].name, axis ? "vek_image_convolve1Dy_q" : "vek_image_convolve1Dx_q");
            EXPECT_EQ(given->format != VEK_FORMAT_GL || given->type != VEK_TYPE_UC || given->height != 1, r.formed);
            // Without a given result nothing is left behind (ASan checks).
            vek_err_flush_trace();
            EXPECT_EQ(axis ? vek_image_convolve1Dy_q(image, r.channel, r.mode, r.mask, nullptr)
                           : vek_image_convolve1Dx_q(image, r.channel, r.mode, r.mask, nullptr), nullptr);
            vek_image_free_va(image, given, nullptr);
        }
    }
    // A one-bit result already of the right size is taken as it is, and the element type refused.
    for (int axis = 0; axis < 2; ++axis) {
        // The given image has exactly the size the result needs with a mask of 3: 6 by 5 along x
        // and 4 by 7 along y. Nothing has to be reshaped, so the refusal can only come from the
        // element type.
        Vek_Image* bits = random_image(VEK_FORMAT_GL, VEK_TYPE_B, 6, 7, 0, random);
        Vek_Image* given = random_image(VEK_FORMAT_GL, VEK_TYPE_B, axis ? 4 : 6, axis ? 7 : 5, 0, random);
        const std::vector<unsigned char> before(given->rows[0], given->rows[0] + given->height * given->stride);
        vek_err_flush_trace();
        EXPECT_EQ(axis ? vek_image_convolve1Dy_q(bits, 0, 0, f3, given)
                       : vek_image_convolve1Dx_q(bits, 0, 0, f3, given),
                  nullptr);
        // Exactly two entries, the inner function and the public one above it, show that no error
        // came from forming the result.
        ASSERT_EQ(trace().size(), 2u) << axis;
        EXPECT_EQ(trace()[0].code, VEK_ERR_FAILURE);
        EXPECT_EQ(trace()[1].name, axis ? "image_convolve1Dy_gl_gl" : "image_convolve1Dx_gl_gl");
        EXPECT_EQ(trace()[1].code, VEK_ERR_ILLEGAL_IMAGE_TYPE);
        EXPECT_EQ(std::vector<unsigned char>(given->rows[0], given->rows[0] + given->height * given->stride), before);
        vek_image_free_va(bits, given, nullptr);
    }
    // A result sharing the input's pixels; rows not evenly spaced for the column convolution.
    Vek_Image* image = random_image(VEK_FORMAT_GL, VEK_TYPE_F, 6, 7, 0, random);
    // Builds a second image header whose three rows are rows 2 to 4 of the first image. It shares
    // pixels without sharing the header, so comparing image pointers alone would not find the
    // overlap.
    Vek_Image* view =
        vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_F, 3, 7, image->stride, 0, nullptr, 0, nullptr, 0);
    for (uint32_t r = 0; r < 3; ++r) view->rows[r] = image->rows[r + 2];
    view->pix_data = image->rows[2];
    // The first pass gives the input itself as result, the second the partial view. Both must be
    // refused, because writing results would change samples still to be read.
    for (Vek_Image* result : {image, view}) {
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_convolve1Dx_q(image, 0, 1, f3, result), nullptr);
        EXPECT_EQ(trace().at(0).code, VEK_ERR_INCOMPATIBLE);
    }
    // The pixels belong to the first image, so the view lets go of them before both are freed.
    view->pix_data = nullptr;
    // With two row pointers exchanged, one constant step no longer leads down a column, which the
    // y convolution depends on. They are exchanged back before the image is freed.
    std::swap(image->rows[1], image->rows[2]);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_convolve1Dy_q(image, 0, 1, f3, nullptr), nullptr);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_INCOMPATIBLE);
    std::swap(image->rows[1], image->rows[2]);
    vek_image_free_va(image, view, nullptr);
    for (Vek_Mask1D* m : {f3, f9, d9, anti9}) vek_mask1D_free(m);
}

// Makes the first allocation fail, then the second and so on, until a call gets through. Each
// failing call must return null and give back what it had taken, which a leak checker can confirm.
TEST(ImageConvolve1D, AllocationFailures) {
    TraceOn tracing;
    std::mt19937 random(2);
    Vek_Image* image = random_image(VEK_FORMAT_BGRA, VEK_TYPE_US, 5, 6, 0, random);
    // Nine is wider than both 5 rows and 6 columns, so the shortening of the mask is part of what
    // is exercised.
    Vek_Mask1D* wide = symmetric_mask(VEK_TYPE_F, 9, random);
    for (int axis = 0; axis < 2; ++axis) {
        bool succeeded = false;
        for (int64_t failing = 1; !succeeded && failing < 20; ++failing) {
            vek_detail::set_allocation_failure(failing);
            Vek_Image* result = axis ? vek_image_convolve1Dy_q(image, VEK_CHANNEL_COLOUR, 0, wide, nullptr)
                                     : vek_image_convolve1Dx_q(image, VEK_CHANNEL_COLOUR, 0, wide, nullptr);
            // Switched off right after the call, so that the rest of the test runs with normal
            // allocation.
            vek_detail::set_allocation_failure(0);
            succeeded = result != nullptr;
            if (result) vek_image_free(result);
        }
        // Guards against a loop that ends at its limit of 19 attempts without the call ever
        // succeeding.
        EXPECT_TRUE(succeeded);
    }
    vek_image_free(image);
    vek_mask1D_free(wide);
}

} // namespace

namespace {

// The eight-wide path of float images (whole pixels, symmetric mask, shrinking) against the array calls on
// images wide enough to use it, every mask size up to 13 and odd widths that leave a tail.
TEST(ImageConvolve1D, FastPathGivesTheArrayBits) {
    std::mt19937 random(17);
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA, VEK_FORMAT_VFIELD3D}) {
        // Along x the width falls from 41 to 29 in steps of two and stays odd, so elements per row
        // are never a multiple of eight, even for RGBA, where four are left over.
        for (uint32_t size = 1; size <= 13; size += 2) {
            Vek_Image* image = random_image(format, VEK_TYPE_F, 29, 41, 12, random);
            Vek_Mask1D* mask = symmetric_mask(VEK_TYPE_F, size, random);
            const uint32_t n = elements(format);
            for (int axis = 0; axis < 2; ++axis) {
                SCOPED_TRACE(std::to_string(format) + " size " + std::to_string(size) + " axis " +
                             std::to_string(axis));
                Vek_Image* result = axis ? vek_image_convolve1Dy_q(image, VEK_CHANNEL_ALL, 0, mask, nullptr)
                                         : vek_image_convolve1Dx_q(image, VEK_CHANNEL_ALL, 0, mask, nullptr);
                ASSERT_NE(result, nullptr);
                // The expected pixels are packed without padding, so down a column the result step
                // is width * n elements while the source step is the image's stride in floats.
                std::vector<float> expected(uint64_t(result->height) * result->width * n);
                for (uint32_t q = 0; q < n; ++q) {
                    if (axis == 0) {
                        for (uint32_t r = 0; r < result->height; ++r)
                            vek_convolve1D_f(reinterpret_cast<const float*>(image->rows[r]) + q, int32_t(n), 0, 0,
                                             expected.data() + uint64_t(r) * result->width * n + q, int32_t(n), mask,
                                             int32_t(result->width));
                    } else {
                        for (uint32_t c = 0; c < result->width; ++c)
                            vek_convolve1D_f(reinterpret_cast<const float*>(image->rows[0]) + c * n + q,
                                             int32_t(image->stride / 4), 0, 0, expected.data() + c * n + q,
                                             int32_t(result->width * n), mask, int32_t(result->height));
                    }
                }
                // Compared row by row because the result may have a stride of its own, and bytes
                // after a row are not part of the outcome.
                for (uint32_t r = 0; r < result->height; ++r)
                    ASSERT_EQ(std::memcmp(result->rows[r], expected.data() + uint64_t(r) * result->width * n,
                                          uint64_t(result->width) * n * 4), 0) << "row " << r;
                vek_image_free(result);
            }
            vek_image_free(image);
            vek_mask1D_free(mask);
        }
    }
}

// The four-lane path, which processors with AVX2 otherwise take only for short tails, gives the same bits as
// the eight-lane one (itself checked against the array calls above), on rows long enough for its groups.
TEST(ImageConvolve1D, FourLanePathGivesTheSameBits) {
    std::mt19937 random(29);
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGBA}) {
        for (uint32_t size : {1u, 5u, 13u}) {
            // At 93 columns even a mask of 13 leaves 81 along x, enough for several groups of
            // eight besides a tail.
            Vek_Image* image = random_image(format, VEK_TYPE_F, 27, 93, 4, random);
            Vek_Mask1D* mask = symmetric_mask(VEK_TYPE_F, size, random);
            for (int axis = 0; axis < 2; ++axis) {
                SCOPED_TRACE(std::to_string(format) + " size " + std::to_string(size) + " axis " +
                             std::to_string(axis));
                Vek_Image* result[2] = {};
                for (int four = 0; four < 2; ++four) {
                    // The first pass permits the eight-lane code and the second forbids it, so
                    // result[0] and result[1] come from the same call on the same input.
                    vek_conv_fast::allow_avx2(four == 0);
                    result[four] = axis ? vek_image_convolve1Dy_q(image, VEK_CHANNEL_ALL, 0, mask, nullptr)
                                        : vek_image_convolve1Dx_q(image, VEK_CHANNEL_ALL, 0, mask, nullptr);
                }
                // The setting outlasts the call, so it is restored before the assertions: a failed
                // one leaves the test at once, and later tests would otherwise run with the
                // eight-lane code still off.
                vek_conv_fast::allow_avx2(true);
                ASSERT_NE(result[0], nullptr);
                ASSERT_NE(result[1], nullptr);
                for (uint32_t r = 0; r < result[0]->height; ++r)
                    ASSERT_EQ(std::memcmp(result[0]->rows[r], result[1]->rows[r],
                                          uint64_t(result[0]->width) * elements(format) * 4), 0) << "row " << r;
                vek_image_free_va(result[0], result[1], nullptr);
            }
            vek_image_free(image);
            vek_mask1D_free(mask);
        }
    }
}

} // namespace
