// The turns the threads of this process take at a file, by the file's identity: one thread at a time holds a file's
// turn, whatever descriptors the threads reach the file through.
#pragma once

#include <sys/types.h>

namespace vek_io {

class SignalsHeldBack;
struct Turn;

// This thread's turn at the file of device `device` and inode `inode`, waited for while another thread of the
// process holds it, and given up at the object's end. The wait is ended by a signal as fcntl's F_OFD_SETLKW is: one
// whose handler was installed without SA_RESTART, run on this thread, ends it (interrupted()); others' handlers run,
// and the wait goes on. The caller holds its signals back (`signals`) from before the turn is asked for, and they stay
// held back across the wait, which naps (futex_naps.h) and looks at them after every nap
// (SignalsHeldBack::ended_a_wait): none is handled and then lost to a wait that goes on.
// A child made by fork holds no turn its parent's threads held, and can take every turn itself; the descriptor a turn
// keeps (keep_descriptor) is closed in the child, so that nothing the parent holds through it is the child's.
// The table of turns and its fork handlers are made as the program starts (or as a module carrying the library is
// loaded), before any thread can be inside them: a fork never finds them half made.
class FileTurn {
public:
    FileTurn(dev_t device, ino_t inode, SignalsHeldBack& signals);
    ~FileTurn();
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;

    bool held() const { return turn_ != nullptr; }
    // Whether a signal ended the wait for the turn, which is then not held.
    bool interrupted() const { return interrupted_; }
    // The descriptor `open` gives (-1 for none), kept by the turn while it is held and closed at its end, also in a
    // child made by fork. It is opened outside the table's lock (an open may wait on a hung file system) and opened
    // again where a fork came meanwhile, so that the descriptor kept is in no child unnamed. Once per turn.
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
