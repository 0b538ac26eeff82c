// The fisheye cameras (types 5 to 8): the angle theta between a ray and the axis maps to the image radius by a
// fixed law: stereographic 2 tan(theta / 2), equidistant theta, sine law sin(theta), equi-solid angle
// 2 sin(theta / 2), in units of the focal lengths. They project and back-project points only.
#pragma once

#include "vekmath/vision/camera_model.h"

// The builders: (camera, zh, fx, fy, x0, y0); each stores only the common fields (VEK_ERR_FAILURE on top of the
// setter's VEK_ERR_DIVISION_BY_ZERO for a zero fx or fy, the record unchanged) and installs the operations.
#define VEK_CAMERA_FISHEYE_BUILDERS(X)                                                      \
    X(VEK_CAMERA_STEREOGRAPHIC, vek_camera_build_stereographic, Vek_Camera, double)         \
    X(VEK_CAMERA_EQUIDISTANT, vek_camera_build_equidistant, Vek_Camera, double)             \
    X(VEK_CAMERA_SINE_LAW, vek_camera_build_sine_law, Vek_Camera, double)                   \
    X(VEK_CAMERA_EQUI_SOLID_ANGLE, vek_camera_build_equi_solid_angle, Vek_Camera, double)   \
    X(VEK_CAMERA_STEREOGRAPHIC, vek_cameraf_build_stereographic, Vek_Camera_f, float)       \
    X(VEK_CAMERA_EQUIDISTANT, vek_cameraf_build_equidistant, Vek_Camera_f, float)           \
    X(VEK_CAMERA_SINE_LAW, vek_cameraf_build_sine_law, Vek_Camera_f, float)                 \
    X(VEK_CAMERA_EQUI_SOLID_ANGLE, vek_cameraf_build_equi_solid_angle, Vek_Camera_f, float)

#define VEK_CAMERA_FISHEYE_DECLARE(type, name, Camera, Real) \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0);
VEK_CAMERA_FISHEYE_BUILDERS(VEK_CAMERA_FISHEYE_DECLARE)
#undef VEK_CAMERA_FISHEYE_DECLARE

// Only the stereographic camera gives Jacobians; the others refuse them (VEK_ERR_FAILURE). Adding and removing
// distortion always fail and register VEK_ERR_NOT_IMPLEMENTED even when given an error slot (removal never
// writes the slot); the lines are not mapped. A back-projection or projection of a finite point whose result is
// not finite (sine law beyond radius 1, equi-solid angle beyond radius 2) fails with VEK_ERR_OUTSIDE_MODEL.
extern const Vek_CameraModel vek_camera_model_stereographic;
extern const Vek_CameraModel vek_camera_model_equidistant;
extern const Vek_CameraModel vek_camera_model_sine_law;
extern const Vek_CameraModel vek_camera_model_equi_solid_angle;
#define VEK_CAMERA_MODELS_FISHEYE(ROW)                                   \
    ROW(VEK_CAMERA_STEREOGRAPHIC, vek_camera_model_stereographic)        \
    ROW(VEK_CAMERA_EQUIDISTANT, vek_camera_model_equidistant)            \
    ROW(VEK_CAMERA_SINE_LAW, vek_camera_model_sine_law)                  \
    ROW(VEK_CAMERA_EQUI_SOLID_ANGLE, vek_camera_model_equi_solid_angle)
