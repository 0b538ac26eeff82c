// The fixed-corner warp cameras: the warp and its inversion, the two types' operations from one template over
// the direction, and their hooks (single precision only; a double record converts through the warp's own
// conversion).
#include "Pelmor/camera_fixed_corner.h"

#include <cmath>

#include "Pelmor/camera_fixed_corner_runs.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_model_ops.h"

namespace {

// Maps points between scene rays and the image through a polynomial warp of the normalised
// coordinates, or through that warp's numerical inverse. gbFixedCornerWarp evaluates the closed
// form and its derivatives, and invert takes Newton steps on it until the update is small.
// FixedCorner fills a camera record with function pointers to one or the other: type 10 projects
// by evaluating and backprojects by solving, and type 11 does the reverse. Solving goes through
// solve, which reads and updates the caller's position state so that a nearby next point starts
// close to its answer. The hook tables at the end offer comparison, conversion and runs over many
// points.
constexpr const char* kModule10 = ".\\Pelmor\\cameraf_fixed_corner_warp";
constexpr const char* kModule11 = ".\\Pelmor\\cameraf_fixed_corner_warp_inv";

// The code goes either into the slot or to vek_err_raise, not both. The return is 0 either way, so
// a caller can report and leave in one return statement.
int fail_in(int* error, int code, const char* name, const char* module, int line) {
    if (error) *error = code;
    else vek_err_raise(name, code, module, line);
    return 0;
}

// The inversion, registering under the module of the camera type that calls it.
int invert(const Vek_Vector2_f& target, const float* c, Vek_Vector2_f* solution, const Vek_Vector2_f* start,
           int* error, const char* module) {
    static const char* const kName = "gbComputeUndistortedCoordinates";
    bool all_zero = true;
    for (int k = 0; k < 12; ++k) all_zero = all_zero && c[k] == 0;
    // With twelve zero coefficients the warp is the identity, so the target is its own solution. A
    // NaN coefficient compares unequal to 0 and goes through the iteration.
    if (all_zero) {
        *solution = target;
        return 1;
    }
    const float tu = target.x, tv = target.y;
    float U, V;
    if (start) {
        U = start->x;
        V = start->y;
    } else {
        // First-order guess: subtract the displacement found at the target itself. With c[3] = 0.1
        // as the only nonzero coefficient and target (0.5, 0), the warp gives (0.6, 0), so the
        // start is (0.4, 0).
        const Vek_Vector2_f w = gbFixedCornerWarp(c, tu, tv, nullptr);
        U = tu - (w.x - tu);
        V = tv - (w.y - tv);
    }
    Vek_Matrix22_f J;
    Vek_Vector2_f w = gbFixedCornerWarp(c, U, V, &J);
    float det = J.xx * J.yy - J.yx * J.xy;
    // The determinant divides both updates below, so an exact zero ends the solve with the start
    // as the last estimate. A NaN determinant passes this test and ends at the step limit.
    if (det == 0) {
        *solution = {U, V};
        return fail_in(error, VEK_ERR_OUTSIDE_MODEL, kName, module, __LINE__);
    }
    float rx = tu - w.x, ry = tv - w.y;
    for (int n = 1;; ++n) {
        // Cramer's rule for J * (dU, dV) = (rx, ry). Both updates use the residual and Jacobian of
        // the same estimate, which is why U may change before dV is formed.
        const float dU = (rx * J.yy - ry * J.xy) / det;
        U = U + dU;
        const float dV = (ry * J.xx - rx * J.yx) / det;
        V = V + dV;
        // The sum is taken in double. A small update is accepted from the sixth step on, and the
        // SSE2 lanes apply the same rule, so a change to either number has to be made in both
        // places to keep their results equal.
        if (double(std::fabs(dU)) + double(std::fabs(dV)) < 1e-4 && n >= 6) {
            *solution = {U, V};
            return 1;
        }
        // Placed after the convergence test, so step 101 is applied and may still succeed before
        // the solve gives up. NaN updates end here too, because a comparison with NaN is false.
        if (n > 100) {
            *solution = {U, V};
            return fail_in(error, VEK_ERR_OUTSIDE_MODEL, kName, module, __LINE__);
        }
        // The Jacobian is taken afresh at every new estimate, together with the residual, so the
        // next step never mixes values from two positions.
        w = gbFixedCornerWarp(c, U, V, &J);
        det = J.xx * J.yy - J.yx * J.xy;
        rx = tu - w.x;
        ry = tv - w.y;
        if (det == 0) {
            *solution = {U, V};
            return fail_in(error, VEK_ERR_OUTSIDE_MODEL, kName, module, __LINE__);
        }
    }
}

// Inverse chooses the camera type, the module name and, for each operation, whether the warp is
// evaluated or solved. The operations are static functions because the camera record stores their
// plain addresses.
template <bool Inverse> struct FixedCorner : Vek_CameraModelOps<FixedCorner<Inverse>, Vek_Camera_f> {
    using Base = Vek_CameraModelOps<FixedCorner<Inverse>, Vek_Camera_f>;
    using Base::outside_unless_finite;
    using V3 = Vek_Vector3_f;
    using V2 = Vek_Vector2_f;
    static constexpr Vek_CameraType type = Inverse ? VEK_CAMERA_FIXED_CORNER_WARP_INV : VEK_CAMERA_FIXED_CORNER_WARP;
    static const char* module() { return Inverse ? kModule11 : kModule10; }
    static constexpr const char* kProject = Inverse ? "gbPointProject " : "gbPointProject";

    static int fail(int* error, int code, const char* name, int line) {
        return fail_in(error, code, name, module(), line);
    }

    static int build(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0, const float coefficients[12],
                     const char* name) {
        // A refusal here returns before the coefficients and the function pointers are written, so
        // after a failed build the record must not be used as a camera.
        if (!vek_cameraf_set_common_fields(c, type, zh, fx, fy, x0, y0)) {
            vek_err_pass(name, module(), __LINE__);
            return 0;
        }
        for (int k = 0; k < 12; ++k) c->model.fixed_corner.coefficients[k] = coefficients[k];
        c->point_project = &point_project;
        c->point_backproject = &point_backproject;
        // The character changes only the name under which errors are reported. Adding and removing
        // distortion share one body per direction, so the two types can swap them without a copy.
        c->point_add_distortion = Inverse ? &inverse_distortion<'a'> : &forward_distortion<'a'>;
        c->point_remove_distortion = Inverse ? &forward_distortion<'r'> : &inverse_distortion<'r'>;
        c->line_project = &line_project;
        c->line_backproject = &line_backproject;
        return 1;
    }

    static const float* coefficients(const Vek_Camera_f* c) { return c->model.fixed_corner.coefficients; }

    // Normalised coordinates of an image point.
    static V2 normalised(const Vek_Camera_f* c, const V3& p) {
        // Undoes image_of in homogeneous form, for any nonzero p.z. With zh = 1, fx = 100 and x0 =
        // 50, both (75, y, 1) and (150, y, 2) give x = 0.25, as 25 / 100 and 50 / 200.
        return {(c->zh * p.x - c->x0 * p.z) / (c->fx * p.z), (c->zh * p.y - c->y0 * p.z) / (c->fy * p.z)};
    }

    // Solves W(U, V) = target, first from the state's last solution, then from the first-order guess. The
    // state records the solution for the next point.
    static int solve(const Vek_Camera_f* c, const V3& input, const V2& target, V2* solution,
                     Vek_PositionState_f* state, int* error, const char* name) {
        bool ok = false;
        if (state && state->valid) {
            // A copy of the recorded solution: the state itself is not touched until a solve has
            // succeeded.
            const V2 start{state->result.x, state->result.y};
            ok = invert(target, coefficients(c), solution, &start, error, module());
        }
        // A start from an earlier point may lie too far away, so its failure is not final: the
        // point is solved again from the first-order guess, and that result decides.
        if (!ok) ok = invert(target, coefficients(c), solution, nullptr, error, module());
        if (!ok) {
            if (!error) vek_err_pass(name, module(), __LINE__);
            return 0;
        }
        // Reached on success only, so a failed point leaves the previous solution in place as the
        // start for the next one.
        if (state) {
            state->point = input;
            state->result = {solution->x, solution->y, 1.0f};
            state->valid = 1;
        }
        return 1;
    }

    // The third coordinate is zh rather than 1, which is the scale that normalised divides out
    // again.
    static V3 image_of(const Vek_Camera_f* c, const V2& m) { return {m.x * c->fx + c->x0, m.y * c->fy + c->y0, c->zh}; }

    static int point_project(const Vek_Camera_f* c, const V3* scene, V3* image, Vek_PositionState_f* state,
                             Vek_Matrix22_f* jacobian, Vek_Camera_f* camera_jacobian, int* error) {
        const V3 s = *scene;
        // The test of the intrinsics belongs to the solving direction: here for type 11, in
        // point_backproject for type 10.
        if (Inverse && (c->fx == 0 || c->fy == 0 || c->zh == 0))
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, kProject, __LINE__);
        if (s.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, kProject, __LINE__);
        // At depth 1 the division would return its numerator unchanged, so it is skipped.
        const float u = s.z == 1 ? s.x : s.x / s.z, v = s.z == 1 ? s.y : s.y / s.z;
        if constexpr (Inverse) {
            // The Jacobian arguments are left as they are.
            V2 q;
            if (!solve(c, s, V2{u, v}, &q, state, error, kProject)) return 0;
            const V3 out = image_of(c, q);
            // The output is written only after this check, so a call that fails leaves the
            // caller's point as it was.
            if (!outside_unless_finite(s, out, error, kProject, __LINE__)) return 0;
            *image = out;
            return 1;
        } else {
            Vek_Matrix22_f J;
            const V2 w = gbFixedCornerWarp(coefficients(c), u, v, &J);
            const V3 out = image_of(c, w);
            if (!outside_unless_finite(s, out, error, kProject, __LINE__)) return 0;
            // Chain rule: image_of multiplies the warp's x by fx and its y by fy, so each row of
            // the warp's Jacobian takes its own factor. The derivatives are with respect to u and
            // v, after the division by depth.
            if (jacobian) *jacobian = {c->fx * J.xx, c->fx * J.xy, c->fy * J.yx, c->fy * J.yy};
            if (camera_jacobian) write_camera_jacobian(c, u, v, w, camera_jacobian);
            *image = out;
            return 1;
        }
    }

