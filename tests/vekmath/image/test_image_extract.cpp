// Window extraction: clipping and zero fill (against netpbm pamcut -pad), views, forming and re-shaping the
// destination, given destinations, and failures.
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pixel_test_support.h"
#include "support/pixel_kind_names.h"
#include "vekmath/common/vek_alloc.h"

using namespace pixel_test;
using image_test::TraceOn;
using vek_test::trace;

namespace {

// A gl uc or rgb uc image whose channel bytes are a pattern of their position (never 0).
Vek_Image* patterned(uint32_t format, uint32_t height, uint32_t width, uint32_t padding = 0, uint32_t seed = 1) {
    Vek_Image* image = form_padded(format, VEK_TYPE_UC, height, width, padding);
    const uint32_t n = format == VEK_FORMAT_RGB ? 3 : 1;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c)
            for (uint32_t k = 0; k < n; ++k)
                image->rows[r][n * c + k] = uint8_t(1 + (seed + 7 * r + 13 * c + 5 * k) % 250);
    return image;
}

uint8_t byte_at(const Vek_Image* image, uint32_t r, uint32_t c, uint32_t k = 0) {
    const uint32_t n = image->format == VEK_FORMAT_RGB ? 3 : 1;
    return image->rows[r][n * c + k];
}

TEST(ImageExtract, WindowOverTheTopLeftCornerIsZeroOutside) {
    Vek_Image* source = patterned(VEK_FORMAT_GL, 100, 100);
    source->col_offset = 3;
    source->row_offset = 4;
    Vek_Image* out = vek_image_extract_q(source, -10, -20, 30, 40, VEK_FORMAT_GL, VEK_TYPE_UC, 1, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->height, 30u);
    EXPECT_EQ(out->width, 40u);
    EXPECT_EQ(out->col_offset, 3 - 20);
    EXPECT_EQ(out->row_offset, 4 - 10);
    EXPECT_TRUE(out->pix_data_owned);
    for (uint32_t r = 0; r < 30; ++r)
        for (uint32_t c = 0; c < 40; ++c) {
            const bool inside = r >= 10 && c >= 20;
            ASSERT_EQ(byte_at(out, r, c), inside ? byte_at(source, r - 10, c - 20) : 0) << r << "," << c;
        }
    vek_image_free_va(out, source, nullptr);
}

TEST(ImageExtract, WindowOverTheBottomRightCorner) {
    Vek_Image* source = patterned(VEK_FORMAT_GL, 100, 100);
    Vek_Image* out = vek_image_extract_q(source, 95, 95, 10, 10, VEK_FORMAT_GL, VEK_TYPE_UC, 1, nullptr);
    ASSERT_NE(out, nullptr);
    for (uint32_t r = 0; r < 10; ++r)
        for (uint32_t c = 0; c < 10; ++c)
            ASSERT_EQ(byte_at(out, r, c), r < 5 && c < 5 ? byte_at(source, 95 + r, 95 + c) : 0) << r << "," << c;
    vek_image_free_va(out, source, nullptr);
}

