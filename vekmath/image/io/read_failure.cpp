// A failed read, told apart from the file's end.
#include "vekmath/image/io/read_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/failure_countdown.h"
#include "vekmath/image/io/read_verdict.h"

namespace vek_io {

namespace {

// Holds one errno per thread for the read in progress and decides by it which error gets
// registered. Readers note a failed read first; their later refusal goes through raise_refusal,
// which registers VEK_ERR_READ if an errno is held and the reader's own code otherwise. The errno
// stays until clear_read_failure, so without that call between reads an old failure would take
// over the next read's refusal.
thread_local int t_failure = 0;
FailureCountdown g_failing_read;

} // namespace

bool injected_read_failure() { return g_failing_read.strikes(); }

void note_read_failure(int error) {
    if (t_failure == 0) t_failure = error != 0 ? error : EIO;
}

// The end flag wins over a leftover errno. Without the flag an errno of 0 becomes EIO, so a result
// of 0 can only mean the end.
int short_read_error(FILE* file) { return std::feof(file) ? 0 : errno != 0 ? errno : EIO; }

bool stream_ended(FILE* file) {
    const int error = short_read_error(file);
    if (error != 0) note_read_failure(error);
    return error == 0;
}

int read_failure() { return t_failure; }

void clear_read_failure() { t_failure = 0; }

bool raise_read_failure(const char* name, const char* module, int line) {
    if (t_failure == 0) return false;
    vek_err_raise(name, VEK_ERR_READ, module, line, std::strerror(t_failure), t_failure);
    return true;
}

void raise_refusal(const char* name, int code, const char* module, int line, const char* message) {
    if (!raise_read_failure(name, module, line)) vek_err_raise(name, code, module, line, message);
}

void refuse_ended(const char* name, int code, const char* module, int line, const char* message,
                  const char* reason) {
    vek_read_verdict_set(VEK_VERDICT_TRUNCATED, reason);
    raise_refusal(name, code, module, line, message);
}

void refuse_from_notes(const char* name, int code, const char* module, int line, const char* message) {
    vek_read_verdict_from_notes(VEK_VERDICT_DAMAGED);
    // Follows the verdict that stands, which may be older than the notes. After a failed read it
    // is still VEK_VERDICT_NONE, and raise_refusal puts VEK_ERR_READ in place of `code`.
    if (vek_read_verdict_get()->kind == VEK_VERDICT_NO_MEMORY) code = VEK_ERR_NO_MEMORY;
    raise_refusal(name, code, module, line, message);
}

void raise_unopened(const char* name, const char* module, int line, const char* path, int error) {
    if (!raise_unopened_without_memory(name, module, line, path, error))
        vek_err_raise(name, VEK_ERR_OPEN_FILE, module, line, path ? path : "", error);
}

bool raise_unopened_without_memory(const char* name, const char* module, int line, const char* file, int error) {
    if (error != ENOMEM) return false;
    // On the stack, as memory has just run out. A name that fills the buffer pushes the system's
    // words out.
    char words[4096];
    std::snprintf(words, sizeof words, "%s%s%s", file ? file : "", file && *file ? ": " : "", std::strerror(error));
    vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr);
    vek_err_raise(name, VEK_ERR_NO_MEMORY, module, line, words);
    return true;
}

} // namespace vek_io

namespace vek_detail {
int64_t set_read_failure(int64_t countdown, int error) { return vek_io::g_failing_read.arm(countdown, error); }
} // namespace vek_detail
