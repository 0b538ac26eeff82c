// A TIFF file's PackBits strips, decoded a strip at a time.
#include "vekmath/image/io/tiff_whole_strips.h"

#include <algorithm>
#include <cstring>

namespace vek_tiff_strips {

bool decoded_whole(uint16_t compression) { return compression == COMPRESSION_PACKBITS; }

WholeStrips::WholeStrips(TIFF* tiff, uint32_t height, uint64_t scanline_bytes)
    : tiff_(tiff), height_(height), rows_per_strip_(height), scanline_bytes_(scanline_bytes) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip_);
    // An absent tag comes back from libtiff as the largest 32-bit value, so it becomes one strip
    // of the whole height; a zero would divide by zero in read_scanline.
    if (rows_per_strip_ == 0 || rows_per_strip_ > height) rows_per_strip_ = height;
}

bool WholeStrips::make_buffer(const char* name, const char* module, int line) {
    return buffer_.allocate(uint64_t(rows_per_strip_) * scanline_bytes_, false, name, module, line);
}

bool WholeStrips::read_scanline(void* into, uint32_t row, uint16_t plane) {
    if (row % rows_per_strip_ == 0) {
        // The last strip may be short: with 10 rows in strips of 4, row 8 asks for 2 rows.
        const uint32_t rows = std::min(rows_per_strip_, height_ - row);
        const tmsize_t bytes = tmsize_t(uint64_t(rows) * scanline_bytes_);
        // Without a buffer, `into` needs room for the whole strip, not just one scanline.
        void* strip = buffer_.data() ? buffer_.data() : into;
        if (TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, row, plane), strip, bytes) != bytes) return false;
        first_row_ = row;
    }
    // The buffer holds one strip of one plane, so a strip's rows must all be read before another
    // plane's.
    if (buffer_.data())
        std::memcpy(into, buffer_.data() + uint64_t(row - first_row_) * scanline_bytes_, size_t(scanline_bytes_));
    return true;
}

} // namespace vek_tiff_strips
