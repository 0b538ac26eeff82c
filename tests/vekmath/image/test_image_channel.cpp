// Channel extraction, insertion and fill: worked pixels, refusals in their order, clipping, padded rows,
// allocation failures, and OpenCV's extractChannel and insertChannel on the same bytes.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "halving_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/image_channel.h"

namespace {

using halving_test::Bytes;
using halving_test::pack;
using halving_test::unpack;
using image_test::TraceOn;
using image_test::trace;

// Copies the k-th element of row r out through memcpy, so the address need not be aligned for E;
// rows with odd padding put elements at odd addresses. k counts elements, not pixels: in an RGBA
// image the green of the second pixel would be k = 5.
template <class E>
E element(const Vek_Image* image, uint32_t r, uint64_t k) {
    E value;
    std::memcpy(&value, image->rows[r] + k * sizeof(E), sizeof value);
    return value;
}

// Builds an 8-bit image from values listed in memory order, not in the order of the channel names.
// Callers may list more values than the image holds: several tests pass four for a single BGR or
// GLA pixel and find only the pixel's own bytes afterwards.
Vek_Image* bytes_image(uint32_t format, uint32_t height, uint32_t width, std::initializer_list<int> values,
                       uint32_t padding = 0) {
    Bytes bytes;
    for (int v : values) bytes.push_back(static_cast<unsigned char>(v));
    return unpack(format, VEK_TYPE_UC, height, width, bytes, padding);
}

// Any type without a case of its own falls through to CV_64F, so a new element type needs a case
// here before it is used with as_mat.
int cv_depth(uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: return CV_8U;
    case VEK_TYPE_US: return CV_16U;
    case VEK_TYPE_S: return CV_16S;
    case VEK_TYPE_I: return CV_32S;
    case VEK_TYPE_F: return CV_32F;
    default: return CV_64F;
    }
}

// A header over the image's pixels (rows evenly spaced by the stride).
cv::Mat as_mat(const Vek_Image* image, int channels) {
    // The Mat borrows the pixels and does not own them: the image must outlive it, and writes
    // through one show in the other. Callers that need an independent copy clone it. Reading
    // rows[0] requires an image of at least one row.
    return cv::Mat(int(image->height), int(image->width), CV_MAKETYPE(cv_depth(image->type), channels),
                   image->rows[0], image->stride);
}

// Compares pixel bytes only, leaving out row padding, which may differ between the two sides. The
// size comes from the Mat alone, so b must be at least as large. Comparing bytes rather than
// floats lets NaN elements match when their bits match.
bool same_bytes(const cv::Mat& a, const Vek_Image* b) {
    const size_t row = size_t(a.cols) * a.elemSize();
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b->rows[r], row) != 0) return false;
    return true;
}

// The first half checks which byte a selector picks in each channel order, the second which
// offsets the result carries.
TEST(ChannelExtraction, WorkedPixelsAndOffsets) {
    struct Case {
        uint32_t format;
        int32_t channel;
        int expected;
    };
    // Each pixel holds 10, 20, 30, 40 in memory order, so the expected number reveals the position
    // read: red is the first byte of RGB (10) but the third of BGR (30), and the alpha of GLA is
    // its second byte (20).
    const Case cases[] = {{VEK_FORMAT_RGB, VEK_CHANNEL_RED, 10},  {VEK_FORMAT_RGB, VEK_CHANNEL_BLUE, 30},
                          {VEK_FORMAT_BGR, VEK_CHANNEL_RED, 30},  {VEK_FORMAT_BGR, VEK_CHANNEL_BLUE, 10},
                          {VEK_FORMAT_BGRA, VEK_CHANNEL_ALPHA, 40}, {VEK_FORMAT_GLA, VEK_CHANNEL_ALPHA, 20},
                          {VEK_FORMAT_RGBA, VEK_CHANNEL_GREEN, 20}, {VEK_FORMAT_BGRA, VEK_CHANNEL_GREEN, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.channel));
        Vek_Image* source = bytes_image(c.format, 1, 1, {10, 20, 30, 40}, 3);
        Vek_Image* result = vek_image_extract_channel_q(source, c.channel, 0, 0, 1, 1, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->format, VEK_FORMAT_GL);
        EXPECT_EQ(result->type, VEK_TYPE_UC);
        EXPECT_EQ(result->rows[0][0], c.expected);
        vek_image_free_va(source, result, nullptr);
    }

    // The window keeps its place in the source's frame; an empty window still sets the offsets.
    Vek_Image* source = unpack(VEK_FORMAT_VFIELD3D, VEK_TYPE_D, 6, 6, Bytes(6 * 6 * 24, 1));
    // These offsets are nonzero, so the result must add the window's corner to them and not just
    // report the corner: column 5 + 3 = 8, row 7 + 2 = 9. The call takes row before column, and
    // the differing numbers would expose a swap.
    source->col_offset = 5;
    source->row_offset = 7;
    for (uint32_t size : {2u, 0u}) {
        Vek_Image* result = vek_image_extract_channel_q(source, VEK_CHANNEL_Z, 2, 3, size, size, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->col_offset, 8);
        EXPECT_EQ(result->row_offset, 9);
        EXPECT_EQ(result->height, size);
        vek_image_free(result);
    }
    vek_image_free(source);
}

