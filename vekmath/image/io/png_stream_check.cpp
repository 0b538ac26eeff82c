// zlib's verdict on a PNG file's image data.
#include "vekmath/image/io/png_stream_check.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "vekmath/image/io/image_file_detail.h"
#include "vekmath/image/io/png_detail.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/reader_seeks.h"

namespace vek_png {

namespace {

// A note of zlib's verdict on the image data.
__attribute__((format(printf, 2, 3))) void add_note(int32_t code, const char* format, ...) {
    // The 1 marks the note as on image data, as the reader's own notes do; text longer than the
    // note's buffer is cut.
    Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBPNG, 0, 1, nullptr);
    note.code = code;
    va_list args;
    va_start(args, format);
    std::vsnprintf(note.text, sizeof note.text, format, args);
    va_end(args);
    vek_read_notes_add(&note);
}

// A row takes its pixel bits rounded up to whole bytes, plus one filter byte: 10 one-bit pixels
// take 17 / 8 + 1 = 3 bytes, so 5 such rows take 15.
uint64_t stored_rows_bytes(uint64_t rows, uint64_t columns, uint32_t bits_per_pixel) {
    if (rows == 0 || columns == 0) return 0; // a pass without pixels stores no rows
    const uint64_t row = (vek_io::saturated_product(columns, bits_per_pixel) + 7) / 8 + 1;
    return vek_io::saturated_product(rows, row);
}

} // namespace

// Interlacing stores seven smaller images, each with filter bytes of its own: 8 x 8 pixels of 8
// bits take 72 bytes plain, but 64 + 15 = 79 interlaced.
uint64_t stored_bytes(uint32_t width, uint32_t height, uint32_t bits_per_pixel, bool interlaced) {
    if (!interlaced) return stored_rows_bytes(height, width, bits_per_pixel);
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass)
        total += stored_rows_bytes(PNG_PASS_ROWS(uint64_t(height), pass), PNG_PASS_COLS(uint64_t(width), pass),
                                   bits_per_pixel);
    return total;
}

// If zlib cannot start, ready_ stays false: add() then ignores its data and the destructor has
// nothing to end. The reader asks ready() before it wants a verdict.
StreamCheck::StreamCheck(uint64_t stored) : stored_(stored) { ready_ = inflateInit(&stream_) == Z_OK; }

StreamCheck::~StreamCheck() {
    if (ready_) inflateEnd(&stream_);
}

// Must be called in file order, before the chunk's data is added. Neither caller reports the first
// IDAT chunk, whose header is already read when the check begins. The first other type closes the
// run for good, and only that type is kept for the notes.
void StreamCheck::chunk(uint32_t type) {
    if (type == kIdat) {
        ++idat_chunk_;
    } else if (in_run_) {
        in_run_ = false;
        run_ender_ = type;
    }
}

void StreamCheck::add(const unsigned char* bytes, size_t count) {
    // The first refusal stands: data after it changes nothing.
    if (!ready_ || why_) return;
    // Data past the run: surplus after a stream that ended, nothing of a stream that did not (it is cut).
    while (count > 0 && in_run_ && !ended_ && !why_) {
        // zlib counts input in a uInt, so a larger size_t count goes in pieces of at most 1 GiB.
        const uInt given = uInt(std::min<size_t>(count, 1u << 30));
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = given;
        unsigned char out[4096];
        // The inflated bytes are thrown away; only zlib's total_out matters. Each call has input
        // and an empty output buffer, so any result but Z_OK and Z_STREAM_END is a refusal, a
        // wanted preset dictionary included.
        while (stream_.avail_in > 0 && !ended_ && !why_) {
            stream_.next_out = out;
            stream_.avail_out = sizeof out;
            const int result = inflate(&stream_, Z_NO_FLUSH);
            // zlib reports the end only once the Adler-32 checksum has matched.
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK) {
                std::strncpy(zlib_words_, stream_.msg ? stream_.msg : "Decompression error", sizeof zlib_words_ - 1);
                why_ = zlib_words_;
                short_of_memory_ = result == Z_MEM_ERROR;
            }
        }
        // Where the stream ends inside a piece, the rest stays in count as surplus: of 100 bytes
        // with the end after 60, 40 remain.
        const size_t used = given - stream_.avail_in;
        bytes += used;
        count -= used;
    }
    if (count == 0 || !ended_) return;
    // The chunk number is taken once, at the first surplus byte. after_run_ counts a part of
    // after_end_, never bytes besides it.
    if (after_end_ == 0) first_after_end_ = idat_chunk_;
    after_end_ += count;
    if (!in_run_) after_run_ += count;
}

