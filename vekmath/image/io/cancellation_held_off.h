// Thread cancellation held off for the length of a library call that opens, closes or locks files.
#pragma once

#include <type_traits>

namespace vek_io {

// Runs `body(context)` with a pthread_cancel of the calling thread held pending, never acting inside it, so that no
// call is left with a descriptor open, a lock held, a file half rewritten or a destructor ended by the unwinding. The
// thread's state and type are then restored as they were (a call made with cancellation off leaves it off): a
// pending cancel acts at a deferred caller's next cancellation point, and at once, as the call ends, for an
// asynchronous caller; one made before the call may act as it begins, before `body`. Nesting is harmless. An
// exception from `body` passes through.
void run_with_cancellation_held_off(void (*body)(void*), void* context);

// `call()` run so, in a frame of its own. The function calling this holds no object with a destructor: an
// asynchronous cancel may act in it before the hold and after it, and unwinding a frame with cleanups from an
// instruction its handler table does not cover terminates the process.
template <typename Call>
auto with_cancellation_held_off(const Call& call) -> decltype(call()) {
    using Result = decltype(call());
    static_assert(std::is_trivially_destructible_v<Result>, "the entry point's frame must hold no cleanups");
    struct Context {
        const Call* call;
        Result result;
    } context{&call, Result{}};
    run_with_cancellation_held_off(
        [](void* c) {
            Context* const held = static_cast<Context*>(c);
            held->result = (*held->call)();
        },
        &context);
    return context.result;
}

} // namespace vek_io
