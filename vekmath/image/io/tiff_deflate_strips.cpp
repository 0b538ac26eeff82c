// zlib's verdict on a TIFF file's Deflate strips, each inflated again to its stream's end.
#include "vekmath/image/io/tiff_deflate_strips.h"

#include <algorithm>
#include <cstdio>

#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/tiff_detail.h"

namespace vek_tiff_deflate {

namespace {

const char* const kModule = "tiff_deflate_strips";

// Read and inflated a piece at a time; the inflated bytes are thrown away.
constexpr size_t kInChunk = 32 * 1024;
constexpr size_t kOutChunk = 32 * 1024;

} // namespace

bool zlib_strips(uint16_t compression) {
    return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
}

StripCheck::StripCheck(TIFF* tiff) : tiff_(tiff) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height_);
    uint16_t fill_order = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
    reversed_ = fill_order == FILLORDER_LSB2MSB;
}

StripCheck::~StripCheck() {
    if (ready_) inflateEnd(&stream_);
}

bool StripCheck::after_row(uint32_t row, uint16_t plane) {
    const uint32_t strip = TIFFComputeStrip(tiff_, row, plane);
    if (row + 1 < height_ && TIFFComputeStrip(tiff_, row + 1, plane) == strip) return true;
    return verify(strip);
}

void StripCheck::note_damage(uint32_t strip, const char* why) {
    Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBTIFF, 1, 1, kModule);
    std::snprintf(note.text, sizeof note.text, "Deflate strip %u: %s", unsigned(strip), why);
    vek_read_notes_add(&note);
}

bool StripCheck::verify(uint32_t strip) {
    if (!ready_) {
        ready_ = inflateInit(&stream_) == Z_OK;
        if (!ready_) {
            vek_tiff::note_allocation_failed(kModule, "no memory for zlib to check a Deflate strip");
            return false;
        }
    } else if (inflateReset(&stream_) != Z_OK) {
        note_damage(strip, "zlib cannot begin the stream");
        return false;
    }
    const thandle_t handle = TIFFClientdata(tiff_);
    uint64_t at = TIFFGetStrileOffset(tiff_, strip);
    uint64_t left = TIFFGetStrileByteCount(tiff_, strip);
    unsigned char in[kInChunk];
    unsigned char out[kOutChunk];
    while (left > 0) {
        const size_t want = size_t(std::min<uint64_t>(left, sizeof in));
        tmsize_t got = 0;
        if (TIFFGetSeekProc(tiff_)(handle, toff_t(at), SEEK_SET) == toff_t(at))
            got = TIFFGetReadProc(tiff_)(handle, in, tmsize_t(want));
        if (vek_io::read_failure() != 0) return false;
        if (got <= 0) break; // the file ends before the strip does
        if (reversed_) TIFFReverseBits(in, got);
        at += uint64_t(got);
        left -= uint64_t(got);
        stream_.next_in = in;
        stream_.avail_in = uInt(got);
        while (stream_.avail_in > 0) {
            stream_.next_out = out;
            stream_.avail_out = sizeof out;
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) return true;
            if (result == Z_MEM_ERROR) {
                vek_tiff::note_allocation_failed(kModule, "no memory for zlib to check a Deflate strip");
                return false;
            }
            if (result != Z_OK && result != Z_BUF_ERROR) {
                note_damage(strip, stream_.msg ? stream_.msg : "zlib cannot inflate the stream");
                return false;
            }
            if (result == Z_BUF_ERROR) break; // no progress: more input is needed
        }
    }
    note_damage(strip, "the zlib stream does not end within the strip");
    return false;
}

} // namespace vek_tiff_deflate
