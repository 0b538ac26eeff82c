// PNG through libpng, PPM and PGM by hand.
#include "host/picture_file.h"

#include <png.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace hostsim {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// 16-bit samples big-endian, as PNG and netpbm both store them.
void putSample(std::vector<uint8_t>& row, int depth, float value) {
    const float v = value != value ? 0.0f : value < 0 ? 0.0f : value > 1 ? 1.0f : value;
    if (depth == 8) {
        row.push_back(uint8_t(v * 255.0f + 0.5f));
    } else {
        const unsigned s = unsigned(v * 65535.0f + 0.5f);
        row.push_back(uint8_t(s >> 8));
        row.push_back(uint8_t(s & 0xff));
    }
}

bool writePng(FILE* file, const std::string& path, const Picture& picture, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "libpng could not start";
        return false;
    }
    static thread_local int depth; // kept out of the frame that longjmp returns to
    depth = picture.depth == 8 ? 8 : 16;
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), depth, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < picture.height; ++y) {
        row.clear();
        for (int32_t x = 0; x < picture.width; ++x)
            for (int c = 0; c < 4; ++c) putSample(row, depth, picture.channel(x, y, c));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file) != 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool readPng(FILE* file, const std::string& path, Picture* picture, std::string* error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "libpng could not start";
        return false;
    }
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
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
    png_set_filler(png, bitDepth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    if (bitDepth == 16) png_set_swap(png); // host order, little-endian samples
    png_read_update_info(png, info);
    const int32_t width = int32_t(png_get_image_width(png, info));
    const int32_t height = int32_t(png_get_image_height(png, info));
    if (!makePicture(width, height, bitDepth == 16 ? 16 : 8, picture, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (png_get_rowbytes(png, info) != picture->rowBytes()) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "unexpected PNG layout in " + path;
        return false;
    }
    rows.resize(size_t(height));
    for (int32_t y = 0; y < height; ++y) rows[size_t(y)] = picture->bytes.data() + uint64_t(y) * picture->rowBytes();
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool writeNetpbm(FILE* file, const std::string& path, const Picture& picture, bool grey, std::string* error) {
    const int depth = picture.depth == 8 ? 8 : 16;
    std::fprintf(file, "%s\n%d %d\n%d\n", grey ? "P5" : "P6", picture.width, picture.height,
                 depth == 8 ? 255 : 65535);
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < picture.height; ++y) {
        row.clear();
        for (int32_t x = 0; x < picture.width; ++x) {
            if (grey)
                putSample(row, depth, 0.299f * picture.channel(x, y, 0) + 0.587f * picture.channel(x, y, 1) +
                                          0.114f * picture.channel(x, y, 2));
            else
                for (int c = 0; c < 3; ++c) putSample(row, depth, picture.channel(x, y, c));
        }
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) {
            *error = "cannot write " + path;
            return false;
        }
    }
    if (std::fflush(file) != 0) {
        *error = "cannot write " + path;
        return false;
    }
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

// Writes to the open stream in the format of the name's extension; the caller closes it.
bool writePictureTo(FILE* file, const std::string& path, const Picture& picture, std::string* error) {
    const std::string e = extensionOf(path);
    if (e == "png") return writePng(file, path, picture, error);
    return writeNetpbm(file, path, picture, e == "pgm", error);
}

} // namespace

std::string extensionOf(const std::string& path) {
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool pictureWritable(const std::string& path, int32_t width, int32_t height, std::string* error) {
    const std::string e = extensionOf(path);
    if (e != "png" && e != "ppm" && e != "pgm") {
        *error = "cannot write " + path + ": the host's own writer takes .png, .ppm and .pgm names only";
        return false;
    }
    // libpng's own limits on the sides it writes.
    if (e == "png" && (uint64_t(width) > PNG_USER_WIDTH_MAX || uint64_t(height) > PNG_USER_HEIGHT_MAX)) {
        *error = "cannot write " + path + ": the host's PNG writer takes pictures up to " +
                 std::to_string(PNG_USER_WIDTH_MAX) + " pixels wide and " + std::to_string(PNG_USER_HEIGHT_MAX) +
                 " high, and this one is " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
        return false;
    }
    return true;
}

bool writePicture(const std::string& path, const Picture& picture, std::string* error) {
    if (!pictureWritable(path, picture.width, picture.height, error)) return false;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *error = "cannot open " + path + " for writing";
        return false;
    }
    return writePictureTo(file.get(), path, picture, error);
}

bool writePicture(int fd, const std::string& path, const Picture& picture, std::string* error) {
    if (!pictureWritable(path, picture.width, picture.height, error)) return false;
    const int own = dup(fd);
    File file(own >= 0 ? fdopen(own, "wb") : nullptr);
    if (!file) {
        if (own >= 0) close(own);
        *error = "cannot write " + path;
        return false;
    }
    if (!writePictureTo(file.get(), path, picture, error)) return false;
    // The bytes still buffered go out at the close: a failure there is a failed write.
    if (std::fclose(file.release()) != 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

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
        std::fseek(file.get(), 2, SEEK_SET);
        return readNetpbm(file.get(), path, magic[1] == '5', picture, error);
    }
    *error = "neither PNG nor binary PPM/PGM: " + path;
    return false;
}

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

bool readNetpbmSamples(FILE* file, bool grey, int32_t width, int32_t height, int32_t maxval, Picture* picture,
                       std::string* error) {
    const int depth = maxval > 255 ? 16 : 8;
    if (!makePicture(width, height, depth, picture, error)) return false;
    const int channels = grey ? 1 : 3;
    const size_t sampleBytes = depth / 8;
    std::vector<uint8_t> row(size_t(width) * channels * sampleBytes);
    for (int32_t y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
            *error = "the file is truncated";
            return false;
        }
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                float v = 1.0f;
                if (c < 3) {
                    const size_t at = (size_t(x) * channels + size_t(grey ? 0 : c)) * sampleBytes;
                    const unsigned s = sampleBytes == 1 ? row[at] : (unsigned(row[at]) << 8 | row[at + 1]);
                    v = float(s > unsigned(maxval) ? maxval : s) / float(maxval);
                }
                picture->setChannel(x, y, c, v);
            }
    }
    return true;
}

} // namespace hostsim
