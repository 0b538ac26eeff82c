// PPM, PGM and PBM files: round trips, header tokens, fields, refusals and the netpbm and ImageMagick oracles.
#include "io_test_support.h"
#include "vekmath/image/io/pbm_io.h"
#include "vekmath/image/io/pgm_io.h"
#include "vekmath/image/io/ppm_io.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

struct PnmKind {
    const char* what;
    uint32_t file_format, image_format, type;
};
const PnmKind kKinds[] = {
    {"PPM", VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC},
    {"PGM 8-bit", VEK_PGM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC},
    {"PGM one-bit", VEK_PGM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_B},
    {"PBM", VEK_PBM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_B},
};

TEST(PnmFiles, WriteAndReadBackWithAndWithoutFlip) {
    ScratchFolder folder;
    for (const PnmKind& kind : kKinds) {
        for (int flip : {0, 1}) {
            SCOPED_TRACE(testing::Message() << kind.what << " flip " << flip);
            // A padded stride exercises the row-by-row path, 37 columns a partial PBM byte and bit word.
            Vek_Image* image = random_image(kind.image_format, kind.type, 5, 37, 3, flip ? 0 : 4);
            const std::string path = folder.file("picture");
            Vek_ImageWriteControl write = write_control(image, flip);
            ASSERT_EQ(vek_image_write(path.c_str(), kind.file_format, image, &write), 1);
            // Written with flip and read without it, the rows come back upside down.
            Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
            expect_rows(read, image, all_rows(5, flip));
            vek_image_free_va(read, image, nullptr);
        }
    }
}

TEST(PnmFiles, HeadersAsWritten) {
    ScratchFolder folder;
    Vek_Image* grey = random_image(VEK_FORMAT_GL, VEK_TYPE_B, 2, 10, 1);
    const std::string path = folder.file("bits.pbm");
    ASSERT_EQ(vek_write_pbm_image(path.c_str(), grey, nullptr), 1);
    const Bytes pbm = read_bytes(path);
    const std::string header = "P4\n#Constructed by Vekmath\n10 2\n";
    ASSERT_EQ(pbm.size(), header.size() + 4); // two bytes a row for 10 pixels
    EXPECT_EQ(std::string(pbm.begin(), pbm.begin() + long(header.size())), header);
    EXPECT_EQ(pbm[header.size() + 1] & 0x3F, 0); // the 6 bits past the width are written as zero
    ASSERT_EQ(vek_write_pgm_image(path.c_str(), grey, nullptr), 1);
    const Bytes pgm = read_bytes(path);
    EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + 30), "P5\n#Constructed by Vekmath\n10 ");
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(pgm[pgm.size() - 20 + x], bit_at(grey, 0, x)) << x;
    vek_image_free(grey);
}

struct HeaderCase {
    const char* what;
    std::string header;
    uint32_t file_format;
    int code;              // 0: read, with the size below
    const char* message;
    uint32_t width, height;
};

TEST(PnmFiles, HeaderTokens) {
    TraceOn trace_on;
    const std::string long_comment = "#" + std::string(300, 'c') + " 9 9\n";
    const HeaderCase cases[] = {
        {"comment between width and height", "P6\n2\n# note\n1\n255\n", VEK_PPM_FORMAT, 0, "", 2, 1},
        {"comment longer than any buffer", "P6\n" + long_comment + "2 1 255\n", VEK_PPM_FORMAT, 0, "", 2, 1},
        {"carriage returns stick to the tokens", "P5\n2\r 1\r\n255\r\n", VEK_PGM_FORMAT, 0, "", 2, 1},
        // The magic's line holds just a carriage return: a token of no digits, width 0.
        {"a line of a carriage return", "P5\r\n2 1\r\n255\r\n", VEK_PGM_FORMAT, 0, "", 0, 2},
        {"PGM tokens on the magic's line", "P5 2 1 255\n", VEK_PGM_FORMAT, 0, "", 2, 1},
        {"PPM tokens on the magic's line", "P6 2 1 255\n", VEK_PPM_FORMAT, VEK_ERR_FILE_DATA,
         "corrupted PPM file header (no P6)", 0, 0},
        {"leading digits count", "P5\n2x 1\n255\n", VEK_PGM_FORMAT, 0, "", 2, 1},
        {"a sign is refused", "P5\n-2 1\n255\n", VEK_PGM_FORMAT, VEK_ERR_FILE_DATA, "", 0, 0},
        {"a size above INT32_MAX is refused", "P6\n2147483648 1\n255\n", VEK_PPM_FORMAT, VEK_ERR_FILE_DATA,
         "corrupted PPM file header", 0, 0},
        {"16-bit PPM", "P6\n2 1\n65535\n", VEK_PPM_FORMAT, VEK_ERR_NOT_IMPLEMENTED, "16-bit PPM not supported", 0, 0},
        {"PPM maxval 0", "P6\n2 1\n0\n", VEK_PPM_FORMAT, VEK_ERR_FILE_DATA, "corrupted PPM file header", 0, 0},
        {"PGM maxval 15", "P5\n2 1\n15\n", VEK_PGM_FORMAT, VEK_ERR_INCOMPATIBLE, "", 0, 0},
        {"header ends early", "P4\n2\n", VEK_PBM_FORMAT, VEK_ERR_FILE_DATA, "", 0, 0},
        {"wrong magic", "P3\n2 1\n255\n", VEK_PPM_FORMAT, VEK_ERR_FILE_DATA, "corrupted PPM file header (no P6)", 0,
         0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        vek_err_flush_trace();
        // Pixels follow only where the header is whole, so a short header really ends the file.
        const Bytes file = concat(text_bytes(c.header), Bytes(c.code ? 0 : 6, 0xFF));
        Vek_Image* image = read_from_bytes(file, c.file_format);
        if (c.code == 0) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->width, c.width);
            EXPECT_EQ(image->height, c.height);
            vek_image_free(image);
        } else {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(reader_error().code, c.code);
            EXPECT_EQ(reader_error().message, c.message);
        }
    }
}

