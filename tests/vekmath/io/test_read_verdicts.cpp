// Read verdicts: every reader, where it refuses, says whether the file is cut short, damaged, too large for the
// memory there is, or of a kind it does not take (in words), beside the error codes its format keeps; and every
// read begins its own record, so no caller sees an earlier read's verdict or notes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/pnm_header.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/tiff_io.h"

namespace {

using io_test::Bytes;
using io_test::QuietTiff;
using io_test::ScratchFolder;

// libjpeg prints its first warning and its errors itself: kept off the test's output for the life of the object.
struct QuietStderr {
    QuietStderr() : saved(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    int saved;
};

// A 4 x 2 TIFF of one sample a pixel of this SampleFormat and depth, written by libtiff itself.
void write_tiff(const std::string& path, uint16_t sample_format, uint16_t bits) {
    TIFF* out = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, sample_format);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    unsigned char row[4 * 16] = {};
    for (uint32_t r = 0; r < 2; ++r) TIFFWriteScanline(out, row, r, 0);
    TIFFClose(out);
}

Bytes cut(const Bytes& whole, size_t keep) { return Bytes(whole.begin(), whole.begin() + long(keep)); }

TEST(ReadVerdicts, EveryRefusalSaysWhyBesideItsErrorCode) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet;
    ScratchFolder folder;
    QuietStderr quiet_libjpeg;
    const std::string f = folder.file("");
    int status = -1;
    io_test::run("cd '" + f + "' && convert-im6.q16 -size 16x12 gradient:white-black -depth 8 grey.pgm && "
                 "oiiotool grey.pgm -d uint10 -o grey10.dpx && oiiotool grey.pgm -d uint8 -o grey8.dpx && "
                 "convert-im6.q16 grey.pgm -depth 8 grey.sgi && convert-im6.q16 grey.pgm -compress RLE rle.sgi && "
                 "convert-im6.q16 grey.pgm grey.pbm && convert-im6.q16 grey.pgm -depth 8 grey.png && "
                 "convert-im6.q16 -size 16x12 xc:orange -colorspace CMYK cmyk.jpg && "
                 "convert-im6.q16 grey.pgm -type TrueColor -depth 8 -compress None colour.tif && "
                 "convert-im6.q16 grey.pgm -type Grayscale grey.tga && "
                 "convert-im6.q16 -size 8x6 gradient:red-blue -type Palette -compress None mapped.tga 2>&1",
                 &status);
    ASSERT_EQ(status, 0);
    for (const auto& kind : {std::make_pair(SAMPLEFORMAT_INT, 16), std::make_pair(SAMPLEFORMAT_UINT, 32),
                             std::make_pair(SAMPLEFORMAT_IEEEFP, 16), std::make_pair(SAMPLEFORMAT_COMPLEXINT, 32),
                             std::make_pair(SAMPLEFORMAT_VOID, 32), std::make_pair(SAMPLEFORMAT_COMPLEXIEEEFP, 64),
                             std::make_pair(SAMPLEFORMAT_COMPLEXIEEEFP, 128), std::make_pair(SAMPLEFORMAT_IEEEFP, 64)})
        write_tiff(f + "kind" + std::to_string(kind.first) + "-" + std::to_string(kind.second) + ".tif",
                   uint16_t(kind.first), uint16_t(kind.second));
    const Bytes pbm = io_test::read_bytes(f + "grey.pbm"), sgi = io_test::read_bytes(f + "grey.sgi");
    const Bytes png = io_test::read_bytes(f + "grey.png"), tif = io_test::read_bytes(f + "colour.tif");
    io_test::write_bytes(f + "cut.pbm", cut(pbm, pbm.size() - 3));
    io_test::write_bytes(f + "cut.sgi", cut(sgi, sgi.size() - 5));
    io_test::write_bytes(f + "cut.png", cut(png, png.size() - 20));
    Bytes crc = png;
    crc[40] ^= 0x55; // inside IHDR's or the first chunk's data: a checksum that no longer holds
    io_test::write_bytes(f + "crc.png", crc);
    io_test::write_bytes(f + "cut-header.tif", cut(tif, 6));
    io_test::write_bytes(f + "plain.pgm", io_test::text_bytes("P2\n2 1\n255\n0 255\n"));
    const std::string tiff_kinds =
        " TIFF samples are not supported (8 and 16-bit unsigned integer and 32-bit float are)";
    const struct {
        const char* file;
        uint32_t format; // VEK_UNKNOWN_FORMAT: detected
        int code;        // the innermost error the format's reader registers
        int32_t verdict;
        std::string reason;
    } kCases[] = {
        {"grey10.dpx", VEK_DPX_FORMAT, VEK_ERR_NOT_IMPLEMENTED, VEK_VERDICT_UNSUPPORTED,
         "10-bit grey level DPX files are not supported (10-bit RGB, RGBA and YUV 4-2-2 are)"},
        {"kind2-16.tif", VEK_TIFF_FORMAT, VEK_ERR_ILLEGAL_TYPE, VEK_VERDICT_UNSUPPORTED, "signed integer" + tiff_kinds},
        {"kind1-32.tif", VEK_TIFF_FORMAT, VEK_ERR_ILLEGAL_TYPE, VEK_VERDICT_UNSUPPORTED, "32-bit integer" + tiff_kinds},
        {"kind3-16.tif", VEK_TIFF_FORMAT, VEK_ERR_ILLEGAL_TYPE, VEK_VERDICT_UNSUPPORTED, "16-bit float" + tiff_kinds},
        {"kind5-32.tif", VEK_TIFF_FORMAT, VEK_ERR_ILLEGAL_TYPE, VEK_VERDICT_UNSUPPORTED, "complex" + tiff_kinds},
        // Named as the kind they are, not by a depth or kind they only share.
        {"kind4-32.tif", VEK_TIFF_FORMAT, VEK_ERR_ILLEGAL_TYPE, VEK_VERDICT_UNSUPPORTED, "32-bit untyped" + tiff_kinds},
        {"kind6-64.tif", VEK_TIFF_FORMAT, VEK_ERR_ILLEGAL_TYPE, VEK_VERDICT_UNSUPPORTED, "complex" + tiff_kinds},
        {"kind6-128.tif", VEK_TIFF_FORMAT, VEK_ERR_ILLEGAL_TYPE, VEK_VERDICT_UNSUPPORTED, "complex" + tiff_kinds},
        {"kind3-64.tif", VEK_TIFF_FORMAT, VEK_ERR_ILLEGAL_TYPE, VEK_VERDICT_UNSUPPORTED, "64-bit float" + tiff_kinds},
        {"cmyk.jpg", VEK_JPEG_FORMAT, VEK_ERR_FAILURE, VEK_VERDICT_UNSUPPORTED,
         "CMYK and YCCK JPEG files are not supported"},
        // Detected, the kinds a reader refuses in words are of no known format (VEK_ERR_FAILURE), refused in the
        // words of the reader named.
        {"grey.tga", VEK_UNKNOWN_FORMAT, VEK_ERR_FAILURE, VEK_VERDICT_UNSUPPORTED,
         "grey Targa files are not supported (24 and 32-bit colour are)"},
        {"mapped.tga", VEK_TARGA_FORMAT, VEK_ERR_FILE_DATA, VEK_VERDICT_UNSUPPORTED,
         "colour-mapped Targa files are not supported (24 and 32-bit colour are)"},
        {"mapped.tga", VEK_UNKNOWN_FORMAT, VEK_ERR_FAILURE, VEK_VERDICT_UNSUPPORTED,
         "colour-mapped Targa files are not supported (24 and 32-bit colour are)"},
        {"plain.pgm", VEK_PGM_FORMAT, VEK_ERR_FILE_DATA, VEK_VERDICT_UNSUPPORTED,
         "plain-text netpbm files (P1, P2, P3) are not supported (binary P4, P5 and P6 are)"},
        {"plain.pgm", VEK_UNKNOWN_FORMAT, VEK_ERR_FAILURE, VEK_VERDICT_UNSUPPORTED,
         "plain-text netpbm files (P1, P2, P3) are not supported (binary P4, P5 and P6 are)"},
        // A cut PBM or SGI row keeps its format's code; the verdict says what it means.
        {"cut.pbm", VEK_PBM_FORMAT, VEK_ERR_FILE_DATA, VEK_VERDICT_TRUNCATED, ""},
        {"cut.sgi", VEK_SGI_FORMAT, VEK_ERR_FILE_DATA, VEK_VERDICT_TRUNCATED, ""},
        {"cut.png", VEK_PNG_FORMAT, VEK_ERR_FAILURE, VEK_VERDICT_TRUNCATED, ""},
        {"crc.png", VEK_PNG_FORMAT, VEK_ERR_FAILURE, VEK_VERDICT_DAMAGED, ""},
        {"cut-header.tif", VEK_TIFF_FORMAT, VEK_ERR_OPEN_FILE, VEK_VERDICT_TRUNCATED,
         "the file ends within its header"},
        {"nothing.png", VEK_PNG_FORMAT, VEK_ERR_OPEN_FILE, VEK_VERDICT_NONE, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_read((f + c.file).c_str(), c.format, nullptr, nullptr, nullptr), nullptr);
        const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().code, c.code);
        const Vek_ReadVerdict& verdict = *vek_read_verdict_get();
        EXPECT_EQ(verdict.kind, c.verdict);
        EXPECT_EQ(std::string(verdict.reason), c.reason);
    }
    // The kinds the probe of a header refuses are refused there too; a kind taken reads.
    Vek_ImageReadControl header_only{};
    header_only.header_only = 1;
    EXPECT_EQ(vek_read_tiff_image((f + "kind2-16.tif").c_str(), nullptr, &header_only, nullptr), nullptr);
    EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_UNSUPPORTED);
    Vek_Image* taken = vek_image_read((f + "grey8.dpx").c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_NONE);
    vek_image_free(taken);
}

