// The tells, seeks and sizes the readers take of the files they read, each made here: the one rule that tells a
// stream that cannot seek (a pipe, which the reads serve in order) from a call that failed (a read error), and a
// test switch.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

namespace vek_detail {
// Test switch: the reader's tell, seek or fstat `countdown` calls from now (1 = the next one) fails with `error`, as
// a disk that cannot be reached fails it. A countdown of 0 turns it off. Returns the countdown it replaces: 0 once
// the failure struck.
int64_t set_seek_failure(int64_t countdown, int error);
} // namespace vek_detail

namespace vek_io {

// ftell, fseek, lseek and fstat as the readers make them: -1 (false) where they fail, errno then set (or 0, see
// below).
long tell_stream(FILE* file);
bool seek_stream(FILE* file, long offset, int whence);
off_t seek_descriptor(int fd, off_t offset, int whence);
bool stat_descriptor(int fd, struct stat* status);

// Whether a failed tell or seek says only that the stream cannot seek: ESPIPE (a pipe, FIFO or socket), or no errno
// at all (a caller's stream made without a seek function). Any other failure is the file's read failing.
bool cannot_seek(int error);

// A reader's tell or seek that failed with `error`: false where the stream only cannot seek (cannot_seek); else the
// failure is noted as the read's (read_failure.h), so that the reader's refusal is a read error, and true.
bool note_seek_failure(int error);

} // namespace vek_io
