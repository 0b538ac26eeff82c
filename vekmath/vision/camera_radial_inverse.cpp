// The inverse one-parameter radial camera in both precisions: one template over the camera record.
#include "vekmath/vision/camera_radial_inverse.h"

#include <cmath>

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/vision/camera_radial_detail.h"
#include "vekmath/vision/camera_radius_memo.h"

namespace {

using vek_radial_detail::FastCubicF;
using vek_radial_detail::Numbers;
using vek_radial_detail::PlainCubic;

template <class Camera> struct RadialInverse : Vek_CameraModelOps<RadialInverse<Camera>, Camera> {
    using Base = Vek_CameraModelOps<RadialInverse<Camera>, Camera>;
    using Base::fail;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using State = typename P::State;
    using Num = Numbers<Real>;

    // Splits the precisions at compile time: it picks how compute_distortion calls the cubic and
    // switches off the removal's limit test.
    static constexpr bool single = std::is_same_v<Real, float>;

    static const char* module() {
        return single ? "vision\\cameraf_radial_dist1_inv" : "vision\\camera_radial_dist1_inv";
    }

    static auto& area(Camera& c) { return c.model.radial1_inv; }
    static const auto& area(const Camera& c) { return c.model.radial1_inv; }

    // An exact comparison: a coefficient however small still counts as one, and compute_distortion
    // then decides by radius whether it matters.
    static bool without_coefficients(const Camera& c) { return area(c).K1 == 0; }
    // |D - 1| within normalised radius r, of the removal's D = 1 + K1 r^2 and so of the addition's.
    static double distortion_bound(const Camera& c, double radius) {
        // K1 is widened first, so the float camera's bound is formed in double too. K1 = -0.2 at
        // radius 0.5 gives 0.05.
        return std::fabs(double(area(c).K1)) * (radius * radius);
    }

    // Writes the camera's parameters and derives from K1 the limits that the operations test. For
    // K1 < 0 the map r_d + K1 r_d^3 turns back where 1 + 3 K1 r_d^2 = 0; the limit is set at
    // 0.9025 of that squared radius, 0.95 of the radius itself. For K1 > 0 the map rises
    // throughout and needs no limit.
    static int build(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1) {
        c->type = VEK_CAMERA_RADIAL_DISTORTION_1_INV;
        c->zh = zh;
        c->fx = fx;
        c->fy = fy;
        c->x0 = x0;
        c->y0 = y0;
        auto& a = area(*c);
        a.K1 = K1;
        // A limit beyond the precision's range (a coefficient near 0) is no limit: no radius reaches it.
        if (K1 < 0 && std::isfinite(Num::one_parameter_limit / K1)) {
            // The limit and the tangent to the map there. K1 = -0.25 gives rd2_limit = 1.2033, s =
            // 1.0970, ru_limit = 0.6992 * 1.0970 = 0.7670, outer_slope = 1 - 0.9025 = 0.0975 and
            // outer_offset = 0.7670 - 0.1070 = 0.6600. The order matters, as each value is built
            // from the ones before it.
            a.rd2_limit = Num::one_parameter_limit / K1;
            const Real s = Num::root(a.rd2_limit);
            a.ru_limit = (1 + K1 * a.rd2_limit) * s;
            a.outer_slope = 1 + 3 * a.rd2_limit * K1;
            a.outer_offset = a.ru_limit - a.outer_slope * s;
        } else {
            // With the largest finite value here the limit tests stay false for finite radii, so
            // the operations need no separate flag for a camera without a limit.
            a.rd2_limit = a.ru_limit = a.outer_slope = a.outer_offset = Num::no_limit;
        }
        Base::install(c);
        return 1;
    }

    // The factor f = r_u / r_d of the undistorted normalised point (x_u, y_u); `cubic` solves the cubic.
    template <class Cubic>
    static int compute_distortion(const Camera* c, Real x_u, Real y_u, Real* factor, int* error, const Cubic& cubic) {
        // The tests run from cheap to costly, and the cubic is reached only between the small
        // radius and the limit. A radius that is NaN makes each comparison false and so goes on to
        // the cubic when K1 is not 0.
        const auto& a = area(*c);
        const Real r_u = Num::root(x_u * x_u + y_u * y_u);
        if (without_coefficients(*c) || vek_radial_detail::unit_factor(r_u, std::fabs(a.K1) * (r_u * r_u))) {
            *factor = 1;
            return 1;
        }
        // Beyond the limit the map is replaced by its tangent r_u = outer_slope r_d +
        // outer_offset; solved for r_d, this makes r_u / r_d the quotient below. It meets the
        // cubic at the limit: for K1 = -0.25, 0.7670 * 0.0975 / (0.7670 - 0.6600) is about 0.699,
        // which is 1 + K1 rd2_limit.
        if (r_u > a.ru_limit) {
            *factor = r_u * a.outer_slope / (r_u - a.outer_offset);
            return 1;
        }
        // K1 r^3 + r - r_u = 0, in double.
        bool solved;
        // This has to be a compile-time branch: FastCubicF and MemoCubic offer factor() on a float
        // but no root(), so the other branch would not compile with them.
        if constexpr (single) {
            solved = cubic.factor(static_cast<double>(r_u), factor);
        } else {
            // The double camera takes the root itself and forms the factor here, without the
            // rounding of r^2 to float that the single-precision factor contains.
            double r = 0;
            solved = cubic.root(r_u, &r);
            if (solved) *factor = 1 + a.K1 * (r * r);
        }
        if (!solved) return fail(error, VEK_ERR_NO_DISTORTION_SOLUTION, "compute_distortion", __LINE__);
        return 1;
    }

    // Normalised coordinates of an image point; the caller has tested w. A zero focal length has no
    // normalised coordinates: refused rather than turned into infinities.
    static bool normalise(const Camera* c, const Vector3* p, Real* x, Real* y) {
        if (c->fx == 0 || c->fy == 0) return false;
        // Equal to (zh p / w - x0) / fx with a single division. For zh = 1, p->x = 700, w = 2, x0
        // = 300 and fx = 100 it is (700 - 600) / 200 = 0.5. The order of operations decides the
        // last bits.
        const Real w = p->z;
        *x = (c->zh * p->x - c->x0 * w) / (c->fx * w);
        *y = (c->zh * p->y - c->y0 * w) / (c->fy * w);
        return true;
    }

    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State*, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        // No derivatives are offered for this model, so a request for either one is refused before
        // the point is looked at.
        if (jacobian || camera_jacobian) return fail(error, VEK_ERR_INCOMPATIBLE, "point_project", __LINE__);
        if (scene->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        Real x_u, y_u;
        Base::perspective_divide(*scene, &x_u, &y_u);
        Real f;
        if (!compute_distortion(c, x_u, y_u, &f, error, PlainCubic{double(area(*c).K1)})) {
            if (!error) vek_err_pass("point_project", module(), __LINE__);
            return 0;
        }
        // f is r_u / r_d, so the distorted coordinates are x_u / f and y_u / f; the test must come
        // before those two quotients.
        if (f == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        *image = Vector3{c->x0 + c->fx * x_u / f, c->y0 + c->fy * y_u / f, c->zh};
        return 1;
    }

    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State*, int* error) {
        Real x_d, y_d;
        // The depth test comes first because normalise divides by fx * w and tests the focal
        // lengths alone.
        if (image->z == 0 || !normalise(c, image, &x_d, &y_d))
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Real q = x_d * x_d + y_d * y_d;
        // Both sides are squared radii, so no root is taken. Unlike the removal, this refusal
        // holds in single precision too.
        if (q > area(*c).rd2_limit) return fail(error, VEK_ERR_OUTSIDE_MODEL, "point_backproject", __LINE__);
        const Real s = 1 + area(*c).K1 * q;
        *scene = Vector3{s * x_d, s * y_d, Real(1)};
        return 1;
    }

    static int point_add_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return add_with(c, in, out, error, PlainCubic{double(area(*c).K1)});
    }
    template <class Cubic>
    static int add_with(const Camera* c, const Vector3* in, Vector3* out, int* error, const Cubic& cubic) {
        // The shared body of the addition: the per-point operation passes a PlainCubic, the runs a
        // FastCubicF or a MemoCubic. The cubic must have been made for this camera's K1, as
        // nothing here checks it.
        Real x_u, y_u;
        if (in->z == 0 || !normalise(c, in, &x_u, &y_u))
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_add_distortion", __LINE__);
        // This shortcut stands after the refusals, so a zero depth or focal length fails even when
        // K1 is 0.
        if (without_coefficients(*c)) return Base::to_depth(c, in, out);
        Real f;
        if (!compute_distortion(c, x_u, y_u, &f, error, cubic)) {
            if (!error) vek_err_pass("add_distortion", module(), __LINE__);
            return 0;
        }
        if (f == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_add_distortion", __LINE__);
        *out = Vector3{c->x0 + c->fx * x_u / f, c->y0 + c->fy * y_u / f, c->zh};
        return 1;
    }

    // The single-precision removal has no limit test.
    static int point_remove_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        Real x_d, y_d;
        if (in->z == 0 || !normalise(c, in, &x_d, &y_d))
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_remove_distortion", __LINE__);
        if (without_coefficients(*c)) return Base::to_depth(c, in, out);
        const Real q = x_d * x_d + y_d * y_d;
        if (!single && q > area(*c).rd2_limit)
            return fail(error, VEK_ERR_OUTSIDE_MODEL, "point_remove_distortion", __LINE__);
        // s multiplies and never divides, so unlike the addition's factor it needs no zero test: s
        // = 0 simply puts the point at (x0, y0).
        const Real s = 1 + area(*c).K1 * q;
        *out = Vector3{c->x0 + c->fx * s * x_d, c->y0 + c->fy * s * y_d, c->zh};
        return 1;
    }

};

