// Per-pair active-window search: the bounding window of an image's set pixels. Only grey-level pairs
// search; the instances of every other format fail at once.
#pragma once

#include "vekmath/image/image_pairs.h"

// One-bit images: precision 0 finds the columns to whole 32-bit words, 1 to bytes, any other value to
// single pixels (the library passes 2).
int vek_image_get_active_subwindow_gl_b(const Vek_Image* image, int precision, Vek_ImageWindow* window);

// Every other pair takes (image, window): vek_image_get_active_subwindow_gl_uc, ..._rgb_uc, ...
#define VEK_DECLARE_ACTIVE_SUBWINDOW_grey(fmt, typ) \
    int vek_image_get_active_subwindow_##fmt##_##typ(const Vek_Image* image, Vek_ImageWindow* window);
#define VEK_DECLARE_ACTIVE_SUBWINDOW_colour(fmt, typ) VEK_DECLARE_ACTIVE_SUBWINDOW_grey(fmt, typ)
#define VEK_DECLARE_ACTIVE_SUBWINDOW_bit(fmt, typ)
#define VEK_DECLARE_ACTIVE_SUBWINDOW(fmt, typ, FORMAT, TYPE, bytes, fam, ...) \
    VEK_DECLARE_ACTIVE_SUBWINDOW_##fam(fmt, typ)
VEK_IMAGE_PAIRS(VEK_DECLARE_ACTIVE_SUBWINDOW)
#undef VEK_DECLARE_ACTIVE_SUBWINDOW
#undef VEK_DECLARE_ACTIVE_SUBWINDOW_bit
#undef VEK_DECLARE_ACTIVE_SUBWINDOW_colour
#undef VEK_DECLARE_ACTIVE_SUBWINDOW_grey
