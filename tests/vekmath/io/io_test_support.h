// Helpers shared by the image file tests: a scratch folder, file bytes, random images, pixel comparison and
// running the oracle tools.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/io/image_io.h"

namespace io_test {

using Bytes = std::vector<unsigned char>;

// A folder of its own for the life of a test.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/vek_io_test_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// libtiff's process-wide handlers off for a scope: the files the tests damage would fill their output.
struct QuietTiff {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    QuietTiff() = default;
    QuietTiff(const QuietTiff&) = delete;
    QuietTiff& operator=(const QuietTiff&) = delete;
    ~QuietTiff() {
        TIFFSetWarningHandler(warnings);
        TIFFSetErrorHandler(errors);
    }
};

inline void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An image of random pixels (one-bit rows keep the bits past the width clear).
inline Vek_Image* random_image(uint32_t format, uint32_t type, uint32_t height, uint32_t width, unsigned seed,
                               uint32_t padding = 0) {
    const uint64_t stride = vek_image_min_stride(format, type, width, 0) + padding;
    Vek_Image* image =
        vek_image_form_gen(nullptr, format, type, height, width, uint32_t(stride), 1, nullptr, 0, nullptr, 0);
    std::mt19937 random(seed);
    for (uint32_t r = 0; r < height; ++r) {
        for (uint64_t k = 0; k < stride; ++k) image->rows[r][k] = static_cast<unsigned char>(random());
        if (type == VEK_TYPE_B) {
            auto* words = reinterpret_cast<uint32_t*>(image->rows[r]);
            if (width % 32) words[width / 32] &= (uint32_t(1) << (width % 32)) - 1;
        }
    }
    return image;
}

inline bool bit_at(const Vek_Image* image, uint32_t row, uint32_t x) {
    return (reinterpret_cast<const uint32_t*>(image->rows[row])[x / 32] >> (x % 32)) & 1;
}

// The bytes of row `row` that hold pixels (bits past the width of a one-bit row excluded).
inline Bytes row_bytes(const Vek_Image* image, uint32_t row) {
    if (image->type == VEK_TYPE_B) {
        Bytes bits(image->width);
        for (uint32_t x = 0; x < image->width; ++x) bits[x] = bit_at(image, row, x);
        return bits;
    }
    const uint64_t n = vek_image_min_stride(image->format, image->type, image->width, 0);
    return Bytes(image->rows[row], image->rows[row] + n);
}

// Same format, type and size, and `image` row r equals `expected` row rows[r].
inline void expect_rows(const Vek_Image* image, const Vek_Image* expected, const std::vector<uint32_t>& rows) {
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->format, expected->format);
    ASSERT_EQ(image->type, expected->type);
    ASSERT_EQ(image->width, expected->width);
    ASSERT_EQ(image->height, rows.size());
    for (uint32_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(row_bytes(image, r), row_bytes(expected, rows[r])) << "row " << r;
}

inline std::vector<uint32_t> all_rows(uint32_t height, bool flipped = false) {
    std::vector<uint32_t> rows(height);
    for (uint32_t r = 0; r < height; ++r) rows[r] = flipped ? height - 1 - r : r;
    return rows;
}

inline void expect_same(const Vek_Image* image, const Vek_Image* expected) {
    expect_rows(image, expected, all_rows(expected->height));
}

// Runs a shell command; its standard output, and its exit status in `status`.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

inline Vek_ImageReadControl read_control(int flip, int single = 0, int upper = 0, int whole = 0, int header = 0) {
    Vek_ImageReadControl control;
    vek_image_read_control_init(&control);
    control.flip = flip;
    control.single_field = single;
    control.upper_field = upper;
    control.whole_image = whole;
    control.header_only = header;
    return control;
}

inline Vek_ImageWriteControl write_control(const Vek_Image* image, int flip, int single = 0, int upper = 0,
                                           int whole = 0) {
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, VEK_UNKNOWN_FORMAT, image->format, image->type);
    control.flip = flip;
    control.single_field = single;
    control.upper_field = upper;
    control.whole_image = whole;
    return control;
}

// Writes `field` into the file at `path` as `control` places it (a field of half the frame's height, not flipped),
// reads the file back whole, and expects the field's rows on the field's rows and `frame`'s on the other field's.
inline void expect_field_written(const std::string& path, uint32_t file_format, Vek_Image* field,
                                 const Vek_ImageWriteControl& control, const Vek_Image* frame) {
    ASSERT_EQ(vek_image_write(path.c_str(), file_format, field, &control), 1);
    Vek_Image* read = vek_image_read(path.c_str(), file_format, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->height, frame->height);
    for (uint32_t r = 0; r < read->height && r < frame->height; ++r) {
        const bool of_field = (r % 2 == 0) == (control.upper_field != 0);
        EXPECT_EQ(row_bytes(read, r), of_field ? row_bytes(field, r / 2) : row_bytes(frame, r)) << "row " << r;
    }
    vek_image_free(read);
}

