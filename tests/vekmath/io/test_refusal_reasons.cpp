// The TIFF and PNG readers refuse kinds of file, and the writers kinds of image, empty images and fields whose frame
// does not read whole, with their reason in words a user can be shown as they stand, keeping each refusal's code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/io/ppm_io.h"
#include "vekmath/image/io/read_verdict.h"

// One file of each refused kind is made with command-line tools, read back, and judged by the
// oldest entry of the error trace, the one registered where the refusal arose; entries that
// callers add on the way out come before it in the list.
TEST(RefusalReasons, TiffAndPngReadersSayWhyInWords) {
    vek_test::TraceOn trace_on;
    io_test::ScratchFolder folder;
    // Ends in a space because options and an output name are appended to it; each use draws the
    // same 32 x 16 gradient, so the files differ only in the property under test.
    const std::string im = "convert-im6.q16 -size 32x16 gradient:red-blue ";
    int status = -1;
    // The order matters: strips.tif must exist before tiffcp tiles it and cp copies it. Tag 262 is
    // TIFF's photometric interpretation, and 0 is min-is-white: tiffset changes the tag alone, so
    // the copies keep 3 and 4 samples per pixel, a pairing the drawing tool is not asked for
    // directly.
    io_test::run("cd '" + folder.file("") + "' && " + im + "-depth 8 -compress None strips.tif && " +
                     "tiffcp -t -w 16 -l 16 strips.tif tiled.tif && " + im + "-depth 8 -colorspace CMYK cmyk.tif && " +
                     "cp strips.tif white-rgb.tif && tiffset -s 262 0 white-rgb.tif && " + im +
                     "-alpha set -depth 8 -compress None white-rgba.tif && tiffset -s 262 0 white-rgba.tif && " +
                     "convert-im6.q16 -size 32x16 plasma:fractal -colors 100 -type Palette -depth 8 palette.tif && " +
                     im + "-depth 4 four.tif && " + im +
                     "-colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 grey2.png && " + im +
                     "-colors 8 -define png:bit-depth=4 -define png:color-type=3 palette4.png 2>&1",
                 &status);
    // The commands are chained with &&, so one that fails skips those after it and shows here,
    // before a file that was never made can pass for a refused one.
    ASSERT_EQ(status, 0);
    // The common tail of both PNG messages: "2-bit grey" put before it gives the whole text
    // expected for grey2.png.
    const std::string png = " PNG files are not supported (grey of 1, 8 and 16 bits, palettes of 8 bits and colour of "
                            "8 and 16 bits are)";
    // The expected message is compared whole, so a change to a reader's wording, even to its list
    // of supported kinds, has to be made here too.
    const struct {
        const char* file;
        int code;
        std::string message;
    } kCases[] = {
        {"tiled.tif", VEK_ERR_NOT_IMPLEMENTED, "tiled TIFF files are not supported (strips are)"},
        {"cmyk.tif", VEK_ERR_NOT_IMPLEMENTED, "CMYK TIFF files are not supported (grey and RGB are)"},
        {"palette.tif", VEK_ERR_NOT_IMPLEMENTED, "palette TIFF files are not supported (grey and RGB are)"},
        {"white-rgb.tif", VEK_ERR_NOT_IMPLEMENTED,
         "min-is-white TIFF files of 3 samples per pixel are not supported (grey and grey-alpha are)"},
        {"white-rgba.tif", VEK_ERR_NOT_IMPLEMENTED,
         "min-is-white TIFF files of 4 samples per pixel are not supported (grey and grey-alpha are)"},
        {"four.tif", VEK_ERR_ILLEGAL_TYPE, "TIFF files of 4 bits per sample are not supported (8, 16 and 32 are)"},
        {"grey2.png", VEK_ERR_ILLEGAL_TYPE, "2-bit grey" + png},
        {"palette4.png", VEK_ERR_ILLEGAL_TYPE, "4-bit palette" + png},
    };
    // The format is left to detection, yet the expected codes are the reader's own: a TIFF or PNG
    // of a refused kind must still be recognised as its format and reach that reader.
    for (const auto& c : kCases) {
        // The checks take the last entry of the trace, which is the oldest; without the flush, an
        // entry left from the case before would still sit there and be compared instead.
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_read(folder.file(c.file).c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), nullptr)
            << c.file;
        const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
        ASSERT_FALSE(entries.empty()) << c.file;
        EXPECT_EQ(entries.back().code, c.code) << c.file;
        EXPECT_EQ(entries.back().message, c.message) << c.file;
    }
}

