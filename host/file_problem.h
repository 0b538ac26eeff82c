// What went wrong with a plate or output file, in words a user can act on, with the library's own trace kept
// for --verbose and the notes the file libraries made along the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/file_from_start.h"

namespace hostsim {

struct FileProblem {
    std::string message;               // the reason in words; empty when nothing went wrong
    std::string trace;                 // the library's error records, one per line
    std::vector<std::string> warnings; // the file libraries' notes on the read
    bool outOfMemory = false;          // the reason is memory, not the file
};

// While alive: the library's error register records quietly (no printout) and the read record (verdict and notes)
// starts afresh. Decisions rest on the trace's codes, the reader's verdict and the read notes. Standard error is
// left alone: it belongs to the whole process, every thread's.
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

    // Whether any record of the trace carries this code.
    bool hasCode(int code) const;
    // The errno of the first copy of a descriptor the library could not make during the call (none to spare); 0
    // when every copy was made. A reader that keeps no errno of its own is told by it.
    int copyFailure() const { return m_copies.failure(); }
    // Ends the call (once) and moves the trace and the read notes into the problem.
    void finish(FileProblem* problem);

private:
    Vek_ErrReporter m_savedReporter = nullptr;
    bool m_finished = false;
    vek_io::CopyFailureWatch m_copies;
};

} // namespace hostsim
