// A file rewritten whole from bytes made in memory, once its room is made sure of.
#include "vekmath/image/io/reserved_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/kept_merge_memory.h"
#include "vekmath/image/io/write_room.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_stream.h"

namespace vek_io {

namespace {

// Reserves `bytes` bytes of the regular file from its first byte without changing its length. 0 when reserved or
// when the file system keeps no reservations; else the errno.
int reserve(int fd, uint64_t bytes) {
    int result;
    do {
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes));
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
    return errno;
}

// Writes `size` bytes at `at` through the descriptor (its offset left after them); false with the errno in the
// write verdict.
bool write_at(int fd, uint64_t at, const unsigned char* bytes, uint64_t size) {
    if (::lseek(fd, off_t(at), SEEK_SET) != off_t(at)) {
        vek_write_verdict_set(errno);
        return false;
    }
    return write_fully(fd, bytes, size_t(size)) == size;
}

ssize_t memory_read(void* cookie, char* buffer, size_t size) {
    return ssize_t(static_cast<MemoryCursor*>(cookie)->read(buffer, size));
}

// stdio is told what went in: all of it, or 0 with the reason in the verdict (fopencookie's write contract).
ssize_t memory_write(void* cookie, const char* buffer, size_t size) {
    if (!static_cast<MemoryCursor*>(cookie)->write(buffer, size)) {
        vek_write_verdict_set(errno);
        return 0;
    }
    return ssize_t(size);
}

int memory_seek(void* cookie, off64_t* offset, int whence) {
    MemoryCursor* cursor = static_cast<MemoryCursor*>(cookie);
    if (!cursor->seek(*offset, whence)) return -1;
    *offset = off64_t(cursor->at);
    return 0;
}

int memory_close(void* cookie) {
    delete static_cast<MemoryCursor*>(cookie);
    return 0;
}

} // namespace

MemoryFile::MemoryFile(bool keeps) : keeps_(keeps) {
    if (!keeps_) return;
    const KeptBlock kept = take_kept_block();
    bytes_ = kept.bytes;
    room_ = kept.room;
}

MemoryFile::~MemoryFile() {
    if (keeps_) keep_block({bytes_, room_});
}

bool MemoryFile::reserve(uint64_t bytes) {
    if (!keeps_ || bytes <= room_) return true;
    if (bytes > uint64_t(SIZE_MAX / 2)) return false;
    // Nothing written yet: the kept bytes are the last merge's, and need no copy.
    if (size_ == 0) {
        vek_release(bytes_);
        bytes_ = nullptr;
        room_ = 0;
    }
    void* grown = bytes_ ? vek_realloc(bytes_, size_t(bytes)) : vek_alloc(size_t(bytes));
    if (!grown) return false;
    bytes_ = static_cast<unsigned char*>(grown);
    room_ = bytes;
    return true;
}

bool MemoryFile::put(uint64_t at, const void* bytes, size_t size) {
    if (at > UINT64_MAX - size || at + size > uint64_t(SIZE_MAX / 2)) {
        errno = EFBIG;
        return false;
    }
    const uint64_t end = at + size;
    if (size == 0) return true;
    if (!keeps_) {
        size_ = std::max(size_, end);
        return true;
    }
    // Grown by doubling: a frame written in many pieces is copied a few times at most.
    if (end > room_ && !reserve(std::max<uint64_t>({end, 2 * room_, uint64_t(1) << 16})) && !reserve(end)) {
        errno = ENOMEM;
        return false;
    }
    if (at > size_) std::memset(bytes_ + size_, 0, size_t(at - size_));
    std::memcpy(bytes_ + at, bytes, size);
    size_ = std::max(size_, end);
    return true;
}

size_t MemoryFile::get(uint64_t at, void* bytes, size_t size) const {
    if (!keeps_ || at >= size_) return 0;
    const size_t count = size_t(std::min<uint64_t>(size, size_ - at));
    std::memcpy(bytes, bytes_ + at, count);
    return count;
}

size_t MemoryCursor::read(void* bytes, size_t size) {
    const size_t got = memory->get(at, bytes, size);
    at += got;
    return got;
}

bool MemoryCursor::write(const void* bytes, size_t size) {
    if (!memory->put(at, bytes, size)) return false;
    at += size;
    return true;
}

bool MemoryCursor::seek(int64_t offset, int whence) {
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? int64_t(at)
                         : whence == SEEK_END ? int64_t(memory->size())
                                              : -1;
    if (base < 0 || offset > INT64_MAX - base || base + offset < 0) {
        errno = EINVAL;
        return false;
    }
    at = uint64_t(base + offset);
    return true;
}

