// The write's thread's sleep while its lock is waited for: ppoll() on the waiting thread's bell and the caller's
// restarting signals, with the caller's mask; or naps where those descriptors cannot be had.
#include "vekmath/image/io/lock_wait_wakes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "vekmath/image/io/futex_naps.h"
#include "vekmath/image/io/signals_held_back.h"

namespace vek_io {

LockWaitWakes::LockWaitWakes(SignalsHeldBack& signals, bool reachable) : signals_(signals) {
    if (!reachable) return;
    const int saved = errno;
    bell_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    signalled_ = bell_ >= 0 ? signalfd(-1, &signals.restarting(), SFD_CLOEXEC | SFD_NONBLOCK) : -1;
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

bool LockWaitWakes::sleep(std::atomic<uint32_t>* answered, long ns) {
    bool ended = false;
    if (answered->load() == 0) {
        const int saved = errno;
        if (bell_ < 0) {
            nap_while(answered, 0);
        } else {
            struct pollfd wakes[2] = {{bell_, POLLIN, 0}, {signalled_, POLLIN, 0}};
            const struct timespec most = {ns / 1000000000, ns % 1000000000};
            ended = ppoll(wakes, 2, &most, &signals_.sleeping_mask()) < 0 && errno == EINTR;
        }
        errno = saved;
    }
    // Also after a sleep that ended otherwise: a signal that came as the lock was granted ends the wait all the same,
    // as it would have ended fcntl's; the restarting ones' handlers run.
    return signals_.ended_a_wait() || ended;
}

} // namespace vek_io