// Each stream writer refuses an image kind it does not take with its code and words that name what the format takes
// and what it was given; asked without a file, it registers nothing of its own.
TEST(RefusalReasons, StreamWritersNameWhatTheyTakeAndWhatTheyWereGiven) {
    vek_test::TraceOn trace_on;
    // The start of every PNG refusal; a case adds ", not " and the kind it was given. The list is
    // grouped by element type, so one-bit elements, taken for grey level alone, stand in a clause
    // of their own.
    const std::string png = "PNG files take grey level, grey level with alpha channel, RGB and RGBA images of "
                            "unsigned 8-bit and unsigned 16-bit elements, and grey level images of one-bit elements";
    const std::string pgm = "PGM files take grey level images of unsigned 8-bit and one-bit elements";
    const std::string ppm = "PPM files take RGB images of unsigned 8-bit elements";
    const std::string sgi = "SGI files take grey level, RGB and RGBA images of unsigned 8-bit and unsigned 16-bit "
                            "elements";
    const std::string targa = "Targa files take RGB and RGBA images of unsigned 8-bit elements";
    // JPEG takes grey and RGB of every element type its rows convert from, a list the conversion rules make.
    const std::string jpeg = "JPEG files take grey level images of unsigned 8-bit, unsigned 16-bit, unsigned 32-bit, "
                             "32-bit float, 64-bit float, one-bit and 12-bit unsigned elements, and RGB images of "
                             "unsigned 8-bit, unsigned 16-bit, unsigned 32-bit, 32-bit float and 64-bit float elements";
    // The field writer is the part of the function's name that varies, and code is the one that
    // function registers, which differs between formats and, for PNG and Targa, between a refused
    // layout and a refused element type.
    const struct {
        Vek_ImageFileFormat file_format;
        const char* writer;
        uint32_t image_format, type;
        int code;
        std::string message;
    } kCases[] = {
        {VEK_PNG_FORMAT, "png", VEK_FORMAT_RGBA, VEK_TYPE_F, VEK_ERR_ILLEGAL_IMAGE_TYPE,
         png + ", not RGBA images of 32-bit float elements"},
        {VEK_PNG_FORMAT, "png", VEK_FORMAT_BGR, VEK_TYPE_UC, VEK_ERR_ILLEGAL_IMAGE_FORMAT,
         png + ", not BGR images of unsigned 8-bit elements"},
        {VEK_PNG_FORMAT, "png", VEK_FORMAT_BGR, VEK_TYPE_D, VEK_ERR_ILLEGAL_IMAGE_FORMAT,
         png + ", not BGR images of 64-bit float elements"},
        {VEK_PBM_FORMAT, "pbm", VEK_FORMAT_GL, VEK_TYPE_UC, VEK_ERR_INCOMPATIBLE,
         "PBM files take grey level images of one-bit elements, not grey level images of unsigned 8-bit elements"},
        {VEK_PGM_FORMAT, "pgm", VEK_FORMAT_GL, VEK_TYPE_US, VEK_ERR_INCOMPATIBLE,
         pgm + ", not grey level images of unsigned 16-bit elements"},
        {VEK_PGM_FORMAT, "pgm", VEK_FORMAT_RGB, VEK_TYPE_UC, VEK_ERR_INCOMPATIBLE,
         pgm + ", not RGB images of unsigned 8-bit elements"},
        {VEK_PPM_FORMAT, "ppm", VEK_FORMAT_RGBA, VEK_TYPE_F, VEK_ERR_INCOMPATIBLE,
         ppm + ", not RGBA images of 32-bit float elements"},
        {VEK_PPM_FORMAT, "ppm", VEK_FORMAT_RGB, VEK_TYPE_US, VEK_ERR_INCOMPATIBLE,
         ppm + ", not RGB images of unsigned 16-bit elements"},
        {VEK_JPEG_FORMAT, "jpeg", VEK_FORMAT_RGBA, VEK_TYPE_UC, VEK_ERR_ILLEGAL_IMAGE_FORMAT,
         jpeg + ", not RGBA images of unsigned 8-bit elements"},
        // The row conversion refuses the element type; the writer passes that up with its words.
        {VEK_JPEG_FORMAT, "jpeg", VEK_FORMAT_GL, VEK_TYPE_S, VEK_ERR_FAILURE,
         jpeg + ", not grey level images of signed 16-bit elements"},
        {VEK_SGI_FORMAT, "sgi", VEK_FORMAT_GLA, VEK_TYPE_UC, VEK_ERR_INCOMPATIBLE,
         sgi + ", not grey level with alpha channel images of unsigned 8-bit elements"},
        {VEK_SGI_FORMAT, "sgi", VEK_FORMAT_RGB, VEK_TYPE_D, VEK_ERR_INCOMPATIBLE,
         sgi + ", not RGB images of 64-bit float elements"},
        {VEK_TARGA_FORMAT, "targa", VEK_FORMAT_GL, VEK_TYPE_UC, VEK_ERR_ILLEGAL_IMAGE_FORMAT,
         targa + ", not grey level images of unsigned 8-bit elements"},
        {VEK_TARGA_FORMAT, "targa", VEK_FORMAT_RGBA, VEK_TYPE_US, VEK_ERR_ILLEGAL_IMAGE_TYPE,
         targa + ", not RGBA images of unsigned 16-bit elements"},
    };
    // Each image goes through two writes, first without a file and then with one, and the writer's
    // name in the trace tells the two outcomes apart.
    for (const auto& c : kCases) {
        // Gives the name the trace entry carries: "png" becomes vek_write_png_image_stream.
        const std::string writer = std::string("vek_write_") + c.writer + "_image_stream";
        // An image of 2 rows and 3 columns: it must not be empty, or a writer could refuse it for
        // its size rather than its kind.
        Vek_Image* image = io_test::random_image(c.image_format, c.type, 2, 3, 7);
        ASSERT_NE(image, nullptr) << c.message;
        // One flush serves both writes: the check after the first shows that it left no entry
        // under the writer's name, so an entry found later under that name comes from the second.
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_write_stream(nullptr, c.file_format, image, 1, nullptr), 0) << c.message;
        // Other functions may register an error for the absent file; only an entry under the
        // stream writer's own name fails the test.
        for (const vek_test::TraceEntry& entry : vek_test::trace()) EXPECT_NE(entry.name, writer) << c.message;
        // A temporary file from the C library is removed when it is closed, so a refused write
        // leaves nothing to clean up.
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(vek_image_write_stream(file, c.file_format, image, 1, nullptr), 0) << c.message;
        std::fclose(file);
        bool found = false;
        // The entry is looked for by name, not by place: callers may register entries of their
        // own, and in the signed 16-bit JPEG case the refusal starts in the row conversion, below
        // the writer.
        for (const vek_test::TraceEntry& entry : vek_test::trace()) {
            if (entry.name != writer) continue;
            found = true;
            EXPECT_EQ(entry.code, c.code) << c.message;
            EXPECT_EQ(entry.message, c.message);
            break;
        }
        // Without this, a writer that refused but registered nothing would pass, as the
        // comparisons in the loop above would never run.
        EXPECT_TRUE(found) << writer << ": " << c.message;
        vek_image_free(image);
    }
    // No image at all: the words say so.
    vek_err_flush_trace();
    // The PPM writer is called directly here, with a real file, so that the absent image is the
    // only thing left to refuse.
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(vek_write_ppm_image_stream(file, nullptr, 1, nullptr), 0);
    std::fclose(file);
    // The count itself is the index, not the count less one, and it picks the entry at the far end
    // of the trace.
    const vek_test::TraceEntry entry = vek_test::trace_entry(vek_test::trace_count());
    EXPECT_EQ(entry.code, VEK_ERR_INCOMPATIBLE);
    // The words follow a semicolon instead of ", not ", since there is no image whose kind could
    // be named.
    EXPECT_EQ(entry.message, ppm + "; no image was given");
}

