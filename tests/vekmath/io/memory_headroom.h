// Runs a piece of a test in a child process whose address space is held to what it has plus some headroom, so
// an allocation that a reader or writer makes fails there as on a machine out of memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "support/child_exit.h"
#include "support/sanitizer_build.h"

namespace io_test {

// The sanitizers' allocators end the process where a plain one fails an allocation: these tests skip under them.
constexpr bool kAllocationsCanFail = !test_build::kSanitized;

// Lets the address space grow by `headroom` bytes from here on.
inline bool limit_address_space(uint64_t headroom) {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    const bool read = statm && std::fscanf(statm, "%lu", &pages) == 1;
    if (statm) std::fclose(statm);
    if (!read) return false;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// The exit status of `body` run in a child process, or -1 when the child died by a signal (an exception thrown
// out of the library ends in std::terminate).
inline int status_in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    // An exception ends the child, as it would a C caller.
    if (child == 0) test_child::child_exit([&]() noexcept { return body(); }());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace io_test
