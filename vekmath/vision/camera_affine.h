// The affine camera (type 14): the linear camera with two skew terms, the image point of (x, y) being
// [fx, skew_xy, x0; skew_yx, fy, y0] (x, y, 1); no lens distortion.
#pragma once

#include "vekmath/vision/camera_model.h"

// Stores the skew terms and the top two rows of the inverse of [fx, skew_xy, x0; skew_yx, fy, y0; 0, 0, zh]
// (with zh = 0 the translation column is zero: back-projection refuses such a camera). Fails with
// VEK_ERR_FAILURE when fx or fy is zero or fx fy - skew_xy skew_yx is exactly zero.
int vek_camera_build_affine(Vek_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                            double skew_xy, double skew_yx);
int vek_cameraf_build_affine(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0, float skew_xy,
                             float skew_yx);

extern const Vek_CameraModel vek_camera_model_affine;
#define VEK_CAMERA_MODELS_AFFINE(ROW) ROW(VEK_CAMERA_AFFINE, vek_camera_model_affine)
