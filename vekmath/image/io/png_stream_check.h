// zlib's own verdict on a PNG file's image data, for the reads where libpng gives none. libpng 1.6 inflates the
// stream as far as the rows need and one read further, then stops without a word: a stream whose end lies past that
// read (its check spread over IDAT chunks of a few bytes, the stream cut there, data in a later IDAT chunk) is never
// judged. The data of the IDAT chunks must be one zlib stream that ends where they end and inflates to the bytes of
// the stored rows.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>

namespace vek_png {

// The bytes a PNG image's stored rows take: each row (of each Adam7 pass) with its filter byte. Saturates.
uint64_t stored_bytes(uint32_t width, uint32_t height, uint32_t bits_per_pixel, bool interlaced);

// Inflates the data it is given, keeping nothing of the output, and says why zlib refuses it as the whole stream.
class StreamCheck {
public:
    explicit StreamCheck(uint64_t stored);
    ~StreamCheck();
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    // False where zlib could not have its memory.
    bool ready() const { return ready_; }
    // The next bytes of the IDAT chunks' data.
    void add(const unsigned char* bytes, size_t count);
    // Why zlib refuses the data added so far, in libpng's words for the same faults (zlib's where it names one), or
    // null where it takes them.
    const char* refusal() const;

private:
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
    uint64_t stored_;
    const char* why_ = nullptr;
    char zlib_words_[96] = {};
};

// Adds the data of the IDAT chunks from file offset `first` (the first one's length field) on, read again through
// `file`, whose position is put back. False where the file could not be read there.
bool add_idat_chunks(FILE* file, int64_t first, StreamCheck* check);

} // namespace vek_png
