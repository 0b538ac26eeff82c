// The parts of a file that record locks of a field write's caller hold, as the process's descriptor listings name
// them, which the write never waits for, and the parts outside them, which it locks.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <limits>
#include <string>
#include <vector>

namespace vek_io {

// Bytes [start, end) of a file; an end of kToTheEnd reaches however far the file grows.
struct LockSpan {
    off_t start;
    off_t end;
};
constexpr off_t kToTheEnd = std::numeric_limits<off_t>::max();
constexpr LockSpan kWholeFile = {0, kToTheEnd};

// Whether two fstat results are of one file.
bool same_file(const struct stat& a, const struct stat& b);

// The calling thread's folder in /proc: /proc/thread-self, which lists the process's descriptors also once its first
// thread has ended (/proc/self then lists none), or /proc/self on a kernel without it (before Linux 3.17).
std::string thread_proc();

// Whether the calling thread is the process's only one, as its status under /proc says: then no other thread can take
// a lock or start one while it waits. False where that cannot be read.
bool only_thread();

// A record lock request of `type` on `span`.
struct flock lock_on(short type, const LockSpan& span);

// fcntl for a call that does not wait, repeated while a signal interrupts it: 0, or -1 with errno.
int lock_call(int fd, int command, struct flock* lock);

// What the process's descriptor listings tell of the caller's locks on a file.
struct CallersLocks {
    bool read = false;           // false: no listing could be read, and `why` says why in words
    std::vector<LockSpan> spans; // the spans the caller's open file description locks hold
    std::string why;
};

// The spans of the file of `fd` (`file`, as fstat gives it) that open file description locks of the caller's hold,
// asked while the process's turn at the file is held, so that no other field write of the process holds one: every
// such lock listed under /proc for a descriptor of the process that leads to the file, `skipped` (the write's own
// description) left out. The process's classic locks are never listed as the caller's: they end at the write's first
// close of a copy of its descriptor. No listing (read false) where there is none to tell: no /proc, one that cannot
// be read (a descriptor limit reached opening it), or one that does not list `fd` itself as a descriptor of the file.
// No question to the kernel can tell whose an open file description lock is, so nothing else is asked.
CallersLocks callers_spans(int fd, const struct stat& file, int skipped);

// The parts of the file outside `spans`, in order from its start.
std::vector<LockSpan> outside(std::vector<LockSpan> spans);

} // namespace vek_io