// Windows that miss the source end successfully: a formed result is all zero, a given one is re-shaped and
// keeps its pixels. Starts and lengths near the ends of their ranges must not wrap into the source.
TEST(ImageExtract, WindowsThatMissTheSource) {
    Vek_Image* source = patterned(VEK_FORMAT_GL, 100, 100);
    struct Miss {
        int32_t r0, c0;
        uint32_t height, width;
    } misses[] = {
        {0, 100, 5, 5},
        {0, -5, 5, 5},
        {-5, 0, 5, 5},
        {100, 0, 3, 3},
        {0, std::numeric_limits<int32_t>::max(), 2, 7},
        {std::numeric_limits<int32_t>::min(), 0, 7, 2},
        {0, std::numeric_limits<int32_t>::min(), 4, uint32_t(1) << 31}, // reaches column 0 only as its end
        {3, 3, 0, 5},
        {3, 3, 5, 0},
    };
    for (const Miss& m : misses) {
        SCOPED_TRACE(std::to_string(m.r0) + "," + std::to_string(m.c0));
        if (uint64_t(m.height) * m.width < 1000) {
            Vek_Image* out = vek_image_extract_q(source, m.r0, m.c0, m.height, m.width, VEK_FORMAT_GL, VEK_TYPE_UC,
                                                 1, nullptr);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->height, m.height);
            EXPECT_EQ(out->width, m.width);
            for (uint32_t r = 0; r < out->height; ++r)
                for (uint32_t c = 0; c < out->width; ++c) ASSERT_EQ(byte_at(out, r, c), 0);
            vek_image_free(out);
        }
        // A view of the part inside is empty.
        Vek_Image* view = vek_image_extract_q(source, m.r0, m.c0, m.height, m.width, VEK_FORMAT_GL, VEK_TYPE_UC, 0,
                                              nullptr);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->height * view->width, 0u);
        EXPECT_EQ(view->pix_data, nullptr);
        vek_image_free(view);
    }

    Vek_Image* given = form_padded(VEK_FORMAT_RGB, VEK_TYPE_F, 8, 8, 0);
    std::memset(given->pix_data, 0xAB, given->pix_data_size);
    ASSERT_EQ(vek_image_extract_q(source, 0, 100, 5, 5, VEK_FORMAT_GL, VEK_TYPE_UC, 1, given), given);
    EXPECT_EQ(given->format, VEK_FORMAT_GL);
    EXPECT_EQ(given->height, 5u);
    EXPECT_EQ(given->width, 5u);
    EXPECT_EQ(given->col_offset, 100);
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 5; ++c) ASSERT_EQ(byte_at(given, r, c), 0xAB);
    vek_image_free_va(given, source, nullptr);
}

// A source of no width or height holds no pixel of any window: a copy reads zero everywhere, into a new
// destination and into a given one that held other values, converted or not.
TEST(ImageExtract, CopiesFromEmptySourcesAreZero) {
    struct Case {
        uint32_t format, type, height, width;
        int32_t r0, c0;
    };
    const Case cases[] = {{VEK_FORMAT_GL, VEK_TYPE_UC, 9, 0, 3, -1}, {VEK_FORMAT_GL, VEK_TYPE_UC, 0, 9, -1, 3},
                          {VEK_FORMAT_GL, VEK_TYPE_UC, 9, 0, 0, 0},  {VEK_FORMAT_RGB, VEK_TYPE_F, 0, 4, 0, 0},
                          {VEK_FORMAT_RGBA, VEK_TYPE_US, 4, 0, -2, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.type) + " " + std::to_string(c.height) + "x" +
                     std::to_string(c.width));
        Vek_Image* source = form_padded(c.format, c.type, c.height, c.width, 0);
        // A given destination, then a new one (which may take the heap block the given one left behind).
        for (Vek_Image* destination : {form_padded(VEK_FORMAT_GL, VEK_TYPE_UC, 5, 5, 0), (Vek_Image*)nullptr}) {
            if (destination) std::memset(destination->pix_data, 0xEE, destination->pix_data_size);
            Vek_Image* out =
                vek_image_extract_q(source, c.r0, c.c0, 5, 5, VEK_FORMAT_GL, VEK_TYPE_UC, 1, destination);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->col_offset, c.c0);
            for (uint32_t r = 0; r < 5; ++r)
                for (uint32_t k = 0; k < 5; ++k) ASSERT_EQ(byte_at(out, r, k), 0) << r << "," << k;
            vek_image_free(out);
        }
        vek_image_free(source);
    }
}

