// A read from the file that failed, as against the file's end: no verdict on the file, which may be whole (a
// non-blocking pipe whose writer has not caught up, a folder, an I/O error). Noted where the read came back short,
// with its errno, before anything else can change errno; the reader's refusal then registers VEK_ERR_READ with the
// system's words for it, and no verdict stands (vek_read_verdict_set keeps none after it).
#pragma once

#include <cstdint>
#include <cstdio>

namespace vek_detail {
// Test switch: the positioned read `countdown` reads from now (1 = the next one) fails with `error`, as a disk that
// cannot give a sector fails. A countdown of 0 turns it off. Returns the countdown it replaces: 0 once the failure
// struck.
int64_t set_read_failure(int64_t countdown, int error);
} // namespace vek_detail

namespace vek_io {

// Whether this positioned read is the one the test switch fails; errno is then its error.
bool injected_read_failure();

// Called right after a read from `file` came back short (fread, fgetc): 0 where the stream ended, else the errno of
// the read that failed (EIO where it set none). Judged by the end flag alone: a caller's stream may carry an error
// flag of its own. The one rule for telling the two apart.
int short_read_error(FILE* file);

// The same, for a read of a reader: true where the stream ended; false where the read failed, its errno then noted
// as the read's failure.
bool stream_ended(FILE* file);

// Notes a failed read's errno (EIO for 0) where the reader reads without a stream (a descriptor, a library's
// callback that knows). The first failure of a read stands.
void note_read_failure(int error);

// The errno of the current read's first failed read on this thread, 0 where none failed; vek_read_verdict_begin
// clears it (clear_read_failure).
int read_failure();
void clear_read_failure();

// Registers VEK_ERR_READ for the read's failure under `name`, with the system's words and the errno as its number;
// false (nothing registered) where no read failed.
bool raise_read_failure(const char* name, const char* module, int line);

// A reader's refusal, raised where its verdict is recorded: `code` with `message` under `name`, or VEK_ERR_READ
// where a read failed (the verdict then stays empty).
void raise_refusal(const char* name, int code, const char* module, int line, const char* message = "");

// A reader's refusal where its data ran out: the truncated verdict (with `reason`, which may be null) and
// raise_refusal.
void refuse_ended(const char* name, int code, const char* module, int line, const char* message = "",
                  const char* reason = nullptr);

// A reader's refusal where a file library failed the read: the verdict the read notes mean (damage where none says
// more) and raise_refusal, with `code`, or VEK_ERR_NO_MEMORY where the verdict is that memory could not be had.
void refuse_from_notes(const char* name, int code, const char* module, int line, const char* message = "");

// A read whose file could not be opened by its path (`error` the open's errno): VEK_ERR_OPEN_FILE under `name` with
// the path, the errno as its number, and no verdict: the file was not read. An open that could not have its memory
// (ENOMEM) is refused as every read without its memory is (raise_unopened_without_memory).
void raise_unopened(const char* name, const char* module, int line, const char* path, int error);

// The rule of memory for every way a read opens its file (by path, a descriptor's copy and its stream): where
// `error` is ENOMEM, VEK_ERR_NO_MEMORY under `name` with the no-memory verdict, `file` (the path or the name it
// stands for; may be null or empty) and the system's words as the message; true. False, nothing registered, for
// any other errno.
bool raise_unopened_without_memory(const char* name, const char* module, int line, const char* file, int error);

// The verdict's words for a file that ends within its header, in every format.
constexpr const char* kEndsInHeader = "the file ends within its header";

} // namespace vek_io