// TIFF, written by path alone, says what it takes as the stream writers do, with its codes as they were.
TEST(RefusalReasons, TiffWriterNamesWhatItTakesAndWhatItWasGiven) {
    vek_test::TraceOn trace_on;
    io_test::ScratchFolder folder;
    const std::string tiff = "TIFF files take grey level, grey level with alpha channel, RGB and RGBA images of "
                             "unsigned 8-bit, unsigned 16-bit and 32-bit float elements";
    const struct {
        uint32_t image_format, type;
        int code;
        std::string message;
    } kCases[] = {
        {VEK_FORMAT_RGBA, VEK_TYPE_D, VEK_ERR_ILLEGAL_IMAGE_TYPE, tiff + ", not RGBA images of 64-bit float elements"},
        {VEK_FORMAT_BGR, VEK_TYPE_UC, VEK_ERR_ILLEGAL_IMAGE_FORMAT,
         tiff + ", not BGR images of unsigned 8-bit elements"},
    };
    // Both cases use one path, which works because neither write is meant to succeed; the entry at
    // the far end of the trace is the one compared.
    for (const auto& c : kCases) {
        Vek_Image* image = io_test::random_image(c.image_format, c.type, 2, 3, 7);
        ASSERT_NE(image, nullptr) << c.message;
        vek_err_flush_trace();
        const std::string path = folder.file("refused.tif");
        EXPECT_EQ(vek_image_write(path.c_str(), VEK_TIFF_FORMAT, image, nullptr), 0) << c.message;
        const vek_test::TraceEntry entry = vek_test::trace_entry(vek_test::trace_count());
        EXPECT_EQ(entry.code, c.code) << c.message;
        EXPECT_EQ(entry.message, c.message);
        vek_image_free(image);
    }
}

