// Children made by fork while other threads of the parent make calls that hold a lock: each child makes the same
// calls and ends. For the tests that every lock held across a call survives a fork made by another thread.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_ended.h"
#include "support/child_exit.h"

namespace test_fork {

struct LockCase {
    const char* name;
    std::function<void()> setUp;   // run once before the threads start; may be empty
    std::function<void()> busy;    // calls that hold the lock, which the parent's threads make again and again
    std::function<bool()> inChild; // the calls a child makes: true when they answered as they should
};

// For each case: `threads` threads make its busy calls without pause while `forks` children are made one after
// another, a millisecond or so apart; each child makes the case's calls and ends. A line for each case whose child
// failed: still alive 5 s after its fork, or ended otherwise than with the calls' true.
inline std::string failures_of_cases(const std::vector<LockCase>& cases, int forks, int threads) {
    std::string failures;
    for (const LockCase& c : cases) {
        if (c.setUp) c.setUp();
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::vector<std::thread> busy;
        for (int t = 0; t < threads; ++t)
            busy.emplace_back([&] {
                ++started;
                while (!stop.load()) c.busy();
            });
        while (started.load() < threads) std::this_thread::yield();
        for (int i = 0; i < forks; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const pid_t child = fork();
            if (child == 0) test_child::child_exit(c.inChild() ? 0 : 1);
            const int ended = child > 0 ? ended_within(child, 5) : -2;
            const std::string label = std::string(c.name) + ", fork " + std::to_string(i) + ": ";
            if (ended == -2) failures += label + "no fork\n";
            else if (ended == -1) failures += label + "still alive 5 s after the fork\n";
            else if (!WIFEXITED(ended) || WEXITSTATUS(ended) != 0)
                failures += label + "ended with status " + std::to_string(ended) + "\n";
            else continue;
            break;
        }
        stop = true;
        for (std::thread& t : busy) t.join();
    }
    return failures;
}

// The cases run in a child of the test, so that what they set up and the threads they start stay there. The lines
// of the failures; empty when every child of every case made its calls and ended.
inline std::string children_forked_amid_busy_threads(const std::vector<LockCase>& cases, int forks = 20,
                                                     int threads = 3) {
    int words[2];
    if (pipe(words) != 0) return "no pipe\n";
    const pid_t runner = fork();
    if (runner == 0) {
        alarm(60); // a fork handler that waits for ever ends the run, not the test program
        close(words[0]);
        const std::string failures = failures_of_cases(cases, forks, threads);
        const bool sent = write(words[1], failures.data(), failures.size()) == ssize_t(failures.size());
        test_child::child_exit(sent ? 0 : 1);
    }
    close(words[1]);
    std::string failures;
    char buffer[4096];
    for (ssize_t n; (n = read(words[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) failures.append(buffer, size_t(n));
        else if (errno != EINTR) break;
    }
    close(words[0]);
    int status = 0;
    if (runner < 0) return "no fork\n";
    if (waitpid(runner, &status, 0) != runner || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failures += "the forking process ended with status " + std::to_string(status) + "\n";
    return failures;
}

} // namespace test_fork
