// What the model operations share: failure reporting through an error slot or the register, the line
// operations of a model that maps no lines, a run that calls a per-point operation point by point, and the
// rules of a distortion that moves nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_model.h"

// True when all three coordinates are finite.
template <class Vector3> inline bool vek_camera_finite(const Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A distortion factor within this of 1 moves no point by more than a rounding in either precision: it lies below
// half an ulp of 1 in double (2^-54) with room for the rounding of the factor's own terms, and far below single
// precision's.
constexpr double kVekCameraStillFactor = 0x1p-55;
// The same for work in single precision only: a term (D - 1) x within 2^-26 |x| stays below half an ulp of
// x (at least 2^-25 |x|) with room for its own rounding, so x + (D - 1) x and D x round to x there.
constexpr double kVekCameraStillFactorSingle = 0x1p-26;

// A point's distortion terms (the magnitudes of what its factor adds to 1) summed below this leave the factor at
// exactly 1 in the precision Real: half the gap from 1 to the next number below, halved again to spare the
// rounding of the terms and the radius a solve settles on, which lies that close to the point's own. Below it a
// solve would change nothing; at and above it the solve is needed, however small the radius. The same bounds as
// the still-lens rule's above, per point.
template <class Real> constexpr Real vek_camera_unit_terms() {
    return std::is_same_v<Real, float> ? Real(kVekCameraStillFactorSingle) : Real(kVekCameraStillFactor);
}

// A solve settles where what is left of its error, about its last Newton step, moves the point it finds by at
// most this share of the point's radius: two to four units in the last place of the precision Real. An
// iteration that stops short of that is finished (camera_radial.cpp, camera_xy_distortion.cpp).
template <class Real>
constexpr Real vek_camera_settled_share() {
    return std::is_same_v<Real, float> ? Real(0x1p-22) : Real(0x1p-51);
}

// A base over the model (which supplies module()) and its camera record. A distorting model also supplies
// without_coefficients(camera) and distortion_bound(camera, radius), a bound on |D - 1| over the disc of that
// normalised radius, D being the factor its distortion moves a point by.
template <class Model, class Camera> struct Vek_CameraModelOps {
    using Real = typename Vek_CameraPrecision<Camera>::Real;
    using Vector3 = typename Vek_CameraPrecision<Camera>::Vector3;

    // Installs the model's six operations in the record. A model that serves no lines has the refusals below
    // for its line operations.
    static void install(Camera* c) {
        c->point_project = &Model::point_project;
        c->point_backproject = &Model::point_backproject;
        c->point_add_distortion = &Model::point_add_distortion;
        c->point_remove_distortion = &Model::point_remove_distortion;
        c->line_project = &Model::line_project;
        c->line_backproject = &Model::line_backproject;
    }

    // The normalised coordinates (X / Z, Y / Z) of a scene point; a point at Z = 1 is taken as it is, bit for
    // bit. The caller has tested Z.
    static void perspective_divide(const Vector3& scene, Real* x, Real* y) {
        *x = scene.x;
        *y = scene.y;
        if (scene.z != 1) {
            *x = scene.x / scene.z;
            *y = scene.y / scene.z;
        }
    }

    // Without coefficients a point only comes to depth zh: the way through the normalised coordinates and back
    // would move it by a rounding. The caller has tested the point's depth.
    static int to_depth(const Camera* c, const Vector3* in, Vector3* out) {
        *out = Vector3{c->zh * in->x / in->z, c->zh * in->y / in->z, c->zh};
        return 1;
    }

    // True when the distortion moves no point within `radius` of the centre (in focal lengths) by more than a
    // rounding: without coefficients at any radius, else where the model's bound over the disc stays within
    // `still_factor` (a NaN bound does not).
    static bool moves_nothing_within(const Camera& c, double radius, double still_factor) {
        return Model::without_coefficients(c) || Model::distortion_bound(c, radius) <= still_factor;
    }
    // The same as the model record's hook (camera_model.h).
    static int moves_nothing_hook(const Camera* c, double radius, double still_factor) {
        return moves_nothing_within(*c, radius, still_factor);
    }

    // With an error slot the code goes there and nothing is registered.
    static int fail(int* error, int code, const char* name, int line) {
        if (error) {
            *error = code;
        } else {
            vek_err_raise(name, code, Model::module(), line);
        }
        return 0;
    }

    // A finite point must not come out as a point that is not finite (an overflow, a division by zero, a
    // function outside its domain): such a result lies outside the model.
    static int outside_unless_finite(const Vector3& in, const Vector3& out, int* error, const char* name,
                                     int line) {
        if (!vek_camera_finite(in) || vek_camera_finite(out)) return 1;
        return fail(error, VEK_ERR_OUTSIDE_MODEL, name, line);
    }

    // Back-projection of a model whose distortion is removed in image coordinates: remove it, then map the
    // undistorted point through the inverse camera matrix.
    template <class State>
    static int backproject_after_removal(const Camera* c, const Vector3* image, Vector3* scene, State* state,
                                         int* error) {
        using Real = decltype(c->zh);
        const Vector3 p = *image;
        Vector3 d;
        if (!Model::point_remove_distortion(c, &p, &d, state, error)) return 0;
        if (c->fx == 0 || c->fy == 0 || c->zh == 0)
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Vector3 q{(c->zh * d.x - c->x0 * d.z) / (c->fx * d.z), (c->zh * d.y - c->y0 * d.z) / (c->fy * d.z),
                        Real(1)};
        if (!outside_unless_finite(p, q, error, "point_backproject", __LINE__)) return 0;
        *scene = q;
        return 1;
    }

    // A distorting model maps no lines; a zero focal length or zh is reported before the refusal.
    static int line_project(const Camera* c, const Vector3*, Vector3*) {
        if (c->fx == 0 || c->fy == 0 || c->zh == 0)
            vek_err_raise("line_project", VEK_ERR_DIVISION_BY_ZERO, Model::module(), __LINE__);
        vek_err_raise("line_project", VEK_ERR_NOT_IMPLEMENTED, Model::module(), __LINE__);
        return 0;
    }
    static int line_backproject(const Camera*, const Vector3*, Vector3*) {
        vek_err_raise("line_backproject", VEK_ERR_NOT_IMPLEMENTED, Model::module(), __LINE__);
        return 0;
    }
};

// One point of a run through a per-point step `op(in, out, slot)` that behaves as a per-point operation called
// with an error slot and no state.
template <class Step>
void vek_camera_one_point(float* x, float* y, float* z, int* code, const Step& op) {
    Vek_Vector3_f p{*x, *y, *z};
    int slot = 0;
    if (op(&p, &p, &slot)) {
        *x = p.x, *y = p.y, *z = p.z;
        *code = 0;
    } else {
        // A failure that stored no code (the operation registered it) must not read as success.
        *code = slot ? slot : VEK_CAMERA_RUN_UNREPORTED;
    }
}

// A run made of calls to such a step.
template <class Step>
void vek_camera_each_point(int n, float* x, float* y, float* z, const uint8_t* active, int* code, const Step& op) {
    for (int i = 0; i < n; ++i)
        if (active[i]) vek_camera_one_point(&x[i], &y[i], &z[i], &code[i], op);
}

// The points of a run whose lanes' iteration found none (code VEK_ERR_OUTSIDE_MODEL or
// VEK_ERR_NO_DISTORTION_SOLUTION) taken again by the per-point operation `Op`, which finishes such solves: the
// run's results are then the operation's own. The lanes leave those points as they were.
template <int (*Op)(const Vek_Camera_f*, const Vek_Vector3_f*, Vek_Vector3_f*, Vek_PositionState_f*, int*)>
void vek_camera_finish_unsolved(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                                int* code) {
    for (int i = 0; i < n; ++i)
        if (active[i] && (code[i] == VEK_ERR_OUTSIDE_MODEL || code[i] == VEK_ERR_NO_DISTORTION_SOLUTION))
            vek_camera_one_point(
                &x[i], &y[i], &z[i], &code[i],
                [c](const Vek_Vector3_f* in, Vek_Vector3_f* out, int* slot) { return Op(c, in, out, nullptr, slot); });
}

// A run made of calls to the per-point operation `Op`, each with an error slot and no state.
template <int (*Op)(const Vek_Camera_f*, const Vek_Vector3_f*, Vek_Vector3_f*, Vek_PositionState_f*, int*)>
void vek_camera_point_by_point(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                               int* code) {
    vek_camera_each_point(n, x, y, z, active, code, [c](const Vek_Vector3_f* in, Vek_Vector3_f* out, int* slot) {
        return Op(c, in, out, nullptr, slot);
    });
}

// A run of a camera without coefficients goes point by point through the model's per-point operation `Op` (its
// removal unless said otherwise), which only brings each point to depth zh: the lanes' way through the normalised
// coordinates would move it by a rounding. True when it did.
template <class Model,
          int (*Op)(const Vek_Camera_f*, const Vek_Vector3_f*, Vek_Vector3_f*, Vek_PositionState_f*,
                    int*) = &Model::point_remove_distortion>
bool vek_camera_run_without_coefficients(const Vek_Camera_f* c, int n, float* x, float* y, float* z,
                                         const uint8_t* active, int* code) {
    if (!Model::without_coefficients(*c)) return false;
    vek_camera_point_by_point<Op>(c, n, x, y, z, active, code);
    return true;
}
