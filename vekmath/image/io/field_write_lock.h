// The lock a field write holds on its file from the look at the frame to the end of the write, so that two writers
// of one file's fields do not each read the frame and write back only their own field.
#pragma once

namespace vek_io {

// A write lock on the whole file of `fd`, held through its open file description (fcntl F_OFD_SETLKW) for the
// object's life and released at its end; it waits for another description's lock, so writers of one file take
// turns. The lock is advisory: a writer that takes none (another program) is not held back. A file whose system keeps
// no such locks (or a kernel without them) is written as it would be without. A lock this process holds on the file
// through fcntl's classic record locks would conflict and wait for ever: then the caller holds the file already, and
// none is taken. A lock the caller held through the same open file description ends with this one.
class FieldWriteLock {
public:
    explicit FieldWriteLock(int fd);
    ~FieldWriteLock();
    FieldWriteLock(const FieldWriteLock&) = delete;
    FieldWriteLock& operator=(const FieldWriteLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace vek_io
