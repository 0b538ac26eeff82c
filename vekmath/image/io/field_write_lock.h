// The lock a field write holds on its file from the look at the frame to the end of the write, so that two writers
// of one file's fields do not each read the frame and write back only their own field.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vekmath/image/io/file_turns.h"

namespace vek_io {

class LockKeeper;
class SignalsHeldBack;
struct LockSpan;

// For the object's life, the writer of the file of `fd` holds:
// - this process's turn at the file (file_turns.h), by the file's identity: threads of the process take turns
//   whatever descriptors they reach the file through;
// - a write lock on the file for other processes, on every byte that no lock of its caller's holds (all of it, but
//   for what the caller holds locked itself). It is an open file description lock (F_OFD_SETLKW) held through a
//   description of the write's own, opened through the descriptor's link in /proc (never by the file's name), so
//   that no description a caller holds, or shares with another process, carries a field write's lock. Where no such
//   description can be had (no /proc; a file whose mode no longer lets its caller open it for writing), it is a
//   classic record lock held by a thread of the write's own with a table of descriptors of its own (lock_keeper.h),
//   which processes sharing a description with this one wait for as for any other process's.
// The lock is advisory: a writer that takes none (another program) is not held back. A file whose system keeps no
// such locks (or a kernel without them) is written with the turn alone.
// It never waits for a lock of its caller's, which would never be released while this thread waits. First it lets
// go of the process's classic locks on the file, which the write's closes of its copies of the descriptor would end
// anyway; then a lock that stands in its way is looked for among its caller's (callers_locks.h) and its span left
// out. Locks of another process, on any part of the file, are waited for. /proc is read only when a lock stands in
// the way.
// A signal whose handler was installed without SA_RESTART ends the wait for the turn or the lock, as it ends fcntl's;
// one that comes while the wait is got ready ends it before it begins. Then, or where no lock can be held, the write
// must not go on: refused().
class FieldWriteLock {
public:
    explicit FieldWriteLock(int fd);
    ~FieldWriteLock();
    FieldWriteLock(const FieldWriteLock&) = delete;
    FieldWriteLock& operator=(const FieldWriteLock&) = delete;

    // Why the write must not go on, as an errno (EINTR: a signal ended the wait), or 0 when it may.
    int refused() const { return refused_; }
    // The refusal in words, naming the file as `file`.
    std::string refusal(const std::string& file) const;

private:
    void hold_through_own(int own, int fd, const struct stat& file, SignalsHeldBack& signals);
    void hold_through_keeper(int fd, const struct stat& file, int reopen_error, SignalsHeldBack& signals);
    template <class Take, class Wait>
    void hold_spans(const std::vector<LockSpan>& spans, Take take, Wait wait, SignalsHeldBack& signals);
    void refuse(int error, std::string why);

    std::optional<FileTurn> turn_;
    int own_locked_ = -1;                 // the write's own description, where it holds spans through it
    std::unique_ptr<LockKeeper> keeper_;  // else the thread that holds them
    int refused_ = 0;
    std::string why_; // what could not be done, for a refusal other than a signal's
};

} // namespace vek_io
