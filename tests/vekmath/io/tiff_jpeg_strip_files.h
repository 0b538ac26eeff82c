// What the tests of a TIFF file's JPEG strips share: libtiff's own decoding as the oracle of the pixels, a read
// with its notes, and files whose JPEG strips a test writes or edits as they stand.
#pragma once

#include <tiffio.h>

#include <functional>
#include <string>
#include <vector>

#include "io_test_support.h"
#include "support/tiff_strip_copy.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/tiff_io.h"

namespace tiff_jpeg_test {

using io_test::Bytes;
using io_test::row_bytes;

// The frame as libtiff decodes it (YCbCr JPEG strips converted to RGB), samples interleaved. With `every` given, a
// file or scanline libtiff cannot read is no test failure: `every` says whether it read them all.
inline std::vector<Bytes> libtiff_rows(const std::string& path, bool* every = nullptr) {
    std::vector<Bytes> rows;
    if (every) *every = true;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) {
        if (every) *every = false;
        else ADD_FAILURE() << "libtiff cannot open " << path;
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
            const bool read = TIFFReadScanline(tiff, scanline.data(), r, s) >= 0;
            if (every) *every = *every && read;
            else EXPECT_TRUE(read) << path << " row " << r;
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

inline void expect_rows(const Vek_Image* image, const std::vector<Bytes>& rows) {
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->height, rows.size());
    for (uint32_t r = 0; r < image->height; ++r) ASSERT_EQ(row_bytes(image, r), rows[r]) << "row " << r;
}

inline void copy_with_strips(const std::string& from, const std::string& to,
                             const std::function<void(uint32_t, Bytes*)>& edit) {
    ASSERT_TRUE(test_support::copy_tiff_strips(from, to, edit));
}

// Offset of the JPEG marker `marker` in a strip, found by walking the header segments.
inline size_t segment_at(const Bytes& b, uint8_t marker) {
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
inline void write_tagged_jpeg_strips(const std::string& path, const StripTags& tags,
                                     const std::vector<Bytes>& strips) {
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
inline void write_jpeg_strips_tiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples,
                                   uint16_t bits, const std::vector<Bytes>& strips) {
    StripTags tags;
    tags.width = width, tags.height = height, tags.samples = samples, tags.bits = bits;
    tags.rows_per_strip = uint32_t((height + strips.size() - 1) / strips.size());
    tags.photometric = samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    write_tagged_jpeg_strips(path, tags, strips);
}

// A JPEG-compressed TIFF as libtiff writes it: YCbCr in strips of 16 rows, the JPEG tables in their own tag.
inline void write_libtiff_jpeg_tiff(const std::string& path, uint32_t width, uint32_t height) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr) << path;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    Bytes row(size_t(width) * 3);
    for (uint32_t r = 0; r < height; ++r) {
        for (size_t k = 0; k < row.size(); ++k) row[k] = static_cast<unsigned char>(k * 3 + r * 5);
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), r, 0), 1);
    }
    TIFFClose(tiff);
}

} // namespace tiff_jpeg_test