// Huge lengths from negative starts clip to the source instead of wrapping; a view of them is the source.
TEST(ImageExtract, HugeWindowsClipWithoutWrapping) {
    Vek_Image* source = patterned(VEK_FORMAT_GL, 6, 9);
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    Vek_Image* view = vek_image_extract_q(source, lowest, lowest, 0xFFFFFFFFu, 0xFFFFFFFFu, VEK_FORMAT_GL,
                                          VEK_TYPE_UC, 0, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->height, 6u);
    EXPECT_EQ(view->width, 9u);
    EXPECT_EQ(view->rows[0], source->rows[0]);
    EXPECT_EQ(view->rows[5], source->rows[5]);
    vek_image_free(view);

    view = vek_image_extract_q(source, 4, 2, 0xFFFFFFF0u, 0xFFFFFFF0u, VEK_FORMAT_GL, VEK_TYPE_UC, 0, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->height, 2u);
    EXPECT_EQ(view->width, 7u);
    EXPECT_EQ(view->rows[1], source->rows[5] + 2);
    vek_image_free(view);

    // A copy whose rows would need more than 32 bits of stride is refused before anything is allocated.
    TraceOn trace_on;
    Vek_Image* rgb = patterned(VEK_FORMAT_RGB, 2, 2);
    EXPECT_EQ(vek_image_extract_q(rgb, 0, -3, 1, 0xFFFFFFFFu, VEK_FORMAT_RGB, VEK_TYPE_UC, 1, nullptr), nullptr);
    const auto entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(entries[1].code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(entries[1].name, "vek_image_extract_q");
    vek_image_free_va(rgb, source, nullptr);
}

TEST(ImageExtract, ViewSharesTheSourcePixels) {
    Vek_Image* source = patterned(VEK_FORMAT_RGB, 6, 8, 5);
    source->col_offset = -1;
    Vek_Image* view = vek_image_extract_q(source, 2, 3, 3, 4, VEK_FORMAT_RGB, VEK_TYPE_UC, 0, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->pix_data_owned);
    EXPECT_EQ(view->stride, source->stride);
    EXPECT_EQ(view->pix_data, source->rows[2] + 9);
    EXPECT_EQ(view->col_offset, 2);
    EXPECT_EQ(view->row_offset, 2);
    view->rows[0][0] = 0;
    EXPECT_EQ(source->rows[2][9], 0);
    for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(view->rows[r], source->rows[2 + r] + 9);
    vek_image_free_va(view, source, nullptr);
}

// A view of a window that reaches outside is a view of its inside part: every row of it lies in the source,
// so filling it through its fill hook writes that part and nothing else.
TEST(ImageExtract, ViewOfAWindowReachingOutsideIsItsInsidePart) {
    Vek_Image* source = patterned(VEK_FORMAT_RGB, 6, 8);
    Vek_Image* view = vek_image_extract_q(source, -2, 5, 10, 10, VEK_FORMAT_RGB, VEK_TYPE_UC, 0, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->height, 6u);
    EXPECT_EQ(view->width, 3u);
    EXPECT_EQ(view->row_offset, 0);
    EXPECT_EQ(view->col_offset, 5);
    ASSERT_EQ(vek_image_fill_zero(view), 1);
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 8; ++c) ASSERT_EQ(byte_at(source, r, c) == 0, c >= 5) << r << "," << c;
    vek_image_free_va(view, source, nullptr);
}

TEST(ImageExtract, NoCopyWithAnotherTypeIsServedAsACopy) {
    Vek_Image* source = patterned(VEK_FORMAT_GL, 3, 4);
    for (int32_t c0 : {0, -1}) {
        Vek_Image* out = vek_image_extract_q(source, 0, c0, 3, 4, VEK_FORMAT_GL, VEK_TYPE_D, 0, nullptr);
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->pix_data_owned);
        EXPECT_EQ(channel(out, 1, 2, 0), byte_at(source, 1, 2 + c0) / 255.0);
        if (c0 < 0) {
            EXPECT_EQ(channel(out, 1, 0, 0), 0.0);
        }
        vek_image_free(out);
    }
    vek_image_free(source);
}

