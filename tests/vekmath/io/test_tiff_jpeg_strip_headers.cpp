// The headers of a TIFF file's JPEG strips judged as libtiff's codec judges them, tiffcp and libtiff the oracles.
#include "tiff_jpeg_strip_files.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;
using namespace tiff_jpeg_test;

namespace {

// Whether libtiff's scanline interface gives every row of the file's planes.
bool libtiff_reads_every_scanline(const std::string& path) {
    bool every = false;
    libtiff_rows(path, &every);
    return every;
}

// What libtiff makes of a file: it reads it; it refuses it; or it only warns of a strip shorter than its rows, then
// its scanline interface fails at the rows the strip lacks (and tiffcp, reading whole strips, writes stale bytes
// there with exit status 0).
enum Libtiff { kReads, kRefuses, kLosesRows };

} // namespace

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
        const std::string command = kind == "rgb" ? crop + "ppm:- | cjpeg -rgb"
                                    : kind.size() == 1
                                        ? crop + "-channel " + kind + " -separate pgm:- | cjpeg -grayscale"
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
    // strip's frame header edited. Sampling coded 2x2 and decoded 2x1 gives rows of garbage that libjpeg does not
    // notice. A precision other than the file's 8 bits, which libjpeg refuses in words of a kind it does not take,
    // contradicts the file: damage, in the check's words.
    auto precision = [](uint8_t bits) -> Edit { return [bits](Bytes* b) { (*b)[segment_at(*b, 0xC0) + 4] = bits; }; };
    const std::string tiffcp_made = std::string(TERVO_SOURCE_DIR) + "/tests/data/ycbcr_jpeg_strips_r16.tif";
    const char* const kOtherSampling = "JPEG strip of other sampling factors than the file's";
    const char* const kOtherBits = "JPEG strip of other bits than the file's";
    const struct {
        const char* name;
        int edited; // the strip edited, or -1
        Edit edit;
        const char* refusal;
    } kTiffcpCases[] = {
        {"tiffcp's file", -1, {}, nullptr},
        {"tiffcp's file, strip 0 2x1", 0, sampled(0, 0x21), kOtherSampling},
        {"tiffcp's file, strip 1 2x1", 1, sampled(0, 0x21), kOtherSampling},
        {"tiffcp's file, strip 0 of 12 bits", 0, precision(12), kOtherBits},
        {"tiffcp's file, strip 1 of 12 bits", 1, precision(12), kOtherBits},
        {"tiffcp's file, strip 0 of 0 bits", 0, precision(0), kOtherBits},
        {"tiffcp's file, strip 0 of 7 bits", 0, precision(7), kOtherBits},
        {"tiffcp's file, strip 0 of 9 bits", 0, precision(9), kOtherBits},
        {"tiffcp's file, strip 0 of 16 bits", 0, precision(16), kOtherBits},
    };
    for (const auto& c : kTiffcpCases) {
        SCOPED_TRACE(c.name);
        copy_with_strips(tiffcp_made, path, [&](uint32_t strip, Bytes* b) {
            if (int(strip) == c.edited) c.edit(b);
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
        EXPECT_EQ(vek_test::trace_entry(1).message, c.refusal);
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
            taller_notes += read.notes.notes[k].module[0] == '\0'; // the reader's own, not libtiff's
        EXPECT_EQ(taller_notes, c.noted ? 1 : 0);
    }
}

