// The projective image warp: resamples a source image from its camera, through a homography, into the pixel
// grid of a frame seen by another camera; with the combination of the two cameras and its window helpers.
#pragma once

#include <cstdint>

#include "image/projective_warp/warp_sampling.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/linalg/fixed_records.h"
#include "vekmath/vision/camera.h"

// Kinds of the combined mapping; kind 2 does not exist.
enum WarpMappingKind : int { WARP_MAPPING_PROJECTIVE = 0, WARP_MAPPING_AFFINE = 1, WARP_MAPPING_IDENTITY = 3 };

struct ProjectiveWarpOptions {
    const Vek_Image* displacement;             // (dx, dy) added to frame pixel centres; i, f or d elements
    const PixelValueTransform* value_transform;
    int nearest_fill;                          // inline route: take the nearest usable source pixel at borders
    const Vek_Image* blur_matrices;            // mixed route: (xx, xy, yy) floats per frame pixel
    Vek_ImageWindow window;                    // when its width is not zero, only frame pixels inside it
    int alpha_weighting;
    int invert_alpha;
    const Vek_Image* fill_mask;                // one-bit, S's size: where the nearest fill may take values
    int mixed_sampling;
    int blend;
    int ignore_masks;
    int divide_by_alpha;
};

struct ProjectiveWarpProgress {
    void* user_data;
    int (*report)(void* user_data, int percent);  // result ignored
    int (*stop_requested)(void* user_data);      // non-zero ends the warp after the current row
};

// Warps `source` (seen by `source_camera`) into `result` over the pixel grid of `frame` (seen by
// `frame_camera`); `homography` (null: identity) maps frame-camera points to source-camera points. Masks,
// options, progress and the sample counter may be null; `result_mask` needs `frame_mask`. With `copy` set,
// the frame is first copied into the result. Returns non-zero on success.
int bImageProjectiveWarp(const Vek_Image* frame, const Vek_Image* frame_mask, const Vek_Camera* frame_camera,
                         const Vek_Image* source, const Vek_Image* source_mask, const Vek_Camera* source_camera,
                         const Vek_Matrix33* homography, const ProjectiveWarpOptions* options, Vek_Image* result,
                         Vek_Image* result_mask, const ProjectiveWarpProgress* progress, int* sample_counter,
                         int copy);

// Reduces the cameras' matrices and the homography to one single-precision mapping from frame pixel
// coordinates to source pixel coordinates, with its kind, its inverse (when `inverse` is given) and whether
// both cameras are linear. The affine kind keeps a 2x3 matrix in the first six entries.
int bCombineHomogCameras(const Vek_Camera* frame_camera, const Vek_Matrix33* homography,
                         const Vek_Camera* source_camera, int* linear, Vek_Matrix33_f* mapping,
                         Vek_Matrix33_f* inverse, int* kind);

// Window helpers; windows are in parent coordinates unless said otherwise.
void vWindowOfImage(Vek_ImageWindow* window, const Vek_Image* image);
// Moves a window in the image's own pixel indices into parent coordinates, cut at column and row 0.
void vWindowToParent(Vek_ImageWindow* window, const Vek_Image* image);
// Narrows the window to the inclusive ranges; returns 0 (and the all-zero window) when nothing remains.
int bClipWindowToRange(Vek_ImageWindow* window, int32_t c_min, int32_t c_max, int32_t r_min, int32_t r_max);
int bWarpStopRequested(const ProjectiveWarpProgress* progress);
