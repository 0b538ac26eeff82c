// Runs the lenshost program for the tests: its exit status and everything it printed, and a scratch folder.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/child_exit.h"
#include "support/sanitizer_build.h"

struct Outcome {
    int status;
    std::string output;
};

// Whether this build runs under a sanitizer, whose memory use no address-space limit allows for.
inline bool sanitized() { return test_build::kSanitized; }

// Everything that can be read from `fd` until its end (every writer gone), which stays open.
inline std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got > 0) text.append(buffer, size_t(got));
        else if (errno != EINTR) break;
    }
    return text;
}

// Runs `work` in a child process and returns its wait status (an exit, or the signal that ended it; -1 when no
// child could be made); what it put in its text comes back in `said`.
inline int childStatus(const std::function<bool(std::string*)>& work, std::string* said) {
    said->clear();
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string text;
        const bool done = work(&text);
        if (write(fds[1], text.data(), text.size()) < 0) _exit(3);
        test_child::child_exit(done ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) *said = readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child ? status : -1;
}

// Runs `work` in a child process: true when it returned true; what it put in its text comes back in `said`.
inline bool inChild(const std::function<bool(std::string*)>& work, std::string* said) {
    const int status = childStatus(work, said);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a shell command and returns its status and its standard output and error together.
inline Outcome runCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    Outcome o{-1, ""};
    if (!pipe) return o;
    o.output = readAll(fileno(pipe));
    const int raw = pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

inline Outcome lenshost(const std::string& arguments) {
    return runCommand(std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE + " " + arguments);
}

// Runs a command and returns its standard output, or "" when it fails.
inline std::string capture(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return "";
    const std::string text = readAll(fileno(pipe));
    return pclose(pipe) == 0 ? text : "";
}

struct ScratchDirectory {
    ScratchDirectory() {
        char pattern[] = "/tmp/tervo_lenshost_XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~ScratchDirectory() {
        if (!path.empty()) std::system(("rm -rf " + path).c_str());
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::string path;
};

// A whole file's bytes ("" when it cannot be read), a file written from bytes, and whether a path exists.
inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void putFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
