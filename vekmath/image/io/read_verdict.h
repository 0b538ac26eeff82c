// Why the last read on this thread was refused, as its reader decided it where it refused: the file is cut short,
// damaged, too large for the memory there is, or of a kind the reader does not take (with the reason in words).
// Recorded beside the error trace, whose codes and messages stay as each reader has always raised them. Every read
// begins its own record, with the read notes, so no caller sees the verdict of an earlier read; the record is
// plain data, for a read on another thread to hand back to whoever asked for it.
#pragma once

#include <cstdint>

enum Vek_ReadVerdictKind : int32_t {
    VEK_VERDICT_NONE = 0,        // not refused, or refused for a reason no reader names (a file that cannot be opened)
    VEK_VERDICT_TRUNCATED = 1,   // the file ends before the data its header promises
    VEK_VERDICT_DAMAGED = 2,     // data that cannot be what the format says
    VEK_VERDICT_NO_MEMORY = 3,   // the file may be whole: the memory to read it could not be had
    VEK_VERDICT_UNSUPPORTED = 4, // a kind of file the reader does not take; `reason` names it
};

enum : int32_t { VEK_READ_VERDICT_REASON_LENGTH = 200 };

struct Vek_ReadVerdict {
    int32_t kind;                                // Vek_ReadVerdictKind
    char reason[VEK_READ_VERDICT_REASON_LENGTH]; // words a user can be shown as they stand ("10-bit grey DPX files
                                                 // are not supported"); "" where the kind says it all
};

// The verdict of the last read on this thread.
const Vek_ReadVerdict* vek_read_verdict_get(void);

// Begins a read's record: no verdict, and no read notes. Every reader calls it first.
void vek_read_verdict_begin(void);

// Puts back a verdict copied from vek_read_verdict_get (the notes are read_notes.h's): what a read the library makes
// for itself, a writer's look at its file, leaves is then no verdict of the caller's.
void vek_read_verdict_restore(const Vek_ReadVerdict* saved);

// Records a refusing read's verdict; `reason` may be null. The first verdict of a read stands: the innermost
// refusal is the one that knows why. After a read that failed (read_failure.h) none is recorded.
void vek_read_verdict_set(int32_t kind, const char* reason);

// The same with the reason formatted; it goes into the record's own buffer, so refusing never allocates.
__attribute__((format(printf, 1, 2))) void vek_read_verdict_unsupported(const char* format, ...);

// A read that failed inside a file library (libjpeg, libtiff): the verdict that the first damaging read note
// means (see read_notes.h), `fallback` where no note says more.
void vek_read_verdict_from_notes(int32_t fallback);
