// The host's own writer: PNG through libpng, PPM and PGM by hand; and the samples of netpbm plates it scales.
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
