// A field write's turn at its file among the process's threads, and its whole-file write lock through an open file
// description of its own among processes.
#include "vekmath/image/io/field_write_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new open file description of the file of `fd` (`file`, as fstat gives it), open for writing so that it can hold
// a write lock: opened through the descriptor's link in /proc, which reaches the very file, never its name. It does
// not wait for a lease to be broken (O_NONBLOCK). -1 where it cannot be had.
int own_description(int fd, const struct stat& file) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int own = ::open(link, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat opened;
    if (own >= 0 && (fstat(own, &opened) != 0 || !same_file(opened, file))) {
        ::close(own);
        return -1;
    }
    return own;
}

// The text of the listing /proc/self/fdinfo/`name`; empty when it cannot be read.
std::string listing_of(const char* name) {
    std::string path = std::string("/proc/self/fdinfo/") + name;
    const int listing = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (listing < 0) return text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(listing, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, size_t(got));
        } else if (!(got < 0 && errno == EINTR)) {
            break;
        }
    }
    ::close(listing);
    return text;
}

// Whether a descriptor's listing names a record lock on the inode `inode`: a line "lock:" of an open file description
// lock of its description (OFDLCK), or of a classic one this process took through it (POSIX), whose
// "major:minor:inode" field ends in the inode's number. flock() locks and leases, listed there too, stand in no
// record lock's way.
bool lists_record_lock(std::string_view listing, ino_t inode) {
    const std::string number = ":" + std::to_string(inode);
    for (size_t at = 0; at < listing.size();) {
        const size_t end = std::min(listing.find('\n', at), listing.size());
        const std::string_view line = listing.substr(at, end - at);
        at = end + 1;
        if (line.rfind("lock:", 0) != 0) continue;
        if (line.find(" OFDLCK ") == std::string_view::npos && line.find(" POSIX ") == std::string_view::npos) continue;
        // The one field with two colons is the file's: major:minor:inode.
        for (size_t from = 0; from < line.size();) {
            const size_t start = line.find_first_not_of(" \t", from);
            if (start == std::string_view::npos) break;
            const size_t stop = std::min(line.find_first_of(" \t", start), line.size());
            const std::string_view field = line.substr(start, stop - start);
            if (std::count(field.begin(), field.end(), ':') == 2 && field.size() >= number.size() &&
                field.substr(field.size() - number.size()) == number)
                return true;
            from = stop;
        }
    }
    return false;
}

// Whether the process holds a record lock on `file` through a descriptor other than `skipped`: with the process's turn
// at the file held, a caller's. Only descriptors of the file, told by their links (one stat each, the descriptor,
// maybe another thread's, never touched), have their listing read; the link is asked again after it, so that a
// number closed and given to another file meanwhile names another file.
bool locked_through_a_descriptor(const struct stat& file, int skipped) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return false;
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || number == skipped || number == dirfd(folder)) continue;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%ld", number);
        struct stat now;
        if (::stat(link, &now) != 0 || !same_file(now, file)) continue;
        if (!lists_record_lock(listing_of(entry->d_name), file.st_ino)) continue;
        if (::stat(link, &now) == 0 && same_file(now, file)) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

// Whether a lock that stands in the way of `through`'s is the caller's own: a classic record lock of this process
// (F_OFD_GETLK names its process; an open file description lock shows -1), or a lock listed through a descriptor of
// the process. Asked with the process's turn at the file held.
bool callers_own_lock(int through, int own, const struct stat& file) {
    struct flock holder = whole_file(F_WRLCK);
    if (lock_call(through, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid == getpid())
        return true;
    return locked_through_a_descriptor(file, own);
}

// Every signal held back from this thread for the object's life, or until release(): a signal that comes while the
// lock is tried and the caller's own locks are looked for would otherwise be lost to the wait that follows, which
// might then never end. Held back, it ends the wait before it begins, as it would have ended it.
class SignalsHeldBack {
public:
    SignalsHeldBack() {
        sigset_t every;
        sigfillset(&every);
        held_ = pthread_sigmask(SIG_BLOCK, &every, &before_) == 0;
    }
    ~SignalsHeldBack() { release(); }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

    // Whether a signal held back would end a wait: its handler is the caller's, installed without SA_RESTART. (One
    // whose default ends the process ends it once released.)
    bool would_end_a_wait() const {
        sigset_t pending;
        if (!held_ || sigpending(&pending) != 0) return false;
        for (int number = 1; number < NSIG; ++number) {
            if (sigismember(&pending, number) != 1 || sigismember(&before_, number) == 1) continue;
            struct sigaction action;
            if (sigaction(number, nullptr, &action) != 0) continue;
            const bool handled = (action.sa_flags & SA_SIGINFO) != 0 ||
                                 (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
            if (handled && !(action.sa_flags & SA_RESTART)) return true;
        }
        return false;
    }

    // The thread's signals as they were: a pending signal's handler runs here.
    void release() {
        if (!held_) return;
        const int saved = errno;
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        errno = saved;
        held_ = false;
    }

private:
    sigset_t before_;
    bool held_ = false;
};

} // namespace

FieldWriteLock::FieldWriteLock(int fd) {
    struct stat file;
    if (fd < 0 || fstat(fd, &file) != 0) return;
    turn_.emplace(file.st_dev, file.st_ino);
    if (turn_->interrupted()) {
        interrupted_ = true;
        return;
    }
    SignalsHeldBack signals;
    const int own = turn_->keep_descriptor([&] { return own_description(fd, file); });
    const int through = own >= 0 ? own : fd;
    struct flock lock = whole_file(F_WRLCK);
    if (lock_call(through, F_OFD_SETLK, &lock) == 0) {
        locked_ = through;
        return;
    }
    if (errno != EAGAIN && errno != EACCES) return; // no such locks here: the turn alone
    if (callers_own_lock(through, own, file)) return;
    if (signals.would_end_a_wait()) {
        interrupted_ = true;
        return;
    }
    signals.release();
    // The one wait: a signal ends it as it ends fcntl's (a handler with SA_RESTART has the kernel go on waiting).
    lock = whole_file(F_WRLCK);
    if (fcntl(through, F_OFD_SETLKW, &lock) == 0) {
        locked_ = through;
        return;
    }
    interrupted_ = errno == EINTR;
}

FieldWriteLock::~FieldWriteLock() {
    if (locked_ < 0) return;
    const int saved = errno;
    struct flock unlock = whole_file(F_UNLCK);
    lock_call(locked_, F_OFD_SETLK, &unlock);
    errno = saved;
    // The turn ends after the lock, closing the write's own description.
}

} // namespace vek_io
