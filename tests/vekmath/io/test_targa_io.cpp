// Targa files: orientation, colour maps, run-length packets, fields, refusals and the netpbm and ImageMagick
// oracles.
#include "io_test_support.h"
#include "vekmath/image/io/targa_io.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

// An 18-byte header of the given type, size, depth and descriptor.
Bytes targa_header(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor,
                   uint8_t map_type = 0, uint16_t map_length = 0, uint8_t map_bits = 0, uint8_t id_length = 0) {
    return {id_length, map_type, type, 0, 0, uint8_t(map_length), uint8_t(map_length >> 8), map_bits, 0, 0, 0, 0,
            uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), depth, descriptor};
}

// File pixels (blue, green, red) of a picture whose row r, column x has red r, green x, blue 9.
Bytes stored_rows(uint16_t width, uint16_t height, bool bottom_up) {
    Bytes bytes;
    for (uint16_t i = 0; i < height; ++i) {
        const uint8_t r = uint8_t(bottom_up ? height - 1 - i : i);
        for (uint8_t x = 0; x < width; ++x) bytes.insert(bytes.end(), {9, x, r});
    }
    return bytes;
}

void expect_picture(const Vek_Image* image, uint16_t width, const std::vector<uint8_t>& picture_rows) {
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->height, picture_rows.size());
    for (uint32_t row = 0; row < image->height; ++row)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = image->rows[row] + 3 * x;
            EXPECT_EQ(p[0], picture_rows[row]) << row << "," << x;
            EXPECT_EQ(p[1], x);
            EXPECT_EQ(p[2], 9);
        }
}

