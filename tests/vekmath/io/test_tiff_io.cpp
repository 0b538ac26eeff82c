// TIFF files: every layout written and read back, the tags as tiffinfo shows them, files libtiff's tools
// write (separate planes, LZW, Deflate, tiles), fields merged into a frame, and refusals.
#include "support/child_exit.h"
#include "io_test_support.h"
#include "vekmath/image/io/jpeg_io.h"
#include "vekmath/image/io/tiff_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

TEST(TiffFiles, EveryLayoutAndWhatOtherToolsMakeOfIt) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string ours = folder.file("ours.tif"), theirs = folder.file("theirs.tif");
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_GLA, VEK_FORMAT_RGB, VEK_FORMAT_RGBA})
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F}) {
            SCOPED_TRACE(testing::Message() << format << "/" << type);
            Vek_Image* image = random_image(format, type, 5, 7, 6, 4);
            ASSERT_EQ(vek_image_format_type_supported(VEK_TIFF_FORMAT, format, type, nullptr), 1);
            ASSERT_EQ(vek_image_write(ours.c_str(), VEK_TIFF_FORMAT, image, nullptr), 1);
            Vek_Image* read = vek_image_read(ours.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
            expect_same(read, image);
            vek_image_free(read);
            // libtiff's own tools re-write it: separate planes (tiffcp makes them of 8-bit samples only), LZW
            // and Deflate read back the same.
            for (const char* options : {"-p separate", "-c lzw", "-c zip"}) {
                SCOPED_TRACE(options);
                if (options[1] == 'p' && type != VEK_TYPE_UC) continue;
                int status = -1;
                run("tiffcp " + std::string(options) + " '" + ours + "' '" + theirs + "' 2>&1", &status);
                ASSERT_EQ(status, 0);
                read = vek_image_read(theirs.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
                expect_same(read, image);
                vek_image_free(read);
            }
            vek_image_free(image);
        }
    Vek_Image* rgba = random_image(VEK_FORMAT_RGBA, VEK_TYPE_F, 2, 3, 1);
    ASSERT_EQ(vek_image_write(ours.c_str(), VEK_TIFF_FORMAT, rgba, nullptr), 1);
    const std::string info = run("tiffinfo '" + ours + "' 2>&1");
    for (const char* tag : {"Image Width: 3 Image Length: 2", "Bits/Sample: 32", "Sample Format: IEEE floating point",
                            "Samples/Pixel: 4", "Extra Samples: 1<unassoc-alpha>", "Min Sample Value: 0",
                            "Max Sample Value: 1", "Orientation: row 0 top, col 0 lhs",
                            "Planar Configuration: single image plane", "Photometric Interpretation: RGB color"})
        EXPECT_NE(info.find(tag), std::string::npos) << tag << "\n" << info;
    vek_image_free(rgba);
}

TEST(TiffFiles, FieldsAndPlacement) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("frame.tif");
    Vek_Image* upper = random_image(VEK_FORMAT_RGB, VEK_TYPE_US, 3, 4, 1);
    Vek_Image* lower = random_image(VEK_FORMAT_RGB, VEK_TYPE_US, 3, 4, 2);
    Vek_ImageWriteControl upper_control = write_control(upper, 0, 1, 1), lower_control = write_control(lower, 0, 1, 0);
    ASSERT_EQ(vek_write_tiff_image(path.c_str(), upper, &upper_control), 1);
    Vek_Image* frame = vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->height, 6u);
    EXPECT_EQ(row_bytes(frame, 1), Bytes(24, 0));
    vek_image_free(frame);
    ASSERT_EQ(vek_write_tiff_image(path.c_str(), lower, &lower_control), 1);
    frame = vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    for (uint32_t r = 0; r < 6; ++r) EXPECT_EQ(row_bytes(frame, r), row_bytes(r % 2 ? lower : upper, r / 2)) << r;
    const Vek_ImageReadControl flipped_upper = read_control(1, 1, 1);
    Vek_Image* field = vek_read_tiff_image(path.c_str(), nullptr, &flipped_upper, nullptr);
    expect_rows(field, upper, {2, 1, 0});
    vek_image_free_va(field, frame, lower, upper, nullptr);
}

