// The notes of the last JPEG or TIFF read on this thread, and what each means for the pixels.
#include "vekmath/image/io/read_notes.h"

// jpeglib.h wants the stdio types declared before it.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

thread_local Vek_ReadNotes t_notes;

// Stray bytes where a scan's data ends (before the end of image, a restart marker or the next scan's segments)
// mean that the scan decoded to another length than its data; before the first scan they are mere padding.
// Without the scan count (libjpeg inside libtiff) the marker tells the cases that only a scan's end has.
bool stray_after_scan(const Vek_ReadNote& note) {
    if (note.scan_begun >= 0) return note.scan_begun == 1;
    const int32_t marker = note.parameters[1];
    return marker == 0xd9 || (marker >= 0xd0 && marker <= 0xd7);
}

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

// Matches `text` against one printf format of libjpeg's table (%d %u %x with flags and widths, %s, %c, %%),
// collecting up to two integer parameters.
bool matches_format(const char* text, const char* format, int32_t* parameters, int found) {
    while (*format) {
        if (*format != '%') {
            if (*text++ != *format++) return false;
            continue;
        }
        ++format;
        if (*format == '%') {
            if (*text++ != '%') return false;
            ++format;
            continue;
        }
        while (*format && std::strchr("-+ #0123456789.l", *format)) ++format;
        const char conversion = *format ? *format++ : '\0';
        if (conversion == 's') {
            // Any run of text, the rest of the format deciding where it ends.
            for (const char* end = text;; ++end) {
                if (matches_format(end, format, parameters, found)) return true;
                if (!*end) return false;
            }
        }
        if (conversion == 'c') {
            if (!*text++) return false;
            continue;
        }
        const bool hex = conversion == 'x' || conversion == 'X';
        if (!hex && conversion != 'd' && conversion != 'i' && conversion != 'u') return false;
        while (*text == ' ') ++text; // widths pad with blanks
        const bool negative = !hex && *text == '-';
        const char* digits = text + (negative ? 1 : 0);
        const char* end = digits;
        while (hex ? std::isxdigit(static_cast<unsigned char>(*end)) : std::isdigit(static_cast<unsigned char>(*end)))
            ++end;
        if (end == digits) return false;
        if (found < 2) {
            const long value = std::strtol(digits, nullptr, hex ? 16 : 10);
            parameters[found] = int32_t(negative ? -value : value);
        }
        ++found;
        text = end;
    }
    return *text == '\0';
}

} // namespace

const Vek_ReadNotes* vek_read_notes_get(void) { return &t_notes; }

void vek_read_notes_clear(void) {
    t_notes.count = 0;
    t_notes.damaging = 0;
    t_notes.kept = 0;
    t_notes.first_damage = Vek_ReadNote{};
}

void vek_read_notes_add(Vek_ReadNote* note) {
    note->meaning = vek_read_notes_meaning(note);
    ++t_notes.count;
    if (t_notes.kept < VEK_READ_NOTES_KEPT) t_notes.notes[t_notes.kept++] = *note;
    if (note->meaning != VEK_NOTE_HARMLESS && t_notes.damaging++ == 0) t_notes.first_damage = *note;
}

int32_t vek_read_notes_meaning(const Vek_ReadNote* note) {
    return note->source == VEK_NOTE_LIBJPEG ? libjpeg_meaning(*note) : libtiff_meaning(*note);
}

bool vek_read_notes_libjpeg_code(Vek_ReadNote* note) {
    jpeg_error_mgr standard;
    jpeg_std_error(&standard);
    note->code = -1;
    for (int code = 1; code <= standard.last_jpeg_message; ++code) {
        const char* format = standard.jpeg_message_table[code];
        int32_t parameters[2] = {0, 0};
        if (format && matches_format(note->text, format, parameters, 0)) {
            note->code = code;
            note->parameters[0] = parameters[0];
            note->parameters[1] = parameters[1];
            return true;
        }
    }
    return false;
}
