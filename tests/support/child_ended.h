// Waiting for a forked child with a limit, so that a child that hangs fails its test instead of the whole run.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace test_fork {

// The child's wait status, or -1 when it was still alive `seconds` after the call (then it is killed and reaped).
inline int ended_within(pid_t child, int seconds) {
    int status = 0;
    for (int waited = 0; waited < seconds * 1000; ++waited) {
        if (waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

} // namespace test_fork
