// The cubic B-spline cameras: a full 3x3 camera matrix K with the B-spline warp W of normalised coordinates;
// type 12 projects through W, type 13 through its inverse.
#pragma once

#include "vekmath/vision/camera_bspline_warp.h"
#include "vekmath/vision/camera_model.h"

// K = (fx, kxy, x0; kyx, fy, y0; kzx, kzy, zh). The camera keeps the grid and the table by pointer and fills the
// table from the grid; either may be null (the table is then not filled, and an operation that needs a missing
// block fails with VEK_ERR_ILLEGAL_ARGUMENT). Fails with VEK_ERR_DIVISION_BY_ZERO for zh = 0, VEK_ERR_FAILURE on
// top of the setter's entry for fx or fy zero, VEK_ERR_SINGULAR_MATRIX for a singular K.
int vek_camera_build_cubic_Bspline(Vek_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                   double kxy, double kyx, double kzx, double kzy, Vek_CubicBSplineWeights* weights,
                                   Vek_CubicBSplineTable* table);
int vek_camera_build_cubic_Bspline_inv(Vek_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                       double kxy, double kyx, double kzx, double kzy,
                                       Vek_CubicBSplineWeights* weights, Vek_CubicBSplineTable* table);
int vek_cameraf_build_cubic_Bspline(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                    float kxy, float kyx, float kzx, float kzy, Vek_CubicBSplineWeights_f* weights,
                                    Vek_CubicBSplineTable_f* table);
int vek_cameraf_build_cubic_Bspline_inv(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                        float kxy, float kyx, float kzx, float kzy,
                                        Vek_CubicBSplineWeights_f* weights, Vek_CubicBSplineTable_f* table);

extern const Vek_CameraModel vek_camera_model_cubic_bspline;
extern const Vek_CameraModel vek_camera_model_cubic_bspline_inv;
#define VEK_CAMERA_MODELS_CUBIC_BSPLINE(ROW)                              \
    ROW(VEK_CAMERA_CUBIC_BSPLINE, vek_camera_model_cubic_bspline)         \
    ROW(VEK_CAMERA_CUBIC_BSPLINE_INV, vek_camera_model_cubic_bspline_inv)