    // Needs room for two records: rows[0] receives the derivatives of image x and rows[1] those of
    // image y, each in the field of the parameter it belongs to.
    static void write_camera_jacobian(const Vek_Camera_f* c, float u, float v, const V2& w, Vek_Camera_f* rows) {
        const float bu = 0.25f - u * u, bv = 0.25f - v * v;
        Vek_Camera_f& rx = rows[0];
        Vek_Camera_f& ry = rows[1];
        rx.type = ry.type = type;
        // The zh entries are 0 because zh appears only in the third image coordinate, not in x or
        // y.
        rx.fx = w.x, rx.fy = 0, rx.x0 = 1, rx.y0 = 0, rx.zh = 0;
        ry.fx = 0, ry.fy = w.y, ry.x0 = 0, ry.y0 = 1, ry.zh = 0;
        float* a = rx.model.fixed_corner.coefficients;
        float* b = ry.model.fixed_corner.coefficients;
        const float fx = c->fx, fy = c->fy;
        // The warp is linear in its coefficients, so each entry is fx times that coefficient's
        // factor in gbFixedCornerWarp. At u = 0.5, v = 0, bv is 0.25, which gives a[3] = 4 * fx *
        // 1 * 0.25 = fx and a[1] = 0. These terms must follow any change to the warp.
        a[1] = 4 * fx * (0.5f - u) * bv, a[3] = 4 * fx * (0.5f + u) * bv;
        a[4] = 4 * fx * (0.5f - v) * bu, a[6] = 4 * fx * (0.5f + v) * bu;
        a[8] = fx * u * bu, a[9] = fx * v * bv;
        a[0] = a[2] = a[5] = a[7] = a[10] = a[11] = 0;
        b[0] = 4 * fy * (0.5f - u) * bv, b[2] = 4 * fy * (0.5f + u) * bv;
        b[5] = 4 * fy * (0.5f - v) * bu, b[7] = 4 * fy * (0.5f + v) * bu;
        b[10] = fy * u * bu, b[11] = fy * v * bv;
        b[1] = b[3] = b[4] = b[6] = b[8] = b[9] = 0;
    }

