// Signals held back from a thread while it gets ready to wait, and whether one held back would end the wait.
#include "vekmath/image/io/signals_held_back.h"

#include <pthread.h>

#include <cerrno>

namespace vek_io {

SignalsHeldBack::SignalsHeldBack() { hold(); }

void SignalsHeldBack::hold() {
    if (held_) return;
    const int saved = errno;
    sigset_t every;
    sigfillset(&every);
    held_ = pthread_sigmask(SIG_BLOCK, &every, &before_) == 0;
    errno = saved;
}

bool SignalsHeldBack::would_end_a_wait() const {
    sigset_t pending;
    if (!held_ || sigpending(&pending) != 0) return false;
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&pending, number) != 1 || sigismember(&before_, number) == 1) continue;
        struct sigaction action;
        if (sigaction(number, nullptr, &action) != 0) continue;
        const bool handled =
            (action.sa_flags & SA_SIGINFO) != 0 || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (handled && !(action.sa_flags & SA_RESTART)) return true;
    }
    return false;
}

void SignalsHeldBack::release() {
    if (!held_) return;
    const int saved = errno;
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
    held_ = false;
}

} // namespace vek_io