// DPX and Cineon say what they take as the other writers do, in the records and with the codes their refusals always
// had; a kind Cineon takes at another bit size than the one asked keeps the bit depth's refusal.
TEST(RefusalReasons, DpxAndCineonNameWhatTheyTakeWithTheirCodes) {
    vek_test::TraceOn trace_on;
    // Unlike the prefixes of the tests above, this one and Cineon's already end in ", not ", so a
    // case adds only the kind it was given.
    const std::string dpx = "DPX files take grey level, RGB and RGBA images of unsigned 8-bit, unsigned 16-bit and "
                            "32-bit float elements, YUV 4-2-2 images of unsigned 8-bit elements, and grey level "
                            "images of one-bit elements, not ";
    const std::string cineon = "Cineon files take grey level, RGB and RGBA images of unsigned 8-bit elements, and RGB "
                               "and RGBA images of unsigned 16-bit elements, not ";
    // There is no column for the code, because every case expects VEK_ERR_NOT_IMPLEMENTED. The
    // registrant is the function that names the refusal, and it varies: for DPX, the BGR layout is
    // refused by the information header's writer and the element types by the bit size lookup.
    const struct {
        Vek_ImageFileFormat file_format;
        uint32_t image_format, type;
        bool defaults; // with the write control's defaults; else without a control
        const char* registrant;
        std::string message;
    } kCases[] = {
        {VEK_DPX_FORMAT, VEK_FORMAT_BGR, VEK_TYPE_UC, true, "vek_write_dpx_image_information_header",
         dpx + "BGR images of unsigned 8-bit elements"},
        {VEK_DPX_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_D, true, "ui8GetDPXBitSize",
         dpx + "RGBA images of 64-bit float elements"},
        {VEK_DPX_FORMAT, VEK_FORMAT_GL, VEK_TYPE_S, false, "ui8GetDPXBitSize",
         dpx + "grey level images of signed 16-bit elements"},
        {VEK_CINEON_FORMAT, VEK_FORMAT_BGR, VEK_TYPE_UC, true, "vek_write_cineon_image_stream",
         cineon + "BGR images of unsigned 8-bit elements"},
        {VEK_CINEON_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_D, true, "ui8GetCineonBitSize",
         cineon + "RGBA images of 64-bit float elements"},
        {VEK_CINEON_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_F, true, "vek_write_cineon_image_stream",
         cineon + "RGBA images of 32-bit float elements"},
        {VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, false, "vek_write_cineon_image_stream",
         "unsupported Cineon bit depth"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        Vek_Image* image = io_test::random_image(c.image_format, c.type, 2, 3, 7);
        ASSERT_NE(image, nullptr);
        Vek_ImageWriteControl control;
        // The control is filled in for every case, with the image's own format and type, but
        // handed over only where defaults is set; the other cases pass null, so both ways into the
        // writers are covered.
        vek_image_write_control_init(&control, c.file_format, c.image_format, c.type);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_write_stream(file, c.file_format, image, 1, c.defaults ? &control : nullptr), 0);
        std::fclose(file);
        const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
        ASSERT_FALSE(entries.empty());
        // The name is checked beside the message, so a refusal that moved to another function
        // would fail here even with the same words.
        EXPECT_EQ(entries.back().name, c.registrant);
        EXPECT_EQ(entries.back().code, VEK_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(entries.back().message, c.message);
        vek_image_free(image);
    }
}

// PNG, JPEG and TIFF hold no image of 0 rows or 0 columns: each refuses one in words, with the code it always had
// (libpng's and libjpeg's refusals were VEK_ERR_EXTERNAL_LIBRARY). TIFF has no stream writer: by path.
TEST(RefusalReasons, EmptyImagesAreRefusedInWords) {
    vek_test::TraceOn trace_on;
    io_test::ScratchFolder folder;
    const struct {
        Vek_ImageFileFormat file_format;
        const char* name;
        int code;
    } kFormats[] = {{VEK_PNG_FORMAT, "PNG", VEK_ERR_EXTERNAL_LIBRARY},
                    {VEK_JPEG_FORMAT, "JPEG", VEK_ERR_EXTERNAL_LIBRARY},
                    {VEK_TIFF_FORMAT, "TIFF", VEK_ERR_INCOMPATIBLE}};
    // No rows and no columns together, then each alone, so a writer that tested only one side
    // would be caught. With three formats this makes nine cases.
    const struct {
        uint32_t rows, columns;
    } kSides[] = {{0, 0}, {0, 5}, {4, 0}};
    for (const auto& f : kFormats) {
        for (const auto& sides : kSides) {
            // For PNG with sides {0, 5} this builds "PNG files hold no empty images, not one of 0
            // rows and 5 columns": rows come first, as in the call that makes the image.
            const std::string message = std::string(f.name) + " files hold no empty images, not one of " +
                                        std::to_string(sides.rows) + " rows and " + std::to_string(sides.columns) +
                                        " columns";
            SCOPED_TRACE(message);
            Vek_Image* image = io_test::random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, sides.rows, sides.columns, 7);
            // The image must exist though it holds no pixels; a null one would test the refusal of
            // an absent image instead.
            ASSERT_NE(image, nullptr);
            vek_err_flush_trace();
            if (f.file_format == VEK_TIFF_FORMAT) {
                EXPECT_EQ(vek_image_write(folder.file("empty.tif").c_str(), f.file_format, image, nullptr), 0);
            } else {
                FILE* file = std::tmpfile();
                ASSERT_NE(file, nullptr);
                EXPECT_EQ(vek_image_write_stream(file, f.file_format, image, 1, nullptr), 0);
                std::fclose(file);
            }
            const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back().code, f.code);
            EXPECT_EQ(entries.back().message, message);
            vek_image_free(image);
        }
    }
}

