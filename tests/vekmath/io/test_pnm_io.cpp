// PPM, PGM and PBM files: round trips, header tokens, fields, refusals and the netpbm and ImageMagick oracles.
#include <unistd.h>

#include "io_test_support.h"
#include "memory_headroom.h"
#include "vekmath/image/io/pbm_io.h"
#include "vekmath/image/io/pgm_io.h"
#include "vekmath/image/io/pnm_header.h"
#include "vekmath/image/io/ppm_io.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_verdict.h"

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

// The bytes of a PNM file: the header, then a raster of distinct samples for `width` x `height`, less the
// `raster_in_header` bytes at the header's end that netpbm takes as the raster's first.
struct PnmFile {
    const char* what;
    std::string header;
    uint32_t file_format;
    uint32_t width, height;
    uint32_t raster_in_header = 0;
    bool peers_read_it = true;

    Bytes bytes() const {
        const uint64_t per_row =
            file_format == VEK_PBM_FORMAT ? (width + 7) / 8 : width * (file_format == VEK_PPM_FORMAT ? 3 : 1);
        Bytes raster(per_row * height - raster_in_header);
        for (size_t k = 0; k < raster.size(); ++k) raster[k] = uint8_t(37 * k + 11);
        return concat(text_bytes(header), raster);
    }
};

// netpbm and ImageMagick rewrite `file` with headers of their own (8-bit samples for ImageMagick); each must read
// as we read `file`.
void expect_peers_read_the_same(const Bytes& file, uint32_t file_format, const Vek_Image* ours) {
    ScratchFolder folder;
    const std::string path = folder.file("in"), netpbm = folder.file("netpbm"), magick = folder.file("magick");
    write_bytes(path, file);
    const char* kind = file_format == VEK_PPM_FORMAT ? "ppm:" : file_format == VEK_PGM_FORMAT ? "pgm:" : "pbm:";
    for (const std::string& command : {"pnmtopnm '" + path + "' > '" + netpbm + "'",
                                       "convert-im6.q16 '" + path + "' -depth 8 " + kind + "'" + magick + "'"}) {
        SCOPED_TRACE(command);
        int status = -1;
        run(command + " 2>&1", &status);
        ASSERT_EQ(status, 0);
        const std::string& out = command[0] == 'p' ? netpbm : magick;
        Vek_Image* theirs = vek_image_read(out.c_str(), file_format, nullptr, nullptr, nullptr);
        expect_same(ours, theirs);
        vek_image_free(theirs);
    }
}

// Whitespace is space, tab, CR, LF, VT and FF; a comment runs from '#' to the next CR or LF anywhere before the
// last number's single ending byte; the raster follows that byte.
TEST(PnmFiles, HeadersAsNetpbmReadsThem) {
    TraceOn trace_on;
    const std::string long_comment = "#" + std::string(300, 'c') + " 9 9\n";
    const PnmFile files[] = {
        {"comment on the magic's line", "P5 # magic\n1 5\n255\n", VEK_PGM_FORMAT, 1, 5},
        {"comment right after a token", "P5\n1 # w\n5\n255\n", VEK_PGM_FORMAT, 1, 5},
        {"comment glued to a token", "P6\n2# w\n1 255\n", VEK_PPM_FORMAT, 2, 1},
        {"comment ended by a carriage return", "P5\n1 # w\r5\n255\n", VEK_PGM_FORMAT, 1, 5},
        {"comment lines between width and height", "P6\n2\n# note\n#\n1\n255\n", VEK_PPM_FORMAT, 2, 1},
        {"comment longer than any buffer", "P6\n" + long_comment + "2 1 255\n", VEK_PPM_FORMAT, 2, 1},
        {"comment right after the maxval", "P5\n1 5\n255#c\n", VEK_PGM_FORMAT, 1, 5},
        {"PPM tokens on the magic's line", "P6 2 1 255\n", VEK_PPM_FORMAT, 2, 1},
        {"PGM tokens on the magic's line", "P5 2 1 255\n", VEK_PGM_FORMAT, 2, 1},
        {"magic glued to the width", "P51 5 255\n", VEK_PGM_FORMAT, 1, 5},
        {"CR LF line ends: the LF after the maxval is raster", "P6\r\n2 1\r\n255\r\n", VEK_PPM_FORMAT, 2, 1, 1},
        {"one space before the raster", "P6\n2 1\n255 ", VEK_PPM_FORMAT, 2, 1},
        {"a comment line after the maxval is raster", "P5\n1 5\n255\n#c\n", VEK_PGM_FORMAT, 1, 5, 3},
        {"vertical tab, form feed and tab end numbers", "P5\t1\f5\v255\v", VEK_PGM_FORMAT, 1, 5},
        // Taken as whitespace by the format's grammar; netpbm and ImageMagick refuse them before a number.
        {"vertical tab and form feed before numbers", "P5\v1 \f5\n\v\f255\n", VEK_PGM_FORMAT, 1, 5, 0, false},
        {"leading zeros", "P5\n01 005\n0255\n", VEK_PGM_FORMAT, 1, 5},
        {"a letter ends a number", "P5\n1x 5\n255\n", VEK_PGM_FORMAT, 1, 5},
        {"PBM height ended by a comment", "P4\n9 2#c\n", VEK_PBM_FORMAT, 9, 2},
        {"PBM on one line", "P4 9 2 ", VEK_PBM_FORMAT, 9, 2},
        {"as this library writes them", "P6\n#Constructed by Vekmath\n2 1\n255\n", VEK_PPM_FORMAT, 2, 1},
    };
    for (const PnmFile& f : files) {
        SCOPED_TRACE(f.what);
        vek_err_flush_trace();
        const Bytes file = f.bytes();
        Vek_Image* image = read_from_bytes(file, f.file_format);
        ASSERT_NE(image, nullptr) << vek_test::trace_entry(2).message;
        EXPECT_EQ(image->width, f.width);
        EXPECT_EQ(image->height, f.height);
        if (f.peers_read_it) expect_peers_read_the_same(file, f.file_format, image);
        vek_image_free(image);
    }
}

