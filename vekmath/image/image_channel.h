// Single-channel operations: extraction of one channel of a window into a grey-level image, insertion of one
// channel into another image's channel, constant fill of one channel, and the alpha range and threshold.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

// Channel selectors. A selector names a channel, not a position: red is element 0 of RGB but element 2 of BGR.
enum Vek_ImageChannel : int32_t {
    VEK_CHANNEL_INTENSITY = 0,
    VEK_CHANNEL_RED = 1,
    VEK_CHANNEL_GREEN = 2,
    VEK_CHANNEL_BLUE = 3,
    VEK_CHANNEL_ALPHA = 4,
    VEK_CHANNEL_X = 5,
    VEK_CHANNEL_Y = 6,
    VEK_CHANNEL_Z = 7,
    VEK_CHANNEL_COLOUR = 8, // every colour channel (convolution only)
    VEK_CHANNEL_ALL = 9     // every channel (convolution only)
};

// Copies `channel` of the window (row, column, height, width) of `source` into `result` (reshaped to grey
// level of the source's type and the window's size) or a new image; the result's offsets place it in the
// source's frame. The parts of the window outside the source are zero (all of it for a source of no width or
// height). A source without pixels in the rows the window reads (formed without a pixel block) is refused
// with VEK_ERR_ILLEGAL_ARGUMENT. Null on failure; an image formed by the call is then released.
Vek_Image* vek_image_extract_channel_q(const Vek_Image* source, int32_t channel, int32_t row, int32_t column,
                                       uint32_t height, uint32_t width, Vek_Image* result);

// Copies one channel of `source` into one channel of `destination` (same type and size; may be the source).
// Returns 1, or 0 with the destination untouched; either image formed without a pixel block is refused with
// VEK_ERR_ILLEGAL_ARGUMENT.
int vek_image_insert_channel(const Vek_Image* source, int32_t source_channel, Vek_Image* destination,
                             int32_t destination_channel);

// Sets `channel` of every pixel to the first slot of `value` read as the image's element type; a null value
// is zero. Returns 1, or 0 with the image untouched; an image formed without a pixel block is refused with
// VEK_ERR_ILLEGAL_ARGUMENT.
int vek_image_fill_channel_const(Vek_Image* image, int32_t channel, const Vek_Pixel* value);

// Smallest and largest value of a grey-level image (intensity) or of the alpha channel of an RGBA or BGRA
// image, under an optional one-bit mask of the image's size. Returns 1 with the value in result's first slot.
// Grey level is the pixel search of image_window.h: its float and double searches start from 1.0 (smallest)
// and 0.0 (largest), so a float grey image of values 2.0 and 3.0 gives 1.0 as its smallest. The alpha scans
// start from the element type's largest and lowest finite values. An image without pixels (none, or no pixel
// block), or a mask that selects none, is refused with VEK_ERR_EMPTY_IMAGE.
// Element types: grey level takes every type the pixel search takes (all but one-bit and pointer); the alpha
// scans take unsigned char, unsigned short, unsigned int and float (uc, us, ui, f) only, and refuse every other
// type with VEK_ERR_ILLEGAL_IMAGE_TYPE.
int vek_image_get_minimum_channel_value(const Vek_Image* image, const Vek_Image* mask, int32_t channel,
                                        Vek_Pixel* result);
int vek_image_get_maximum_channel_value(const Vek_Image* image, const Vek_Image* mask, int32_t channel,
                                        Vek_Pixel* result);

// One-bit image whose bit is clear exactly where a tested alpha lies below `level` (converted to the element
// type); with a mask only its set pixels are tested. `result` may be null (new image), another image, or the
// mask (thresholded in place); never the image. An image without pixels is refused with VEK_ERR_EMPTY_IMAGE.
// Null on failure; an image formed by the call is released.
Vek_Image* vek_image_threshold_channel_q(const Vek_Image* image, const Vek_Image* mask, int32_t channel,
                                         float level, Vek_Image* result);

// The named members the operations dispatch to, from one table each.
// X(member name, source format, selector)
#define VEK_CHANNEL_EXTRACT_MEMBERS(X)                                                                         \
    X(gla_extract_intensity, VEK_FORMAT_GLA, VEK_CHANNEL_INTENSITY)                                          \
    X(gla_extract_alpha, VEK_FORMAT_GLA, VEK_CHANNEL_ALPHA)                                                  \
    X(rgb_extract_red, VEK_FORMAT_RGB, VEK_CHANNEL_RED)                                                      \
    X(rgb_extract_green, VEK_FORMAT_RGB, VEK_CHANNEL_GREEN)                                                  \
    X(rgb_extract_blue, VEK_FORMAT_RGB, VEK_CHANNEL_BLUE)                                                    \
    X(rgba_extract_red, VEK_FORMAT_RGBA, VEK_CHANNEL_RED)                                                    \
    X(rgba_extract_green, VEK_FORMAT_RGBA, VEK_CHANNEL_GREEN)                                                \
    X(rgba_extract_blue, VEK_FORMAT_RGBA, VEK_CHANNEL_BLUE)                                                  \
    X(rgba_extract_alpha, VEK_FORMAT_RGBA, VEK_CHANNEL_ALPHA)                                                \
    X(bgr_extract_red, VEK_FORMAT_BGR, VEK_CHANNEL_RED)                                                      \
    X(bgr_extract_green, VEK_FORMAT_BGR, VEK_CHANNEL_GREEN)                                                  \
    X(bgr_extract_blue, VEK_FORMAT_BGR, VEK_CHANNEL_BLUE)                                                    \
    X(bgra_extract_red, VEK_FORMAT_BGRA, VEK_CHANNEL_RED)                                                    \
    X(bgra_extract_green, VEK_FORMAT_BGRA, VEK_CHANNEL_GREEN)                                                \
    X(bgra_extract_blue, VEK_FORMAT_BGRA, VEK_CHANNEL_BLUE)                                                  \
    X(bgra_extract_alpha, VEK_FORMAT_BGRA, VEK_CHANNEL_ALPHA)                                                \
    X(vfield2D_extract_x, VEK_FORMAT_VFIELD2D, VEK_CHANNEL_X)                                                \
    X(vfield2D_extract_y, VEK_FORMAT_VFIELD2D, VEK_CHANNEL_Y)                                                \
    X(vfield3D_extract_x, VEK_FORMAT_VFIELD3D, VEK_CHANNEL_X)                                                \
    X(vfield3D_extract_y, VEK_FORMAT_VFIELD3D, VEK_CHANNEL_Y)                                                \
    X(vfield3D_extract_z, VEK_FORMAT_VFIELD3D, VEK_CHANNEL_Z)

