// What the TIFF reader and writer share: the module's name in the register, the pixel formats and element types of
// the sample counts and depths both take, and the image kinds that makes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/image/image_defs.h"
#include "vekmath/image/io/image_kinds.h"
#include "vekmath/image/io/read_notes.h"

namespace vek_tiff {

inline const char* const kModule = "tiff_io";

// 13 where no pixel format has the count.
inline uint32_t format_of_samples(uint16_t samples) {
    switch (samples) {
    case 1: return VEK_FORMAT_GL;
    case 2: return VEK_FORMAT_GLA;
    case 3: return VEK_FORMAT_RGB;
    case 4: return VEK_FORMAT_RGBA;
    default: return 13;
    }
}

// 0 where the format has no TIFF sample count.
constexpr uint16_t samples_of_format(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_GL: return 1;
    case VEK_FORMAT_GLA: return 2;
    case VEK_FORMAT_RGB: return 3;
    case VEK_FORMAT_RGBA: return 4;
    default: return 0;
    }
}

// 17 where no element type has the depth.
inline uint32_t type_of_bits(uint16_t bits) {
    switch (bits) {
    case 8: return VEK_TYPE_UC;
    case 16: return VEK_TYPE_US;
    case 32: return VEK_TYPE_F;
    default: return 17;
    }
}

// 0 where the type has no TIFF depth.
constexpr uint16_t bits_of_type(uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: return 8;
    case VEK_TYPE_US: return 16;
    case VEK_TYPE_F: return 32;
    default: return 0;
    }
}

// Every format with a sample count, of every type with a depth: the kinds the writer takes.
constexpr vek_io::ImageKinds kKinds[] = {
    {vek_io::set_where([](uint32_t format) { return samples_of_format(format) != 0; }),
     vek_io::set_where([](uint32_t type) { return bits_of_type(type) != 0; })}};

// Notes, under `module` (libtiff's, or null for the reader's own), an allocation that failed where libtiff says
// nothing of it: a refusal judged from the notes is then one of memory.
inline void note_allocation_failed(const char* module, const char* text) {
    Vek_ReadNote note = vek_read_note_make(VEK_NOTE_LIBTIFF, 1, 0, module);
    note.code = VEK_NOTE_ALLOCATION_FAILED;
    std::snprintf(note.text, sizeof note.text, "%s", text);
    vek_read_notes_add(&note);
}

} // namespace vek_tiff
