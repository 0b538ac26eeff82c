// The files reads open: a path's, and the file of a descriptor a caller keeps, read from its first byte through a
// copy of the descriptor (the one way the image readers, the field writers and the host read a file they were
// handed open).
#pragma once

#include <cstdint>
#include <cstdio>

namespace vek_detail {
// Test switch: the open `countdown` opens from now (1 = the next one) fails with `error`, as a process without the
// memory or the descriptor numbers to spare fails it: a path's stream or descriptor for a read, a descriptor's copy,
// or the stream over it. A countdown of 0 turns it off. Returns the countdown it replaces: 0 once the failure struck.
int64_t set_open_failure(int64_t countdown, int error);
} // namespace vek_detail

namespace vek_io {

// The file at `path` opened for a read, close-on-exec: as a stream ("rb"), or as a descriptor; null (-1) with errno
// set where it cannot be.
FILE* open_for_reading(const char* path);
int descriptor_for_reading(const char* path);

// A close-on-exec copy of `fd` (a host that forks hands none to its children), the caller's own left open. A regular
// file's offset, which the copy shares with `fd`, is moved to the file's first byte; another file (a pipe) is read
// from where it stands. -1 with errno set when it cannot be made.
int descriptor_from_start(int fd);

// A stream ("rb") over such a copy, closing the copy at fclose; null with errno set when it cannot be made.
FILE* stream_from_start(int fd);

// Registers, under `func`, the read of a descriptor whose copy or stream could not be made: VEK_ERR_OPEN_FILE with
// `name` (which stands for the path; may be null or empty) and the system's words for `error`, the errno as its
// number. No verdict on the file: it was not read. A stream that could not have its memory (ENOMEM) is refused as
// every read without its memory is (read_failure.h, raise_unopened_without_memory).
void raise_copy_failure(const char* func, const char* module, int line, const char* name, int error);

// While one lives on a thread, a copy or stream of the above that cannot be made there (no descriptor number to
// spare, no memory) is noted in it: a writer that looks at the frame its file holds tells a file it could not look
// into from one that holds no frame, whichever reader made the copy. Watches nest; the innermost notes.
class CopyFailureWatch {
public:
    CopyFailureWatch();
    ~CopyFailureWatch();
    CopyFailureWatch(const CopyFailureWatch&) = delete;
    CopyFailureWatch& operator=(const CopyFailureWatch&) = delete;
    // The errno of the first copy that failed; 0 while none has.
    int failure() const { return failure_; }

private:
    friend int descriptor_from_start(int fd);
    friend FILE* stream_from_start(int fd);
    static void note(int error);

    CopyFailureWatch* outer_;
    int failure_ = 0;
};

} // namespace vek_io
