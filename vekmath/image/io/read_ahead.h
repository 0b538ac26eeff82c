// The first bytes of a stream, read ahead (to detect its format) and given back to its reader: by seeking back where
// the stream can seek, otherwise through a stream of its own that gives them first and then reads on from the
// original, for a pipe cannot take bytes back. Either way the reader reads the whole stream from where it stood.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vek_io {

class ReadAhead {
public:
    static constexpr size_t kMost = 18;

    // Reads up to `count` bytes (kMost at most) from `file`, which may be null (no bytes, no stream).
    ReadAhead(FILE* file, size_t count);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    const unsigned char* bytes() const { return bytes_; }
    // Fewer than asked where the stream ended or failed first.
    size_t size() const { return got_; }
    bool failed() const { return failed_; }
    // The stream that holds the bytes read ahead and all that follows them: `file` put back, or a stream of this
    // object's, which cannot seek, as the original cannot; null where neither can be had.
    FILE* stream() const { return stream_; }

private:
    static ssize_t give_back(void* self, char* into, size_t size);

    FILE* file_;
    FILE* own_ = nullptr;
    FILE* stream_ = nullptr;
    unsigned char bytes_[kMost] = {};
    size_t got_ = 0;
    bool failed_ = false;
    size_t given_ = 0;
};

} // namespace vek_io
