// The camera record in both precisions, the camera types, the six operations every model installs, and the
// operations over all models: common-field setter, build by type, rebuild, comparison, camera matrices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekmath/linalg/fixed_records.h"

struct Vek_Image;
// The cubic B-spline cameras' weight grid and derived table; defined by the B-spline model, the record only
// points at them.
struct Vek_CubicBSplineWeights;
struct Vek_CubicBSplineTable;
struct Vek_CubicBSplineWeights_f;
struct Vek_CubicBSplineTable_f;

enum Vek_CameraType : int32_t {
    VEK_CAMERA_LINEAR = 0,
    VEK_CAMERA_RADIAL_DISTORTION_1 = 1,
    VEK_CAMERA_RADIAL_DISTORTION_2 = 2,
    VEK_CAMERA_RADIAL_DISTORTION_3 = 3,
    VEK_CAMERA_RADIAL_DISTORTION_1_INV = 4,
    VEK_CAMERA_STEREOGRAPHIC = 5,
    VEK_CAMERA_EQUIDISTANT = 6,
    VEK_CAMERA_SINE_LAW = 7,
    VEK_CAMERA_EQUI_SOLID_ANGLE = 8,
    VEK_CAMERA_XY_DISTORTION_4 = 9,
    VEK_CAMERA_FIXED_CORNER_WARP = 10,     // single precision only
    VEK_CAMERA_FIXED_CORNER_WARP_INV = 11, // single precision only
    VEK_CAMERA_CUBIC_BSPLINE = 12,
    VEK_CAMERA_CUBIC_BSPLINE_INV = 13,
    VEK_CAMERA_AFFINE = 14,
    VEK_CAMERA_ST_MAP = 15,
    VEK_CAMERA_RADIAL_NUKE_CARD = 16
};
static_assert(sizeof(Vek_CameraType) == 4, "camera types are stored as 32-bit signed integers");

// Carries the start of an inversion from one single-precision call to the next (fixed-corner cameras).
// The caller owns it and sets `valid` to zero before first use.
struct Vek_PositionState_f {
    int32_t valid;
    Vek_Vector3_f point;  // input image point of the last successful call
    Vek_Vector3_f result; // its normalised undistorted solution, z = 1
};

struct Vek_Camera;
struct Vek_Camera_f;

// The six operations. Each returns non-zero on success; the camera is only read; the output may be the input
// record. Error slot: null to have a failure registered, else the code is stored there and nothing registered.
// The double operations carry a position-state slot that no double model reads: pass null.
// The camera Jacobian, when given, points at two records (row x, row y).
typedef int (*Vek_CameraPointProject)(const Vek_Camera* camera, const Vek_Vector3* scene_point,
                                      Vek_Vector3* image_point, void* state, Vek_Matrix22* point_jacobian,
                                      Vek_Camera* camera_jacobian, int* error);
typedef int (*Vek_CameraPointBackproject)(const Vek_Camera* camera, const Vek_Vector3* image_point,
                                          Vek_Vector3* scene_point, void* state, int* error);
typedef int (*Vek_CameraPointAddDistortion)(const Vek_Camera* camera, const Vek_Vector3* undistorted,
                                            Vek_Vector3* distorted, void* state, int* error);
typedef int (*Vek_CameraPointRemoveDistortion)(const Vek_Camera* camera, const Vek_Vector3* distorted,
                                               Vek_Vector3* undistorted, void* state, int* error);
typedef int (*Vek_CameraLineProject)(const Vek_Camera* camera, const Vek_Vector3* scene_line,
                                     Vek_Vector3* image_line);
typedef int (*Vek_CameraLineBackproject)(const Vek_Camera* camera, const Vek_Vector3* image_line,
                                         Vek_Vector3* scene_line);

typedef int (*Vek_CameraPointProject_f)(const Vek_Camera_f* camera, const Vek_Vector3_f* scene_point,
                                        Vek_Vector3_f* image_point, Vek_PositionState_f* state,
                                        Vek_Matrix22_f* point_jacobian, Vek_Camera_f* camera_jacobian, int* error);
typedef int (*Vek_CameraPointBackproject_f)(const Vek_Camera_f* camera, const Vek_Vector3_f* image_point,
                                            Vek_Vector3_f* scene_point, Vek_PositionState_f* state, int* error);
typedef int (*Vek_CameraPointAddDistortion_f)(const Vek_Camera_f* camera, const Vek_Vector3_f* undistorted,
                                              Vek_Vector3_f* distorted, Vek_PositionState_f* state, int* error);
typedef int (*Vek_CameraPointRemoveDistortion_f)(const Vek_Camera_f* camera, const Vek_Vector3_f* distorted,
                                                 Vek_Vector3_f* undistorted, Vek_PositionState_f* state,
                                                 int* error);
typedef int (*Vek_CameraLineProject_f)(const Vek_Camera_f* camera, const Vek_Vector3_f* scene_line,
                                       Vek_Vector3_f* image_line);