TEST(PnmFiles, HeaderOnlyReportsWhatAFullReadWouldDeliver) {
    TraceOn trace_on;
    Vek_ImageHeaderInfo info;
    const Vek_ImageReadControl header = read_control(0, 1, 0, 0, 1);
    // Maxval 15 is reported as one-bit; the single field halves the height.
    EXPECT_EQ(read_from_bytes(text_bytes("P5\n3 6\n15\n"), VEK_PGM_FORMAT, &header, &info),
              VEK_HEADER_ONLY_RESULT);
    EXPECT_EQ(info.file_format, VEK_PGM_FORMAT);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 3u);
    EXPECT_EQ(info.type, uint32_t(VEK_TYPE_B));
}

TEST(PnmFiles, SingleFields) {
    TraceOn trace_on;
    for (const PnmKind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        ScratchFolder folder;
        const std::string path = folder.file("frame");
        Vek_Image* frame = random_image(kind.image_format, kind.type, 6, 9, 7);
        ASSERT_EQ(vek_image_write(path.c_str(), kind.file_format, frame, nullptr), 1);

        Vek_ImageReadControl upper = read_control(0, 1, 1);
        Vek_Image* field = vek_image_read(path.c_str(), kind.file_format, nullptr, &upper, nullptr);
        expect_rows(field, frame, {0, 2, 4});
        vek_image_free(field);
        Vek_ImageReadControl upper_flipped = read_control(1, 1, 1);
        field = vek_image_read(path.c_str(), kind.file_format, nullptr, &upper_flipped, nullptr);
        expect_rows(field, frame, {4, 2, 0});
        vek_image_free(field);

        // Two whole-image reads of the two fields into one image give the frame (PGM one-bit and PBM clear
        // the whole image on every read, so they keep only the last field).
        Vek_ImageReadControl lower_whole = read_control(0, 1, 0, 1), upper_whole = read_control(0, 1, 1, 1);
        Vek_Image* whole = vek_image_read(path.c_str(), kind.file_format, nullptr, &lower_whole, nullptr);
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(vek_image_read(path.c_str(), kind.file_format, whole, &upper_whole, nullptr), whole);
        if (kind.type == VEK_TYPE_UC) expect_same(whole, frame);
        for (uint32_t r : {0u, 2u, 4u}) EXPECT_EQ(row_bytes(whole, r), row_bytes(frame, r));
        vek_image_free_va(whole, frame, nullptr);
    }
    // An odd frame has no fields.
    Vek_ImageReadControl upper = read_control(0, 1, 1);
    vek_err_flush_trace();
    EXPECT_EQ(read_from_bytes(concat(text_bytes("P5\n1 5\n255\n"), Bytes(5, 1)), VEK_PGM_FORMAT, &upper), nullptr);
    EXPECT_EQ(reader_error().code, VEK_ERR_INCOMPATIBLE);
}

