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
#include "vekmath/image/io/lock_wait_wakes.h"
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

// The time between looks at what stands in the way: a caller's lock taken while the write waits is noticed within
// about 50 ms, and a wait costs a few questions to the kernel a tick.
constexpr double kTickSeconds = 0.050;
// The longest the listings are trusted while an open file description lock stands in the way: one its holder let go
// of and the caller took on the very same bytes at once looks unchanged to the kernel's questions.
constexpr double kListingTrustedSeconds = 1.0;

// Enough questions for a file with a thousand locks on it; locks not asked about by then are waited for.
constexpr int kMostQuestions = 4096;

constexpr bool kQuery = true, kTake = false;

double seconds_now() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

bool same_spans(const std::vector<LockSpan>& a, const std::vector<LockSpan>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const LockSpan& x, const LockSpan& y) { return x.start == y.start && x.end == y.end; });
}

} // namespace

// A lock that stands in the way of the write's, as the kernel answers a question about it.
struct FieldWriteLock::InTheWay {
    LockSpan span;
    short type;
    bool named;           // a classic lock, which the kernel names by its process: never one to leave out
    bool by_this_process; // a classic lock of this process's, taken by another thread while the write waits

    bool operator==(const InTheWay& other) const {
        return span.start == other.span.start && span.end == other.span.end && type == other.type &&
               named == other.named;
    }
};

