// A stream's first bytes read ahead and given back.
#include "vekmath/image/io/read_ahead.h"

#include <algorithm>
#include <cerrno>

#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/reader_seeks.h"

namespace vek_io {

ReadAhead::ReadAhead(FILE* file) : file_(file) {
    // A stream that cannot tell where it stands (a pipe) answers -1 and is left as it was.
    if (file) start_ = tell_stream(file);
}

bool ReadAhead::read_to(size_t count) {
    count = std::min(count, kMost);
    if (!file_ || given_ || ended_ || failed()) return got_ >= count;
    if (got_ >= count) return true;
    errno = 0;
    got_ += std::fread(bytes_ + got_, 1, count - got_, file_);
    if (got_ >= count) return true;
    // fread comes back short at the end or on a failed read. The end flag stays set once seen (glibc reads nothing
    // more from a stream that has it), so it tells the end whoever set it; the error flag may be the caller's.
    error_ = short_read_error(file_);
    ended_ = error_ == 0;
    return false;
}

bool ReadAhead::give_back() {
    if (!file_ || given_) return true;
    given_ = true;
    if (start_ >= 0 && seek_stream(file_, start_, SEEK_SET)) return true;
    // A seek that failed left the stream as it stood (glibc gives up before it touches the buffer): the bytes are
    // pushed back, last byte first. glibc moves back over bytes still in the stream's buffer and keeps the others in
    // a push-back area of its own (grown as needed, so more than the one byte the C standard promises); a failed
    // ungetc, for want of memory, is EOF.
    for (size_t k = got_; k-- > 0;) {
        if (std::ungetc(bytes_[k], file_) == EOF) {
            errno = ENOMEM;
            return false;
        }
    }
    return true;
}

} // namespace vek_io
