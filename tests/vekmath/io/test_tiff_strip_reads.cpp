// TIFF strips read as libtiff's whole-strip decode reads them, as tiffcp, tiffinfo -D and ImageMagick do: PackBits
// strips packed as one sequence, runs crossing row ends, through every placement of the rows; and Deflate strips
// judged by their rows' sum against the stream's check, without a second inflate, for every predictor, byte order
// and depth the reader takes, and with bytes after the stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "io_test_support.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"
#include "vekmath/image/io/tiff_deflate_strips.h"

namespace {

using namespace io_test;

struct Layout {
    uint32_t width, height, rows_per_strip;
    uint16_t samples = 1, bits = 8, planes = PLANARCONFIG_CONTIG, predictor = PREDICTOR_NONE;
    bool big_endian = false;
    uint16_t fill_order = FILLORDER_MSB2LSB;
};

TIFF* open_to_write(const std::string& path, const Layout& l, uint16_t compression) {
    TIFF* tiff = TIFFOpen(path.c_str(), l.big_endian ? "wb" : "wl");
    if (!tiff) return nullptr;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, l.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, l.planes);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, l.fill_order);
    if (l.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, l.predictor);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, l.rows_per_strip);
    return tiff;
}

void write_raw_strips(const std::string& path, const Layout& l, uint16_t compression,
                      const std::vector<Bytes>& strips) {
    TIFF* tiff = open_to_write(path, l, compression);
    ASSERT_NE(tiff, nullptr);
    for (uint32_t s = 0; s < strips.size(); ++s)
        ASSERT_GE(TIFFWriteRawStrip(tiff, s, const_cast<unsigned char*>(strips[s].data()), tmsize_t(strips[s].size())),
                  0);
    TIFFClose(tiff);
}

// libtiff's whole-strip decode of every strip, one after another, with libtiff's own word on it.
Bytes libtiff_decode(const std::string& path, bool* quiet) {
    Bytes pixels;
    int messages = 0;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    const auto count = [](TIFF*, void* user, const char*, const char*, va_list) {
        ++*static_cast<int*>(user);
        return 1;
    };
    TIFFOpenOptionsSetErrorHandlerExtR(options, count, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, count, &messages);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return pixels;
    const tmsize_t strip_size = TIFFStripSize(tiff);
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
        Bytes strip = Bytes(size_t(strip_size));
        const tmsize_t got = TIFFReadEncodedStrip(tiff, s, strip.data(), strip_size);
        if (got < 0) ++messages;
        pixels.insert(pixels.end(), strip.begin(), strip.begin() + std::max<tmsize_t>(got, 0));
    }
    TIFFClose(tiff);
    *quiet = messages == 0;
    return pixels;
}

// The image's rows one after another, as a contiguous file's strips decode.
Bytes pixels_of(const Vek_Image* image) {
    Bytes pixels;
    for (uint32_t r = 0; r < image->height; ++r) {
        const Bytes row = row_bytes(image, r);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

// PackBits packets, repeats of 2 to 128 equal bytes and literals otherwise, over the whole strip: runs cross row ends
// wherever they fall.
Bytes packbits_whole(const Bytes& in) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        size_t j = i;
        while (j < in.size() && j - i < 128 && in[j] == in[i]) ++j;
        if (j - i >= 2) {
            out.push_back(uint8_t(257 - (j - i)));
            out.push_back(in[i]);
        } else {
            j = i + 1;
            while (j < in.size() && j - i < 128 && !(j + 1 < in.size() && in[j] == in[j + 1])) ++j;
            out.push_back(uint8_t(j - i - 1));
            out.insert(out.end(), in.begin() + i, in.begin() + j);
        }
        i = j;
    }
    return out;
}