// A damaged JPEG read followed by a clean read of another format, or by a frame-bounds check, leaves nothing of
// the JPEG's notes or verdict; a read on another thread leaves the asking thread's record alone, and its own record
// is plain data to hand back.
TEST(ReadVerdicts, EveryReadBeginsItsOwnRecord) {
    ScratchFolder folder;
    QuietStderr quiet_libjpeg;
    const std::string f = folder.file("");
    int status = -1;
    io_test::run("cd '" + f + "' && convert-im6.q16 -size 64x48 plasma:fractal -quality 90 whole.jpg && "
                 "convert-im6.q16 -size 8x6 xc:teal PNG24:clean.png 2>&1",
                 &status);
    ASSERT_EQ(status, 0);
    const Bytes whole = io_test::read_bytes(f + "whole.jpg");
    io_test::write_bytes(f + "cut.jpg", cut(whole, whole.size() / 2));
    const std::string cut_jpeg = f + "cut.jpg", clean = f + "clean.png";
    const auto read_cut_jpeg = [&cut_jpeg] {
        vek_image_free(vek_image_read(cut_jpeg.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr));
        return vek_read_notes_get()->damaging > 0;
    };

    ASSERT_TRUE(read_cut_jpeg()); // libjpeg pads the cut file and notes it
    Vek_Image* image = vek_image_read(clean.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(image, nullptr);
    vek_image_free(image);
    EXPECT_EQ(vek_read_notes_get()->count, 0u);
    EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_NONE);

    ASSERT_TRUE(read_cut_jpeg());
    EXPECT_EQ(vek_image_check_frame_bounds(clean.c_str(), VEK_UNKNOWN_FORMAT, nullptr), 1);
    EXPECT_EQ(vek_read_notes_get()->count, 0u);

    // A refusal by path that never reaches a reader begins the record too.
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    ASSERT_TRUE(read_cut_jpeg());
    EXPECT_EQ(vek_image_read((f + "absent.png").c_str(), VEK_PNG_FORMAT, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(vek_read_notes_get()->count, 0u);
    vek_err_set_reporter(nullptr);

    // The worker's read is the worker's: it hands its record back, and the asking thread's stays as it was.
    Vek_ReadNotes handed{};
    vek_read_verdict_begin();
    std::thread worker([&] {
        read_cut_jpeg();
        handed = *vek_read_notes_get();
    });
    worker.join();
    EXPECT_GT(handed.damaging, 0u);
    EXPECT_EQ(handed.first_damage.meaning, VEK_NOTE_TRUNCATED);
    EXPECT_EQ(vek_read_notes_get()->count, 0u);
}

// The netpbm header grammar is the readers' own, for a caller that reads the samples itself: comments ending a
// number, comments ended by CR, and the one byte after the maxval.
TEST(ReadVerdicts, PnmHeaderIsReadByTheReadersGrammar) {
    ScratchFolder folder;
    const struct {
        std::string bytes;
        int read;
        uint32_t width, height, maxval;
        long samples_at; // where the stream is left: the first sample
        int32_t verdict;
    } kCases[] = {
        {"P5\n2#c\n2\n65535\n" + std::string(8, 'x'), 1, 2, 2, 65535, 15, VEK_VERDICT_NONE},
        {"P6 #a comment\r3 1 7\n" + std::string(9, 'x'), 1, 3, 1, 7, 20, VEK_VERDICT_NONE},
        {"P4\n5 2\n\x01\x02", 1, 5, 2, 1, 7, VEK_VERDICT_NONE},
        {"P5\n2 2\n", 0, 0, 0, 0, 0, VEK_VERDICT_TRUNCATED},
        {"P5\n2 x 255\n", 0, 0, 0, 0, 0, VEK_VERDICT_DAMAGED},
        {"P5\n2 2 70000\n", 0, 0, 0, 0, 0, VEK_VERDICT_DAMAGED},
        {"P3\n1 1 255\n0 0 0\n", 0, 0, 0, 0, 0, VEK_VERDICT_UNSUPPORTED},
        {"P7\n1 1 255\n0 0 0\n", 0, 0, 0, 0, 0, VEK_VERDICT_DAMAGED},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = folder.file("header");
        io_test::write_bytes(path, io_test::text_bytes(c.bytes));
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        Vek_PNMHeader header{};
        EXPECT_EQ(vek_read_pnm_header_stream(file, &header), c.read);
        EXPECT_EQ(vek_read_verdict_get()->kind, c.verdict);
        if (c.read) {
            EXPECT_EQ(header.width, c.width);
            EXPECT_EQ(header.height, c.height);
            EXPECT_EQ(header.maxval, c.maxval);
            EXPECT_EQ(std::ftell(file), c.samples_at);
        }
        std::fclose(file);
    }
}

} // namespace
