// Thread cancellation held off for the length of a library call that opens, closes or locks files.
#pragma once

#include <type_traits>

namespace vek_io {

// Runs `body(context)` with a pthread_cancel of the calling thread held pending, never acting inside it, so that no
// call is left with a descriptor open, a lock held, a file half rewritten or a destructor ended by the unwinding. The
// thread's state and type are then restored as they were (a call made with cancellation off leaves it off): a
// pending cancel acts at a deferred caller's next cancellation point, and at once, as the call ends, for an
// asynchronous caller. Nesting is harmless. An exception from `body` passes through.
void run_with_cancellation_held_off(void (*body)(void*), void* context);

// `call()` run so. The entry point that calls this must hold no object with a destructor of its own: an asynchronous
// cancel before the hold or after it unwinds that frame, which then must have no cleanups for the unwinder to find
// no handler table, whose gaps would terminate the process. The call's own frame runs held off throughout.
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