namespace {

// An RGB 8-bit frame of 48 x 64 in 16 x 16 tiles, written by libtiff.
void write_tiled_tiff(const std::string& path, const Vek_Image* frame) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // An ASSERT macro returns from the function it stands in, which is why this helper returns
    // void.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, frame->width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, frame->height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // TIFF asks for tile sides that are multiples of 16, so this is the smallest square tile.
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    // One buffer of 768 bytes, 16 rows of 48, is filled anew for each tile.
    io_test::Bytes tile(16 * 16 * 3);
    // Whole tiles are copied with no padding at the edges, so the frame's height and width must
    // both be multiples of 16, or the copy would run past its rows. A frame of 48 rows and 64
    // columns gives 3 x 4 = 12 tiles.
    for (uint32_t y = 0; y < frame->height; y += 16)
        for (uint32_t x = 0; x < frame->width; x += 16) {
            // A tile row is 16 pixels of 3 bytes, 48 in all. For the tile at x = 32, row r = 2
            // comes from byte 96 of frame row y + 2 and goes to byte 96 of the tile.
            for (uint32_t r = 0; r < 16; ++r) std::memcpy(&tile[r * 48], frame->rows[y + r] + x * 3, 48);
            ASSERT_GE(TIFFWriteTile(tiff, tile.data(), x, y, 0, 0), 0);
        }
    // Closing writes out what libtiff still holds, the directory included; before this the file
    // cannot be read back.
    TIFFClose(tiff);
}

} // namespace