// The file libtiff's scanline writer makes with the tags of `ours` and the given rows, in file order.
Bytes scanline_file(const std::string& ours, const std::string& path, const std::vector<const unsigned char*>& rows) {
    TIFF* in = TIFFOpen(ours.c_str(), "r");
    TIFF* out = TIFFOpen(path.c_str(), "w");
    uint32_t width = 0, length = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &length);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, length);
    for (ttag_t tag : {TIFFTAG_PLANARCONFIG, TIFFTAG_ORIENTATION, TIFFTAG_PHOTOMETRIC, TIFFTAG_SAMPLESPERPIXEL,
                       TIFFTAG_SAMPLEFORMAT, TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE, TIFFTAG_BITSPERSAMPLE}) {
        uint16_t value = 0;
        if (TIFFGetField(in, tag, &value)) TIFFSetField(out, tag, value);
    }
    uint16_t extra_count = 0, *extra = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extra_count, &extra))
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extra_count, extra);
    for (uint32_t i = 0; i < rows.size(); ++i) TIFFWriteScanline(out, const_cast<unsigned char*>(rows[i]), i, 0);
    TIFFClose(out);
    TIFFClose(in);
    return read_bytes(path);
}

TEST(TiffFiles, StripsWrittenInBlocksEqualScanlineWrites) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string ours = folder.file("ours.tif"), theirs = folder.file("theirs.tif");
    struct Size {
        uint32_t height, width;
    } const sizes[] = {{5, 37}, {70, 2051}}; // odd widths; the large one spans several blocks
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_GLA, VEK_FORMAT_RGB, VEK_FORMAT_RGBA})
        for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F})
            for (const Size& size : sizes)
                for (uint32_t padding : {0u, 12u}) // rows one after the other, and a strided view
                    for (int flip : {0, 1})
                        for (int field : {0, 1}) {
                            SCOPED_TRACE(testing::Message() << format << "/" << type << " " << size.width << " pad "
                                                            << padding << " flip " << flip << " field " << field);
                            Vek_Image* image = random_image(format, type, size.height, size.width, 8, padding);
                            Vek_ImageWriteControl control = write_control(image, flip, field, 1);
                            std::remove(ours.c_str());
                            ASSERT_EQ(vek_write_tiff_image(ours.c_str(), image, &control), 1);
                            const uint64_t row_bytes = vek_image_min_stride(format, type, size.width, 0);
                            const Bytes zeros(row_bytes, 0);
                            std::vector<const unsigned char*> rows;
                            for (uint32_t r = 0; r < size.height; ++r) {
                                rows.push_back(image->rows[flip ? size.height - 1 - r : r]);
                                if (field) rows.push_back(zeros.data()); // the lower field of a new file
                            }
                            EXPECT_EQ(read_bytes(ours), scanline_file(ours, theirs, rows));
                            vek_image_free(image);
                        }
}

// The reader reads a frame's strips through a window read ahead of them: frames of 1.8 MB whose strips, small and
// large, plain and Deflate-compressed, lie across the window's edges, read whole by path and by descriptor.
TEST(TiffFiles, StripsAcrossTheReadWindowReadWhole) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("strips.tif");
    const uint32_t width = 1000, height = 300;
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_US, height, width, 17);
    for (const uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_ADOBE_DEFLATE)})
        for (const uint32_t rows_per_strip : {1u, 7u, 100u, height}) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << ", " << rows_per_strip
                                            << " rows a strip");
            TIFF* tiff = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(tiff, nullptr);
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
            bool written = true;
            for (uint32_t r = 0; r < height; ++r)
                written = written && TIFFWriteScanline(tiff, image->rows[r], r, 0) >= 0;
            TIFFClose(tiff);
            ASSERT_TRUE(written);
            Vek_Image* by_path = vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr);
            expect_same(by_path, image);
            const int fd = open(path.c_str(), O_RDONLY);
            Vek_Image* by_descriptor = vek_read_tiff_image_fd(fd, "strips.tif", nullptr, nullptr, nullptr);
            close(fd);
            expect_same(by_descriptor, image);
            vek_image_free_va(by_path, by_descriptor, nullptr);
        }
    vek_image_free(image);
}

