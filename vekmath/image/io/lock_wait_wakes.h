// What wakes a field write's thread while a thread of its own waits in the kernel's queue for the write's lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek_io {

class SignalsHeldBack;

// The write's thread sleeps until the waiting thread has answered (its word set, its bell rung), a signal comes, or a
// tick has passed. It sleeps in ppoll() on two descriptors of its own, an eventfd the waiting thread rings and a
// signalfd of the caller's signals whose handlers restart (readable while one is pending), with the caller's own mask
// but for those (SignalsHeldBack::sleeping_mask): the thread is a candidate for the caller's signals as a thread in
// fcntl's wait is, and an ending handler that runs here ends the sleep with EINTR. Where the descriptors cannot be
// had (the descriptor limit reached) or the waiting thread cannot reach them (it waits in another table of
// descriptors), it naps on the word (futex_naps.h) for at most a few milliseconds, every signal held back, and looks
// at its signals after each nap.
class LockWaitWakes {
public:
    // `reachable`: whether the waiting thread shares the write's table of descriptors, and can ring a bell in it.
    LockWaitWakes(SignalsHeldBack& signals, bool reachable);
    ~LockWaitWakes();
    LockWaitWakes(const LockWaitWakes&) = delete;
    LockWaitWakes& operator=(const LockWaitWakes&) = delete;

    // The descriptor the waiting thread rings once it has answered; -1 where it wakes the word alone.
    int bell() const { return bell_; }
    // Sleeps at most `ns` while `answered` is 0 (in naps: at most one nap), then looks at the signals: true where an
    // ending handler ran on this thread meanwhile, which ends the wait.
    bool sleep(std::atomic<uint32_t>* answered, long ns);

private:
    SignalsHeldBack& signals_;
    int bell_ = -1;
    int signalled_ = -1;
};

} // namespace vek_io
