// JPEG strips in TIFF files: the files ImageMagick, tiffcp and OpenImageIO write read as libtiff decodes them,
// damage in a strip is judged as in a JPEG file, strips are bounded as JPEG files are.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "tiff_jpeg_strip_files.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;
using namespace tiff_jpeg_test;

namespace {

// A JPEG stream without its header segments of kind `marker` (those before its scan).
Bytes without_segments(Bytes b, uint8_t marker) {
    const size_t before = b.size();
    size_t at = 2;
    while (at + 3 < b.size() && b[at] == 0xFF && b[at + 1] != 0xDA) {
        const size_t end = at + 2 + (size_t(b[at + 2]) << 8 | b[at + 3]);
        if (b[at + 1] == marker) b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(end));
        else at = end;
    }
    EXPECT_LT(b.size(), before) << "no segment " << int(marker);
    return b;
}

} // namespace

// Every JPEG-compressed TIFF these tools write reads as libtiff decodes it (lossy data, so no other reference),
// YCbCr files of every subsampling as RGB; none leaves a damaging note.
TEST(TiffJpegStrips, FilesOfOtherToolsReadAsLibtiffDecodesThem) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string dir = folder.file("");
    int status = -1;
    // Odd sides: blocks and sampled blocks cut at the right and bottom edges.
    run("cd '" + dir + "' && oiiotool --pattern noise:type=gaussian:mean=0.5:stddev=0.25:seed=5 203x101 3 "
        "--blur 3x3 -d uint8 -o rgb.ppm && convert-im6.q16 rgb.ppm -compress None rgb.tif && "
        "convert-im6.q16 rgb.ppm -colorspace Gray -compress None grey.tif",
        &status);
    ASSERT_EQ(status, 0);
    const std::string im = "convert-im6.q16 rgb.ppm ";
    const struct {
        const char* name;
        std::string command;
    } files[] = {
        {"im-rgb", im + "-compress JPEG"},
        {"im-rgb-q40", im + "-quality 40 -compress JPEG"},
        {"im-grey", "convert-im6.q16 grey.tif -compress JPEG"},
        {"im-ycbcr", im + "-colorspace YCbCr -compress JPEG"},
        {"tiffcp-ycbcr-r16", "tiffcp -c jpeg -r 16 rgb.tif"},
        {"tiffcp-ycbcr-r48", "tiffcp -c jpeg:60 -r 48 rgb.tif"},
        {"tiffcp-rgb-r8", "tiffcp -c jpeg:r -r 8 rgb.tif"},
        {"tiffcp-rgb-r16", "tiffcp -c jpeg:r -r 16 rgb.tif"},
        {"tiffcp-rgb-one-strip", "tiffcp -c jpeg:r -r 128 rgb.tif"},
        {"tiffcp-rgb-separate", "tiffcp -p separate -c jpeg:r -r 16 rgb.tif"},
        {"tiffcp-grey", "tiffcp -c jpeg -r 24 grey.tif"},
        {"tiffcp-bigtiff-ycbcr", "tiffcp -8 -c jpeg -r 32 rgb.tif"},
        {"oiio-ycbcr", "oiiotool rgb.ppm --compression jpeg -o"},
        {"oiio-ycbcr-q50", "oiiotool rgb.ppm --compression jpeg:50 -o"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir + f.name + ".tif";
        run("cd '" + dir + "' && " + f.command + " '" + path + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << f.command;
        const Read read(path);
        if (!read.image) {
            ADD_FAILURE() << "refused";
            continue;
        }
        expect_rows(read.image, libtiff_rows(path));
        EXPECT_EQ(read.image->format, std::string(f.name).find("grey") != std::string::npos ? VEK_FORMAT_GL
                                                                                           : VEK_FORMAT_RGB);
        EXPECT_EQ(read.notes.damaging, 0u) << read.notes.first_damage.text;
    }

    // YCbCr samples of other compressions have no converter here, and are refused as a kind.
    vek_test::TraceOn trace_on;
    run("cd '" + dir + "' && convert-im6.q16 rgb.ppm -colorspace YCbCr -compress LZW ycbcr-lzw.tif", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(vek_image_read((dir + "ycbcr-lzw.tif").c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(reader_error().code, VEK_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(reader_error().message, "YCbCr TIFF files are not supported (grey and RGB are, and YCbCr in JPEG "
                                      "strips of contiguous samples)");
}

// Tables a strip defines replace the file's JPEG tables for it and every strip after, as libtiff's one decompressor
// keeps them; the strips before still decode with the file's.
TEST(TiffJpegStrips, TablesAStripDefinesHoldFromItOn) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string dir = folder.file(""), path = dir + "own-tables.tif";
    int status = -1;
    run("cd '" + dir + "' && convert-im6.q16 -size 64x64 xc: +noise Random -depth 8 noise.ppm && "
        "convert-im6.q16 noise.ppm -compress None noise.tif && tiffcp -c jpeg:r:90 -r 16 noise.tif base.tif && "
        "convert-im6.q16 noise.ppm -crop 64x16+0+16 +repage strip.ppm && cjpeg -rgb -quality 30 strip.ppm > strip.jpg",
        &status);
    ASSERT_EQ(status, 0);
    const Bytes own = read_bytes(dir + "strip.jpg");
    copy_with_strips(dir + "base.tif", path, [&own](uint32_t strip, Bytes* b) {
        if (strip == 1) *b = own;
    });
    const Read read(path);
    ASSERT_NE(read.image, nullptr);
    expect_rows(read.image, libtiff_rows(path));
    EXPECT_EQ(read.notes.damaging, 0u) << read.notes.first_damage.text;
}

// Without JPEG tables in the file, each strip decodes with the tables the strips before it defined and its own, as
// libtiff's one decompressor carries them in file order: a first strip without quantisation tables is refused as
// libtiff refuses it, one without Huffman tables decodes with libjpeg's standard ones (as Motion-JPEG leaves them
// out), and a later strip without its own takes the earlier strip's. No strip takes tables of a strip after it.
TEST(TiffJpegStrips, EachStripDecodesWithTheTablesOfTheStripsBeforeIt) {
    QuietTiff quiet;
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string dir = folder.file(""), whole = dir + "whole.tif", path = dir + "edited.tif";
    int status = -1;
    // Strip 0 coded coarsely with the standard Huffman tables, strip 1 finely with tables of its own.
    run("cd '" + dir + "' && convert-im6.q16 -size 64x32 xc: +noise Random -blur 0x1 -colorspace Gray -depth 8 n.pgm"
        " && convert-im6.q16 n.pgm -crop 64x16+0+0 +repage top.pgm && convert-im6.q16 n.pgm -crop 64x16+0+16 +repage "
        "bottom.pgm && cjpeg -grayscale -quality 20 top.pgm > top.jpg && "
        "cjpeg -grayscale -quality 98 -optimize bottom.pgm > bottom.jpg",
        &status);
    ASSERT_EQ(status, 0);
    const Bytes top = read_bytes(dir + "top.jpg"), bottom = read_bytes(dir + "bottom.jpg");
    write_jpeg_strips_tiff(whole, 64, 32, 1, 8, {top, bottom});
    const Read reference(whole);
    ASSERT_NE(reference.image, nullptr);
    expect_rows(reference.image, libtiff_rows(whole));
    const uint8_t kQuantisation = 0xDB, kHuffman = 0xC4;
    const struct {
        const char* name;
        std::vector<Bytes> strips;
        bool reads;
    } kCases[] = {
        {"strip 0 without Huffman tables", {without_segments(top, kHuffman), bottom}, true},
        {"strip 1 without quantisation tables", {top, without_segments(bottom, kQuantisation)}, true},
        {"strip 0 without quantisation tables", {without_segments(top, kQuantisation), bottom}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        write_jpeg_strips_tiff(path, 64, 32, 1, 8, c.strips);
        vek_err_flush_trace();
        const Read read(path);
        if (c.reads) {
            expect_rows(read.image, libtiff_rows(path));
            EXPECT_EQ(read.notes.damaging, 0u) << read.notes.first_damage.text;
            if (c.strips[0] != top) io_test::expect_same(read.image, reference.image);
            continue;
        }
        EXPECT_EQ(read.image, nullptr);
        EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);
        EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_FILE_DATA);
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        Bytes scanline(64);
        EXPECT_LT(TIFFReadScanline(tiff, scanline.data(), 0, 0), 0) << "libtiff decodes it";
        TIFFClose(tiff);
    }
}

// libtiff's codec passes on only the first libjpeg warning of a strip: stray bytes before a strip's frame header
// (harmless) hid its end cut off, and the rows read wrong as success. Every warning of every strip counts now,
// judged as in a JPEG file.
TEST(TiffJpegStrips, DamageInAStripIsJudgedAsInAJpegFile) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string dir = folder.file(""), clean = dir + "clean.tif", edited = dir + "edited.tif";
    int status = -1;
    run("cd '" + dir + "' && convert-im6.q16 -size 64x64 xc: +noise Random -depth 8 -compress None noise.tif && "
        "tiffcp -c jpeg:r -r 16 noise.tif clean.tif",
        &status);
    ASSERT_EQ(status, 0);
    const Read whole(clean);
    ASSERT_NE(whole.image, nullptr);
    EXPECT_EQ(whole.notes.count, 0u);

    using Edit = std::function<void(Bytes*)>;
    const Edit stray_after_soi = [](Bytes* b) { b->insert(b->begin() + 2, 4, 0); };
    const Edit cut_in_half = [](Bytes* b) { b->resize(b->size() / 2); };
    const struct {
        const char* name;
        std::vector<Edit> edits; // on strip 1 of 4
        int32_t meaning;
    } kCases[] = {
        {"4 stray bytes after the start of image", {stray_after_soi}, VEK_NOTE_HARMLESS},
        {"cut in half", {cut_in_half}, VEK_NOTE_TRUNCATED},
        {"4 stray bytes after the start of image, then cut in half", {stray_after_soi, cut_in_half},
         VEK_NOTE_TRUNCATED},
        {"16 stray bytes before the end of image",
         {[](Bytes* b) { b->insert(b->end() - 2, 16, 0x55); }}, VEK_NOTE_STRAY_DATA},
        {"2 stray bytes before the scan, a restart marker amid its data",
         {[](Bytes* b) { b->insert(b->begin() + std::ptrdiff_t(segment_at(*b, 0xDA)), 2, 0); },
          [](Bytes* b) { b->insert(b->begin() + std::ptrdiff_t(b->size() / 2), {0xFF, 0xD3}); }},
         VEK_NOTE_DAMAGED},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        copy_with_strips(clean, edited, [&c](uint32_t strip, Bytes* b) {
            if (strip == 1)
                for (const Edit& edit : c.edits) edit(b);
        });
        const Read read(edited);
        ASSERT_NE(read.image, nullptr);
        ASSERT_GE(read.notes.count, 1u);
        EXPECT_EQ(read.notes.notes[0].source, VEK_NOTE_LIBJPEG);
        if (c.meaning == VEK_NOTE_HARMLESS) {
            EXPECT_EQ(read.notes.damaging, 0u) << read.notes.first_damage.text;
            io_test::expect_same(read.image, whole.image);
        } else {
            ASSERT_GE(read.notes.damaging, 1u);
            EXPECT_EQ(read.notes.first_damage.meaning, c.meaning) << read.notes.first_damage.text;
            EXPECT_EQ(read.notes.first_damage.in_pixel_data, 1);
        }
    }
}

// A strip is bounded as a JPEG file is: Huffman-coded data by the blocks it codes, arithmetic-coded data by its
// frame alone. A flat 4096 x 4096 grey picture takes 260 bytes of arithmetic-coded data and reads as djpeg
// decodes it; its Huffman-coded data cut to 2,000 bytes (of the 4,096 that could hold it) is refused before the
// frame is formed.
TEST(TiffJpegStrips, ArithmeticCodedStripsAreBoundedByTheirFrameOnly) {
    QuietTiff quiet;
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string dir = folder.file("");
    int status = -1;
    run("cd '" + dir + "' && pgmmake 0.5 4096 4096 > flat.pgm && cjpeg -arithmetic -grayscale flat.pgm > arith.jpg && "
        "cjpeg -grayscale flat.pgm > huffman.jpg && djpeg -pnm arith.jpg > decoded.pgm",
        &status);
    ASSERT_EQ(status, 0);
    const Bytes arithmetic = read_bytes(dir + "arith.jpg");
    ASSERT_LT(arithmetic.size(), 400u);
    const std::string path = dir + "strip.tif";
    write_grey_strip_tiff(path, 4096, 4096, COMPRESSION_JPEG, arithmetic);
    {
        const Read read(path);
        ASSERT_NE(read.image, nullptr);
        EXPECT_EQ(read.notes.count, 0u);
        const Bytes decoded = read_bytes(dir + "decoded.pgm");
        const Bytes header = text_bytes("P5\n4096 4096\n255\n");
        ASSERT_EQ(decoded.size(), header.size() + 4096u * 4096u);
        for (uint32_t r = 0; r < 4096; r += 455) {
            const auto row = decoded.begin() + std::ptrdiff_t(header.size() + size_t(r) * 4096);
            EXPECT_EQ(row_bytes(read.image, r), Bytes(row, row + 4096)) << "row " << r;
        }
    }
    Bytes huffman = read_bytes(dir + "huffman.jpg");
    huffman.resize(2000);
    write_grey_strip_tiff(path, 4096, 4096, COMPRESSION_JPEG, huffman);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(reader_error().code, VEK_ERR_TRUNCATED_FILE);
    EXPECT_EQ(reader_error().message, "strip shorter than its rows");
}

// A strip that cannot give its rows as the frame says them is refused before the frame is formed, as libtiff
// refuses to decode it: other samples or bits than the file's, more columns than the frame, fewer rows than the
// strip. (A narrower strip gives its columns, the rest zero, with a damaging note.)
TEST(TiffJpegStrips, StripsThatDisagreeWithTheirFrameAreRefused) {
    QuietTiff quiet;
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string dir = folder.file(""), path = dir + "strip.tif";
    int status = -1;
    run("cd '" + dir + "' && pgmmake 0.5 16 8 > grey.pgm && cjpeg -grayscale grey.pgm > grey.jpg", &status);
    ASSERT_EQ(status, 0);
    const Bytes grey = read_bytes(dir + "grey.jpg");
    const struct {
        const char* name;
        uint32_t width, height;
        uint16_t samples, bits;
        int code;
    } kCases[] = {
        {"as the frame says", 16, 8, 1, 8, 0},
        {"16-bit samples", 16, 8, 1, 16, VEK_ERR_FILE_DATA},
        {"RGB pixels", 16, 8, 3, 8, VEK_ERR_FILE_DATA},
        {"a frame narrower than the strip", 8, 8, 1, 8, VEK_ERR_FILE_DATA},
        {"a frame taller than the strip", 16, 9, 1, 8, VEK_ERR_FILE_DATA},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        write_jpeg_strips_tiff(path, c.width, c.height, c.samples, c.bits, {grey});
        vek_err_flush_trace();
        Vek_Image* image = vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
        EXPECT_EQ(image != nullptr, c.code == 0);
        if (c.code) {
            EXPECT_EQ(reader_error().code, c.code);
        }
        vek_image_free(image);
    }
}

namespace {

// Where the value of tag `tag` of a little-endian classic TIFF's first directory lies, held outside its entry.
void tag_value_at(const Bytes& b, uint16_t tag, uint32_t* offset, uint32_t* count) {
    const auto u16 = [&b](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    const auto u32 = [&u16](size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_TRUE(b.size() > 8 && b[0] == 'I' && b[1] == 'I');
    const uint32_t directory = u32(4);
    for (uint32_t e = 0, entries = u16(directory); e < entries; ++e) {
        const size_t entry = directory + 2 + 12 * size_t(e);
        if (u16(entry) != tag) continue;
        *count = u32(entry + 4), *offset = u32(entry + 8);
        ASSERT_GT(*count, 4u);
        return;
    }
    FAIL() << "no tag " << tag;
}

} // namespace

// JPEG tables that are not the file's keep the verdict of what they are, the same by path and by descriptor, and
// the bounds check, which reads no pixels, either passes or says the same; never no memory, which is kept for
// tables libtiff could not copy for want of it.
// - Garbage after the tables' start: libjpeg runs off their end looking for a marker, and the strips then find
//   no quantisation table: cut short. The header-only read needs no tables, and passes.
// - The file cut inside the tables (libtiff ignores the tag, with a warning): the file ends within its header, for
//   the header-only read and the bounds checks (by path and by descriptor) too, as a cut in the strip offsets.
TEST(TiffJpegStrips, DamagedJpegTablesKeepTheirVerdictWhicheverWayTheFileIsRead) {
    QuietTiff quiet;
    vek_test::TraceOn trace_on;
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    ScratchFolder folder;
    const std::string clean = folder.file("clean.tif"), path = folder.file("damaged.tif");
    write_libtiff_jpeg_tiff(clean, 64, 48);
    const Bytes whole = read_bytes(clean);
    uint32_t at = 0, count = 0;
    tag_value_at(whole, TIFFTAG_JPEGTABLES, &at, &count);
    Bytes garbage = whole;
    std::fill(garbage.begin() + at + 2, garbage.begin() + at + count, 0x55);
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
        bool header_refused;
    } kCases[] = {
        {"garbage after the tables' start", garbage, "", false},
        {"cut inside the tables", Bytes(whole.begin(), whole.begin() + at + count / 2), vek_io::kEndsInHeader, true},
    };
    const auto verdict_words = []() {
        const Vek_ReadVerdict& v = *vek_read_verdict_get();
        bool no_memory = false;
        for (const vek_test::TraceEntry& entry : vek_test::trace()) no_memory |= entry.code == VEK_ERR_NO_MEMORY;
        return std::to_string(v.kind) + " \"" + v.reason + "\"" + (no_memory ? " VEK_ERR_NO_MEMORY" : "");
    };
    const std::string truncated = std::to_string(VEK_VERDICT_TRUNCATED);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.bytes);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), nullptr);
        const std::string by_path = verdict_words();
        EXPECT_EQ(by_path, truncated + " \"" + c.reason + "\"");
        vek_err_flush_trace();
        const int fd = open(path.c_str(), O_RDONLY);
        EXPECT_EQ(vek_image_read_fd(fd, "the file", VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), nullptr);
        close(fd);
        EXPECT_EQ(verdict_words(), by_path) << "by descriptor";
        vek_err_flush_trace();
        const int bounds = vek_image_check_frame_bounds(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr);
        if (c.header_refused) EXPECT_EQ(bounds, 0) << "the bounds check";
        if (bounds != 1) EXPECT_EQ(verdict_words(), by_path) << "the bounds check";
        vek_err_flush_trace();
        const int bounds_fd = open(path.c_str(), O_RDONLY);
        EXPECT_EQ(vek_image_check_frame_bounds_fd(bounds_fd, "the file", VEK_UNKNOWN_FORMAT, nullptr), bounds)
            << "the bounds check by descriptor";
        if (bounds != 1) EXPECT_EQ(verdict_words(), by_path) << "the bounds check by descriptor";
        EXPECT_EQ(vek_image_read_header_and_bounds_fd(bounds_fd, "the file", VEK_UNKNOWN_FORMAT, nullptr, nullptr),
                  c.header_refused ? VEK_HEADER_REFUSED
                  : bounds == 1    ? VEK_BOUNDS_PASSED
                                   : VEK_BOUNDS_REFUSED);
        if (bounds != 1) EXPECT_EQ(verdict_words(), by_path) << "header and bounds";
        close(bounds_fd);
        vek_err_flush_trace();
        const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
        Vek_ImageHeaderInfo info{};
        Vek_Image* header_read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, &header, &info);
        EXPECT_EQ(header_read != nullptr, !c.header_refused) << "the header-only read";
        if (c.header_refused) {
            EXPECT_EQ(verdict_words(), by_path) << "the header-only read";
            continue;
        }
        EXPECT_EQ(info.width, 64u);
        EXPECT_EQ(info.height, 48u);
    }
    vek_err_set_reporter(nullptr);
}
