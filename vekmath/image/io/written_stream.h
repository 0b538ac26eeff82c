// A stream over a descriptor the library owns, for the files its writers make: every write, seek and close that
// fails keeps its errno in the write verdict (write_verdict.h) at the call that failed, before anything else can
// change errno. Internal to the library, with one caller outside it: the stand-in host (host/picture_file.cpp, and
// lenshost's standard output) writes through these helpers, so a change here is a change there.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace vek_io {

// A buffered stream over `fd`, which it owns and closes at fclose (a failed close fails the fclose). `mode` is
// fopen's ("wb", "rb+"). Null, with `fd` closed and errno kept in the verdict, when the stream cannot be made.
FILE* written_stream(int fd, const char* mode);

// A buffered stream ("wb") over `fd`, which it owns, for a new image over the file: a regular file that holds bytes
// is emptied only once more than the first 32 KiB have been written, a seek moves, or the stream closes, so that a
// writer that fails before then (its memory not had) leaves the file as it was, once give_up_stream closes it. Null
// as written_stream.
FILE* emptying_stream(int fd);

// Closes a stream whose write failed without putting into its file what it still holds: a stream of
// emptying_stream whose file was not emptied yet leaves the file as it was.
void give_up_stream(FILE* file);

// Empties a regular file that holds bytes; anything else is left alone. False with errno when the truncate fails.
bool empty_file(int fd);

// Opens `path` as fopen would in `mode` ("wb" or "rb+") into a written_stream; null with errno kept otherwise. "wb"
// empties a file that holds bytes, as written_copy does.
FILE* open_written(const char* path, const char* mode);

// A copy of the caller's descriptor `fd` to write its file through from the first byte: a regular file that holds
// bytes is emptied, as opening a path for writing does, unless `in_place` keeps its bytes to be read or rewritten
// (as "rb+" does). The copy is made first, so that a file is never emptied for a write that cannot go on; an empty
// file is not truncated again (on ext4 a truncate to 0 makes the close write the whole file out). -1 with errno
// kept when it cannot be made.
int written_copy(int fd, bool in_place = false);

// A stream ("wb") that takes every byte written to it and keeps none, and seeks as a new file would (its end being
// the furthest byte written): a writer run into it says whether it takes an image, in its own words, with no file
// touched. Null when it cannot be made (no memory).
FILE* discarding_stream();

// Writes all `size` bytes, going on after interrupted and partial writes: the count written, short only where a
// write failed (its errno kept; a write that took nothing counts as EIO).
size_t write_fully(int fd, const void* bytes, size_t size);

// One read(), repeated while interrupted.
ssize_t read_retrying(int fd, void* buffer, size_t size);

// The stdio calls a writer makes on the stream it writes, the caller's or one of the above. errno is cleared before
// each, so that a call that fails keeps its own reason in the verdict: its errno, or EIO where it set none (a full
// fmemopen buffer, a cookie whose write took nothing, as fopencookie's manual allows), never one an earlier call
// left. Each is true when the call succeeded.
bool put_bytes(FILE* file, const void* bytes, size_t size); // fwrite of all `size` bytes
bool seek_on(FILE* file, long offset);                      // fseek from the current position
bool flush_bytes(FILE* file);                               // fflush
bool close_stream(FILE* file);                              // fclose

} // namespace vek_io