// A grey frame of 16 x 4 whose one JPEG strip is a picture of 8 x 4 in the value 100: libtiff warns and decodes
// the first 8 columns of each row only.
void write_narrow_jpeg_tiff(const std::string& path, uint16_t planes) {
    Vek_Image* narrow = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 4, 8, 8, 1, nullptr, 0, nullptr, 0);
    for (uint32_t r = 0; r < 4; ++r) std::memset(narrow->rows[r], 100, 8);
    FILE* stream = tmpfile();
    ASSERT_EQ(vek_write_jpeg_image_stream(stream, narrow, 1, nullptr), 1);
    Bytes jpeg(size_t(std::ftell(stream)));
    rewind(stream);
    ASSERT_EQ(std::fread(jpeg.data(), 1, jpeg.size(), stream), jpeg.size());
    std::fclose(stream);
    vek_image_free(narrow);
    write_grey_strip_tiff(path, 16, 4, COMPRESSION_JPEG, jpeg, planes);
}

TEST(TiffFiles, ColumnsANarrowJpegStripLeavesAreZero) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("narrow.tif");
    const Bytes stale(16, 0xEE);
    auto expect_row = [](const Bytes& row) {
        ASSERT_EQ(row.size(), 16u);
        for (uint32_t x = 0; x < 8; ++x) EXPECT_NEAR(row[x], 100, 2) << x;
        EXPECT_EQ(Bytes(row.begin() + 8, row.end()), Bytes(8, 0));
    };
    for (uint16_t planes : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
        SCOPED_TRACE(planes);
        write_narrow_jpeg_tiff(path, planes);
        Vek_Image* image = vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr);
        ASSERT_NE(image, nullptr);
        for (uint32_t r = 0; r < 4; ++r) expect_row(row_bytes(image, r));
        // Into the caller's frame, whole and one field at a time; the other field's rows stay.
        for (uint32_t r = 0; r < 4; ++r) std::memset(image->rows[r], 0xEE, 16);
        ASSERT_EQ(vek_read_tiff_image(path.c_str(), image, nullptr, nullptr), image);
        for (uint32_t r = 0; r < 4; ++r) expect_row(row_bytes(image, r));
        for (uint32_t r = 0; r < 4; ++r) std::memset(image->rows[r], 0xEE, 16);
        const Vek_ImageReadControl upper = read_control(0, 1, 1, 1);
        ASSERT_EQ(vek_read_tiff_image(path.c_str(), image, &upper, nullptr), image);
        for (uint32_t r = 0; r < 4; ++r) {
            if (r % 2) EXPECT_EQ(row_bytes(image, r), stale) << r;
            else expect_row(row_bytes(image, r));
        }
        vek_image_free(image);
    }
}

// Marks a TIFF file's grey as min-is-white, its samples left as they are, as tiffset would.
void mark_min_is_white(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r+");
    ASSERT_NE(tiff, nullptr) << path;
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(TIFFRewriteDirectory(tiff), 1);
    TIFFClose(tiff);
}

