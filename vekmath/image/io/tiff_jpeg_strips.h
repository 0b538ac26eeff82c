// A TIFF file's JPEG strips (compression 7), decoded as libtiff's codec decodes them (each strip a picture of its
// own after the file's JPEG tables) but through the decompressor the JPEG reader uses, so that every libjpeg
// warning of every strip is noted and judged as in a JPEG file, and each strip is bounded as a JPEG file is.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/jpeg_decompressor.h"

namespace vek_tiff_jpeg {

// The frame as the TIFF reader reads it.
struct StripLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rows_per_strip = 0; // 0 or more than the height: one strip
    uint16_t samples = 0;        // per pixel
    uint16_t bits = 0;           // per sample
    bool contiguous = true;      // false: one plane of one sample after another, each in strips of its own
    bool ycbcr = false;          // YCbCr coded samples, delivered as RGB
};

// libjpeg's source of a run of bytes: the tables in memory, or a strip read from the file through libtiff's own
// I/O a chunk at a time.
struct StripSource {
    jpeg_source_mgr manager; // first: libjpeg hands the manager back
    TIFF* tiff = nullptr;
    uint64_t next = 0;  // the file offset of the next byte to read
    uint64_t left = 0;  // the strip's bytes not yet read
    uint64_t chunk = 0; // bytes read at a time
    unsigned char* buffer = nullptr;
};

// Tables come as libtiff's codec takes them: the file's JPEG tables first, then each strip's own, carried from
// strip to strip in file order by the one decompressor that decodes. The check reads the headers through a
// decompressor of its own, so that no strip decodes with tables of a strip after it.
class StripDecoder {
public:
    StripDecoder(TIFF* tiff, const StripLayout& layout);
    StripDecoder(const StripDecoder&) = delete;
    StripDecoder& operator=(const StripDecoder&) = delete;

    // Before the frame is formed: reads the JPEG tables and every strip's header. Each strip must be a picture of
    // its own rows (the last of a plane may code more at the frame's width, as libtiff allows: noted, harmless), no
    // wider than the frame (a narrower one is noted as damage), of its samples at 8 bits, sampled as the file is,
    // in data that could hold the rows it decodes (the JPEG reader's bound). False after registering the refusal
    // under `operation`.
    bool check(const char* operation);

    // Decodes scanline `row` of sample plane `plane` (0 for contiguous samples) into `into`, which holds the
    // scanline's width x samples bytes; scanlines come in file order, after a check that passed. False where
    // libjpeg failed (noted).
    bool read_scanline(void* into, uint32_t row, uint16_t plane);

private:
    uint32_t strip_rows(uint32_t strip) const;
    bool create(vek_jpeg::Decompressor* d);
    bool tables_lost() const;
    bool load_tables(vek_jpeg::Decompressor* d, bool noted_before);
    bool read_header(vek_jpeg::Decompressor* d, uint32_t strip, bool noted_before);
    static bool read_scan_count(vek_jpeg::Decompressor* d, bool* multiple);
    static bool refused_for_precision(const vek_jpeg::Decompressor& d);
    const char* misfit(const jpeg_decompress_struct& info, uint32_t strip) const;
    bool taller_last_strip(const jpeg_decompress_struct& info, uint32_t strip) const;
    bool header_fits(const jpeg_decompress_struct& info, uint32_t strip, const char* operation);
    void note_narrow(const jpeg_decompress_struct& info, uint32_t strip);
    void note_taller(const jpeg_decompress_struct& info, uint32_t strip);
    bool start_decoding();
    bool decode_row(void* into);
    void read_from(uint32_t strip, uint64_t chunk);

    TIFF* tiff_;
    StripLayout layout_;
    uint32_t rows_per_strip_;
    uint32_t strips_per_plane_;
    uint16_t sampling_[2] = {1, 1}; // component 0's horizontal and vertical sampling factors
    vek_jpeg::Decompressor d_; // decodes the strips; created at the first scanline
    StripSource source_;
    vek_io::ScratchBytes buffer_;
    bool checked_ = false;
    int64_t current_ = -1; // the strip being decoded
};

} // namespace vek_tiff_jpeg
