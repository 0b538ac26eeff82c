// What went wrong with a plate or output file, in words a user can act on, with the library's own trace kept
// for --verbose and the notes the file libraries made along the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekmath/common/vek_err.h"

namespace hostsim {

struct FileProblem {
    std::string message;               // the reason in words; empty when nothing went wrong
    std::string trace;                 // the library's error records, one per line, and what the libraries printed
    std::vector<std::string> warnings; // the file libraries' notes on the read, or what they printed
    bool outOfMemory = false;          // the reason is memory, not the file
};

// While alive: the library's error register records quietly (no printout), the read record (verdict and notes)
// starts afresh, and what the library or the file libraries beneath it print on standard error is kept instead of
// shown. Decisions rest on the trace's codes, the reader's verdict and the read notes; the printed text is only
// shown.
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

    // Whether any record of the trace carries this code.
    bool hasCode(int code) const;
    // Ends the capture (once) and moves the trace, the read notes (or else the printed lines) into the problem.
    void finish(FileProblem* problem);

private:
    void stopCapture();
    Vek_ErrReporter m_savedReporter = nullptr;
    int m_savedStderr = -1;
    int m_captureFd = -1;
    std::string m_printed;
    bool m_finished = false;
};

} // namespace hostsim