using Single = RadialInverse<Vek_Camera_f>;

#if defined(__SSE2__)
namespace lanes = vek_camera_lanes;

struct InverseTerms {
    float zh, x0, y0, fx, fy, K1;
    bool no_focal; // a zero focal length: every point fails
};

// The single-precision point_remove_distortion (closed form, no limit test) in lanes.
struct RemoveLanes {
    // Handles G groups of four points, each with the arithmetic of the per-point removal. A change
    // to either must be made in both, or results would depend on whether a point went through a
    // run.
    template <int G> static VEK_LANES_INLINE void lanes(const InverseTerms& t, float* px, float* py, float* pz,
                                                        int32_t* code) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            // Like the scalar z == 0, this comparison is true for -0 and false for NaN.
            __m128 bad = _mm_cmpeq_ps(Z, _mm_setzero_ps());
            // Bad lanes still go through the divisions below; their results mean nothing, and the
            // mask turns into their error code.
            if (t.no_focal) bad = _mm_castsi128_ps(_mm_set1_epi32(-1));
            const __m128 x0 = _mm_set1_ps(t.x0), y0 = _mm_set1_ps(t.y0);
            const __m128 fx = _mm_set1_ps(t.fx), fy = _mm_set1_ps(t.fy);
            const __m128 xd = lanes::normalised(t.zh, t.x0, t.fx, X, Z);
            const __m128 yd = lanes::normalised(t.zh, t.y0, t.fy, Y, Z);
            const __m128 q = _mm_add_ps(_mm_mul_ps(xd, xd), _mm_mul_ps(yd, yd));
            const __m128 s = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(t.K1), q));
            // Grouped as (fx * s) * xd, the order in which the per-point expression is evaluated;
            // another grouping could round differently.
            const __m128 x = _mm_add_ps(x0, _mm_mul_ps(_mm_mul_ps(fx, s), xd));
            const __m128 y = _mm_add_ps(y0, _mm_mul_ps(_mm_mul_ps(fy, s), yd));
            const __m128i codes = lanes::set_code(_mm_setzero_si128(), bad, VEK_ERR_DIVISION_BY_ZERO);
            lanes::store_group(g, px, py, pz, code, codes, x, y, t.zh, X, Y, Z);
        }
    }
};

