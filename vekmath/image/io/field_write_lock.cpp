// A whole-file write lock through an open file description, for the read, merge and write of a field.
#include "vekmath/image/io/field_write_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vek_io {

namespace {

struct flock whole_file(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // l_start and l_len 0: the whole file, however it grows
    return lock;
}

// fcntl, repeated while a signal interrupts it.
int lock_call(int fd, int command, struct flock* lock) {
    int result;
    do {
        result = fcntl(fd, command, lock);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

FieldWriteLock::FieldWriteLock(int fd) {
    if (fd < 0) return;
    struct flock lock = whole_file(F_WRLCK);
    if (lock_call(fd, F_OFD_SETLK, &lock) == 0) {
        fd_ = fd;
        return;
    }
    if (errno != EAGAIN && errno != EACCES) return; // no such locks here: written as without
    // The holder: a classic record lock of this process (l_pid its own) would never be released while this thread
    // waits, for the caller holds it around the write.
    struct flock holder = whole_file(F_WRLCK);
    if (lock_call(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid == getpid()) return;
    lock = whole_file(F_WRLCK);
    if (lock_call(fd, F_OFD_SETLKW, &lock) == 0) fd_ = fd;
}

FieldWriteLock::~FieldWriteLock() {
    if (fd_ < 0) return;
    const int saved = errno;
    struct flock unlock = whole_file(F_UNLCK);
    lock_call(fd_, F_OFD_SETLK, &unlock);
    errno = saved;
}

} // namespace vek_io
