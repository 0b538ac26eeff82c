// A stream over a descriptor the library owns, for the files its writers make: every write, seek and close that
// fails keeps its errno in the write verdict (write_verdict.h) at the call that failed, before anything else can
// change errno.
#pragma once

#include <cstdio>

namespace vek_io {

// A buffered stream over `fd`, which it owns and closes at fclose (a failed close fails the fclose). `mode` is
// fopen's ("wb", "rb+"). Null, with `fd` closed and errno kept in the verdict, when the stream cannot be made.
FILE* written_stream(int fd, const char* mode);

// Opens `path` as fopen would in `mode` ("wb" or "rb+") into a written_stream; null with errno kept otherwise.
FILE* open_written(const char* path, const char* mode);

} // namespace vek_io
