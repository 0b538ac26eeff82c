// The ST-map camera (type 15): a linear camera whose distortion is read from two images of (s, t) fractions of
// an image 2 x0 wide and 2 y0 high, interpolated bilinearly between map pixel centres; the distortion map takes
// undistorted positions to distorted ones, the undistortion map the other way.
#pragma once

#include "vekmath/vision/camera_model.h"

// The camera borrows both maps: copies, conversions and rebuilds point at the same images, which must outlive
// them unchanged. A map holds three elements per pixel (s, t, unused) of type us, f or d, centred on the
// principal point. A null map fails with VEK_ERR_FAILURE ("ST maps must be provided"); a map of another
// element type (VEK_ERR_ILLEGAL_IMAGE_TYPE), another element count (VEK_ERR_ILLEGAL_IMAGE_FORMAT) or without
// pixels (VEK_ERR_ILLEGAL_ARGUMENT) is refused; the common fields are then already written.
int vek_camera_build_ST_map(Vek_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                            Vek_Image* distortion_map, Vek_Image* undistortion_map);
int vek_cameraf_build_ST_map(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                             Vek_Image* distortion_map, Vek_Image* undistortion_map);

extern const Vek_CameraModel vek_camera_model_st_map;
#define VEK_CAMERA_MODELS_ST_MAP(ROW) ROW(VEK_CAMERA_ST_MAP, vek_camera_model_st_map)