// Floats are copied bit for bit, NaN payloads and negative zero included; vector fields of every type.
TEST(ChannelExtraction, CopiesBitsOfEveryType) {
    // A quiet NaN with a nonzero payload, and the float -0.0. Passing either through a conversion
    // or arithmetic could change the bits.
    const uint32_t nan_bits = 0x7fc01234u, negative_zero = 0x80000000u;
    // Four pixels of four 4-byte floats. Green is the second float of a pixel, hence byte 4 for
    // the first pixel and 16 + 4 = 20 for the second.
    Bytes bytes(2 * 2 * 4 * 4, 0);
    std::memcpy(bytes.data() + 4, &nan_bits, 4);       // pixel (0, 0), green
    std::memcpy(bytes.data() + 16 + 4, &negative_zero, 4); // pixel (0, 1), green
    Vek_Image* source = unpack(VEK_FORMAT_RGBA, VEK_TYPE_F, 2, 2, bytes);
    Vek_Image* result = vek_image_extract_channel_q(source, VEK_CHANNEL_GREEN, 0, 0, 2, 2, nullptr);
    ASSERT_NE(result, nullptr);
    // Read back as integers, because as floats a NaN equals nothing, itself included, and -0.0
    // would equal plain zero.
    EXPECT_EQ(element<uint32_t>(result, 0, 0), nan_bits);
    EXPECT_EQ(element<uint32_t>(result, 0, 1), negative_zero);
    vek_image_free_va(source, result, nullptr);

    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (uint32_t type : {VEK_TYPE_S, VEK_TYPE_I, VEK_TYPE_F, VEK_TYPE_D}) {
        const uint64_t size = vek_image_pixel_size(VEK_FORMAT_VFIELD2D, type);
        Bytes data(5 * 3 * size);
        for (auto& b : data) b = static_cast<unsigned char>(random());
        // Five bytes of padding make the row length odd: for 16-bit elements 3 * 4 + 5 = 17, so
        // the second row starts at an odd offset and its elements are unaligned.
        Vek_Image* field = unpack(VEK_FORMAT_VFIELD2D, type, 5, 3, data, 5);
        Vek_Image* y = vek_image_extract_channel_q(field, VEK_CHANNEL_Y, 0, 0, 5, 3, nullptr);
        ASSERT_NE(y, nullptr);
        // A pixel here is two elements, x then y, so y begins e bytes into it: with doubles the
        // pixel is 16 bytes and y starts at byte 8.
        const uint64_t e = size / 2;
        for (uint32_t r = 0; r < 5; ++r)
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_EQ(std::memcmp(y->rows[r] + c * e, field->rows[r] + c * size + e, e), 0);
        vek_image_free_va(field, y, nullptr);
    }
}

// A window reaching outside the source reads zero there, for members and for grey level alike, also into a
// given result that held other values.
TEST(ChannelExtraction, WindowsOutsideTheSourceAreClipped) {
    Bytes rgba(3 * 4 * 4);
    // Counting from 1 keeps zero out of the source (values 1 to 48), so a zero in the result can
    // only mean a clipped position. The grey bytes below follow the same rule with 1 to 12.
    for (size_t k = 0; k < rgba.size(); ++k) rgba[k] = static_cast<unsigned char>(k + 1);
    Vek_Image* colour = unpack(VEK_FORMAT_RGBA, VEK_TYPE_UC, 3, 4, rgba, 4);
    Bytes grey_bytes(3 * 4);
    for (size_t k = 0; k < grey_bytes.size(); ++k) grey_bytes[k] = static_cast<unsigned char>(k + 1);
    Vek_Image* grey = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 3, 4, grey_bytes);
    struct Window {
        int32_t row, column;
        uint32_t height, width;
    };
    // Against the 3 x 4 source these windows reach past the top left, reach past the bottom right,
    // lie wholly above, lie wholly to the right, and surround it with one pixel to spare on each
    // side.
    const Window windows[] = {{-1, -2, 3, 4}, {1, 2, 4, 5}, {-5, 0, 2, 2}, {0, 9, 2, 2}, {-1, -1, 5, 6}};
    for (const Window& w : windows) {
        for (Vek_Image* source : {colour, grey}) {
            SCOPED_TRACE(std::to_string(w.row) + "," + std::to_string(w.column) + " format " +
                         std::to_string(source->format));
            // 0xEE occurs in neither source, so any position the call fails to write shows up as a
            // mismatch, outside the source as well as inside.
            Vek_Image* given = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, w.height, w.width,
                                      Bytes(uint64_t(w.height) * w.width, 0xEE));
            const int32_t channel = source == colour ? VEK_CHANNEL_BLUE : VEK_CHANNEL_INTENSITY;
            // On success the given image itself is returned and no other is formed, so the loop
            // frees it once, through given.
            ASSERT_EQ(vek_image_extract_channel_q(source, channel, w.row, w.column, w.height, w.width, given), given);
            for (uint32_t r = 0; r < w.height; ++r)
                for (uint32_t c = 0; c < w.width; ++c) {
                    // Widened to signed 64 bits before adding: an int32_t plus a uint32_t is
                    // computed as unsigned, and a negative row would wrap to a huge one.
                    const int64_t sr = int64_t(w.row) + r, sc = int64_t(w.column) + c;
                    const bool inside = sr >= 0 && sr < 3 && sc >= 0 && sc < 4;
                    // Blue is byte 2 of an RGBA pixel. For the window at (-1, -2), result pixel
                    // (1, 3) maps to source (0, 1), so the expected byte is rgba[(0 * 4 + 1) * 4 +
                    // 2] = rgba[6] = 7.
                    const int expected = !inside ? 0 : source == colour ? rgba[(sr * 4 + sc) * 4 + 2]
                                                                        : grey_bytes[sr * 4 + sc];
                    EXPECT_EQ(given->rows[r][c], expected) << r << "," << c;
                }
            vek_image_free(given);
        }
    }
    vek_image_free_va(colour, grey, nullptr);
}

