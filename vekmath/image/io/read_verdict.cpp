// The verdict of the last read on this thread.
#include "vekmath/image/io/read_verdict.h"

#include <cstdarg>
#include <cstdio>

#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_notes.h"

namespace {

// Keeps one verdict per thread, which the first refusal after vek_read_verdict_begin fills and
// later ones leave alone. Both setters also drop the verdict once a read failure is noted, so
// begin has to clear that failure too, or the next read could record nothing.
thread_local Vek_ReadVerdict t_verdict;

} // namespace

const Vek_ReadVerdict* vek_read_verdict_get(void) { return &t_verdict; }

void vek_read_verdict_begin(void) {
    t_verdict.kind = VEK_VERDICT_NONE;
    t_verdict.reason[0] = '\0';
    vek_read_notes_clear();
    vek_io::clear_read_failure();
}

void vek_read_verdict_restore(const Vek_ReadVerdict* saved) { t_verdict = *saved; }

// A read that failed is no verdict on the file: whatever the reader makes of the data it could not have.
void vek_read_verdict_set(int32_t kind, const char* reason) {
    if (t_verdict.kind != VEK_VERDICT_NONE || kind == VEK_VERDICT_NONE || vek_io::read_failure() != 0) return;
    t_verdict.kind = kind;
    // The reason goes through "%s", so a percent sign in a library's text is copied as it stands;
    // anything beyond 199 characters is cut.
    std::snprintf(t_verdict.reason, sizeof t_verdict.reason, "%s", reason ? reason : "");
}

void vek_read_verdict_unsupported(const char* format, ...) {
    if (t_verdict.kind != VEK_VERDICT_NONE || vek_io::read_failure() != 0) return;
    t_verdict.kind = VEK_VERDICT_UNSUPPORTED;
    va_list args;
    va_start(args, format);
    std::vsnprintf(t_verdict.reason, sizeof t_verdict.reason, format, args);
    va_end(args);
}

void vek_read_verdict_from_notes(int32_t fallback) {
    const Vek_ReadNotes& notes = *vek_read_notes_get();
    if (notes.damaging == 0) {
        vek_read_verdict_set(fallback, nullptr);
        return;
    }
    // Filled in only when `damaging` is above 0, hence the early return.
    const Vek_ReadNote& note = notes.first_damage;
    switch (note.meaning) {
    case VEK_NOTE_TRUNCATED: vek_read_verdict_set(VEK_VERDICT_TRUNCATED, nullptr); break;
    case VEK_NOTE_NO_MEMORY: vek_read_verdict_set(VEK_VERDICT_NO_MEMORY, nullptr); break;
    case VEK_NOTE_UNSUPPORTED: vek_read_verdict_set(VEK_VERDICT_UNSUPPORTED, note.text); break;
    // Takes VEK_NOTE_DAMAGED and VEK_NOTE_STRAY_DATA alike; `fallback` plays no part once a
    // damaging note exists.
    default: vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
    }
}
