// libtiff's file procedures over our own descriptor, so that no failing write or close goes unseen, or over the
// memory a merged frame is made in.
#include "vekmath/image/io/tiff_written_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <exception>

#include "vekmath/image/io/reserved_rewrite.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace vek_tiff_write {

namespace {

WrittenTiff::Handle* handle_of(thandle_t h) { return static_cast<WrittenTiff::Handle*>(h); }

// Keeps the failed call's errno at once, before anything else can change it.
void failed(thandle_t h) {
    vek_write_verdict_set(errno);
    handle_of(h)->failed = true;
}

// libtiff's reads, writes and seeks before commit(): on the bytes it wrote so far, as on an emptied file.
tmsize_t read_staged(WrittenTiff::Handle* handle, void* buffer, tmsize_t size) {
    const uint64_t at = std::min<uint64_t>(handle->staged_at, handle->staged.size());
    const size_t count = size_t(std::min<uint64_t>(uint64_t(size), handle->staged.size() - at));
    std::memcpy(buffer, handle->staged.data() + at, count);
    handle->staged_at = at + count;
    return tmsize_t(count);
}

bool write_staged(WrittenTiff::Handle* handle, const void* buffer, tmsize_t size) {
    const uint64_t end = handle->staged_at + uint64_t(size);
    try {
        if (end > handle->staged.size()) handle->staged.resize(size_t(end));
    } catch (const std::exception&) {
        errno = ENOMEM;
        return false;
    }
    std::memcpy(handle->staged.data() + handle->staged_at, buffer, size_t(size));
    handle->staged_at = end;
    return true;
}

bool seek_staged(WrittenTiff::Handle* handle, toff_t offset, int whence) {
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? handle->staged_at : handle->staged.size();
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || offset > toff_t(INT64_MAX) - base) {
        errno = EINVAL;
        return false;
    }
    handle->staged_at = base + offset;
    return true;
}

tmsize_t read_proc(thandle_t h, void* buffer, tmsize_t size) {
    WrittenTiff::Handle* handle = handle_of(h);
    if (handle->memory.memory) return tmsize_t(handle->memory.read(buffer, size_t(size)));
    if (handle->staging) return read_staged(handle, buffer, size);
    // Never -1: this libtiff adds the count to what it has read before clearing the rest of its buffer. A short
    // count is its error.
    const ssize_t got = vek_io::read_retrying(handle->fd, buffer, size_t(size));
    if (got < 0) {
        failed(h);
        return 0;
    }
    return tmsize_t(got);
}

// All of it or a failure: a write cut short (the size limit reached part way) is followed by the one that says why.
tmsize_t write_proc(thandle_t h, void* buffer, tmsize_t size) {
    WrittenTiff::Handle* handle = handle_of(h);
    if (handle->memory.memory) {
        if (handle->memory.write(buffer, size_t(size))) return size;
        failed(h);
        return -1;
    }
    if (handle->staging) {
        if (write_staged(handle, buffer, size)) return size;
        failed(h);
        return -1;
    }
    if (vek_io::write_fully(handle->fd, buffer, size_t(size)) == size_t(size)) return size;
    handle->failed = true;
    return -1;
}

toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
    WrittenTiff::Handle* handle = handle_of(h);
    if (handle->memory.memory) {
        // libtiff's offsets are unsigned: one past what a signed 64-bit offset holds is refused as a file's is.
        if (offset > toff_t(INT64_MAX) || !handle->memory.seek(int64_t(offset), whence)) {
            errno = EINVAL;
            failed(h);
            return toff_t(-1);
        }
        return toff_t(handle->memory.at);
    }
    if (handle->staging) {
        if (seek_staged(handle, offset, whence)) return toff_t(handle->staged_at);
        failed(h);
        return toff_t(-1);
    }
    const off_t at = ::lseek(handle->fd, off_t(offset), whence);
    if (at < 0) {
        failed(h);
        return toff_t(-1);
    }
    return toff_t(at);
}

int close_proc(thandle_t h) {
    WrittenTiff::Handle* handle = handle_of(h);
    const int fd = handle->fd;
    handle->fd = -1;
    if (fd >= 0 && ::close(fd) != 0) {
        failed(h);
        return -1;
    }
    return 0;
}

toff_t size_proc(thandle_t h) {
    if (handle_of(h)->memory.memory) return toff_t(handle_of(h)->memory.memory->size());
    if (handle_of(h)->staging) return toff_t(handle_of(h)->staged.size());
    struct stat st;
    return fstat(handle_of(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

// libtiff's words on a write are left unsaid: the write verdict keeps the errno and the register the failure.
// Returning 1 keeps them from libtiff's process-wide handlers, which print.
int unsaid(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* open_quiet(const char* path, const char* mode, WrittenTiff::Handle* handle) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, unsaid, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, unsaid, nullptr);
    TIFF* tiff = TIFFClientOpenExt(path, mode, handle, read_proc, write_proc, seek_proc, close_proc, size_proc, no_map,
                                   no_unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

} // namespace

bool WrittenTiff::open(const vek_io::WrittenFile& target, const char* mode) {
    handle_.memory = vek_io::MemoryCursor{target.memory, 0};
    if (!handle_.memory.memory) {
        handle_.fd = target.by_descriptor ? vek_io::written_copy(target.fd, true) : -1; // keeps its own failure
        if (handle_.fd < 0) return false;
        handle_.staging = true;
    }
    tiff_ = open_quiet(target.name(), mode, &handle_);
    if (!tiff_ && handle_.fd >= 0) {
        ::close(handle_.fd);
        handle_.fd = -1;
    }
    return tiff_ != nullptr;
}

bool WrittenTiff::commit() {
    if (!handle_.staging || handle_.failed) return !handle_.failed;
    const uint64_t at = handle_.staged_at;
    bool put = vek_io::empty_file(handle_.fd);
    if (!put) vek_write_verdict_set(errno);
    put = put && vek_io::write_fully(handle_.fd, handle_.staged.data(), handle_.staged.size()) ==
                     handle_.staged.size();
    if (put && ::lseek(handle_.fd, off_t(at), SEEK_SET) != off_t(at)) {
        vek_write_verdict_set(errno);
        put = false;
    }
    handle_.staging = false;
    std::vector<unsigned char>().swap(handle_.staged);
    handle_.failed = !put;
    return put;
}

bool WrittenTiff::close() {
    if (!tiff_) return !handle_.failed;
    if (!commit()) return false;
    const bool flushed = TIFFFlush(tiff_) != 0;
    // TIFFClose flushes through the descriptor whatever is still unwritten (the directory again, after a failed
    // flush), then closes it through close_proc; each of these calls records its own failure.
    TIFFClose(tiff_);
    tiff_ = nullptr;
    return flushed && !handle_.failed;
}

WrittenTiff::~WrittenTiff() {
    if (tiff_) TIFFClose(tiff_);
}

} // namespace vek_tiff_write