// A source of no width or height holds no pixel of any window: the window reads zero, into a new result and
// into a given one that held other values, by the grey-level extraction and by the members alike. Windows of
// no width or height succeed with empty results.
TEST(ChannelExtraction, EmptySourcesAndWindows) {
    struct Source {
        uint32_t format, height, width;
        int32_t channel;
    };
    // Each kind of source is empty in one dimension only. In the 9 x 0 images the window's rows 3
    // to 7 do exist, and in the 0 x 9 images most of its columns do, so clipping must take both
    // dimensions into account.
    const Source sources[] = {{VEK_FORMAT_GL, 9, 0, VEK_CHANNEL_INTENSITY},
                              {VEK_FORMAT_GL, 0, 9, VEK_CHANNEL_INTENSITY},
                              {VEK_FORMAT_RGB, 9, 0, VEK_CHANNEL_GREEN},
                              {VEK_FORMAT_BGRA, 0, 9, VEK_CHANNEL_ALPHA}};
    for (const Source& s : sources) {
        SCOPED_TRACE(std::to_string(s.format) + " " + std::to_string(s.height) + "x" + std::to_string(s.width));
        Vek_Image* source = unpack(s.format, VEK_TYPE_UC, s.height, s.width, Bytes{});
        // Column -1 starts the window left of the source and column 0 starts it exactly at the
        // edge, which gives the clipping different arithmetic for the same all-zero answer.
        for (const int32_t column : {-1, 0}) {
            Vek_Image* given = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 5, 5, Bytes(25, 0xEE));
            ASSERT_EQ(vek_image_extract_channel_q(source, s.channel, 3, column, 5, 5, given), given);
            EXPECT_EQ(pack(given), Bytes(25, 0)) << "given, column " << column;
            // A new result is not left with what its heap block held before.
            vek_image_free(unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 5, 5, Bytes(25, 0xEE)));
            Vek_Image* fresh = vek_image_extract_channel_q(source, s.channel, 3, column, 5, 5, nullptr);
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(pack(fresh), Bytes(25, 0)) << "new, column " << column;
            vek_image_free_va(given, fresh, nullptr);
        }
        vek_image_free(source);
    }

    Vek_Image* colour = bytes_image(VEK_FORMAT_RGB, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // The source has pixels here and only the window is empty. The result must still be an image,
    // with the other dimension kept as requested, and not a null that would read as failure.
    for (const auto& [height, width] : {std::pair<uint32_t, uint32_t>{2, 0}, {0, 2}}) {
        Vek_Image* result = vek_image_extract_channel_q(colour, VEK_CHANNEL_BLUE, 0, 0, height, width, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->height, height);
        EXPECT_EQ(result->width, width);
        vek_image_free(result);
    }
    vek_image_free(colour);
}