#endif

// The single-precision runs: removal in lanes, addition (a cubic per point) point by point with the cubic's
// terms of K1 formed once per run.
struct InverseRuns {
    static void remove(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                       int* code) {
        // A true result means the run has been dealt with, so the lanes below see a coefficient
        // other than 0.
        if (vek_camera_run_without_coefficients<Single>(c, n, x, y, z, active, code)) return;
#if defined(__SSE2__)
        const InverseTerms t{c->zh, c->x0, c->y0, c->fx, c->fy, c->model.radial1_inv.K1, c->fx == 0 || c->fy == 0};
        lanes::run<2, RemoveLanes>(t, n, x, y, z, active, code);
#else
        vek_camera_point_by_point<&Single::point_remove_distortion>(c, n, x, y, z, active, code);
#endif
    }
    static void add(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
        // Built before the loop because its square roots and divisions depend on K1 alone. When K1
        // is 0 its terms are not finite, but add_with returns before using the cubic.
        const FastCubicF cubic(c->model.radial1_inv.K1);
        vek_camera_each_point(n, x, y, z, active, code, [&](const Vek_Vector3_f* in, Vek_Vector3_f* out, int* slot) {
            return Single::add_with(c, in, out, slot, cubic);
        });
    }
    // The addition with the caller's memo of solved radii: the factor depends on the float radius alone.
    static void add_memo(const Vek_Camera_f* c, Vek_RadiusMemo_f* memo, int n, float* x, float* y, float* z,
                         const uint8_t* active, int* code) {
        // Nothing to solve or remember without a coefficient.
        if (vek_camera_run_without_coefficients<Single, &Single::point_add_distortion>(c, n, x, y, z, active, code))
            return;
        // The memo is keyed on the radius bits and not on K1, so the caller must not carry one
        // filled for another coefficient into this run: it would return the old camera's factors.
        const auto& a = c->model.radial1_inv;
#if defined(__SSE2__)
        // A zero focal length refuses every point, and so does a factor of 0.
        const vek_radial_detail::MemoCamera camera{c->zh,       c->x0,          c->y0,           c->fx,
                                                   c->fy,       a.K1,           a.ru_limit,      a.outer_slope,
                                                   a.outer_offset, c->fx == 0 || c->fy == 0, true};
        vek_radial_detail::memo_lanes_run(camera, memo, n, x, y, z, active, code);
#else
        vek_radial_detail::each_point_with_memo(
            a.K1, memo, n, x, y, z, active, code,
            [c](const Vek_Vector3_f* in, Vek_Vector3_f* out, int* slot, const vek_radial_detail::MemoCubic& cubic) {
                return Single::add_with(c, in, out, slot, cubic);
            });
#endif
    }
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion, &remove,
                                           &Single::point_add_distortion, &add};
};

