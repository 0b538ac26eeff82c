// The operations over all camera models: common-field setter, build by type, rebuild, comparison, whether the
// distortion moves nothing, and camera matrices, each written once for both precisions; models are reached
// through the list of camera_models.h.
#include "vekmath/vision/camera.h"

#include <cstdarg>

#include "vekmath/common/cpu_features.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_model.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/vision/camera_models.h"

// Routes work on a camera to the model that its type names. This lookup turns a type into a hook
// record, or null for an unlisted type, and build, rebuild, comparison, run selection and the
// distortion test all start from it. Dispatch then picks the hook and error names of the right
// precision, so each operation is one template behind two thin entry points. Camera matrices are
// the exception: they are assembled here from the record's own fields.
const Vek_CameraModel* vek_camera_model_of(int32_t type) {
    switch (type) {
#define VEK_CAMERA_MODEL_CASE(camera_type, hooks) \
    case camera_type:                             \
        return &hooks;
        // Expands to one case for each row of the model list, so a type listed twice does not
        // compile.
        VEK_CAMERA_MODEL_LIST(VEK_CAMERA_MODEL_CASE)
#undef VEK_CAMERA_MODEL_CASE
    default:
        return nullptr;
    }
}

namespace {

// A model's run, narrow or wide, for a camera whose installed point operation is the one the run stands for.
template <class Run, class Point>
Run run_of(const Vek_Camera_f* camera, Point installed, Point Vek_CameraRuns_f::*point, Run Vek_CameraRuns_f::*narrow,
           Run Vek_CameraRuns_f::*wide_run, bool wide) {
    const Vek_CameraModel* m = vek_camera_model_of(camera->type);
    const Vek_CameraRuns_f* runs = m ? m->runs_f : nullptr;
    // The type alone is not enough: a run is handed out only if the camera still carries the point
    // operation that the run stands for. A camera with another operation installed gets null.
    if (!runs || runs->*point != installed) return nullptr;
    // The wide run needs three things: the caller's request, a model that has one, and a processor
    // with AVX2. Otherwise the narrow run is returned, which is null if the model has none.
    return wide && runs->*wide_run && vek_cpu_has_avx2() ? runs->*wide_run : runs->*narrow;
}

} // namespace

Vek_CameraRun_f vek_cameraf_remove_distortion_run(const Vek_Camera_f* camera, bool wide) {
    return run_of(camera, camera->point_remove_distortion, &Vek_CameraRuns_f::remove_distortion_point,
                  &Vek_CameraRuns_f::remove_distortion, &Vek_CameraRuns_f::remove_distortion_wide, wide);
}
Vek_CameraRun_f vek_cameraf_add_distortion_run(const Vek_Camera_f* camera, bool wide) {
    return run_of(camera, camera->point_add_distortion, &Vek_CameraRuns_f::add_distortion_point,
                  &Vek_CameraRuns_f::add_distortion, &Vek_CameraRuns_f::add_distortion_wide, wide);
}
Vek_CameraRowRun_f vek_cameraf_add_distortion_row_run(const Vek_Camera_f* camera, bool wide) {
    // The row run is tied to the same point operation as the plain add-distortion run.
    return run_of(camera, camera->point_add_distortion, &Vek_CameraRuns_f::add_distortion_point,
                  &Vek_CameraRuns_f::add_distortion_row, &Vek_CameraRuns_f::add_distortion_row_wide, wide);
}

