// zlib's verdict on a PNG file's image data: the one rule for it, whichever way the file is read. libpng 1.6
// inflates the stream as far as the rows need and one read further, then stops without a word: a stream whose end
// lies past that read (its check spread over IDAT chunks of a few bytes, the stream cut there) is never judged, and
// IDAT chunks after other chunks are passed over unread. The image data are the data of the first run of
// consecutive IDAT chunks: one zlib stream whose check verifies and that inflates to at least the bytes of the
// stored rows. A failed check, a stream cut short (at the end of its run) or fewer bytes than the rows is damage.
// What follows a verified stream (bytes after its end, in the same or later IDAT chunks, and inflated bytes past
// the rows) is surplus, passed over as libpng, zlib and the readers on them pass over it, with a harmless note.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>

namespace vek_png {

// The bytes a PNG image's stored rows take: each row (of each Adam7 pass) with its filter byte. Saturates.
uint64_t stored_bytes(uint32_t width, uint32_t height, uint32_t bits_per_pixel, bool interlaced);

// Inflates the image data it is given, keeping nothing of the output, and judges them. It begins in the data of
// the first IDAT chunk and is told of every chunk after that one.
class StreamCheck {
public:
    explicit StreamCheck(uint64_t stored);
    ~StreamCheck();
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    // False where zlib could not have its memory.
    bool ready() const { return ready_; }
    // The next chunk begins: its type as libpng gives it (its four letters, big-endian).
    void chunk(uint32_t type);
    // The next bytes of the current chunk's data (an IDAT chunk's).
    void add(const unsigned char* bytes, size_t count);
    // The verdict on the data added so far, as read notes: damage with zlib's words where it names the fault
    // (libpng's for the same faults otherwise), no memory where zlib had none, or a harmless note on each kind of
    // surplus. False on damage or without memory.
    bool note_verdict() const;

private:
    const char* refusal() const;

    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false; // zlib reached the stream's end and verified its check
    bool short_of_memory_ = false; // zlib stopped for want of memory (its window): no verdict on the data
    uint64_t stored_;
    const char* why_ = nullptr;
    char zlib_words_[96] = {};
    // Where the data stand: the ordinal of the IDAT chunk (from 1), and whether it belongs to the first run.
    uint32_t idat_chunk_ = 1;
    bool in_run_ = true;
    uint32_t run_ender_ = 0; // the type of the chunk that ended the run
    // Bytes after the stream's end, of them those in IDAT chunks after the run, and the chunk the first lies in.
    uint64_t after_end_ = 0;
    uint64_t after_run_ = 0;
    uint32_t first_after_end_ = 0;
};

// Adds the chunks from file offset `first` (the first IDAT chunk's length field) to IEND, read again through `file`,
// whose position is put back. False where the file could not be read there (a read that failed is noted).
bool add_idat_chunks(FILE* file, int64_t first, StreamCheck* check);

} // namespace vek_png
