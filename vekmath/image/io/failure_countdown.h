// The test switches of the file layer: a call of one kind that fails on request, as a disk, a file system or a
// process short of memory would fail it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace vek_io {

// The call `countdown` calls of its kind from now (1 = the next one) fails with `error`; a countdown of 0 is off.
class FailureCountdown {
public:
    // Arms the countdown; returns the one it replaces: 0 once the failure struck.
    int64_t arm(int64_t countdown, int error) {
        error_.store(error);
        return std::max<int64_t>(left_.exchange(countdown < 0 ? 0 : countdown), 0);
    }
    // Whether this call is the one that fails; errno is then its error.
    bool strikes() {
        if (left_.load(std::memory_order_relaxed) <= 0 || left_.fetch_sub(1) != 1) return false;
        errno = error_.load();
        return true;
    }

private:
    std::atomic<int64_t> left_{0};
    std::atomic<int> error_{EIO};
};

} // namespace vek_io
