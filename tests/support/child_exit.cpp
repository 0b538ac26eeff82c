// A forked child's end, counting only the sanitizer reports made since the fork.
#include "support/child_exit.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "support/sanitizer_build.h"

namespace {

std::atomic<int> reports_since_fork{0};

const bool counted_from_each_fork = [] {
    return pthread_atfork(nullptr, nullptr, [] { reports_since_fork.store(0); }) == 0;
}();

} // namespace

#ifdef TERVO_TEST_THREAD_SANITIZER
// Called by ThreadSanitizer after each report it prints.
extern "C" void __tsan_on_report(const void*) { reports_since_fork.fetch_add(1); }
#endif

namespace test_child {

void child_exit(int status) {
    // The exit system call itself passes by the sanitizer's _exit and with it the reports of the parent.
    if (test_build::kThreadSanitizer && counted_from_each_fork && reports_since_fork.load() == 0)
        syscall(SYS_exit_group, status);
    _exit(status);
}

} // namespace test_child
