// The TIFF reader's bounds against the file: each strip lies within the file and could decode to its own rows;
// strips may share data; every valid file that other tools write still reads.
#include <tiffio.h>

#include "io_test_support.h"

using namespace io_test;

namespace {

// A grey 8-bit uncompressed TIFF of `row.size()` x `height` in strips of one row that all point at the same
// bytes (libtiff and ImageMagick read it: nothing says strips may not share data). Little-endian, written by
// hand: libtiff's writer gives every strip data of its own. `compression` is only written into the header.
Bytes shared_strip_tiff(uint32_t height, const Bytes& row, uint16_t compression = COMPRESSION_NONE) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint32_t entry_count = 9, directory_end = 8 + 2 + 12 * entry_count + 4;
    const uint32_t offsets_at = directory_end, counts_at = offsets_at + 4 * height, data_at = counts_at + 4 * height;
    const uint32_t width = uint32_t(row.size());
    // A tag of one value holds it in place of an offset.
    const uint32_t offsets = height == 1 ? data_at : offsets_at, counts = height == 1 ? width : counts_at;
    const Entry entries[entry_count] = {{256, 4, 1, width},      {257, 4, 1, height},     {258, 3, 1, 8},
                                        {259, 3, 1, compression}, {262, 3, 1, 1},          {273, 4, height, offsets},
                                        {277, 3, 1, 1},          {278, 4, 1, 1},          {279, 4, height, counts}};
    Bytes b{'I', 'I', 42, 0};
    auto put = [&b](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b.push_back(uint8_t(v >> (8 * k)));
    };
    put(8, 4), put(entry_count, 2);
    for (const Entry& e : entries) put(e.tag, 2), put(e.type, 2), put(e.count, 4), put(e.value, 4);
    put(0, 4);
    for (uint32_t s = 0; s < height; ++s) put(data_at, 4);
    for (uint32_t s = 0; s < height; ++s) put(width, 4);
    b.insert(b.end(), row.begin(), row.end());
    return b;
}

} // namespace

TEST(TiffBounds, StripsThatShareOneBlockOfData) {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("shared.tif");
    Bytes row(4000);
    for (size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(x * 7);
    write_bytes(path, shared_strip_tiff(4000, row));
    ASSERT_LT(read_bytes(path).size(), 40000u);
    int status = -1;
    EXPECT_EQ(run("identify-im6.q16 -format '%wx%h' '" + path + "'", &status), "4000x4000");
    EXPECT_EQ(status, 0);

    Vek_Image* image = vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->height, 4000u);
    for (uint32_t r : {0u, 1u, 2345u, 3999u}) EXPECT_EQ(row_bytes(image, r), row) << "row " << r;
    vek_image_free(image);
    TIFFSetWarningHandler(warnings);
}

// A file cut inside its pixels is truncated (as a DPX file cut so is), refused before the frame is formed, whether
// or not its compression has a fixed worst-case expansion; the header still reads.
TEST(TiffBounds, StripsBeyondTheFileAreTruncated) {
    TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr), warnings = TIFFSetWarningHandler(nullptr);
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string whole = folder.file("whole.tif"), cut = folder.file("cut.tif");
    const Bytes row(300, 9);
    Bytes bytes = shared_strip_tiff(1, row); // one strip of one row: the pixels end the file
    write_bytes(whole, bytes);
    Vek_Image* image = vek_image_read(whole.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
    EXPECT_NE(image, nullptr);
    vek_image_free(image);

    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZMA, COMPRESSION_ZSTD}) {
        bytes = shared_strip_tiff(1, row, compression);
        bytes.resize(bytes.size() - 100);
        write_bytes(cut, bytes);
        Vek_ImageHeaderInfo info;
        const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
        EXPECT_EQ(vek_image_read(cut.c_str(), VEK_TIFF_FORMAT, nullptr, &header, &info), VEK_HEADER_ONLY_RESULT);
        EXPECT_EQ(info.width, 300u);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_read(cut.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr), nullptr) << compression;
        EXPECT_EQ(reader_error().code, VEK_ERR_TRUNCATED_FILE) << compression;
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
}

