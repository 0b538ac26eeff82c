// The host's own writer: PNG through libpng, PPM and PGM by hand; and the samples of netpbm plates it scales.
#include "host/picture_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/write_failure.h"

namespace hostsim {

namespace {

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

// The stream written to and the errno of its first failed call, kept at the call: what the message says.
struct Output {
    FILE* file;
    const std::string& path;
    int error = 0;

    // Keeps errno when `ok` is false; an end of the stream without one (EOF on a device) counts as EIO.
    bool check(bool ok) {
        if (!ok && error == 0) error = errno != 0 ? errno : EIO;
        return ok;
    }
    bool failed(std::string* message, const std::string& fallback) const {
        *message = error ? "cannot write " + path + ": " + writeFailureReason(error) : fallback;
        return false;
    }
};

// libpng's stdio writing, with the failed call's errno kept before libpng's error path runs; its words stay unsaid.
void pngWrite(png_structp png, png_bytep bytes, size_t length) {
    Output* out = static_cast<Output*>(png_get_io_ptr(png));
    errno = 0;
    if (!out->check(std::fwrite(bytes, 1, length, out->file) == length)) png_error(png, "write failed");
}
void pngFlush(png_structp png) {
    Output* out = static_cast<Output*>(png_get_io_ptr(png));
    errno = 0;
    out->check(std::fflush(out->file) == 0);
}
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

bool writePng(Output& out, const Picture& picture, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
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
        return out.failed(error, "libpng failed writing " + out.path);
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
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
    return out.error == 0 || out.failed(error, "");
}

bool writeNetpbm(Output& out, const Picture& picture, bool grey, std::string* error) {
    const int depth = picture.depth == 8 ? 8 : 16;
    const std::string cannot = "cannot write " + out.path;
    errno = 0;
    if (!out.check(std::fprintf(out.file, "%s\n%d %d\n%d\n", grey ? "P5" : "P6", picture.width, picture.height,
                                depth == 8 ? 255 : 65535) > 0))
        return out.failed(error, cannot);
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
        errno = 0;
        if (!out.check(std::fwrite(row.data(), 1, row.size(), out.file) == row.size()))
            return out.failed(error, cannot);
    }
    return true;
}

// Writes to the open stream in the format of the name's extension, then closes it: the bytes still buffered go out
// at the close, so a failure there is a failed write too.
bool writeAndClose(FILE* file, const std::string& path, const Picture& picture, std::string* error) {
    Output out{file, path};
    const std::string e = extensionOf(path);
    bool written = e == "png" ? writePng(out, picture, error) : writeNetpbm(out, picture, e == "pgm", error);
    errno = 0;
    const bool closed = out.check(std::fclose(file) == 0);
    if (written && !closed) written = out.failed(error, "cannot write " + path);
    return written;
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
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) {
        *error = "cannot write " + path + ": " + writeFailureReason(errno);
        return false;
    }
    return writeAndClose(file, path, picture, error);
}

bool writePicture(int fd, const std::string& path, const Picture& picture, std::string* error) {
    if (!pictureWritable(path, picture.width, picture.height, error)) return false;
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* file = own >= 0 ? fdopen(own, "wb") : nullptr;
    if (!file) {
        const int why = errno;
        if (own >= 0) close(own);
        *error = "cannot write " + path + ": " + writeFailureReason(why);
        return false;
    }
    return writeAndClose(file, path, picture, error);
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
