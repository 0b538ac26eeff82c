// The 64 supported (pixel format, element type) pairs and the per-pair operations generated from them.
#pragma once

#include "vekmath/image/image_defs.h"

// One row per pair, in order of format code, then type code:
// X(format tag, type tag, format, type, bytes per pixel (0: one bit), family, fill value type,
//   minimum and maximum, active-window search)
#define VEK_IMAGE_PAIRS(X)                                                                        \
    X(gl, uc, VEK_FORMAT_GL, VEK_TYPE_UC, 1, grey, unsigned char, dispatched, searches)           \
    X(gl, s, VEK_FORMAT_GL, VEK_TYPE_S, 2, grey, short, dispatched, searches)                     \
    X(gl, us, VEK_FORMAT_GL, VEK_TYPE_US, 2, grey, unsigned short, dispatched, searches)          \
    X(gl, i, VEK_FORMAT_GL, VEK_TYPE_I, 4, grey, int, dispatched, searches)                       \
    X(gl, ui, VEK_FORMAT_GL, VEK_TYPE_UI, 4, grey, unsigned int, dispatched, searches)            \
    X(gl, f, VEK_FORMAT_GL, VEK_TYPE_F, 4, grey, float, dispatched, searches)                     \
    X(gl, d, VEK_FORMAT_GL, VEK_TYPE_D, 8, grey, double, dispatched, searches)                    \
    X(gl, b, VEK_FORMAT_GL, VEK_TYPE_B, 0, bit, int, none, searches)                              \
    X(gl, p, VEK_FORMAT_GL, VEK_TYPE_P, 8, grey, void*, none, searches)                           \
    X(gl, ui10, VEK_FORMAT_GL, VEK_TYPE_UI10, 2, colour, uint16_t, dispatched, searches)          \
    X(gl, ui12, VEK_FORMAT_GL, VEK_TYPE_UI12, 2, colour, uint16_t, dispatched, searches)          \
    X(gla, uc, VEK_FORMAT_GLA, VEK_TYPE_UC, 2, colour, unsigned char, none, fails)                \
    X(gla, s, VEK_FORMAT_GLA, VEK_TYPE_S, 4, colour, short, none, fails)                          \
    X(gla, us, VEK_FORMAT_GLA, VEK_TYPE_US, 4, colour, unsigned short, none, fails)               \
    X(gla, i, VEK_FORMAT_GLA, VEK_TYPE_I, 8, colour, int, none, fails)                            \
    X(gla, ui, VEK_FORMAT_GLA, VEK_TYPE_UI, 8, colour, unsigned int, none, fails)                 \
    X(gla, f, VEK_FORMAT_GLA, VEK_TYPE_F, 8, colour, float, none, fails)                          \
    X(gla, d, VEK_FORMAT_GLA, VEK_TYPE_D, 16, colour, double, none, fails)                        \
    X(rgb, uc, VEK_FORMAT_RGB, VEK_TYPE_UC, 3, colour, unsigned char, dispatched, fails)          \
    X(rgb, s, VEK_FORMAT_RGB, VEK_TYPE_S, 6, colour, short, dispatched, fails)                    \
    X(rgb, us, VEK_FORMAT_RGB, VEK_TYPE_US, 6, colour, unsigned short, dispatched, fails)         \
    X(rgb, i, VEK_FORMAT_RGB, VEK_TYPE_I, 12, colour, int, dispatched, fails)                     \
    X(rgb, ui, VEK_FORMAT_RGB, VEK_TYPE_UI, 12, colour, unsigned int, dispatched, fails)          \
    X(rgb, f, VEK_FORMAT_RGB, VEK_TYPE_F, 12, colour, float, dispatched, fails)                   \
    X(rgb, d, VEK_FORMAT_RGB, VEK_TYPE_D, 24, colour, double, dispatched, fails)                  \
    X(rgba, uc, VEK_FORMAT_RGBA, VEK_TYPE_UC, 4, colour, unsigned char, none, fails)              \
    X(rgba, s, VEK_FORMAT_RGBA, VEK_TYPE_S, 8, colour, short, none, fails)                        \
    X(rgba, us, VEK_FORMAT_RGBA, VEK_TYPE_US, 8, colour, unsigned short, none, fails)             \
    X(rgba, i, VEK_FORMAT_RGBA, VEK_TYPE_I, 16, colour, int, none, fails)                         \
    X(rgba, ui, VEK_FORMAT_RGBA, VEK_TYPE_UI, 16, colour, unsigned int, none, fails)              \
    X(rgba, f, VEK_FORMAT_RGBA, VEK_TYPE_F, 16, colour, float, none, fails)                       \
    X(rgba, d, VEK_FORMAT_RGBA, VEK_TYPE_D, 32, colour, double, none, fails)                      \
    X(rgba, ui12, VEK_FORMAT_RGBA, VEK_TYPE_UI12, 8, colour, uint64_t, not_dispatched, fails)     \
    X(bgr, uc, VEK_FORMAT_BGR, VEK_TYPE_UC, 3, colour, unsigned char, dispatched, fails)          \
    X(bgr, s, VEK_FORMAT_BGR, VEK_TYPE_S, 6, colour, short, dispatched, fails)                    \
    X(bgr, us, VEK_FORMAT_BGR, VEK_TYPE_US, 6, colour, unsigned short, dispatched, fails)         \
    X(bgr, i, VEK_FORMAT_BGR, VEK_TYPE_I, 12, colour, int, dispatched, fails)                     \
    X(bgr, ui, VEK_FORMAT_BGR, VEK_TYPE_UI, 12, colour, unsigned int, dispatched, fails)          \
    X(bgr, f, VEK_FORMAT_BGR, VEK_TYPE_F, 12, colour, float, dispatched, fails)                   \
    X(bgr, d, VEK_FORMAT_BGR, VEK_TYPE_D, 24, colour, double, dispatched, fails)                  \
    X(bgra, uc, VEK_FORMAT_BGRA, VEK_TYPE_UC, 4, colour, unsigned char, none, fails)              \
    X(bgra, s, VEK_FORMAT_BGRA, VEK_TYPE_S, 8, colour, short, none, fails)                        \
    X(bgra, us, VEK_FORMAT_BGRA, VEK_TYPE_US, 8, colour, unsigned short, none, fails)             \
    X(bgra, i, VEK_FORMAT_BGRA, VEK_TYPE_I, 16, colour, int, none, fails)                         \
    X(bgra, ui, VEK_FORMAT_BGRA, VEK_TYPE_UI, 16, colour, unsigned int, none, fails)              \
    X(bgra, f, VEK_FORMAT_BGRA, VEK_TYPE_F, 16, colour, float, none, fails)                       \
    X(bgra, d, VEK_FORMAT_BGRA, VEK_TYPE_D, 32, colour, double, none, fails)                      \
    X(vfield2D, s, VEK_FORMAT_VFIELD2D, VEK_TYPE_S, 4, colour, short, none, fails)                \
    X(vfield2D, i, VEK_FORMAT_VFIELD2D, VEK_TYPE_I, 8, colour, int, none, fails)                  \
    X(vfield2D, f, VEK_FORMAT_VFIELD2D, VEK_TYPE_F, 8, colour, float, none, fails)                \
    X(vfield2D, d, VEK_FORMAT_VFIELD2D, VEK_TYPE_D, 16, colour, double, none, fails)              \
    X(vfield3D, s, VEK_FORMAT_VFIELD3D, VEK_TYPE_S, 6, colour, short, none, fails)                \
    X(vfield3D, i, VEK_FORMAT_VFIELD3D, VEK_TYPE_I, 12, colour, int, none, fails)                 \
    X(vfield3D, f, VEK_FORMAT_VFIELD3D, VEK_TYPE_F, 12, colour, float, none, fails)               \
    X(vfield3D, d, VEK_FORMAT_VFIELD3D, VEK_TYPE_D, 24, colour, double, none, fails)              \
    X(rgbx, uc, VEK_FORMAT_RGBX, VEK_TYPE_UC, 4, colour, uint32_t, not_dispatched, fails)         \
    X(rgbx, ui10, VEK_FORMAT_RGBX, VEK_TYPE_UI10, 4, colour, uint32_t, not_dispatched, fails)     \
    X(rgbas, ui10, VEK_FORMAT_RGBAS, VEK_TYPE_UI10, 4, colour, uint32_t, not_dispatched, fails)   \
    X(yuvx444, uc, VEK_FORMAT_YUVX444, VEK_TYPE_UC, 4, colour, unsigned char, not_dispatched, fails) \
    X(yuvx444, us, VEK_FORMAT_YUVX444, VEK_TYPE_US, 8, colour, unsigned short, not_dispatched, fails) \
    X(yuva444, uc, VEK_FORMAT_YUVA444, VEK_TYPE_UC, 4, colour, unsigned char, not_dispatched, fails) \
    X(yuva444, us, VEK_FORMAT_YUVA444, VEK_TYPE_US, 8, colour, unsigned short, not_dispatched, fails) \
    X(yuv422, uc, VEK_FORMAT_YUV422, VEK_TYPE_UC, 2, colour, unsigned char, not_dispatched, fails) \
    X(yuv422, us, VEK_FORMAT_YUV422, VEK_TYPE_US, 4, colour, unsigned short, not_dispatched, fails)

