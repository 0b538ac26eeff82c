// The radial card camera (type 16): a linear camera with radial distortion by three coefficients on the radius
// normalised by x0 (or by y0 when the selector is 1). Removal is closed-form, rho_u = rho_d / D(rho_d) with
// D(rho) = 1 + K1 (rho^3 - 1) + K2 (rho^2 - 1) + K3 (rho - 1); addition solves that relation for rho_d.
// Radius 1 is a fixed point for every set of coefficients.
#pragma once

#include <cstdint>

#include "vekmath/vision/camera_model.h"

// Stores K1, K2, K3 and the selector as given (nothing is tested or derived); fails with VEK_ERR_FAILURE only
// when fx or fy is zero.
int vek_camera_build_radial_nuke_card(Vek_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                      double K1, double K2, double K3, int32_t selector);
int vek_cameraf_build_radial_nuke_card(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                       float K1, float K2, float K3, int32_t selector);

// Both distortion directions report under "point_add_distortion". An equation without a usable root takes the
// largest value of the precision as the distorted radius and succeeds while the point stays finite; a finite
// point whose result is not finite fails with VEK_ERR_OUTSIDE_MODEL.
extern const Vek_CameraModel vek_camera_model_radial_card;
#define VEK_CAMERA_MODELS_RADIAL_CARD(ROW) ROW(VEK_CAMERA_RADIAL_NUKE_CARD, vek_camera_model_radial_card)
