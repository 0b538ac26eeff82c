// zlib's verdict on a TIFF file's Deflate strips. libtiff inflates a strip only as far as its rows need: the end of
// its last block and the stream's check (Adler-32) are read only where they come with the last row's bytes, so a
// changed byte may decode to other rows without a word. Each strip is inflated again to its stream's end, keeping
// nothing, and judged as a PNG file's image data are (png_stream_check.h): a failed check, or a stream whose end
// does not come within the strip's bytes, is damage; bytes after a verified stream's end are passed over, as
// libtiff passes over them.
#pragma once

#include <tiffio.h>
#include <zlib.h>

#include <cstdint>

namespace vek_tiff_deflate {

// Whether strips of this compression are zlib streams.
bool zlib_strips(uint16_t compression);

class StripCheck {
public:
    // `tiff` is open for reading and its strips are zlib streams.
    explicit StripCheck(TIFF* tiff);
    ~StripCheck();
    StripCheck(const StripCheck&) = delete;
    StripCheck& operator=(const StripCheck&) = delete;

    // Called after scanline `row` of plane `plane` decoded: where it is its strip's last, the strip's stream is
    // inflated through libtiff's own I/O of the file. False after noting damage (with zlib's words) or zlib's want
    // of memory, or where a read of the file failed (noted as the read's failure).
    bool after_row(uint32_t row, uint16_t plane);

private:
    bool verify(uint32_t strip);
    void note_damage(uint32_t strip, const char* why);

    TIFF* tiff_;
    uint32_t height_ = 0;
    bool reversed_ = false; // FillOrder 2: libtiff reverses the bits of each byte before it inflates them
    z_stream stream_{};
    bool ready_ = false; // inflateInit succeeded
};

} // namespace vek_tiff_deflate
