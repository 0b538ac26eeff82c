// The waiting thread of a field write: one fcntl call in the kernel's queue, answered through a futex word.
#include "vekmath/image/io/kernel_lock_wait.h"

#include <unistd.h>

#include <cerrno>

#include "vekmath/image/io/futex_naps.h"

namespace vek_io {

// No local of this function has its address taken: a cancel unwinds its frame unfinished, and no redzone of an
// address sanitizer's is left behind on the thread's stack for its end to trip on.
void* KernelLockWait::wait(void* self) {
    KernelLockWait* const w = static_cast<KernelLockWait*>(self);
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    const int result = fcntl(w->fd, w->command, &w->lock);
    const int error = result == 0 ? 0 : errno;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    w->answer = error;
    w->answered.store(1);
    wake_all(&w->answered);
    if (w->bell >= 0) {
        const uint64_t one = 1;
        (void)!::write(w->bell, &one, sizeof one);
    }
    return nullptr;
}

int KernelLockWait::start() {
    answered.store(0);
    answer = 0;
    const int started = pthread_create(&thread, nullptr, &KernelLockWait::wait, this);
    running = started == 0;
    return started;
}

void KernelLockWait::stop() {
    if (!running) return;
    const int saved = errno;
    pthread_cancel(thread);
    pthread_join(thread, nullptr);
    running = false;
    errno = saved;
}

void KernelLockWait::join() {
    if (!running) return;
    const int saved = errno;
    pthread_join(thread, nullptr);
    running = false;
    errno = saved;
}

} // namespace vek_io