typedef int (*Vek_CameraLineBackproject_f)(const Vek_Camera_f* camera, const Vek_Vector3_f* image_line,
                                           Vek_Vector3_f* scene_line);

// Parameter records of the models, each starting at the beginning of the model area, builder parameters first.
struct Vek_CameraRadial1Params { double K1, r2_limit, rd_limit, outer_slope, outer_offset; };
struct Vek_CameraRadial2Params { double K1, K2, r2_limit, rd_limit, outer_slope, outer_offset; };
struct Vek_CameraRadial3Params { double K1, K2, K3, r2_limit, rd_limit, outer_slope, outer_offset; };
struct Vek_CameraRadial1InvParams { double K1, rd2_limit, ru_limit, outer_slope, outer_offset; };
struct Vek_CameraXyDistortion4Params { double cxx, cxy, cyx, cyy; };
// A double record of the fixed-corner types only holds the coefficients (there is no double model).
struct Vek_CameraFixedCornerParams { double coefficients[12]; };
struct Vek_CameraCubicBSplineParams {
    double kxy, kyx, kzx, kzy; // camera-matrix elements divided by zh
    Vek_Matrix33 camera_matrix;
    Vek_Matrix33 inverse_camera_matrix;
    Vek_CubicBSplineWeights* weights;
    Vek_CubicBSplineTable* table;
};
struct Vek_CameraAffineParams { double skew_xy, skew_yx; Vek_Matrix23 inverse; };
struct Vek_CameraStMapParams { Vek_Image* distortion_map; Vek_Image* undistortion_map; };
struct Vek_CameraRadialCardParams { double K1, K2, K3; int32_t selector; };

struct Vek_CameraRadial1Params_f { float K1, r2_limit, rd_limit, outer_slope, outer_offset; };
struct Vek_CameraRadial2Params_f { float K1, K2, r2_limit, rd_limit, outer_slope, outer_offset; };
struct Vek_CameraRadial3Params_f { float K1, K2, K3, r2_limit, rd_limit, outer_slope, outer_offset; };
struct Vek_CameraRadial1InvParams_f { float K1, rd2_limit, ru_limit, outer_slope, outer_offset; };
struct Vek_CameraXyDistortion4Params_f { float cxx, cxy, cyx, cyy; };
struct Vek_CameraFixedCornerParams_f { float coefficients[12]; };
struct Vek_CameraCubicBSplineParams_f {
    float kxy, kyx, kzx, kzy;
    Vek_Matrix33_f camera_matrix;
    Vek_Matrix33_f inverse_camera_matrix;
    Vek_CubicBSplineWeights_f* weights;
    Vek_CubicBSplineTable_f* table;
};
struct Vek_CameraAffineParams_f { float skew_xy, skew_yx; Vek_Matrix23_f inverse; };
struct Vek_CameraStMapParams_f { Vek_Image* distortion_map; Vek_Image* undistortion_map; };
struct Vek_CameraRadialCardParams_f { float K1, K2, K3; int32_t selector; };

// The model-parameter area. `param` is the generic view of the first four reals, through which callers that
// fill a record field by field write the coefficients; `type` selects the member that holds.
union Vek_CameraModelArea {
    Vek_CameraCubicBSplineParams bspline; // the largest first: empty-brace initialisation zeroes the area
    double param[4];
    Vek_CameraRadial1Params radial1;
    Vek_CameraRadial2Params radial2;
    Vek_CameraRadial3Params radial3;
    Vek_CameraRadial1InvParams radial1_inv;
    Vek_CameraXyDistortion4Params xy4;
    Vek_CameraFixedCornerParams fixed_corner;
    Vek_CameraAffineParams affine;
    Vek_CameraStMapParams st_map;
    Vek_CameraRadialCardParams card;
};
union Vek_CameraModelArea_f {
    Vek_CameraCubicBSplineParams_f bspline; // the largest first: empty-brace initialisation zeroes the area
    float param[4];
    Vek_CameraRadial1Params_f radial1;
    Vek_CameraRadial2Params_f radial2;
    Vek_CameraRadial3Params_f radial3;
    Vek_CameraRadial1InvParams_f radial1_inv;
    Vek_CameraXyDistortion4Params_f xy4;
    Vek_CameraFixedCornerParams_f fixed_corner;
    Vek_CameraAffineParams_f affine;
    Vek_CameraStMapParams_f st_map;
    Vek_CameraRadialCardParams_f card;
};
// The B-spline record is the largest: the record layout stays the same whatever models are added.
static_assert(sizeof(Vek_CameraModelArea) == sizeof(Vek_CameraCubicBSplineParams), "model area size");
static_assert(sizeof(Vek_CameraModelArea_f) == sizeof(Vek_CameraCubicBSplineParams_f), "model area size");

