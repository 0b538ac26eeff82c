// A stream over a descriptor the library owns, for the files its writers make: every write, seek and close that
// fails keeps its errno in the write verdict (write_verdict.h) at the call that failed, before anything else can
// change errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace vek_io {

// A buffered stream over `fd`, which it owns and closes at fclose (a failed close fails the fclose). `mode` is
// fopen's ("wb", "rb+"). Null, with `fd` closed and errno kept in the verdict, when the stream cannot be made.
FILE* written_stream(int fd, const char* mode);

// Opens `path` as fopen would in `mode` ("wb" or "rb+") into a written_stream; null with errno kept otherwise.
FILE* open_written(const char* path, const char* mode);

// A copy of the caller's descriptor `fd` to write its file through from the first byte: a regular file is emptied
// first, as opening a path for writing does, unless `in_place` keeps its bytes to be read or rewritten (as "rb+"
// does). -1 with errno kept when it cannot be made.
int written_copy(int fd, bool in_place = false);

// Writes all `size` bytes, going on after interrupted and partial writes: the count written, short only where a
// write failed (its errno kept; a write that took nothing counts as EIO).
size_t write_fully(int fd, const void* bytes, size_t size);

// One read(), repeated while interrupted.
ssize_t read_retrying(int fd, void* buffer, size_t size);

} // namespace vek_io