// A field whose file holds a frame of its size that does not read whole is refused with the file kept, and the words
// say why: what the look at the frame found (a PNG cut short, a JPEG cut in its scan, a kind of TIFF its reader does
// not take), which the caller's own read verdict, given back after the look, cannot say.
TEST(RefusalReasons, AFieldRefusedForItsFrameSaysWhy) {
    vek_test::TraceOn trace_on;
    io_test::QuietTiff quiet_tiff;
    io_test::ScratchFolder folder;
    Vek_Image* frame = io_test::random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 48, 64, 110);
    // Half the frame's rows at the same width, 24 against 48, so the file on disk has the size of
    // the frame this field belongs to.
    Vek_Image* field = io_test::random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 24, 64, 20);
    const std::string cut_png = folder.file("cut.png"), cut_jpeg = folder.file("cut.jpg"),
                      tiled = folder.file("tiled.tif");
    ASSERT_EQ(vek_image_write(cut_png.c_str(), VEK_PNG_FORMAT, frame, nullptr), 1);
    // A PNG's signature and header chunk take its first 33 bytes, so 1000 bytes still tell the
    // frame's size while the image data breaks off.
    ASSERT_EQ(truncate(cut_png.c_str(), 1000), 0);
    ASSERT_EQ(vek_image_write(cut_jpeg.c_str(), VEK_JPEG_FORMAT, frame, nullptr), 1);
    // The cut is a share of the size, as the length of the compressed file is not fixed: two
    // thirds keeps the headers, and with them the frame's size, and loses the end of the scan.
    ASSERT_EQ(truncate(cut_jpeg.c_str(), off_t(io_test::read_bytes(cut_jpeg).size() * 2 / 3)), 0);
    write_tiled_tiff(tiled, frame);
    // Each case's own reason is joined to this, so a message gives both what was refused and what
    // the look at the frame found.
    const std::string refused =
        "the file holds a frame of the field's size that does not read whole, and the field is not merged into it: ";
    // The reason need only be the start of the text: the JPEG one stops after "libjpeg: ", where
    // the library's own wording follows.
    const struct {
        std::string path;
        Vek_ImageFileFormat file_format;
        std::string why;
    } kCases[] = {
        {cut_png, VEK_PNG_FORMAT, "the file is truncated"},
        {cut_jpeg, VEK_JPEG_FORMAT, "the file is truncated; libjpeg: "},
        {tiled, VEK_TIFF_FORMAT, "tiled TIFF files are not supported (strips are)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        const io_test::Bytes before = io_test::read_bytes(c.path);
        Vek_ImageWriteControl upper = io_test::write_control(field, 0, 1, 1);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_write(c.path.c_str(), c.file_format, field, &upper), 0);
        // A refused field must leave the file byte for byte as it was, even one that is already
        // cut short.
        EXPECT_EQ(io_test::read_bytes(c.path), before);
        const vek_test::TraceEntry oldest = vek_test::trace().back();
        EXPECT_EQ(oldest.code, VEK_ERR_FILE_DATA);
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // when the message begins with the expected words and npos otherwise.
        EXPECT_EQ(oldest.message.rfind(refused + c.why, 0), 0u) << oldest.message;
    }
    // The list of images to free ends at the null pointer, which must stay last.
    vek_image_free_va(field, frame, nullptr);
}

