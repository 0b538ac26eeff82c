// The waiting thread of a field write: one fcntl call in the kernel's queue, answered through a futex word.
#include "vekmath/image/io/kernel_lock_wait.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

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
    const int started = start_with_small_stack(&thread, &KernelLockWait::wait, this);
    running = started == 0;
    return started;
}

void KernelLockWait::stop() {
    if (!running) return;
    pthread_cancel(thread);
    ended();
}

void KernelLockWait::join() {
    if (running) ended();
}

void KernelLockWait::ended() {
    const int saved = errno;
    pthread_join(thread, nullptr);
    running = false;
    if (bell >= 0) {
        uint64_t rung;
        while (::read(bell, &rung, sizeof rung) < 0 && errno == EINTR) {}
    }
    errno = saved;
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackBytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr size_t kStackBytes = 0;
#else
constexpr size_t kStackBytes = 256 * 1024;
#endif
#else
constexpr size_t kStackBytes = 256 * 1024;
#endif

} // namespace

int start_with_small_stack(pthread_t* thread, void* (*run)(void*), void* argument) {
    pthread_attr_t attributes;
    if (kStackBytes == 0 || pthread_attr_init(&attributes) != 0) return pthread_create(thread, nullptr, run, argument);
    const size_t bytes = std::max<size_t>(kStackBytes, size_t(PTHREAD_STACK_MIN));
    const int started = pthread_attr_setstacksize(&attributes, bytes) == 0
                            ? pthread_create(thread, &attributes, run, argument)
                            : pthread_create(thread, nullptr, run, argument);
    pthread_attr_destroy(&attributes);
    return started;
}

} // namespace vek_io
