// The turns the threads of this process take at a file, by the file's identity: one thread at a time holds a file's
// turn, whatever descriptors the threads reach the file through.
#pragma once

#include <sys/types.h>

namespace vek_io {

struct Turn;

// This thread's turn at the file of device `device` and inode `inode`, waited for while another thread of the
// process holds it, and given up at the object's end. The wait is ended by a signal as fcntl's F_OFD_SETLKW is: a
// handler installed without SA_RESTART ends it (interrupted()), one with SA_RESTART has the kernel wait on.
// A child made by fork holds no turn its parent's threads held, and can take every turn itself; the descriptor a turn
// keeps (keep_descriptor) is closed in the child, so that nothing the parent holds through it is the child's.
class FileTurn {
public:
    FileTurn(dev_t device, ino_t inode);
    ~FileTurn();
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;

    bool held() const { return turn_ != nullptr; }
    // Whether a signal ended the wait for the turn, which is then not held.
    bool interrupted() const { return interrupted_; }
    // The descriptor `open` gives (-1 for none), kept by the turn while it is held and closed at its end. It is opened
    // and recorded while no fork can copy it unrecorded. Once per turn.
    template <class Open>
    int keep_descriptor(Open open) {
        struct Call {
            static int of(void* context) { return (*static_cast<Open*>(context))(); }
        };
        return keep(&Call::of, &open);
    }

private:
    int keep(int (*open)(void*), void* context);

    Turn* turn_ = nullptr;
    bool interrupted_ = false;
};

} // namespace vek_io