// A grey picture of 8 x 6, in strips of 4 rows (the last of 2), packed whole: bands of one value across row ends,
// and literal runs across them.
TEST(TiffStripReads, PackBitsRunsCrossingRowEndsReadAsLibtiffDecodesTheStrip) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("packbits.tif");
    Bytes picture(48);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = i >= 5 && i < 19 ? 90 : uint8_t(i * 11 + 3);
    std::fill(picture.begin() + 32, picture.end(), 7); // the last strip one run
    write_raw_strips(path, {8, 6, 4}, COMPRESSION_PACKBITS,
                     {packbits_whole(Bytes(picture.begin(), picture.begin() + 32)),
                      packbits_whole(Bytes(picture.begin() + 32, picture.end()))});
    bool libtiff_quiet = false;
    ASSERT_EQ(libtiff_decode(path, &libtiff_quiet), picture);
    ASSERT_TRUE(libtiff_quiet);
    // Plain rows decode straight into the image; flipped rows, a single field and separate planes through a strip.
    const struct {
        const char* name;
        Vek_ImageReadControl control;
        std::vector<uint32_t> rows;
    } kCases[] = {
        {"plain", read_control(0), {0, 1, 2, 3, 4, 5}},
        {"flipped", read_control(1), {5, 4, 3, 2, 1, 0}},
        {"the upper field", read_control(0, 1, 1), {0, 2, 4}},
        {"the lower field, flipped", read_control(1, 1, 0), {5, 3, 1}},
    };
    for (const auto& c : kCases)
        for (const bool by_descriptor : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (by_descriptor ? ", by descriptor" : ", by path"));
            const int fd = by_descriptor ? open(path.c_str(), O_RDONLY) : -1;
            Vek_Image* read = by_descriptor
                                  ? vek_image_read_fd(fd, "packbits.tif", VEK_TIFF_FORMAT, nullptr, &c.control, nullptr)
                                  : vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, &c.control, nullptr);
            if (fd >= 0) close(fd);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(vek_read_notes_get()->count, 0u) << vek_read_notes_get()->notes[0].text;
            ASSERT_EQ(read->height, c.rows.size());
            for (uint32_t r = 0; r < read->height; ++r)
                EXPECT_EQ(row_bytes(read, r),
                          Bytes(picture.begin() + c.rows[r] * 8, picture.begin() + c.rows[r] * 8 + 8))
                    << "row " << r;
            vek_image_free(read);
        }
}

// Separate planes of 16-bit RGB, big-endian, each plane's strips packed whole: the planes come back interleaved as
// libtiff decodes each plane's strips.
TEST(TiffStripReads, PackBitsPlanesPackedWholeReadAsLibtiffDecodesThem) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("planes.tif");
    const Layout layout{5, 3, 2, 3, 16, PLANARCONFIG_SEPARATE, PREDICTOR_NONE, true};
    std::vector<Bytes> strips;
    for (uint16_t plane = 0; plane < 3; ++plane)
        for (uint32_t first = 0; first < 3; first += 2) {
            Bytes strip;
            for (uint32_t i = 0; i < std::min(2u, 3 - first) * 5; ++i) {
                const uint8_t value = i % 7 < 4 ? uint8_t(40 * plane + 1) : uint8_t(i * 13 + plane);
                strip.push_back(value), strip.push_back(i % 7 < 4 ? value : uint8_t(value ^ 0x5A));
            }
            strips.push_back(packbits_whole(strip));
        }
    write_raw_strips(path, layout, COMPRESSION_PACKBITS, strips);
    bool libtiff_quiet = false;
    const Bytes planes = libtiff_decode(path, &libtiff_quiet); // plane after plane, native 16-bit samples
    ASSERT_TRUE(libtiff_quiet);
    ASSERT_EQ(planes.size(), 3u * 15 * 2);
    Vek_Image* read = vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(vek_read_notes_get()->count, 0u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            for (uint32_t plane = 0; plane < 3; ++plane) {
                uint16_t expected, got;
                std::memcpy(&expected, &planes[(plane * 15 + y * 5 + x) * 2], 2);
                std::memcpy(&got, read->rows[y] + (x * 3 + plane) * 2, 2);
                EXPECT_EQ(got, expected) << "row " << y << ", column " << x << ", plane " << plane;
            }
    vek_image_free(read);
}