FieldWriteLock::FieldWriteLock(int fd, SignalsHeldBack& signals) {
    struct stat file;
    if (fd >= 0 && fstat(fd, &file) == 0) {
        // The caller's classic locks on the file end at the write's first close of a copy of its descriptor: let go
        // of now, before the turn is waited for, they hold back no other process's writer, nor a thread of this
        // process that waits for a lock another thread of it took (its own write lets go of them too).
        let_go_of_classic_locks(fd, kWholeFile);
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
    // The whole file, tried first and alone while nothing stands in the way: no listing is read, no thread started.
    struct flock whole = lock_on(F_WRLCK, kWholeFile);
    const int taken = held_call(kTake, &whole);
    if (taken == 0) {
        held_ = true;
    } else if (!held_by_another(taken)) {
        if (!keeps_no_locks(taken)) refuse(taken, "no lock on the file could be taken");
    } else {
        wait(fd, file, signals);
    }
}

// The wait for the spans of the file outside the caller's locks: in the kernel's queue, through a thread of the
// write's own (KernelLockWait) that waits for one span while the write holds nothing, the others then taken without
// waiting; where one of them is refused, the write lets go of all and waits for that one. The write's thread
// meanwhile naps, looking at its signals after every nap, and at each tick asks the kernel what stands in the way.
// Another process's classic lock is named by its process and waited for, with no listing read. One of this process's
// (another thread's, taken while the write waits) can neither be left out, since the write's closes would end it and
// let another process in, nor surely waited for, since its holder may wait for the write: it refuses the write. Only
// an open file description lock (the kernel names none) sends the write to the listings, which tell whether it is
// the caller's; where the caller's locks changed, the thread's wait is ended and begun again for the new spans.
void FieldWriteLock::wait(int fd, const struct stat& file, SignalsHeldBack& signals) {
    LockWaitWakes wakes(signals, !keeper_);
    waiter_.bell = wakes.bell();
    wait_with(fd, file, signals, wakes);
    stop_waiting(); // no waiting thread outlives its bell
    waiter_.bell = -1;
}

void FieldWriteLock::wait_with(int fd, const struct stat& file, SignalsHeldBack& signals, LockWaitWakes& wakes) {
    std::vector<LockSpan> spans{kWholeFile};
    std::vector<InTheWay> listed_for; // the open file description locks in the way when the listings were read
    double listed_at = 0;
    size_t waited_for = 0; // the span the thread waits for
    bool waiting = false;
    for (;;) {
        std::vector<LockSpan> wanted = spans;
        std::vector<InTheWay> unnamed;
        for (const InTheWay& lock : in_the_way(spans)) {
            if (lock.by_this_process) {
                stop_waiting();
                return refuse(EDEADLK, "a classic record lock this process took on the file while the write waited "
                                       "stands in the way of the field's lock: the write's closes of the file would "
                                       "end it, so it cannot be left out, and the thread that holds it may wait for "
                                       "the write to end");
            }
            if (!lock.named) unnamed.push_back(lock);
        }
        if (!unnamed.empty() && (unnamed != listed_for || seconds_now() - listed_at > kListingTrustedSeconds)) {
            const CallersLocks callers = callers_spans(fd, file, own_);
            if (!callers.read) {
                stop_waiting();
                return refuse(EDEADLK, "an open file description lock stands in the way of the field's lock, and "
                                       "without a listing of the process's descriptors it cannot be told from one "
                                       "of its caller's own, which the write would wait for ever on: " +
                                           callers.why);
            }
            listed_for = unnamed;
            listed_at = seconds_now();
            wanted = outside(callers.spans);
        }
        if (!waiting || !same_spans(wanted, spans)) {
            stop_waiting();
            waiting = false;
            spans = wanted;
            if (spans.empty()) return; // the caller holds all of the file
            const Taking step = take_or_wait(fd, file, &spans, spans.size(), &waited_for);
            if (step == Taking::ended) return;
            if (step == Taking::again) continue; // for the spans outside the caller's locks as they are now
            waiting = true;
        }
        for (const double tick_end = seconds_now() + kTickSeconds;;) {
            const double left = tick_end - seconds_now();
            if (left <= 0) break;
            wakes.sleep(&waiter_.answered, long(left * 1e9));
            // Looked at after every sleep, the last one's too: a signal that came while the lock was granted ends the
            // wait all the same, as it would have ended fcntl's.
            if (signals.would_end_a_wait()) {
                stop_waiting();
                return refuse(EINTR, "");
            }
            signals.let_through_the_rest(); // their handlers run, and the wait goes on
            if (waiter_.answered.load() == 0) continue;
            waiter_.join();
            wakes.silence();
            waiting = false;
            if (waiter_.answer != 0) {
                let_go();
                return refuse(waiter_.answer, "the wait for another's lock on the file failed");
            }
            const Taking step = take_or_wait(fd, file, &spans, waited_for, &waited_for);
            if (step == Taking::ended) return;
            if (step == Taking::again) break; // for the spans outside the caller's locks as they are now
            waiting = true;
        }
    }
}

// Takes every span but `held` (taken already) without waiting. Where all are taken: held, or, where the caller's locks
// changed meanwhile, let go of again, `spans` the new ones. Where one is refused by another's lock, the thread waits in
// the kernel's queue for it (`waited_for` names it); any other refusal ends the write.
FieldWriteLock::Taking FieldWriteLock::take_or_wait(int fd, const struct stat& file, std::vector<LockSpan>* spans,
                                                    size_t held, size_t* waited_for) {
    const int taken = take_all(*spans, held, waited_for);
    if (taken == 0) {
        if (still_outside_callers(fd, file, spans)) {
            held_ = true;
            return Taking::ended;
        }
        let_go();
        return Taking::again;
    }
    if (!held_by_another(taken)) {
        refuse(taken, "no lock on the file could be taken");
        return Taking::ended;
    }
    if (const int started = start_waiting((*spans)[*waited_for])) {
        refuse(started, "no thread could be started to wait for another's lock on the file");
        return Taking::ended;
    }
    return Taking::waiting;
}

// Whether `spans`, just taken, are still all of the file outside the caller's open file description locks: one left
// out may have been let go of since the listings were read (a change no question to the kernel shows). Where not,
// `spans` becomes the new ones. Only a write that left something out reads the listings again.
bool FieldWriteLock::still_outside_callers(int fd, const struct stat& file, std::vector<LockSpan>* spans) {
    if (same_spans(*spans, {kWholeFile})) return true;
    const CallersLocks callers = callers_spans(fd, file, own_);
    if (!callers.read) return true; // as the last listing said
    std::vector<LockSpan> now = outside(callers.spans);
    if (same_spans(now, *spans)) return true;
    *spans = std::move(now);
    return false;
}

// Takes a write lock on every span but `held` (taken already), or none: where one is refused, it lets go of all (so
// that it holds nothing while it waits, and two writers never wait for each other in a circle), and names the refused
// one in `refused`. 0, or the refusal's errno.
int FieldWriteLock::take_all(const std::vector<LockSpan>& spans, size_t held, size_t* refused) {
    for (size_t at = 0; at < spans.size(); ++at) {
        if (at == held) continue;
        struct flock lock = lock_on(F_WRLCK, spans[at]);
        const int taken = held_call(kTake, &lock);
        if (taken == 0) continue;
        let_go();
        *refused = at;
        return taken;
    }
    return 0;
}

int FieldWriteLock::start_waiting(const LockSpan& span) {
    waiter_.lock = lock_on(F_WRLCK, span);
    if (keeper_) return keeper_->start_wait(&waiter_);
    waiter_.fd = own_;
    waiter_.command = F_OFD_SETLKW;
    return waiter_.start();
}

void FieldWriteLock::stop_waiting() {
    if (!waiter_.running) return;
    waiter_.stop();
    let_go();
}

void FieldWriteLock::let_go() {
    struct flock unlock = lock_on(F_UNLCK, kWholeFile);
    held_call(kTake, &unlock);
}

// The locks that stand in the way of a write lock on `spans`, as the kernel answers: each lock it names is asked
// about again on either side of it, the write holding nothing there meanwhile.
std::vector<FieldWriteLock::InTheWay> FieldWriteLock::in_the_way(const std::vector<LockSpan>& spans) {
    std::vector<InTheWay> found;
    std::vector<LockSpan> asked(spans.rbegin(), spans.rend());
    for (int questions = 0; !asked.empty() && questions < kMostQuestions; ++questions) {
        const LockSpan span = asked.back();
        asked.pop_back();
        struct flock seen = lock_on(F_WRLCK, span);
        if (held_call(kQuery, &seen) != 0 || seen.l_type == F_UNLCK) continue;
        const off_t seen_end =
            seen.l_len == 0 || seen.l_len >= kToTheEnd - seen.l_start ? kToTheEnd : seen.l_start + seen.l_len;
        found.push_back({{seen.l_start, seen_end}, seen.l_type, seen.l_pid > 0, seen.l_pid == getpid()});
        if (seen_end < span.end) asked.push_back({std::max(span.start, seen_end), span.end});
        if (span.start < seen.l_start) asked.push_back({span.start, std::min(span.end, seen.l_start)});
    }
    return found;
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
    stop_waiting();
    if (held_) {
        struct flock unlock = lock_on(F_UNLCK, kWholeFile);
        held_call(kTake, &unlock);
    }
    keeper_.reset();
    errno = saved;
    // The turn ends after the lock, closing the write's own description.
}

} // namespace vek_io
