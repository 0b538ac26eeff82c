// The radial card camera in both precisions: one template over the camera record. Where the single-precision
// model computes in double (radii, the cubic, the quadratic's root) the values are widened from floats and the
// result rounded once; for the double record those casts change nothing.
#include "vekmath/vision/camera_radial_card.h"

#include <cfloat>
#include <cmath>
#include <tuple>

#include "vekmath/common/numerics.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/vision/camera_radial_card_detail.h"

namespace {

using vek_radial_card_detail::Card;

// Moves image points along the line through the principal point, both ways, and projects scene
// points with derivatives. The builder stores the coefficients and then installs the operations
// through the base. Each point operation makes a fresh Card from the record, so the normaliser and
// constant term follow its current fields. Projection maps to the image, runs the addition step,
// then solves the radius again for the Jacobians. With SSE2, runs of single-precision points
// repeat the same equations four at a time, and the model constant at the end ties builders, point
// operations and runs together.
template <class Camera> struct RadialCard : Vek_CameraModelOps<RadialCard<Camera>, Camera> {
    using Base = Vek_CameraModelOps<RadialCard<Camera>, Camera>;
    using Base::fail;
    using Base::outside_unless_finite;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using State = typename P::State;
    static constexpr bool single = std::is_same_v<Real, float>;

    static const char* module() {
        return single ? "vision\\cameraf_radial_nuke_card" : "vision\\camera_radial_nuke_card";
    }

    // The overload is picked by the record type, so build() reaches the setter of the right
    // precision without a branch.
    static int set_common_fields(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0) {
        return vek_camera_set_common_fields(c, VEK_CAMERA_RADIAL_NUKE_CARD, zh, fx, fy, x0, y0);
    }
    static int set_common_fields(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {
        return vek_cameraf_set_common_fields(c, VEK_CAMERA_RADIAL_NUKE_CARD, zh, fx, fy, x0, y0);
    }

    static int build(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1, Real K2, Real K3,
                     int32_t selector, const char* name) {
        // A zero fx or fy ends here, before any coefficient is stored or any operation installed;
        // the setter's error is passed on under the public builder's name.
        if (!set_common_fields(c, zh, fx, fy, x0, y0)) {
            vek_err_pass(name, module(), __LINE__);
            return 0;
        }
        c->model.card.K1 = K1;
        c->model.card.K2 = K2;
        c->model.card.K3 = K3;
        c->model.card.selector = selector;
        Base::install(c);
        return 1;
    }

    // The distortion step in either direction; both report under one name.
    template <bool Adding> static int distort(const Camera* c, const Vector3* in, Vector3* out, int* error) {
        // The input is copied first, so in and out may be the same vector; point_project relies on
        // this. out is written only on success.
        const Vector3 p = *in;
        if (p.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_add_distortion", __LINE__);
        // The point is scaled onto the plane z = zh, where x0, y0 and the normaliser are measured.
        // For example, zh = 1 and (4, 6, 2) give (2, 3).
        const Real X = c->zh * p.x / p.z, Y = c->zh * p.y / p.z;
        Vector3 r{X, Y, c->zh};
        Card<Real>::of(*c).template distort<Adding>(X, Y, c->x0, c->y0, &r.x, &r.y);
        if (!outside_unless_finite(p, r, error, "point_add_distortion", __LINE__)) return 0;
        *out = r;
        return 1;
    }
    static int point_add_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return distort<true>(c, in, out, error);
    }
    static int point_remove_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return distort<false>(c, in, out, error);
    }

    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State* state, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        const Vector3 s = *scene;
        if (s.z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        Real u = s.x, v = s.y;
        if (s.z != 1) {
            u = s.x / s.z;
            v = s.y / s.z;
        }
        // Pixel position before distortion. Its offset from the centre, (fx u, fy v), does not
        // depend on x0 or y0, which the x0 and y0 derivatives below make use of.
        const Real X = c->x0 + c->fx * u, Y = c->y0 + c->fy * v;
        Vector3 q{X, Y, c->zh};
        // A zero zh fails in this call, because q carries zh as its depth and the step divides by
        // it.
        if (!point_add_distortion(c, &q, &q, state, error)) return 0;
        // The addition step judges q against its own input, so a q that had already overflowed
        // would not count as its failure. This second test compares with the scene point and
        // catches a finite scene point that left the range while being mapped to pixels.
        if (!outside_unless_finite(s, q, error, "point_project", __LINE__)) return 0;
        *image = q;
        // The image is already written here, so a zero divisor in the derivatives below returns
        // failure with the image set.
        if (!jacobian && !camera_jacobian) return 1;

        // Derivatives of the distorted position with respect to the undistorted one, at (X, Y).
        const Card<Real> card = Card<Real>::of(*c);
        const Real K1 = card.K1, K2 = card.K2, K3 = card.K3, n = card.n, e = card.e;
        const Real ex = X - c->x0, ey = Y - c->y0;
        const Real rho_u = Real(std::sqrt(double(ex) * double(ex) + double(ey) * double(ey)) / double(n));
        // Starting values for a point at the centre. The scale rho / rho_u equals D(rho), which
        // tends to D(0) = e there, so the derivative is e times the identity.
        Real rho = 0, rho2 = 0, S = e, Jxx = e, Jxy = 0, Jyy = e;
        if (rho_u > 0) {
            // Solved a second time because the addition step hands back only the moved point, not
            // its radius.
            rho = card.adding_radius(rho_u);
            rho2 = rho * rho;
            const Real k = rho / rho_u;
            // E is D - rho D'(rho), the numerator of d rho_u / d rho = E / D^2. Where it is zero,
            // rho_u has a turning point in rho and the inverse slope S does not exist.
            const Real E = (e - Real(2) * K1 * rho2 * rho) - K2 * rho2;
            if (E == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
            const Real D = e + rho * (K3 + rho * (K2 + rho * K1));
            // S is d rho / d rho_u, the stretch along the radius, while k is the stretch across
            // it. With only K3 = 0.5 and rho = 1: e = 0.5, D = 1, E = 0.5, so S = 2 and k = 1.
            S = D * D / E;
            // rho_u n is the pixel radius, so dividing by its square turns ex and ey into a unit
            // direction. The matrix is k times the identity plus (S - k) times the outer product
            // of that direction.
            const Real G = (S - k) / (rho_u * rho_u * n * n);
            Jxx = G * ex * ex + k;
            Jxy = G * ex * ey;
            Jyy = G * ey * ey + k;
        }
        // These are derivatives with respect to the normalised point (u, v), not to the scene
        // coordinates; the division by depth is not included.
        if (jacobian) *jacobian = Matrix22{Jxx * c->fx, Jxy * c->fy, Jxy * c->fx, Jyy * c->fy};
        if (!camera_jacobian) return 1;
        // The caller supplies two camera records, one for the image x and one for the image y;
        // each field receives the derivative with respect to the parameter it is named after.
        // Fields not assigned below, the selector among them, keep their earlier contents.
        Camera& row_x = camera_jacobian[0];
        Camera& row_y = camera_jacobian[1];
        row_x.type = row_y.type = VEK_CAMERA_RADIAL_NUKE_CARD;
        row_x.fx = Jxx * u, row_x.fy = Jxy * v, row_x.zh = 0;
        row_y.fx = Jxy * u, row_y.fy = Jyy * v, row_y.zh = 0;
        // The slope of D at rho; the single-precision T of the x0 normaliser takes it in double.
        const Real slope = Real(3) * K1 * rho2 + Real(2) * K2 * rho + K3;
        if (card.selector == 1) {
            // T is minus the derivative of the scale rho / rho_u with respect to the normaliser:
            // rho_u changes by -rho_u / y0, rho by S times that, and D by the slope. With S = 2,
            // rho_u = 1, slope 0.5 and y0 = 100, T is 0.01. Only the normalising coordinate gets
            // this term; the other one merely shifts the image.
            const Real T = (S * rho_u / c->y0) * slope;
            row_x.x0 = 1, row_x.y0 = -c->fx * u * T;
            row_y.x0 = 0, row_y.y0 = 1 - c->fy * v * T;
        } else {
            const double slope_d = 3 * double(K1) * double(rho2) + 2 * double(K2) * double(rho) + double(K3);
            const Real T = single ? Real(double(S * rho_u / c->x0) * slope_d) : (S * rho_u / c->x0) * slope;
            row_x.x0 = 1 - c->fx * u * T, row_x.y0 = 0;
            row_y.x0 = -c->fy * v * T, row_y.y0 = 1;
        }
        // Differentiating rho = rho_u D(rho) by a coefficient leaves the factor 1 - rho_u D'(rho)
        // on the left. It equals E / D in exact arithmetic but is rounded separately, hence its
        // own zero test.
        const Real M = 1 - rho_u * slope;
        if (M == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        const Real W = 1 / M;
        // Each factor is the change of rho / rho_u per unit of its coefficient. All three vanish
        // at rho = 1, the radius no coefficient can move.
        const Real cK1 = (rho2 * rho - 1) * W, cK2 = (rho2 - 1) * W, cK3 = (rho - 1) * W;
        row_x.model.card.K1 = cK1 * ex, row_x.model.card.K2 = cK2 * ex, row_x.model.card.K3 = cK3 * ex;
        row_y.model.card.K1 = cK1 * ey, row_y.model.card.K2 = cK2 * ey, row_y.model.card.K3 = cK3 * ey;
        return 1;
    }

    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State* state, int* error) {
        return Base::backproject_after_removal(c, image, scene, state, error);
    }
};

using Single = RadialCard<Vek_Camera_f>;

#if defined(__SSE2__)
namespace lanes = vek_camera_lanes;

// The single-precision terms the lanes read, taken from the record once per run.
struct CardTerms {
    Card<float> card;
    float zh, x0, y0;
    float K2x2, K2x4, quadratic_c; // 2 K2, 4 K2 and (1 - K2) - K3 as the quadratic forms them
    float linear_c;                // 1 - K3
};

// The distortion step of a run in lanes: removal always, addition where K1 = 0 (no cubic to solve).
template <bool Adding> struct CardLanes {
    // rho_d of rho_u in lanes, the quadratic's root in double as adding_radius() takes it.
    static VEK_LANES_INLINE __m128 adding_radius(const CardTerms& t, __m128 rho_u) {
        const Card<float>& k = t.card;
        // The coefficients are shared by the whole run, so one scalar branch serves all four
        // lanes. K1 must be zero here; add() sees to that.
        if (k.K2 != 0) {
            const __m128 d = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(k.K3), rho_u));
            // Discriminant d^2 - 4 K2 rho_u^2 (1 - K2 - K3). With K2 = 0.1, K3 = 0 and rho_u = 1
            // it is 1 - 0.36 = 0.64, and the root is (1 - 0.8) / 0.2 = 1.
            const __m128 delta = _mm_sub_ps(
                _mm_mul_ps(d, d), _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(t.K2x4), rho_u), rho_u),
                                             _mm_set1_ps(t.quadratic_c)));
            const __m128 divisor = _mm_mul_ps(_mm_set1_ps(t.K2x2), rho_u);
            // A double register holds two values, so the four lanes are solved as a low and a high
            // pair and joined again after rounding.
            auto half = [](__m128d dd, __m128d dl, __m128d dv) {
                return _mm_div_pd(_mm_sub_pd(dd, _mm_sqrt_pd(dl)), dv);
            };
            const __m128d lo = half(_mm_cvtps_pd(d), _mm_cvtps_pd(delta), _mm_cvtps_pd(divisor));
            const __m128d hi = half(_mm_cvtps_pd(_mm_movehl_ps(d, d)), _mm_cvtps_pd(_mm_movehl_ps(delta, delta)),
                                    _mm_cvtps_pd(_mm_movehl_ps(divisor, divisor)));
            const __m128 root = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
            // Lanes with a negative discriminant hold NaN from the square root and take no_root
            // instead. A NaN discriminant fails the comparison and stays NaN, as in the scalar
            // code.
            return lanes::select(_mm_cmplt_ps(delta, _mm_setzero_ps()), _mm_set1_ps(Card<float>::no_root), root);
        }
        if (k.K3 != 0) {
            // With only K3 the relation is linear in rho: K3 = 0.5 and rho_u = 1.2 give 0.6 / 0.4
            // = 1.5. A zero denominator is not tested; it yields a non-finite position, which the
            // lane codes report for a finite point.
            return _mm_div_ps(_mm_mul_ps(rho_u, _mm_set1_ps(t.linear_c)),
                              _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(rho_u, _mm_set1_ps(k.K3))));
        }
        return rho_u;
    }
    static VEK_LANES_INLINE __m128 removing_radius(const CardTerms& t, __m128 r) {
        const Card<float>& k = t.card;
        const __m128 inner = _mm_add_ps(_mm_set1_ps(k.K2), _mm_mul_ps(r, _mm_set1_ps(k.K1)));
        const __m128 poly = _mm_add_ps(_mm_set1_ps(k.K3), _mm_mul_ps(r, inner));
        // Uses e_remove, not e, to match Card::removing_radius(); the two can differ in the last
        // bits because e is formed in single precision.
        return _mm_div_ps(r, _mm_add_ps(_mm_set1_ps(k.e_remove), _mm_mul_ps(r, poly)));
    }

    template <int G> static VEK_LANES_INLINE void lanes(const CardTerms& t, float* px, float* py, float* pz,
                                                        int32_t* code) {
        const __m128 zh = _mm_set1_ps(t.zh), x0 = _mm_set1_ps(t.x0), y0 = _mm_set1_ps(t.y0);
        const __m128 n = _mm_set1_ps(t.card.n);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m128 X = _mm_loadu_ps(px + 4 * g), Y = _mm_loadu_ps(py + 4 * g), Z = _mm_loadu_ps(pz + 4 * g);
            const bool unit = lanes::unit_depth(Z);
            const __m128 PX = lanes::over_depth(zh, X, Z, unit), PY = lanes::over_depth(zh, Y, Z, unit);
            const __m128 a = _mm_div_ps(_mm_sub_ps(PX, x0), n), b = _mm_div_ps(_mm_sub_ps(PY, y0), n);
            const __m128 r = lanes::widened_radius(a, b);
            const __m128 rho = Adding ? adding_radius(t, r) : removing_radius(t, r);
            // False for a zero radius and for NaN, so those lanes keep the undistorted position.
            // The quotient by r is still computed for them, 0 / 0 at the centre, and then
            // discarded by the selection.
            const __m128 moved = _mm_cmpgt_ps(r, _mm_setzero_ps());
            const __m128 x = lanes::select(moved, _mm_add_ps(x0, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(a, n), rho), r)), PX);
            const __m128 y = lanes::select(moved, _mm_add_ps(y0, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(b, n), rho), r)), PY);
            const __m128 flat = _mm_cmpeq_ps(Z, _mm_setzero_ps());
            __m128i codes = lanes::set_code(_mm_setzero_si128(), flat, VEK_ERR_DIVISION_BY_ZERO);
            // Lanes with zero depth are masked out, so they keep the division code even though
            // their results are not finite either.
            codes = lanes::set_code(codes, _mm_andnot_ps(flat, lanes::not_finite_from_finite(X, Y, Z, x, y, t.zh)),
                                    VEK_ERR_OUTSIDE_MODEL);
            lanes::store_group(g, px, py, pz, code, codes, x, y, t.zh, X, Y, Z);
        }
    }
};

