// A whole-file write lock through an open file description, for the read, merge and write of a field.
#include "vekmath/image/io/field_write_lock.h"

#include <dirent.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace vek_io {

namespace {

struct flock whole_file(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // l_start and l_len 0: the whole file, however it grows
    return lock;
}

// fcntl for a call that does not wait, repeated while a signal interrupts it.
int lock_call(int fd, int command, struct flock* lock) {
    int result;
    do {
        result = fcntl(fd, command, lock);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The field writes of this process, each noted with its descriptor before it asks for its lock and until it has
// released it: a lock held through one of them is another thread's field write, which ends.
std::mutex writes_mutex;
FieldWriteLock* first_write = nullptr;

// Whether descriptor `fd` stands for the file `file` (its device and inode as fstat gives them), asked through its
// link in /proc: the descriptor, maybe another thread's, is not touched.
bool is_file(int fd, const struct stat& file) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    struct stat st;
    return ::stat(link, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// Whether the kernel lists a record lock on the file `file` held through the open file description of descriptor `fd`:
// a line "lock:" of its fdinfo naming an open file description lock of that description (OFDLCK), or a classic one this
// process took through it (POSIX). A descriptor's listing names only locks taken through its own description, on its
// own file; the device in the line is the file system's, which fstat does not always give (a btrfs subvolume's is its
// own), so the file is judged as fstat gives it, before and after the listing is read (the number may have been closed
// and given to another file meanwhile). flock() locks and leases, listed there too, do not stand in a record lock's
// way. Only the listing is read: the descriptor itself, another thread's, is never touched.
bool locks_file(int fd, const struct stat& file) {
    if (!is_file(fd, file)) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const int listing = ::open(path, O_RDONLY | O_CLOEXEC);
    if (listing < 0) return false;
    char text[4096];
    ssize_t got;
    do {
        got = ::read(listing, text, sizeof text);
    } while (got < 0 && errno == EINTR);
    ::close(listing);
    if (got <= 0) return false;
    const std::string_view info(text, size_t(got));
    bool locked = false;
    for (size_t at = 0; at < info.size() && !locked;) {
        const size_t end = std::min(info.find('\n', at), info.size());
        const std::string_view line = info.substr(at, end - at);
        locked = line.rfind("lock:", 0) == 0 &&
                 (line.find(" OFDLCK ") != std::string_view::npos || line.find(" POSIX ") != std::string_view::npos);
        at = end + 1;
    }
    return locked && is_file(fd, file);
}

// Whether descriptors `a` and `b` of this process share one open file description (kcmp): a field write's copies of
// its descriptor hold its lock too. Where the kernel will not say (no kcmp, or a sandbox that refuses it), taken to
// share one: a lock is then waited for, as a field write's.
bool one_description(int a, int b) {
    if (a == b) return true;
    const pid_t self = getpid();
    const long order = syscall(SYS_kcmp, self, self, KCMP_FILE, a, b); // 0: the same; -1: not told
    return order <= 0;
}

} // namespace

void FieldWriteLock::note() {
    const std::lock_guard<std::mutex> guard(writes_mutex);
    next_ = first_write;
    first_write = this;
}

void FieldWriteLock::forget() {
    const std::lock_guard<std::mutex> guard(writes_mutex);
    for (FieldWriteLock** at = &first_write; *at; at = &(*at)->next_)
        if (*at == this) {
            *at = next_;
            break;
        }
    noted_ = -1;
}

namespace {

// Whether this process holds a lock on the file of `fd` through a descriptor of its own that no field write locks
// through (`is_noted` says which do): the caller's, which no wait of this thread would see released. Asked under
// writes_mutex, so that a field write's lock is seen with its note. Every descriptor of the process is looked at
// through its listing in /proc; without it none is found.
template <class IsNoted>
bool callers_own_lock(int fd, IsNoted is_noted) {
    struct stat file;
    if (fstat(fd, &file) != 0) return false;
    DIR* folder = opendir("/proc/self/fdinfo");
    if (!folder) return false;
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || number == fd || number == dirfd(folder)) continue;
        if (locks_file(int(number), file) && !is_noted(int(number))) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

} // namespace

FieldWriteLock::FieldWriteLock(int fd) {
    if (fd < 0) return;
    noted_ = fd;
    note();
    struct flock lock = whole_file(F_WRLCK);
    if (lock_call(fd, F_OFD_SETLK, &lock) == 0) {
        fd_ = fd;
        return;
    }
    if (errno != EAGAIN && errno != EACCES) { // no such locks here: written as without
        forget();
        return;
    }
    // A classic record lock of this process's (l_pid its own; an open file description lock shows -1), or one held
    // through another descriptor of the caller's, would never be released while this thread waits: the caller holds
    // the file already.
    struct flock holder = whole_file(F_WRLCK);
    bool own = lock_call(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid == getpid();
    if (!own) {
        const std::lock_guard<std::mutex> guard(writes_mutex);
        own = callers_own_lock(fd, [](int number) {
            for (const FieldWriteLock* write = first_write; write; write = write->next_)
                if (write->noted_ >= 0 && one_description(number, write->noted_)) return true;
            return false;
        });
    }
    if (own) {
        forget();
        return;
    }
    // The one wait: a signal ends it as it ends fcntl's (a handler with SA_RESTART has the kernel go on waiting).
    lock = whole_file(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLKW, &lock) == 0) {
        fd_ = fd;
        return;
    }
    interrupted_ = errno == EINTR;
    forget();
}

FieldWriteLock::~FieldWriteLock() {
    if (fd_ < 0) return;
    const int saved = errno;
    struct flock unlock = whole_file(F_UNLCK);
    lock_call(fd_, F_OFD_SETLK, &unlock);
    forget();
    errno = saved;
}

} // namespace vek_io
