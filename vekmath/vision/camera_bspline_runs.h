// Four-lane runs of the single-precision B-spline cameras for the warp: the forward direction (type 12 adding,
// type 13 removing distortion: W between the camera matrix's inverse and the matrix) and the type-12 removal
// without a cache. Each point gets its operation's bits and code. The camera must carry the blocks the
// direction reads (callers fall back to the point operations).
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
// Type 12 point_remove_distortion, for a table without a last-solution cache (each point solved on its own).
void remove_through_inverse(const Vek_Camera_f* camera, int count, float* x, float* y, float* z,
                            const uint8_t* active, int* code);
#endif

} // namespace vek_bspline_runs
