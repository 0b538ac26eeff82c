// The four-term x/y distortion camera (type 9): x and y bend separately, x_d = x (1 + cxx x^2 + cxy y^2) and
// y_d = y (1 + cyx x^2 + cyy y^2); removal inverts this by a two-dimensional Newton iteration.
#pragma once

#include "vekmath/vision/camera_model.h"

// Fail (VEK_ERR_FAILURE on top of the setter's error) when fx or fy is exactly zero.
int vek_camera_build_xy_distortion_4(Vek_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                     double cxx, double cxy, double cyx, double cyy);
int vek_cameraf_build_xy_distortion_4(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                      float cxx, float cxy, float cyx, float cyy);

extern const Vek_CameraModel vek_camera_model_xy_distortion_4;
#define VEK_CAMERA_MODELS_XY_DISTORTION(ROW) ROW(VEK_CAMERA_XY_DISTORTION_4, vek_camera_model_xy_distortion_4)

namespace vek_detail {
// The undistorted normalised point of a distorted one, with the number of Newton steps taken (0 when none was
// needed); for tests of the inversion. The error rule is the camera operations' one.
int xy_undistort(const Vek_Camera* camera, double x_d, double y_d, double* x, double* y, int* error, int* steps);
int xy_undistort_f(const Vek_Camera_f* camera, float x_d, float y_d, float* x, float* y, int* error, int* steps);
} // namespace vek_detail