// A Deflate file written by libtiff, its strips then rewritten with `after` bytes after each zlib stream.
void write_deflate(const std::string& path, const Layout& l, const Bytes& pixels, size_t after) {
    const std::string encoded = path + ".encoded";
    TIFF* tiff = open_to_write(encoded, l, COMPRESSION_ADOBE_DEFLATE);
    ASSERT_NE(tiff, nullptr);
    const uint64_t row = uint64_t(l.width) * l.samples * l.bits / 8;
    for (uint32_t s = 0, first = 0; first < l.height; ++s, first += l.rows_per_strip) {
        // A copy: libtiff swaps the bytes it is given in place.
        Bytes rows(pixels.begin() + first * row,
                   pixels.begin() + (first + std::min(l.rows_per_strip, l.height - first)) * row);
        ASSERT_GE(TIFFWriteEncodedStrip(tiff, s, rows.data(), tmsize_t(rows.size())), 0);
    }
    TIFFClose(tiff);
    tiff = TIFFOpen(encoded.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::vector<Bytes> strips(TIFFNumberOfStrips(tiff));
    for (uint32_t s = 0; s < strips.size(); ++s) {
        strips[s].resize(size_t(TIFFRawStripSize(tiff, s)));
        TIFFReadRawStrip(tiff, s, strips[s].data(), tmsize_t(strips[s].size()));
        for (size_t k = 0; k < after; ++k) strips[s].push_back(uint8_t(k * 29 + s));
    }
    TIFFClose(tiff);
    write_raw_strips(path, l, COMPRESSION_ADOBE_DEFLATE, strips);
}

// Every Deflate strip the reader takes whose check stands at its end, or up to 64 bytes before it, is judged by
// its rows' sum alone: read as libtiff decodes it, with no note and no second inflate. 65 bytes after the stream
// cost a second inflate a strip, and read the same.
TEST(TiffStripReads, DeflateStripsAreJudgedWithoutASecondInflate) {
    QuietTiff quiet;
    ScratchFolder folder;
    const std::string path = folder.file("deflate.tif");
    struct Case {
        uint16_t bits, predictor;
        bool big_endian;
        uint16_t fill_order;
    };
    std::vector<Case> cases;
    for (const uint16_t bits : {8, 16, 32})
        for (const uint16_t predictor : {PREDICTOR_NONE, PREDICTOR_HORIZONTAL, PREDICTOR_FLOATINGPOINT})
            for (const bool big_endian : {false, true})
                if (predictor != PREDICTOR_FLOATINGPOINT || bits == 32)
                    cases.push_back({bits, predictor, big_endian, FILLORDER_MSB2LSB});
    cases.push_back({8, PREDICTOR_HORIZONTAL, false, FILLORDER_LSB2MSB}); // bits reversed in every byte
    std::mt19937 random(5);
    for (const Case& c : cases)
        for (const size_t after : {0, 1, 16, 64, 65}) {
            SCOPED_TRACE(testing::Message() << c.bits << " bits, predictor " << c.predictor
                                            << (c.big_endian ? ", big-endian" : ", little-endian") << ", fill order "
                                            << c.fill_order << ", " << after << " bytes after the stream");
            const Layout layout{37, 10, 4, 3, c.bits, PLANARCONFIG_CONTIG, c.predictor, c.big_endian, c.fill_order};
            Bytes pixels(size_t(37) * 10 * 3 * c.bits / 8);
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 5 == 0 ? random() : i / 7);
            write_deflate(path, layout, pixels, after);
            bool libtiff_quiet = false;
            const Bytes decoded = libtiff_decode(path, &libtiff_quiet);
            ASSERT_TRUE(libtiff_quiet);
            ASSERT_EQ(decoded.size(), pixels.size());
            const uint64_t inflated_before = vek_tiff_deflate::strips_inflated_again();
            Vek_Image* read = vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(pixels_of(read), decoded);
            EXPECT_EQ(vek_read_notes_get()->count, 0u) << vek_read_notes_get()->notes[0].text;
            EXPECT_EQ(vek_tiff_deflate::strips_inflated_again() - inflated_before, after > 64 ? 3u : 0u);
            vek_image_free(read);
        }
}

} // namespace
