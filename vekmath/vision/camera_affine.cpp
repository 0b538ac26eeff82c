// The affine camera in both precisions: one template over the camera record.
#include "vekmath/vision/camera_affine.h"

#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/mat22.h"
#include "vekmath/linalg/mat23.h"
#include "vekmath/linalg/vec.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_model_ops.h"

namespace {

// Implements a linear camera with skew, whose image point is a 2x2 matrix and a translation
// applied to (x / z, y / z), in double and single precision. Building stores the fields together
// with the inverse matrix; projection reads the fields while back-projection uses the stored
// inverse, so a field changed without a rebuild makes the two directions disagree. Adding and
// removing distortion both just scale a point to third coordinate zh, singly or in vectorised
// runs. The model entry at the end ties the builders, the extra parameters and the runs to the
// camera type.
Vek_Vector2 point_of(double x, double y) { return vek_vec2_fill_s(x, y); }
Vek_Vector2_f point_of(float x, float y) { return vek_vec2f_fill_s(x, y); }

// The overloads let the template invert either precision under one name; s is the lower right
// element of the 3x3 matrix whose bottom row is (0, 0, s).
int invert23(const Vek_Matrix23* m, double s, Vek_Matrix23* inverse) {
    return vek_mat23_invert_q(m, s, inverse, nullptr);
}
int invert23(const Vek_Matrix23_f* m, float s, Vek_Matrix23_f* inverse) {
    return vek_mat23f_invert_q(m, s, inverse, nullptr);
}
bool invert22(const Vek_Matrix22* m, Vek_Matrix22* inverse) { return vek_mat22_invert(m, inverse, nullptr); }
bool invert22(const Vek_Matrix22_f* m, Vek_Matrix22_f* inverse) { return vek_mat22f_invert_q(m, inverse, nullptr); }

template <class Camera> struct Affine : Vek_CameraModelOps<Affine<Camera>, Camera> {
    using Base = Vek_CameraModelOps<Affine<Camera>, Camera>;
    using Base::fail;
    using Base::outside_unless_finite;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using Matrix23 = decltype(Camera{}.model.affine.inverse);
    using State = typename P::State;
    static constexpr bool single = std::is_same_v<Real, float>;

    static const char* module() { return single ? "vision\\cameraf_affine" : "vision\\camera_affine"; }

    static int set_common_fields(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0) {
        return vek_camera_set_common_fields(c, VEK_CAMERA_AFFINE, zh, fx, fy, x0, y0);
    }
    static int set_common_fields(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {
        return vek_cameraf_set_common_fields(c, VEK_CAMERA_AFFINE, zh, fx, fy, x0, y0);
    }

    // The inverse has A^-1 on the left and -A^-1 t / zh on the right. With fx = 2, fy = 4, no
    // skew, (x0, y0) = (10, 20) and zh = 2 its rows are (0.5, 0, -2.5) and (0, 0.25, -2.5). The
    // skew terms are stored before the inversion, so after a return of 0 the record can mix new
    // fields with an old inverse and needs a successful build before use.
    static int build(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real skew_xy, Real skew_yx,
                     const char* name) {
        if (!set_common_fields(c, zh, fx, fy, x0, y0)) {
            vek_err_pass(name, module(), __LINE__);
            return 0;
        }
        c->model.affine.skew_xy = skew_xy;
        c->model.affine.skew_yx = skew_yx;
        const Matrix23 m{fx, skew_xy, x0, skew_yx, fy, y0};
        Matrix23 inverse;
        if (zh != 0) {
            if (!invert23(&m, zh, &inverse)) {
                vek_err_pass(name, module(), __LINE__);
                return 0;
            }
        } else {
            // The 3x3 matrix is singular; its left block alone is inverted, and back-projection, the only
            // reader of the inverse, refuses zh = 0.
            const Matrix22 a{fx, skew_xy, skew_yx, fy};
            Matrix22 n;
            if (!invert22(&a, &n)) {
                vek_err_pass(name, module(), __LINE__);
                return 0;
            }
            inverse = Matrix23{n.xx, n.xy, 0, n.yx, n.yy, 0};
        }
        c->model.affine.inverse = inverse;
        Base::install(c);
        return 1;
    }

    // The image and both jacobians are written only after the checks have passed, so a failure
    // leaves them as they were, and image may be the same record as scene.
    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State*, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        const Vector3 s = *scene;
        if (s.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        Real x = s.x, y = s.y;
        if (s.z != 1) {
            x = s.x / s.z;
            y = s.y / s.z;
        }
        const auto& a = c->model.affine;
        const Vector3 q{c->x0 + c->fx * x + a.skew_xy * y, c->y0 + a.skew_yx * x + c->fy * y, c->zh};
        if (!outside_unless_finite(s, q, error, "point_project", __LINE__)) return 0;
        // The derivatives are taken with respect to (x / z, y / z), not the scene point itself; as
        // that mapping is linear they do not depend on the point.
        if (jacobian) *jacobian = Matrix22{c->fx, a.skew_xy, a.skew_yx, c->fy};
        if (camera_jacobian) {
            // Record 0 holds the derivatives of the image x and record 1 those of the image y,
            // each in the field of the parameter concerned: at (x, y) = (3, 5) record 0 gets fx =
            // 3, skew_xy = 5 and x0 = 1. The zeros are written too, so these fields need not be
            // cleared beforehand; the records' inverse is left untouched.
            Camera& row_x = camera_jacobian[0];
            Camera& row_y = camera_jacobian[1];
            row_x.type = row_y.type = VEK_CAMERA_AFFINE;
            row_x.fx = x, row_x.fy = 0, row_x.x0 = 1, row_x.y0 = 0, row_x.zh = 0;
            row_x.model.affine.skew_xy = y, row_x.model.affine.skew_yx = 0;
            row_y.fx = 0, row_y.fy = y, row_y.x0 = 0, row_y.y0 = 1, row_y.zh = 0;
            row_y.model.affine.skew_xy = 0, row_y.model.affine.skew_yx = x;
        }
        *image = q;
        return 1;
    }

    // A^-1 ((zh u / w, zh v / w) - t) through the stored inverse.
    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State*, int* error) {
        if (c->fx == 0 || c->fy == 0 || c->zh == 0)
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Vector3 p = *image;
        if (p.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Matrix23& n = c->model.affine.inverse;
        // The third column already holds the translation divided by zh, so one factor zh / p.z
        // scales the whole sum. With rows (0.5, 0, -2.5) and (0, 0.25, -2.5) and zh = 2, the point
        // (14, 28, 2) gives x = 2 (7 - 5) / 2 = 2 and y = 2 (7 - 5) / 2 = 2.
        const Vector3 q{c->zh * (n.xx * p.x + n.xy * p.y + n.xz * p.z) / p.z,
                        c->zh * (n.yx * p.x + n.yy * p.y + n.yz * p.z) / p.z, Real(1)};
        if (!outside_unless_finite(p, q, error, "point_backproject", __LINE__)) return 0;
        *scene = q;
        return 1;
    }

    // No distortion: the point brought to third coordinate zh.
    static int rescale(const Camera* c, const Vector3* in, Vector3* out, int* error, const char* name, int line) {
        const Vector3 p = *in;
        // With zh = 2 the point (3, 6, 4) becomes (1.5, 3, 2). The name and line come from the
        // calling operation, so an error is reported there and not here.
        if (p.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, name, line);
        const auto r = point_of(c->zh * p.x / p.z, c->zh * p.y / p.z);
        const Vector3 q{r.x, r.y, c->zh};
        if (!outside_unless_finite(p, q, error, name, line)) return 0;
        *out = q;
        return 1;
    }
    static int point_add_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return rescale(c, in, out, error, "point_add_distortion", __LINE__);
    }
    static int point_remove_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return rescale(c, in, out, error, "point_remove_distortion", __LINE__);
    }
};