CardTerms card_terms(const Vek_Camera_f& c) {
    CardTerms t;
    t.card = Card<float>::of(c);
    t.zh = c.zh, t.x0 = c.x0, t.y0 = c.y0;
    t.K2x2 = 2.0f * t.card.K2;
    t.K2x4 = 4.0f * t.card.K2;
    t.quadratic_c = (1 - t.card.K2) - t.card.K3;
    t.linear_c = 1 - t.card.K3;
    return t;
}
#endif

// Removal in lanes; addition in lanes unless it has a cubic to solve, which runs point by point.
struct RadialCardRuns {
    static void remove(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                       int* code) {
#if defined(__SSE2__)
        // Removal only evaluates a polynomial and divides, so no choice of coefficients needs the
        // point-by-point path.
        lanes::run<2, CardLanes<false>>(card_terms(*c), n, x, y, z, active, code);
#else
        vek_camera_point_by_point<&Single::point_remove_distortion>(c, n, x, y, z, active, code);
#endif
    }
    static void add(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
#if defined(__SSE2__)
        // An exact test, matching the one in Card::adding_radius(). A NaN K1 is not equal to zero
        // and so goes point by point to the cubic, as it does for a single point.
        if (c->model.card.K1 == 0) {
            lanes::run<2, CardLanes<true>>(card_terms(*c), n, x, y, z, active, code);
            return;
        }
#endif
        vek_camera_point_by_point<&Single::point_add_distortion>(c, n, x, y, z, active, code);
    }
    // Each point operation is followed by its run form, removal first and addition second.
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion, &remove, &Single::point_add_distortion,
                                           &add};
};