// A look at the frame that cannot have the memory to read it is told as memory, never as a damaged frame: each
// allocation of the field's write fails in turn, and every refusal keeps the file and names memory.
TEST(RefusalReasons, AFrameLookWithoutMemoryIsToldAsMemory) {
    vek_test::TraceOn trace_on;
    io_test::ScratchFolder folder;
    Vek_Image* frame = io_test::random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 6, 8, 1);
    Vek_Image* field = io_test::random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 3, 8, 2);
    const std::string path = folder.file("frame.png");
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_PNG_FORMAT, frame, nullptr), 1);
    const io_test::Bytes before = io_test::read_bytes(path);
    Vek_ImageWriteControl upper = io_test::write_control(field, 0, 1, 1);
    int told_as_memory = 0;
    // Each turn makes a later allocation fail: the first, then the second, and so on. Once the
    // countdown exceeds the number of allocations the write makes, nothing fails, the write
    // succeeds and the loop ends.
    for (int64_t countdown = 1;; ++countdown) {
        SCOPED_TRACE("allocation " + std::to_string(countdown));
        // Stops the test if the write keeps failing for some other reason, which would otherwise
        // loop for ever.
        ASSERT_LT(countdown, 1000) << "the write never succeeded";
        vek_err_flush_trace();
        vek_detail::set_allocation_failure(countdown);
        const int written = vek_image_write(path.c_str(), VEK_PNG_FORMAT, field, &upper);
        // Turned off before the result is looked at, so that a countdown not yet used up cannot
        // fail an allocation made by the checks below or by the next turn.
        vek_detail::set_allocation_failure(0);
        // Leaves before the comparison with the earlier bytes, since a write that succeeds has
        // merged the field and changed the file.
        if (written) break;
        EXPECT_EQ(io_test::read_bytes(path), before);
        const vek_test::TraceEntry oldest = vek_test::trace().back();
        EXPECT_EQ(oldest.code, VEK_ERR_NO_MEMORY) << oldest.message;
        // Adds 1 when the message starts with these words. It is a count and not a check on each
        // turn, because an allocation may also fail outside the look at the frame and be told in
        // other words, with the same code.
        told_as_memory += oldest.message.find("the memory to read the frame the file holds") == 0;
    }
    // At least one failure must have struck during the look at the frame; otherwise the loop could
    // pass without ever reaching the case this test is for.
    EXPECT_GT(told_as_memory, 0);
    vek_image_free_va(field, frame, nullptr);
}
