// What the file libraries beneath the last JPEG, TIFF or PNG read on this thread reported without (or before)
// failing it: libjpeg's warnings and errors by their message codes, libtiff's warnings and errors by module,
// libpng's warnings in its words, and zlib's verdict on a PNG file's image data. Bounded in memory however many
// come, never losing the fact of damage or its first instance; and what each report means for the pixels the read
// delivered, decided in one place.
#pragma once

#include <cstdint>

// Which library spoke.
enum Vek_ReadNoteSource : int32_t {
    VEK_NOTE_LIBJPEG = 0, // libjpeg, in a JPEG file or in a TIFF file's JPEG strips
    VEK_NOTE_LIBTIFF = 1, // libtiff itself, or the TIFF reader on the strips libtiff hands it
    VEK_NOTE_LIBPNG = 2,  // libpng's warnings and benign errors (its errors end the read), and zlib's verdict on
                          // the image data
};

// What a note means for the pixels: whole, cut short, damaged, or of a kind the reader does not take.
enum Vek_ReadNoteMeaning : int32_t {
    VEK_NOTE_HARMLESS = 0,    // the pixels are whole: an unknown tag, a bad colour profile, stray header bytes
    VEK_NOTE_TRUNCATED = 1,   // the data ends early; libjpeg pads the rest
    VEK_NOTE_DAMAGED = 2,     // corrupt coded data, or a library error
    VEK_NOTE_STRAY_DATA = 3,  // bytes left where a scan's data ends: the scan decoded to another length than it has
    VEK_NOTE_UNSUPPORTED = 4, // libjpeg cannot deliver the file in the form asked for (a CMYK file as RGB)
    VEK_NOTE_NO_MEMORY = 5,   // the library could not have the memory it asked for: the file may be whole
};

// The PNG reader's own notes on a file's image data, zlib's verdict on the stream (the `code` of a VEK_NOTE_LIBPNG
// note; libpng's own notes have -1).
enum Vek_PngDataNote : int32_t {
    VEK_PNG_DATA_REFUSED = 1, // zlib refuses the stream: a failed check, a stream cut short, fewer bytes than the rows
    VEK_PNG_DATA_SURPLUS = 2, // bytes after a verified stream, or more inflated bytes than the rows take
};

// The code of a libtiff or libpng note made right after an allocation of the library's failed: it means no memory,
// whatever its words. libpng's allocations go through the reader's allocator, which sees the failure itself;
// libtiff's go to malloc, which fails with ENOMEM, and libtiff reports the failure next, with errno still set.
enum : int32_t { VEK_NOTE_ALLOCATION_FAILED = -2 };

enum : int32_t {
    VEK_READ_NOTE_TEXT_LENGTH = 200, // libjpeg's longest formatted message, with its terminating zero
    VEK_READ_NOTE_MODULE_LENGTH = 48,
    VEK_READ_NOTES_KEPT = 16,
};

struct Vek_ReadNote {
    int32_t source;        // Vek_ReadNoteSource
    int32_t error;         // 1: an error (libjpeg's error exit, libtiff's error handler); 0: a warning
    int32_t code;          // libjpeg's message code (J_MESSAGE_CODE); the PNG reader's Vek_PngDataNote; for
                           // libtiff's and libpng's own notes -1, or VEK_NOTE_ALLOCATION_FAILED
    int32_t parameters[2]; // libjpeg's first two integer parameters (stray byte count and marker, for one)
    int32_t scan_begun;    // libjpeg: 1 a scan had begun, 0 the headers were being read; -1 for the others
    int32_t in_pixel_data; // 1 on the pixel data (while it was decoded, or libpng's on its IDAT chunks); 0 on
                           // headers, directories and ancillary chunks
    int32_t meaning;       // Vek_ReadNoteMeaning, set when the note is added
    char module[VEK_READ_NOTE_MODULE_LENGTH]; // libtiff's module; "" for libjpeg, libpng and the TIFF reader's own
                                              // notes on strips (whose words name the strip)
    char text[VEK_READ_NOTE_TEXT_LENGTH];     // the note in the library's own words, cut to fit
};

struct Vek_ReadNotes {
    uint64_t count;                            // notes reported since the last clear
    uint64_t damaging;                         // of which not harmless
    int32_t kept;                              // the first notes, in order, up to VEK_READ_NOTES_KEPT
    Vek_ReadNote notes[VEK_READ_NOTES_KEPT];
    Vek_ReadNote first_damage;                 // the first note that is not harmless, when `damaging` > 0
};

// The notes of this thread since the last clear. Every read clears them when it starts (read_verdict.h).
const Vek_ReadNotes* vek_read_notes_get(void);
void vek_read_notes_clear(void);
// Puts back notes copied from vek_read_notes_get, as vek_read_verdict_restore does the verdict.
void vek_read_notes_restore(const Vek_ReadNotes* saved);

// A note from `source` holding what every note says: whether it is an error, whether it is on the pixel data,
// and libtiff's module (null for none). libjpeg's code and scan are -1 and the text empty, for the caller to fill.
Vek_ReadNote vek_read_note_make(int32_t source, int32_t error, int32_t in_pixel_data, const char* module);

// Adds a note: its meaning is set by `vek_read_notes_meaning`, then it is counted and kept as room allows.
void vek_read_notes_add(Vek_ReadNote* note);

// What the note means for the pixels.
int32_t vek_read_notes_meaning(const Vek_ReadNote* note);
