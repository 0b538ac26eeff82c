// Checks made in a child process, so that what a test changes of the process (a file size limit, a mount, a system
// call filter) ends with it: the child's exit status says whether every check held, and each that did not says so.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/child_exit.h"

namespace test_child {

// Runs `body` in a child process, ended by alarm after `seconds` where they are not 0: 0 when every check in it held,
// 1 when one did not, 128 + the signal that ended it otherwise (SIGXFSZ, SIGALRM), -1 when it could not be had.
inline int in_child(const std::function<bool()>& body, unsigned seconds = 0) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (seconds) alarm(seconds);
        child_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `holds`, said on standard error as `what` where it does not hold.
inline bool check(bool holds, const std::string& what) {
    if (!holds) std::fprintf(stderr, "  child: %s\n", what.c_str());
    return holds;
}

} // namespace test_child