    static int point_backproject(const Vek_Camera_f* c, const V3* image, V3* scene, Vek_PositionState_f* state,
                                 int* error) {
        const V3 p = *image;
        if (!Inverse && (c->fx == 0 || c->fy == 0 || c->zh == 0))
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "gbPointBackproject", __LINE__);
        if (p.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "gbPointBackproject", __LINE__);
        const V2 n = normalised(c, p);
        V2 q;
        if constexpr (Inverse) {
            // Evaluating needs no starting point, so type 11 neither reads nor updates the state
            // here.
            q = gbFixedCornerWarp(coefficients(c), n.x, n.y, nullptr);
        } else {
            if (!solve(c, p, n, &q, state, error, "gbPointBackproject")) return 0;
        }
        // The result is a point on the plane z = 1, a direction without depth.
        const V3 out{q.x, q.y, 1.0f};
        if (!outside_unless_finite(p, out, error, "gbPointBackproject", __LINE__)) return 0;
        *scene = out;
        return 1;
    }

    static constexpr const char* distortion_name(char op) {
        return op == 'a' ? "gbPointAddDistortion" : "gbPointRemoveDistortion";
    }

    // Type 10 adding, type 11 removing distortion: the warp of the point's normalised coordinates.
    template <char Op>
    static int forward_distortion(const Vek_Camera_f* c, const V3* in, V3* out, Vek_PositionState_f*, int* error) {
        // The input is copied first, so in and out may be the same point.
        const V3 p = *in;
        if (p.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, distortion_name(Op), __LINE__);
        // Divides by depth before subtracting the principal point, unlike normalised. The two
        // agree algebraically but may round differently, and the forward SSE2 lanes repeat this
        // order, so replacing it with normalised could change the last bits.
        const float xh = c->zh * p.x / p.z, yh = c->zh * p.y / p.z;
        const float u = (xh - c->x0) / c->fx, v = (yh - c->y0) / c->fy;
        const V3 q = image_of(c, gbFixedCornerWarp(coefficients(c), u, v, nullptr));
        if (!outside_unless_finite(p, q, error, distortion_name(Op), __LINE__)) return 0;
        *out = q;
        return 1;
    }

    // Type 10 removing, type 11 adding distortion: the inverse warp.
    template <char Op>
    static int inverse_distortion(const Vek_Camera_f* c, const V3* in, V3* out, Vek_PositionState_f* state,
                                  int* error) {
        const V3 p = *in;
        if (p.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, distortion_name(Op), __LINE__);
        V2 q;
        // The unreduced point p goes along with its normalised target because the state records
        // the input as the caller gave it.
        if (!solve(c, p, normalised(c, p), &q, state, error, distortion_name(Op))) return 0;
        const V3 r = image_of(c, q);
        if (!outside_unless_finite(p, r, error, distortion_name(Op), __LINE__)) return 0;
        *out = r;
        return 1;
    }

    static int line_project(const Vek_Camera_f* c, const V3*, V3*) {
        if (c->fx == 0 || c->fy == 0 || c->zh == 0) {
            vek_err_raise("gbLineProject", VEK_ERR_DIVISION_BY_ZERO, module(), __LINE__);
            // Type 10 stops at the division error, while type 11 goes on to raise the
            // not-implemented code as well. Both return 0.
            if (!Inverse) return 0;
        }
        vek_err_raise("gbLineProject", VEK_ERR_NOT_IMPLEMENTED, module(), __LINE__);
        return 0;
    }
    static int line_backproject(const Vek_Camera_f*, const V3*, V3*) {
        vek_err_raise("gbLineBackproject", VEK_ERR_NOT_IMPLEMENTED, module(), __LINE__);
        return 0;
    }
};

