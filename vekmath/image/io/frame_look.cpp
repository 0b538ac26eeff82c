// A field write's look at the frame its file holds, and the refusals of a field the look cannot keep the frame for.
#include "vekmath/image/io/frame_look.h"

#include <cstring>

#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/write_verdict.h"

namespace vek_io {

// Lets a field write read the frame already in its file without disturbing the caller's read
// state, and words the refusal when that frame cannot be kept. A FileLook copies the thread's
// verdict, notes and read failure at its start and puts them back at its end, so FrameRead::last
// must run while the look still lives. The refusals differ by what failed: the descriptor's copy,
// the read, or the frame's contents.
FileLook::FileLook()
    : verdict_(*vek_read_verdict_get()), notes_(*vek_read_notes_get()), read_failure_(read_failure()) {}

FileLook::~FileLook() {
    vek_read_verdict_restore(&verdict_);
    vek_read_notes_restore(&notes_);
    // The look's own failure is dropped first, so that a caller who had none is left with none.
    clear_read_failure();
    if (read_failure_ != 0) note_read_failure(read_failure_);
}

FrameRead FrameRead::last() {
    // A read that went on past damage has notes and no verdict: theirs, as the notes' meanings give it.
    if (vek_read_notes_get()->damaging > 0) vek_read_verdict_from_notes(VEK_VERDICT_DAMAGED);
    FrameRead read;
    // Copied only after the notes have had their chance to set the verdict above; taken earlier,
    // it would miss the damage.
    read.verdict = *vek_read_verdict_get();
    read.damaging = vek_read_notes_get()->damaging;
    if (read.damaging > 0) read.first_damage = vek_read_notes_get()->first_damage;
    read.failure = read_failure();
    return read;
}

std::string FrameRead::why() const {
    // An unsupported kind is answered by its reason alone, without the library's note.
    if (verdict.kind == VEK_VERDICT_UNSUPPORTED)
        return verdict.reason[0] ? verdict.reason : "a kind of file its reader does not take";
    std::string words = verdict.kind == VEK_VERDICT_TRUNCATED ? "the file is truncated"
                        : verdict.kind == VEK_VERDICT_DAMAGED ? "the file is damaged"
                                                              : "its read failed without a verdict";
    if (damaging > 0 && first_damage.text[0]) {
        const int32_t source = first_damage.source;
        // With a truncated verdict and a libtiff note of module M and text T, the result is "the
        // file is truncated; libtiff (M): T". A source that is neither libjpeg nor libtiff is
        // worded as libpng.
        words += source == VEK_NOTE_LIBJPEG ? "; libjpeg" : source == VEK_NOTE_LIBTIFF ? "; libtiff" : "; libpng";
        if (first_damage.module[0]) words += std::string(" (") + first_damage.module + ")";
        words += std::string(": ") + first_damage.text;
    }
    return words;
}

int refuse_unlooked(int why, const char* name, const char* module, int line) {
    vek_write_verdict_set(why);
    vek_err_raise(name, VEK_ERR_OPEN_FILE, module, line,
                  "the frame the file holds could not be read to keep its other field (the write verdict says "
                  "why): the field is not written");
    return 0;
}

int refuse_failed_read(int why, const char* name, const char* module, int line) {
    vek_write_verdict_set(why);
    const std::string words = std::string("the frame the file holds could not be read to keep its other field: ") +
                              std::strerror(why) + ": the field is not written";
    vek_err_raise(name, VEK_ERR_READ, module, line, words.c_str(), why);
    return 0;
}

int refuse_unread(const FrameRead& read, const char* name, const char* module, int line) {
    // Tested before why() is asked, which has no words for missing memory and would say the read
    // failed without a verdict.
    if (read.verdict.kind == VEK_VERDICT_NO_MEMORY) {
        vek_err_raise(name, VEK_ERR_NO_MEMORY, module, line,
                      "the memory to read the frame the file holds, to keep its other field, could not be had: the "
                      "field is not written");
        return 0;
    }
    const std::string words =
        "the file holds a frame of the field's size that does not read whole, and the field is not merged into it: " +
        read.why();
    vek_err_raise(name, VEK_ERR_FILE_DATA, module, line, words.c_str());
    return 0;
}

} // namespace vek_io
