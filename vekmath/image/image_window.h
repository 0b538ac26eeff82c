// Window arithmetic (intersection, union, clipping to an image) and the generic active-window, minimum and
// maximum pixel and channel queries, which pick a (format, type) pair's own code at run time.
#pragma once

#include "vekmath/image/image_defs.h"

// Signed arithmetic; the far edges are c0 + width and r0 + height. _s returns the window, _q writes it to
// result, _i replaces the first argument. result may be one of the arguments.
Vek_ImageWindow vek_image_window_intersect_s(const Vek_ImageWindow* a, const Vek_ImageWindow* b);
void vek_image_window_intersect_q(const Vek_ImageWindow* a, const Vek_ImageWindow* b, Vek_ImageWindow* result);
void vek_image_window_intersect_i(Vek_ImageWindow* a, const Vek_ImageWindow* b);
// The empty window takes part like any other: a union with it also covers (0, 0).
Vek_ImageWindow vek_image_window_union_s(const Vek_ImageWindow* a, const Vek_ImageWindow* b);
void vek_image_window_union_q(const Vek_ImageWindow* a, const Vek_ImageWindow* b, Vek_ImageWindow* result);
void vek_image_window_union_i(Vek_ImageWindow* a, const Vek_ImageWindow* b);
// Clips the window in place to the image's bounds; a window left without pixels becomes the empty window.
void vek_image_window_clip(Vek_ImageWindow* window, const Vek_Image* image);

// Bounding window of the non-zero pixels of a grey-level image (one-bit images: exact to the pixel).
int vek_image_get_active_subwindow(const Vek_Image* image, Vek_ImageWindow* window);

// Smallest or largest channel value of a grey-level, RGB or BGR image, over all pixels or over those that a
// one-bit mask (may be null) selects, as a grey-level pixel of the image's type. Float and double searches
// start from 1.0 (smallest) and 0.0 (largest), not from the type's extremes, so they report no value above 1.0
// as the smallest and none below 0.0 as the largest: values 2.0 and 3.0 give 1.0 and 3.0. Integer searches
// report the true values. An image without pixels, or a mask that selects none of them, is refused
// (VEK_ERR_EMPTY_IMAGE).
// An RGB or BGR pixel's channels are folded in memory order into one value before it is compared, by
// MIN(a, b) = (a < b ? a : b) and MAX(a, b) = (a > b ? a : b): MIN(MIN(c0, c1), c2) for the smallest,
// MAX(MAX(c0, c1), c2) for the largest. A NaN is never taken as the result, but in a float or double pixel it
// drops the channels folded before it: (0.9, NaN, 0.3) counts as 0.3 for both searches, and a NaN in the last
// channel leaves the pixel out. This pick is deliberate and kept; the grey search simply skips a NaN pixel.
int vek_image_get_minimum_pixel(const Vek_Image* image, const Vek_Image* mask, Vek_Pixel* result);
int vek_image_get_maximum_pixel(const Vek_Image* image, const Vek_Image* mask, Vek_Pixel* result);

int vek_image_has_alpha_channel(const Vek_Image* image);
int vek_image_has_rgb_channels(const Vek_Image* image);
