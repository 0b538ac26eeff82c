// Quiet library calls: the error register's trace and the file libraries' printout kept for our own messages.
#include "host/file_problem.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"

namespace hostsim {

namespace {

// A note in the words libtiff's own handlers print it with ("module: Warning, text"), or libjpeg's.
std::string noteLine(const Vek_ReadNote& note) {
    if (!note.module[0]) return note.text;
    return std::string(note.module) + ": " + (note.error ? "" : "Warning, ") + note.text;
}

// The notes kept, a count of those left out, and the first damaging one where it was left out: a flood of
// notes never hides damage.
std::vector<std::string> noteLines(const Vek_ReadNotes& notes) {
    std::vector<std::string> lines;
    bool damageShown = false;
    for (int32_t k = 0; k < notes.kept; ++k) {
        lines.push_back(noteLine(notes.notes[k]));
        damageShown = damageShown || notes.notes[k].meaning != VEK_NOTE_HARMLESS;
    }
    if (notes.count > uint64_t(notes.kept))
        lines.push_back("(" + std::to_string(notes.count - uint64_t(notes.kept)) + " more notes not shown)");
    if (notes.damaging > 0 && !damageShown) lines.push_back(noteLine(notes.first_damage));
    return lines;
}

} // namespace

LibraryCall::LibraryCall() : m_savedReporter(vek_err_set_reporter(VEK_ERR_REPORTER_OFF)) {
    vek_err_set_trace(1);
    vek_err_flush_trace();
    vek_read_verdict_begin(); // no verdict or note of an earlier call stands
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
    std::vector<std::string> printed;
    size_t start = 0;
    while (start < m_printed.size()) {
        size_t end = m_printed.find('\n', start);
        if (end == std::string::npos) end = m_printed.size();
        if (end > start) printed.push_back(m_printed.substr(start, end - start));
        start = end + 1;
    }
    // The notes say what libjpeg and libtiff reported, however much; other libraries (libpng) only print.
    const Vek_ReadNotes& notes = *vek_read_notes_get();
    problem->warnings = notes.count > 0 ? noteLines(notes) : printed;
    if (notes.count > 0 && !printed.empty()) {
        problem->trace += "printed by the file libraries:\n";
        for (const std::string& line : printed) problem->trace += "  " + line + "\n";
    }
    vek_err_flush_trace();
    vek_err_set_trace(0);
    vek_err_set_reporter(m_savedReporter);
}

} // namespace hostsim
