// A thread of a field write's own that holds its classic record lock, where the write has no open file description
// of its own to hold an open file description lock through.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "vekmath/image/io/callers_locks.h"
#include "vekmath/image/io/kernel_lock_wait.h"

namespace vek_io {

// A classic record lock belongs to a table of descriptors, not to a description: processes that share a
// description (a parent and its child, a descriptor passed over a socket) each hold their own, and wait for each
// other's. The process's own table will not do: closing any descriptor of a file ends every classic lock the table
// holds on it, and a write opens and closes copies of its file's descriptor. So the keeper is a thread that leaves
// the process's table at its start for one of its own, holding a copy of the written descriptor alone; the locks it
// takes end only when it lets go (or ends, with the process or by exec). Other processes see them as this
// process's (F_GETLK names its pid); this process's own queries see them too, and field writes of the process never
// meet them (the file's turn is held). A thread the keeper starts shares its table: the wait in the kernel's queue for
// a lock (start_wait) is made by one, so that the keeper itself stays free to answer.
// It is started with every signal held back (the thread starting it holds its own back), and takes no signal.
class LockKeeper {
public:
    // The keeper of a copy of `fd`; null with the errno in `error` where no thread could be started or leave the
    // process's table.
    static std::unique_ptr<LockKeeper> start(int fd, int* error);
    // Lets go of its locks and ends.
    ~LockKeeper();
    LockKeeper(const LockKeeper&) = delete;
    LockKeeper& operator=(const LockKeeper&) = delete;

    // fcntl(`command`, `lock`) made by the keeper through its copy of the descriptor, for a call that does not wait:
    // F_SETLK to take (or let go of) a lock, F_GETLK to ask what stands in its way. 0, or the errno (EAGAIN or
    // EACCES: another holds a lock there).
    int call(int command, struct flock* lock);
    // Starts `wait` (its lock set) on the keeper's table, a waiting classic lock call (F_SETLKW) through the keeper's
    // copy of the descriptor: the lock it is granted is the keeper's. 0, or pthread_create's error.
    int start_wait(KernelLockWait* wait);

private:
    enum class Ask { nothing, call, start_wait, end };

    explicit LockKeeper(int fd) : fd_(fd) {}
    static void* keep(void* keeper);
    void serve();

    std::mutex mutex_;
    std::condition_variable changed_;
    const int fd_;
    Ask ask_ = Ask::nothing;
    int command_ = F_GETLK;
    struct flock* lock_ = nullptr;
    KernelLockWait* wait_ = nullptr;
    int answer_ = 0;
    bool ready_ = false;
    int start_error_ = 0;
    pthread_t thread_{};
};

} // namespace vek_io