// ---- Hooks: no build by type or rebuild in either precision; comparison of the twelve coefficients; the
// warp's conversion from a double record that holds them.

template <class Camera> int identical(const Camera* a, const Camera* b) {
    // Compares the coefficients alone. A NaN makes a camera differ even from itself, while 0 and
    // -0 count as equal.
    for (int k = 0; k < 12; ++k)
        if (!(a->model.fixed_corner.coefficients[k] == b->model.fixed_corner.coefficients[k])) return 0;
    return 1;
}

template <bool Inverse>
int to_single(const Vek_Camera* s, Vek_Camera_f* t, Vek_CubicBSplineWeights_f**, Vek_CubicBSplineTable_f**,
              Vek_CameraConvertFault* fault) {
    // A zero code tells the caller that a failure below has already been reported by build, so it
    // only needs to be passed on.
    fault->code = 0;
    float c[12];
    // Narrowed before the build, so the inversion's test for twelve zeros sees the float values: a
    // double too small for a float becomes 0 here.
    for (int k = 0; k < 12; ++k) c[k] = float(s->model.fixed_corner.coefficients[k]);
    return FixedCorner<Inverse>::build(t, float(s->zh), float(s->fx), float(s->fy), float(s->x0), float(s->y0), c,
                                       Inverse ? "gbCameraBuildFixedCornerWarpInv_f"
                                               : "gbCameraBuildFixedCornerWarp_f");
}

