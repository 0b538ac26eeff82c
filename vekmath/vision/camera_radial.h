// Radial distortion cameras with one, two and three coefficients (types 1, 2, 3): a polynomial in the squared
// radius inside a limit, continued by its tangent line beyond it; removal inverts the polynomial.
#pragma once

#include "vekmath/vision/camera_model.h"

// The builders: rows X(coefficient count, name, camera record, real, (parameters), (coefficients K1, K2, K3)).
#define VEK_CAMERA_RADIAL_BUILDERS(X)                                                                          \
    X(1, vek_camera_build_radial_distortion_1, Vek_Camera, double, (double K1), (K1, 0, 0))                    \
    X(2, vek_camera_build_radial_distortion_2, Vek_Camera, double, (double K1, double K2), (K1, K2, 0))        \
    X(3, vek_camera_build_radial_distortion_3, Vek_Camera, double, (double K1, double K2, double K3),          \
      (K1, K2, K3))                                                                                            \
    X(1, vek_cameraf_build_radial_distortion_1, Vek_Camera_f, float, (float K1), (K1, 0, 0))                   \
    X(2, vek_cameraf_build_radial_distortion_2, Vek_Camera_f, float, (float K1, float K2), (K1, K2, 0))        \
    X(3, vek_cameraf_build_radial_distortion_3, Vek_Camera_f, float, (float K1, float K2, float K3),           \
      (K1, K2, K3))

#define VEK_CAMERA_UNPAREN(...) __VA_ARGS__

// Each builder sets the common fields (failing with VEK_ERR_FAILURE on top of the setter's error for a zero fx
// or fy), stores the coefficients, derives the limit and its straight continuation, and installs the operations.
#define VEK_CAMERA_RADIAL_DECLARE(n, name, Camera, Real, params, coefficients) \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, VEK_CAMERA_UNPAREN params);
VEK_CAMERA_RADIAL_BUILDERS(VEK_CAMERA_RADIAL_DECLARE)
#undef VEK_CAMERA_RADIAL_DECLARE

extern const Vek_CameraModel vek_camera_model_radial_distortion_1;
extern const Vek_CameraModel vek_camera_model_radial_distortion_2;
extern const Vek_CameraModel vek_camera_model_radial_distortion_3;
#define VEK_CAMERA_MODELS_RADIAL(ROW)                                             \
    ROW(VEK_CAMERA_RADIAL_DISTORTION_1, vek_camera_model_radial_distortion_1)     \
    ROW(VEK_CAMERA_RADIAL_DISTORTION_2, vek_camera_model_radial_distortion_2)     \
    ROW(VEK_CAMERA_RADIAL_DISTORTION_3, vek_camera_model_radial_distortion_3)

namespace vek_detail {
// The distortion factor f of a normalised distorted point (u, v) of a radial camera (type 1, 2 or 3), with the
// number of Newton steps taken (0 when the factor needed none); for tests of the inversion. The error rule is
// the camera operations' one.
int radial_compute_distortion(const Vek_Camera* camera, double u, double v, double* factor, int* error,
                              int* steps);
int radial_compute_distortion_f(const Vek_Camera_f* camera, float u, float v, float* factor, int* error,
                                int* steps);
} // namespace vek_detail