TEST(ImageExtract, ViewIntoAnOwningDestinationReleasesItsPixels) {
    Vek_Image* source = patterned(VEK_FORMAT_GL, 4, 4);
    Vek_Image* given = form_padded(VEK_FORMAT_GLA, VEK_TYPE_D, 3, 3, 0);
    ASSERT_TRUE(given->pix_data_owned);
    ASSERT_EQ(vek_image_extract_q(source, 1, 1, 2, 2, VEK_FORMAT_GL, VEK_TYPE_UC, 0, given), given);
    EXPECT_FALSE(given->pix_data_owned);
    EXPECT_EQ(given->pix_data, source->rows[1] + 1);
    EXPECT_EQ(given->rows[1], source->rows[2] + 1);
    vek_image_free(given); // must release neither the source's pixels nor the former block twice

    // Adopted pixels with a release hook go through that hook, once.
    static int released = 0;
    static void* released_block = nullptr;
    released = 0;
    std::vector<unsigned char> block(64);
    Vek_Image* wrapped =
        vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 4, 4, 4, 0, block.data(), block.size(), nullptr, 0);
    vek_image_set_data_free_hook(wrapped, [](void* p) { ++released, released_block = p; });
    ASSERT_EQ(vek_image_extract_q(source, 0, 0, 4, 4, VEK_FORMAT_GL, VEK_TYPE_UC, 0, wrapped), wrapped);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(released_block, block.data());
    vek_image_free(wrapped);
    EXPECT_EQ(released, 1);
    vek_image_free(source);
}

// A destination wrapping the caller's memory is written in place: its stride and rows stay, the window lands
// at (dr0, dc0), and it must have the requested format and type and room for the window.
TEST(ImageExtract, GivenDestinationOverCallerMemory) {
    Vek_Image* source = patterned(VEK_FORMAT_GL, 5, 5);
    std::vector<unsigned char> memory(6 * 16, 0xEE);
    Vek_Image* host = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 6, 12, 16, 0, memory.data(),
                                         memory.size(), nullptr, 0);
    unsigned char** rows = host->rows;
    ASSERT_EQ(vek_image_extract_q(source, 1, 1, 3, 3, VEK_FORMAT_GL, VEK_TYPE_UC, 1, host), host);
    EXPECT_EQ(host->stride, 16u);
    EXPECT_EQ(host->width, 12u);
    EXPECT_EQ(host->rows, rows);
    EXPECT_EQ(memory[16 * 1 + 1], byte_at(source, 2, 2));
    EXPECT_EQ(memory[3], 0xEE);

    // Clipped off the top and the left: the window lands at (2, 3), the rest of the image is cleared.
    ASSERT_EQ(vek_image_extract_q(source, -2, -3, 4, 5, VEK_FORMAT_GL, VEK_TYPE_UC, 1, host), host);
    EXPECT_EQ(memory[16 * 2 + 3], byte_at(source, 0, 0));
    EXPECT_EQ(memory[16 * 3 + 4], byte_at(source, 1, 1));
    EXPECT_EQ(memory[0], 0);

    TraceOn trace_on;
    const std::vector<unsigned char> before = memory;
    struct Refusal {
        uint32_t format, type;
        int32_t r0, c0;
        uint32_t height, width;
    } refusals[] = {
        {VEK_FORMAT_GL, VEK_TYPE_US, 0, 0, 2, 2},    // another type
        {VEK_FORMAT_GLA, VEK_TYPE_UC, 0, 0, 2, 2},   // another format
        {VEK_FORMAT_GL, VEK_TYPE_UC, -9, 0, 11, 1},  // lands below its last row
        {VEK_FORMAT_GL, VEK_TYPE_UC, 0, -10, 1, 13}, // lands beyond its last column
    };
    for (const Refusal& r : refusals) {
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_extract_q(source, r.r0, r.c0, r.height, r.width, r.format, r.type, 1, host), nullptr);
        ASSERT_EQ(trace().size(), 1u);
        EXPECT_EQ(trace()[0].code, VEK_ERR_INCOMPATIBLE);
    }
    EXPECT_EQ(memory, before);
    vek_image_free_va(host, source, nullptr);
}