// Files of every compression the bounds cover, as ImageMagick, tiffcp and OpenImageIO write them, read as the
// uncompressed file does (JPEG: its size): a flat picture compresses as far as each method goes.
TEST(TiffBounds, ValidFilesOfOtherToolsRead) {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    ScratchFolder folder;
    const std::string dir = folder.file("");
    int status = -1;
    run("cd '" + dir + "' && convert-im6.q16 -size 1500x1200 xc:gray40 -depth 8 -type TrueColor -compress None "
        "flat.tif && convert-im6.q16 -size 300x200 gradient:red-blue -depth 16 -compress None ramp.tif",
        &status);
    ASSERT_EQ(status, 0);
    for (const char* stem : {"flat", "ramp"}) {
        const std::string plain = dir + stem + ".tif";
        Vek_Image* expected = vek_image_read(plain.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
        ASSERT_NE(expected, nullptr) << stem;
        const std::string in = "'" + plain + "' ", out = "'" + dir + stem;
        const struct {
            const char* name;
            std::string command;
            bool lossy;
        } files[] = {
            {"im-lzw", "convert-im6.q16 " + in + "-type TrueColor -compress LZW " + out + "-im-lzw.tif'", false},
            {"im-zip", "convert-im6.q16 " + in + "-type TrueColor -compress Zip -quality 95 " + out + "-im-zip.tif'",
             false},
            {"im-rle", "convert-im6.q16 " + in + "-type TrueColor -compress RLE " + out + "-im-rle.tif'", false},
            {"tiffcp-none", "tiffcp -c none " + in + out + "-tiffcp-none.tif'", false},
            {"tiffcp-lzw", "tiffcp -c lzw " + in + out + "-tiffcp-lzw.tif'", false},
            {"tiffcp-zip", "tiffcp -c zip:p9 " + in + out + "-tiffcp-zip.tif'", false},
            {"tiffcp-packbits", "tiffcp -c packbits " + in + out + "-tiffcp-packbits.tif'", false},
            // One strip for the whole frame: near each method's largest ratio (Deflate 1,025:1, PackBits 62:1).
            {"tiffcp-one-strip-zip", "tiffcp -s -r 100000 -c zip:p9 " + in + out + "-tiffcp-one-strip-zip.tif'", false},
            {"tiffcp-one-strip-lzw", "tiffcp -s -r 100000 -c lzw " + in + out + "-tiffcp-one-strip-lzw.tif'", false},
            {"tiffcp-one-strip-packbits",
             "tiffcp -s -r 100000 -c packbits " + in + out + "-tiffcp-one-strip-packbits.tif'", false},
            {"oiio-lzw", "oiiotool " + in + "--compression lzw -o " + out + "-oiio-lzw.tif'", false},
            {"oiio-zip", "oiiotool " + in + "--compression zip -o " + out + "-oiio-zip.tif'", false},
            {"oiio-packbits", "oiiotool " + in + "--compression packbits -o " + out + "-oiio-packbits.tif'", false},
            {"tiffcp-jpeg", "tiffcp -c jpeg:r " + in + out + "-tiffcp-jpeg.tif'", true},
            {"im-jpeg", "convert-im6.q16 " + in + "-depth 8 -type TrueColor -compress JPEG " + out + "-im-jpeg.tif'",
             true},
        };
        for (const auto& f : files) {
            // JPEG strips take 8-bit samples only.
            if (f.lossy && std::string(stem) == "ramp") continue;
            SCOPED_TRACE(std::string(stem) + " " + f.name);
            run(f.command + " 2>&1", &status);
            ASSERT_EQ(status, 0) << f.command;
            const std::string path = dir + stem + "-" + f.name + ".tif";
            Vek_Image* read = vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
            if (f.lossy) {
                ASSERT_NE(read, nullptr);
                EXPECT_EQ(read->width, expected->width);
                EXPECT_EQ(read->height, expected->height);
            } else {
                expect_same(read, expected);
            }
            vek_image_free(read);
        }
        vek_image_free(expected);
    }
    TIFFSetWarningHandler(warnings);
}
