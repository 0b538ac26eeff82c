// Runs the lenshost program for the tests: its exit status and everything it printed, and a scratch folder.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct Outcome {
    int status;
    std::string output;
};

// Whether this build runs under a sanitizer, whose memory use no address-space limit allows for.
inline bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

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
