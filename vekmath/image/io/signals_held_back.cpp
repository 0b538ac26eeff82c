// Signals held back from a thread while it gets ready to wait, and let through as a wait of the kernel's takes them.
#include "vekmath/image/io/signals_held_back.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace vek_io {

SignalsHeldBack::SignalsHeldBack() {
    sigemptyset(&before_);
    sigemptyset(&restarting_);
    hold();
}

void SignalsHeldBack::hold() {
    const int saved = errno;
    sigset_t every;
    sigfillset(&every);
    sigset_t was;
    const bool blocked = pthread_sigmask(SIG_BLOCK, &every, &was) == 0;
    if (!held_ && blocked) before_ = was;
    held_ = held_ || blocked;
    errno = saved;
}

void SignalsHeldBack::caller_mask() {
    const int saved = errno;
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
}

// The caller's unblocked signals by their handlers, as installed when the wait first takes signals.
void SignalsHeldBack::sort_signals() {
    if (sorted_ || !held_) return;
    sorted_ = true;
    const int saved = errno;
    sleeping_ = before_;
    all_but_ending_ = before_;
    sigemptyset(&restarting_);
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction action;
        if (sigismember(&before_, number) == 1 || sigaction(number, nullptr, &action) != 0) continue;
        const bool handled =
            (action.sa_flags & SA_SIGINFO) != 0 || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (!handled) continue;
        if (action.sa_flags & SA_RESTART) {
            sigaddset(&restarting_, number);
            sigaddset(&sleeping_, number);
        } else {
            sigaddset(&all_but_ending_, number);
        }
    }
    errno = saved;
}

bool SignalsHeldBack::ended_a_wait() {
    if (!held_) return false;
    sort_signals();
    const int saved = errno;
    // A sleep of no length: an ending handler's signal pending for this thread, or for the process and taken here,
    // runs its handler and answers EINTR. Restarting handlers are held back meanwhile, so EINTR names an ending one.
    const struct timespec none = {0, 0};
    const bool ended = ppoll(nullptr, 0, &none, &sleeping_) < 0 && errno == EINTR;
    // The rest, the ending ones held back: their handlers run, and the wait goes on.
    sigset_t every;
    sigfillset(&every);
    pthread_sigmask(SIG_SETMASK, &all_but_ending_, nullptr);
    pthread_sigmask(SIG_SETMASK, &every, nullptr);
    errno = saved;
    return ended;
}

const sigset_t& SignalsHeldBack::sleeping_mask() {
    sort_signals();
    return held_ ? sleeping_ : before_;
}

const sigset_t& SignalsHeldBack::restarting() {
    sort_signals();
    return restarting_;
}

void SignalsHeldBack::release() {
    if (!held_) return;
    caller_mask();
    held_ = false;
}

} // namespace vek_io
