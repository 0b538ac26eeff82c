// Unreadable plates put in words: the reader's own verdict on a refused read, and the meaning the library gives
// the file libraries' notes on a read that went on past damage. Nothing here looks into the file itself.
#include "host/plate_problem.h"

#include <cstring>

#include "host/quoted_name.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/read_verdict.h"

namespace hostsim {

namespace {

// The errno the library kept with a read or an open of the file that failed (a descriptor it could not copy, a
// read the system refused); 0 when it kept none.
int systemError() {
    for (int n = 1; n <= vek_err_get_error_count(); ++n) {
        int code = 0, number = 0;
        if (vek_err_get_error(n, nullptr, &code, nullptr, nullptr, nullptr, &number) == 0 &&
            (code == VEK_ERR_READ || code == VEK_ERR_OPEN_FILE) && number != 0)
            return number;
    }
    return 0;
}

// The file formats the library reads, by its own names: "PNG, PBM, ... and TGA".
std::string formatsRead() {
    std::vector<std::string> names;
    for (uint32_t f = 0; f < VEK_UNKNOWN_FORMAT; ++f) names.push_back(vek_image_file_format_string(f));
    return listOfWords(names, " and ");
}

} // namespace

void describeReadFailure(const std::string& path, Vek_ImageFileFormat format, int32_t width, int32_t height,
                         LibraryCall& call, FileProblem* problem) {
    const Vek_ReadVerdict& verdict = *vek_read_verdict_get();
    // Memory the host's own calls could not have (the image over a world) counts as the reader's would.
    const bool hostMemory = verdict.kind == VEK_VERDICT_NONE && call.hasCode(VEK_ERR_NO_MEMORY);
    if (verdict.kind == VEK_VERDICT_NO_MEMORY || hostMemory) {
        problem->outOfMemory = true;
        problem->message = aboutFile("not enough memory to read ", path,
                                     " (" + std::to_string(width) + "x" + std::to_string(height) + ")");
        return;
    }
    switch (verdict.kind) {
    case VEK_VERDICT_UNSUPPORTED: problem->message = cannotRead(path, verdict.reason); break;
    case VEK_VERDICT_TRUNCATED: problem->message = cannotRead(path, "the file is truncated"); break;
    case VEK_VERDICT_DAMAGED: problem->message = cannotRead(path, "the file is damaged"); break;
    default: {
        // No verdict: a read that failed (a descriptor that could not be copied) says nothing of the file.
        const int recorded = systemError();
        const int error = recorded != 0 ? recorded : call.copyFailure();
        if (error != 0)
            problem->message = cannotRead(path, std::strerror(error));
        else if (call.hasCode(VEK_ERR_OPEN_FILE))
            problem->message = cannotRead(path, "the image library could not open it");
        else
            problem->message =
                cannotRead(path, std::string("not a readable ") + vek_image_file_format_string(format) + " file");
    }
    }
}

std::string unrecognisedFileReason(const std::string& path) {
    const Vek_ReadVerdict& verdict = *vek_read_verdict_get();
    const std::string formats = "; lenshost reads " + formatsRead() + " files";
    if (verdict.kind == VEK_VERDICT_UNSUPPORTED) return cannotRead(path, verdict.reason + formats);
    // A read that failed before any byte could be judged: the system's reason, by the number the library kept.
    if (const int error = systemError()) return cannotRead(path, std::strerror(error));
    return cannotRead(path, "not an image file of a known format" + formats);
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

std::string listOfWords(const std::vector<std::string>& words, const char* lastJoin) {
    std::string text;
    for (size_t k = 0; k < words.size(); ++k)
        text += (k == 0 ? "" : k + 1 == words.size() ? lastJoin : ", ") + words[k];
    return text;
}

} // namespace hostsim
