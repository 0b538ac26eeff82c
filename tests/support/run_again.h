// This test program run again in a process started afresh, for one of its tests alone.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_child {

// Starts this test program again for the test `test` alone ("Suite.Name"), its environment naming `variable` as
// `value`, its standard output (and its standard error where `quiet_errors`) sent to /dev/null: the new process's
// pid, -1 where none could be started. The caller waits for it.
inline pid_t run_again(const char* test, const char* variable, const std::string& value, bool quiet_errors) {
    const std::string filter = std::string("--gtest_filter=") + test;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        if (quiet_errors) dup2(quiet, 2);
        setenv(variable, value.c_str(), 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        _exit(5);
    }
    return child;
}

} // namespace test_child
