// Thread cancellation held off for the length of a library call that opens, closes or locks files.
#pragma once

namespace vek_io {

// For the object's life, a pthread_cancel of the calling thread stays pending: it acts at the caller's next
// cancellation point after the call, never inside it, so that no call is left with a descriptor open, a lock held, a
// file half rewritten or a destructor ended by the unwinding. The thread's state before is restored at the end (a
// call made with cancellation already off leaves it off). Nested objects are harmless.
class CancellationHeldOff {
public:
    CancellationHeldOff();
    ~CancellationHeldOff();
    CancellationHeldOff(const CancellationHeldOff&) = delete;
    CancellationHeldOff& operator=(const CancellationHeldOff&) = delete;

private:
    int before_;
};

} // namespace vek_io