TEST(TargaFiles, OrientationColourMapAndFields) {
    TraceOn trace_on;
    struct Case {
        const char* what;
        Bytes file;
        Vek_ImageReadControl control;
        std::vector<uint8_t> picture_rows; // picture row shown in each image row
    };
    const Bytes map(256 * 4, 0x77);
    const Case cases[] = {
        {"bottom-up", concat(targa_header(2, 3, 4, 24, 0), stored_rows(3, 4, true)), read_control(0), {0, 1, 2, 3}},
        {"bottom-up flipped", concat(targa_header(2, 3, 4, 24, 0), stored_rows(3, 4, true)), read_control(1),
         {3, 2, 1, 0}},
        {"top-down", concat(targa_header(2, 3, 4, 24, 0x20), stored_rows(3, 4, false)), read_control(0),
         {0, 1, 2, 3}},
        {"colour map of 256 32-bit entries and an id field",
         concat(concat(targa_header(2, 3, 4, 24, 0x20, 1, 256, 32, 5), concat(Bytes(5, 1), map)),
                stored_rows(3, 4, false)),
         read_control(0),
         {0, 1, 2, 3}},
        {"upper field of a bottom-up file", concat(targa_header(2, 3, 4, 24, 0), stored_rows(3, 4, true)),
         read_control(0, 1, 1), {0, 2}},
        {"upper field, flipped", concat(targa_header(2, 3, 4, 24, 0), stored_rows(3, 4, true)),
         read_control(1, 1, 1), {2, 0}},
        {"lower field in the whole frame", concat(targa_header(2, 3, 4, 24, 0), stored_rows(3, 4, true)),
         read_control(0, 1, 0, 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vek_Image* image = read_from_bytes(c.file, VEK_UNKNOWN_FORMAT, &c.control);
        if (c.control.whole_image) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(row_bytes(image, 0), Bytes(9, 0)); // the other field's rows of a new image are zero
            EXPECT_EQ(image->rows[1][0], 1);
            EXPECT_EQ(image->rows[3][0], 3);
        } else {
            expect_picture(image, 3, c.picture_rows);
        }
        vek_image_free(image);
    }
}

TEST(TargaFiles, RunLengthPacketsRunAcrossRowsAndStopAtTheLastPixel) {
    TraceOn trace_on;
    // 3 x 2, top-down: a run of 4 crosses the row end, a raw packet of 3 would give one pixel too many.
    Bytes file = targa_header(10, 3, 2, 24, 0x20);
    file = concat(file, {0x83, 1, 2, 3});
    file = concat(file, {0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Vek_Image* image = read_from_bytes(file, VEK_TARGA_FORMAT);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(row_bytes(image, 0), Bytes({3, 2, 1, 3, 2, 1, 3, 2, 1}));
    EXPECT_EQ(row_bytes(image, 1), Bytes({3, 2, 1, 6, 5, 4, 9, 8, 7}));
    vek_image_free(image);
    // Cut inside a packet: refused, and the new image goes again.
    vek_err_flush_trace();
    EXPECT_EQ(read_from_bytes(Bytes(file.begin(), file.end() - 4), VEK_TARGA_FORMAT), nullptr);
    EXPECT_EQ(reader_error().code, VEK_ERR_TRUNCATED_FILE);
    EXPECT_EQ(reader_error().message, "truncated TARGA file");
}

TEST(TargaFiles, HeaderOnlyAndRefusedFiles) {
    TraceOn trace_on;
    Vek_ImageHeaderInfo info;
    const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
    EXPECT_EQ(read_from_bytes(targa_header(2, 5, 4, 32, 0x48), VEK_TARGA_FORMAT, &header, &info),
              VEK_HEADER_ONLY_RESULT);
    EXPECT_EQ(info.image_format, uint32_t(VEK_FORMAT_RGBA));
    EXPECT_EQ(info.header.interlaced, 1);
    struct Case {
        const char* what;
        Bytes file;
        uint32_t format;
        int code;
        const char* message;
    } const cases[] = {
        {"colour-mapped type", concat(targa_header(1, 1, 1, 24, 0), Bytes(3, 0)), VEK_UNKNOWN_FORMAT,
         VEK_ERR_ILLEGAL_TYPE, ""},
        {"8-bit depth", concat(targa_header(2, 1, 1, 8, 0), Bytes(3, 0)), VEK_TARGA_FORMAT, VEK_ERR_FILE_DATA,
         "corrupted Targa file header"},
        {"short header", Bytes(10, 0), VEK_TARGA_FORMAT, VEK_ERR_FILE_DATA,
         "corrupted Targa file header (truncated file?)"},
        {"pixels cut short", concat(targa_header(2, 40, 40, 24, 0), Bytes(100, 0)), VEK_TARGA_FORMAT,
         VEK_ERR_TRUNCATED_FILE, "truncated TARGA file"},
        {"odd frame as a field", concat(targa_header(2, 1, 3, 24, 0), Bytes(9, 0)), VEK_TARGA_FORMAT,
         VEK_ERR_INCOMPATIBLE, ""},
    };
    const Vek_ImageReadControl field = read_control(0, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vek_err_flush_trace();
        EXPECT_EQ(read_from_bytes(c.file, c.format, c.code == VEK_ERR_INCOMPATIBLE ? &field : nullptr), nullptr);
        EXPECT_EQ(reader_error().code, c.code);
        EXPECT_EQ(reader_error().message, c.message);
    }
}

TEST(TargaFiles, WriterLeavesTheImageAloneAndKeepsTheOtherField) {
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("frame.tga");
    for (uint32_t format : {VEK_FORMAT_RGB, VEK_FORMAT_RGBA}) {
        SCOPED_TRACE(format);
        Vek_Image* frame = random_image(format, VEK_TYPE_UC, 6, 5, 11);
        Vek_Image* before = frame->copy_hook(frame, nullptr);
        ASSERT_EQ(vek_image_write(path.c_str(), VEK_TARGA_FORMAT, frame, nullptr), 1);
        expect_same(frame, before); // blue and red are exchanged in a buffer, never in the caller's image
        const Bytes file = read_bytes(path);
        EXPECT_EQ(file[17], (format == VEK_FORMAT_RGBA ? 8 : 0) | 0x20);
        Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
        expect_same(read, frame);
        vek_image_free(read);

        // The upper field of another picture, written into the file, keeps the frame's lower field.
        Vek_Image* field = random_image(format, VEK_TYPE_UC, 3, 5, 12);
        Vek_ImageWriteControl upper = write_control(field, 0, 1, 1);
        expect_field_written(path, VEK_TARGA_FORMAT, field, upper, frame);
        // A frame of the same size but another layout (here bottom-up) cannot take the field in place: it is read,
        // the field merged into it, and the frame written whole, its other field kept.
        Vek_ImageWriteControl flipped = write_control(frame, 1);
        ASSERT_EQ(vek_image_write(path.c_str(), VEK_TARGA_FORMAT, frame, &flipped), 1);
        expect_field_written(path, VEK_TARGA_FORMAT, field, upper, frame);
        vek_image_free_va(field, before, frame, nullptr);
    }
}

TEST(TargaFiles, WriterRefusals) {
    TraceOn trace_on;
    EXPECT_EQ(vek_image_format_type_supported(VEK_TARGA_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC, nullptr), 1);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_format_type_supported(VEK_TARGA_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, nullptr), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);
    // Sides beyond 16 bits are refused, never written as their low bits.
    Vek_Image* wide = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_UC, 1, 70000, 210000, 1, nullptr, 0,
                                         nullptr, 0);
    FILE* file = tmpfile();
    EXPECT_EQ(vek_write_targa_image_stream(file, wide, 1, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_INCOMPATIBLE);
    std::fclose(file);
    vek_image_free(wide);
    Vek_Image* small = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 2, 1);
    EXPECT_EQ(vek_write_targa_image("/dev/full", small, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_WRITE);
    vek_image_free(small);
}

// netpbm and ImageMagick read what we write; we read ImageMagick's run-length bottom-up files.
TEST(TargaFiles, OtherToolsAgree) {
    ScratchFolder folder;
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 7, 13, 2);
    const std::string ours = folder.file("ours.tga"), ppm = folder.file("theirs.ppm"), rle = folder.file("rle.tga");
    ASSERT_EQ(vek_image_write(ours.c_str(), VEK_TARGA_FORMAT, image, nullptr), 1);
    int status = -1;
    run("tgatoppm '" + ours + "' > '" + ppm + "' 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    Vek_Image* read = vek_image_read(ppm.c_str(), VEK_PPM_FORMAT, nullptr, nullptr, nullptr);
    expect_same(read, image);
    vek_image_free(read);
    // netpbm writes run-length files bottom-up; ImageMagick's top-down run-length files are read as well (its
    // bottom-up ones store the rows top first, which netpbm and we read upside down).
    const std::string commands[] = {"pamtotga -rgb '" + ppm + "' > '" + rle + "'",
                                    "convert-im6.q16 '" + ppm + "' -orient TopLeft -compress RLE 'tga:" + rle + "'"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        run(command + " 2>&1", &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(read_bytes(rle)[2], 10);
        read = vek_image_read(rle.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
        expect_same(read, image);
        vek_image_free(read);
    }
    vek_image_free(image);
}

} // namespace
