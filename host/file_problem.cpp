// Quiet library calls: the error register's trace and the file libraries' printout kept for our own messages.
#include "host/file_problem.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace hostsim {

LibraryCall::LibraryCall() : m_savedReporter(vek_err_set_reporter(VEK_ERR_REPORTER_OFF)) {
    vek_err_set_trace(1);
    vek_err_flush_trace();
    // libjpeg and libtiff print their warnings and errors themselves: keep them in a file of our own.
    std::fflush(stderr);
    if (FILE* capture = std::tmpfile()) {
        m_captureFd = dup(fileno(capture));
        std::fclose(capture);
        m_savedStderr = m_captureFd >= 0 ? dup(STDERR_FILENO) : -1;
        if (m_savedStderr < 0 || dup2(m_captureFd, STDERR_FILENO) < 0) stopCapture();
    }
}

LibraryCall::~LibraryCall() {
    FileProblem ignored;
    finish(&ignored);
}

void LibraryCall::stopCapture() {
    std::fflush(stderr);
    if (m_savedStderr >= 0) {
        dup2(m_savedStderr, STDERR_FILENO);
        close(m_savedStderr);
        m_savedStderr = -1;
    }
    if (m_captureFd >= 0) {
        const off_t size = lseek(m_captureFd, 0, SEEK_END);
        if (size > 0) {
            m_printed.resize(size_t(size > 65536 ? 65536 : size));
            const ssize_t got = pread(m_captureFd, &m_printed[0], m_printed.size(), 0);
            m_printed.resize(got > 0 ? size_t(got) : 0);
        }
        close(m_captureFd);
        m_captureFd = -1;
    }
}

bool LibraryCall::hasCode(int code) const {
    for (int n = 1; n <= vek_err_get_error_count(); ++n) {
        const char *func = nullptr, *file = nullptr, *message = nullptr;
        int recorded = 0, line = 0, number = 0;
        if (vek_err_get_error(n, &func, &recorded, &file, &line, &message, &number) == 0 && recorded == code)
            return true;
    }
    return false;
}

bool LibraryCall::mentions(const std::string& words) {
    stopCapture();
    if (m_printed.find(words) != std::string::npos) return true;
    for (int n = 1; n <= vek_err_get_error_count(); ++n) {
        const char *func = nullptr, *file = nullptr, *message = nullptr;
        int code = 0, line = 0, number = 0;
        if (vek_err_get_error(n, &func, &code, &file, &line, &message, &number) == 0 && message &&
            std::string(message).find(words) != std::string::npos)
            return true;
    }
    return false;
}

void LibraryCall::finish(FileProblem* problem) {
    if (m_finished) return;
    m_finished = true;
    stopCapture();
    // Records count from 1, the outermost first.
    for (int n = 1; n <= vek_err_get_error_count(); ++n) {
        const char *func = nullptr, *file = nullptr, *message = nullptr;
        int code = 0, line = 0, number = 0;
        if (vek_err_get_error(n, &func, &code, &file, &line, &message, &number) != 0) continue;
        problem->trace += std::string(func ? func : "?") + " (" + (file ? file : "?") + ":" + std::to_string(line) +
                          "): code " + std::to_string(code) + (message && *message ? ": " + std::string(message) : "") +
                          "\n";
    }
    size_t start = 0;
    while (start < m_printed.size()) {
        size_t end = m_printed.find('\n', start);
        if (end == std::string::npos) end = m_printed.size();
        if (end > start) problem->warnings.push_back(m_printed.substr(start, end - start));
        start = end + 1;
    }
    vek_err_flush_trace();
    vek_err_set_trace(0);
    vek_err_set_reporter(m_savedReporter);
}

int64_t freeBytesBeside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) != 0) return -1;
    return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
}

} // namespace hostsim