// Generates the declarations of the per-pair image operations from one table and describes a
// pair's operations as a record of function pointers. A user of the table passes a macro that is
// expanded once per row, so the prototypes here and the PairTraits specialisations are built from
// the same tags. Code that knows its pair at compile time goes through the traits; code that holds
// only numeric codes asks vek_image_pair_ops and calls through the record it returns. The count is
// a literal of its own, not derived from the table, so it has to change together with the rows.
constexpr int VEK_IMAGE_PAIR_COUNT = 64;

// Construction, reallocation and the three hooks of every pair, e.g. vek_image_form_gen_rgb_uc,
// vek_image_set_gen_rgb_uc, image_realloc_rgb_uc, image_free_rgb_uc, image_fill_const_rgb_uc, image_copy_rgb_uc.
#define VEK_DECLARE_PAIR_OPERATIONS(fmt, typ, ...)                                                             \
    Vek_Image* vek_image_form_gen_##fmt##_##typ(Vek_Image* image, uint32_t height, uint32_t width,            \
                                                uint32_t stride, int alloc, void* data, uint64_t data_size,    \
                                                unsigned char** rows, uint64_t rows_size);                     \
    Vek_Image* vek_image_set_gen_##fmt##_##typ(Vek_Image* image, uint32_t height, uint32_t width,             \
                                               uint32_t stride, int alloc);                                    \
    int image_realloc_##fmt##_##typ(Vek_Image* image, uint32_t height, uint32_t width, uint32_t stride,        \
                                    int alloc);                                                                \
    void image_free_##fmt##_##typ(Vek_Image* image);                                                          \
    int image_fill_const_##fmt##_##typ(Vek_Image* image, ...);                                                \
    Vek_Image* image_copy_##fmt##_##typ(const Vek_Image* source, Vek_Image* destination);