struct HeaderRefusal {
    const char* what;
    std::string header;
    uint32_t file_format;
    int code;
    const char* message;
};

TEST(PnmFiles, HeaderRefusals) {
    TraceOn trace_on;
    const HeaderRefusal cases[] = {
        // Comment text is no size: a header of comments only ends before its numbers.
        {"comments only", "P5 # 1 5 255\n# 1 5\n", VEK_PGM_FORMAT, VEK_ERR_FILE_DATA, ""},
        {"header ends early", "P4\n2\n", VEK_PBM_FORMAT, VEK_ERR_FILE_DATA, ""},
        {"text where a number belongs", "P6\nwide 1 255\n", VEK_PPM_FORMAT, VEK_ERR_FILE_DATA,
         "corrupted PPM file header"},
        {"a sign is refused", "P5\n-2 1\n255\n", VEK_PGM_FORMAT, VEK_ERR_FILE_DATA, ""},
        {"a size above INT32_MAX is refused", "P6\n2147483648 1\n255\n", VEK_PPM_FORMAT, VEK_ERR_FILE_DATA,
         "corrupted PPM file header"},
        {"PPM maxval 0", "P6\n2 1\n0\n", VEK_PPM_FORMAT, VEK_ERR_FILE_DATA, "corrupted PPM file header"},
        {"two-byte PPM samples", "P6\n2 1\n65535\n", VEK_PPM_FORMAT, VEK_ERR_INCOMPATIBLE, "16-bit PPM not supported"},
        {"two-byte PPM samples, smallest maxval", "P6\n2 1\n256\n", VEK_PPM_FORMAT, VEK_ERR_INCOMPATIBLE,
         "16-bit PPM not supported"},
        {"PGM maxval 15", "P5\n2 1\n15\n", VEK_PGM_FORMAT, VEK_ERR_INCOMPATIBLE, ""},
        {"wrong magic", "P3\n2 1\n255\n", VEK_PPM_FORMAT, VEK_ERR_FILE_DATA, "corrupted PPM file header (no P6)"},
        {"magic cut short", "P", VEK_PGM_FORMAT, VEK_ERR_FILE_DATA, "corrupted PGM file header (no P5)"},
    };
    for (const HeaderRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        vek_err_flush_trace();
        // Pixels follow the maxval refusals only, so a short header really ends the file.
        const Bytes file = concat(text_bytes(c.header), Bytes(c.code == VEK_ERR_INCOMPATIBLE ? 12 : 0, 0xFF));
        EXPECT_EQ(read_from_bytes(file, c.file_format), nullptr);
        EXPECT_EQ(reader_error().code, c.code);
        EXPECT_EQ(reader_error().message, c.message);
    }
}

