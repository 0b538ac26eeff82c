// The lock a field write holds on its file from the look at the frame to the end of the write, so that two writers
// of one file's fields do not each read the frame and write back only their own field.
#pragma once

#include <fcntl.h>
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
//   for what the caller holds locked itself). It is an open file description lock held through a description of the
//   write's own, opened through the descriptor's link in /proc (never by the file's name), so that no description a
//   caller holds, or shares with another process, carries a field write's lock. Where no such description can be had
//   (no /proc; a file whose mode no longer lets its caller open it for writing), it is a classic record lock held by a
//   thread of the write's own with a table of descriptors of its own (lock_keeper.h), which processes sharing a
//   description with this one wait for as for any other process's.
// The lock is advisory: a writer that takes none (another program) is not held back. A file whose system keeps no
// such locks (the first lock call answers EINVAL, EOPNOTSUPP or ENOSYS) is written with the turn alone; any other
// failure of it (ENOLCK: the kernel's lock table is full) refuses the write.
// Whose a lock is: first the write lets go of the process's classic locks on the file, which the write's closes of
// its copies of the descriptor would end anyway. A lock that then stands in the way is the caller's only where the
// process's descriptor listings (callers_locks.h) name it, and its span is left out; the listings are read only when a
// lock stands in the way. Without a listing, a classic lock of another process (the kernel names its process) is
// waited for, and an open file description lock (none is named) or a classic one this process took meanwhile
// refuses the write: it might be the caller's own, which no wait would see released.
// The wait tries again, never blocking in the kernel, so that it notices the caller's locks as they change (a lock a
// thread of the caller takes while the write waits is left out, or refuses the write without a listing): it takes
// every span it needs without waiting, or lets go of all it took, and sleeps a while (50 us, doubling to 2 ms)
// before it reads the listings and tries again.
// Signals are held back (`signals`, from the field write's start) until the lock is held or refused: a signal whose
// handler was installed without SA_RESTART ends the wait for the turn or the lock, as it ends fcntl's; others are let
// through between tries, their handlers run and the wait goes on. Then, or where no lock can be held, the write
// must not go on: refused().
class FieldWriteLock {
public:
    FieldWriteLock(int fd, SignalsHeldBack& signals);
    ~FieldWriteLock();
    FieldWriteLock(const FieldWriteLock&) = delete;
    FieldWriteLock& operator=(const FieldWriteLock&) = delete;

    // Why the write must not go on, as an errno (EINTR: a signal ended the wait), or 0 when it may.
    int refused() const { return refused_; }
    // The refusal in words, naming the file as `file`.
    std::string refusal(const std::string& file) const;

private:
    void hold(int fd, const struct stat& file, SignalsHeldBack& signals);
    int take_all(const std::vector<LockSpan>& spans);
    const char* none_to_wait_for();
    int held_call(bool query, struct flock* lock);
    void refuse(int error, std::string why);

    std::optional<FileTurn> turn_;
    int own_ = -1;                        // the write's own description, where it holds its lock through it
    std::unique_ptr<LockKeeper> keeper_;  // else the thread that holds it
    bool held_ = false;
    int refused_ = 0;
    std::string why_; // what could not be done, for a refusal other than a signal's
};

} // namespace vek_io
