// The write's thread's sleep while its lock is waited for: poll() on the waiting thread's bell and the caller's
// signals, or naps where those descriptors cannot be had.
#include "vekmath/image/io/lock_wait_wakes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vekmath/image/io/futex_naps.h"
#include "vekmath/image/io/signals_held_back.h"

namespace vek_io {

LockWaitWakes::LockWaitWakes(const SignalsHeldBack& signals, bool reachable) {
    if (!reachable) return;
    const int saved = errno;
    const sigset_t looked_for = signals.let_through_before();
    bell_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    signalled_ = bell_ >= 0 ? signalfd(-1, &looked_for, SFD_CLOEXEC | SFD_NONBLOCK) : -1;
    if (signalled_ < 0 && bell_ >= 0) {
        ::close(bell_);
        bell_ = -1;
    }
    errno = saved;
}

LockWaitWakes::~LockWaitWakes() {
    const int saved = errno;
    if (bell_ >= 0) ::close(bell_);
    if (signalled_ >= 0) ::close(signalled_);
    errno = saved;
}

void LockWaitWakes::sleep(std::atomic<uint32_t>* answered, long ns) {
    if (answered->load() != 0) return;
    const int saved = errno;
    if (bell_ < 0) {
        nap_while(answered, 0);
    } else {
        struct pollfd wakes[2] = {{bell_, POLLIN, 0}, {signalled_, POLLIN, 0}};
        poll(wakes, 2, int(std::max(1L, ns / 1000000)));
    }
    errno = saved;
}

void LockWaitWakes::silence() {
    if (bell_ < 0) return;
    const int saved = errno;
    uint64_t rung;
    while (::read(bell_, &rung, sizeof rung) < 0 && errno == EINTR) {}
    errno = saved;
}

} // namespace vek_io