// X(member name, source format, destination format)
#define VEK_CHANNEL_INSERT_MEMBERS(X)                                                                          \
    X(insert_gl_into_gl, VEK_FORMAT_GL, VEK_FORMAT_GL)                                                       \
    X(insert_gl_into_rgb, VEK_FORMAT_GL, VEK_FORMAT_RGB)                                                     \
    X(insert_gl_into_rgba, VEK_FORMAT_GL, VEK_FORMAT_RGBA)                                                   \
    X(insert_gl_into_bgr, VEK_FORMAT_GL, VEK_FORMAT_BGR)                                                     \
    X(insert_gl_into_bgra, VEK_FORMAT_GL, VEK_FORMAT_BGRA)                                                   \
    X(insert_rgba_into_rgb, VEK_FORMAT_RGBA, VEK_FORMAT_RGB)                                                 \
    X(insert_rgba_into_rgba, VEK_FORMAT_RGBA, VEK_FORMAT_RGBA)                                               \
    X(insert_bgra_into_bgr, VEK_FORMAT_BGRA, VEK_FORMAT_BGR)                                                 \
    X(insert_bgra_into_bgra, VEK_FORMAT_BGRA, VEK_FORMAT_BGRA)

// X(member name, format, selector)
#define VEK_CHANNEL_FILL_MEMBERS(X)                                                                            \
    X(gla_fill_intensity, VEK_FORMAT_GLA, VEK_CHANNEL_INTENSITY)                                             \
    X(gla_fill_alpha, VEK_FORMAT_GLA, VEK_CHANNEL_ALPHA)                                                     \
    X(rgb_fill_red, VEK_FORMAT_RGB, VEK_CHANNEL_RED)                                                         \
    X(rgb_fill_green, VEK_FORMAT_RGB, VEK_CHANNEL_GREEN)                                                     \
    X(rgb_fill_blue, VEK_FORMAT_RGB, VEK_CHANNEL_BLUE)                                                       \
    X(rgba_fill_red, VEK_FORMAT_RGBA, VEK_CHANNEL_RED)                                                       \
    X(rgba_fill_green, VEK_FORMAT_RGBA, VEK_CHANNEL_GREEN)                                                   \
    X(rgba_fill_blue, VEK_FORMAT_RGBA, VEK_CHANNEL_BLUE)                                                     \
    X(rgba_fill_alpha, VEK_FORMAT_RGBA, VEK_CHANNEL_ALPHA)                                                   \
    X(bgr_fill_red, VEK_FORMAT_BGR, VEK_CHANNEL_RED)                                                         \
    X(bgr_fill_green, VEK_FORMAT_BGR, VEK_CHANNEL_GREEN)                                                     \
    X(bgr_fill_blue, VEK_FORMAT_BGR, VEK_CHANNEL_BLUE)                                                       \
    X(bgra_fill_red, VEK_FORMAT_BGRA, VEK_CHANNEL_RED)                                                       \
    X(bgra_fill_green, VEK_FORMAT_BGRA, VEK_CHANNEL_GREEN)                                                   \
    X(bgra_fill_blue, VEK_FORMAT_BGRA, VEK_CHANNEL_BLUE)                                                     \
    X(bgra_fill_alpha, VEK_FORMAT_BGRA, VEK_CHANNEL_ALPHA)

// Members: they assume the dispatcher's format and size checks. Extraction members clip the window to the
// source; each refuses element types outside its list.
#define VEK_DECLARE_EXTRACT_MEMBER(name, ...)                                                                  \
    Vek_Image* name(const Vek_Image* source, int32_t row, int32_t column, uint32_t height, uint32_t width,   \
                    Vek_Image* result);
#define VEK_DECLARE_INSERT_MEMBER(name, ...)                                                                   \
    int name(const Vek_Image* source, int32_t source_channel, Vek_Image* destination, int32_t destination_channel);
#define VEK_DECLARE_FILL_MEMBER(name, ...) int name(Vek_Image* image, const Vek_Pixel* value);
VEK_CHANNEL_EXTRACT_MEMBERS(VEK_DECLARE_EXTRACT_MEMBER)
VEK_CHANNEL_INSERT_MEMBERS(VEK_DECLARE_INSERT_MEMBER)
VEK_CHANNEL_FILL_MEMBERS(VEK_DECLARE_FILL_MEMBER)
#undef VEK_DECLARE_EXTRACT_MEMBER
#undef VEK_DECLARE_INSERT_MEMBER
#undef VEK_DECLARE_FILL_MEMBER
