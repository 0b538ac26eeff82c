// The fixed-corner warp cameras (types 10 and 11, single precision only): a warp of the normalised image square
// that keeps its corners, bowing each edge by a parabola, with cubic bends along each axis. Type 10 forms images
// through the warp, type 11 through its inverse.
#pragma once

#include "vekmath/vision/camera_model.h"

// Coefficients c0..c11: edge-midpoint displacements (c0..c7) and cubic terms (c8..c11) in normalised units.
int gbCameraBuildFixedCornerWarp_f(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0, float c0,
                                   float c1, float c2, float c3, float c4, float c5, float c6, float c7, float c8,
                                   float c9, float c10, float c11);
int gbCameraBuildFixedCornerWarpInv_f(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                      float c0, float c1, float c2, float c3, float c4, float c5, float c6, float c7,
                                      float c8, float c9, float c10, float c11);

// (U, V) with W(U, V) = target by Newton's method from `start` (null: the first-order guess). 6 to 101 steps;
// fails with VEK_ERR_OUTSIDE_MODEL where the solve fails, at a zero Jacobian determinant or without convergence
// (into the slot, or registered with the trace cleared). `solution` holds the last estimate.
int gbComputeUndistortedCoordinates(const Vek_Vector2_f* target, const float coefficients[12],
                                    Vek_Vector2_f* solution, const Vek_Vector2_f* start, int* error);

// The warp W and its Jacobian at (u, v), for tests and the runs.
Vek_Vector2_f gbFixedCornerWarp(const float coefficients[12], float u, float v, Vek_Matrix22_f* jacobian);

extern const Vek_CameraModel vek_camera_model_fixed_corner_warp;
extern const Vek_CameraModel vek_camera_model_fixed_corner_warp_inv;
#define VEK_CAMERA_MODELS_FIXED_CORNER(ROW)                                   \
    ROW(VEK_CAMERA_FIXED_CORNER_WARP, vek_camera_model_fixed_corner_warp)     \
    ROW(VEK_CAMERA_FIXED_CORNER_WARP_INV, vek_camera_model_fixed_corner_warp_inv)
