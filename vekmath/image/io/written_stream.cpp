// Streams whose failing system calls are recorded where they fail.
#include "vekmath/image/io/written_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/write_verdict.h"

namespace vek_io {

namespace {

int descriptor_of(void* cookie) { return int(reinterpret_cast<intptr_t>(cookie)); }

ssize_t read_some(void* cookie, char* buffer, size_t size) {
    return read_retrying(descriptor_of(cookie), buffer, size);
}

// stdio is told exactly what went out, 0 when a write failed before anything did: never -1, which glibc takes for
// SIZE_MAX bytes written and then copies from past the caller's buffer (fopencookie's write returns 0 on error).
// Why it fell short is in the verdict already.
ssize_t write_all(void* cookie, const char* buffer, size_t size) {
    return ssize_t(write_fully(descriptor_of(cookie), buffer, size));
}

int seek_to(void* cookie, off64_t* offset, int whence) {
    const off64_t at = ::lseek64(descriptor_of(cookie), *offset, whence);
    if (at < 0) {
        vek_write_verdict_set(errno);
        return -1;
    }
    *offset = at;
    return 0;
}

// A write the file system takes only at the close (NFS, FUSE, quotas) fails here.
int close_checked(void* cookie) {
    if (::close(descriptor_of(cookie)) == 0) return 0;
    vek_write_verdict_set(errno);
    return -1;
}

// An empty file is left alone: a truncate to 0 makes ext4 write the whole file out at its close (auto_da_alloc),
// which a new file does not need. A pipe or device has nothing to empty.
bool emptied(int fd) { return empty_file(fd); }

// The file of an emptying stream. While it is still to be emptied, the first bytes written are held back here (up to
// kHeldBack): a writer whose header is larger than stdio's buffer (Cineon's 32 KiB) has its memory before the file
// changes too.
constexpr size_t kHeldBack = size_t(1) << 15;

struct Emptying {
    int fd;
    bool pending;               // the file still holds its old bytes
    unsigned char* held = nullptr;
    size_t held_bytes = 0;

    ~Emptying() { vek_release(held); }

