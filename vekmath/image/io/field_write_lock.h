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
#include "vekmath/image/io/kernel_lock_wait.h"

namespace vek_io {

class LockKeeper;
class LockWaitWakes;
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
// Whose a lock is: first, before the turn is waited for, the write lets go of the process's classic locks on the file,
// which its closes of copies of the descriptor would end anyway. A classic lock that then stands in the way is named by
// its process (by its pid, or 0 for a process outside the caller's pid namespace): another process's is waited for; one
// of this process's (another thread's, taken while the write waits) refuses the write in words (EDEADLK), since the
// write's closes would end it (leaving it out would let another process in) and its holder may be waiting for the write
// to end. Only an open file description lock (the kernel names none) can be the caller's; the process's descriptor
// listings (callers_locks.h) tell, read only where one stands in the way, and the caller's spans are left out. Without
// a listing (no /proc, or one that cannot be read), such a lock refuses the write in words (EDEADLK): it might be the
// caller's own, which no wait would see released.
// The wait is the kernel's, for one span the write needs while it holds nothing; the others are then taken without
// waiting (or all let go of, and the refused one waited for). The process's only thread waits itself (F_OFD_SETLKW
// through the own description), as a plain fcntl would: no other thread can change the file's locks meanwhile. Beside
// other threads (or with the keeper, F_SETLKW in its table), a thread of the write's own waits, and the write's thread
// sleeps until that thread answers, a signal comes, or a tick (50 ms) passes (lock_wait_wakes.h); at each tick it asks
// the kernel what stands in the way, and where its caller's locks changed it ends the thread's wait and waits again
// for the new spans.
// Signals are held back (`signals`, from the field write's start) until the lock is held or refused, but for the
// waits' sleeps, which take them as fcntl's wait does (signals_held_back.h): a signal whose handler was installed
// without SA_RESTART and runs on the write's thread ends the wait for the turn or the lock, as it ends fcntl's, also
// one that came as the lock was granted; others' handlers run and the wait goes on; one handled by another thread
// ends nothing. Then, or where no lock can be held, the write must not go on: refused().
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
    struct InTheWay;

    // The open file description locks in the way when the listings were last read, and when.
    struct Listing {
        std::vector<InTheWay> for_locks;
        double at = 0;
    };

    void hold(int fd, const struct stat& file, SignalsHeldBack& signals);
    void wait(int fd, const struct stat& file, SignalsHeldBack& signals);
    void wait_in_place(int fd, const struct stat& file, SignalsHeldBack& signals);
    void wait_with(int fd, const struct stat& file, LockWaitWakes& wakes);
    bool look_in_the_way(int fd, const struct stat& file, const std::vector<LockSpan>& spans, Listing* listing,
                         std::vector<LockSpan>* wanted);
    // What taking the spans came to: held or refused (ended), or waited for by the thread.
    enum class Taking { ended, waiting };
    Taking take_or_wait(std::vector<LockSpan>* spans, size_t held, size_t* waited_for);
    int take_all(const std::vector<LockSpan>& spans, size_t held, size_t* refused);
    bool hold_outside_callers(std::vector<LockSpan>* spans);
    int start_waiting(const LockSpan& span);
    void stop_waiting();
    void let_go();
    std::vector<InTheWay> in_the_way(const std::vector<LockSpan>& spans);
    int held_call(bool query, struct flock* lock);
    void refuse(int error, std::string why);

    std::optional<FileTurn> turn_;
    int own_ = -1;                       // the write's own description, where it holds its lock through it
    std::unique_ptr<LockKeeper> keeper_; // else the thread that holds it
    KernelLockWait waiter_;              // the thread that waits in the kernel's queue, while the write waits
    bool held_ = false;
    int refused_ = 0;
    std::string why_; // what could not be done, for a refusal other than a signal's
};

} // namespace vek_io
