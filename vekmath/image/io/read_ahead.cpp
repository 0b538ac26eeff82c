// A stream's first bytes read ahead and given back.
#include "vekmath/image/io/read_ahead.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace vek_io {

ReadAhead::ReadAhead(FILE* file, size_t count) : file_(file) {
    if (!file) return;
    const long here = std::ftell(file);
    got_ = std::fread(bytes_, 1, std::min(count, kMost), file);
    failed_ = std::ferror(file) != 0;
    if (here >= 0 && std::fseek(file, here, SEEK_SET) == 0) {
        stream_ = file;
        return;
    }
    // Unbuffered, so that each read of the reader's is one read of the original's, of the same size: the reader
    // waits on a pipe for no more than it asked for.
    static const cookie_io_functions_t kGiveBack = {give_back, nullptr, nullptr, nullptr};
    own_ = fopencookie(this, "rb", kGiveBack);
    if (own_ && setvbuf(own_, nullptr, _IONBF, 0) != 0) {
        std::fclose(own_);
        own_ = nullptr;
    }
    stream_ = own_;
}

ReadAhead::~ReadAhead() {
    if (own_) std::fclose(own_);
}

ssize_t ReadAhead::give_back(void* self, char* into, size_t size) {
    auto* ahead = static_cast<ReadAhead*>(self);
    if (ahead->given_ < ahead->got_) {
        const size_t count = std::min(size, ahead->got_ - ahead->given_);
        std::memcpy(into, ahead->bytes_ + ahead->given_, count);
        ahead->given_ += count;
        return ssize_t(count);
    }
    const size_t count = std::fread(into, 1, size, ahead->file_);
    return count == 0 && std::ferror(ahead->file_) ? -1 : ssize_t(count);
}

} // namespace vek_io
