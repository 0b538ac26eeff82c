// A thread's signals held back while it gets ready to wait, so that a signal that comes before the wait begins still
// ends the wait, as it would have ended the wait itself.
#pragma once

#include <signal.h>

namespace vek_io {

// Every signal held back from this thread while held: from the object's start, and again after each hold(), until
// release() or the object's end. A signal that comes while a wait is got ready (a mutex waited for, a table searched,
// a lock tried) would otherwise be handled then, and lost to the wait that follows, which might then never end; held
// back, it is seen before the wait (would_end_a_wait) and ends it before it begins.
class SignalsHeldBack {
public:
    SignalsHeldBack();
    ~SignalsHeldBack() { release(); }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

    // Whether a signal held back would end a wait: its handler is the caller's, installed without SA_RESTART. (One
    // whose default ends the process ends it once released.)
    bool would_end_a_wait() const;
    // Lets each pending signal that would not end a wait through (its handler runs here, or its default action is
    // taken), and holds it back again; those that would end one, and any that comes meanwhile, stay held back and
    // pending. errno is kept.
    void let_through_the_rest();
    // The thread's signals as they were before: a pending signal's handler runs here. errno is kept.
    void release();
    // Every signal held back again, after a wait.
    void hold();
    // The signals the thread had not held back itself before (those that may end or interrupt a wait).
    sigset_t let_through_before() const;

private:
    sigset_t before_;
    bool held_ = false;
};

} // namespace vek_io
