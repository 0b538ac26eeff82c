// JPEG strips in TIFF files: the files ImageMagick, tiffcp and OpenImageIO write read as libtiff decodes them,
// damage in a strip is judged as in a JPEG file, strips are bounded as JPEG files are.
#include <tiffio.h>

#include <functional>

#include "io_test_support.h"
#include "support/tiff_strip_copy.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/tiff_io.h"

using namespace io_test;

namespace {

// The frame as libtiff decodes it (YCbCr JPEG strips converted to RGB), samples interleaved.
std::vector<Bytes> libtiff_rows(const std::string& path) {
    std::vector<Bytes> rows;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return rows;
    }
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, planes = PLANARCONFIG_CONTIG, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    Bytes scanline(size_t(TIFFScanlineSize64(tiff)));
    rows.assign(height, Bytes(size_t(width) * samples));
    const bool separate = planes == PLANARCONFIG_SEPARATE;
    for (uint16_t s = 0; s < (separate ? samples : 1); ++s)
        for (uint32_t r = 0; r < height; ++r) {
            EXPECT_GE(TIFFReadScanline(tiff, scanline.data(), r, s), 0) << path << " row " << r;
            for (size_t k = 0; k < (separate ? width : rows[r].size()); ++k)
                rows[r][separate ? k * samples + s : k] = scanline[k];
        }
    TIFFClose(tiff);
    return rows;
}

struct Read {
    explicit Read(const std::string& path)
        : image(vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr)), notes(*vek_read_notes_get()) {}
    ~Read() { vek_image_free(image); }
    Vek_Image* image;
    Vek_ReadNotes notes;
};

void expect_rows(const Vek_Image* image, const std::vector<Bytes>& rows) {
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->height, rows.size());
    for (uint32_t r = 0; r < image->height; ++r) ASSERT_EQ(row_bytes(image, r), rows[r]) << "row " << r;
}

void copy_with_strips(const std::string& from, const std::string& to,
                      const std::function<void(uint32_t, Bytes*)>& edit) {
    ASSERT_TRUE(test_support::copy_tiff_strips(from, to, edit));
}

// Offset of the JPEG marker `marker` in a strip, found by walking the header segments.
size_t segment_at(const Bytes& b, uint8_t marker) {
    size_t at = 2;
    while (at + 3 < b.size() && b[at] == 0xFF && b[at + 1] != marker) at += 2 + (size_t(b[at + 2]) << 8 | b[at + 3]);
    EXPECT_LT(at + 1, b.size()) << "no marker " << int(marker);
    return at;
}

// How a test's TIFF file of JPEG strips is tagged.
struct StripTags {
    uint32_t width = 0, height = 0, rows_per_strip = 0;
    uint16_t samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK, planes = PLANARCONFIG_CONTIG;
    uint16_t subsampling[2] = {0, 0}; // {0, 0}: no YCbCrSubsampling tag
};

// A TIFF file without JPEG tables whose JPEG strips hold `strips` as they stand (plane after plane), so that a test
// can make them disagree with the tags.
void write_tagged_jpeg_strips(const std::string& path, const StripTags& tags, const std::vector<Bytes>& strips) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr) << path;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, tags.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, tags.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, tags.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, tags.samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, tags.planes);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, tags.photometric);
    if (tags.subsampling[0] != 0)
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, tags.subsampling[0], tags.subsampling[1]);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, tags.rows_per_strip);
    for (uint32_t s = 0; s < strips.size(); ++s)
        TIFFWriteRawStrip(tiff, s, const_cast<unsigned char*>(strips[s].data()), tmsize_t(strips[s].size()));
    TIFFClose(tiff);
}

// A grey or RGB file of `width` x `height` samples of `bits` bits, `samples` to a pixel, in strips of equal rows.
void write_jpeg_strips_tiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                            const std::vector<Bytes>& strips) {
    StripTags tags;
    tags.width = width, tags.height = height, tags.samples = samples, tags.bits = bits;
    tags.rows_per_strip = uint32_t((height + strips.size() - 1) / strips.size());
    tags.photometric = samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    write_tagged_jpeg_strips(path, tags, strips);
}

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