TEST(ImageExtract, FailuresAndWhatTheyRegister) {
    Vek_Image* source = patterned(VEK_FORMAT_RGB, 4, 4);
    TraceOn trace_on;

    // No routine for the pair: the destination is formed first, then the pair refused (and the formed record
    // released again). A window outside the source succeeds for any pair.
    EXPECT_EQ(vek_image_extract_q(source, 0, 0, 2, 2, VEK_FORMAT_BGR, VEK_TYPE_UC, 1, nullptr), nullptr);
    auto entries = trace();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "vek_image_extract_q");
    EXPECT_EQ(entries[0].code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(entries[0].message, "image conversion");
    EXPECT_EQ(entries[0].file, "image_extract");
    Vek_Image* outside = vek_image_extract_q(source, 9, 9, 2, 2, VEK_FORMAT_BGR, VEK_TYPE_UC, 1, nullptr);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->format, VEK_FORMAT_BGR);
    vek_image_free(outside);

    // A routine's refusal gets the extraction's failure on top.
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_extract_q(source, 0, 0, 2, 2, VEK_FORMAT_GL, VEK_TYPE_I, 1, nullptr), nullptr);
    entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(entries[0].message, "");
    EXPECT_EQ(entries[1].name, "extract_rgb_to_grey");

    // Forming fails: an unsupported pair, or memory.
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_extract_q(source, 0, 0, 2, 2, VEK_FORMAT_VFIELD3D, VEK_TYPE_UC, 1, nullptr), nullptr);
    entries = trace();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
    EXPECT_EQ(entries[1].code, VEK_ERR_ILLEGAL_IMAGE_TYPE);
    for (int failing = 1; failing <= 2; ++failing) {
        vek_err_flush_trace();
        vek_detail::set_allocation_failure(failing);
        EXPECT_EQ(vek_image_extract_q(source, 0, 0, 2, 2, VEK_FORMAT_RGB, VEK_TYPE_F, 1, nullptr), nullptr);
        vek_detail::set_allocation_failure(0);
        entries = trace();
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
        EXPECT_EQ(entries.back().code, VEK_ERR_NO_MEMORY);
    }

    // Arguments that cannot be served.
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_extract_q(nullptr, 0, 0, 1, 1, VEK_FORMAT_GL, VEK_TYPE_UC, 1, nullptr), nullptr);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_ILLEGAL_ARGUMENT);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_extract_q(source, 0, 0, 1, 1, VEK_FORMAT_RGB, VEK_TYPE_UC, 1, source), nullptr);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_ILLEGAL_ARGUMENT);
    // A view's own parent as destination: re-shaping it would release or move the pixels the view reads.
    Vek_Image* view = vek_image_extract_q(source, 1, 1, 2, 2, VEK_FORMAT_RGB, VEK_TYPE_UC, 0, nullptr);
    for (int copy : {0, 1}) {
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_extract_q(view, 0, 0, 2, 2, VEK_FORMAT_RGB, copy ? VEK_TYPE_D : VEK_TYPE_UC, copy, source),
                  nullptr);
        EXPECT_EQ(trace().at(0).code, VEK_ERR_ILLEGAL_ARGUMENT);
        EXPECT_TRUE(source->pix_data_owned);
        EXPECT_EQ(view->rows[0], source->rows[1] + 3);
    }
    vek_image_free(view);
    Vek_Image* empty = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 3, 3, 3, 0, nullptr, 0, nullptr, 0);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_extract_q(empty, 0, 0, 2, 2, VEK_FORMAT_GL, VEK_TYPE_F, 1, nullptr), nullptr);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_ILLEGAL_ARGUMENT);
    vek_image_free_va(empty, source, nullptr);
}

