// The camera models built into the library, as one list of (type, hook record) rows; only the dispatch code
// (build by type, rebuild, comparison, precision conversion) includes it.
//
// A model module plugs in from its own header: it declares its hook records (camera_model.h) and defines
// VEK_CAMERA_MODELS_<MODEL>(ROW) with one ROW(type, hook record) per type it serves. Adding a model is an include
// and one entry in VEK_CAMERA_MODEL_LIST below; the dispatch code itself never changes, and a type without a row
// stays refused as unknown.
#pragma once

#include "vekmath/vision/camera_linear.h"
#include "vekmath/vision/camera_radial.h"
#include "vekmath/vision/camera_radial_inverse.h"
#include "vekmath/vision/camera_xy_distortion.h"
#include "vekmath/vision/camera_st_map.h"
#include "vekmath/vision/camera_affine.h"
#include "vekmath/vision/camera_fisheye.h"
#include "vekmath/vision/camera_radial_card.h"
#include "vekmath/vision/camera_bspline.h"
#include "Pelmor/camera_fixed_corner.h"

#define VEK_CAMERA_MODEL_LIST(ROW)        \
    VEK_CAMERA_MODELS_LINEAR(ROW)         \
    VEK_CAMERA_MODELS_RADIAL(ROW)         \
    VEK_CAMERA_MODELS_RADIAL_INVERSE(ROW) \
    VEK_CAMERA_MODELS_XY_DISTORTION(ROW)  \
    VEK_CAMERA_MODELS_ST_MAP(ROW)         \
    VEK_CAMERA_MODELS_AFFINE(ROW)         \
    VEK_CAMERA_MODELS_FISHEYE(ROW)        \
    VEK_CAMERA_MODELS_RADIAL_CARD(ROW)   \
    VEK_CAMERA_MODELS_CUBIC_BSPLINE(ROW)  \
    VEK_CAMERA_MODELS_FIXED_CORNER(ROW)
