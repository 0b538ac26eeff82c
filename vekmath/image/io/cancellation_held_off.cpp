// The calling thread's cancellation state, off for a library call and restored after it.
#include "vekmath/image/io/cancellation_held_off.h"

#include <pthread.h>

#include <cerrno>

namespace vek_io {

CancellationHeldOff::CancellationHeldOff() : before_(PTHREAD_CANCEL_ENABLE) {
    const int saved = errno;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before_);
    errno = saved;
}

CancellationHeldOff::~CancellationHeldOff() {
    const int saved = errno;
    int off;
    pthread_setcancelstate(before_, &off);
    errno = saved;
}

} // namespace vek_io
