// The lock a field write holds on its file from the look at the frame to the end of the write, so that two writers
// of one file's fields do not each read the frame and write back only their own field.
#pragma once

namespace vek_io {

// A write lock on the whole file of `fd`, held through its open file description (fcntl F_OFD_SETLKW) for the
// object's life and released at its end; it waits for another description's lock, so writers of one file take
// turns. The lock is advisory: a writer that takes none (another program) is not held back. A file whose system keeps
// no such locks (or a kernel without them) is written as it would be without.
// It never waits for a lock of its own process's caller, which would never be released while this thread waits: a
// classic record lock of this process (F_GETLK names the process), or an open file description lock held through a
// descriptor of this process that is no field write's own (its /proc/self/fdinfo lists the lock, and kcmp tells it
// from the field writes' descriptions; without /proc, or where kcmp is refused, such a lock is waited for). Then the
// caller holds the file already, and none is taken. A lock of another field write of this process, on another
// thread, is waited for. A lock the caller held through the same open file description ends with this one.
// A signal whose handler was installed without SA_RESTART ends the wait, as it ends fcntl's: interrupted().
class FieldWriteLock {
public:
    explicit FieldWriteLock(int fd);
    ~FieldWriteLock();
    FieldWriteLock(const FieldWriteLock&) = delete;
    FieldWriteLock& operator=(const FieldWriteLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Whether a signal ended the wait (EINTR): the write must not go on.
    bool interrupted() const { return interrupted_; }

private:
    void note();
    void forget();

    int fd_ = -1;
    int noted_ = -1;                   // the descriptor while this write is among the process's field writes
    FieldWriteLock* next_ = nullptr;   // the next of them
    bool interrupted_ = false;
};

} // namespace vek_io