// Runs of the distortion operations for the warp, each point as its operation maps it (no state): SSE2 lanes
// where the machine has them.
template <bool Inverse> struct Runs {
    using F = FixedCorner<Inverse>;
    // Must name the same functions that build stores in the record, or a run would map points
    // differently from a single call.
    static constexpr auto add_point =
        Inverse ? &F::template inverse_distortion<'a'> : &F::template forward_distortion<'a'>;
    static constexpr auto remove_point =
        Inverse ? &F::template forward_distortion<'r'> : &F::template inverse_distortion<'r'>;
#if defined(__SSE2__)
    static constexpr Vek_CameraRun_f remove = Inverse ? &fixed_corner_runs::forward : &fixed_corner_runs::inverse;
    static constexpr Vek_CameraRun_f add = Inverse ? &fixed_corner_runs::inverse : &fixed_corner_runs::forward;
#else
    static void remove(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                       int* code) {
        vek_camera_point_by_point<remove_point>(c, n, x, y, z, active, code);
    }
    static void add(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
        vek_camera_point_by_point<add_point>(c, n, x, y, z, active, code);
    }
#endif
    // The initialisers go by position: the removing pair comes first, then the adding pair, each
    // as the point function followed by its run.
    static constexpr Vek_CameraRuns_f value{remove_point, remove, add_point, add};
};

