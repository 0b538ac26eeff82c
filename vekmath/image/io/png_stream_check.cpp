// zlib's verdict on a PNG file's image data.
#include "vekmath/image/io/png_stream_check.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "vekmath/image/io/image_file_detail.h"

namespace vek_png {

namespace {

uint64_t stored_rows_bytes(uint64_t rows, uint64_t columns, uint32_t bits_per_pixel) {
    if (rows == 0 || columns == 0) return 0; // a pass without pixels stores no rows
    const uint64_t row = (vek_io::saturated_product(columns, bits_per_pixel) + 7) / 8 + 1;
    return vek_io::saturated_product(rows, row);
}

} // namespace

uint64_t stored_bytes(uint32_t width, uint32_t height, uint32_t bits_per_pixel, bool interlaced) {
    if (!interlaced) return stored_rows_bytes(height, width, bits_per_pixel);
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass)
        total += stored_rows_bytes(PNG_PASS_ROWS(uint64_t(height), pass), PNG_PASS_COLS(uint64_t(width), pass),
                                   bits_per_pixel);
    return total;
}

StreamCheck::StreamCheck(uint64_t stored) : stored_(stored) { ready_ = inflateInit(&stream_) == Z_OK; }

StreamCheck::~StreamCheck() {
    if (ready_) inflateEnd(&stream_);
}

void StreamCheck::add(const unsigned char* bytes, size_t count) {
    if (!ready_) return;
    while (count > 0 && !why_) {
        if (ended_) {
            why_ = "Extra compressed data";
            return;
        }
        const uInt given = uInt(std::min<size_t>(count, 1u << 30));
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = given;
        unsigned char out[4096];
        while (stream_.avail_in > 0 && !ended_ && !why_) {
            stream_.next_out = out;
            stream_.avail_out = sizeof out;
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (stream_.total_out > stored_) {
                why_ = "Too much image data";
            } else if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK) {
                std::strncpy(zlib_words_, stream_.msg ? stream_.msg : "Decompression error", sizeof zlib_words_ - 1);
                why_ = zlib_words_;
            }
        }
        const size_t used = given - stream_.avail_in;
        bytes += used;
        count -= used;
    }
}

const char* StreamCheck::refusal() const {
    if (why_) return why_;
    if (!ended_ || stream_.total_out < stored_) return "Not enough image data";
    return nullptr;
}

bool add_idat_chunks(FILE* file, int64_t first, StreamCheck* check) {
    const long back = std::ftell(file);
    if (back < 0 || first < 0 || std::fseek(file, long(first), SEEK_SET) != 0) return false;
    bool read = true;
    unsigned char buffer[8192];
    for (;;) {
        unsigned char header[8];
        if (std::fread(header, 1, sizeof header, file) != sizeof header) {
            read = false;
            break;
        }
        if (std::memcmp(header + 4, "IDAT", 4) != 0) break;
        uint64_t left = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 | uint64_t(header[2]) << 8 | header[3];
        while (left > 0 && read) {
            const size_t want = size_t(std::min<uint64_t>(left, sizeof buffer));
            read = std::fread(buffer, 1, want, file) == want;
            if (read) check->add(buffer, want);
            left -= want;
        }
        // The chunk's CRC, which libpng has checked.
        if (!read || std::fseek(file, 4, SEEK_CUR) != 0) {
            read = false;
            break;
        }
    }
    return std::fseek(file, back, SEEK_SET) == 0 && read;
}

} // namespace vek_png