// Samples of a maxval under 255 are scaled to the full range, rounded to the nearest as netpbm's pamdepth
// rounds them. ImageMagick goes through 16-bit values on the way and lands within one level of it.
TEST(PnmFiles, PpmSamplesOfASmallerMaxvalAreScaled) {
    ScratchFolder folder;
    for (uint32_t maxval : {1u, 2u, 3u, 15u, 100u, 127u, 254u}) {
        SCOPED_TRACE(maxval);
        const uint32_t width = maxval / 3 + 1;
        Bytes raster(3 * width);
        for (uint32_t k = 0; k < raster.size(); ++k) raster[k] = uint8_t(k % (maxval + 1));
        const std::string path = folder.file("small.ppm"), netpbm = folder.file("netpbm.ppm"),
                          magick = folder.file("magick.ppm");
        write_bytes(path, concat(text_bytes("P6\n" + std::to_string(width) + " 1\n" + std::to_string(maxval) + "\n"),
                                 raster));
        int status = -1;
        run("pamdepth 255 '" + path + "' > '" + netpbm + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        run("convert-im6.q16 '" + path + "' -depth 8 'ppm:" + magick + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        Vek_Image* ours = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
        Vek_Image* theirs = vek_image_read(netpbm.c_str(), VEK_PPM_FORMAT, nullptr, nullptr, nullptr);
        expect_same(ours, theirs);
        Vek_Image* im = vek_image_read(magick.c_str(), VEK_PPM_FORMAT, nullptr, nullptr, nullptr);
        ASSERT_NE(im, nullptr);
        for (uint32_t k = 0; k < raster.size(); ++k) EXPECT_NEAR(ours->rows[0][k], im->rows[0][k], 1) << k;
        vek_image_free_va(ours, theirs, im, nullptr);
    }
    // Samples 16 and 200 of maxval 15: full, as ImageMagick reads them (netpbm refuses the file).
    const Bytes over = concat(text_bytes("P6\n1 1\n15\n"), Bytes{16, 200, 15});
    Vek_Image* read = read_from_bytes(over, VEK_PPM_FORMAT);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(row_bytes(read, 0), Bytes({255, 255, 255}));
    vek_image_free(read);
    // A field of a whole frame is scaled as it is placed; the other field's rows stay as the image had them.
    Vek_Image* frame = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 2, 1, 3);
    const Vek_ImageReadControl lower = read_control(0, 1, 0, 1);
    const Bytes two_rows = concat(text_bytes("P6\n1 2\n1\n"), Bytes{0, 1, 0, 1, 0, 1});
    const Bytes kept = row_bytes(frame, 0);
    ASSERT_EQ(read_from_bytes(two_rows, VEK_PPM_FORMAT, &lower, nullptr, frame), frame);
    EXPECT_EQ(row_bytes(frame, 0), kept);
    EXPECT_EQ(row_bytes(frame, 1), Bytes({255, 0, 255}));
    vek_image_free(frame);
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
    // Two-byte PPM samples are reported as such, and a full read refuses them.
    EXPECT_EQ(read_from_bytes(text_bytes("P6\n3 2\n65535\n"), VEK_PPM_FORMAT, &header, &info), VEK_HEADER_ONLY_RESULT);
    EXPECT_EQ(info.type, uint32_t(VEK_TYPE_US));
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

// The bytes held in a pipe whose writer has closed, as a stream.
FILE* pipe_holding(const Bytes& bytes) {
    int ends[2];
    if (pipe(ends) != 0) return nullptr;
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(ends[1]);
    return fdopen(ends[0], "rb");
}

// A header cut anywhere, inside its last number and right after it too (the digits there may not all be in the
// file), ends within the header, as netpbm's pamfile judges it: truncated, in those words, by path with the format
// named and detected, through a pipe, and for the header reader; pamfile describes the file (its header was whole)
// exactly where we say the raster is cut. The whole header with no raster is truncated in its pixels.
TEST(PnmFiles, AHeaderCutInItsLastNumberEndsWithinTheHeader) {
    TraceOn trace_on;
    ScratchFolder folder;
    const struct {
        const char* header;
        uint32_t format;
        size_t last_number; // where the last number begins
    } kHeaders[] = {
        {"P5\n61 47\n255\n", VEK_PGM_FORMAT, 9},
        {"P6\n61 47\n255\n", VEK_PPM_FORMAT, 9},
        {"P4\n61 47\n", VEK_PBM_FORMAT, 6},
        {"P5 61 47 255#c\n", VEK_PGM_FORMAT, 9}, // a comment after the maxval ends it; its line end is the last byte
    };
    std::string oracle_files;
    std::vector<bool> whole_headers;
    for (const auto& h : kHeaders) {
        const Bytes header = text_bytes(h.header);
        for (size_t kept = 2; kept <= header.size(); ++kept) {
            const Bytes cut(header.begin(), header.begin() + long(kept));
            const std::string path = folder.file("cut.pnm");
            write_bytes(path, cut);
            SCOPED_TRACE(std::string(h.header) + " cut to " + std::to_string(kept) + " bytes");
            const bool whole_header = kept == header.size();
            if (kept > h.last_number) {
                const std::string kept_path = folder.file("oracle" + std::to_string(whole_headers.size()));
                write_bytes(kept_path, cut);
                oracle_files += " '" + kept_path + "'";
                whole_headers.push_back(whole_header);
            }
            const auto expect_cut = [&](Vek_Image* image, const char* way) {
                EXPECT_EQ(image, nullptr) << way;
                vek_image_free(image);
                EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_TRUNCATED) << way;
                EXPECT_EQ(std::string(vek_read_verdict_get()->reason), whole_header ? "" : vek_io::kEndsInHeader)
                    << way;
            };
            for (const uint32_t format : {h.format, uint32_t(VEK_UNKNOWN_FORMAT)}) {
                expect_cut(vek_image_read(path.c_str(), format, nullptr, nullptr, nullptr), "by path");
                FILE* pipe = pipe_holding(cut);
                expect_cut(vek_image_read_stream(pipe, format, nullptr, nullptr, nullptr), "through a pipe");
                std::fclose(pipe);
            }
            if (whole_header) continue;
            FILE* file = std::fopen(path.c_str(), "rb");
            Vek_PNMHeader read_header;
            EXPECT_EQ(vek_read_pnm_header_stream(file, &read_header), 0);
            std::fclose(file);
            EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_TRUNCATED);
            EXPECT_EQ(std::string(vek_read_verdict_get()->reason), vek_io::kEndsInHeader);
        }
    }
    // pamfile describes a file on its standard output only where it read the whole header: one mark per file.
    const std::string marks =
        run("for f in" + oracle_files + "; do pamfile \"$f\" 2>/dev/null | grep -q . && printf 1 || printf 0; done");
    ASSERT_EQ(marks.size(), whole_headers.size()) << marks;
    for (size_t k = 0; k < marks.size(); ++k) EXPECT_EQ(marks[k] == '1', whole_headers[k]) << "oracle file " << k;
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

// A row buffer that cannot be had is a registered failure, never an exception out of the library. The image is
// given, formed before the address space is held, so only the buffer is new.
TEST(PnmFiles, RowBuffersWithoutMemoryAreReported) {
    if (!kAllocationsCanFail) GTEST_SKIP() << "the sanitizers' allocators do not fail";
    TraceOn trace_on;
    const uint32_t width = uint32_t(1) << 29; // 64 MB a row, one bit a pixel
    const uint64_t stride = vek_image_min_stride(VEK_FORMAT_GL, VEK_TYPE_B, width, 0);
    const int read = status_in_child([&] {
        Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 1, width, uint32_t(stride), 1,
                                              nullptr, 0, nullptr, 0);
        // A pipe cannot tell its length, so nothing refuses the claim before the buffer is asked for.
        FILE* pipe = popen("printf 'P4\\n536870912 1\\n'", "r");
        if (!image || !pipe || !limit_address_space(16 << 20)) return 3;
        if (vek_read_pbm_image_stream(pipe, image, nullptr, nullptr)) return 1;
        return vek_test::trace_entry(1).code == VEK_ERR_NO_MEMORY ? 0 : 2;
    });
    EXPECT_EQ(read, 0);
    const int written = status_in_child([&] {
        Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 1, width, uint32_t(stride), 1,
                                              nullptr, 0, nullptr, 0);
        FILE* sink = std::fopen("/dev/null", "wb");
        if (!image || !sink || !limit_address_space(16 << 20)) return 3;
        if (vek_write_pbm_image_stream(sink, image, 1, nullptr)) return 1;
        return vek_test::trace_entry(1).code == VEK_ERR_FAILURE ? 0 : 2;
    });
    EXPECT_EQ(written, 0);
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
        const char* kind_prefix = kind.file_format == VEK_PPM_FORMAT   ? "ppm:"
                                  : kind.file_format == VEK_PGM_FORMAT ? "pgm:"
                                                                       : "pbm:";
        run("convert-im6.q16 '" + ours + "' " +
                (kind.type == VEK_TYPE_B && kind.file_format == VEK_PGM_FORMAT ? "-depth 8 " : "") + kind_prefix + "'" +
                theirs + "' 2>&1",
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
