// What wakes a field write's thread while a thread of its own waits in the kernel's queue for the write's lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek_io {

class SignalsHeldBack;

// The write's thread sleeps, its signals held back, until the waiting thread has answered (its word set, its bell
// rung), a signal it had not held back itself is pending (so that it is looked at at once, never handled unseen), or
// a tick has passed. It sleeps in poll() on two descriptors of its own, an eventfd the waiting thread rings and a
// signalfd of those signals (readable while one is pending; poll takes none); where they cannot be had (the
// descriptor limit reached) or the waiting thread cannot reach them (it waits in another table of descriptors), in
// naps on the word (futex_naps.h) of at most a few milliseconds, after each of which the caller looks at its signals.
class LockWaitWakes {
public:
    // `reachable`: whether the waiting thread shares the write's table of descriptors, and can ring a bell in it.
    LockWaitWakes(const SignalsHeldBack& signals, bool reachable);
    ~LockWaitWakes();
    LockWaitWakes(const LockWaitWakes&) = delete;
    LockWaitWakes& operator=(const LockWaitWakes&) = delete;

    // The descriptor the waiting thread rings once it has answered; -1 where it wakes the word alone.
    int bell() const { return bell_; }
    // Sleeps at most `ns` while `answered` is 0 and no signal looked for is pending (in naps: at most one nap).
    void sleep(std::atomic<uint32_t>* answered, long ns);
    // Silences the bell after an answer, for the next wait.
    void silence();

private:
    int bell_ = -1;
    int signalled_ = -1;
};

} // namespace vek_io
