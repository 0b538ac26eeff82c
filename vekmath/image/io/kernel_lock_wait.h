// A thread of a field write's own that waits in the kernel's queue for a lock the write needs, so that the write's
// thread can go on looking at its signals and at its caller's locks while it waits.
#pragma once

#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace vek_io {

// One wait: fcntl(fd, command, lock) with a waiting command (F_OFD_SETLKW through the write's own description, or
// F_SETLKW through the lock keeper's copy of the descriptor), made by a thread started for it with every signal held
// back (it inherits the mask of the thread that starts it, which holds them back), so that no signal of the caller's
// is handled there, and with a small stack (start_with_small_stack). The waiting thread can be ended at any moment
// (stop): the call is made with asynchronous cancellation, as the C library makes its own waiting calls cancellable, so
// that it is ended also where fcntl is a plain system call and no cancellation point; the thread's function makes
// nothing that unwinding would have to unmake. Trivially destructible; stopped or joined before its end.
struct KernelLockWait {
    int fd = -1;
    int command = F_OFD_SETLKW;
    struct flock lock = {};
    std::atomic<uint32_t> answered{0}; // 1 once the call has returned; the write's thread naps on it
    int answer = 0;                    // 0: the lock is held; else the call's errno
    int bell = -1;                     // an eventfd rung once answered, where the write's thread sleeps on one
    pthread_t thread{};
    bool running = false;

    // The thread's function, for pthread_create with this object as its argument.
    static void* wait(void* self);
    // Starts the wait on the calling thread's table of descriptors: 0, or pthread_create's error.
    int start();
    // Ends the wait, whether or not it was answered, and joins the thread. The lock may have been granted all the
    // same (just before the end): whoever stops a wait lets go of what the description or table holds afterwards.
    void stop();
    // Joins the thread once answered.
    void join();

private:
    // Every end of a wait: the thread joined and its bell silenced, so that no later sleep wakes to it.
    void ended();
};

// pthread_create with a stack of a few pages' worth rather than the default (often 8 MB), which an address-space
// limit (RLIMIT_AS) near the process's use would refuse: enough for the library's threads, which wait in one call or
// serve a few lock calls. Under a sanitizer, whose frames are larger, the default stack.
int start_with_small_stack(pthread_t* thread, void* (*run)(void*), void* argument);

} // namespace vek_io
