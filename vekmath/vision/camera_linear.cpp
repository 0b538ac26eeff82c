// The linear camera in both precisions: one template per operation, instantiated for each record.
#include "vekmath/vision/camera_linear.h"

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_model_ops.h"

namespace {

// Maps points and lines between scene and image through a camera matrix without distortion, in
// double and single precision. A builder first has the common fields set, then installs the
// operations of this template in the record, so later calls go through the record's own pointers.
// The CRTP base supplies the installing, the divisions and the error reporting. For runs of
// single-precision points, one rescaling routine stands in for both distortion operations. The
// constant at the end joins builders, runs and the moves-nothing answer into the model's hook
// record.
template <class Camera> struct Linear : Vek_CameraModelOps<Linear<Camera>, Camera> {
    using Base = Vek_CameraModelOps<Linear<Camera>, Camera>;
    using Base::fail;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using State = typename P::State;

    static const char* module();

    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State*, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        // Must come before perspective_divide, which leaves the test of Z to its caller. On
        // failure the outputs stay untouched.
        if (scene->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        Real u, v;
        Base::perspective_divide(*scene, &u, &v);
        *image = Vector3{c->x0 + c->fx * u, c->y0 + c->fy * v, c->zh};
        // Derivatives of the image x and y by the normalised coordinates u and v, not by the scene
        // point.
        if (jacobian) *jacobian = Matrix22{c->fx, 0, 0, c->fy};
        // The caller provides two records, one for image x and one for image y. Only the type and
        // the five common fields are written. With fx = 100, x0 = 50 and scene X = 2, Z = 4, u is
        // 0.5 and x is 100; row_x then holds 0.5 for fx and 1 for x0.
        if (camera_jacobian) {
            Camera& row_x = camera_jacobian[0];
            Camera& row_y = camera_jacobian[1];
            row_x.type = row_y.type = VEK_CAMERA_LINEAR;
            row_x.fx = u, row_x.fy = 0, row_x.x0 = 1, row_x.y0 = 0, row_x.zh = 0;
            row_y.fx = 0, row_y.fy = v, row_y.x0 = 0, row_y.y0 = 1, row_y.zh = 0;
        }
        return 1;
    }

    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State*, int* error) {
        // zh is no divisor below, but at zero the camera matrix has no inverse and image x would
        // drop out of the result.
        if (c->fx == 0 || c->fy == 0 || c->zh == 0)
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Real x = image->x, y = image->y, z = image->z;
        if (z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        *scene = Vector3{(c->zh * x - c->x0 * z) / (c->fx * z), (c->zh * y - c->y0 * z) / (c->fy * z), Real(1)};
        return 1;
    }

    // Adding and removing distortion only bring the point to third coordinate zh: a camera without
    // coefficients, which moves nothing at any radius.
    static bool without_coefficients(const Camera&) { return true; }
    // Base::moves_nothing_within names this function, so it must exist, though
    // without_coefficients already settles the answer there.
    static double distortion_bound(const Camera&, double) { return 0; }
    // The caller hands in its own name and line, so a registered error points to the public
    // operation. The output may be the input itself, as in point-by-point runs, because to_depth
    // computes the whole vector before storing it.
    static int rescale(const Camera* c, const Vector3* in, Vector3* out, int* error, const char* name, int line) {
        if (in->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, name, line);
        return Base::to_depth(c, in, out);
    }
    static int point_add_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return rescale(c, in, out, error, "point_add_distortion", __LINE__);
    }
    static int point_remove_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return rescale(c, in, out, error, "point_remove_distortion", __LINE__);
    }

    // The inverse transpose of the camera matrix applied to the scene line.
    static int line_project(const Camera* c, const Vector3* scene, Vector3* image) {
        if (c->fx == 0 || c->fy == 0 || c->zh == 0) {
            vek_err_raise("line_project", VEK_ERR_DIVISION_BY_ZERO, module(), __LINE__);
            return 0;
        }
        // Solved from the top down, since d needs a and b. With fx = 2, fy = 4, x0 = y0 = zh = 1,
        // the scene line (2, 4, 5) gives a = 1, b = 1, d = 3; line_backproject turns that into (2,
        // 4, 5) again.
        const Real a = scene->x / c->fx;
        const Real b = scene->y / c->fy;
        const Real d = (scene->z - a * c->x0 - b * c->y0) / c->zh;
        *image = Vector3{a, b, d};
        return 1;
    }

    // The transpose of the camera matrix applied to the image line.
    static int line_backproject(const Camera* c, const Vector3* image, Vector3* scene) {
        // Nothing is divided here, so zero focal lengths need no test and the call cannot fail.
        const Real a = image->x, b = image->y, d = image->z;
        *scene = Vector3{c->fx * a, c->fy * b, c->x0 * a + c->y0 * b + c->zh * d};
        return 1;
    }
};

