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

    // Whether `other` is this lock, or a part of it: the same kind, on bytes it holds.
    bool holds(const InTheWay& other) const {
        return other.span.start >= span.start && other.span.end <= span.end && type == other.type &&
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
                          "description of it could not be opened through " +
                              thread_proc() + "/fd (" + std::strerror(reopen_error) +
                              "), and no thread could hold the lock in its stead");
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

// The wait for the spans of the file outside the caller's locks, in the kernel's queue, for one span while the write
// holds nothing, the others then taken without waiting; where one of them is refused, the write lets go of all and
// waits for that one. Another process's classic lock is named by its process and waited for, with no listing read.
// One of this process's (another thread's, taken while the write waits) can neither be left out, since the write's
// closes would end it and let another process in, nor surely waited for, since its holder may wait for the write: it
// refuses the write. Only an open file description lock (the kernel names none) sends the write to the listings,
// which tell whether it is the caller's.
// The write's only thread waits itself, as a plain fcntl would: no other thread can take a lock meanwhile, so there
// is nothing to look at while it waits. Beside other threads, a thread of the write's own waits (KernelLockWait)
// while the write's thread looks at what stands in the way at each tick, and where the caller's locks changed ends
// that wait and begins again for the new spans.
void FieldWriteLock::wait(int fd, const struct stat& file, SignalsHeldBack& signals) {
    if (!keeper_ && only_thread()) return wait_in_place(fd, file, signals);
    LockWaitWakes wakes(signals, !keeper_);
    waiter_.bell = wakes.bell();
    wait_with(fd, file, wakes);
    stop_waiting(); // no waiting thread outlives its bell
    waiter_.bell = -1;
}

// What stands in the way of `*spans`, the spans outside the caller's locks as last listed: false where it refuses the
// write. The listings are read again only for an open file description lock not in the way when they were last read
// (`listed_for`), or once they are older than kListingTrustedSeconds; never where locks only went or narrowed. Where
// they are read, `*wanted` becomes the spans outside the caller's locks now.
bool FieldWriteLock::look_in_the_way(int fd, const struct stat& file, const std::vector<LockSpan>& spans,
                                     Listing* listing, std::vector<LockSpan>* wanted) {
    *wanted = spans;
    bool unknown = false, unnamed = false;
    std::vector<InTheWay> found = in_the_way(spans);
    for (const InTheWay& lock : found) {
        if (lock.by_this_process) {
            stop_waiting();
            refuse(EDEADLK, "a classic record lock this process took on the file while the write waited stands in "
                            "the way of the field's lock: the write's closes of the file would end it, so it cannot "
                            "be left out, and the thread that holds it may wait for the write to end");
            return false;
        }
        if (lock.named) continue;
        unnamed = true;
        unknown = unknown || std::none_of(listing->for_locks.begin(), listing->for_locks.end(),
                                          [&](const InTheWay& listed) { return listed.holds(lock); });
    }
    if (!unnamed || !(unknown || seconds_now() - listing->at > kListingTrustedSeconds)) return true;
    const CallersLocks callers = callers_spans(fd, file, own_);
    if (!callers.read) {
        stop_waiting();
        refuse(EDEADLK, "an open file description lock stands in the way of the field's lock, and without a listing "
                        "of the process's descriptors it cannot be told from one of its caller's own, which the write "
                        "would wait for ever on: " +
                            callers.why);
        return false;
    }
    listing->for_locks.clear();
    for (const InTheWay& lock : found)
        if (!lock.named) listing->for_locks.push_back(lock);
    listing->at = seconds_now();
    *wanted = outside(callers.spans);
    return true;
}

// The write's only thread in the kernel's queue itself, with its caller's signals as fcntl's wait takes them.
void FieldWriteLock::wait_in_place(int fd, const struct stat& file, SignalsHeldBack& signals) {
    std::vector<LockSpan> spans{kWholeFile}, wanted;
    Listing listing;
    size_t held = spans.size(); // the span taken by the last wait, where one was
    for (;;) {
        if (held == spans.size()) {
            if (!look_in_the_way(fd, file, spans, &listing, &wanted)) return;
            spans = wanted;
            if (spans.empty()) return; // the caller holds all of the file
            held = spans.size();       // the spans changed: none of them is held
        }
        size_t refused = spans.size();
        const int taken = take_all(spans, held, &refused);
        if (taken == 0) {
            if (hold_outside_callers(&spans)) return;
            held = spans.size(); // nothing held: all taken again, the refused one waited for
            continue;
        }
        if (!held_by_another(taken)) return refuse(taken, "no lock on the file could be taken");
        struct flock lock = lock_on(F_WRLCK, spans[refused]);
        const int waited = signals.as_the_caller([&] { return fcntl(own_, F_OFD_SETLKW, &lock) == 0 ? 0 : errno; });
        if (waited == EINTR) return refuse(EINTR, "");
        if (waited != 0) {
            let_go();
            return refuse(waited, "the wait for another's lock on the file failed");
        }
        held = refused;
    }
}

