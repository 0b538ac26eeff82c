// How a forked test child ends: with its own status, whatever the parent reported before the fork.
#pragma once

namespace test_child {

// Ends the process at once (no exit handlers, no stdio flush), as _exit does. ThreadSanitizer's _exit turns a
// status of 0 into the sanitizer's exit code once the process has made any report, the parent's before the fork
// included, so one report in a program would fail every child after it. Here only the child's own reports do.
[[noreturn]] void child_exit(int status);

} // namespace test_child