namespace {

constexpr const char* kModule = "vision\\camera";
constexpr const char* kModuleF = "vision\\cameraf";

// Per-precision names and the hooks of that precision.
template <class Camera> struct Dispatch;
template <> struct Dispatch<Vek_Camera> {
    static constexpr const char* module = kModule;
    static constexpr const char* set_common_fields = "vek_camera_set_common_fields";
    static constexpr const char* build_va = "vek_camera_build_va";
    static constexpr const char* internalize = "vek_camera_internalize";
    static constexpr const char* identical = "vek_camera_identical";
    // Null stands both for an unlisted type and for a model without this hook in this precision,
    // so callers need a single test.
    static auto build_hook(const Vek_CameraModel* m) { return m ? m->build_va : nullptr; }
    static auto internalize_hook(const Vek_CameraModel* m) { return m ? m->internalize : nullptr; }
    static auto identical_hook(const Vek_CameraModel* m) { return m ? m->identical : nullptr; }
};
template <> struct Dispatch<Vek_Camera_f> {
    static constexpr const char* module = kModuleF;
    static constexpr const char* set_common_fields = "vek_cameraf_set_common_fields";
    static constexpr const char* build_va = "vek_cameraf_build_va";
    static constexpr const char* internalize = "vek_cameraf_internalize";
    static constexpr const char* identical = "vek_cameraf_identical";
    static auto build_hook(const Vek_CameraModel* m) { return m ? m->buildf_va : nullptr; }
    static auto internalize_hook(const Vek_CameraModel* m) { return m ? m->internalizef : nullptr; }
    static auto identical_hook(const Vek_CameraModel* m) { return m ? m->identicalf : nullptr; }
};

template <class Camera, class Real>
int set_common_fields(Camera* c, Vek_CameraType type, Real zh, Real fx, Real fy, Real x0, Real y0) {
    // The test precedes every write, so a refused call leaves the record as it was. It is exact:
    // negative zero is refused too, while very small values pass.
    if (fx == 0 || fy == 0) {
        vek_err_raise(Dispatch<Camera>::set_common_fields, VEK_ERR_DIVISION_BY_ZERO, Dispatch<Camera>::module,
                      __LINE__);
        return 0;
    }
    c->type = type;
    c->zh = zh;
    c->fx = fx;
    c->fy = fy;
    c->x0 = x0;
    c->y0 = y0;
    // With fx = 800 and fy = 1000 this stores 1.25.
    c->fy_over_fx = fy / fx;
    return 1;
}

template <class Camera, class Real>
int build_va(Camera* c, Vek_CameraType type, Real zh, Real fx, Real fy, Real x0, Real y0, va_list* args) {
    using D = Dispatch<Camera>;
    const auto build = D::build_hook(vek_camera_model_of(type));
    if (!build) {
        vek_err_raise(D::build_va, VEK_ERR_ILLEGAL_TYPE, D::module, __LINE__);
        return 0;
    }
    // The argument list is handed on unread, because only the model's builder knows how many
    // parameters follow and of which types.
    if (!build(c, zh, fx, fy, x0, y0, args)) {
        vek_err_pass(D::build_va, D::module, __LINE__);
        return 0;
    }
    return 1;
}

template <class Camera> int internalize(Camera* c) {
    using D = Dispatch<Camera>;
    // Only the type is read here, not the operation pointers, so the record may come with those
    // unset; the type itself must already be right.
    const auto rebuild = D::internalize_hook(vek_camera_model_of(c->type));
    if (!rebuild) {
        vek_err_raise(D::internalize, VEK_ERR_ILLEGAL_TYPE, D::module, __LINE__);
        return 0;
    }
    if (!rebuild(c)) {
        vek_err_pass(D::internalize, D::module, __LINE__);
        return 0;
    }
    return 1;
}

template <class Camera> int identical(const Camera* a, const Camera* b) {
    using D = Dispatch<Camera>;
    if (a->type != b->type) return 0;
    // Plain floating-point comparison: a NaN in any of these fields makes a camera differ even
    // from itself, and 0 equals negative zero. The model's hook runs only when all five agree.
    if (!(a->zh == b->zh && a->fx == b->fx && a->fy == b->fy && a->x0 == b->x0 && a->y0 == b->y0)) return 0;
    const auto compare = D::identical_hook(vek_camera_model_of(a->type));
    if (!compare) {
        vek_err_raise(D::identical, VEK_ERR_ILLEGAL_TYPE, D::module, __LINE__);
        return 0;
    }
    const int result = compare(a, b);
    // The hook answers in three ways: positive for identical, 0 for different, and a negated error
    // code for failure. A result of -7 is raised as error 7 and reported as 0, so a failure reads
    // as not identical.
    if (result < 0) {
        vek_err_raise(D::identical, -result, D::module, __LINE__);
        return 0;
    }
    return result;
}

// The elements are listed row by row, with zh at the bottom right instead of a fixed 1.
template <class Matrix33, class Camera> Matrix33 camera_matrix(const Camera* c) {
    switch (c->type) {
    case VEK_CAMERA_CUBIC_BSPLINE:
    case VEK_CAMERA_CUBIC_BSPLINE_INV:
        // The stored matrix is returned as it stands, so a change made directly to fx or x0 does
        // not show in it.
        return c->model.bspline.camera_matrix;
    case VEK_CAMERA_AFFINE:
        return Matrix33{c->fx, c->model.affine.skew_xy, c->x0, c->model.affine.skew_yx, c->fy, c->y0,
                        0, 0, c->zh};
    default:
        return Matrix33{c->fx, 0, c->x0, 0, c->fy, c->y0, 0, 0, c->zh};
    }
}

template <class SquMatrix33, class Camera> SquMatrix33 camera_matrix_transposed(const Camera* c) {
    // The transpose is [fx, 0, 0; 0, fy, 0; x0, y0, zh], and its lower triangle is packed row by
    // row: fx, then 0 and fy, then x0, y0 and zh. The type is not consulted, so skew terms do not
    // appear.
    return SquMatrix33{c->fx, 0, c->fy, c->x0, c->y0, c->zh};
}

} // namespace

