// The tests' own reader of the pictures lenshost writes: PNG of any kind through libpng, binary PPM and PGM by a
// grammar of its own, so that what checks the outputs shares nothing with the image-file layer that wrote them.
#include "tests/host/picture_reader.h"

#include <png.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/picture_file.h"

namespace checker {

using hostsim::makePicture;
using hostsim::Picture;
using hostsim::readNetpbmSamples;

namespace {

// Turns a picture file into a hostsim::Picture, choosing the decoder by the file's first bytes and
// not by its name. PNG data is expanded by libpng to four channels at 8 or 16 bits, straight into
// the picture's own bytes. For P5 and P6 the header is parsed here and the samples are left to
// readNetpbmSamples; readNetpbmHeader uses the same parser but stops before the samples. The File
// pointer closes the stream on every return.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool readPng(FILE* file, const std::string& path, Picture* picture, std::string* error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers either creation failing: png_destroy_read_struct accepts a null png, and frees one
    // that was made without its info.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "libpng could not start";
        return false;
    }
    std::vector<uint8_t> pixels;
    // Declared ahead of setjmp so that a jump back from libpng does not skip its destructor.
    std::vector<png_bytep> rows;
    // With no error handlers given, libpng answers an error in a later call by jumping back here
    // with a nonzero result. png and info are not reassigned after this point, so the clean-up can
    // rely on them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not a readable PNG file: " + path;
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, 1u << 15, 1u << 15);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Gives pixels without alpha an opaque fourth channel; those that already have alpha are left
    // as they are.
    png_set_filler(png, bitDepth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    if (bitDepth == 16) png_set_swap(png); // host order, little-endian samples
    // Must follow the transforms and precede the row size query, which then gives the expanded
    // size: 10 pixels at 16 bits make 80 bytes.
    png_read_update_info(png, info);
    const int32_t width = int32_t(png_get_image_width(png, info));
    const int32_t height = int32_t(png_get_image_height(png, info));
    if (!makePicture(width, height, bitDepth == 16 ? 16 : 8, picture, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // libpng writes whole rows through bare pointers, so its row size has to match the picture's
    // before any are handed over.
    if (png_get_rowbytes(png, info) != picture->rowBytes()) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "unexpected PNG layout in " + path;
        return false;
    }
    rows.resize(size_t(height));
    for (int32_t y = 0; y < height; ++y) rows[size_t(y)] = picture->bytes.data() + uint64_t(y) * picture->rowBytes();
    png_read_image(png, rows.data());
    // Reads on to the closing chunk, so a file cut off after its pixels is refused too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// One header number after whitespace and comments.
bool netpbmNumber(FILE* file, long* value) {
    int c = std::fgetc(file);
    for (;;) {
        while (c != EOF && std::isspace(c)) c = std::fgetc(file);
        if (c != '#') break;
        while (c != EOF && c != '\n') c = std::fgetc(file);
    }
    if (c == EOF || !std::isdigit(c)) return false;
    long v = 0;
    while (c != EOF && std::isdigit(c)) {
        // Tested before the multiplication, so the largest value accepted is 1000000009, which
        // fits a long and, later, an int32_t.
        if (v > 100000000) return false;
        v = v * 10 + (c - '0');
        c = std::fgetc(file);
    }
    *value = v;
    return c != EOF && std::isspace(c); // exactly one whitespace byte ends the header's last number
}

// The size and maxval after the magic; the size is the picture's to refuse (of any shape up to its pixel limit).
bool netpbmHeader(FILE* file, long* width, long* height, long* maxval) {
    return netpbmNumber(file, width) && netpbmNumber(file, height) && netpbmNumber(file, maxval) && *maxval >= 1 &&
           *maxval <= 65535;
}

bool readNetpbm(FILE* file, const std::string& path, bool grey, Picture* picture, std::string* error) {
    long width = 0, height = 0, maxval = 0;
    if (!netpbmHeader(file, &width, &height, &maxval)) {
        *error = "bad netpbm header in " + path;
        return false;
    }
    return readNetpbmSamples(file, grey, int32_t(width), int32_t(height), int32_t(maxval), picture, error);
}

} // namespace

bool readPicture(const std::string& path, Picture* picture, std::string* error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    unsigned char magic[8] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, file.get());
    if (got == 8 && png_sig_cmp(magic, 0, 8) == 0) {
        std::rewind(file.get());
        return readPng(file.get(), path, picture, error);
    }
    if (got >= 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6')) {
        // The signature check read up to 8 bytes; go back to just after the two magic ones, where
        // the header numbers start.
        std::fseek(file.get(), 2, SEEK_SET);
        return readNetpbm(file.get(), path, magic[1] == '5', picture, error);
    }
    *error = "neither PNG nor binary PPM/PGM: " + path;
    return false;
}

// The outputs are written only once the whole header has parsed.
bool readNetpbmHeader(const std::string& path, int32_t* width, int32_t* height, int32_t* maxval) {
    File file(std::fopen(path.c_str(), "rb"));
    unsigned char magic[2] = {};
    long w = 0, h = 0, m = 0;
    if (!file || std::fread(magic, 1, 2, file.get()) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6') ||
        !netpbmHeader(file.get(), &w, &h, &m))
        return false;
    *width = int32_t(w), *height = int32_t(h), *maxval = int32_t(m);
    return true;
}

} // namespace checker
