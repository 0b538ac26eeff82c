// Test access to the projective warp: the source positions it computes, and a switch between the typed fast
// writers and the generic pixel conversion, which must give the same bytes.
#pragma once

#include <cstdint>

#include "image/projective_warp/projective_warp.h"

namespace warp_detail {

// What the inline route decided for one frame pixel before sampling.
enum PixelState : uint8_t {
    PIXEL_SKIPPED = 0,  // the frame mask's bit is 0: not visited
    PIXEL_NO_VALUE = 1, // a camera reported the point outside its model, or the projective depth is not positive
    PIXEL_MAPPED = 2    // x, y hold the source position (parent coordinates)
};

// Receives the positions of each run of pixels of one row, in visiting order (inline route only).
struct WarpProbe {
    void* user_data;
    void (*positions)(void* user_data, int32_t row, int32_t first_column, int count, const float* x,
                      const float* y, const uint8_t* state);
};

struct WarpDebug {
    bool allow_fast_writers = true; // false: every interpolated pixel goes through the generic conversion
    bool point_by_point = false;    // true: the cameras map one point at a time, never through their runs
    bool wide_lanes = true;         // false: no AVX2 lanes, as on a processor without them
    // Identity copies of results at least this large are written with streaming stores.
    uint64_t streaming_copy_bytes = uint64_t(64) << 20;
    const WarpProbe* probe = nullptr;
    // Called once with the single-precision cameras the warp will use, so a test can replace operations.
    void (*cameras_converted)(void* user_data, Vek_Camera_f* frame, Vek_Camera_f* source) = nullptr;
    void* user_data = nullptr;
};

int image_projective_warp(const Vek_Image* frame, const Vek_Image* frame_mask, const Vek_Camera* frame_camera,
                          const Vek_Image* source, const Vek_Image* source_mask, const Vek_Camera* source_camera,
                          const Vek_Matrix33* homography, const ProjectiveWarpOptions* options, Vek_Image* result,
                          Vek_Image* result_mask, const ProjectiveWarpProgress* progress, int* sample_counter,
                          int copy, const WarpDebug& debug);

} // namespace warp_detail
