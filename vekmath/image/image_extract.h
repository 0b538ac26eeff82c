// Window extraction: a rectangle of an image as an image of a chosen pixel format and element type, copied and
// converted, or as a view into the source's pixels.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

// Takes rows r0 .. r0 + height - 1 and columns c0 .. c0 + width - 1 of `source` (the window may reach outside
// it) into `destination`, or into a new image when that is null; returns the destination, or null on failure.
//
// With `copy` set, or with a format or type other than the source's, the window is copied and converted; the
// parts of it that lie outside the source read as zero, except that a given destination keeps its pixels when
// the window wholly misses a source of some width and height. Otherwise the result is a view of the part of the
// window inside the source: its rows point into the source's pixels, which must outlive it. The result's
// offsets are the source's plus the position of its first pixel in the source (the requested corner for a
// copy, the corner of the inside part for a view).
//
// A given destination that owns its pixels is re-shaped (a view first releases them), unless the source's
// window lies in those pixels (the source is a view of it); one that does not own them is written in place as
// a copy and must have the requested format and type and room for the window.
Vek_Image* vek_image_extract_q(const Vek_Image* source, int32_t r0, int32_t c0, uint32_t height, uint32_t width,
                               uint32_t format, uint32_t type, int copy, Vek_Image* destination);
