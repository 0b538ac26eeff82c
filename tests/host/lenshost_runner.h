// Runs the lenshost program for the tests: its exit status and everything it printed, and a scratch folder.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct Outcome {
    int status;
    std::string output;
};

// Runs a shell command and returns its status and its standard output and error together.
inline Outcome runCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    Outcome o{-1, ""};
    if (!pipe) return o;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.output.append(buffer, got);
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
    std::string text;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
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