template <bool Inverse> constexpr Vek_CameraModel hooks() {
    // Also by position, so the entries must keep the field order of Vek_CameraModel. The 1 marks
    // the type as single precision only: the general conversion refuses it, and
    // gbCamerafFromCamera alone calls the to_single entry.
    return Vek_CameraModel{FixedCorner<Inverse>::type,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           &identical<Vek_Camera>,
                           &identical<Vek_Camera_f>,
                           &to_single<Inverse>,
                           nullptr,
                           1,
                           &Runs<Inverse>::value};
}

} // namespace

// bu vanishes at u = -0.5 and 0.5 and bv at v = -0.5 and 0.5, so at the four corners every added
// term is 0 and W(u, v) = (u, v).
Vek_Vector2_f gbFixedCornerWarp(const float c[12], float u, float v, Vek_Matrix22_f* jacobian) {
    const float bu = 0.25f - u * u, bv = 0.25f - v * v;
    // Blends the displacements of opposite edges linearly: at u = 0.5 only c[3] counts in ax, at u
    // = -0.5 only c[1].
    const float ax = (0.5f + u) * c[3] + (0.5f - u) * c[1], cx = (0.5f + v) * c[6] + (0.5f - v) * c[4];
    const float ay = (0.5f + u) * c[2] + (0.5f - u) * c[0], cy = (0.5f + v) * c[7] + (0.5f - v) * c[5];
    // The factor 4 cancels the 0.25 peak of bu and bv, so c[0] to c[7] are plain displacements. At
    // (0.5, 0), bu = 0 and bv = 0.25, and the result is (0.5 + c[3], c[2]).
    const Vek_Vector2_f w{u + 4 * (ax * bv + cx * bu) + c[8] * u * bu + c[9] * v * bv,
                          v + 4 * (ay * bv + cy * bu) + c[10] * u * bu + c[11] * v * bv};
    if (jacobian) {
        // Derivatives of the cubic terms: u * bu = 0.25 * u - u^3 gives 0.25 - 3 * u^2, and
        // likewise for v.
        const float su = 0.25f - 3 * u * u, sv = 0.25f - 3 * v * v;
        jacobian->xx = 1 + 4 * ((c[3] - c[1]) * bv - 2 * u * cx) + c[8] * su;
        jacobian->xy = 4 * ((c[6] - c[4]) * bu - 2 * v * ax) + c[9] * sv;
        jacobian->yx = 4 * ((c[2] - c[0]) * bv - 2 * u * cy) + c[10] * su;
        jacobian->yy = 1 + 4 * ((c[7] - c[5]) * bu - 2 * v * ay) + c[11] * sv;
    }
    return w;
}

int gbComputeUndistortedCoordinates(const Vek_Vector2_f* target, const float coefficients[12],
                                    Vek_Vector2_f* solution, const Vek_Vector2_f* start, int* error) {
    // Failures are registered under the type 10 module, as this entry has no camera to tell the
    // types apart.
    return invert(*target, coefficients, solution, start, error, kModule10);
}

int gbCameraBuildFixedCornerWarp_f(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0, float c0,
                                   float c1, float c2, float c3, float c4, float c5, float c6, float c7, float c8,
                                   float c9, float c10, float c11) {
    const float c[12] = {c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11};
    return FixedCorner<false>::build(camera, zh, fx, fy, x0, y0, c, "gbCameraBuildFixedCornerWarp_f");
}
int gbCameraBuildFixedCornerWarpInv_f(Vek_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                      float c0, float c1, float c2, float c3, float c4, float c5, float c6, float c7,
                                      float c8, float c9, float c10, float c11) {
    const float c[12] = {c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11};
    return FixedCorner<true>::build(camera, zh, fx, fy, x0, y0, c, "gbCameraBuildFixedCornerWarpInv_f");
}

// A const at namespace scope has internal linkage by default. The extern declarations in the
// header are what make these two visible to the model list.
const Vek_CameraModel vek_camera_model_fixed_corner_warp = hooks<false>();
const Vek_CameraModel vek_camera_model_fixed_corner_warp_inv = hooks<true>();
