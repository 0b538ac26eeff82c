// The file of a descriptor a caller keeps, read from its first byte through a copy of the descriptor: the one way
// the image readers, the field writers and the host read a file they were handed open.
#pragma once

#include <cstdio>

namespace vek_io {

// A close-on-exec copy of `fd` (a host that forks hands none to its children), the caller's own left open. A regular
// file's offset, which the copy shares with `fd`, is moved to the file's first byte; another file (a pipe) is read
// from where it stands. -1 with errno set when it cannot be made.
int descriptor_from_start(int fd);

// A stream ("rb") over such a copy, closing the copy at fclose; null with errno set when it cannot be made.
FILE* stream_from_start(int fd);

} // namespace vek_io