struct Vek_Camera {
    Vek_CameraType type;
    double fx;
    double fy;
    double fy_over_fx; // written by the common-field setter, read by no operation
    double x0;
    double y0;
    double zh; // third coordinate of every image point produced, bottom-right of the camera matrix
    Vek_CameraModelArea model;
    Vek_CameraPointProject point_project;
    Vek_CameraPointBackproject point_backproject;
    Vek_CameraPointAddDistortion point_add_distortion;
    Vek_CameraPointRemoveDistortion point_remove_distortion;
    Vek_CameraLineProject line_project;
    Vek_CameraLineBackproject line_backproject;
};

struct Vek_Camera_f {
    Vek_CameraType type;
    float fx;
    float fy;
    float fy_over_fx;
    float x0;
    float y0;
    float zh;
    Vek_CameraModelArea_f model;
    Vek_CameraPointProject_f point_project;
    Vek_CameraPointBackproject_f point_backproject;
    Vek_CameraPointAddDistortion_f point_add_distortion;
    Vek_CameraPointRemoveDistortion_f point_remove_distortion;
    Vek_CameraLineProject_f line_project;
    Vek_CameraLineBackproject_f line_backproject;
};

// Records are copied between modules and precisions by value: the layout is fixed.
static_assert(sizeof(Vek_Camera) == 296 && offsetof(Vek_Camera, model) == 56, "double camera layout");
static_assert(sizeof(Vek_Camera_f) == 184 && offsetof(Vek_Camera_f, model) == 32, "single camera layout");

// Stores type, zh, fx, fy, x0, y0 and fy_over_fx; fx or fy exactly zero registers VEK_ERR_DIVISION_BY_ZERO and
// writes nothing. Every builder starts here.
int vek_camera_set_common_fields(Vek_Camera* camera, Vek_CameraType type, double zh, double fx, double fy,
                                 double x0, double y0);
int vek_cameraf_set_common_fields(Vek_Camera_f* camera, Vek_CameraType type, float zh, float fx, float fy,
                                  float x0, float y0);

// Builds a camera of a type chosen at run time. The variable arguments are the type's builder parameters in
// builder order: reals as double (also for the single-precision form), pointers as themselves, the radial card's
// selector as int. A type whose model is not built in is refused with VEK_ERR_ILLEGAL_TYPE.
// The single-precision form takes y0 as a double, because the parameter before the variable arguments must have
// a promoted type; y0 is rounded to float like the other reals.
int vek_camera_build_va(Vek_Camera* camera, Vek_CameraType type, double zh, double fx, double fy, double x0,
                        double y0, ...);
int vek_cameraf_build_va(Vek_Camera_f* camera, Vek_CameraType type, float zh, float fx, float fy, float x0,
                         double y0, ...);

// Re-runs the builder of the record's own type on its stored fields: makes a record filled field by field, or one
// whose operation pointers are not valid in this process, a working camera.
int vek_camera_internalize(Vek_Camera* camera);
int vek_cameraf_internalize(Vek_Camera_f* camera);

// Exact comparison of type, common fields and the model's parameters (never fy_over_fx, derived terms or
// operations). Non-zero when identical.
int vek_camera_identical(const Vek_Camera* a, const Vek_Camera* b);
int vek_cameraf_identical(const Vek_Camera_f* a, const Vek_Camera_f* b);

// The precision that work with a camera is done in, as far as roundings go.
enum Vek_CameraRounding : int32_t { VEK_CAMERA_ROUNDING_EITHER = 0, VEK_CAMERA_ROUNDING_SINGLE = 1 };

// Non-zero when the camera's distortion moves no point within `radius` of its centre, in focal lengths (the
// normalised radius), by more than a rounding of `rounding`: the linear camera, and a radial, inverse radial or
// x/y camera whose coefficients are all 0, at any radius; those three models elsewhere where their distortion
// term over the disc stays within 2^-55 for either precision, 2^-26 for single precision only (|K1| r^2 +
// |K2| r^4 + |K3| r^6; for the x/y model (|cxx| + |cxy| + |cyx| + |cyy|) r^2). Other models, and a radius the
// term is NaN for, are not said to.
int vek_camera_moves_nothing_within(const Vek_Camera* camera, double radius,
                                    Vek_CameraRounding rounding = VEK_CAMERA_ROUNDING_EITHER);

// The camera matrix (the stored one for the B-spline types, with the skew terms for the affine type) and the
// packed lower triangle of the transpose of [fx, 0, x0; 0, fy, y0; 0, 0, zh].
Vek_Matrix33 vek_camera_matrix_s(const Vek_Camera* camera);
Vek_SquMatrix33 vek_camera_matrixT_s(const Vek_Camera* camera);
Vek_Matrix33_f vek_cameraf_matrix_s(const Vek_Camera_f* camera);
Vek_SquMatrix33_f vek_cameraf_matrixT_s(const Vek_Camera_f* camera);

// How a model plugs in: its module defines a hook record (camera_model.h: the record, and a generator that
// derives every hook from the two builders and a parameter reader) and lists it as a row
// ROW(type, hook record) in the model list camera_models.h. Build by type, rebuild, comparison and the precision
// conversion dispatch through that list only; a type without a row is refused as unknown.