TEST(PnmFiles, TruncatedPixelsAreRefusedBeforeAnythingIsFormed) {
    TraceOn trace_on;
    struct Case {
        const char* header;
        uint32_t format;
        int code;
    } const cases[] = {
        {"P6\n4 4\n255\n", VEK_PPM_FORMAT, VEK_ERR_TRUNCATED_FILE},
        {"P5\n4 4\n255\n", VEK_PGM_FORMAT, VEK_ERR_TRUNCATED_FILE},
        {"P5\n4 4\n1\n", VEK_PGM_FORMAT, VEK_ERR_TRUNCATED_FILE},
        {"P4\n9 4\n", VEK_PBM_FORMAT, VEK_ERR_FILE_DATA}, // PBM rows report bad data, as a short read does
        // Claims of gigapixels in a few bytes: refused without an attempt to allocate them.
        {"P6\n2000000000 2000000000\n255\n", VEK_PPM_FORMAT, VEK_ERR_TRUNCATED_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        vek_err_flush_trace();
        EXPECT_EQ(read_from_bytes(concat(text_bytes(c.header), Bytes(7, 1)), c.format), nullptr);
        EXPECT_EQ(reader_error().code, c.code);
    }
    // A pipe cannot tell its length: the short read itself fails, and the new image goes again (ASan sees it).
    FILE* pipe = popen("printf 'P6\\n4 4\\n255\\nabc'", "r");
    vek_err_flush_trace();
    EXPECT_EQ(vek_read_ppm_image_stream(pipe, nullptr, nullptr, nullptr), nullptr);
    pclose(pipe);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_TRUNCATED_FILE);
    EXPECT_EQ(vek_test::trace_entry(1).message, "truncated PPM file");
}

TEST(PnmFiles, WriterRefusalsAndFailures) {
    TraceOn trace_on;
    Vek_Image* rgb = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 3, 1);
    Vek_Image* grey16 = random_image(VEK_FORMAT_GL, VEK_TYPE_US, 2, 3, 1);
    // Query mode: no error for a refusal.
    vek_err_flush_trace();
    EXPECT_EQ(vek_write_pgm_image(nullptr, grey16, nullptr), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);
    EXPECT_EQ(vek_image_format_type_supported(VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, nullptr), 1);
    EXPECT_EQ(vek_image_format_type_supported(VEK_PBM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC, nullptr), 0);
    // With a file, the refusal is registered.
    FILE* file = tmpfile();
    EXPECT_EQ(vek_write_pgm_image_stream(file, grey16, 1, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_INCOMPATIBLE);
    // A single field is reported and the frame written all the same.
    Vek_ImageWriteControl field = write_control(rgb, 0, 1);
    vek_err_flush_trace();
    EXPECT_EQ(vek_write_ppm_image_stream(file, rgb, 1, &field), 1);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_INCOMPATIBLE);
    std::fclose(file);
    // A device that is always full: the write, or at the latest the close, fails.
    vek_err_flush_trace();
    EXPECT_EQ(vek_write_ppm_image("/dev/full", rgb, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_WRITE);
    vek_image_free_va(rgb, grey16, nullptr);
}

// netpbm and ImageMagick read what we write, and we read what ImageMagick writes.
TEST(PnmFiles, OtherToolsAgree) {
    ScratchFolder folder;
    for (const PnmKind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        Vek_Image* image = random_image(kind.image_format, kind.type, 4, 11, 5);
        const std::string ours = folder.file("ours"), theirs = folder.file("theirs.pnm");
        ASSERT_EQ(vek_image_write(ours.c_str(), kind.file_format, image, nullptr), 1);
        int status = -1;
        const std::string description = run("pamfile '" + ours + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << description;
        EXPECT_NE(description.find("11 by 4"), std::string::npos) << description;
        // ImageMagick rewrites our file in the same kind; we read its pixels back unchanged.
        const char* kind_prefix = kind.file_format == VEK_PPM_FORMAT ? "ppm:" : kind.file_format == VEK_PGM_FORMAT ? "pgm:" : "pbm:";
        run("convert-im6.q16 '" + ours + "' " + (kind.type == VEK_TYPE_B && kind.file_format == VEK_PGM_FORMAT ? "-depth 8 " : "") +
                kind_prefix + "'" + theirs + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        Vek_Image* read = vek_image_read(theirs.c_str(), kind.file_format, nullptr, nullptr, nullptr);
        if (kind.type == VEK_TYPE_B && kind.file_format == VEK_PGM_FORMAT) {
            // ImageMagick writes maxval 255 with 0 and 255: our 8-bit read sees the same picture.
            ASSERT_NE(read, nullptr);
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t x = 0; x < 11; ++x) EXPECT_EQ(read->rows[r][x] != 0, bit_at(image, r, x));
        } else {
            expect_same(read, image);
        }
        vek_image_free_va(read, image, nullptr);
    }
}

} // namespace
