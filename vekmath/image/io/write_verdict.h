// Why the last write on this thread failed, as the system said it where it failed: the errno of the first write,
// seek or close of the file that did not go through. Recorded beside the error trace, whose codes and messages
// stay as each writer registers them, so a caller can say "the disk is full" without guessing.
#pragma once

#include <cstdint>

struct Vek_WriteVerdict {
    int32_t system_error; // errno of the first failed system call on the written file (EIO for a failed stdio
                          // call on a caller's stream that set none); 0 when none failed (a writer that refused the
                          // image, or ran out of memory)
};

// The verdict of the last write on this thread.
const Vek_WriteVerdict* vek_write_verdict_get(void);

// Begins a write's record: nothing failed yet. Every writer calls it first.
void vek_write_verdict_begin(void);

// Records a failed system call's errno (0 is ignored). The first failure of a write stands: what follows it (a
// close after a failed write) only repeats it.
void vek_write_verdict_set(int32_t system_error);
