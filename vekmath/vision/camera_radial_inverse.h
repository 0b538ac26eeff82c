// The inverse one-parameter radial camera (type 4): distortion defined from the distorted point,
// x_u = (1 + K1 r_d^2) x_d, so removal is closed-form and adding distortion solves a cubic.
#pragma once

#include "vekmath/vision/camera_model.h"

// The builders never fail: they write type, zh, fx, fy, x0, y0 and K1 themselves (not fy_over_fx, and zero focal
// lengths are accepted) and derive the limit of a negative K1.
int vek_camera_build_radial_distortion_1_inv(Vek_Camera* camera, double zh, double fx, double fy, double x0,
                                             double y0, double K1);
int vek_cameraf_build_radial_distortion_1_inv(Vek_Camera_f* camera, float zh, float fx, float fy, float x0,
                                              float y0, float K1);

extern const Vek_CameraModel vek_camera_model_radial_distortion_1_inv;
#define VEK_CAMERA_MODELS_RADIAL_INVERSE(ROW) \
    ROW(VEK_CAMERA_RADIAL_DISTORTION_1_INV, vek_camera_model_radial_distortion_1_inv)