// A record formed without a pixel block has null rows. Every channel operation refuses it with the code that
// window extraction and single-pixel access register, and leaves the other image as it was.
TEST(ChannelOperations, RecordsWithoutPixelsAreRefused) {
    // The refusal tests hold a TraceOn for their whole body, because they read back through
    // trace() the errors that calls register.
    TraceOn tracing;
    // Forms a 2 x 3 header with a valid minimal stride but a null pixel block, so the missing
    // pixels are the only thing for a call to object to.
    auto bare = [](uint32_t format, uint32_t type) {
        return vek_image_form_gen(nullptr, format, type, 2, 3, uint32_t(vek_image_min_stride(format, type, 3, 0)),
                                  0, nullptr, 0, nullptr, 0);
    };
    Vek_Image* bare_grey = bare(VEK_FORMAT_GL, VEK_TYPE_UC);
    Vek_Image* bare_rgba = bare(VEK_FORMAT_RGBA, VEK_TYPE_UC);
    Vek_Image* bare_gla = bare(VEK_FORMAT_GLA, VEK_TYPE_F);
    Vek_Image* bare_field = bare(VEK_FORMAT_VFIELD3D, VEK_TYPE_D);
    Vek_Image* grey = unpack(VEK_FORMAT_GL, VEK_TYPE_UC, 2, 3, Bytes(6, 9));
    Vek_Image* rgba = unpack(VEK_FORMAT_RGBA, VEK_TYPE_UC, 2, 3, Bytes(24, 7));
    Vek_Pixel value{};
    value.value.uc[0] = 200;
    // The window covers rows -1 to 1 and columns 1 to 3, so it overlaps the 2 x 3 source and its
    // pixels are needed. A window that misses the source would succeed, as the end of this test
    // shows. Any result is freed here, leaving the cases with just a success flag.
    auto extract = [](const Vek_Image* source, int32_t channel) {
        Vek_Image* result = vek_image_extract_channel_q(source, channel, -1, 1, 3, 3, nullptr);
        vek_image_free(result);
        return result != nullptr;
    };
    struct Case {
        const char* what;
        std::function<bool()> call;
    };
    // Each call returns true for success, so the loop expects false throughout. The insertions
    // pair a bare record with a sound image on either side, and also a bare record with itself,
    // since the missing rows may belong to the source, the target or both.
    const Case cases[] = {
        {"extract grey", [&] { return extract(bare_grey, VEK_CHANNEL_INTENSITY); }},
        {"extract red", [&] { return extract(bare_rgba, VEK_CHANNEL_RED); }},
        {"extract grey-alpha", [&] { return extract(bare_gla, VEK_CHANNEL_ALPHA); }},
        {"extract z", [&] { return extract(bare_field, VEK_CHANNEL_Z); }},
        {"insert from", [&] { return vek_image_insert_channel(bare_grey, 0, rgba, VEK_CHANNEL_RED) == 1; }},
        {"insert into", [&] { return vek_image_insert_channel(grey, 0, bare_rgba, VEK_CHANNEL_ALPHA) == 1; }},
        {"insert within", [&] { return vek_image_insert_channel(bare_rgba, 4, bare_rgba, 1) == 1; }},
        {"fill alpha", [&] { return vek_image_fill_channel_const(bare_rgba, VEK_CHANNEL_ALPHA, &value) == 1; }},
        {"fill grey-alpha", [&] { return vek_image_fill_channel_const(bare_gla, 0, nullptr) == 1; }},
        {"fill grey", [&] { return vek_image_fill_channel_const(bare_grey, 0, &value) == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before each case, so that an entry left by the previous one cannot satisfy the
        // check.
        vek_err_flush_trace();
        EXPECT_FALSE(c.call());
        ASSERT_FALSE(trace().empty());
        // Entries come newest first, so back() is the first error registered, below whatever the
        // callers added on their way out.
        EXPECT_EQ(trace().back().code, VEK_ERR_ILLEGAL_ARGUMENT); // the cause, under any entries passed up
    }
    EXPECT_EQ(pack(grey), Bytes(6, 9));
    EXPECT_EQ(pack(rgba), Bytes(24, 7));
    // A window that misses the source reads nothing of it: zeros, as from any source.
    for (Vek_Image* source : {bare_grey, bare_rgba}) {
        // The window starts at row 2, just below the last row of the 2 x 3 record, so no source
        // pixel falls inside it.
        Vek_Image* outside = vek_image_extract_channel_q(source, source == bare_grey ? 0 : VEK_CHANNEL_RED, 2, 0,
                                                         2, 2, nullptr);
        ASSERT_NE(outside, nullptr);
        EXPECT_EQ(pack(outside), Bytes(4, 0));
        vek_image_free(outside);
    }
    vek_image_free_va(bare_grey, bare_rgba, bare_gla, bare_field, grey, rgba, nullptr);
}

// Each case runs twice, with a given result and without, because the two paths leave different
// things behind.
TEST(ChannelExtraction, Refusals) {
    TraceOn tracing;
    struct Refusal {
        uint32_t format, type;
        int32_t channel;
        std::vector<std::pair<int, const char*>> trace; // newest first
    };
    // The table also fixes the order of the checks: RGB of doubles is refused with 41 when alpha
    // is asked for, since the format has no such channel, and only with red, a channel it does
    // have, does the element type get it refused. In that case the per-channel function registers
    // 2 and the entry point adds 1 on top.
    const Refusal refusals[] = {
        {VEK_FORMAT_GL, VEK_TYPE_UC, VEK_CHANNEL_ALPHA, {{41, "vek_image_extract_channel_q"}}},
        {VEK_FORMAT_VFIELD2D, VEK_TYPE_F, VEK_CHANNEL_Z, {{41, "vek_image_extract_channel_q"}}},
        {VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_CHANNEL_ALPHA, {{41, "vek_image_extract_channel_q"}}},
        {VEK_FORMAT_RGB, VEK_TYPE_D, VEK_CHANNEL_ALPHA, {{41, "vek_image_extract_channel_q"}}},
        {VEK_FORMAT_RGBX, VEK_TYPE_UC, VEK_CHANNEL_RED, {{38, "vek_image_extract_channel_q"}}},
        {VEK_FORMAT_RGB, VEK_TYPE_D, VEK_CHANNEL_RED, {{1, "vek_image_extract_channel_q"}, {2, "rgb_extract_red"}}},
        {VEK_FORMAT_GLA, VEK_TYPE_D, VEK_CHANNEL_ALPHA,
         {{1, "vek_image_extract_channel_q"}, {2, "gla_extract_alpha"}}},
        {VEK_FORMAT_GL, VEK_TYPE_S, VEK_CHANNEL_INTENSITY, {{1, "vek_image_extract_channel_q"}}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::to_string(r.format) + "/" + std::to_string(r.type) + "/" + std::to_string(r.channel));
        // 32 bytes per pixel are enough for the widest one, four doubles, so the same buffer
        // serves each format and type in the table.
        Vek_Image* source = unpack(r.format, r.type, 2, 2, Bytes(2 * 2 * 32, 3));
        // A given result is reshaped before the selector is looked at, and stays so.
        Vek_Image* given = unpack(VEK_FORMAT_RGB, VEK_TYPE_UC, 1, 1, Bytes(3, 0));
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_extract_channel_q(source, r.channel, 0, 0, 2, 2, given), nullptr);
        const auto entries = trace();
        // Only the newest entries are compared. A call may register more beneath them, so the
        // trace may be longer than the list but not shorter.
        ASSERT_GE(entries.size(), r.trace.size());
        for (size_t k = 0; k < r.trace.size(); ++k) {
            EXPECT_EQ(entries[k].code, r.trace[k].first);
            EXPECT_EQ(entries[k].name, r.trace[k].second);
        }
        if (entries[0].code == 2) {
            EXPECT_EQ(entries[0].message, "image conversion");
        }
        EXPECT_EQ(given->format, VEK_FORMAT_GL);
        EXPECT_EQ(given->type, r.type);
        EXPECT_EQ(given->height, 2u);
        // Without a given result the call releases what it formed (ASan checks).
        EXPECT_EQ(vek_image_extract_channel_q(source, r.channel, 0, 0, 2, 2, nullptr), nullptr);
        vek_image_free_va(source, given, nullptr);
    }
    // The result may not be the source.
    Vek_Image* source = bytes_image(VEK_FORMAT_RGB, 1, 1, {1, 2, 3});
    vek_err_flush_trace();
    // Unlike the refusals above, this one must come before the result is reshaped: the result is
    // the source here, and reshaping it to grey would destroy the pixels. The checks below confirm
    // that format and bytes survive.
    EXPECT_EQ(vek_image_extract_channel_q(source, VEK_CHANNEL_RED, 0, 0, 1, 1, source), nullptr);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(source->format, VEK_FORMAT_RGB);
    EXPECT_EQ(pack(source), (Bytes{1, 2, 3}));
    vek_image_free(source);
}

// Makes the first allocation fail, then the second, and so on, until the call gets through with
// the failure point beyond its last allocation. Each earlier round must return null and release
// what it had already formed. The colour and grey sources cover both ways of extracting.
TEST(ChannelExtraction, AllocationFailuresReleaseWhatWasFormed) {
    TraceOn tracing;
    Vek_Image* colour = unpack(VEK_FORMAT_BGRA, VEK_TYPE_US, 4, 5, Bytes(4 * 5 * 8, 9));
    Vek_Image* grey = unpack(VEK_FORMAT_GL, VEK_TYPE_F, 4, 5, Bytes(4 * 5 * 4, 9));
    for (Vek_Image* source : {colour, grey}) {
        bool succeeded = false;
        // The bound of 20 ends the loop if the call never succeeds; the check after it then
        // reports that.
        for (int64_t failing = 1; !succeeded && failing < 20; ++failing) {
            vek_detail::set_allocation_failure(failing);
            Vek_Image* result = vek_image_extract_channel_q(source, source == grey ? 0 : VEK_CHANNEL_RED, -1, -1,
                                                            4, 5, nullptr);
            // Switched off straight after the call, so that later allocations, such as those of
            // the next source or of the test framework, are not made to fail.
            vek_detail::set_allocation_failure(0);
            succeeded = result != nullptr;
            if (result) vek_image_free(result);
        }
        EXPECT_TRUE(succeeded);
    }
    vek_image_free_va(colour, grey, nullptr);
}

// extractChannel and insertChannel of OpenCV on the same bytes, every colour channel of rgba uc, us and f.
TEST(ChannelOperations, MatchOpenCV) {
    // Keeps OpenCV on one thread. The setting is global and stays in force for tests that run
    // later in the same process.
    cv::setNumThreads(1);
    std::mt19937 random(11);
    for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
        const uint64_t bytes = 17 * 23 * vek_image_pixel_size(VEK_FORMAT_RGBA, type);
        Vek_Image* image =
            unpack(VEK_FORMAT_RGBA, type, 17, 23,
                   halving_test::random_elements(type, bytes / halving_test::element_size(type), random));
        Vek_Image* grey = unpack(VEK_FORMAT_GL, type, 17, 23, halving_test::random_elements(type, 17 * 23, random));
        // Cloned so that the reference data does not share memory with the image under test.
        const cv::Mat mat = as_mat(image, 4).clone();
        for (int32_t channel = VEK_CHANNEL_RED; channel <= VEK_CHANNEL_ALPHA; ++channel) {
            SCOPED_TRACE("type " + std::to_string(type) + " channel " + std::to_string(channel));
            cv::Mat expected;
            // Selectors for colour channels start at 1 with red, while OpenCV counts channels from
            // 0, hence the subtraction. It works only for RGBA, whose memory order follows the
            // selectors.
            cv::extractChannel(mat, expected, channel - 1);
            Vek_Image* ours = vek_image_extract_channel_q(image, channel, 0, 0, 17, 23, nullptr);
            ASSERT_NE(ours, nullptr);
            EXPECT_TRUE(same_bytes(expected, ours));
            vek_image_free(ours);

            cv::Mat inserted = mat.clone();
            cv::insertChannel(as_mat(grey, 1), inserted, channel - 1);
            // Rebuilt from the unchanged image for each channel, just as inserted is cloned
            // afresh, so both insertions start from the same pixels and earlier channels leave no
            // trace.
            Vek_Image* target = unpack(VEK_FORMAT_RGBA, type, 17, 23, pack(image));
            ASSERT_EQ(vek_image_insert_channel(grey, VEK_CHANNEL_INTENSITY, target, channel), 1);
            EXPECT_TRUE(same_bytes(inserted, target));
            vek_image_free(target);
        }
        vek_image_free_va(image, grey, nullptr);
    }
}

