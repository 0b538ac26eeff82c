// The look a field write takes at the frame its file holds: what the look registers and leaves is no error or read
// of the caller's, what its read found is kept, and a field the look cannot keep the frame for is refused in words.
#pragma once

#include <cstdint>
#include <string>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/file_from_start.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"

namespace vek_io {

// This thread's registrations dropped for a scope: what a look at the file registers is no error of the write's.
class QuietRegister {
public:
    QuietRegister() : was_(vek_err_set_thread_quiet(1)) {}
    ~QuietRegister() { vek_err_set_thread_quiet(was_); }
    QuietRegister(const QuietRegister&) = delete;
    QuietRegister& operator=(const QuietRegister&) = delete;

private:
    int was_;
};

// A look a write takes at the file it writes into, for a scope: what the look registers is no error of the write's,
// and the read verdict and notes it leaves are no read of the caller's, who finds the ones it had; a copy of the
// descriptor the look could not make, through whichever reader, is noted (CopyFailureWatch).
class FileLook {
public:
    FileLook();
    ~FileLook();
    FileLook(const FileLook&) = delete;
    FileLook& operator=(const FileLook&) = delete;
    // The errno of the copy the look could not make; 0 when it made every one it tried.
    int failure() const { return copies_.failure(); }

private:
    QuietRegister quiet_;
    CopyFailureWatch copies_;
    const Vek_ReadVerdict verdict_;
    const Vek_ReadNotes notes_;
    const int read_failure_;
};

// What the look's read of the frame left, kept before the look gives the caller back its own verdict and notes: why
// the frame did not read whole is said in the refusal's words.
struct FrameRead {
    Vek_ReadVerdict verdict{};
    uint64_t damaging = 0;
    Vek_ReadNote first_damage{};
    int failure = 0; // the errno of a read of the file that failed, which leaves no verdict

    // What the last read on this thread left.
    static FrameRead last();
    // "the file is truncated; libpng: Read Error", or the reader's reason for a kind it does not take.
    std::string why() const;
};

// The refusal of a field whose file holds bytes that the look could not read (`why`, from FileLook::failure): they
// may be the frame whose other field the write must keep. Nothing is written; the errno is kept in the verdict.
// Always 0.
int refuse_unlooked(int why, const char* name, const char* module, int line);

// The refusal of a field whose frame's read failed (read_failure.h): a read error in the system's words, no verdict
// on the frame, which may be whole. Nothing is written; the errno is kept in the verdict. Always 0.
int refuse_failed_read(int why, const char* name, const char* module, int line);

// The refusal of a field whose file holds a frame of its size that the look could not read whole, with the reason:
// memory the read could not have, or what the read found. Always 0.
int refuse_unread(const FrameRead& read, const char* name, const char* module, int line);

} // namespace vek_io