template <> const char* Linear<Vek_Camera>::module() { return "vision\\camera_linear"; }
template <> const char* Linear<Vek_Camera_f>::module() { return "vision\\cameraf_linear"; }

int set_common_fields(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0) {
    return vek_camera_set_common_fields(c, VEK_CAMERA_LINEAR, zh, fx, fy, x0, y0);
}
int set_common_fields(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {
    return vek_cameraf_set_common_fields(c, VEK_CAMERA_LINEAR, zh, fx, fy, x0, y0);
}

template <class Camera, class Real>
int build_linear(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, const char* name) {
    // The operations are installed only once the setter has accepted the fields.
    if (!set_common_fields(c, zh, fx, fy, x0, y0)) {
        vek_err_pass(name, Linear<Camera>::module(), __LINE__);
        return 0;
    }
    Linear<Camera>::install(c);
    return 1;
}

using Single = Linear<Vek_Camera_f>;

#if defined(__SSE2__)
// Adding or removing distortion in lanes: the point brought to third coordinate zh.
struct RescaleLanes {
    template <int G> static VEK_LANES_INLINE void lanes(const float& zh, float* px, float* py, float* pz,
                                                        int32_t* code) {
        namespace lanes = vek_camera_lanes;
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            // The comparison matches the scalar test z == 0: negative zero counts as zero, NaN
            // does not.
            const __m128 bad = _mm_cmpeq_ps(Z, _mm_setzero_ps()), h = _mm_set1_ps(zh);
            const __m128i codes = lanes::set_code(_mm_setzero_si128(), bad, VEK_ERR_DIVISION_BY_ZERO);
            // Multiplying by zh before dividing by Z keeps the order of to_depth, on which
            // bit-for-bit agreement with the per-point operation depends.
            lanes::store_group(g, px, py, pz, code, codes, _mm_div_ps(_mm_mul_ps(h, X), Z),
                               _mm_div_ps(_mm_mul_ps(h, Y), Z), zh, X, Y, Z);
        }
    }
};
#endif

struct LinearRuns {
    static void rescale(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                        int* code) {
#if defined(__SSE2__)
        vek_camera_lanes::run<2, RescaleLanes>(c->zh, n, x, y, z, active, code);
#else
        // The addition can serve removal runs too, because both operations go through the same
        // rescale.
        vek_camera_point_by_point<&Single::point_add_distortion>(c, n, x, y, z, active, code);
#endif
    }
    // Each run stands beside the per-point operation it replaces, which callers compare with the
    // record's installed pointer. The wide and row entries stay null.
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion, &rescale, &Single::point_add_distortion,
                                           &rescale};
};

struct LinearModel {
    static constexpr Vek_CameraType type = VEK_CAMERA_LINEAR;
    static constexpr auto build = &vek_camera_build_linear;
    static constexpr auto buildf = &vek_cameraf_build_linear;
    // The builders take nothing after y0, so the tuple is empty: no variable arguments are read,
    // and two linear cameras always compare as identical here, leaving the common fields to the
    // caller.
    template <class Camera> static std::tuple<> params(const Camera&) { return {}; }
};

} // namespace

#define VEK_LINEAR_BUILDERS(X)                       \
    X(vek_camera_build_linear, Vek_Camera, double)   \
    X(vek_cameraf_build_linear, Vek_Camera_f, float)
// The stringised name makes a failed build report the public builder that was called.
#define VEK_LINEAR_BUILDER(name, Camera, Real)                                  \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0) {     \
        return build_linear(camera, zh, fx, fy, x0, y0, #name);                 \
    }
VEK_LINEAR_BUILDERS(VEK_LINEAR_BUILDER)
#undef VEK_LINEAR_BUILDER
#undef VEK_LINEAR_BUILDERS

const Vek_CameraModel vek_camera_model_linear = vek_camera_model_moving_nothing(
    vek_camera_model_with_runs(vek_camera_model_hooks<LinearModel>(), &LinearRuns::runs),
    &Linear<Vek_Camera>::moves_nothing_hook);