// Min-is-white grey of 8 and 16 bits reads as maxval - stored, whatever the planes and compression, its alpha as
// stored; 32-bit floats have no maxval and read as stored, as ImageMagick and OpenImageIO read them. libtiff's RGBA
// interface and ImageMagick read the grey files alike.
TEST(TiffFiles, MinIsWhiteGreyReadsAsMaxvalMinusStored) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string ours = folder.file("ours.tif"), path = folder.file("white.tif");
    const struct {
        const char* name;
        uint32_t format, type;
        const char* rewrite; // tiffcp's options, or null for our own file
    } kCases[] = {
        {"8-bit grey", VEK_FORMAT_GL, VEK_TYPE_UC, nullptr},
        {"16-bit grey", VEK_FORMAT_GL, VEK_TYPE_US, nullptr},
        {"8-bit grey-alpha", VEK_FORMAT_GLA, VEK_TYPE_UC, nullptr},
        {"16-bit grey-alpha, LZW", VEK_FORMAT_GLA, VEK_TYPE_US, "-c lzw"},
        {"8-bit grey-alpha, separate planes", VEK_FORMAT_GLA, VEK_TYPE_UC, "-p separate"},
        {"8-bit grey, JPEG strips", VEK_FORMAT_GL, VEK_TYPE_UC, "-c jpeg -r 8"},
        {"float grey", VEK_FORMAT_GL, VEK_TYPE_F, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Vek_Image* image = random_image(c.format, c.type, 16, 13, 3);
        ASSERT_EQ(vek_image_write(ours.c_str(), VEK_TIFF_FORMAT, image, nullptr), 1);
        int status = 0;
        run(c.rewrite ? "tiffcp " + std::string(c.rewrite) + " '" + ours + "' '" + path + "' 2>&1"
                      : "cp '" + ours + "' '" + path + "'",
            &status);
        ASSERT_EQ(status, 0);
        Vek_Image* black = vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr); // as stored
        mark_min_is_white(path);
        Vek_Image* white = vek_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr);
        ASSERT_NE(black, nullptr);
        ASSERT_NE(white, nullptr);
        const uint32_t samples = c.format == VEK_FORMAT_GLA ? 2 : 1;
        for (uint32_t r = 0; r < white->height; ++r)
            for (uint32_t k = 0; k < white->width * samples; ++k) {
                const bool grey = k % samples == 0 && c.type != VEK_TYPE_F;
                if (c.type == VEK_TYPE_US) {
                    const uint16_t stored = reinterpret_cast<const uint16_t*>(black->rows[r])[k];
                    ASSERT_EQ(reinterpret_cast<const uint16_t*>(white->rows[r])[k], grey ? 65535 - stored : stored)
                        << r << "," << k;
                } else if (c.type == VEK_TYPE_UC) {
                    const uint8_t stored = black->rows[r][k];
                    ASSERT_EQ(white->rows[r][k], grey ? 255 - stored : stored) << r << "," << k;
                }
            }
        if (c.type == VEK_TYPE_F) expect_same(white, black);
        if (c.format == VEK_FORMAT_GL && c.type == VEK_TYPE_UC) {
            // libtiff's RGBA interface: bottom row first, grey in every colour.
            std::vector<uint32_t> rgba(size_t(white->width) * white->height);
            TIFF* tiff = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tiff, nullptr);
            ASSERT_EQ(TIFFReadRGBAImage(tiff, white->width, white->height, rgba.data(), 0), 1);
            TIFFClose(tiff);
            for (uint32_t r = 0; r < white->height; ++r)
                for (uint32_t x = 0; x < white->width; ++x)
                    ASSERT_EQ(TIFFGetR(rgba[size_t(white->height - 1 - r) * white->width + x]), white->rows[r][x])
                        << r << "," << x;
        }
        if (c.format == VEK_FORMAT_GL && c.type == VEK_TYPE_US) {
            const Bytes theirs = text_bytes(run("convert-im6.q16 '" + path + "' -endian LSB -depth 16 gray:-"));
            ASSERT_EQ(theirs.size(), size_t(white->width) * white->height * 2);
            for (uint32_t r = 0; r < white->height; ++r)
                EXPECT_EQ(row_bytes(white, r), Bytes(theirs.begin() + std::ptrdiff_t(r * white->width * 2),
                                                     theirs.begin() + std::ptrdiff_t((r + 1) * white->width * 2)))
                    << r;
        }
        vek_image_free_va(white, black, image, nullptr);
    }
}