// Whether libtiff's scanline interface gives every row of the file's planes.
bool libtiff_reads_every_scanline(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return false;
    uint32_t height = 0;
    uint16_t samples = 1, planes = PLANARCONFIG_CONTIG, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    Bytes scanline(size_t(TIFFScanlineSize64(tiff)));
    bool every = true;
    for (uint16_t s = 0; s < (planes == PLANARCONFIG_SEPARATE ? samples : 1); ++s)
        for (uint32_t r = 0; r < height && every; ++r) every = TIFFReadScanline(tiff, scanline.data(), r, s) >= 0;
    TIFFClose(tiff);
    return every;
}

// What libtiff makes of a file: it reads it; it refuses it; or it only warns of a strip shorter than its rows, then
// its scanline interface fails at the rows the strip lacks (and tiffcp, reading whole strips, writes stale bytes
// there with exit status 0).
enum Libtiff { kReads, kRefuses, kLosesRows };

// Every check libtiff's codec makes of a strip's header before it decodes (the size, the component count, the
// precision, the sampling factors) judged as libtiff judges it, tiffcp the oracle of each verdict and libtiff of
// the pixels. Frames of 50 x 37 in strips of 16 rows (16, 16 and 5), cut from one noise picture and coded by
// cjpeg, some edited a byte at a time. YCbCr strips are sampled as the YCbCrSubsampling tag says, or where it is
// missing as libtiff corrects it from the first strip; other components are 1x1, and so is every strip of any
// other kind. The last strip of a plane may code more rows than remain, at the frame's width (libtiff warns and
// reads; a harmless note here); any other strip larger than its rows is damage, and so is a strip shorter than its
// rows, which gives rows libtiff does not have.
TEST(TiffJpegStrips, StripHeadersAreJudgedAsLibtiffJudgesThem) {
    QuietTiff quiet;
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string dir = folder.file(""), path = dir + "strips.tif";
    int status = -1;
    run("cd '" + dir + "' && convert-im6.q16 -size 64x64 xc: +noise Random -blur 0x1 -depth 8 source.ppm", &status);
    ASSERT_EQ(status, 0);
    const bool have_tiffcp = !run("command -v tiffcp").empty();

    // Rows `first` to `first + rows` of the picture (`width` columns) coded by cjpeg: YCbCr sampled `sampling`,
    // or "rgb", or the grey of channel "R", "G" or "B".
    auto coded = [&](uint32_t first, uint32_t rows, const std::string& kind, uint32_t width = 50) {
        const std::string crop = "convert-im6.q16 source.ppm -crop " + std::to_string(width) + "x" +
                                 std::to_string(rows) + "+0+" + std::to_string(first) + " +repage ";
        const std::string command = kind == "rgb"  ? crop + "ppm:- | cjpeg -rgb"
                                    : kind.size() == 1 ? crop + "-channel " + kind + " -separate pgm:- | cjpeg -grayscale"
                                                       : crop + "ppm:- | cjpeg -sample " + kind;
        Bytes out = text_bytes(run("cd '" + dir + "' && " + command, &status));
        EXPECT_EQ(status, 0) << command;
        return out;
    };
    using Edit = std::function<void(Bytes*)>;
    // Component `c`'s sampling factors, and the frame's height, in the strip's frame header.
    auto sampled = [](int c, uint8_t factors) -> Edit {
        return [c, factors](Bytes* b) { (*b)[segment_at(*b, 0xC0) + 11 + 3 * size_t(c)] = factors; };
    };
    auto coded_rows = [](uint16_t rows) -> Edit {
        return [rows](Bytes* b) {
            const size_t at = segment_at(*b, 0xC0);
            (*b)[at + 5] = uint8_t(rows >> 8), (*b)[at + 6] = uint8_t(rows);
        };
    };
    const std::vector<Bytes> ycc22 = {coded(0, 16, "2x2"), coded(16, 16, "2x2"), coded(32, 5, "2x2")};
    const std::vector<Bytes> ycc21 = {coded(0, 16, "2x1"), coded(16, 16, "2x1"), coded(32, 5, "2x1")};
    const std::vector<Bytes> rgb = {coded(0, 16, "rgb"), coded(16, 16, "rgb"), coded(32, 5, "rgb")};
    const Bytes flat = text_bytes(run("convert-im6.q16 -size 50x48 xc:gray50 ppm:- | cjpeg -sample 2x2", &status));
    ASSERT_LT(flat.size(), 800u);
    std::vector<Bytes> planes;
    for (const char* channel : {"R", "G", "B"})
        for (uint32_t first : {0u, 16u, 32u}) planes.push_back(coded(first, first == 32 ? 5 : 16, channel));

    StripTags ycc;
    ycc.width = 50, ycc.height = 37, ycc.rows_per_strip = 16, ycc.samples = 3, ycc.photometric = PHOTOMETRIC_YCBCR;
    StripTags ycc_tag22 = ycc, ycc_tag21 = ycc, one_strip = ycc, rgb_tags = ycc, separate = ycc;
    ycc_tag22.subsampling[0] = 2, ycc_tag22.subsampling[1] = 2;
    ycc_tag21.subsampling[0] = 2, ycc_tag21.subsampling[1] = 1;
    one_strip.rows_per_strip = 64;
    rgb_tags.photometric = PHOTOMETRIC_RGB;
    separate.photometric = PHOTOMETRIC_RGB, separate.planes = PLANARCONFIG_SEPARATE;
    StripTags grey = rgb_tags;
    grey.samples = 1, grey.photometric = PHOTOMETRIC_MINISBLACK;
    StripTags sixteen = grey;
    sixteen.bits = 16;

    const struct {
        const char* name;
        StripTags tags;
        std::vector<Bytes> strips;
        int edited; // the strip edited, or -1
        std::vector<Edit> edits;
        Libtiff libtiff;
        bool noted; // a note of a last strip coding more rows
    } kCases[] = {
        {"YCbCr 2x2, no tag", ycc, ycc22, -1, {}, kReads, false},
        {"YCbCr 2x2 under a 2,2 tag", ycc_tag22, ycc22, -1, {}, kReads, false},
        {"YCbCr 2x1, no tag: taken from strip 0", ycc, ycc21, -1, {}, kReads, false},
        {"YCbCr 2x1 under a 2,1 tag", ycc_tag21, ycc21, -1, {}, kReads, false},
        {"YCbCr 2x1 under a 2,2 tag", ycc_tag22, ycc21, -1, {}, kRefuses, false},
        {"strip 0 edited 2x2 to 2x1, no tag: the others disagree", ycc, ycc22, 0, {sampled(0, 0x21)}, kRefuses, false},
        {"strip 0 edited 2x2 to 2x1 under a 2,2 tag", ycc_tag22, ycc22, 0, {sampled(0, 0x21)}, kRefuses, false},
        {"strip 1 edited 2x2 to 2x1, no tag", ycc, ycc22, 1, {sampled(0, 0x21)}, kRefuses, false},
        {"YCbCr component 1 sampled 2x2", ycc, ycc22, 0, {sampled(1, 0x22)}, kRefuses, false},
        {"YCbCr component 2 sampled 1x2", ycc_tag22, ycc22, 2, {sampled(2, 0x12)}, kRefuses, false},
        {"RGB 1x1", rgb_tags, rgb, -1, {}, kReads, false},
        {"RGB component 0 sampled 2x2", rgb_tags, rgb, 1, {sampled(0, 0x22)}, kRefuses, false},
        {"RGB component 2 sampled 2x1", rgb_tags, rgb, 0, {sampled(2, 0x21)}, kRefuses, false},
        {"separate planes 1x1", separate, planes, -1, {}, kReads, false},
        {"separate planes, plane 1's strip sampled 2x2", separate, planes, 3, {sampled(0, 0x22)}, kRefuses, false},
        {"last strip codes 16 rows where 5 remain", ycc, {ycc22[0], ycc22[1], coded(32, 16, "2x2")}, -1, {}, kReads,
         true},
        {"last strip codes 32 rows, more than a strip's", ycc, {ycc22[0], ycc22[1], coded(32, 32, "2x2")}, -1, {},
         kReads, true},
        {"one strip of 64 rows where 37 are", one_strip, {coded(0, 64, "2x2")}, -1, {}, kReads, true},
        {"one strip of 38 rows where 37 are", one_strip, {coded(0, 38, "2x2")}, -1, {}, kReads, true},
        // A few hundred bytes could not hold 65,000 rows, but the 37 rows decoded from its one scan they hold.
        {"one flat strip whose header says 65000 rows where 37 are", one_strip, {flat}, 0, {coded_rows(65000)},
         kReads, true},
        {"last strip of plane 0 codes 16 rows", separate, planes, 2, {coded_rows(16)}, kReads, true},
        {"last strip codes 16 rows of 48 columns", ycc, {ycc22[0], ycc22[1], coded(32, 16, "2x2", 48)}, -1, {},
         kRefuses, false},
        {"strip 0 codes 17 rows", ycc, {coded(0, 17, "2x2"), ycc22[1], ycc22[2]}, -1, {}, kRefuses, false},
        {"strip 1 codes 15 rows", ycc, ycc22, 1, {coded_rows(15)}, kLosesRows, false},
        {"last strip codes 4 rows where 5 remain", ycc, ycc22, 2, {coded_rows(4)}, kLosesRows, false},
        {"strip 1 codes 51 columns", ycc, {ycc22[0], coded(16, 16, "2x2", 51), ycc22[2]}, -1, {}, kRefuses, false},
        {"grey strips in a YCbCr file", ycc, {planes[0], planes[1], planes[2]}, -1, {}, kRefuses, false},
        {"RGB strips in a grey file", grey, rgb, -1, {}, kRefuses, false},
        {"8-bit strips in a 16-bit file", sixteen, {planes[0], planes[1], planes[2]}, -1, {}, kRefuses, false},
    };
    // tiffcp's own file (`tiffcp -c jpeg -r 16`: the tables in the tag, no YCbCrSubsampling tag), one byte of a
    // strip's sampling edited: coded 2x2, decoded 2x1, its rows are garbage that libjpeg does not notice.
    const std::string tiffcp_made = std::string(TERVO_SOURCE_DIR) + "/tests/data/ycbcr_jpeg_strips_r16.tif";
    const struct {
        const char* name;
        int edited; // the strip edited, or -1
    } kTiffcpCases[] = {{"tiffcp's file", -1}, {"tiffcp's file, strip 0 2x1", 0}, {"tiffcp's file, strip 1 2x1", 1}};
    for (const auto& c : kTiffcpCases) {
        SCOPED_TRACE(c.name);
        copy_with_strips(tiffcp_made, path, [&](uint32_t strip, Bytes* b) {
            if (int(strip) == c.edited) sampled(0, 0x21)(b);
        });
        if (have_tiffcp) {
            run("tiffcp -c none '" + path + "' '" + dir + "copy.tif' 2>&1", &status);
            EXPECT_EQ(status == 0, c.edited < 0) << "tiffcp";
        }
        vek_err_flush_trace();
        const Read read(path);
        if (c.edited < 0) {
            expect_rows(read.image, libtiff_rows(path));
            continue;
        }
        EXPECT_EQ(read.image, nullptr);
        EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);
        EXPECT_EQ(vek_test::trace_entry(1).message, "JPEG strip of other sampling factors than the file's");
    }

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> strips = c.strips;
        for (const Edit& edit : c.edits) edit(&strips[size_t(c.edited)]);
        write_tagged_jpeg_strips(path, c.tags, strips);
        if (have_tiffcp) {
            run("tiffcp -c none '" + path + "' '" + dir + "copy.tif' 2>&1", &status);
            EXPECT_EQ(status == 0, c.libtiff != kRefuses) << "tiffcp";
        }
        vek_err_flush_trace();
        const Read read(path);
        EXPECT_EQ(read.image != nullptr, c.libtiff == kReads);
        if (c.libtiff != kReads) {
            EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);
            EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_FILE_DATA);
            if (c.libtiff == kLosesRows) {
                EXPECT_FALSE(libtiff_reads_every_scanline(path));
            }
            continue;
        }
        if (!read.image) continue;
        expect_rows(read.image, libtiff_rows(path));
        EXPECT_EQ(read.notes.damaging, 0u) << read.notes.first_damage.text;
        int taller_notes = 0;
        for (int32_t k = 0; k < read.notes.kept; ++k)
            taller_notes += std::string(read.notes.notes[k].module) == "tiff_jpeg_strips";
        EXPECT_EQ(taller_notes, c.noted ? 1 : 0);
    }
}
