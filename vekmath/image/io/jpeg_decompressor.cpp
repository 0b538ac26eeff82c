// libjpeg decompression shared by the JPEG reader and the TIFF reader's JPEG strips.
#include "vekmath/image/io/jpeg_decompressor.h"

#include <algorithm>
#include <cstring>

#include "vekmath/image/io/read_notes.h"

namespace vek_jpeg {

namespace {

// The format string of the message `code`, from libjpeg's table or the add-on one; null for a code neither holds.
const char* message_format(const jpeg_error_mgr& err, int code) {
    if (code > 0 && code <= err.last_jpeg_message) return err.jpeg_message_table[code];
    if (err.addon_message_table && code >= err.first_addon_message && code <= err.last_addon_message)
        return err.addon_message_table[code - err.first_addon_message];
    return nullptr;
}

// The integer parameters a message's format takes, counted from its conversions: libjpeg sets only those, and leaves
// the rest of msg_parm as the message before (or nothing) left it. A message of a string parameter (%s) holds the
// string in the same bytes, and takes no integer ones.
int integer_parameters(const char* format) {
    int count = 0;
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0123456789.lhz", *p)) ++p;
        if (*p == 's') return 0;
        if (!*p) break;
        ++count;
    }
    return count;
}

// A read's warning or error as a note: libjpeg's code, the parameters its message takes (0 where it takes fewer)
// and words, and whether a scan had begun (libjpeg counts a scan at its SOS marker, so stray bytes before the first
// scan's SOS come while it counts none).
void note_message(j_common_ptr object, int32_t error) {
    const jpeg_error_mgr& err = *object->err;
    const int32_t scan_begun = reinterpret_cast<j_decompress_ptr>(object)->input_scan_number > 0 ? 1 : 0;
    Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBJPEG, error, scan_begun, nullptr);
    note.code = err.msg_code;
    const int taken = integer_parameters(message_format(err, err.msg_code));
    for (int k = 0; k < 2; ++k) note.parameters[k] = k < taken ? err.msg_parm.i[k] : 0;
    note.scan_begun = scan_begun;
    (*err.format_message)(object, note.text);
    vek_read_notes_add(&note);
}

// Every warning of a read (level -1) is noted; libjpeg's own routine then counts it (its printing is silenced).
void noting_emit_message(j_common_ptr object, int level) {
    if (level < 0) note_message(object, 0);
    reinterpret_cast<JumpingErrors*>(object->err)->standard_emit(object, level);
}

void silent_emit_message(j_common_ptr, int) {}

// libjpeg's routine prints on the process's standard error, which is the host's: its words go into the read notes.
void silent_output_message(j_common_ptr) {}

// A block count of `side` pixels for a component sampled `factor` times in `most`, as libjpeg counts it.
uint64_t blocks_across(uint32_t side, int factor, int most) {
    const uint64_t scaled = uint64_t(side) * uint64_t(std::max(factor, 1));
    const uint64_t per_block = uint64_t(std::max(most, 1)) * DCTSIZE;
    return (scaled + per_block - 1) / per_block;
}

// A cut file is read with its missing data padded, so a picture is refused only when even this many times the
// data could not hold it whole. Photos spend tens to hundreds of bits on a block, a flat picture about two: a photo
// cut to a hundredth of its data still reads, while 4 KB of data form at most about 16.8 million pixels (four
// times that where sampling factors leave no component at full resolution).
constexpr uint64_t kCutDataSlack = 8;

} // namespace

void longjmp_error_exit(j_common_ptr object) {
    if (object->is_decompressor) note_message(object, 1);
    std::longjmp(reinterpret_cast<JumpingErrors*>(object->err)->recovery, 1);
}

jpeg_error_mgr* use_jumping_errors(JumpingErrors* errors) {
    jpeg_error_mgr* standard = jpeg_std_error(&errors->standard);
    standard->error_exit = longjmp_error_exit;
    standard->output_message = silent_output_message;
    return standard;
}

void use_noting_errors(Decompressor* d) {
    d->info.err = use_jumping_errors(&d->errors);
    d->errors.standard_emit = d->errors.standard.emit_message;
    d->errors.standard.emit_message = noting_emit_message;
}

void note_warnings(Decompressor* d, bool on) {
    d->errors.standard.emit_message = on ? noting_emit_message : silent_emit_message;
}

bool coded_data_can_hold(const jpeg_decompress_struct& info, uint32_t width, uint32_t height, int64_t bytes) {
    if (bytes < 0 || info.arith_code) return true;
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        blocks = std::max(blocks, blocks_across(width, component.h_samp_factor, info.max_h_samp_factor) *
                                      blocks_across(height, component.v_samp_factor, info.max_v_samp_factor));
    }
    return blocks / 8 <= uint64_t(bytes) * kCutDataSlack;
}

} // namespace vek_jpeg
