// zlib's verdict on a TIFF file's Deflate strips: their rows summed against the stream's check, or the strip
// inflated again to its stream's end.
#include "vekmath/image/io/tiff_deflate_strips.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/tiff_deflate_rows.h"
#include "vekmath/image/io/tiff_detail.h"

namespace vek_tiff_deflate {

namespace {

const char* const kNoMemory = "no memory for zlib to check a Deflate strip";

// Read and inflated a piece at a time; the inflated bytes are thrown away.
constexpr size_t kInChunk = 32 * 1024;
constexpr size_t kOutChunk = 32 * 1024;

// Where the check stands before the strip's end: libtiff passes over bytes after the stream, and some writers leave
// a few there (padding, or room kept). Farther from the end, the strip is inflated again.
constexpr size_t kBytesAfterStream = 64;

std::atomic<uint64_t> g_inflated_again{0};

// The scanline as it inflated, summed in one pass, its form chosen once a row.
template <class T>
uLong inflated_sum(uLong sum, const unsigned char* scanline, uint64_t count, uint32_t distance, bool swapped) {
    if (distance == 0 && !swapped) return adler32_of(sum, scanline, size_t(count * sizeof(T)));
    if (distance == 0) return adler32_of_inflated<T, false, true>(sum, scanline, count, 0);
    if (!swapped) return adler32_of_inflated<T, true, false>(sum, scanline, count, distance);
    return adler32_of_inflated<T, true, true>(sum, scanline, count, distance);
}

} // namespace

uint64_t strips_inflated_again() { return g_inflated_again.load(std::memory_order_relaxed); }

bool zlib_strips(uint16_t compression) {
    return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
}

StripCheck::StripCheck(TIFF* tiff, uint64_t scanline_bytes) : tiff_(tiff), scanline_bytes_(scanline_bytes) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height_);
    uint16_t fill_order = FILLORDER_MSB2LSB, predictor = PREDICTOR_NONE, samples = 1, planes = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fill_order);
    reversed_ = fill_order == FILLORDER_LSB2MSB;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits_);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    // libtiff's horizontal differencing of 8, 16 and 32-bit samples, its floating-point prediction of 32-bit ones
    // (whose bytes it never swaps), and its byte swap of 16 and 32-bit ones, are undone here.
    const bool sized = bits_ == 8 || bits_ == 16 || bits_ == 32;
    float_predicted_ = predictor == PREDICTOR_FLOATINGPOINT && bits_ == 32;
    summed_ = sized && samples >= 1 && samples <= 4 &&
              (predictor == PREDICTOR_NONE || predictor == PREDICTOR_HORIZONTAL || float_predicted_);
    swapped_ = bits_ != 8 && !float_predicted_ && TIFFIsByteSwapped(tiff);
    difference_ = predictor == PREDICTOR_NONE ? 0 : planes == PLANARCONFIG_CONTIG ? samples : 1;
    if (float_predicted_) {
        const int before = errno;
        summed_ = inflated_.try_allocate(scanline_bytes, false); // without it, every strip is inflated again
        errno = before;
    }
}

StripCheck::~StripCheck() {
    if (ready_) inflateEnd(&stream_);
}

bool StripCheck::after_row(uint32_t row, uint16_t plane, const void* scanline) {
    if (summed_) add_to_sum(static_cast<const unsigned char*>(scanline));
    const uint32_t strip = TIFFComputeStrip(tiff_, row, plane);
    if (row + 1 < height_ && TIFFComputeStrip(tiff_, row + 1, plane) == strip) return true;
    const bool whole = (summed_ && sum_is_check(strip)) || verify(strip);
    sum_ = adler32(0, nullptr, 0);
    return whole;
}

void StripCheck::add_to_sum(const unsigned char* scanline) {
    if (float_predicted_) {
        float_predicted_form(scanline, inflated_.data(), scanline_bytes_, difference_);
        sum_ = adler32_of(sum_, inflated_.data(), size_t(scanline_bytes_));
    } else if (bits_ == 8) {
        sum_ = inflated_sum<uint8_t>(sum_, scanline, scanline_bytes_, difference_, false);
    } else if (bits_ == 16) {
        sum_ = inflated_sum<uint16_t>(sum_, scanline, scanline_bytes_ / 2, difference_, swapped_);
    } else {
        sum_ = inflated_sum<uint32_t>(sum_, scanline, scanline_bytes_ / 4, difference_, swapped_);
    }
}

// Whether the Adler-32 of the strip's rows as they inflated is the check its stream ends with: four bytes, the most
// significant first, at the strip's end or at most kBytesAfterStream bytes before it. Then the rows are those the
// writer compressed, however far libtiff read.
bool StripCheck::sum_is_check(uint32_t strip) {
    const uint64_t at = TIFFGetStrileOffset(tiff_, strip), count = TIFFGetStrileByteCount(tiff_, strip);
    if (count < 6) return false; // a zlib header and a check at the least
    unsigned char tail[kBytesAfterStream + 4];
    const size_t tail_bytes = size_t(std::min<uint64_t>(count - 2, sizeof tail)); // not into the zlib header
    const thandle_t handle = TIFFClientdata(tiff_);
    const toff_t from = toff_t(at + count - tail_bytes);
    if (TIFFGetSeekProc(tiff_)(handle, from, SEEK_SET) != from ||
        TIFFGetReadProc(tiff_)(handle, tail, tmsize_t(tail_bytes)) != tmsize_t(tail_bytes))
        return false;
    if (reversed_) TIFFReverseBits(tail, tmsize_t(tail_bytes));
    const unsigned char check[4] = {uint8_t(sum_ >> 24), uint8_t(sum_ >> 16), uint8_t(sum_ >> 8), uint8_t(sum_)};
    for (size_t k = tail_bytes - 4 + 1; k-- > 0;)
        if (std::memcmp(tail + k, check, 4) == 0) return true;
    return false;
}

// The note's words name the strip, as the user is shown them; no module of libtiff's speaks.
void StripCheck::note_damage(uint32_t strip, const char* why) {
    Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBTIFF, 1, 1, nullptr);
    std::snprintf(note.text, sizeof note.text, "Deflate strip %u: %s", unsigned(strip), why);
    vek_read_notes_add(&note);
}

bool StripCheck::verify(uint32_t strip) {
    g_inflated_again.fetch_add(1, std::memory_order_relaxed);
    if (!ready_) {
        ready_ = inflateInit(&stream_) == Z_OK;
        if (!ready_) {
            vek_tiff::note_allocation_failed(nullptr, kNoMemory);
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
                vek_tiff::note_allocation_failed(nullptr, kNoMemory);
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