TEST(TiffFiles, Refusals) {
    QuietTiff quiet;
    TraceOn trace_on;
    ScratchFolder folder;
    // A refused write leaves the file there untouched.
    const std::string path = folder.file("kept.tif");
    write_bytes(path, text_bytes("precious"));
    Vek_Image* bgr = random_image(VEK_FORMAT_BGR, VEK_TYPE_UC, 2, 2, 1);
    EXPECT_EQ(vek_image_write(path.c_str(), VEK_TIFF_FORMAT, bgr, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_ILLEGAL_IMAGE_FORMAT);
    EXPECT_EQ(read_bytes(path), text_bytes("precious"));
    // An image without rows or columns would give a directory without strips, which nothing opens.
    for (const auto& size : {std::make_pair(0u, 3u), std::make_pair(2u, 0u)}) {
        Vek_Image* empty = random_image(VEK_FORMAT_RGB, VEK_TYPE_US, size.first, size.second, 1);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_write(path.c_str(), VEK_TIFF_FORMAT, empty, nullptr), 0);
        EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_INCOMPATIBLE);
        EXPECT_EQ(read_bytes(path), text_bytes("precious"));
        vek_image_free(empty);
    }
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_format_type_supported(VEK_TIFF_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_D, nullptr), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);

    Vek_Image* grey = random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 4, 16, 2);
    const std::string source = folder.file("grey.tif"), other = folder.file("other.tif");
    ASSERT_EQ(vek_image_write(source.c_str(), VEK_TIFF_FORMAT, grey, nullptr), 1);
    struct Case {
        const char* what;
        std::string command;
        int code;
    } const cases[] = {
        {"one bit a sample",
         "convert-im6.q16 '" + source + "' -threshold 50% -depth 1 -type bilevel 'tiff:" + other + "'",
         VEK_ERR_ILLEGAL_TYPE},
        {"palette", "convert-im6.q16 '" + source + "' -type Palette 'tiff:" + other + "'", VEK_ERR_NOT_IMPLEMENTED},
        {"tiles", "tiffcp -t -w 16 -l 16 '" + source + "' '" + other + "'", VEK_ERR_NOT_IMPLEMENTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        run(c.command + " 2>&1", &status);
        ASSERT_EQ(status, 0);
        vek_err_flush_trace();
        EXPECT_EQ(vek_read_tiff_image(other.c_str(), nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(vek_test::trace_entry(1).code, c.code);
    }
    // Cut files fail (or read what is there) without leaks or reads past the end.
    const Bytes whole = read_bytes(source);
    for (size_t cut = 0; cut < whole.size(); cut += 9) {
        write_bytes(other, Bytes(whole.begin(), whole.begin() + long(cut)));
        vek_image_free(vek_read_tiff_image(other.c_str(), nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(vek_write_tiff_image("/dev/full", grey, nullptr), 0);
    vek_image_free_va(grey, bgr, nullptr);
}

// Places in a little-endian classic TIFF file's first directory, as file lengths that cut the file there: inside
// the entry count, just past it, amid the entries, inside the last entry, and inside each value held outside its
// entry.
std::vector<std::pair<std::string, size_t>> directory_cuts(const Bytes& file) {
    const auto u16 = [&](size_t at) { return size_t(file[at] | file[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t directory = u32(4), entries = u16(directory);
    std::vector<std::pair<std::string, size_t>> cuts = {
        {"inside the entry count", directory + 1},
        {"2 bytes past the entry count", directory + 4},
        {"amid the entries", directory + 2 + 12 * (entries / 2) + 6},
        {"inside the last entry", directory + 2 + 12 * entries - 3},
    };
    const size_t type_bytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    for (size_t k = 0; k < entries; ++k) {
        const size_t entry = directory + 2 + 12 * k, type = u16(entry + 2);
        const size_t bytes = type < 13 ? u32(entry + 4) * type_bytes[type] : 0;
        if (bytes > 4)
            cuts.push_back({"inside the value of tag " + std::to_string(u16(entry)), u32(entry + 8) + bytes / 2});
    }
    return cuts;
}

// A file cut anywhere in its first directory (which libtiff's writers put after the strips) is truncated, as a file
// cut in its header is, with the same words, whichever compression and read form: libtiff refuses such a file at
// its open as it refuses a damaged one, or passes over a tag whose value it could not read (JPEGTables) and fails
// in the strips. A whole file whose directory is damaged stays damaged.
TEST(TiffFiles, ACutInTheDirectoryIsTruncated) {
    QuietTiff quiet;
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string ours = folder.file("ours.tif"), whole = folder.file("whole.tif"), cut = folder.file("cut.tif");
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 48, 64, 4);
    ASSERT_EQ(vek_image_write(ours.c_str(), VEK_TIFF_FORMAT, image, nullptr), 1);
    const struct Read {
        const char* form;
        Vek_Image* (*read)(const std::string& path);
    } kReads[] = {
        {"by path", [](const std::string& path) {
             return vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
         }},
        {"by path, detected", [](const std::string& path) {
             return vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
         }},
        {"by descriptor", [](const std::string& path) {
             const int fd = open(path.c_str(), O_RDONLY);
             Vek_Image* read = vek_image_read_fd(fd, "cut.tif", VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
             close(fd);
             return read;
         }},
    };
    for (const char* options : {"-c none", "-c lzw -r 8", "-c jpeg -r 16"}) {
        SCOPED_TRACE(options);
        int status = -1;
        run("tiffcp " + std::string(options) + " '" + ours + "' '" + whole + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        const Bytes bytes = read_bytes(whole);
        const auto cuts = directory_cuts(bytes);
        ASSERT_GE(cuts.size(), 6u); // BitsPerSample, StripOffsets and StripByteCounts outside their entries
        for (const auto& at : cuts) {
            write_bytes(cut, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(at.second)));
            for (const Read& r : kReads) {
                SCOPED_TRACE(at.first + ", " + r.form);
                vek_err_flush_trace();
                EXPECT_EQ(r.read(cut), nullptr);
                EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_TRUNCATED);
                EXPECT_STREQ(vek_read_verdict_get()->reason, vek_io::kEndsInHeader);
            }
        }
        // Whole, with a directory of one entry (the width alone): damaged.
        Bytes damaged = bytes;
        const size_t directory = size_t(damaged[4] | damaged[5] << 8 | damaged[6] << 16 | damaged[7] << 24);
        damaged[directory] = 1, damaged[directory + 1] = 0;
        write_bytes(cut, damaged);
        for (const Read& r : kReads) {
            SCOPED_TRACE(std::string("a directory of one entry, ") + r.form);
            EXPECT_EQ(r.read(cut), nullptr);
            EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);
        }
    }
    vek_image_free(image);
}

// A cut inside a tag's value held outside its entry that the read does not need (WhitePoint, libtiff's last value
// here) is no cut in the pixels: the file reads whole, by path and by descriptor, with libtiff's harmless note that
// the tag is ignored, as tiffinfo and ImageMagick read it.
TEST(TiffFiles, ACutInsideAValueTheReadDoesNotNeedReadsWhole) {
    QuietTiff quiet;
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string whole = folder.file("whole.tif"), cut = folder.file("cut.tif");
    Vek_Image* image = random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 4, 8, 7);
    TIFF* tiff = TIFFOpen(whole.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    float white_point[2] = {0.3127f, 0.329f};
    TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white_point);
    for (uint32_t r = 0; r < 4; ++r) ASSERT_EQ(TIFFWriteScanline(tiff, image->rows[r], r, 0), 1);
    TIFFClose(tiff);
    const Bytes bytes = read_bytes(whole);
    write_bytes(cut, Bytes(bytes.begin(), bytes.end() - 8)); // half of the white point's two rationals
    for (const bool by_descriptor : {false, true}) {
        SCOPED_TRACE(by_descriptor ? "by descriptor" : "by path");
        const int fd = by_descriptor ? open(cut.c_str(), O_RDONLY) : -1;
        Vek_Image* read = by_descriptor ? vek_image_read_fd(fd, "cut.tif", VEK_TIFF_FORMAT, nullptr, nullptr, nullptr)
                                        : vek_image_read(cut.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
        if (fd >= 0) close(fd);
        ASSERT_NE(read, nullptr);
        expect_same(read, image);
        EXPECT_EQ(vek_read_notes_get()->count, 1u);
        EXPECT_EQ(vek_read_notes_get()->damaging, 0u);
        vek_image_free(read);
    }
    vek_image_free(image);
}

// A zlib stream of `data`, as a Deflate strip holds it.
Bytes deflated(const Bytes& data) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, data.data(), uLong(data.size()), 9), Z_OK);
    stream.resize(size);
    return stream;
}

// Reads `path` by path or by descriptor.
Vek_Image* read_tiff_file(const std::string& path, bool by_descriptor) {
    if (!by_descriptor) return vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
    const int fd = open(path.c_str(), O_RDONLY);
    Vek_Image* read = vek_image_read_fd(fd, "strip.tif", VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
    close(fd);
    return read;
}

// libtiff decodes a strip only as far as its rows need, and some damage it reports or passes over while its calls
// succeed. Such a read is refused as damaged, as one whose decoding error ends libtiff's call, by path and by
// descriptor: a PackBits run past its strip's end (libtiff drops its bytes with a warning), and a Deflate strip that
// inflates to more than its rows, which libtiff never reads to the end, where the stream's check fails or the stream
// ends without it; the check's note names the strip, under no module of libtiff's. A PackBits run across a row end,
// bytes after a verified stream, and bytes it inflates to past the rows are no damage.
TEST(TiffFiles, DamageThatLibtiffsCallsPassIsRefused) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("strip.tif");
    Bytes rows(16);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7 + 1);
    Bytes surplus = rows;
    surplus.push_back(9);
    Bytes bad_check = deflated(surplus), no_check = deflated(surplus), padded = deflated(rows);
    bad_check.back() ^= 1;
    no_check.resize(no_check.size() - 4);
    padded.insert(padded.end(), 6, 0);
    // Literal runs of a row each; one literal run of both rows; a first literal run of 10 bytes, after which the
    // strip's byte 9 is read as a run of 65 where 6 bytes remain; a repeated run of 20 in a strip of 16.
    Bytes packbits = {7}, overflowing = {9}, across = {15};
    packbits.insert(packbits.end(), rows.begin(), rows.begin() + 8);
    overflowing.insert(overflowing.end(), rows.begin(), rows.begin() + 8);
    for (Bytes* b : {&packbits, &overflowing}) {
        b->push_back(7);
        b->insert(b->end(), rows.begin() + 8, rows.end());
    }
    across.insert(across.end(), rows.begin(), rows.end());
    const struct {
        const char* name;
        uint16_t compression;
        Bytes strip;
        bool damaged;
    } kCases[] = {
        {"PackBits", COMPRESSION_PACKBITS, packbits, false},
        {"PackBits, a run across the row end", COMPRESSION_PACKBITS, across, false},
        {"PackBits, a literal run past the strip's end", COMPRESSION_PACKBITS, overflowing, true},
        {"PackBits, a repeated run past the strip's end", COMPRESSION_PACKBITS, {uint8_t(257 - 20), 1}, true},
        {"Deflate, the check failing after a surplus byte", COMPRESSION_ADOBE_DEFLATE, bad_check, true},
        {"Deflate, a surplus byte and no check", COMPRESSION_ADOBE_DEFLATE, no_check, true},
        {"Deflate, a surplus byte", COMPRESSION_ADOBE_DEFLATE, deflated(surplus), false},
        {"Deflate, bytes after the stream", COMPRESSION_DEFLATE, padded, false},
    };
    for (const auto& c : kCases) {
        write_grey_strip_tiff(path, 8, 2, c.compression, c.strip);
        for (const bool by_descriptor : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (by_descriptor ? ", by descriptor" : ", by path"));
            Vek_Image* read = read_tiff_file(path, by_descriptor);
            const Vek_ReadNotes& notes = *vek_read_notes_get();
            if (c.damaged) {
                EXPECT_EQ(read, nullptr);
                EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);
                EXPECT_GT(notes.damaging, 0u);
                if (c.compression != COMPRESSION_PACKBITS) {
                    EXPECT_STREQ(notes.first_damage.module, "");
                    EXPECT_EQ(std::string(notes.first_damage.text).rfind("Deflate strip 0: ", 0), 0u)
                        << notes.first_damage.text;
                }
            } else {
                ASSERT_NE(read, nullptr);
                EXPECT_EQ(row_bytes(read, 0), Bytes(rows.begin(), rows.begin() + 8));
                EXPECT_EQ(row_bytes(read, 1), Bytes(rows.begin() + 8, rows.end()));
                EXPECT_EQ(notes.count, 0u) << notes.notes[0].text;
            }
            vek_image_free(read);
        }
    }
}

