// A field write's turn at its file among the process's threads, and its write lock on the file among processes:
// through an open file description of its own, or held by a keeper thread where it has none.
#include "vekmath/image/io/field_write_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "vekmath/image/io/callers_locks.h"
#include "vekmath/image/io/lock_keeper.h"
#include "vekmath/image/io/signals_held_back.h"

namespace vek_io {

namespace {

// Whether a failed lock request met another's lock.
bool held_by_another(int error) { return error == EAGAIN || error == EACCES; }

// Whether a failed first lock request says the file's system (or the kernel) keeps no such locks at all, so that
// the turn alone can serve: an unknown command, or a file system that refuses record locks.
bool keeps_no_locks(int error) { return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS; }

// A new open file description of the file of `fd` (`file`, as fstat gives it), open for writing so that it can hold
// a write lock: opened through the descriptor's link in /proc, which reaches the very file, never its name. It does
// not wait for a lease to be broken (O_NONBLOCK). -1 with errno where it cannot be had.
int own_description(int fd, const struct stat& file) {
    const std::string link = thread_proc() + "/fd/" + std::to_string(fd);
    const int own = ::open(link.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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

// The pauses between tries of a lock another holds: short at first, for a lock held briefly, and never so long that
// a lock let go of stays unseen for long.
constexpr long kFirstPauseNs = 50 * 1000;
constexpr long kLongestPauseNs = 2 * 1000 * 1000;

// Enough questions for a file with a thousand locks on it; locks not asked about by then are waited for.
constexpr int kMostQuestions = 4096;

constexpr bool kQuery = true, kTake = false;

} // namespace

FieldWriteLock::FieldWriteLock(int fd, SignalsHeldBack& signals) {
    struct stat file;
    if (fd >= 0 && fstat(fd, &file) == 0) {
        turn_.emplace(file.st_dev, file.st_ino, signals);
        if (turn_->interrupted()) {
            refuse(EINTR, "");
        } else {
            hold(fd, file, signals);
        }
    }
    signals.release();
}

void FieldWriteLock::hold(int fd, const struct stat& file, SignalsHeldBack& signals) {
    // The caller's classic locks on the file end at the write's first close of a copy of its descriptor: let go of
    // now, they stand in no lock's way, and no other process's waits on them while the write waits.
    let_go_of_classic_locks(fd, kWholeFile);
    int reopen_error = 0;
    own_ = turn_->keep_descriptor([&] {
        const int opened = own_description(fd, file);
        if (opened < 0) reopen_error = errno;
        return opened;
    });
    if (own_ < 0) {
        // No description of its own: a keeper thread holds the lock, started only where the file keeps locks.
        struct flock seen = lock_on(F_WRLCK, kWholeFile);
        if (lock_call(fd, F_GETLK, &seen) != 0) {
            if (!keeps_no_locks(errno)) refuse(errno, "the file's locks could not be asked about");
            return;
        }
        int error = 0;
        keeper_ = LockKeeper::start(fd, &error);
        if (!keeper_) {
            refuse(error, "no lock on the file could be held for other processes' writers: the write's own "
                          "description of it could not be opened through " + thread_proc() + "/fd (" +
                              std::strerror(reopen_error) + "), and no thread could hold the lock in its stead");
            return;
        }
    }
    // The whole file, tried first and alone while nothing stands in the way: no listing is read.
    struct flock whole = lock_on(F_WRLCK, kWholeFile);
    int taken = held_call(kTake, &whole);
    if (taken != 0 && !held_by_another(taken)) {
        if (!keeps_no_locks(taken)) refuse(taken, "no lock on the file could be taken");
        return;
    }
    for (long pause = kFirstPauseNs; taken != 0; pause = std::min(2 * pause, kLongestPauseNs)) {
        if (signals.would_end_a_wait()) return refuse(EINTR, "");
        signals.let_through_the_rest(); // their handlers run, and the wait goes on
        const struct timespec nap = {0, pause};
        nanosleep(&nap, nullptr); // signals held back: a handler would not have it restarted
        if (const std::optional<std::vector<LockSpan>> callers = callers_spans(fd, file, own_)) {
            const std::vector<LockSpan> spans = outside(*callers);
            if (spans.empty()) return; // the caller holds all of the file
            taken = take_all(spans);
        } else {
            taken = take_all({kWholeFile});
            if (held_by_another(taken))
                if (const char* why = none_to_wait_for()) return refuse(EDEADLK, why);
        }
        if (taken != 0 && !held_by_another(taken)) return refuse(taken, "no lock on the file could be taken");
    }
    held_ = true;
}

// Takes a write lock on every span, or none: where one is refused, it lets go of those it took (so that it holds
// nothing while it waits, and two writers never wait for each other in a circle). 0, or the refusal's errno.
int FieldWriteLock::take_all(const std::vector<LockSpan>& spans) {
    for (const LockSpan& span : spans) {
        struct flock lock = lock_on(F_WRLCK, span);
        const int taken = held_call(kTake, &lock);
        if (taken == 0) continue;
        struct flock unlock = lock_on(F_UNLCK, kWholeFile);
        held_call(kTake, &unlock);
        return taken;
    }
    return 0;
}

// Without a listing, why the locks that stand in the way of a lock on the whole file are none to wait for: one that
// may be the caller's (an open file description lock, whose owner the kernel names to nobody, or a classic lock of
// this process's, taken while the write waited). Null where every one found is another process's classic lock.
// Each lock the kernel names is asked about again on either side of it, the write holding nothing meanwhile.
const char* FieldWriteLock::none_to_wait_for() {
    std::vector<LockSpan> asked{kWholeFile};
    for (int questions = 0; !asked.empty() && questions < kMostQuestions; ++questions) {
        const LockSpan span = asked.back();
        asked.pop_back();
        struct flock seen = lock_on(F_WRLCK, span);
        if (held_call(kQuery, &seen) != 0 || seen.l_type == F_UNLCK) continue;
        if (seen.l_pid == -1)
            return "an open file description lock stands in the way of the field's lock, and without a listing of the "
                   "process's descriptors in /proc it cannot be told from one of its caller's own, which the write "
                   "would wait for ever on";
        if (seen.l_pid == getpid())
            return "a classic record lock this process took on the file while the write waited stands in the way of "
                   "the field's lock, and without a listing of the process's descriptors in /proc the write cannot "
                   "leave it out";
        const off_t seen_end =
            seen.l_len == 0 || seen.l_len >= kToTheEnd - seen.l_start ? kToTheEnd : seen.l_start + seen.l_len;
        if (span.start < seen.l_start) asked.push_back({span.start, std::min(span.end, seen.l_start)});
        if (seen_end < span.end) asked.push_back({std::max(span.start, seen_end), span.end});
    }
    return nullptr;
}

// A lock call through whatever holds the write's lock: its own description (open file description locks), or the
// keeper (classic locks of its own table). `query` asks what stands in the way; else the lock is taken or let go of.
int FieldWriteLock::held_call(bool query, struct flock* lock) {
    if (keeper_) return keeper_->call(query ? F_GETLK : F_SETLK, lock);
    return lock_call(own_, query ? F_OFD_GETLK : F_OFD_SETLK, lock) == 0 ? 0 : errno;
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
    if (held_) {
        struct flock unlock = lock_on(F_UNLCK, kWholeFile);
        held_call(kTake, &unlock);
    }
    keeper_.reset();
    errno = saved;
    // The turn ends after the lock, closing the write's own description.
}

} // namespace vek_io