void FieldWriteLock::wait_with(int fd, const struct stat& file, LockWaitWakes& wakes) {
    std::vector<LockSpan> spans{kWholeFile}, wanted;
    Listing listing;
    size_t waited_for = 0; // the span the thread waits for
    bool waiting = false;
    for (;;) {
        if (!look_in_the_way(fd, file, spans, &listing, &wanted)) return;
        if (!waiting || !same_spans(wanted, spans)) {
            stop_waiting();
            waiting = false;
            spans = wanted;
            if (spans.empty()) return; // the caller holds all of the file
            const Taking step = take_or_wait(&spans, spans.size(), &waited_for);
            if (step == Taking::ended) return;
            waiting = true;
        }
        for (const double tick_end = seconds_now() + kTickSeconds;;) {
            const double left = tick_end - seconds_now();
            if (left <= 0) break;
            if (wakes.sleep(&waiter_.answered, long(left * 1e9))) {
                stop_waiting();
                return refuse(EINTR, "");
            }
            if (waiter_.answered.load() == 0) continue;
            waiter_.join();
            waiting = false;
            if (waiter_.answer != 0) {
                let_go();
                return refuse(waiter_.answer, "the wait for another's lock on the file failed");
            }
            const Taking step = take_or_wait(&spans, waited_for, &waited_for);
            if (step == Taking::ended) return;
            waiting = true;
        }
    }
}

// Takes every span but `held` (taken already) without waiting: held where all are. Where one is refused by another's
// lock, the thread waits in the kernel's queue for it (`waited_for` names it); where none can be started, the write
// is refused in words (the write's only thread waits in place, and never comes here); any other refusal ends the
// write.
FieldWriteLock::Taking FieldWriteLock::take_or_wait(std::vector<LockSpan>* spans, size_t held, size_t* waited_for) {
    const int taken = take_all(*spans, held, waited_for);
    if (taken == 0) {
        if (hold_outside_callers(spans)) return Taking::ended;
        return take_or_wait(spans, spans->size(), waited_for);
    }
    if (!held_by_another(taken)) {
        refuse(taken, "no lock on the file could be taken");
        return Taking::ended;
    }
    if (const int started = start_waiting((*spans)[*waited_for])) {
        refuse(started, "no thread could be started to wait for another's lock on the file, and the write's own "
                        "thread cannot wait in its stead beside other threads of the process (or where their number "
                        "cannot be read), which may take locks on the file meanwhile");
        return Taking::ended;
    }
    return Taking::waiting;
}

// `spans`, just taken, held; and with them any bytes the caller's locks held when the listings were read and no lock
// holds now (the caller let go of them meanwhile), taken without waiting. The kernel's answers about those bytes
// tell, with no listing read again: a lock still there is left out, as the last listing said. Where another takes
// such bytes between the answer and the take, the write lets go of all and returns false, the bytes among `spans`,
// to be waited for as any other span: it never writes under another's lock.
bool FieldWriteLock::hold_outside_callers(std::vector<LockSpan>* spans) {
    held_ = true;
    for (const LockSpan& left_out : outside(*spans)) {
        std::vector<LockSpan> locked;
        for (const InTheWay& lock : in_the_way({left_out})) locked.push_back(lock.span);
        for (const LockSpan& free : outside(locked)) {
            const LockSpan part = {std::max(free.start, left_out.start), std::min(free.end, left_out.end)};
            if (part.start >= part.end) continue;
            struct flock lock = lock_on(F_WRLCK, part);
            if (held_call(kTake, &lock) == 0) continue;
            held_ = false;
            let_go();
            spans->insert(std::upper_bound(spans->begin(), spans->end(), part,
                                           [](const LockSpan& a, const LockSpan& b) { return a.start < b.start; }),
                          part);
            return false;
        }
    }
    return true;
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
        // A classic lock names its process: by its pid, or 0 where the process is in no pid namespace the caller
        // sees (a container's); an open file description lock names none (-1).
        found.push_back({{seen.l_start, seen_end}, seen.l_type, seen.l_pid >= 0, seen.l_pid == getpid()});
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
