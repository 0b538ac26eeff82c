// The first bytes of a stream, read ahead to detect its format and given back to the stream itself: by seeking back
// where the stream can seek, otherwise pushed back in front of what it holds (a pipe cannot take bytes back, but its
// stream can). The reader then reads the caller's stream from where it stood, at the speed and with the waits of a
// read with the format named.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vek_io {

class ReadAhead {
public:
    static constexpr size_t kMost = 18;

    // Nothing is read yet; `file` may be null (no bytes).
    explicit ReadAhead(FILE* file);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Reads on until `count` bytes (kMost at most) are held, and no further: a pipe whose writer keeps it open gives
    // what it was sent. False when the stream ended or a read failed first.
    bool read_to(size_t count);
    const unsigned char* bytes() const { return bytes_; }
    size_t size() const { return got_; }
    // Whether a read failed, as against the stream's end, judged by the reads' own results (a caller's stream may
    // carry an error flag of its own); errno of the read that failed.
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    // Puts the bytes back, once (they stay readable here; nothing more is read): the stream then stands where it
    // stood. False, with errno set, where neither a seek nor a push-back (which needs memory where the bytes have
    // left the stream's buffer) could do it.
    bool give_back();

private:
    FILE* file_;
    long start_ = -1; // where the stream stood, where it can tell
    unsigned char bytes_[kMost] = {};
    size_t got_ = 0;
    bool ended_ = false;
    bool given_ = false;
    int error_ = 0;
};

} // namespace vek_io