// Every one-byte change of an LZMA strip whose read notes libtiff's LZMA decoding error is refused as damaged, also
// where libtiff's calls succeed with the rows wrong (LZMA's decoder reports a corrupt stream and fills the rows).
TEST(TiffFiles, AnLzmaDecodingErrorRefusesTheRead) {
    if (!TIFFIsCODECConfigured(COMPRESSION_LZMA)) GTEST_SKIP() << "this libtiff has no LZMA codec";
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string whole = folder.file("whole.tif"), changed = folder.file("changed.tif");
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 24, 32, 5);
    TIFF* tiff = TIFFOpen(whole.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 32);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 24);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZMA);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    for (uint32_t r = 0; r < 24; ++r) ASSERT_EQ(TIFFWriteScanline(tiff, image->rows[r], r, 0), 1);
    const uint64_t at = TIFFGetStrileOffset(tiff, 0), count = TIFFGetStrileByteCount(tiff, 0);
    TIFFClose(tiff);
    const Bytes bytes = read_bytes(whole);
    // Whether libtiff's own scanline calls all succeed on the file.
    const auto calls_succeed = [](const std::string& path) {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        if (!t) return false;
        Bytes line(size_t(TIFFScanlineSize(t)));
        bool all = true;
        for (uint32_t r = 0; r < 24 && all; ++r) all = TIFFReadScanline(t, line.data(), r, 0) == 1;
        TIFFClose(t);
        return all;
    };
    int noted = 0, passed_by_libtiff = 0;
    for (uint64_t k = at; k < at + count; ++k) {
        Bytes edited = bytes;
        edited[k] ^= 0x10;
        write_bytes(changed, edited);
        Vek_Image* read = vek_image_read(changed.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
        const Vek_ReadNotes& notes = *vek_read_notes_get();
        const bool lzma_error = notes.kept > 0 && notes.notes[0].error == 1 && notes.notes[0].in_pixel_data == 1 &&
                                std::strcmp(notes.notes[0].module, "LZMADecode") == 0;
        if (lzma_error) {
            SCOPED_TRACE("byte " + std::to_string(k) + " changed: " + notes.notes[0].text);
            ++noted;
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_DAMAGED);
            passed_by_libtiff += calls_succeed(changed);
        }
        vek_image_free(read);
    }
    EXPECT_GT(passed_by_libtiff, 0) << "of " << noted << " changes with an LZMA decoding error";
    vek_image_free(image);
}