using Single = Affine<Vek_Camera_f>;

#if defined(__SSE2__)
namespace lanes = vek_camera_lanes;

// Both distortion steps bring the point to third coordinate zh: (zh x / z, zh y / z, zh).
struct RescaleLanes {
    template <int G> static VEK_LANES_INLINE void lanes(const float& zh, float* px, float* py, float* pz,
                                                        int32_t* code) {
        const __m128 h = _mm_set1_ps(zh);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            const bool unit = lanes::unit_depth(Z);
            const __m128 x = lanes::over_depth(h, X, Z, unit);
            const __m128 y = lanes::over_depth(h, Y, Z, unit);
            const __m128 flat = _mm_cmpeq_ps(Z, _mm_setzero_ps());
            __m128i codes = lanes::set_code(_mm_setzero_si128(), flat, VEK_ERR_DIVISION_BY_ZERO);
            // A lane with z = 0 also divides to a non-finite value; masking it out keeps its
            // division code from being replaced, which matches the scalar order of checks.
            codes = lanes::set_code(codes, _mm_andnot_ps(flat, lanes::not_finite_from_finite(X, Y, Z, x, y, zh)),
                                    VEK_ERR_OUTSIDE_MODEL);
            lanes::store_group(g, px, py, pz, code, codes, x, y, zh, X, Y, Z);
        }
    }
};
#endif

struct AffineRuns {
    // One run serves both directions because adding and removing do the same arithmetic; that is
    // also why the fallback can use the adding operation for either.
    static void rescale(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                        int* code) {
#if defined(__SSE2__)
        lanes::run<2, RescaleLanes>(c->zh, n, x, y, z, active, code);
#else
        vek_camera_point_by_point<&Single::point_add_distortion>(c, n, x, y, z, active, code);
#endif
    }
    // The entries come in pairs, a single-point operation followed by its run, with removal first.
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion, &rescale, &Single::point_add_distortion,
                                           &rescale};
};

struct AffineModel {
    static constexpr Vek_CameraType type = VEK_CAMERA_AFFINE;
    static constexpr auto build = &vek_camera_build_affine;
    static constexpr auto buildf = &vek_cameraf_build_affine;
    template <class Camera> static auto params(const Camera& c) {
        // The order must match the last two builder parameters. Both have the same type, so a swap
        // would still compile and would transpose the skew terms on a rebuild.
        return std::make_tuple(c.model.affine.skew_xy, c.model.affine.skew_yx);
    }
};

} // namespace

#define VEK_CAMERA_AFFINE_BUILDERS(X)                     \
    X(vek_camera_build_affine, Vek_Camera, double)        \
    X(vek_cameraf_build_affine, Vek_Camera_f, float)
// The stringised name reaches build, so errors carry the name of the builder that was called.
#define VEK_CAMERA_AFFINE_DEFINE(name, Camera, Real)                                                          \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, Real skew_xy, Real skew_yx) {       \
        return Affine<Camera>::build(camera, zh, fx, fy, x0, y0, skew_xy, skew_yx, #name);                    \
    }
VEK_CAMERA_AFFINE_BUILDERS(VEK_CAMERA_AFFINE_DEFINE)
#undef VEK_CAMERA_AFFINE_DEFINE
#undef VEK_CAMERA_AFFINE_BUILDERS

const Vek_CameraModel vek_camera_model_affine =
    vek_camera_model_with_runs(vek_camera_model_hooks<AffineModel>(), &AffineRuns::runs);
