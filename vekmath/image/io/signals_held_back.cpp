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

namespace {

// Whether signal `number`'s handler is the caller's, installed without SA_RESTART: one that ends a wait.
bool ends_a_wait(int number) {
    struct sigaction action;
    if (sigaction(number, nullptr, &action) != 0) return false;
    const bool handled =
        (action.sa_flags & SA_SIGINFO) != 0 || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
    return handled && !(action.sa_flags & SA_RESTART);
}

} // namespace

bool SignalsHeldBack::would_end_a_wait() const {
    sigset_t pending;
    if (!held_ || sigpending(&pending) != 0) return false;
    for (int number = 1; number < NSIG; ++number)
        if (sigismember(&pending, number) == 1 && sigismember(&before_, number) != 1 && ends_a_wait(number))
            return true;
    return false;
}

void SignalsHeldBack::let_through_the_rest() {
    sigset_t pending, rest;
    if (!held_ || sigpending(&pending) != 0) return;
    sigemptyset(&rest);
    bool any = false;
    for (int number = 1; number < NSIG; ++number)
        if (sigismember(&pending, number) == 1 && sigismember(&before_, number) != 1 && !ends_a_wait(number)) {
            sigaddset(&rest, number);
            any = true;
        }
    if (!any) return;
    const int saved = errno;
    pthread_sigmask(SIG_UNBLOCK, &rest, nullptr);
    pthread_sigmask(SIG_BLOCK, &rest, nullptr);
    errno = saved;
}

sigset_t SignalsHeldBack::let_through_before() const {
    sigset_t open;
    sigfillset(&open);
    if (!held_) return open;
    for (int number = 1; number < NSIG; ++number)
        if (sigismember(&before_, number) == 1) sigdelset(&open, number);
    return open;
}

void SignalsHeldBack::release() {
    if (!held_) return;
    const int saved = errno;
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
    held_ = false;
}

} // namespace vek_io