// Another process empties the file and writes it again, over and over, while it is read: each read succeeds or is
// refused in words, and none ends the reading process (a file libtiff mapped into memory would lose the pages under
// the reader: SIGBUS). The reads run in a child, so that such a death is seen and does not end the tests.
TEST(TiffFiles, ReadWhileAnotherProcessEmptiesTheFile) {
    ScratchFolder folder;
    const std::string path = folder.file("emptied.tif");
    Vek_Image* frame = random_image(VEK_FORMAT_RGBA, VEK_TYPE_UC, 512, 2048, 5);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_TIFF_FORMAT, frame, nullptr), 1);
    vek_image_free(frame);
    const Bytes whole = read_bytes(path);
    const pid_t emptier = fork();
    ASSERT_GE(emptier, 0);
    if (emptier == 0) {
        // Written again a block at a time, as `cat` would: the file grows while it is read.
        const int fd = open(path.c_str(), O_WRONLY);
        for (;;) {
            if (fd < 0 || ftruncate(fd, 0) != 0) _exit(3);
            for (size_t at = 0; at < whole.size(); at += 65536) {
                const size_t count = std::min<size_t>(65536, whole.size() - at);
                if (pwrite(fd, whole.data() + at, count, off_t(at)) != ssize_t(count)) _exit(3);
            }
            usleep(3000); // the whole file stands a moment, so that reads also begin on it
        }
    }
    const pid_t reader = fork();
    if (reader == 0) {
        vek_err_set_trace(1);
        vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
        QuietTiff quiet;
        for (int k = 0; k < 100; ++k) {
            usleep(useconds_t(k * 379 % 4000)); // reads begin at every point of the rewrite
            vek_err_flush_trace();
            Vek_Image* read = vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
            if (read) {
                vek_image_free(read);
                continue;
            }
            const char* message = "";
            if (vek_err_get_error_count() > 0)
                vek_err_get_error(vek_err_get_error_count(), nullptr, nullptr, nullptr, nullptr, &message, nullptr);
            if (vek_read_verdict_get()->kind == VEK_VERDICT_NONE && !*message) _exit(2);
        }
        test_child::child_exit(0);
    }
    int status = 0;
    const bool waited = reader > 0 && waitpid(reader, &status, 0) == reader;
    kill(emptier, SIGKILL);
    int emptier_status = 0;
    waitpid(emptier, &emptier_status, 0);
    ASSERT_TRUE(waited);
    EXPECT_TRUE(WIFSIGNALED(emptier_status) && WTERMSIG(emptier_status) == SIGKILL) << "the file was not rewritten";
    ASSERT_TRUE(WIFEXITED(status)) << "a read ended the process, signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a read was refused without words";
}

} // namespace
