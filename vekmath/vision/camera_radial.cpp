// Radial distortion cameras of one, two and three coefficients in both precisions: one template over the
// record and the coefficient count, instantiated for the six builders.
#include "vekmath/vision/camera_radial.h"

#include <cmath>
#include <limits>

#include "vekmath/common/vek_err.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_model_ops.h"
#include "vekmath/vision/camera_radial_detail.h"
#include "vekmath/vision/camera_radius_memo.h"

namespace {

using vek_radial_detail::FastCubicF;
using vek_radial_detail::Numbers;
using vek_radial_detail::PlainCubic;
using vek_radial_detail::smallest_positive_real_root;

template <class Real> struct Coefficients {
    Real K1, K2, K3;
};

// The coefficients and derived terms of an N-coefficient camera, read from and written to its parameter record.
template <int N> struct Area;
template <> struct Area<1> {
    template <class Camera> static auto& of(Camera& c) { return c.model.radial1; }
    template <class P> static auto coefficients(const P& p) { return Coefficients<decltype(p.K1)>{p.K1, 0, 0}; }
    template <class P, class Real> static void store(P& p, const Coefficients<Real>& k) { p.K1 = k.K1; }
};
template <> struct Area<2> {
    template <class Camera> static auto& of(Camera& c) { return c.model.radial2; }
    template <class P> static auto coefficients(const P& p) { return Coefficients<decltype(p.K1)>{p.K1, p.K2, 0}; }
    template <class P, class Real> static void store(P& p, const Coefficients<Real>& k) {
        p.K1 = k.K1;
        p.K2 = k.K2;
    }
};
template <> struct Area<3> {
    template <class Camera> static auto& of(Camera& c) { return c.model.radial3; }
    template <class P> static auto coefficients(const P& p) {
        return Coefficients<decltype(p.K1)>{p.K1, p.K2, p.K3};
    }
    template <class P, class Real> static void store(P& p, const Coefficients<Real>& k) {
        p.K1 = k.K1;
        p.K2 = k.K2;
        p.K3 = k.K3;
    }
};

// The distortion factor D(s) and the derivative of r D(r^2) with respect to r, as polynomials in s = r^2,
// in nested order; absent coefficients drop out.
template <int N, class Real> Real distortion(const Coefficients<Real>& k, Real s) {
    if constexpr (N == 1) {
        return 1 + k.K1 * s;
    } else if constexpr (N == 2) {
        return 1 + s * (k.K1 + s * k.K2);
    } else {
        return 1 + s * (k.K1 + s * (k.K2 + s * k.K3));
    }
}
template <int N, class Real> Real distortion_slope(const Coefficients<Real>& k, Real s) {
    if constexpr (N == 1) {
        return 1 + 3 * s * k.K1;
    } else if constexpr (N == 2) {
        return 1 + s * (3 * k.K1 + s * 5 * k.K2);
    } else {
        return 1 + s * (3 * k.K1 + s * (5 * k.K2 + s * 7 * k.K3));
    }
}

// |D(s) - 1| bounded by the coefficients' magnitudes, |K1| s + |K2| s^2 + |K3| s^3, in nested order; the
// magnitudes come in `m`.
template <int N, class Real> Real distortion_terms(const Coefficients<Real>& m, Real s) {
    if constexpr (N == 1) {
        return s * m.K1;
    } else if constexpr (N == 2) {
        return s * (m.K1 + s * m.K2);
    } else {
        return s * (m.K1 + s * (m.K2 + s * m.K3));
    }
}
template <class Real> Coefficients<Real> magnitudes(const Coefficients<Real>& k) {
    return Coefficients<Real>{std::fabs(k.K1), std::fabs(k.K2), std::fabs(k.K3)};
}

template <class Camera, int N> struct Radial : Vek_CameraModelOps<Radial<Camera, N>, Camera> {
    using Base = Vek_CameraModelOps<Radial<Camera, N>, Camera>;
    using Base::fail;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using State = typename P::State;
    using Num = Numbers<Real>;
    using K = Coefficients<Real>;

    static constexpr Vek_CameraType type = static_cast<Vek_CameraType>(N);

    static const char* module() {
        constexpr bool single = std::is_same_v<Real, float>;
        if constexpr (N == 1) return single ? "vision\\cameraf_radial_dist1" : "vision\\camera_radial_dist1";
        if constexpr (N == 2) return single ? "vision\\cameraf_radial_dist2" : "vision\\camera_radial_dist2";
        if constexpr (N == 3) return single ? "vision\\cameraf_radial_dist3" : "vision\\camera_radial_dist3";
    }

    static bool without_coefficients(const K& k) {
        return k.K1 == 0 && (N < 2 || k.K2 == 0) && (N < 3 || k.K3 == 0);
    }
    static bool without_coefficients(const Camera& c) {
        return without_coefficients(Area<N>::coefficients(Area<N>::of(c)));
    }
    // |D(r^2) - 1| within normalised radius r is at most |K1| r^2 + |K2| r^4 + |K3| r^6.
    static double distortion_bound(const Camera& c, double radius) {
        const K k = Area<N>::coefficients(Area<N>::of(c));
        const double s = radius * radius;
        const double one = std::fabs(double(k.K1)) * s;
        if constexpr (N == 1) return one;
        const double two = std::fabs(double(k.K2)) * (s * s);
        if constexpr (N == 2) return one + two;
        return one + two + std::fabs(double(k.K3)) * (s * s * s);
    }

    // The squared undistorted radius up to which the polynomial holds; false when the model has no limit.
    static bool limit_radius2(const K& k, Real* limit) {
        if constexpr (N == 3) {
            // D'(s) = 0 solved in double, the coefficients widened first.
            double roots[3][2];
            const int count = vek_solve_cubic(7 * static_cast<double>(k.K3), 5 * static_cast<double>(k.K2),
                                              3 * static_cast<double>(k.K1), 1, roots);
            double root = 0;
            if (!smallest_positive_real_root(roots, count, &root)) return false;
            *limit = Num::scaled_limit_root(root);
            return true;
        } else {
            if (N == 2 && k.K2 != 0) {
                // Roots of 5 K2 s^2 + 3 K1 s + 1 = 0; the limit is the stationary point itself.
                const Real q = Num::quadratic_q * k.K1 * k.K1 - Num::quadratic_k2 * k.K2;
                if (!(q > 0)) return false;
                const Real root_q = Num::root(q);
                const Real s1 = (Num::quadratic_k1 * k.K1 + root_q) / k.K2;
                const Real s2 = (Num::quadratic_k1 * k.K1 - root_q) / k.K2;
                if (s1 > 0) {
                    *limit = s2 > s1 ? s1 : s2;
                    return true;
                }
                if (!(s2 > 0)) return false;
                *limit = s2;
                return true;
            }
            if (!(k.K1 < 0)) return false;
            *limit = Num::one_parameter_limit / k.K1;
            return true;
        }
    }

    static int build(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, const K& k, const char* name) {
        if (!set_common_fields(c, zh, fx, fy, x0, y0)) {
            vek_err_pass(name, module(), __LINE__);
            return 0;
        }
        auto& area = Area<N>::of(*c);
        Area<N>::store(area, k);
        // A limit beyond the precision's range (a coefficient near 0) is no limit: no radius reaches it.
        Real t = 0;
        if (!limit_radius2(k, &t) || !std::isfinite(t)) {
            area.r2_limit = area.rd_limit = area.outer_slope = area.outer_offset = Num::no_limit;
        } else {
            const Real r = Num::root(t);
            area.r2_limit = t;
            area.rd_limit = distortion<N>(k, t) * r;
            area.outer_slope = distortion_slope<N>(k, t);
            area.outer_offset = area.rd_limit - area.outer_slope * r;
        }
        Base::install(c);
        return 1;
    }

    static int set_common_fields(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0) {
        return vek_camera_set_common_fields(c, type, zh, fx, fy, x0, y0);
    }
    static int set_common_fields(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {
        return vek_cameraf_set_common_fields(c, type, zh, fx, fy, x0, y0);
    }

    // The factor f such that (u / f, v / f) is the normalised undistorted point of the normalised distorted
    // point (u, v). `steps` counts Newton steps. `cubic` solves the one-coefficient cubic.
    static int compute_distortion(const Camera* c, Real u, Real v, Real* factor, int* error, int* steps) {
        return compute_distortion_with(c, u, v, factor, error, steps, PlainCubic{double(Area<N>::of(*c).K1)});
    }
    template <class Cubic>
    static int compute_distortion_with(const Camera* c, Real u, Real v, Real* factor, int* error, int* steps,
                                       const Cubic& cubic) {
        const auto& area = Area<N>::of(*c);
        const K k = Area<N>::coefficients(area);
        const Real rd = Num::root(u * u + v * v);
        *steps = 0;
        if (without_coefficients(k) ||
            vek_radial_detail::unit_factor(rd, distortion_terms<N>(magnitudes(k), rd * rd))) {
            *factor = 1;
            return 1;
        }
        if (rd > area.rd_limit) {
            // With two coefficients the limit is where the distorted radius stops growing: the continuation
            // is flat, so nothing inside the model distorts to a larger radius.
            if (N == 2 && k.K2 != 0)
                return fail(error, VEK_ERR_OUTSIDE_MODEL, "compute_distortion", __LINE__);
            *factor = rd * area.outer_slope / (rd - area.outer_offset);
            return 1;
        }
        if constexpr (N == 1) {
            // K1 r^3 + r - rd = 0, in double.
            bool solved;
            if constexpr (std::is_same_v<Real, float>) {
                solved = cubic.factor(static_cast<double>(rd), factor);
            } else {
                double r = 0;
                solved = cubic.root(rd, &r);
                if (solved) *factor = Num::factor_of_root(k.K1, r);
            }
            if (!solved) return fail(error, VEK_ERR_NO_DISTORTION_SOLUTION, "compute_distortion", __LINE__);
            return 1;
        } else {
            // Newton's method on r D(r^2) - rd, never accepted before the sixth step. A step that converges but
            // is still large against the precision is followed by another, up to kUnsettledSteps of them. Inside
            // the distorted limit every radius has its point on the rising branch, so where a step cannot be
            // taken, leaves the model, the iteration runs out or does not settle, the bracketed solve finishes it.
            Real r = rd;
            if (rd * rd >= area.r2_limit) r = Real(0.5) * Num::root(area.r2_limit);
            int unsettled = 0;
            for (int n = 1;; ++n) {
                *steps = n;
                const Real s = r * r;
                const Real d = distortion_slope<N>(k, s);
                if (d == 0) return finish(k, area.r2_limit, rd, r, factor, error, steps);
                const Real f = distortion<N>(k, s);
                const Real delta = (r * f - rd) / d;
                const Real before = r;
                r = r - delta;
                // A step that shrinks r by more than kMostShrink overshoots, and leaves the iteration too: from
                // where the factor is flat Newton steps back to about rd, and from rd a step lands near 0 where
                // 1 + 2 K1 s + 4 K2 s^2 = 0 (s = rd^2, two coefficients), a cycle on a band of radii.
                if (r <= vek_radial_detail::kMostShrink * before || r * r >= area.r2_limit)
                    return finish(k, area.r2_limit, rd, before, factor, error, steps);
                if (Num::converged(delta) && n >= 6) {
                    if (settled(delta, d, f, r)) {
                        *factor = f;
                        return 1;
                    }
                    if (++unsettled == vek_radial_detail::kUnsettledSteps)
                        return finish(k, area.r2_limit, rd, r, factor, error, steps);
                }
                if (n > 100) return finish(k, area.r2_limit, rd, r, factor, error, steps);
            }
        }
    }

    // True when the factor f of the point before Newton's step delta (where the slope was d) places the
    // undistorted point within the settled share of its radius r: keeping f moves that point by about
    // delta (d - f) / f, as the point's radius rd / f changes with the radius f was taken at.
    static bool settled(Real delta, Real d, Real f, Real r) {
        return std::fabs(delta * (d - f)) <= vek_camera_settled_share<Real>() * (r * f);
    }

    // r D(r^2) = rd solved on the rising branch, between 0 and the limit radius (the model's own r_u of the
    // distorted limit) or, without a limit, a radius doubled until it distorts past rd. Newton steps are taken
    // while they stay inside the bracket and at most halve the step before; bisection otherwise, so that each
    // step narrows the bracket. `start` is where the iteration left off: where it lies inside the bracket or on
    // its upper end (an iterate a hair past the root is an upper bound itself), Newton starts from it. A point
    // is taken where its step comes out settled, where r D(r^2) - rd is down to its rounding, or where the
    // bracket has closed, and only with a factor that gives rd back; the steps taken are added to `steps`.
    static int finish(const K& k, Real r2_limit, Real rd, Real start, Real* factor, int* error, int* steps) {
        constexpr int kMostSteps = 300; // bisection alone takes a double from 2^128 to its last bits in 180
        constexpr Real share = vek_camera_settled_share<Real>();
        Real lo = 0, hi = rd;
        if (r2_limit < Num::no_limit) {
            hi = Num::root(r2_limit);
        } else if (std::isfinite(rd)) {
            if (start > hi && std::isfinite(start)) hi = start;
            for (int n = 0; !(hi * distortion<N>(k, hi * hi) >= rd); ++n) {
                if (n == 128 || !std::isfinite(hi)) break; // no radius distorts that far: refused below
                hi = 2 * hi;
            }
        }
        if (!(rd > 0 && hi > 0 && std::isfinite(hi)))
            return fail(error, VEK_ERR_NO_DISTORTION_SOLUTION, "compute_distortion", __LINE__);
        Real r = start > lo && start <= hi ? start : lo + (hi - lo) / 2;
        Real last_step = hi - lo;
        for (int n = 0; n < kMostSteps; ++n) {
            ++*steps;
            const Real s = r * r;
            const Real f = distortion<N>(k, s);
            const Real g = r * f - rd;
            if (!(g == g)) break;
            const Real d = distortion_slope<N>(k, s);
            const Real newton = g / d;
            // A settled step keeps the factor of r; a residual down to its rounding or a closed bracket keeps r
            // itself, whose factor D(r^2) would carry r's error amplified by (d - f) / f.
            if (g == 0 || (d > 0 && std::isfinite(newton) && settled(newton, d, f, r) && small_step(newton, r))) {
                if (gives_back(k, rd, f)) {
                    *factor = f;
                    return 1;
                }
            } else if (std::fabs(g) <= rounding_of_residual(k, rd, r, s) && std::isfinite(g) &&
                       gives_back(k, rd, rd / r)) {
                *factor = rd / r;
                return 1;
            }
            if (g < 0)
                lo = r;
            else
                hi = r;
            Real next = r - newton;
            if (!(d > 0 && next > lo && next < hi && 2 * std::fabs(newton) <= last_step)) next = lo + (hi - lo) / 2;
            last_step = std::fabs(next - r);
            if (last_step <= share * r) { // the bracket has closed on r
                if (!gives_back(k, rd, rd / r)) break;
                *factor = rd / r;
                return 1;
            }
            r = next;
        }
        return fail(error, VEK_ERR_NO_DISTORTION_SOLUTION, "compute_distortion", __LINE__);
    }

    // The most rounding r D(r^2) - rd carries at radius r (s = r^2): two units in the last place of the
    // magnitudes it sums. An iterate whose residual is down to that is as exact as the precision allows.
    static Real rounding_of_residual(const K& k, Real rd, Real r, Real s) {
        constexpr Real eps = std::numeric_limits<Real>::epsilon();
        return 2 * eps * (rd + r * (1 + distortion_terms<N>(magnitudes(k), s)));
    }

    // The settled test weighs the factor's change over the step to first order: it holds only for a step whose
    // square vanishes against the radius's (at r = 0 the factor is stationary whatever the step).
    static bool small_step(Real step, Real r) { return std::fabs(step) <= Num::vanishing_share * r; }

    // True when the factor gives rd back: the radius rd / factor distorts to rd within 64 units in the last
    // place of the magnitudes summed (a settled point's residual is a few). No answer is drawn that fails it,
    // such as the unit factor of r = 0 for a radius that is not 0.
    static bool gives_back(const K& k, Real rd, Real factor) {
        constexpr Real eps = std::numeric_limits<Real>::epsilon();
        const Real r = rd / factor;
        if (!(r > 0 && std::isfinite(r))) return false;
        const Real s = r * r;
        const Real residual = r * distortion<N>(k, s) - rd;
        return std::isfinite(residual) &&
               std::fabs(residual) <= 64 * eps * (rd + r * (1 + distortion_terms<N>(magnitudes(k), s)));
    }

    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State*, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        if (scene->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        Real x, y;
        Base::perspective_divide(*scene, &x, &y);
        const auto& area = Area<N>::of(*c);
        const K k = Area<N>::coefficients(area);
        const Real s = x * x + y * y;
        const Real fx = c->fx, fy = c->fy;
        if (s <= area.r2_limit) {
            const Real D = distortion<N>(k, s);
            if (jacobian) {
                const Real x2 = x * x, y2 = y * y;
                Real along_x = k.K1 * (3 * x2 + y2), along_y = k.K1 * (x2 + 3 * y2), cross = k.K1;
                if constexpr (N == 2) {
                    along_x = along_x + s * (k.K2 * (5 * x2 + y2));
                    along_y = along_y + s * (k.K2 * (x2 + 5 * y2));
                    cross = k.K1 + s * (2 * k.K2);
                } else if constexpr (N == 3) {
                    along_x = along_x + s * (k.K2 * (5 * x2 + y2) + s * k.K3 * (7 * x2 + y2));
                    along_y = along_y + s * (k.K2 * (x2 + 5 * y2) + s * k.K3 * (x2 + 7 * y2));
                    cross = k.K1 + s * (2 * k.K2 + 3 * s * k.K3);
                }
                *jacobian = Matrix22{fx * (1 + along_x), 2 * fx * x * y * cross, 2 * fy * x * y * cross,
                                     fy * (1 + along_y)};
            }
            if (camera_jacobian) {
                Camera& row_x = camera_jacobian[0];
                Camera& row_y = camera_jacobian[1];
                row_x.type = row_y.type = type;
                row_x.fx = D * x, row_x.fy = 0, row_x.x0 = 1, row_x.y0 = 0, row_x.zh = 0;
                row_y.fx = 0, row_y.fy = D * y, row_y.x0 = 0, row_y.y0 = 1, row_y.zh = 0;
                const Real s2 = s * s;
                const K dx{fx * x * s, fx * x * s2, fx * x * (s2 * s)};
                const K dy{fy * y * s, fy * y * s2, fy * y * (s2 * s)};
                Area<N>::store(Area<N>::of(row_x), dx);
                Area<N>::store(Area<N>::of(row_y), dy);
            }
            *image = Vector3{c->x0 + D * fx * x, c->y0 + D * fy * y, c->zh};
        } else {
            // The straight continuation: its derivatives are reported as zero.
            const Real F = area.outer_slope + area.outer_offset / Num::root(s);
            if (jacobian) *jacobian = Matrix22{0, 0, 0, 0};
            if (camera_jacobian) {
                for (int row = 0; row < 2; ++row) {
                    Camera& r = camera_jacobian[row];
                    r.type = type;
                    r.fx = r.fy = r.x0 = r.y0 = r.zh = 0;
                    Area<N>::store(Area<N>::of(r), K{0, 0, 0});
                }
            }
            *image = Vector3{c->x0 + F * fx * x, c->y0 + F * fy * y, c->zh};
        }
        return 1;
    }

    static int point_add_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        const Real X = in->x, Y = in->y, Z = in->z;
        if (Z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_add_distortion", __LINE__);
        if (without_coefficients(*c)) return Base::to_depth(c, in, out);
        const auto p = Num::point(c->zh * X / Z, c->zh * Y / Z);
        const auto& area = Area<N>::of(*c);
        const K k = Area<N>::coefficients(area);
        const Real s = Num::square((p.x - c->x0) / c->fx) + Num::square((p.y - c->y0) / c->fy);
        const Real F = s > area.r2_limit ? area.outer_slope + area.outer_offset / Num::root(s) : distortion<N>(k, s);
        *out = Vector3{c->x0 + (p.x - c->x0) * F, c->y0 + (p.y - c->y0) * F, c->zh};
        return 1;
    }

    static int point_remove_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        return remove_with(c, in, out, error, PlainCubic{double(Area<N>::of(*c).K1)});
    }
    template <class Cubic>
    static int remove_with(const Camera* c, const Vector3* in, Vector3* out, int* error, const Cubic& cubic) {
        const Real X = in->x, Y = in->y, Z = in->z;
        if (Z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_remove_distortion", __LINE__);
        if (without_coefficients(*c)) return Base::to_depth(c, in, out);
        const Real u = (c->zh * X - c->x0 * Z) / (c->fx * Z);
        const Real v = (c->zh * Y - c->y0 * Z) / (c->fy * Z);
        Real f;
        int steps;
        if (!compute_distortion_with(c, u, v, &f, error, &steps, cubic)) {
            if (!error) vek_err_pass("remove_distortion", module(), __LINE__);
            return 0;
        }
        *out = Vector3{c->x0 + c->fx * u / f, c->y0 + c->fy * v / f, c->zh};
        return 1;
    }

    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State*, int* error) {
        if (c->fx == 0 || c->fy == 0 || c->zh == 0)
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        const Real X = image->x, Y = image->y, Z = image->z;
        if (Z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        Real u = (c->zh * X - c->x0 * Z) / (c->fx * Z);
        Real v = (c->zh * Y - c->y0 * Z) / (c->fy * Z);
        Real f;
        int steps;
        if (!compute_distortion(c, u, v, &f, error, &steps)) {
            if (!error) vek_err_pass("point_backproject", module(), __LINE__);
            return 0;
        }
        if (f != 0) {
            u = u / f;
            v = v / f;
        }
        *scene = Vector3{u, v, Real(1)};
        return 1;
    }

};

#if defined(__SSE2__)

// The single-precision terms the lanes read, taken from the record once per run.
struct RadialTerms {
    float zh, x0, y0, fx, fy;
    float K1, K2, K3, K1x3, K2x5; // 3 K1 and 5 K2 as the slope forms them
    Coefficients<float> magnitude; // |K1|, |K2|, |K3| for the distortion's terms
    float r2_limit, rd_limit, outer_slope, outer_offset;
    float restart;                // where Newton starts for a radius at or beyond the limit
    float small_bound;            // rd < small_bound: the widened comparison with the small radius
    bool pass_through, flat_beyond;
    mutable bool left_unsolved; // set by the removal's lanes where they leave a point for the run to finish

    template <int N> static RadialTerms of(const Vek_Camera_f& c) {
        using Num = Numbers<float>;
        const auto& area = Area<N>::of(c);
        const Coefficients<float> k = Area<N>::coefficients(area);
        RadialTerms t;
        t.zh = c.zh, t.x0 = c.x0, t.y0 = c.y0, t.fx = c.fx, t.fy = c.fy;
        t.K1 = k.K1, t.K2 = k.K2, t.K3 = k.K3, t.K1x3 = 3 * k.K1, t.K2x5 = 5 * k.K2;
        t.magnitude = magnitudes(k);
        t.r2_limit = area.r2_limit, t.rd_limit = area.rd_limit;
        t.outer_slope = area.outer_slope, t.outer_offset = area.outer_offset;
        t.restart = 0.5f * Num::root(area.r2_limit);
        t.small_bound = vek_camera_lanes::widened_less_bound(Num::small_radius);
        t.pass_through = Radial<Vek_Camera_f, N>::without_coefficients(k);
        t.flat_beyond = N == 2 && k.K2 != 0;
        t.left_unsolved = false;
        return t;
    }
};

// The kernels once per lane width.
#define VEK_LANE_KERNELS "vekmath/vision/camera_radial_lanes.inc"
#include "vekmath/vision/camera_lane_kernels.inc"
#endif

// The single-precision runs of an N-coefficient camera. One coefficient removes through the cubic, point by
// point, its terms of K1 formed once per run.
template <int N> struct RadialRuns {
    using Ops = Radial<Vek_Camera_f, N>;
    // The one-coefficient removal with the caller's memo of solved radii: the factor is a function of the
    // float radius alone, so a remembered one is the very factor the cubic would give.
    static void remove_memo(const Vek_Camera_f* c, Vek_RadiusMemo_f* memo, int n, float* x, float* y, float* z,
                            const uint8_t* active, int* code) {
        static_assert(N == 1, "only the cubic is worth remembering");
        // Nothing to solve or remember without a coefficient.
        if (vek_camera_run_without_coefficients<Ops>(c, n, x, y, z, active, code)) return;
        const auto& a = Area<1>::of(*c);
#if defined(__SSE2__)
        // Only a zero depth fails besides the cubic; a factor of 0 divides.
        const vek_radial_detail::MemoCamera camera{c->zh, c->x0,          c->y0,          c->fx, c->fy, a.K1,
                                                   a.rd_limit, a.outer_slope, a.outer_offset, false, false};
        vek_radial_detail::memo_lanes_run(camera, memo, n, x, y, z, active, code);
#else
        vek_radial_detail::each_point_with_memo(
            a.K1, memo, n, x, y, z, active, code,
            [c](const Vek_Vector3_f* in, Vek_Vector3_f* out, int* slot, const vek_radial_detail::MemoCubic& cubic) {
                return Ops::remove_with(c, in, out, slot, cubic);
            });
#endif
    }
    static void remove(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                       int* code) {
        if (vek_camera_run_without_coefficients<Ops>(c, n, x, y, z, active, code)) return;
#if defined(__SSE2__)
        if constexpr (N >= 2) {
            vek_camera_lanes::four::run_then_finish<4, four_lanes::RadialRemoveLanes<N>, &Ops::point_remove_distortion>(
                c, RadialTerms::of<N>(*c), n, x, y, z, active, code);
            return;
        }
#endif
        if constexpr (N == 1) {
            const FastCubicF cubic(Area<1>::of(*c).K1);
            vek_camera_each_point(n, x, y, z, active, code,
                                  [&](const Vek_Vector3_f* in, Vek_Vector3_f* out, int* slot) {
                                      return Ops::remove_with(c, in, out, slot, cubic);
                                  });
        } else {
            vek_camera_point_by_point<&Ops::point_remove_distortion>(c, n, x, y, z, active, code);
        }
    }
    static void add(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
#if defined(__SSE2__)
        vek_camera_lanes::four::run<2, four_lanes::RadialAddLanes<N>>(RadialTerms::of<N>(*c), n, x, y, z, active,
                                                                      code);
#else
        vek_camera_point_by_point<&Ops::point_add_distortion>(c, n, x, y, z, active, code);
#endif
    }
#if defined(__SSE2__)
    static bool add_row(const Vek_Camera_f* c, int32_t r, int32_t c0, int n, float zh, float* x, float* y,
                        int* code) {
        return vek_camera_lanes::four::row_run<four_lanes::RadialAddLanes<N>>(RadialTerms::of<N>(*c), r, c0, n, zh,
                                                                              x, y, reinterpret_cast<int32_t*>(code));
    }
    static constexpr Vek_CameraRowRun_f add_row_run() { return &add_row; }
#else
    static constexpr Vek_CameraRowRun_f add_row_run() { return nullptr; }
#endif
#if defined(VEK_CAMERA_WIDE_LANES)
    // The same runs in eight-float lanes; the one-coefficient removal solves its cubic point by point.
    static void remove_wide(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                            int* code) {
        if (vek_camera_run_without_coefficients<Ops>(c, n, x, y, z, active, code)) return;
        vek_camera_lanes::eight::run_then_finish<4, eight_lanes::RadialRemoveLanes<N>, &Ops::point_remove_distortion>(
            c, RadialTerms::of<N>(*c), n, x, y, z, active, code);
    }
    static void add_wide(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                         int* code) {
        vek_camera_lanes::eight::run<2, eight_lanes::RadialAddLanes<N>>(RadialTerms::of<N>(*c), n, x, y, z, active,
                                                                        code);
    }
    static constexpr Vek_CameraRun_f remove_wide_run() {
        if constexpr (N >= 2) return &remove_wide;
        else return nullptr;
    }
    static constexpr Vek_CameraRun_f add_wide_run() { return &add_wide; }
    static bool add_row_wide(const Vek_Camera_f* c, int32_t r, int32_t c0, int n, float zh, float* x, float* y,
                             int* code) {
        return vek_camera_lanes::eight::row_run<eight_lanes::RadialAddLanes<N>>(
            RadialTerms::of<N>(*c), r, c0, n, zh, x, y, reinterpret_cast<int32_t*>(code));
    }
    static constexpr Vek_CameraRowRun_f add_row_wide_run() { return &add_row_wide; }
#else
    static constexpr Vek_CameraRun_f remove_wide_run() { return nullptr; }
    static constexpr Vek_CameraRun_f add_wide_run() { return nullptr; }
    static constexpr Vek_CameraRowRun_f add_row_wide_run() { return nullptr; }
#endif
    static constexpr Vek_CameraRuns_f runs{&Ops::point_remove_distortion,
                                           &remove,
                                           &Ops::point_add_distortion,
                                           &add,
                                           remove_wide_run(),
                                           add_wide_run(),
                                           add_row_run(),
                                           add_row_wide_run()};
};

// The hooks of one coefficient count: the builder parameters are the stored coefficients.
template <int N, auto Build, auto BuildF> struct RadialModel {
    static constexpr Vek_CameraType type = static_cast<Vek_CameraType>(N);
    static constexpr auto build = Build;
    static constexpr auto buildf = BuildF;
    template <class Camera> static auto params(const Camera& c) {
        const auto k = Area<N>::coefficients(Area<N>::of(c));
        if constexpr (N == 1) {
            return std::make_tuple(k.K1);
        } else if constexpr (N == 2) {
            return std::make_tuple(k.K1, k.K2);
        } else {
            return std::make_tuple(k.K1, k.K2, k.K3);
        }
    }
};

// The hook record of one coefficient count.
template <int N, auto Build, auto BuildF> constexpr Vek_CameraModel radial_model() {
    return vek_camera_model_moving_nothing(
        vek_camera_model_with_runs(vek_camera_model_hooks<RadialModel<N, Build, BuildF>>(), &RadialRuns<N>::runs),
        &Radial<Vek_Camera, N>::moves_nothing_hook);
}

template <class Camera, class Real>
int compute_distortion_of(const Camera* c, Real u, Real v, Real* factor, int* error, int* steps) {
    int ignored;
    if (!steps) steps = &ignored;
    switch (c->type) {
    case VEK_CAMERA_RADIAL_DISTORTION_1:
        return Radial<Camera, 1>::compute_distortion(c, u, v, factor, error, steps);
    case VEK_CAMERA_RADIAL_DISTORTION_2:
        return Radial<Camera, 2>::compute_distortion(c, u, v, factor, error, steps);
    case VEK_CAMERA_RADIAL_DISTORTION_3:
        return Radial<Camera, 3>::compute_distortion(c, u, v, factor, error, steps);
    default:
        if (error) {
            *error = VEK_ERR_ILLEGAL_TYPE;
        } else {
            vek_err_raise("compute_distortion", VEK_ERR_ILLEGAL_TYPE, "vision\\camera_radial", __LINE__);
        }
        return 0;
    }
}

} // namespace

#define VEK_CAMERA_RADIAL_DEFINE(n, name, Camera, Real, params, coefficients)                                \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, VEK_CAMERA_UNPAREN params) {       \
        return Radial<Camera, n>::build(camera, zh, fx, fy, x0, y0,                                        \
                                        Coefficients<Real>{VEK_CAMERA_UNPAREN coefficients}, #name);       \
    }
VEK_CAMERA_RADIAL_BUILDERS(VEK_CAMERA_RADIAL_DEFINE)
#undef VEK_CAMERA_RADIAL_DEFINE

const Vek_CameraModel vek_camera_model_radial_distortion_1 =
    radial_model<1, &vek_camera_build_radial_distortion_1, &vek_cameraf_build_radial_distortion_1>();
const Vek_CameraModel vek_camera_model_radial_distortion_2 =
    radial_model<2, &vek_camera_build_radial_distortion_2, &vek_cameraf_build_radial_distortion_2>();
const Vek_CameraModel vek_camera_model_radial_distortion_3 =
    radial_model<3, &vek_camera_build_radial_distortion_3, &vek_cameraf_build_radial_distortion_3>();

int vek_detail::radial_compute_distortion(const Vek_Camera* camera, double u, double v, double* factor, int* error,
                                          int* steps) {
    return compute_distortion_of(camera, u, v, factor, error, steps);
}
int vek_detail::radial_compute_distortion_f(const Vek_Camera_f* camera, float u, float v, float* factor,
                                            int* error, int* steps) {
    return compute_distortion_of(camera, u, v, factor, error, steps);
}

Vek_CameraMemoRun_f vek_cameraf_remove_distortion_memo_run(const Vek_Camera_f* camera) {
    using Ops = Radial<Vek_Camera_f, 1>;
    return camera->type == VEK_CAMERA_RADIAL_DISTORTION_1 &&
                   camera->point_remove_distortion == &Ops::point_remove_distortion
               ? &RadialRuns<1>::remove_memo
               : nullptr;
}
