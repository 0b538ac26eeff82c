// The host's own writer: PNG through libpng, PPM and PGM by hand, each into the library's file streams; and the
// samples of netpbm plates it scales.
#include "host/picture_file.h"

#include <png.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "host/quoted_name.h"
#include "host/write_failure.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_stream.h"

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

// libpng's writes go to the library's stream call, which keeps the failed call's reason before libpng's error path
// runs. No flush function: libpng flushes only when asked to (png_set_flush), which this writer never does; the
// stream's bytes go out at its close.
void pngWrite(png_structp png, png_bytep bytes, size_t length) {
    if (!vek_io::put_bytes(static_cast<FILE*>(png_get_io_ptr(png)), bytes, length)) png_error(png, "write failed");
}
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

bool writePng(FILE* file, const Picture& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    static thread_local int depth; // kept out of the frame that longjmp returns to
    depth = picture.depth == 8 ? 8 : 16;
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, pngWrite, nullptr);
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
    return true;
}

bool writeNetpbm(FILE* file, const Picture& picture, bool grey) {
    const int depth = picture.depth == 8 ? 8 : 16;
    char header[64];
    const int length = std::snprintf(header, sizeof header, "%s\n%d %d\n%d\n", grey ? "P5" : "P6", picture.width,
                                     picture.height, depth == 8 ? 255 : 65535);
    if (!vek_io::put_bytes(file, header, size_t(length))) return false;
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
        if (!vek_io::put_bytes(file, row.data(), row.size())) return false;
    }
    return true;
}

// Writes to the library's stream over the file (null when it could not be made) in `format`, then closes it: the
// bytes still buffered go out at the close, so a failure there is a failed write too. Why a write failed is the
// write verdict's: the errno of the first call that failed.
bool writeAndClose(FILE* file, const std::string& path, PictureFormat format, const Picture& picture,
                   std::string* error) {
    bool written = file != nullptr;
    if (written) {
        written = format == PictureFormat::Png ? writePng(file, picture)
                                               : writeNetpbm(file, picture, format == PictureFormat::Pgm);
        written = vek_io::close_stream(file) && written;
    }
    if (written) return true;
    const int why = vek_write_verdict_get()->system_error;
    if (why != 0) *error = "cannot write " + path + ": " + writeFailureReason(why);
    else *error = format == PictureFormat::Png ? "libpng failed writing " + path : "cannot write " + path;
    return false;
}

// libpng's own limits on the sides it writes; false with the reason.
bool sizeWritable(const std::string& name, PictureFormat format, int32_t width, int32_t height, std::string* error) {
    if (format != PictureFormat::Png ||
        (uint64_t(width) <= PNG_USER_WIDTH_MAX && uint64_t(height) <= PNG_USER_HEIGHT_MAX))
        return true;
    *error = cannotWrite(name, "the host's PNG writer takes pictures up to " + std::to_string(PNG_USER_WIDTH_MAX) +
                                   " pixels wide and " + std::to_string(PNG_USER_HEIGHT_MAX) +
                                   " high, and this one is " + std::to_string(width) + "x" + std::to_string(height) +
                                   " pixels");
    return false;
}

} // namespace

std::string extensionOf(const std::string& path) {
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool pictureWritable(const std::string& name, int32_t width, int32_t height, PictureFormat* format,
                     std::string* error) {
    const std::string e = extensionOf(name);
    if (e != "png" && e != "ppm" && e != "pgm") {
        *error = cannotWrite(name, "the host's own writer takes .png, .ppm and .pgm names only");
        return false;
    }
    *format = e == "png" ? PictureFormat::Png : e == "ppm" ? PictureFormat::Ppm : PictureFormat::Pgm;
    return sizeWritable(name, *format, width, height, error);
}

bool writePicture(const std::string& path, const Picture& picture, std::string* error) {
    PictureFormat format;
    if (!pictureWritable(path, picture.width, picture.height, &format, error)) return false;
    vek_write_verdict_begin();
    return writeAndClose(vek_io::open_written(path.c_str(), "wb"), path, format, picture, error);
}

bool writePicture(int fd, const std::string& path, PictureFormat format, const Picture& picture, std::string* error) {
    if (!sizeWritable(path, format, picture.width, picture.height, error)) return false;
    vek_write_verdict_begin();
    // No descriptor is told as the system tells a write through one.
    if (fd < 0) vek_write_verdict_set(EBADF);
    return writeAndClose(vek_io::written_stream(vek_io::written_copy(fd), "wb"), path, format, picture, error);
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