// Reads a file given as bytes through the stream reader of `format`, with the trace on.
inline Vek_Image* read_from_bytes(const Bytes& bytes, uint32_t format, const Vek_ImageReadControl* control = nullptr,
                                  Vek_ImageHeaderInfo* info = nullptr, Vek_Image* image = nullptr) {
    FILE* file = tmpfile();
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    Vek_Image* result = vek_image_read_stream(file, format, image, control, info);
    fclose(file);
    return result;
}

// A JPEG file whose frame header (the first SOF0 segment) claims `width` x `height`; the rest as it was.
inline Bytes jpeg_with_frame(Bytes file, uint16_t width, uint16_t height) {
    size_t at = 2;
    while (at + 9 < file.size() && file[at + 1] != 0xC0) at += 2 + (file[at + 2] << 8 | file[at + 3]);
    EXPECT_LT(at + 9, file.size()) << "no frame header";
    if (at + 9 >= file.size()) return file;
    const unsigned char sides[4] = {uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width)};
    std::memcpy(file.data() + at + 5, sides, 4);
    return file;
}

// A PNG chunk as a test writes it: its type, its data and whether its CRC is spoilt.
struct PngChunk {
    std::string type;
    Bytes data;
    bool bad_crc = false;
};

inline void put_big32(Bytes* to, uint32_t value) {
    for (int shift : {24, 16, 8, 0}) to->push_back(uint8_t(value >> shift));
}

// The signature, then each chunk with its length and CRC.
inline Bytes png_file(const std::vector<PngChunk>& chunks) {
    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        put_big32(&file, uint32_t(chunk.data.size()));
        Bytes typed(chunk.type.begin(), chunk.type.end());
        typed.insert(typed.end(), chunk.data.begin(), chunk.data.end());
        file.insert(file.end(), typed.begin(), typed.end());
        put_big32(&file, uint32_t(crc32(0, typed.data(), uInt(typed.size()))) ^ (chunk.bad_crc ? 1u : 0u));
    }
    return file;
}

// An IHDR chunk: deflate, filter method 0.
inline PngChunk png_header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, bool interlaced) {
    PngChunk header{"IHDR", {}};
    put_big32(&header.data, width);
    put_big32(&header.data, height);
    header.data.insert(header.data.end(), {depth, colour, 0, 0, uint8_t(interlaced ? 1 : 0)});
    return header;
}

// A 16-bit RGB Adam7 PNG file of `width` x `height` whose one IDAT chunk holds `data` (a zlib stream).
inline Bytes interlaced_rgb16_png(uint32_t width, uint32_t height, const Bytes& data) {
    return png_file({png_header(width, height, 16, 2, true), {"IDAT", data}, {"IEND", {}}});
}

// A grey 8-bit TIFF file whose header says `width` x `height` in one strip that holds exactly `strip`, so a test
// can make the strip disagree with the frame.
inline void write_grey_strip_tiff(const std::string& path, uint32_t width, uint32_t height, uint16_t compression,
                                  const Bytes& strip, uint16_t planes = PLANARCONFIG_CONTIG) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr) << path;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planes);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFWriteRawStrip(tiff, 0, const_cast<unsigned char*>(strip.data()), tmsize_t(strip.size()));
    TIFFClose(tiff);
}

// One image kind each writer takes, and whether it reads back as written under the write control's defaults (JPEG
// is lossy, Cineon keeps 10 bits of 16).
struct WriterCase {
    Vek_ImageFileFormat format;
    uint32_t image_format, type;
    const char* name;
    bool exact;
};

inline const WriterCase kWriters[] = {
    {VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, "tif", true},
    {VEK_PNG_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC, "png", true},
    {VEK_JPEG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, "jpg", false},
    {VEK_DPX_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, "dpx", true},
    {VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, "cin", false},
    {VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, "ppm", true},
    {VEK_PGM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC, "pgm", true},
    {VEK_PBM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_B, "pbm", true},
    {VEK_SGI_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC, "sgi", true},
    {VEK_TARGA_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC, "tga", true},
};

// The write control's defaults for the image: what a caller without settings of its own writes with.
inline Vek_ImageWriteControl default_control(const WriterCase& c) {
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, c.format, c.image_format, c.type);
    return control;
}

// A 6 x 8 frame of the case's format, random from `seed`, and a 3 x 8 field to write into it (from `seed` + 1),
// with the controls that write them: the frame whole, the field as the upper or the lower one.
struct FrameAndField {
    FrameAndField(const WriterCase& c, unsigned seed, bool upper)
        : frame(random_image(c.image_format, c.type, 6, 8, seed)),
          field(random_image(c.image_format, c.type, 3, 8, seed + 1)), whole(default_control(c)),
          field_control(whole) {
        field_control.single_field = 1;
        field_control.upper_field = upper ? 1 : 0;
    }
    ~FrameAndField() { vek_image_free_va(field, frame, nullptr); }
    FrameAndField(const FrameAndField&) = delete;
    FrameAndField& operator=(const FrameAndField&) = delete;

    Vek_Image* frame;
    Vek_Image* field;
    Vek_ImageWriteControl whole, field_control;
};

// The newest trace entry below the dispatcher's own.
inline vek_test::TraceEntry reader_error() { return vek_test::trace_entry(2); }

} // namespace io_test
