// Unreadable plates put in words: the reader's own verdict on a refused read, and the meaning the library gives
// the file libraries' notes on a read that went on past damage. Nothing here looks into the file itself.
#include "host/plate_problem.h"

#include <cstring>

#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"

namespace hostsim {

void describeReadFailure(const std::string& path, Vek_ImageFileFormat format, int32_t width, int32_t height,
                         LibraryCall& call, FileProblem* problem) {
    const std::string what = "cannot read " + path;
    const Vek_ReadVerdict& verdict = *vek_read_verdict_get();
    // Memory the host's own calls could not have (the image over a world) counts as the reader's would.
    const bool hostMemory = verdict.kind == VEK_VERDICT_NONE && call.hasCode(VEK_ERR_NO_MEMORY);
    if (verdict.kind == VEK_VERDICT_NO_MEMORY || hostMemory) {
        problem->outOfMemory = true;
        problem->message = "not enough memory to read " + path + " (" + std::to_string(width) + "x" +
                           std::to_string(height) + ")";
        return;
    }
    switch (verdict.kind) {
    case VEK_VERDICT_UNSUPPORTED: problem->message = what + ": " + verdict.reason; break;
    case VEK_VERDICT_TRUNCATED: problem->message = what + ": the file is truncated"; break;
    case VEK_VERDICT_DAMAGED: problem->message = what + ": the file is damaged"; break;
    default:
        problem->message = what + ": not a readable " + vek_image_file_format_string(format) + " file";
    }
}

std::string unrecognisedFileReason(const std::string& path) {
    const Vek_ReadVerdict& verdict = *vek_read_verdict_get();
    if (verdict.kind == VEK_VERDICT_UNSUPPORTED) return "cannot read " + path + ": " + verdict.reason;
    // A read that failed before any byte could be judged: the system's reason, by the number the library kept.
    for (int n = 1; n <= vek_err_get_error_count(); ++n) {
        int code = 0, number = 0;
        if (vek_err_get_error(n, nullptr, &code, nullptr, nullptr, nullptr, &number) == 0 && code == VEK_ERR_READ &&
            number != 0)
            return "cannot read " + path + ": " + std::strerror(number);
    }
    return "cannot read " + path + ": not an image file of a known format";
}

bool damageNoted(std::string* why) {
    const Vek_ReadNotes& notes = *vek_read_notes_get();
    if (notes.damaging == 0) return false;
    const Vek_ReadNote& noted = notes.first_damage;
    switch (noted.meaning) {
    case VEK_NOTE_TRUNCATED: *why = "the file is truncated"; break;
    case VEK_NOTE_STRAY_DATA: {
        const int32_t count = noted.parameters[0];
        *why = std::to_string(count) + (count == 1 ? " stray byte" : " stray bytes") +
               " after the picture data: the file is damaged, or was written with padding; re-save it to read it";
        break;
    }
    default: *why = "the file is damaged";
    }
    return true;
}

} // namespace hostsim
