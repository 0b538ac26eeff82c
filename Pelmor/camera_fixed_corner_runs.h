// Four-lane runs of the fixed-corner cameras' distortion operations for the warp: the closed-form direction
// (type 10 adding, type 11 removing) and the solved one (type 10 removing, type 11 adding, from the first-order
// guess as an operation without a position state solves). Each point gets its operation's bits and code.
#pragma once

#include <cstdint>

#include "vekmath/vision/camera.h"

namespace fixed_corner_runs {

#if defined(__SSE2__)
void forward(const Vek_Camera_f* camera, int count, float* x, float* y, float* z, const uint8_t* active, int* code);
void inverse(const Vek_Camera_f* camera, int count, float* x, float* y, float* z, const uint8_t* active, int* code);
#endif

} // namespace fixed_corner_runs
