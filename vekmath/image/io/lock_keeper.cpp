// The keeper thread: its own table of descriptors, with one copy of the written descriptor, and the locks it takes
// through it on a field write's behalf.
#include "vekmath/image/io/lock_keeper.h"

#include <linux/close_range.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vek_io {

namespace {

// Leaves the process's table of descriptors for a copy holding `fd` alone: 0, or the errno. close_range copies only
// the descriptors kept (Linux 5.9); where it is not to be had (an older kernel, a sandbox that does not know it),
// the whole table is copied, and the others stay open in the keeper for its short life.
int own_table_with(int fd) {
    if (syscall(SYS_close_range, unsigned(fd) + 1, ~0U, CLOSE_RANGE_UNSHARE) != 0 && unshare(CLONE_FILES) != 0)
        return errno;
    if (fd > 0) syscall(SYS_close_range, 0U, unsigned(fd) - 1, 0U);
    return 0;
}

} // namespace

std::unique_ptr<LockKeeper> LockKeeper::start(int fd, int* error) {
    std::unique_ptr<LockKeeper> keeper(new (std::nothrow) LockKeeper(fd));
    if (!keeper) {
        *error = ENOMEM;
        return nullptr;
    }
    const int started = start_with_small_stack(&keeper->thread_, &LockKeeper::keep, keeper.get());
    if (started != 0) {
        *error = started;
        return nullptr;
    }
    std::unique_lock<std::mutex> hold(keeper->mutex_);
    keeper->changed_.wait(hold, [&] { return keeper->ready_; });
    if (keeper->start_error_ == 0) return keeper;
    *error = keeper->start_error_;
    hold.unlock();
    pthread_join(keeper->thread_, nullptr);
    keeper->thread_ = pthread_t();
    return nullptr;
}

void* LockKeeper::keep(void* keeper) {
    static_cast<LockKeeper*>(keeper)->serve();
    return nullptr;
}

void LockKeeper::serve() {
    const int error = own_table_with(fd_);
    std::unique_lock<std::mutex> hold(mutex_);
    start_error_ = error;
    ready_ = true;
    changed_.notify_all();
    if (error != 0) return;
    for (;;) {
        changed_.wait(hold, [&] { return ask_ != Ask::nothing; });
        if (ask_ == Ask::end) break;
        if (ask_ == Ask::start_wait) {
            wait_->fd = fd_;
            wait_->command = F_SETLKW;
            answer_ = wait_->start();
        } else {
            answer_ = lock_call(fd_, command_, lock_) == 0 ? 0 : errno;
        }
        ask_ = Ask::nothing;
        changed_.notify_all();
    }
    hold.unlock();
    // Its locks would end with its table as the thread ends; let go of first, for whoever waits.
    struct flock unlock = lock_on(F_UNLCK, kWholeFile);
    lock_call(fd_, F_SETLK, &unlock);
}

int LockKeeper::start_wait(KernelLockWait* wait) {
    std::unique_lock<std::mutex> hold(mutex_);
    wait_ = wait;
    ask_ = Ask::start_wait;
    changed_.notify_all();
    changed_.wait(hold, [&] { return ask_ == Ask::nothing; });
    return answer_;
}

int LockKeeper::call(int command, struct flock* lock) {
    std::unique_lock<std::mutex> hold(mutex_);
    command_ = command;
    lock_ = lock;
    ask_ = Ask::call;
    changed_.notify_all();
    changed_.wait(hold, [&] { return ask_ == Ask::nothing; });
    return answer_;
}

LockKeeper::~LockKeeper() {
    if (!ready_ || start_error_ != 0) return;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        ask_ = Ask::end;
        changed_.notify_all();
    }
    const int saved = errno;
    pthread_join(thread_, nullptr);
    errno = saved;
}

} // namespace vek_io