int vek_camera_set_common_fields(Vek_Camera* camera, Vek_CameraType type, double zh, double fx, double fy,
                                 double x0, double y0) {
    return set_common_fields(camera, type, zh, fx, fy, x0, y0);
}
int vek_cameraf_set_common_fields(Vek_Camera_f* camera, Vek_CameraType type, float zh, float fx, float fy,
                                  float x0, float y0) {
    return set_common_fields(camera, type, zh, fx, fy, x0, y0);
}

int vek_camera_build_va(Vek_Camera* camera, Vek_CameraType type, double zh, double fx, double fy, double x0,
                        double y0, ...) {
    va_list args;
    va_start(args, y0);
    // The list goes down by pointer and is closed here, in the function that started it, whether
    // or not the build succeeded.
    const int ok = build_va(camera, type, zh, fx, fy, x0, y0, &args);
    va_end(args);
    return ok;
}
int vek_cameraf_build_va(Vek_Camera_f* camera, Vek_CameraType type, float zh, float fx, float fy, float x0,
                         double y0, ...) {
    va_list args;
    va_start(args, y0);
    const int ok = build_va(camera, type, zh, fx, fy, x0, static_cast<float>(y0), &args);
    va_end(args);
    return ok;
}

int vek_camera_internalize(Vek_Camera* camera) { return internalize(camera); }
int vek_cameraf_internalize(Vek_Camera_f* camera) { return internalize(camera); }

int vek_camera_identical(const Vek_Camera* a, const Vek_Camera* b) { return identical(a, b); }
int vek_cameraf_identical(const Vek_Camera_f* a, const Vek_Camera_f* b) { return identical(a, b); }

int vek_camera_moves_nothing_within(const Vek_Camera* camera, double radius, Vek_CameraRounding rounding) {
    const Vek_CameraModel* m = vek_camera_model_of(camera->type);
    const double still_factor =
        rounding == VEK_CAMERA_ROUNDING_SINGLE ? kVekCameraStillFactorSingle : kVekCameraStillFactor;
    // A model without this hook, or an unlisted type, gives 0 and registers no error, so 0 means
    // only that stillness is not established.
    return m && m->moves_nothing_within ? m->moves_nothing_within(camera, radius, still_factor) : 0;
}

Vek_Matrix33 vek_camera_matrix_s(const Vek_Camera* camera) { return camera_matrix<Vek_Matrix33>(camera); }
Vek_SquMatrix33 vek_camera_matrixT_s(const Vek_Camera* camera) {
    return camera_matrix_transposed<Vek_SquMatrix33>(camera);
}
Vek_Matrix33_f vek_cameraf_matrix_s(const Vek_Camera_f* camera) { return camera_matrix<Vek_Matrix33_f>(camera); }
Vek_SquMatrix33_f vek_cameraf_matrixT_s(const Vek_Camera_f* camera) {
    return camera_matrix_transposed<Vek_SquMatrix33_f>(camera);
}
