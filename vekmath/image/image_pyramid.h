// Image halving under an optional validity mask, its per-(format, type) members, and image pyramids built
// from successive halvings.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

// One pyramid level. A pyramid is one block of these, level 0 first.
struct Vek_ImagePyramid {
    Vek_Image* image;
    Vek_Image* mask;    // null when the pyramid has no mask
    int32_t image_owned; // the pyramid formed the image and releases it
    int32_t mask_owned;
};

// Halves `image` into *result (formed when null, else reshaped) and, with a mask, the mask into *result_mask.
// Mask mode 1 is weighted mode: with a count threshold below 4 the result mask holds 16-bit weights (the number
// of full-resolution pixels behind each pixel), and blocks are accepted by `weight_threshold`; every other mode
// is bit mode, where a block needs `count_threshold` set mask bits (4: complete blocks only). Returns 1, or 0
// after registering the failure. Arguments are refused before anything is formed. When the result mask cannot
// be formed, the result stays in *result, formed (or re-shaped) and zero-filled, and is the caller's to release
// as after a success; an image that this call formed and could not complete is released and its holder set to
// null. A caller's record always stays in its holder.
int halve_size(const Vek_Image* image, const Vek_Image* mask, int32_t mask_mode, uint32_t count_threshold,
               Vek_Image** result, Vek_Image** result_mask, uint32_t weight_threshold);
// halve_size without a mask (plain block means) into `result` or a new image; null on failure.
Vek_Image* vek_image_halve_size(const Vek_Image* image, Vek_Image* result);

// The members that halve_size hands each (format, type) to, after forming and zero-filling the result and
// result mask; they assume its checks and always return 1. BGR and BGRA members compute what their RGB and
// RGBA twins compute.
#define VEK_HALVING_MEMBER_NAMES(X)                                                                         \
    X(gl, uc) X(gl, us) X(gl, ui) X(gl, f) X(gl, d) X(rgb, uc) X(rgb, us) X(rgb, ui) X(rgb, f) X(rgb, d)     \
    X(rgba, uc) X(rgba, us) X(rgba, ui) X(rgba, f) X(rgba, d) X(bgr, uc) X(bgr, us) X(bgr, ui) X(bgr, f)    \
    X(bgr, d) X(bgra, uc) X(bgra, us) X(bgra, ui) X(bgra, f) X(bgra, d) X(vfield2D, s) X(vfield2D, f)       \
    X(vfield2D, d) X(vfield3D, s) X(vfield3D, f) X(vfield3D, d)

#define VEK_DECLARE_HALVING_MEMBER(fmt, typ)                                                                 \
    int halve_size_##fmt##_##typ(const Vek_Image* image, const Vek_Image* mask, int32_t mask_mode,            \
                                 uint32_t count_threshold, Vek_Image* result, Vek_Image* result_mask,         \
                                 uint32_t weight_threshold);
VEK_HALVING_MEMBER_NAMES(VEK_DECLARE_HALVING_MEMBER)
#undef VEK_DECLARE_HALVING_MEMBER

// One-bit grey level: the source's own bits are the values; a result bit is set where at least
// `count_threshold` of its block's four bits are set. The mask is not read; the result mask stays zero.
int halve_size_gl_b(const Vek_Image* image, const Vek_Image* mask, int32_t mask_mode, uint32_t count_threshold,
                    Vek_Image* result, Vek_Image* result_mask);

// Builds `levels` levels: level 0 is the caller's image and mask, level i the halving of level i - 1.
// Entry i - 1 of `level_images` / `level_masks` (arrays or entries may be null) supplies level i's record,
// which stays the caller's. In count mode (a mask, mask mode 1, threshold 1 to 3) the level masks carry
// counts while building and are one-bit images in their own records afterwards. *pyramid receives the
// block, or null on failure, when nothing the build formed is left.
int vek_image_pyramid_build(Vek_Image* image, Vek_Image* mask, uint32_t levels, int32_t mask_mode,
                            uint32_t threshold, Vek_Image** level_images, Vek_Image** level_masks,
                            Vek_ImagePyramid** pyramid);
// Releases the levels the pyramid owns (level 0 only with `free_level0` and its owned flags) and the block.
void vek_image_pyramid_free(Vek_ImagePyramid* pyramid, uint32_t levels, int free_level0);
// Every count of a 16-bit count mask shifted right by 2. Returns 1.
int quarter_counts(Vek_Image* count_mask);