// netpbm's pamcut -pad cuts the same window and pads with black; its output must equal ours byte for byte.
class PamcutPad : public testing::TestWithParam<uint32_t> {};

std::string temp_path(const char* suffix) {
    return (testing::TempDir() + "extract_" + std::to_string(getpid()) + suffix);
}

void write_pnm(const std::string& path, const Vek_Image* image) {
    const bool rgb = image->format == VEK_FORMAT_RGB;
    std::ofstream out(path, std::ios::binary);
    out << (rgb ? "P6\n" : "P5\n") << image->width << " " << image->height << "\n255\n";
    for (uint32_t r = 0; r < image->height; ++r)
        out.write(reinterpret_cast<const char*>(image->rows[r]), std::streamsize(image->width * (rgb ? 3 : 1)));
}

// The pixel bytes of a binary PGM or PPM with maxval 255.
std::vector<unsigned char> read_pnm(const std::string& path, uint32_t* height, uint32_t* width) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    in.get();
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

TEST_P(PamcutPad, ClipAndZeroFillAgree) {
    if (std::system("(command -v pamcut && command -v pamflip) >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "netpbm pamcut or pamflip not installed";
    const uint32_t format = GetParam();
    const uint32_t n = format == VEK_FORMAT_RGB ? 3 : 1;
    Vek_Image* source = patterned(format, 23, 37, 3, 11);
    const std::string in_path = temp_path(".in.pnm");
    const std::string out_path = temp_path(".out.pnm");
    write_pnm(in_path, source);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> corner(-30, 40), extent(1, 60);
    for (int k = 0; k < 24; ++k) {
        int r0 = corner(random), c0 = corner(random);
        const int height = extent(random), width = extent(random);
        // pamcut wants some overlap; the cases that miss are covered above.
        if (r0 + height <= 0 || c0 + width <= 0 || r0 >= 23 || c0 >= 37) continue;
        SCOPED_TRACE(std::to_string(r0) + "," + std::to_string(c0) + " " + std::to_string(height) + "x" +
                     std::to_string(width));
        // pamcut pads only beyond the right and bottom edges (a negative -left counts from the right), so the
        // part before the left and top edges is padded the same way on the image turned by 180 degrees.
        const int x0 = std::max(c0, 0), y0 = std::max(r0, 0);
        const std::string command =
            "pamcut -pad -left=" + std::to_string(x0) + " -top=" + std::to_string(y0) +
            " -width=" + std::to_string(c0 + width - x0) + " -height=" + std::to_string(r0 + height - y0) + " " +
            in_path + " | pamflip -r180 | pamcut -pad -left=0 -top=0 -width=" + std::to_string(width) +
            " -height=" + std::to_string(height) + " | pamflip -r180 > " + out_path + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        uint32_t h = 0, w = 0;
        const std::vector<unsigned char> expected = read_pnm(out_path, &h, &w);
        ASSERT_EQ(h, uint32_t(height));
        ASSERT_EQ(w, uint32_t(width));
        Vek_Image* out = vek_image_extract_q(source, r0, c0, uint32_t(height), uint32_t(width), format, VEK_TYPE_UC,
                                             1, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(expected.size(), uint64_t(height) * width * n);
        for (int r = 0; r < height; ++r)
            ASSERT_EQ(0, std::memcmp(out->rows[r], expected.data() + uint64_t(r) * width * n, uint64_t(width) * n))
                << "row " << r;
        vek_image_free(out);
    }
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    vek_image_free(source);
}

INSTANTIATE_TEST_SUITE_P(GreyAndRgb, PamcutPad, testing::Values(uint32_t(VEK_FORMAT_GL), uint32_t(VEK_FORMAT_RGB)),
                         [](const auto& info) { return test_names::format_name(info.param); });

} // namespace
