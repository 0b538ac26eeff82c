// The notes of the last JPEG, TIFF or PNG read on this thread, and what each means for the pixels.
#include "vekmath/image/io/read_notes.h"

// jpeglib.h wants the stdio types declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <cstring>

namespace {

thread_local Vek_ReadNotes t_notes;

// Stray bytes where a scan's data ends (before the end of image, a restart marker or the next scan's segments)
// mean that the scan decoded to another length than its data; before the first scan they are mere padding.
bool stray_after_scan(const Vek_ReadNote& note) { return note.scan_begun == 1; }

int32_t libjpeg_meaning(const Vek_ReadNote& note) {
    if (note.error) {
        switch (note.code) {
        case JERR_CONVERSION_NOTIMPL:
        case JERR_BAD_PRECISION:
        case JERR_NOT_COMPILED:
        case JERR_NOTIMPL: return VEK_NOTE_UNSUPPORTED;
        case JERR_OUT_OF_MEMORY: return VEK_NOTE_NO_MEMORY;
        default: return VEK_NOTE_DAMAGED;
        }
    }
    switch (note.code) {
    case JWRN_JPEG_EOF: return VEK_NOTE_TRUNCATED;
    case JWRN_EXTRANEOUS_DATA: return stray_after_scan(note) ? VEK_NOTE_STRAY_DATA : VEK_NOTE_HARMLESS;
    // Notes on the file's metadata: the coded pixels are decoded as every libjpeg-based reader decodes them.
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_ICC:
    case JWRN_TOO_MUCH_DATA: return VEK_NOTE_HARMLESS;
    // A hit marker, bad Huffman or arithmetic codes, a lost restart, a bogus progression, and every warning
    // libjpeg may add: libjpeg counts its warnings as corrupt data.
    default: return VEK_NOTE_DAMAGED;
    }
}

int32_t libtiff_meaning(const Vek_ReadNote& note) {
    if (note.error) return VEK_NOTE_DAMAGED;
    // Directory notes (unknown or odd tags) leave the pixels alone; a codec's warning while decoding strips means
    // the strip gave other pixels than it holds. Old-style LZW codes are the one such note that decodes whole.
    if (!note.in_pixel_data || std::strcmp(note.module, "LZWPreDecode") == 0) return VEK_NOTE_HARMLESS;
    return VEK_NOTE_DAMAGED;
}

// libpng ends a read through its error routine on a broken critical chunk, a bad filter or a stream it cannot
// inflate while the rows need it. What it says of the stream after the rows the PNG reader replaces by zlib's verdict,
// which is damage (a failed check, a cut stream, fewer bytes than the rows) or surplus after a verified stream, which
// leaves the pixels whole. Any other note of libpng's on the pixel data is damage (a palette index beyond the
// palette); its notes on ancillary chunks, which it drops with their meaning (a bad CRC, a bad value), are harmless.
int32_t libpng_meaning(const Vek_ReadNote& note) {
    if (note.code == VEK_PNG_DATA_SURPLUS) return VEK_NOTE_HARMLESS;
    return note.in_pixel_data ? VEK_NOTE_DAMAGED : VEK_NOTE_HARMLESS;
}

} // namespace

const Vek_ReadNotes* vek_read_notes_get(void) { return &t_notes; }

void vek_read_notes_clear(void) {
    t_notes.count = 0;
    t_notes.damaging = 0;
    t_notes.kept = 0;
    t_notes.first_damage = Vek_ReadNote{};
}

void vek_read_notes_restore(const Vek_ReadNotes* saved) { t_notes = *saved; }

Vek_ReadNote vek_read_note_make(int32_t source, int32_t error, int32_t in_pixel_data, const char* module) {
    Vek_ReadNote note{};
    note.source = source;
    note.error = error;
    note.code = -1;
    note.scan_begun = -1;
    note.in_pixel_data = in_pixel_data;
    std::snprintf(note.module, sizeof note.module, "%s", module ? module : "");
    return note;
}

void vek_read_notes_add(Vek_ReadNote* note) {
    note->meaning = vek_read_notes_meaning(note);
    ++t_notes.count;
    if (t_notes.kept < VEK_READ_NOTES_KEPT) t_notes.notes[t_notes.kept++] = *note;
    if (note->meaning != VEK_NOTE_HARMLESS && t_notes.damaging++ == 0) t_notes.first_damage = *note;
}

int32_t vek_read_notes_meaning(const Vek_ReadNote* note) {
    if (note->source != VEK_NOTE_LIBJPEG && note->code == VEK_NOTE_ALLOCATION_FAILED) return VEK_NOTE_NO_MEMORY;
    switch (note->source) {
    case VEK_NOTE_LIBJPEG: return libjpeg_meaning(*note);
    case VEK_NOTE_LIBPNG: return libpng_meaning(*note);
    default: return libtiff_meaning(*note);
    }
}
