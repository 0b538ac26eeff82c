// A TIFF file's PackBits strips, decoded a strip at a time as libtiff's whole-strip decode (TIFFReadEncodedStrip)
// decodes them, as tiffcp, tiffinfo -D and ImageMagick read them. A writer may pack a strip as one sequence, its runs
// crossing row ends: libtiff's decode of a single row stops at the row's end, drops the rest of the run with a
// warning, and starts the next row inside it. A run past the strip's own end is damage either way: libtiff warns of
// it there too.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "vekmath/image/io/image_file_detail.h"

namespace vek_tiff_strips {

// Whether strips of this compression are decoded whole.
bool decoded_whole(uint16_t compression);

class WholeStrips {
public:
    // `tiff` is open for reading, of `height` rows of scanlines of `scanline_bytes` bytes.
    WholeStrips(TIFF* tiff, uint32_t height, uint64_t scanline_bytes);
    WholeStrips(const WholeStrips&) = delete;
    WholeStrips& operator=(const WholeStrips&) = delete;

    // A buffer of a strip, for scanlines that do not lie one after another where they are wanted (planes, rows
    // dropped or turned). False without memory, registered under `name`, `module` and `line`.
    bool make_buffer(const char* name, const char* module, int line);

    // Scanline `row` of sample plane `plane` into `into`; scanlines come in file order. At a strip's first row the
    // strip is decoded: into the buffer where one was made, the rows then copied from it; else straight into `into`
    // and the scanlines after it, where the strip's later rows then stand already. False where libtiff's decode
    // failed (noted through its handlers).
    bool read_scanline(void* into, uint32_t row, uint16_t plane);

private:
    TIFF* tiff_;
    uint32_t height_;
    uint32_t rows_per_strip_;
    uint64_t scanline_bytes_;
    vek_io::ScratchBytes buffer_;
    uint32_t first_row_ = 0; // the first row of the strip last decoded
};

} // namespace vek_tiff_strips