// The value 200 differs from all the target bytes, so its position in the result shows where the
// insertion wrote.
TEST(ChannelInsertion, WorkedPixels) {
    Vek_Image* grey = bytes_image(VEK_FORMAT_GL, 1, 1, {200});
    struct Case {
        uint32_t format;
        int32_t source_channel, channel;
        Bytes expected;
    };
    // The last two cases select alpha on a grey image, which insertion accepts as a name for its
    // single element. Extraction differs: it refuses alpha on a grey source with 41.
    const Case cases[] = {{VEK_FORMAT_RGB, VEK_CHANNEL_INTENSITY, VEK_CHANNEL_RED, {200, 20, 30}},
                          {VEK_FORMAT_BGR, VEK_CHANNEL_INTENSITY, VEK_CHANNEL_RED, {10, 20, 200}},
                          {VEK_FORMAT_BGRA, VEK_CHANNEL_ALPHA, VEK_CHANNEL_ALPHA, {10, 20, 30, 200}},
                          {VEK_FORMAT_GL, VEK_CHANNEL_ALPHA, VEK_CHANNEL_ALPHA, {200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Vek_Image* target = bytes_image(c.format, 1, 1, {10, 20, 30, 40}, 5);
        ASSERT_EQ(vek_image_insert_channel(grey, c.source_channel, target, c.channel), 1);
        EXPECT_EQ(pack(target), c.expected);
        vek_image_free(target);
    }
    // Alpha onto red within one RGBA image, over padded rows.
    Vek_Image* rgba = bytes_image(VEK_FORMAT_RGBA, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 3);
    // Source and target may be the same image here, which extraction does not allow. Row 0 goes
    // from 1, 2, 3, 4 to 4, 2, 3, 4: only red changes, and alpha keeps its value.
    ASSERT_EQ(vek_image_insert_channel(rgba, VEK_CHANNEL_ALPHA, rgba, VEK_CHANNEL_RED), 1);
    EXPECT_EQ(pack(rgba), (Bytes{4, 2, 3, 4, 8, 6, 7, 8}));
    EXPECT_EQ(rgba->rows[0][4], 0xA5); // padding untouched
    // Empty images with matching types succeed.
    Vek_Image* empty_grey = unpack(VEK_FORMAT_GL, VEK_TYPE_F, 0, 3, Bytes{});
    Vek_Image* empty_rgb = unpack(VEK_FORMAT_RGB, VEK_TYPE_F, 0, 3, Bytes{});
    EXPECT_EQ(vek_image_insert_channel(empty_grey, 0, empty_rgb, VEK_CHANNEL_BLUE), 1);
    vek_image_free_va(grey, rgba, empty_grey, empty_rgb, nullptr);
}

// Compares the target's bytes before and after each refusal, so a check that ran only after some
// pixels were written would fail here.
TEST(ChannelInsertion, RefusalsComeBeforeAnyWrite) {
    TraceOn tracing;
    struct Refusal {
        uint32_t source_format, source_type, format, type;
        uint32_t width;
        int32_t source_channel, channel;
        int code;
        const char* name;
    };
    // The source is 2 x 2 in each case and width belongs to the target, so 3 makes the sizes
    // differ. Differing types or sizes give 7, and a pair of formats with no insertion gives 39.
    // The function for the pair then checks the type (38) before the selectors (41): the case with
    // both selectors 9 is refused for its type.
    const Refusal refusals[] = {
        {VEK_FORMAT_GL, VEK_TYPE_UC, VEK_FORMAT_RGB, VEK_TYPE_F, 2, 0, 1, 7, "vek_image_insert_channel"},
        {VEK_FORMAT_GL, VEK_TYPE_UC, VEK_FORMAT_RGB, VEK_TYPE_UC, 3, 0, 1, 7, "vek_image_insert_channel"},
        {VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_FORMAT_RGBA, VEK_TYPE_UC, 2, 1, 1, 39, "vek_image_insert_channel"},
        {VEK_FORMAT_RGBA, VEK_TYPE_UC, VEK_FORMAT_BGR, VEK_TYPE_UC, 2, 1, 1, 39, "vek_image_insert_channel"},
        {VEK_FORMAT_GL, VEK_TYPE_S, VEK_FORMAT_RGB, VEK_TYPE_S, 2, 9, 9, 38, "insert_gl_into_rgb"},
        {VEK_FORMAT_RGBA, VEK_TYPE_D, VEK_FORMAT_RGBA, VEK_TYPE_D, 2, 1, 1, 38, "insert_rgba_into_rgba"},
        {VEK_FORMAT_GL, VEK_TYPE_UC, VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 0, 4, 41, "insert_gl_into_rgb"},
        {VEK_FORMAT_GL, VEK_TYPE_US, VEK_FORMAT_GL, VEK_TYPE_US, 2, 1, 0, 41, "insert_gl_into_gl"},
        {VEK_FORMAT_BGRA, VEK_TYPE_F, VEK_FORMAT_BGR, VEK_TYPE_F, 2, 0, 1, 41, "insert_bgra_into_bgr"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Vek_Image* source = unpack(r.source_format, r.source_type, 2, 2, Bytes(2 * 2 * 32, 1));
        Vek_Image* target = unpack(r.format, r.type, 2, r.width, Bytes(2 * 3 * 32, 2));
        const Bytes before = pack(target);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_insert_channel(source, r.source_channel, target, r.channel), 0);
        // Exactly one entry: when the function for a format pair refuses, vek_image_insert_channel
        // adds nothing on top, unlike extraction and fill, which register 1 above the inner error.
        ASSERT_EQ(trace().size(), 1u);
        EXPECT_EQ(trace()[0].code, r.code);
        EXPECT_EQ(trace()[0].name, r.name);
        EXPECT_EQ(pack(target), before);
        vek_image_free_va(source, target, nullptr);
    }
}

// Fills several formats and types and looks at each pixel byte, so that a write to a neighbouring
// element is caught as well as a missing one.
TEST(ChannelFill, WritesOneElementOfEveryPixel) {
    // Alpha of a 2 x 3 RGBA image with a 16-byte row: bytes 3, 7 and 11 of each row, padding untouched.
    Vek_Image* rgba = unpack(VEK_FORMAT_RGBA, VEK_TYPE_UC, 2, 3, Bytes(24, 1), 4);
    Vek_Pixel value{};
    // The fill value is taken from the first element of the union-like value, whichever channel is
    // filled: alpha becomes 200 although it is the fourth element of the pixel.
    value.value.uc[0] = 200;
    ASSERT_EQ(vek_image_fill_channel_const(rgba, VEK_CHANNEL_ALPHA, &value), 1);
    for (uint32_t r = 0; r < 2; ++r)
        for (int k = 0; k < 16; ++k) EXPECT_EQ(rgba->rows[r][k], k >= 12 ? 0xA5 : k % 4 == 3 ? 200 : 1) << k;

    struct Case {
        uint32_t format;
        int32_t channel;
        int position;
    };
    // position is the element's index in memory, which depends on the format: red is 2 in BGR but
    // 0 in RGB.
    const Case cases[] = {{VEK_FORMAT_BGR, VEK_CHANNEL_RED, 2},  {VEK_FORMAT_BGR, VEK_CHANNEL_BLUE, 0},
                          {VEK_FORMAT_BGR, VEK_CHANNEL_GREEN, 1}, {VEK_FORMAT_RGB, VEK_CHANNEL_RED, 0},
                          {VEK_FORMAT_RGB, VEK_CHANNEL_BLUE, 2},  {VEK_FORMAT_BGRA, VEK_CHANNEL_ALPHA, 3},
                          {VEK_FORMAT_GLA, VEK_CHANNEL_INTENSITY, 0}, {VEK_FORMAT_GLA, VEK_CHANNEL_ALPHA, 1}};
    for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_UI, VEK_TYPE_F, VEK_TYPE_D}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(c.format) + "/" + std::to_string(c.channel));
            const uint64_t pixel = vek_image_pixel_size(c.format, type);
            // Bytes per element. GLA borrows the channel count of VFIELD2D, which also has two
            // elements per pixel. For 16-bit BGRA this is 8 / 4 = 2.
            const uint64_t e =
                pixel / halving_test::channels(c.format == VEK_FORMAT_GLA ? VEK_FORMAT_VFIELD2D : c.format);
            Vek_Image* image = unpack(c.format, type, 2, 2, Bytes(4 * pixel, 7), 3);
            Vek_Pixel v{};
            // Fills all eight bytes, enough for a double, with one repeated byte, so the expected
            // bytes are the same for each element type and no number has to be converted.
            std::memset(&v.value, 0x3C, 8);
            v.format = VEK_FORMAT_RGB; // never read
            v.type = VEK_TYPE_D;
            ASSERT_EQ(vek_image_fill_channel_const(image, c.channel, &v), 1);
            // (k % pixel) / e turns a byte offset into an element index. For 16-bit BGRA, byte 14
            // gives (14 % 8) / 2 = 3, which is alpha. The loop stops after the two pixels of the
            // row, before the padding.
            for (uint32_t r = 0; r < 2; ++r)
                for (uint64_t k = 0; k < 2 * pixel; ++k)
                    EXPECT_EQ(image->rows[r][k], (k % pixel) / e == uint64_t(c.position) ? 0x3C : 7) << k;
            // No value is zero.
            ASSERT_EQ(vek_image_fill_channel_const(image, c.channel, nullptr), 1);
            // This is the first byte of the filled element in the last pixel. It held 0x3C from
            // the fill before, so a zero shows that the call without a value really wrote.
            EXPECT_EQ(image->rows[1][pixel + c.position * e], 0);
            vek_image_free(image);
        }
    }
    // Grey level goes through the whole-image fill, one-bit included; no value fills zero.
    Vek_Image* bits = unpack(VEK_FORMAT_GL, VEK_TYPE_B, 2, 40, Bytes(80, 1));
    ASSERT_EQ(vek_image_fill_channel_const(bits, VEK_CHANNEL_INTENSITY, nullptr), 1);
    EXPECT_EQ(pack(bits), Bytes(80, 0));
    Vek_Image* grey = unpack(VEK_FORMAT_GL, VEK_TYPE_US, 1, 2, Bytes(4, 9));
    value.value.us[0] = 1000;
    ASSERT_EQ(vek_image_fill_channel_const(grey, VEK_CHANNEL_INTENSITY, &value), 1);
    // Reads the second pixel, so a fill that stopped after the first would be noticed.
    EXPECT_EQ(element<uint16_t>(grey, 0, 1), 1000);
    Vek_Image* empty = unpack(VEK_FORMAT_RGB, VEK_TYPE_F, 3, 0, Bytes{});
    EXPECT_EQ(vek_image_fill_channel_const(empty, VEK_CHANNEL_RED, &value), 1);
    vek_image_free_va(rgba, bits, grey, empty, nullptr);
}

