// Four-lane runs of the single-precision B-spline cameras' forward direction for the warp: type 12 adding and
// type 13 removing distortion, both W between the camera matrix's inverse and the matrix. Each point gets its
// operation's bits and code. The camera must carry its grid (callers fall back to the point operations).
#pragma once

#include <cstdint>

#include "vekmath/vision/camera.h"

namespace vek_bspline_runs {

#if defined(__SSE2__)
// Type 12 point_add_distortion.
void add_through_warp(const Vek_Camera_f* camera, int count, float* x, float* y, float* z, const uint8_t* active,
                      int* code);
// Type 13 point_remove_distortion.
void remove_through_warp(const Vek_Camera_f* camera, int count, float* x, float* y, float* z,
                         const uint8_t* active, int* code);
#endif

} // namespace vek_bspline_runs