struct RadialCardModel {
    static constexpr Vek_CameraType type = VEK_CAMERA_RADIAL_NUKE_CARD;
    static constexpr auto build = &vek_camera_build_radial_nuke_card;
    static constexpr auto buildf = &vek_cameraf_build_radial_nuke_card;
    // The order is that of the builders' last four arguments; keep the two in step when a
    // parameter is added.
    template <class Camera> static auto params(const Camera& c) {
        return std::make_tuple(c.model.card.K1, c.model.card.K2, c.model.card.K3, c.model.card.selector);
    }
};

} // namespace

#define VEK_CAMERA_RADIAL_CARD_BUILDERS(X)                          \
    X(vek_camera_build_radial_nuke_card, Vek_Camera, double)        \
    X(vek_cameraf_build_radial_nuke_card, Vek_Camera_f, float)
// The public name is also passed as a string, so a failed build is reported under the function the
// caller used.
#define VEK_CAMERA_RADIAL_CARD_DEFINE(name, Camera, Real)                                                     \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, Real K1, Real K2, Real K3,          \
             int32_t selector) {                                                                              \
        return RadialCard<Camera>::build(camera, zh, fx, fy, x0, y0, K1, K2, K3, selector, #name);            \
    }
VEK_CAMERA_RADIAL_CARD_BUILDERS(VEK_CAMERA_RADIAL_CARD_DEFINE)
#undef VEK_CAMERA_RADIAL_CARD_DEFINE
#undef VEK_CAMERA_RADIAL_CARD_BUILDERS

const Vek_CameraModel vek_camera_model_radial_card =
    vek_camera_model_with_runs(vek_camera_model_hooks<RadialCardModel>(), &RadialCardRuns::runs);
