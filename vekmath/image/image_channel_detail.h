// Shared by the channel operations: where each channel lies in a pixel, element copies by width, and the
// row loops written once over (elements per pixel, element width).
#pragma once

#include <cstdint>
#include <cstring>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/image_channel.h"

namespace vek_channel {

constexpr const char* kModule = "image_channel";

// Elements per pixel of the formats that have channels; 0 for the others.
constexpr int elements_per_pixel(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_GL: return 1;
    case VEK_FORMAT_GLA:
    case VEK_FORMAT_VFIELD2D: return 2;
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_BGR:
    case VEK_FORMAT_VFIELD3D: return 3;
    case VEK_FORMAT_RGBA:
    case VEK_FORMAT_BGRA: return 4;
    default: return 0;
    }
}

// Stored position of `channel` in a pixel of `format`, or -1 when the format lacks it. Grey level answers to
// intensity only; the insertion also lets alpha name its one element.
constexpr int channel_position(uint32_t format, int32_t channel) {
    switch (format) {
    case VEK_FORMAT_GL: return channel == VEK_CHANNEL_INTENSITY ? 0 : -1;
    case VEK_FORMAT_GLA: return channel == VEK_CHANNEL_INTENSITY ? 0 : channel == VEK_CHANNEL_ALPHA ? 1 : -1;
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_RGBA:
        if (channel >= VEK_CHANNEL_RED && channel <= VEK_CHANNEL_BLUE) return channel - VEK_CHANNEL_RED;
        return format == VEK_FORMAT_RGBA && channel == VEK_CHANNEL_ALPHA ? 3 : -1;
    case VEK_FORMAT_BGR:
    case VEK_FORMAT_BGRA:
        if (channel >= VEK_CHANNEL_RED && channel <= VEK_CHANNEL_BLUE) return VEK_CHANNEL_BLUE - channel;
        return format == VEK_FORMAT_BGRA && channel == VEK_CHANNEL_ALPHA ? 3 : -1;
    case VEK_FORMAT_VFIELD2D: return channel == VEK_CHANNEL_X ? 0 : channel == VEK_CHANNEL_Y ? 1 : -1;
    case VEK_FORMAT_VFIELD3D:
        return channel >= VEK_CHANNEL_X && channel <= VEK_CHANNEL_Z ? channel - VEK_CHANNEL_X : -1;
    default: return -1;
    }
}

// An unsigned word of `Bytes` bytes: elements are copied bit for bit, whatever their type.
template <int Bytes> struct Word;
template <> struct Word<1> { using type = uint8_t; };
template <> struct Word<2> { using type = uint16_t; };
template <> struct Word<4> { using type = uint32_t; };
template <> struct Word<8> { using type = uint64_t; };

// Element width in bytes of the element types the channel members copy; 0 for the others.
constexpr int element_bytes(uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: return 1;
    case VEK_TYPE_S:
    case VEK_TYPE_US: return 2;
    case VEK_TYPE_I:
    case VEK_TYPE_UI:
    case VEK_TYPE_F: return 4;
    case VEK_TYPE_D: return 8;
    default: return 0;
    }
}

// Runs body(Word<bytes>{}) for an element width of 1, 2, 4 or 8 bytes.
template <class Body>
void with_element_width(int bytes, Body&& body) {
    switch (bytes) {
    case 1: body(Word<1>{}); break;
    case 2: body(Word<2>{}); break;
    case 4: body(Word<4>{}); break;
    case 8: body(Word<8>{}); break;
    default: break;
    }
}

// Rows first .. first + count - 1 of the image carry pixels. A record formed without a pixel block has null
// rows, which the operations refuse rather than read; rows of no pixels are never read.
inline bool rows_present(const Vek_Image* image, uint64_t first, uint64_t count) {
    if (count == 0 || image->width == 0) return true;
    if (!image->rows || first + count > image->height) return false;
    for (uint64_t r = first; r < first + count; ++r)
        if (!image->rows[r]) return false;
    return true;
}

inline bool has_pixels(const Vek_Image* image) { return rows_present(image, 0, image->height); }

// The reporters: registrations of the module, returning the failure value of the caller.
inline int refuse(const char* name, int code, int line) {
    vek_err_raise(name, code, kModule, line);
    return 0;
}
inline int pass_up(const char* name, int line) {
    vek_err_pass(name, kModule, line);
    return 0;
}

} // namespace vek_channel
