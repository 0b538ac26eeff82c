// The lock a field write holds on its file from the look at the frame to the end of the write, so that two writers
// of one file's fields do not each read the frame and write back only their own field.
#pragma once

#include <optional>

#include "vekmath/image/io/file_turns.h"

namespace vek_io {

// For the object's life, the writer of the file of `fd` holds:
// - this process's turn at the file (file_turns.h), by the file's identity: threads of the process take turns
//   whatever descriptors they reach the file through;
// - a write lock on the whole file (fcntl F_OFD_SETLKW), for other processes: held through an open file description
//   of the write's own, opened through the descriptor's link in /proc (never by the file's name), so that no
//   description a caller holds, or shares with a child made by fork, carries a field write's lock. Where none can be
//   opened, the lock is held through the descriptor's own description.
// The lock is advisory: a writer that takes none (another program) is not held back. A file whose system keeps no
// such locks (or a kernel without them) is written with the turn alone.
// It never waits for a lock of its own process's caller, which would never be released while this thread waits. With
// the process's turn held, no other field write of the process holds a lock on the file: so a classic record lock of
// the process (F_OFD_GETLK names the process), or a lock held through a descriptor of the process (its listing in
// /proc/self/fdinfo names it), is the caller's. Then the caller holds the file already, and no lock is taken. /proc is
// looked in only when a lock of another stands in the way; without /proc, an open file description lock of the
// caller's is waited for.
// A signal whose handler was installed without SA_RESTART ends the wait for the turn or the lock, as it ends fcntl's:
// interrupted().
class FieldWriteLock {
public:
    explicit FieldWriteLock(int fd);
    ~FieldWriteLock();
    FieldWriteLock(const FieldWriteLock&) = delete;
    FieldWriteLock& operator=(const FieldWriteLock&) = delete;
    // Whether a signal ended the wait (EINTR): the write must not go on.
    bool interrupted() const { return interrupted_; }

private:
    std::optional<FileTurn> turn_;
    int locked_ = -1; // the descriptor the lock is held through: the turn's own description, or the caller's
    bool interrupted_ = false;
};

} // namespace vek_io