// Ties the camera type to its builder in each precision. params gives the one argument that
// follows the focal lengths and centre; the limits are left out because build derives them from
// K1.
struct RadialInverseModel {
    static constexpr Vek_CameraType type = VEK_CAMERA_RADIAL_DISTORTION_1_INV;
    static constexpr auto build = &vek_camera_build_radial_distortion_1_inv;
    static constexpr auto buildf = &vek_cameraf_build_radial_distortion_1_inv;
    template <class Camera> static auto params(const Camera& c) { return std::make_tuple(c.model.radial1_inv.K1); }
};

} // namespace

// One row for each precision, so the two exported builders share one body. They are expanded
// outside the unnamed namespace to match the header's declarations, through which
// RadialInverseModel has already taken their addresses.
#define VEK_CAMERA_RADIAL_INVERSE_BUILDERS(X)                    \
    X(vek_camera_build_radial_distortion_1_inv, Vek_Camera, double) \
    X(vek_cameraf_build_radial_distortion_1_inv, Vek_Camera_f, float)
#define VEK_CAMERA_RADIAL_INVERSE_DEFINE(name, Camera, Real)                          \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1) {  \
        return RadialInverse<Camera>::build(camera, zh, fx, fy, x0, y0, K1);          \
    }
VEK_CAMERA_RADIAL_INVERSE_BUILDERS(VEK_CAMERA_RADIAL_INVERSE_DEFINE)
#undef VEK_CAMERA_RADIAL_INVERSE_DEFINE
#undef VEK_CAMERA_RADIAL_INVERSE_BUILDERS

const Vek_CameraModel vek_camera_model_radial_distortion_1_inv = vek_camera_model_moving_nothing(
    vek_camera_model_with_runs(vek_camera_model_hooks<RadialInverseModel>(), &InverseRuns::runs),
    &RadialInverse<Vek_Camera>::moves_nothing_hook);

// Gives the memo run only when the type matches and the camera still holds this file's addition. A
// camera with another function in that hook gets null, since the memo run would not reproduce that
// function's results; the caller must test for null.
Vek_CameraMemoRun_f vek_cameraf_add_distortion_memo_run(const Vek_Camera_f* camera) {
    return camera->type == VEK_CAMERA_RADIAL_DISTORTION_1_INV &&
                   camera->point_add_distortion == &Single::point_add_distortion
               ? &InverseRuns::add_memo
               : nullptr;
}
