// Conversion of cameras between double and single precision: the target is built afresh by the target
// precision's builder of the camera's type from the source's stored fields.
#pragma once

#include "vekmath/vision/camera.h"

// The grid and table outputs receive the blocks that a B-spline camera needs in the target precision (the caller
// owns them whatever the outcome and releases them with vek_release); for every other type they are set to null
// and may be null. A type without a model, and the fixed-corner types, are refused with VEK_ERR_ILLEGAL_TYPE.
int vek_cameraf_from_camera_q(const Vek_Camera* source, Vek_Camera_f* target, Vek_CubicBSplineWeights_f** grid,
                              Vek_CubicBSplineTable_f** table);
int vek_camera_from_cameraf_q(const Vek_Camera_f* source, Vek_Camera* target, Vek_CubicBSplineWeights** grid,
                              Vek_CubicBSplineTable** table);

// By value. A failure is told only by the error register; the record returned then is the zeroed record as far
// as the conversion did not reach it (operation pointers null when no builder ran).
Vek_Camera_f vek_cameraf_from_camera_s(const Vek_Camera* source, Vek_CubicBSplineWeights_f** grid,
                                       Vek_CubicBSplineTable_f** table);
Vek_Camera vek_camera_from_cameraf_s(const Vek_Camera_f* source, Vek_CubicBSplineWeights** grid,
                                     Vek_CubicBSplineTable** table);

// The warp's conversion to single precision: also turns a double record of a fixed-corner type, which holds
// only the coefficients, into a working single-precision camera.
int gbCamerafFromCamera(const Vek_Camera* source, Vek_Camera_f* target, Vek_CubicBSplineWeights_f** grid,
                        Vek_CubicBSplineTable_f** table);