// As with insertion, a refused fill must leave the image as it was. The value is zero and the
// pixels are 5, so even a partial write would show.
TEST(ChannelFill, Refusals) {
    TraceOn tracing;
    struct Refusal {
        uint32_t format, type;
        int32_t channel;
        std::vector<std::pair<int, const char*>> trace;
    };
    // VFIELD2D is refused for its format (39) although x is a channel it has. The last two cases
    // have a valid selector but an element type the fill does not take: the per-channel function
    // registers 2 and the entry point puts 1 above it.
    const Refusal refusals[] = {
        {VEK_FORMAT_GL, VEK_TYPE_UC, VEK_CHANNEL_RED, {{41, "vek_image_fill_channel_const"}}},
        {VEK_FORMAT_GLA, VEK_TYPE_UC, VEK_CHANNEL_RED, {{41, "vek_image_fill_channel_const"}}},
        {VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_CHANNEL_ALPHA, {{41, "vek_image_fill_channel_const"}}},
        {VEK_FORMAT_RGB, VEK_TYPE_S, VEK_CHANNEL_ALPHA, {{41, "vek_image_fill_channel_const"}}},
        {VEK_FORMAT_VFIELD2D, VEK_TYPE_F, VEK_CHANNEL_X, {{39, "vek_image_fill_channel_const"}}},
        {VEK_FORMAT_RGBA, VEK_TYPE_UI12, VEK_CHANNEL_RED, {{1, "vek_image_fill_channel_const"}, {2, "rgba_fill_red"}}},
        {VEK_FORMAT_RGB, VEK_TYPE_I, VEK_CHANNEL_BLUE, {{1, "vek_image_fill_channel_const"}, {2, "rgb_fill_blue"}}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::to_string(r.format) + "/" + std::to_string(r.type));
        Vek_Image* image = unpack(r.format, r.type, 2, 2, Bytes(2 * 2 * 32, 5));
        ASSERT_NE(image, nullptr);
        const Bytes before = pack(image);
        Vek_Pixel value{};
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_fill_channel_const(image, r.channel, &value), 0);
        const auto entries = trace();
        // The whole trace must match here, with no further entries beneath the listed ones, which
        // is stricter than the comparison in the extraction refusals.
        ASSERT_EQ(entries.size(), r.trace.size());
        for (size_t k = 0; k < r.trace.size(); ++k) {
            EXPECT_EQ(entries[k].code, r.trace[k].first);
            EXPECT_EQ(entries[k].name, r.trace[k].second);
        }
        EXPECT_EQ(pack(image), before);
        vek_image_free(image);
    }
}

} // namespace
