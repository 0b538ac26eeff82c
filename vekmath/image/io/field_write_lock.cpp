// A field write's turn at its file among the process's threads, and its write lock on the file among processes:
// through an open file description of its own, or held by a keeper thread where it has none.
#include "vekmath/image/io/field_write_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vekmath/image/io/callers_locks.h"
#include "vekmath/image/io/lock_keeper.h"
#include "vekmath/image/io/signals_held_back.h"

namespace vek_io {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a failed lock request met another's lock, rather than a file system that keeps none.
bool held_by_another(int error) { return error == EAGAIN || error == EACCES; }

// A new open file description of the file of `fd` (`file`, as fstat gives it), open for writing so that it can hold
// a write lock: opened through the descriptor's link in /proc, which reaches the very file, never its name. It does
// not wait for a lease to be broken (O_NONBLOCK). -1 with errno where it cannot be had.
int own_description(int fd, const struct stat& file) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int own = ::open(link, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat opened;
    if (own >= 0 && (fstat(own, &opened) != 0 || !same_file(opened, file))) {
        ::close(own);
        errno = ESTALE;
        return -1;
    }
    return own;
}

// Lets go of every classic record lock the process holds on `span` of the file of `fd`.
void let_go_of_classic_locks(int fd, const LockSpan& span) {
    struct flock unlock = lock_on(F_UNLCK, span);
    lock_call(fd, F_SETLK, &unlock);
}

} // namespace

FieldWriteLock::FieldWriteLock(int fd) {
    struct stat file;
    if (fd < 0 || fstat(fd, &file) != 0) return;
    SignalsHeldBack signals;
    turn_.emplace(file.st_dev, file.st_ino, signals);
    if (turn_->interrupted()) {
        refuse(EINTR, "");
        return;
    }
    // The caller's classic locks on the file end at the write's first close of a copy of its descriptor: let go of
    // now, they stand in no lock's way, and no other process's waits on them while the write waits.
    let_go_of_classic_locks(fd, kWholeFile);
    int reopen_error = 0;
    const int own = turn_->keep_descriptor([&] {
        const int opened = own_description(fd, file);
        if (opened < 0) reopen_error = errno;
        return opened;
    });
    if (own >= 0) {
        hold_through_own(own, fd, file, signals);
    } else {
        hold_through_keeper(fd, file, reopen_error, signals);
    }
}

// The whole file, tried first; where a lock stands in the way, every span outside the caller's.
void FieldWriteLock::hold_through_own(int own, int fd, const struct stat& file, SignalsHeldBack& signals) {
    struct flock whole = lock_on(F_WRLCK, kWholeFile);
    if (lock_call(own, F_OFD_SETLK, &whole) == 0) {
        own_locked_ = own;
        return;
    }
    if (!held_by_another(errno)) return; // no such locks here: the turn alone
    own_locked_ = own;
    const auto take = [own](const LockSpan& span) {
        struct flock lock = lock_on(F_WRLCK, span);
        return lock_call(own, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
    };
    const auto wait = [own](const LockSpan& span) {
        struct flock lock = lock_on(F_WRLCK, span);
        return fcntl(own, F_OFD_SETLKW, &lock) == 0 ? 0 : errno;
    };
    hold_spans(outside(callers_spans(fd, file, own)), take, wait, signals);
}

// The spans outside the caller's, looked for only where a lock stands in the way, held by a keeper thread. The keeper
// only tries; this thread waits, with a classic lock of the process's own on the span (which waits for every lock of
// another process there, and none of the process's classic ones), let go of at once for the keeper to try again.
void FieldWriteLock::hold_through_keeper(int fd, const struct stat& file, int reopen_error, SignalsHeldBack& signals) {
    struct flock seen = lock_on(F_WRLCK, kWholeFile);
    if (lock_call(fd, F_GETLK, &seen) != 0) return; // no such locks here: the turn alone
    const std::vector<LockSpan> spans =
        seen.l_type == F_UNLCK ? std::vector<LockSpan>{kWholeFile} : outside(callers_spans(fd, file, -1));
    if (spans.empty()) return; // the caller holds all of the file
    int error = 0;
    keeper_ = LockKeeper::start(fd, &error);
    if (!keeper_) {
        refuse(error, std::string("no lock on the file could be held for other processes' writers: the write's own "
                                  "description of it could not be opened through /proc/self/fd (") +
                          std::strerror(reopen_error) + "), and no thread could hold the lock in its stead");
        return;
    }
    LockKeeper& keeper = *keeper_;
    const auto take = [&keeper](const LockSpan& span) { return keeper.take(span); };
    const auto wait = [fd](const LockSpan& span) {
        struct flock lock = lock_on(F_WRLCK, span);
        if (fcntl(fd, F_SETLKW, &lock) != 0) return errno;
        let_go_of_classic_locks(fd, span);
        return 0;
    };
    hold_spans(spans, take, wait, signals);
}

// Takes each span in order, from the file's start (so that two writers each locking spans never wait for each other
// in a circle), waiting for another's lock where one stands in the way; a signal held back that would end a wait
// ends it before it begins.
template <class Take, class Wait>
void FieldWriteLock::hold_spans(const std::vector<LockSpan>& spans, Take take, Wait wait, SignalsHeldBack& signals) {
    for (const LockSpan& span : spans) {
        for (;;) {
            const int taken = take(span);
            if (taken == 0) break;
            if (!held_by_another(taken)) {
                refuse(taken, "no lock on the file could be taken");
                return;
            }
            if (signals.would_end_a_wait()) {
                refuse(EINTR, "");
                return;
            }
            signals.release();
            // The one wait: a signal ends it as it ends fcntl's (a handler with SA_RESTART has the kernel go on).
            const int waited = wait(span);
            signals.hold();
            if (waited != 0) {
                refuse(waited, waited == EINTR ? "" : "the wait for another writer's lock on the file failed");
                return;
            }
        }
    }
}

void FieldWriteLock::refuse(int error, std::string why) {
    refused_ = error != 0 ? error : EIO;
    why_ = std::move(why);
}

std::string FieldWriteLock::refusal(const std::string& file) const {
    const std::string what = why_.empty() ? "a signal ended the wait for another writer's lock on the file" : why_;
    return what + " (" + std::strerror(refused_) + "): the field is not written; " + file + " was not changed";
}

FieldWriteLock::~FieldWriteLock() {
    const int saved = errno;
    if (own_locked_ >= 0) {
        struct flock unlock = lock_on(F_UNLCK, kWholeFile);
        lock_call(own_locked_, F_OFD_SETLK, &unlock);
    }
    keeper_.reset();
    errno = saved;
    // The turn ends after the lock, closing the write's own description.
}

} // namespace vek_io