// Expands to six prototypes per row, 384 in total. The macro names only the two tags and lets its
// variadic tail swallow the other columns, so a new column in the table does not disturb it. The
// tags are pasted into the function names: the row (gl, b) declares image_free_gl_b and its five
// companions. VEK_DEFINE_PAIR_TRAITS pastes the same names, so a changed tag renames the functions
// for both, and their definitions must follow or linking fails.
VEK_IMAGE_PAIRS(VEK_DECLARE_PAIR_OPERATIONS)
#undef VEK_DECLARE_PAIR_OPERATIONS

// The operations of one pair, for code that picks the pair at run time.
struct Vek_ImagePairOps {
    // Together with type this is the key of the record. make_pair_lookup_table reads members of
    // exactly these two names and uses them as row and column, so they must keep their names if
    // records of this kind are put in such a table, and both values must lie below the table's
    // bounds.
    Vek_ImageFormat format;
    Vek_Type type;
    // Covers the whole pixel, not one element: rgb with double elements has 3 * 8 = 24.
    // Multiplying it by the width gives 0 for the one-bit pair, whose rows are counted in 32-bit
    // words instead. A one-bit row of 33 pixels takes two words, 4 * ((33 + 31) / 32) = 8 bytes.
    uint32_t pixel_size; // 0 for the one-bit pair
    // The arguments are image, height, width, stride, alloc, data, data_size, rows and rows_size.
    // Height comes before width and both have the same type, so swapping them compiles without
    // complaint. The two sizes are 64-bit, while the stride must fit in 32 bits.
    Vek_Image* (*form)(Vek_Image*, uint32_t, uint32_t, uint32_t, int, void*, uint64_t, unsigned char**, uint64_t);
    // Takes the same first five arguments as form, but has no parameters for pixel data or a row
    // table supplied by the caller.
    Vek_Image* (*set)(Vek_Image*, uint32_t, uint32_t, uint32_t, int);
    // Has the same parameters as set but returns an int where set returns an image pointer, so the
    // two are not interchangeable and their results are tested differently.
    int (*realloc)(Vek_Image*, uint32_t, uint32_t, uint32_t, int);
    // Returns nothing, so a caller gets no status back from a release.
    Vek_ImageFreeHook free;
    // The fill functions are variadic, so the compiler cannot check the value and the default
    // promotions apply: unsigned char and short arrive as int, float arrives as double. What to
    // pass depends on the family of the pair: a grey pair takes the value itself, a colour pair
    // the address of a stored pixel. Passing the wrong one compiles and is then misread.
    Vek_ImageFillHook fill;
    // The source comes first and the destination second, the reverse of memcpy. The source is
    // const, so swapped arguments are caught only when one of the images is const.
    Vek_ImageCopyHook copy;
};

// The pair's operations, or null when the pair is not supported. `error_code` (may be null) receives
// VEK_ERR_ILLEGAL_IMAGE_FORMAT for a format above 12 and VEK_ERR_ILLEGAL_IMAGE_TYPE for a type the format
// does not accept. Registers nothing.
const Vek_ImagePairOps* vek_image_pair_ops(uint32_t format, uint32_t type, int* error_code);