FILE* memory_stream(MemoryFile* memory) {
    MemoryCursor* cursor = new (std::nothrow) MemoryCursor{memory, 0};
    if (!cursor) {
        vek_write_verdict_set(ENOMEM);
        return nullptr;
    }
    const cookie_io_functions_t functions{memory_read, memory_write, memory_seek, memory_close};
    FILE* file = fopencookie(cursor, "wb+", functions);
    if (!file) {
        vek_write_verdict_set(errno);
        delete cursor;
    }
    return file;
}

uint64_t size_of(int fd) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

int scratch_not_made(const char* file, const char* what, const char* name, const char* module) {
    const int why = vek_write_verdict_get()->system_error;
    if (why == 0) { // the writer's own refusal, in its records
        vek_err_pass(name, module, __LINE__, (unchanged_words(file).c_str() + 2));
        return 0;
    }
    return refuse_write(why, std::string(what) + " could not be made: " + std::strerror(why) + unchanged_words(file),
                        name, module, __LINE__);
}

namespace {

// Flushes the bytes written so far to the disk, where a file system that takes writes into its cache (NFS, FUSE)
// says only now that it has no room for them; false with the errno in the write verdict. A descriptor that cannot
// be flushed so (EINVAL: a special file) has nothing to say.
bool flushed_to_disk(int fd) {
    int result;
    do {
        result = fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EINVAL || errno == EROFS) return true;
    vek_write_verdict_set(errno);
    return false;
}

// Puts the bytes made over the file that held `old` bytes: from its first byte, and cut to their length; the bytes
// past the old end went in already. False with the errno in the write verdict.
bool written_over(int fd, const MemoryFile& made, uint64_t old, bool regular) {
    const uint64_t bytes = made.size();
    const uint64_t head = regular ? std::min(bytes, old) : bytes;
    if (!write_at(fd, 0, made.bytes(), head)) return false;
    if (regular && bytes > old && ::lseek(fd, off_t(bytes), SEEK_SET) != off_t(bytes)) {
        vek_write_verdict_set(errno);
        return false;
    }
    if (old > bytes && ftruncate(fd, off_t(bytes)) != 0) {
        vek_write_verdict_set(errno);
        return false;
    }
    return true;
}

// Puts the bytes made into the file of a descriptor open for appending that held `old` bytes: emptied, then written
// in order; a file that held none took them all as the bytes past its old end. False with the errno in the write
// verdict.
bool written_in_order(int fd, const MemoryFile& made, uint64_t old) {
    if (old == 0) return true;
    if (ftruncate(fd, 0) != 0) {
        vek_write_verdict_set(errno);
        return false;
    }
    return write_fully(fd, made.bytes(), size_t(made.size())) == made.size();
}

} // namespace

int rewrite_from_memory(int fd, const char* file, const MemoryFile& made, const char* what, const char* name,
                        const char* module) {
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fstat(fd, &st) != 0) {
        const int why = errno;
        return refuse_write(why, std::strerror(why) + unchanged_words(file), name, module, __LINE__);
    }
    const uint64_t bytes = made.size();
    const bool regular = S_ISREG(st.st_mode);
    const uint64_t old = regular ? uint64_t(st.st_size) : 0;
    // Through a descriptor open for appending every byte lands at the end: the file is emptied, then written in
    // order.
    const bool appends = regular && (flags & O_APPEND);
    if (regular && !change_allowed(fd, {what, old, bytes, bytes, false, appends}, file, name, module)) return 0;
    if (regular && bytes != 0) {
        const int why = reserve(fd, bytes);
        if (why != 0)
            return refuse_write(why, no_room_for(why, what, bytes) + unchanged_words(file), name, module, __LINE__);
    }
    // The bytes past the old end go first, where a file system that reserves nothing may still run out: cut back to
    // its old length, the file is as it was. Over old bytes they are flushed before the first old byte is
    // overwritten, so that a file system that reports a full disk only at a flush or the close says it here; a
    // file that held nothing loses nothing, and is not flushed (a flush per write would cost more than the write).
    // Appended, they land where they belong too, and show the room there before the file is emptied.
    if (regular && bytes > old &&
        !(write_at(fd, old, made.bytes() + old, bytes - old) && (old == 0 || flushed_to_disk(fd)))) {
        const int why = vek_write_verdict_get()->system_error;
        if (ftruncate(fd, off_t(old)) == 0)
            return refuse_write(why, no_room_for(why, what, bytes) + unchanged_words(file), name, module, __LINE__);
    } else if (appends ? written_in_order(fd, made, old) : written_over(fd, made, regular ? old : 0, regular)) {
        return 1;
    }
    // A failure from the first old byte written on leaves the file written in part: said as such.
    const int why = vek_write_verdict_get()->system_error;
    const std::string words =
        std::string(*file ? file : "the file") + " was written only in part: " + std::strerror(why ? why : EIO);
    vek_err_raise(name, VEK_ERR_WRITE, module, __LINE__, words.c_str());
    return 0;
}

} // namespace vek_io
