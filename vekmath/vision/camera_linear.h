// The linear camera: the distortion-free pinhole model, the camera matrix applied to the scene direction.
#pragma once

#include "vekmath/vision/camera_model.h"

// Fails (VEK_ERR_FAILURE on top of the setter's VEK_ERR_DIVISION_BY_ZERO) when fx or fy is exactly zero.
int vek_camera_build_linear(Vek_Camera* camera, double zh, double fx, double fy, double x0, double y0);
int vek_cameraf_build_linear(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0);

extern const Vek_CameraModel vek_camera_model_linear;
#define VEK_CAMERA_MODELS_LINEAR(ROW) ROW(VEK_CAMERA_LINEAR, vek_camera_model_linear)
