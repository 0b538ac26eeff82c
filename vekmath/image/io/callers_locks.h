// The parts of a file that record locks of a field write's caller hold, which the write never waits for, and the
// parts outside them, which it locks.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <limits>
#include <vector>

namespace vek_io {

// Bytes [start, end) of a file; an end of kToTheEnd reaches however far the file grows.
struct LockSpan {
    off_t start;
    off_t end;
};
constexpr off_t kToTheEnd = std::numeric_limits<off_t>::max();
constexpr LockSpan kWholeFile = {0, kToTheEnd};

// A record lock request of `type` on `span`.
struct flock lock_on(short type, const LockSpan& span);

// fcntl for a call that does not wait, repeated while a signal interrupts it: 0, or -1 with errno.
int lock_call(int fd, int command, struct flock* lock);

// The spans of the file of `fd` (`file`, as fstat gives it) that locks of the caller's hold, asked while the
// process's turn at the file is held, so that no other field write of the process holds one:
// - with /proc, every record lock listed under /proc/self/fdinfo for a descriptor of the process that leads to the
//   file (an open file description lock of its description, or a classic lock the process took through it),
//   `skipped` (the write's own description) left out;
// - without it, the open file description locks of `fd`'s own description, told by asking twice: a lock seen by a
//   query of the process (F_GETLK sees every lock but the process's classic ones) over a span where a query through
//   the description sees none (F_OFD_GETLK sees every lock but the description's) is the description's. The locks
//   of the process's other descriptions are not told from another process's there.
std::vector<LockSpan> callers_spans(int fd, const struct stat& file, int skipped);

// The parts of the file outside `spans`, in order from its start.
std::vector<LockSpan> outside(std::vector<LockSpan> spans);

} // namespace vek_io