const char* StreamCheck::refusal() const {
    if (why_) return why_;
    // A stream that ended properly is still refused if it inflates to less than the rows need.
    if (!ended_ || stream_.total_out < stored_) return "Not enough image data";
    return nullptr;
}

bool StreamCheck::note_verdict() const {
    if (const char* why = refusal()) {
        // Running out of memory says nothing about the file, so it gets a code apart from refused
        // data.
        const int32_t code = short_of_memory_ ? int32_t(VEK_NOTE_ALLOCATION_FAILED) : int32_t(VEK_PNG_DATA_REFUSED);
        add_note(code, "IDAT: %s", why);
        return false;
    }
    if (after_end_ > 0) {
        // Unpacks the big-endian type into its letters, 0x49454E44 into "IEND". It is printed only
        // where after_run_ is above zero, so a chunk has closed the run by then.
        const char ender[5] = {char(run_ender_ >> 24), char(run_ender_ >> 16), char(run_ender_ >> 8), char(run_ender_),
                               0};
        const auto bytes = static_cast<unsigned long long>(after_end_);
        if (after_run_ == 0) {
            add_note(VEK_PNG_DATA_SURPLUS, "IDAT: %llu bytes after the verified zlib stream, from IDAT chunk %u on; "
                     "passed over", bytes, first_after_end_);
        } else if (after_run_ == after_end_) {
            add_note(VEK_PNG_DATA_SURPLUS, "IDAT: %llu bytes after the verified zlib stream, in IDAT chunks after a "
                     "%s chunk (from IDAT chunk %u on); passed over", bytes, ender, first_after_end_);
        } else {
            add_note(VEK_PNG_DATA_SURPLUS, "IDAT: %llu bytes after the verified zlib stream, from IDAT chunk %u on "
                     "(%llu in IDAT chunks after a %s chunk); passed over", bytes, first_after_end_,
                     static_cast<unsigned long long>(after_run_), ender);
        }
    }
    // This surplus is inflated bytes, the one above compressed bytes; a file can have both notes.
    if (stream_.total_out > stored_) {
        add_note(VEK_PNG_DATA_SURPLUS, "IDAT: the verified zlib stream inflates to %llu bytes more than the rows take; "
                 "passed over", static_cast<unsigned long long>(stream_.total_out - stored_));
    }
    return true;
}

namespace {

// Each shifted byte is widened first, as a shift by 24 in int could reach the sign bit.
uint32_t big32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

// Walks the chunks from the offset `first` to IEND, feeding the check in file order. True only if
// IEND was reached and the stream is back where it stood.
bool add_idat_chunks(FILE* file, int64_t first, StreamCheck* check) {
    // The file told where it stood before, so it can seek: a tell or seek here that fails is the read's failure
    // (noted, and raised by the reader), but for a seek forward refused as invalid, past the end of a stream that
    // ends there (a stream over memory), which is the file's end as a read would find it.
    const auto seek = [file](long offset, int whence) {
        if (vek_io::seek_stream(file, offset, whence)) return true;
        if (whence != SEEK_CUR || errno != EINVAL) vek_io::note_seek_failure(errno);
        return false;
    };
    if (first < 0) return false;
    const long back = vek_io::tell_stream(file);
    if (back < 0) {
        vek_io::note_seek_failure(errno);
        return false;
    }
    if (!seek(long(first), SEEK_SET)) return false;
    bool read = true;
    unsigned char buffer[8192];
    for (bool first_chunk = true;; first_chunk = false) {
        unsigned char header[8];
        if (!vek_io::read_exact(file, header, sizeof header)) {
            read = false;
            break;
        }
        const uint32_t type = big32(header + 4);
        // Anything but IDAT here means the offset does not lead back to the image data, so nothing
        // is fed to the check.
        if (first_chunk && type != kIdat) {
            read = false;
            break;
        }
        if (!first_chunk) check->chunk(type);
        // Tested after chunk(), so that IEND too can close the run.
        if (type == kIend) break;
        uint64_t left = big32(header);
        // Other chunks are passed over; libpng has read them, and checked every CRC.
        if (type != kIdat) {
            read = seek(long(left), SEEK_CUR);
            left = 0;
        }
        // A chunk of 20,000 bytes is added as 8,192, 8,192 and 3,616.
        while (left > 0 && read) {
            const size_t want = size_t(std::min<uint64_t>(left, sizeof buffer));
            read = vek_io::read_exact(file, buffer, want);
            if (read) check->add(buffer, want);
            left -= want;
        }
        // Steps over the chunk's four CRC bytes to the next header; after a failed read no seek is
        // tried.
        if (!read || !seek(4, SEEK_CUR)) {
            read = false;
            break;
        }
    }
    // The seek stands first so that it runs even after a failed walk.
    return seek(back, SEEK_SET) && read;
}

} // namespace vek_png
