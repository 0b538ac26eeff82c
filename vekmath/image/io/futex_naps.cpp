// Naps on a word through the kernel's futex, within this process.
#include "vekmath/image/io/futex_naps.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace vek_io {

// Puts threads to sleep on an atomic word and wakes them through the raw futex call, which needs a
// plain 32-bit integer there.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word");

void nap_while(std::atomic<uint32_t>* word, uint32_t seen) {
    const int saved = errno;
    const struct timespec nap = {0, kLongestNapNs};
    // The kernel compares the word with seen before sleeping, so a change made just before the
    // call is not slept through.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, seen, &nap, nullptr, 0);
    errno = saved;
}

void wake_all(std::atomic<uint32_t>* word) {
    const int saved = errno;
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    errno = saved;
}

} // namespace vek_io
