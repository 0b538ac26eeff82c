// A thread's signals held back while it gets ready to wait, so that a signal that comes before the wait begins still
// ends the wait, as it would have ended the wait itself.
#pragma once

#include <signal.h>

#include <cerrno>

namespace vek_io {

// Every signal held back from this thread while held: from the object's start until release() or the object's end.
// A signal that comes while a wait is got ready (a mutex waited for, a table searched, a lock tried) would otherwise
// be handled then, and lost to the wait that follows, which might then never end; held back, it is taken at the
// wait's next look (ended_a_wait) and ends it before it begins.
// A signal ends a wait as it ends fcntl's own: only where its handler runs on this thread and was installed without
// SA_RESTART ("ending"). The waits take signals only through the calls below, which let through, for their length,
// just the signals the caller had not blocked itself: so a signal that another thread handles never ends a wait,
// and this thread stays a candidate for the process's signals while it sleeps. The kernel's return codes tell: a
// sleep in ppoll() with the restarting handlers held back answers EINTR only where an ending handler ran here.
class SignalsHeldBack {
public:
    SignalsHeldBack();
    ~SignalsHeldBack() { release(); }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

    // Lets the caller's signals through for an instant: true where an ending handler ran here (the wait ends); the
    // others' handlers run too, and their default actions are taken. errno is kept.
    bool ended_a_wait();
    // The mask a sleep takes signals with (ppoll's): the caller's own, with the handlers installed with SA_RESTART
    // held back too, which are looked for (restarting) and let through after the sleep (ended_a_wait).
    const sigset_t& sleeping_mask();
    // The signals the caller had not blocked whose handler was installed with SA_RESTART.
    const sigset_t& restarting();
    // `call`, a waiting system call that takes signals as fcntl's wait does (a restarting handler's signal restarts
    // it, an ending one answers EINTR), made with the caller's own mask; signals held back again after. EINTR where
    // a signal came before it began and ended the wait; else the call's answer.
    template <class Call>
    int as_the_caller(Call call) {
        if (ended_a_wait()) return EINTR;
        if (!held_) return call();
        caller_mask();
        const int answer = call();
        hold();
        return answer;
    }
    // The thread's signals as they were before: a pending signal's handler runs here. errno is kept.
    void release();

private:
    void hold();
    void caller_mask();
    void sort_signals();

    sigset_t before_;
    bool held_ = false;
    bool sorted_ = false; // the handlers looked at, once a wait first takes signals
    sigset_t restarting_, sleeping_, all_but_ending_;
};

} // namespace vek_io
