// Quiet library calls: the error register's trace and the read notes kept for our own messages.
#include "host/file_problem.h"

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
}

LibraryCall::~LibraryCall() {
    FileProblem ignored;
    finish(&ignored);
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
    // Records count from 1, the outermost first.
    for (int n = 1; n <= vek_err_get_error_count(); ++n) {
        const char *func = nullptr, *file = nullptr, *message = nullptr;
        int code = 0, line = 0, number = 0;
        if (vek_err_get_error(n, &func, &code, &file, &line, &message, &number) != 0) continue;
        problem->trace += std::string(func ? func : "?") + " (" + (file ? file : "?") + ":" + std::to_string(line) +
                          "): code " + std::to_string(code) + (message && *message ? ": " + std::string(message) : "") +
                          "\n";
    }
    problem->warnings = noteLines(*vek_read_notes_get());
    vek_err_flush_trace();
    vek_err_set_trace(0);
    vek_err_set_reporter(m_savedReporter);
}

} // namespace hostsim
