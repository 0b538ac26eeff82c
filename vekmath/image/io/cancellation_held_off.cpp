// The calling thread's cancellation state and type, off and deferred for a library call and restored after it.
#include "vekmath/image/io/cancellation_held_off.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>

namespace vek_io {

namespace {

struct Before {
    int state = PTHREAD_CANCEL_ENABLE;
    int type = PTHREAD_CANCEL_DEFERRED;
};

// After an exception: its unwinding must not meet a second, the cancel's, which would terminate the process. An
// enabled asynchronous caller's type stays deferred; its cancel acts at its next cancellation point.
void restore_after_throw(const Before& before) {
    const int saved = errno;
    pthread_setcancelstate(before.state, nullptr);
    if (before.type == PTHREAD_CANCEL_ASYNCHRONOUS && before.state == PTHREAD_CANCEL_DISABLE)
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    errno = saved;
}

// A frame with a handler, kept apart: it and the body's frames run only while cancellation is held off.
__attribute__((noinline)) void run_body(void (*body)(void*), void* context, const Before& before) {
    try {
        body(context);
    } catch (...) {
        restore_after_throw(before);
        throw;
    }
}

} // namespace

// No cleanups in this frame: an asynchronous cancel before the state is off (nothing is open yet), or the one the
// restored type acts on, unwinds through it as through a C function's.
void run_with_cancellation_held_off(void (*body)(void*), void* context) {
    const int saved = errno;
    Before before;
    // The type is made deferred too, so that turning the state back on is no point where the cancel acts.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before.state);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &before.type);
    // A cancel that found the caller enabled and asynchronous sends its signal, which may come only now (the
    // canceller preempted before sending it). glibc's handler acts wherever a cancellable call has made the type
    // asynchronous for its length, whatever the state: in the body's first open, its descriptor lost. A cancellable
    // call with no effect takes it here, before anything is open: it either acts in the call or, as the call ends
    // (glibc waits there for a signal on its way), only marks the cancel, for the hold's end.
    (void)!fdatasync(-1);
    errno = saved;
    run_body(body, context, before);
    const int result_errno = errno;
    pthread_setcancelstate(before.state, nullptr);
    // An enabled asynchronous caller's pending cancel acts here, as the call ends.
    if (before.type == PTHREAD_CANCEL_ASYNCHRONOUS) pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    errno = result_errno;
}

} // namespace vek_io