    // Empties the file and puts the held bytes into it; false with the errno in the verdict.
    bool now() {
        if (!pending) return true;
        pending = false;
        if (!emptied(fd)) {
            vek_write_verdict_set(errno);
            return false;
        }
        return write_fully(fd, held, held_bytes) == held_bytes;
    }
};

// A stream given up on this thread: its close drops what its file has not taken yet.
thread_local bool t_giving_up = false;

ssize_t write_emptying(void* cookie, const char* buffer, size_t size) {
    Emptying* file = static_cast<Emptying*>(cookie);
    if (file->pending && size <= kHeldBack - file->held_bytes) {
        std::memcpy(file->held + file->held_bytes, buffer, size);
        file->held_bytes += size;
        return ssize_t(size);
    }
    return file->now() ? ssize_t(write_fully(file->fd, buffer, size)) : 0;
}

// Before its emptying the file reads as the bytes held back: a seek that stays where they end (ftell asks so) is
// answered without emptying it.
int seek_emptying(void* cookie, off64_t* offset, int whence) {
    Emptying* file = static_cast<Emptying*>(cookie);
    if (file->pending && *offset == 0 && (whence == SEEK_CUR || whence == SEEK_END)) {
        *offset = off64_t(file->held_bytes);
        return 0;
    }
    if (!file->now()) return -1;
    const off64_t at = ::lseek64(file->fd, *offset, whence);
    if (at < 0) {
        vek_write_verdict_set(errno);
        return -1;
    }
    *offset = at;
    return 0;
}

// A stream closed whole puts what it held back into the file; one given up leaves the file as it was.
int close_emptying(void* cookie) {
    Emptying* file = static_cast<Emptying*>(cookie);
    const bool put = t_giving_up || file->now();
    const int result = close_checked(reinterpret_cast<void*>(intptr_t(file->fd)));
    delete file;
    return put ? result : -1;
}

// Where a discarding stream stands, and the furthest byte written to it.
struct Discarded {
    off64_t position = 0;
    off64_t end = 0;
};

// glibc takes a write callback's return as the count of bytes that went out, and anything short of `size` as a
// failure (it sets the stream's error flag): every byte is taken. A write left null fails instead of discarding.
ssize_t discard(void* cookie, const char*, size_t size) {
    Discarded* at = static_cast<Discarded*>(cookie);
    if (size > size_t(INT64_MAX - at->position)) {
        errno = EFBIG;
        return 0;
    }
    at->position += off64_t(size);
    if (at->position > at->end) at->end = at->position;
    return ssize_t(size);
}

// glibc asks its position through the seek callback (ftell) and takes -1 as a failed seek; a seek left null fails
// every fseek and ftell, as on a pipe, where a writer may seek on a file.
int seek_discarded(void* cookie, off64_t* offset, int whence) {
    Discarded* at = static_cast<Discarded*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? at->position : whence == SEEK_END ? at->end : -1;
    if (base < 0 || *offset > INT64_MAX - base || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    at->position = base + *offset;
    *offset = at->position;
    return 0;
}

// A close left null would succeed, but the position record is the stream's to free.
int close_discarded(void* cookie) {
    delete static_cast<Discarded*>(cookie);
    return 0;
}

// A stdio call that failed: its errno, cleared before it, or EIO where it set none.
bool failed_call() {
    vek_write_verdict_set(errno != 0 ? errno : EIO);
    return false;
}

} // namespace

bool empty_file(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size == 0 || ftruncate(fd, 0) == 0);
}

FILE* emptying_stream(int fd) {
    if (fd < 0) return nullptr;
    struct stat st;
    const bool holds = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (!holds) return written_stream(fd, "wb");
    Emptying* cookie = new (std::nothrow) Emptying{fd, true};
    if (cookie) cookie->held = static_cast<unsigned char*>(vek_alloc(kHeldBack));
    if (!cookie || !cookie->held) {
        vek_write_verdict_set(ENOMEM);
        ::close(fd);
        delete cookie;
        return nullptr;
    }
    // A stream opened for writing only: glibc never calls its read callback, which is left null.
    const cookie_io_functions_t functions{nullptr, write_emptying, seek_emptying, close_emptying};
    FILE* file = fopencookie(cookie, "wb", functions);
    if (!file) {
        vek_write_verdict_set(errno);
        ::close(fd);
        delete cookie;
    }
    return file;
}

void give_up_stream(FILE* file) {
    __fpurge(file);
    t_giving_up = true;
    std::fclose(file);
    t_giving_up = false;
}

int written_copy(int fd, bool in_place) {
    const int own = descriptor_from_start(fd);
    if (own < 0) {
        vek_write_verdict_set(errno);
        return -1;
    }
    if (!in_place && !emptied(own)) {
        vek_write_verdict_set(errno);
        ::close(own);
        return -1;
    }
    return own;
}

size_t write_fully(int fd, const void* bytes, size_t size) {
    const char* from = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, from + done, size - done);
        if (put > 0) {
            done += size_t(put);
        } else if (!(put < 0 && errno == EINTR)) {
            vek_write_verdict_set(put < 0 ? errno : EIO);
            break;
        }
    }
    return done;
}

ssize_t read_retrying(int fd, void* buffer, size_t size) {
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool put_bytes(FILE* file, const void* bytes, size_t size) {
    errno = 0;
    return std::fwrite(bytes, 1, size, file) == size || failed_call();
}

bool seek_on(FILE* file, long offset) {
    errno = 0;
    return std::fseek(file, offset, SEEK_CUR) == 0 || failed_call();
}

bool flush_bytes(FILE* file) {
    errno = 0;
    return std::fflush(file) == 0 || failed_call();
}

bool close_stream(FILE* file) {
    errno = 0;
    return std::fclose(file) == 0 || failed_call();
}

FILE* written_stream(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    const cookie_io_functions_t functions{read_some, write_all, seek_to, close_checked};
    FILE* file = fopencookie(reinterpret_cast<void*>(intptr_t(fd)), mode, functions);
    if (!file) {
        vek_write_verdict_set(errno);
        ::close(fd);
    }
    return file;
}

FILE* open_written(const char* path, const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    const int fd = ::open(path, (update ? O_RDWR : O_WRONLY | O_CREAT) | O_CLOEXEC, 0666);
    if (fd < 0 || (!update && !emptied(fd))) {
        vek_write_verdict_set(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return written_stream(fd, mode);
}

FILE* discarding_stream() {
    // A stream opened for writing only: glibc never calls its read callback, which is left null.
    Discarded* at = new (std::nothrow) Discarded;
    if (!at) return nullptr;
    const cookie_io_functions_t functions{nullptr, discard, seek_discarded, close_discarded};
    FILE* file = fopencookie(at, "wb", functions);
    if (!file) delete at;
    return file;
}

} // namespace vek_io
