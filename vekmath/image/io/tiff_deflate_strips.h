// zlib's verdict on a TIFF file's Deflate strips. libtiff inflates a strip only as far as its rows need: where the
// stream holds more than the rows, or ends without its check (Adler-32), the check is never read, and a changed byte
// may decode to other rows without a word. Each strip is judged as a PNG file's image data are
// (png_stream_check.h): a failed check, or a stream whose end does not come within the strip's bytes, is damage;
// bytes after a verified stream's end are passed over, as libtiff passes over them.
// Most strips are judged without a second inflate: where the Adler-32 of the bytes the strip's rows inflated from
// (the scanlines with libtiff's byte swap and predictor undone, tiff_deflate_rows.h) is the check the stream ends
// with, at the strip's end or a few bytes before it, the rows are those the stream was made of. Elsewhere (more bytes
// than the rows, many bytes after the stream, damage, a predictor not undone) the strip is inflated again to its
// stream's end, keeping nothing.
#pragma once

#include <tiffio.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "vekmath/image/io/image_file_detail.h"

namespace vek_tiff_deflate {

// Whether strips of this compression are zlib streams.
bool zlib_strips(uint16_t compression);

// How many strips this process has inflated again to judge them: those whose rows did not sum to their check.
uint64_t strips_inflated_again();

class StripCheck {
public:
    // `tiff` is open for reading and its strips are zlib streams, of scanlines of `scanline_bytes` bytes.
    StripCheck(TIFF* tiff, uint64_t scanline_bytes);
    ~StripCheck();
    StripCheck(const StripCheck&) = delete;
    StripCheck& operator=(const StripCheck&) = delete;

    // Called with scanline `row` of plane `plane` as libtiff decoded it, before anything changes it: where it is its
    // strip's last, the strip is judged, through libtiff's own I/O of the file where it must be read. False after
    // noting damage (with zlib's words) or zlib's want of memory, or where a read of the file failed (noted as the
    // read's failure).
    bool after_row(uint32_t row, uint16_t plane, const void* scanline);

private:
    void add_to_sum(const unsigned char* scanline);
    bool sum_is_check(uint32_t strip);
    bool verify(uint32_t strip);
    void note_damage(uint32_t strip, const char* why);

    TIFF* tiff_;
    uint32_t height_ = 0;
    bool reversed_ = false; // FillOrder 2: libtiff reverses the bits of each byte before it inflates them
    uint64_t scanline_bytes_ = 0;
    // How the scanlines are turned back into the bytes they inflated from; a predictor or size not undone leaves
    // the sum aside, and every strip is inflated again.
    bool summed_ = false;
    bool swapped_ = false;         // 16 or 32-bit samples of the other byte order, which libtiff swaps
    bool float_predicted_ = false; // 32-bit floats under libtiff's floating-point predictor
    uint32_t difference_ = 0;      // the predictor's distance (samples; bytes for floats), 0 for none
    uint16_t bits_ = 8;
    vek_io::ScratchBytes inflated_; // a scanline of floats as the floating-point predictor stored it
    uLong sum_ = 1;                 // Adler-32 of the strip's scanlines so far
    z_stream stream_{};
    bool ready_ = false; // inflateInit succeeded
};

} // namespace vek_tiff_deflate
