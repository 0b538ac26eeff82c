// The four-term x/y distortion camera in both precisions: one template over the camera record.
#include "vekmath/vision/camera_xy_distortion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/vec.h"
#include "vekmath/vision/camera_lanes.h"
#include "vekmath/vision/camera_model_ops.h"

namespace {

Vek_Vector2 point_of(double x, double y) { return vek_vec2_fill_s(x, y); }
Vek_Vector2_f point_of(float x, float y) { return vek_vec2f_fill_s(x, y); }

// The lens's own sheet and a search for its point along a column, in double for both precisions. F is odd in
// each coordinate apart, so the search works with |x_d|, |y_d| and gives the point its signs back.
struct XyCoefficients {
    double cxx, cxy, cyx, cyy;
    XyCoefficients swapped() const { return XyCoefficients{cyy, cyx, cxy, cxx}; }
};

// True when the factors and the Jacobian's determinant stay positive all along the path from the centre out
// along x to (x, 0), then along y to (x, y): (x, y) is then on the lens's own sheet. Along the first leg each is
// linear in s = t^2 x^2, along the second the factors are linear in b = t^2 y^2 and the determinant is
// quadratic in it, so the ends (and the quadratic's turning point) decide.
bool reached_along_x_then_y(const XyCoefficients& k, double x, double y) {
    const double a = x * x, b = y * y;
    if (!(1 + k.cxx * a > 0 && 1 + 3 * k.cxx * a > 0 && 1 + k.cyx * a > 0)) return false;
    if (!(1 + k.cxx * a + k.cxy * b > 0 && 1 + k.cyx * a + k.cyy * b > 0)) return false;
    // det(b) = (p + cxy b)(q + 3 cyy b) - 4 cxy cyx a b = p q + (3 cyy p + cxy q - 4 cxy cyx a) b + 3 cxy cyy b^2
    const double p = 1 + 3 * k.cxx * a, q = 1 + k.cyx * a;
    const double c0 = p * q, c1 = 3 * k.cyy * p + k.cxy * q - 4 * k.cxy * k.cyx * a, c2 = 3 * k.cxy * k.cyy;
    if (!(c0 + (c1 + c2 * b) * b > 0)) return false;
    if (c2 > 0) {
        const double turn = -c1 / (2 * c2);
        if (turn > 0 && turn < b && !(c0 + (c1 + c2 * turn) * turn > 0)) return false;
    }
    return true;
}
// Either path from the centre shows (x, y) on the sheet.
bool on_lens_sheet(const XyCoefficients& k, double x, double y) {
    return reached_along_x_then_y(k, x, y) || reached_along_x_then_y(k.swapped(), y, x);
}

// x (b - c x^2) for c, b > 0 is highest at the turn x = sqrt(b / (3 c)), where it is 2/3 b sqrt(b / (3 c)).
double highest_of_turn(double c, double b) { return 2.0 / 3 * b * std::sqrt(b / (3 * c)); }
// The roots x >= 0 of x (b - c x^2) = t for c, b > 0 and t >= 0, one on either side of the turn: the far one in
// the trigonometric form (no cancellation there), the near one from it through the sum and product of the three
// roots. A t above the highest takes the turn.
void roots_about_turn(double c, double b, double t, double* near, double* far) {
    const double turn = std::sqrt(b / (3 * c));
    *far = 2 * turn * std::cos(std::acos(-std::min(t / (2 * c * turn * turn * turn), 1.0)) / 3);
    const double q = t / (c * *far);
    *near = 2 * q / (*far + std::sqrt(*far * *far + 4 * q));
}

// The point on the sheet over (x_d, y_d) with x_d, y_d >= 0, looked for along the column of points whose
// distorted x is x_d: for cxx >= 0, each y has one x >= 0 there (cxx x^3 + (1 + cxy y^2) x = x_d), and the
// column's distorted y, taken over y, crosses y_d at each point over (x_d, y_d). A fold of the picture bends
// the ray from the centre back but not the column, which goes on through it. Along the column the distorted y
// rises where the Jacobian's determinant is positive (its slope is det J / J11, and J11 > 0 there), so only
// a rising crossing can be on the sheet, and the distorted y turns only at a fold: y is scanned from 0 out to
// kColumnReach focal lengths beyond y_d in kColumnSteps, a stretch over which the determinant changes sign
// split at its fold, and the first rising crossing on the sheet is the point.
//
// For cxx < 0 (find_across_turn) each height y has two points x >= 0 on the column or none: the row's
// distorted x rises to its highest, 2/3 B x* at the turn x* = sqrt(B / (3 |cxx|)) where J11 = 0 (B = 1 + cxy
// y^2), and falls beyond. The column is then a curve through the near points (J11 > 0) and the far ones
// (J11 < 0), joined at the height where x_d is the row's highest. Followed along (-J12, J11), up the near
// branch and down the far one, its distorted y rises exactly where det J > 0, as along the column of cxx >= 0.
class ColumnSearch {
public:
    static constexpr double kColumnReach = 2;
    static constexpr int kColumnSteps = 64;
    static constexpr int kTurnSteps = 16;

    ColumnSearch(const XyCoefficients& k, double x_d, double y_d) : k_(k), x_d_(x_d), y_d_(y_d) {}

    bool find(double* x_out, double* y_out) {
        if (!(k_.cxx >= 0)) return false;
        if (y_d_ == 0) return accept(0, x_out, y_out);
        const double step = (y_d_ + kColumnReach) / kColumnSteps;
        Sample s0 = sample(0);
        for (int i = 1; i <= kColumnSteps; ++i) {
            const Sample s1 = sample(step * i);
            if (crossing_between(s0, s1, x_out, y_out)) return true;
            s0 = s1;
        }
        return false;
    }

    // The column of cxx < 0 and cyy < 0, both branches scanned over the heights where they can hold the point:
    // where the column has points, below the top of the lens's sheet (a point of the sheet has y^2 < (1 +
    // max(cyx, 0) / (3 |cxx|)) / |cyy|: along its path from the centre, out along x first, no further than 1 +
    // 3 cxx x^2 > 0, or along y first, the factor of y stays positive), and where the distorted y can reach y_d
    // (y (1 + cyx x^2 + cyy y^2) with x^2 < B / |cxx|, as the column's factor of x is x_d / x > 0).
    bool find_across_turn(double* x_out, double* y_out) {
        if (!(k_.cxx < 0 && k_.cyy < 0)) return false;
        branch_ = kNear;
        if (y_d_ == 0) return accept(0, x_out, y_out);
        const double c = -k_.cxx, e = -k_.cyy;
        double low = 0, high = std::min(y_d_ + kColumnReach, std::sqrt((1 + std::max(k_.cyx, 0.0) / (3 * c)) / e));
        // B where x_d is the row's highest distorted x: (3/2 x_d)^2 3 |cxx| = B^3
        const double b_join = std::cbrt(6.75 * c * x_d_ * x_d_);
        if (k_.cxy > 0) {
            if (b_join > 1) low = std::sqrt((b_join - 1) / k_.cxy);
        } else {
            if (!(b_join <= 1)) return false;
            if (k_.cxy < 0) high = std::min(high, std::sqrt((1 - b_join) / -k_.cxy));
        }
        const double widest = 1 + std::max(k_.cyx, 0.0) * (1 + std::max(k_.cxy, 0.0) * high * high) / c;
        if (!(y_d_ <= highest_of_turn(e, widest))) return false;
        double reach_low, reach_high;
        roots_about_turn(e, widest, y_d_, &reach_low, &reach_high);
        low = std::max(low, reach_low * (1 - 1e-9)), high = std::min(high, reach_high * (1 + 1e-9));
        if (!(low < high)) return false;
        // Steps no longer than the column's of cxx >= 0, and at least kTurnSteps a branch.
        const int steps = std::max(kTurnSteps, int(std::ceil(kColumnSteps * (high - low) / (y_d_ + kColumnReach))));
        for (const Branch branch : {kNear, kFar}) {
            branch_ = branch;
            const double from = branch == kNear ? low : high, to = branch == kNear ? high : low;
            Sample s0 = sample(from);
            for (int i = 1; i <= steps; ++i) {
                const Sample s1 = sample(i == steps ? to : from + (to - from) * i / steps);
                if (crossing_between(s0, s1, x_out, y_out)) return true;
                s0 = s1;
            }
        }
        return false;
    }

private:
    static constexpr int kFoldHalvings = 40;
    enum Branch { kNear, kFar }; // of the column of cxx < 0: J11 > 0 at its near points, < 0 at its far ones

    // The column at height y: its x, its distorted y less y_d, and whether that rises there (det J > 0).
    struct Sample {
        double y, x, r;
        bool rising, ok;
    };
    Sample sample(double y) {
        Sample s{y, 0, 0, false, false};
        if (!column_x(y, &s.x)) return s;
        const double a = s.x * s.x, b = y * y;
        s.r = less_y_d(s.x, y);
        s.rising =
            (1 + 3 * k_.cxx * a + k_.cxy * b) * (1 + k_.cyx * a + 3 * k_.cyy * b) - 4 * k_.cxy * k_.cyx * a * b > 0;
        s.ok = std::isfinite(s.r);
        return s;
    }
    // The crossing of y_d between two samples of the column, where both are finite: a rising one where the bend
    // keeps its sign between them, else the one beside the fold between them.
    bool crossing_between(const Sample& s0, const Sample& s1, double* x_out, double* y_out) {
        return s0.ok && s1.ok &&
               (s0.rising == s1.rising ? rising_crossing(s0, s1, x_out, y_out)
                                       : crossing_about_fold(s0, s1, x_out, y_out));
    }
    // Between samples on either side of a fold the distorted y has one turn: a rising crossing lies before a
    // highest point that reaches y_d, or after a lowest point below it. The fold is narrowed only until a
    // sample or the bounds of the distorted y over what is left between them decide which.
    bool crossing_about_fold(const Sample& s0, const Sample& s1, double* x_out, double* y_out) {
        const bool peak = s0.rising;
        if (peak ? s0.r >= 0 : s1.r < 0) return false;
        if (!peak && s0.r < 0) return rising_crossing(s0, s1, x_out, y_out);
        Sample lo = s0, hi = s1;
        for (int i = 0; i < kFoldHalvings; ++i) {
            const Bounds r = distorted_y_less_between(lo, hi);
            if (peak ? r.high < 0 : r.low > 0) return false;
            const Sample mid = sample((lo.y + hi.y) / 2);
            if (!mid.ok) break;
            if (peak && mid.r >= 0) return rising_crossing(s0, mid, x_out, y_out);
            if (!peak && mid.r < 0) return rising_crossing(mid, s1, x_out, y_out);
            (mid.rising == lo.rising ? lo : hi) = mid;
        }
        const Sample& turn = lo.rising ? lo : hi;
        return rising_crossing(s0, turn, x_out, y_out) || rising_crossing(turn, s1, x_out, y_out);
    }
    // Bounds of the column's distorted y less y_d between two samples: the column's x moves one way with y
    // (its slope is -2 cxy x y / J11), so each term of the factor lies between its values at the ends. The
    // margin covers the rounding of the ends' x.
    struct Bounds {
        double low, high;
    };
    Bounds distorted_y_less_between(const Sample& lo, const Sample& hi) const {
        const double a0 = lo.x * lo.x, a1 = hi.x * hi.x, b0 = lo.y * lo.y, b1 = hi.y * hi.y;
        const double tx0 = k_.cyx * a0, tx1 = k_.cyx * a1, ty0 = k_.cyy * b0, ty1 = k_.cyy * b1;
        const double g_high = 1 + std::max(tx0, tx1) + std::max(ty0, ty1);
        const double g_low = 1 + std::min(tx0, tx1) + std::min(ty0, ty1);
        const double largest_terms =
            std::max(std::fabs(tx0), std::fabs(tx1)) + std::max(std::fabs(ty0), std::fabs(ty1));
        const double margin = 1e-9 * (y_d_ + std::max(lo.y, hi.y) * (1 + largest_terms));
        return Bounds{std::min(lo.y * g_low, hi.y * g_low) - y_d_ - margin,
                      std::max(lo.y * g_high, hi.y * g_high) - y_d_ + margin};
    }
    bool rising_crossing(const Sample& s0, const Sample& s1, double* x_out, double* y_out) {
        return s0.r < 0 && s1.r >= 0 && accept(crossing(s0.y, s0.r, s1.y, s1.r), x_out, y_out);
    }
    // The column's x at height y: the one root x >= 0 of cxx x^3 + (1 + cxy y^2) x - x_d (convex in x >= 0,
    // so Newton's method from above it comes down to it). False where there is none (cxx = 0, 1 + cxy y^2 <= 0).
    bool column_x(double y, double* x) {
        if (k_.cxx < 0) return branch_x(y, x);
        const double b = 1 + k_.cxy * y * y;
        if (x_d_ == 0) return *x = 0, b > 0;
        if (k_.cxx == 0) return *x = x_d_ / b, b > 0;
        // From the last height's x, which lies near: a step from below the root lands above it.
        double u = last_x_;
        if (u > 0) {
            const double f = (k_.cxx * u * u + b) * u - x_d_, slope = 3 * k_.cxx * u * u + b;
            u = f >= 0 ? u : slope > 0 ? u - f / slope : 0;
        }
        if (!(u > 0 && std::isfinite(u))) {
            if (!(cube_root_ > 0)) cube_root_ = std::cbrt(x_d_ / k_.cxx);
            u = cube_root_ + (b < 0 ? std::sqrt(-b / k_.cxx) : 0);
            if (b > 0) u = std::min(u, x_d_ / b);
        }
        for (int i = 0; i < 200; ++i) {
            const double f = (k_.cxx * u * u + b) * u - x_d_, slope = 3 * k_.cxx * u * u + b;
            if (!(f > 0 && slope > 0)) break;
            const double next = u - f / slope;
            if (!(next < u)) break;
            u = next;
        }
        last_x_ = u;
        *x = u;
        return std::isfinite(u);
    }
    // For cxx < 0, the column's x at height y on the branch being followed. Heights that rounding puts just past
    // the join take the turn.
    bool branch_x(double y, double* x) const {
        const double b = 1 + k_.cxy * y * y;
        if (!(b > 0)) return false;
        double near, far;
        roots_about_turn(-k_.cxx, b, x_d_, &near, &far);
        *x = branch_ == kNear ? near : far;
        return std::isfinite(*x);
    }
    // The distorted y of the point (x, y) less y_d.
    double less_y_d(double x, double y) const { return y * (1 + k_.cyx * x * x + k_.cyy * y * y) - y_d_; }
    // The column's distorted y at height y less y_d.
    bool distorted_y_less(double y, double* r) {
        double x;
        if (!column_x(y, &x)) return false;
        *r = less_y_d(x, y);
        return std::isfinite(*r);
    }
    // Where the column's distorted y crosses y_d between y0 and y1 (r0, r1 of opposite signs; y1 below y0
    // along a far branch): regula falsi, the weight of an end that stays twice running halved (Illinois), which
    // keeps the convergence faster than halving the stretch where the column bends.
    double crossing(double y0, double r0, double y1, double r1) {
        int kept = 0; // the end that stayed at the last step: -1 y0, 1 y1
        for (int i = 0; i < 100 && std::fabs(y1 - y0) > 4 * std::numeric_limits<double>::epsilon() * std::max(y0, y1);
             ++i) {
            const double y = std::min(std::max(y1 - r1 * (y1 - y0) / (r1 - r0), std::min(y0, y1)), std::max(y0, y1));
            double r;
            if (!distorted_y_less(y, &r)) break;
            if (r == 0) return y;
            if ((r < 0) == (r1 < 0)) {
                y1 = y, r1 = r;
                if (kept == -1) r0 = r0 / 2;
                kept = -1;
            } else {
                y0 = y, r0 = r;
                if (kept == 1) r1 = r1 / 2;
                kept = 1;
            }
        }
        return std::fabs(r0) < std::fabs(r1) ? y0 : y1;
    }
    bool accept(double y, double* x_out, double* y_out) {
        double x;
        if (!column_x(y, &x) || !on_lens_sheet(k_, x, y)) return false;
        *x_out = x, *y_out = y;
        return true;
    }

    XyCoefficients k_;
    double x_d_, y_d_;
    Branch branch_ = kNear;
    double last_x_ = 0;
    double cube_root_ = 0; // of x_d / cxx, once needed
};

// The point on the lens's own sheet over (x_d, y_d) found along a column (ColumnSearch, for cxx >= 0), or where
// that finds none, along a row (for cyy >= 0); with both below 0, along both branches of the column. False
// where none finds one.
bool search_sheet(const XyCoefficients& k, double x_d, double y_d, double* x, double* y) {
    const double ax = std::fabs(x_d), ay = std::fabs(y_d);
    double u, v;
    if (!ColumnSearch(k, ax, ay).find(&u, &v) && !ColumnSearch(k.swapped(), ay, ax).find(&v, &u) &&
        !ColumnSearch(k, ax, ay).find_across_turn(&u, &v))
        return false;
    *x = std::copysign(u, x_d);
    *y = std::copysign(v, y_d);
    return true;
}

template <class Camera> struct XyDistortion : Vek_CameraModelOps<XyDistortion<Camera>, Camera> {
    using Base = Vek_CameraModelOps<XyDistortion<Camera>, Camera>;
    using Base::fail;
    using P = Vek_CameraPrecision<Camera>;
    using Real = typename P::Real;
    using Vector3 = typename P::Vector3;
    using Matrix22 = typename P::Matrix22;
    using State = typename P::State;

    static constexpr bool single = std::is_same_v<Real, float>;
    // Below this squared radius a point whose solve would change nothing counts as undistorted (unit_point);
    // the single-precision sum is compared widened.
    static constexpr double small_radius2 = single ? 1e-4 : 1e-6;
    static constexpr double tolerance = single ? 1e-4 : 1e-7;

    static const char* module() { return single ? "vision\\cameraf_xy_dist4" : "vision\\camera_xy_dist4"; }

    static int set_common_fields(Vek_Camera* c, double zh, double fx, double fy, double x0, double y0) {
        return vek_camera_set_common_fields(c, VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0);
    }
    static int set_common_fields(Vek_Camera_f* c, float zh, float fx, float fy, float x0, float y0) {
        return vek_cameraf_set_common_fields(c, VEK_CAMERA_XY_DISTORTION_4, zh, fx, fy, x0, y0);
    }

    static int build(Camera* c, Real zh, Real fx, Real fy, Real x0, Real y0, Real cxx, Real cxy, Real cyx, Real cyy,
                     const char* name) {
        if (!set_common_fields(c, zh, fx, fy, x0, y0)) {
            vek_err_pass(name, module(), __LINE__);
            return 0;
        }
        c->model.xy4.cxx = cxx;
        c->model.xy4.cxy = cxy;
        c->model.xy4.cyx = cyx;
        c->model.xy4.cyy = cyy;
        Base::install(c);
        return 1;
    }

    static bool without_coefficients(const Camera& c) {
        const auto& k = c.model.xy4;
        return k.cxx == 0 && k.cxy == 0 && k.cyx == 0 && k.cyy == 0;
    }
    // Within normalised radius r, x moves by the factor 1 + cxx x^2 + cxy y^2 and y by 1 + cyx x^2 + cyy y^2.
    static double distortion_bound(const Camera& c, double radius) {
        const auto& k = c.model.xy4;
        const double sum = std::fabs(double(k.cxx)) + std::fabs(double(k.cxy)) + std::fabs(double(k.cyx)) +
                           std::fabs(double(k.cyy));
        return sum * (radius * radius);
    }

    // The four coefficients' magnitudes summed: |cxx| + |cxy| + |cyx| + |cyy| bounds either factor's terms over
    // the squared radius.
    static Real coefficient_sum(const Camera& c) {
        const auto& k = c.model.xy4;
        return (std::fabs(k.cxx) + std::fabs(k.cxy)) + (std::fabs(k.cyx) + std::fabs(k.cyy));
    }
    // True when a point of squared normalised radius radius2 is taken as undistorted without a solve: below the
    // small radius, and only where neither factor's terms reach vek_camera_unit_terms, so that the solve would
    // give the point itself. A strong lens moves points well inside the small radius, and those are solved.
    static bool unit_point(Real radius2, Real sum) {
        return radius2 < small_radius2 && sum * radius2 < vek_camera_unit_terms<Real>();
    }

    // Solves F(x, y) = (x_d, y_d) by Newton's method from the first-order inverse; never accepted before the
    // sixth step, given up after the 101st. A solution off the lens's own sheet (lens_point) is outside the
    // model. Where the iteration finds none on it (a step it cannot take, no convergence, a point on another
    // sheet), the point is followed out from the centre instead (follow_ray), and where that stops at a fold
    // which bends the ray back, looked for along its column (search_sheet); the iteration's code stands where
    // both fail.
    static int compute_undistorted_coordinates(const Camera* c, Real x_d, Real y_d, Real* x_out, Real* y_out,
                                               int* error, int* steps) {
        const auto& k = c->model.xy4;
        *steps = 0;
        const Real radius2 = x_d * x_d + y_d * y_d;
        if (without_coefficients(*c) || unit_point(radius2, coefficient_sum(*c))) {
            *x_out = x_d;
            *y_out = y_d;
            return 1;
        }
        const Real a0 = x_d * x_d, b0 = y_d * y_d;
        Real x = x_d * (1 - k.cxx * a0 - k.cxy * b0);
        Real y = y_d * (1 - k.cyx * a0 - k.cyy * b0);
        int code = VEK_ERR_OUTSIDE_MODEL;
        for (int i = 1; i <= 101; ++i) {
            *steps = i;
            const NewtonStep step = newton_step(k, x_d, y_d, x, y);
            // A step that cannot be taken is a solve that failed: no solution.
            if (step.det == 0) {
                code = VEK_ERR_NO_DISTORTION_SOLUTION;
                break;
            }
            x = x + step.dx;
            y = y + step.dy;
            if (std::fabs(static_cast<double>(step.dx)) + std::fabs(static_cast<double>(step.dy)) < tolerance &&
                i > 5) {
                // Strong coefficients fold the plane: a solution across the centre from the distorted point, where
                // the distortion turns the plane over, or beyond a fold, belongs to another sheet than the lens
                // image.
                if (!lens_point(k, x_d, y_d, x, y)) break;
                *x_out = x;
                *y_out = y;
                return 1;
            }
        }
        if (follow_ray(k, x_d, y_d, x_out, y_out, steps)) return 1;
        if (settle_sheet_search(k, x_d, y_d, x_out, y_out, steps)) return 1;
        return fail(error, code, "compute_undistorted_coordinates", __LINE__);
    }

    // The residual of F at (x, y) against (tx, ty), the Jacobian's determinant there and Newton's step, formed
    // in the iteration's order.
    struct NewtonStep {
        Real ex, ey, det, dx, dy;
    };
    template <class Coefficients>
    static NewtonStep newton_step(const Coefficients& k, Real tx, Real ty, Real x, Real y) {
        const Real a = x * x, b = y * y;
        const Real j11 = 1 + 3 * k.cxx * a + k.cxy * b;
        const Real j12 = 2 * k.cxy * x * y;
        const Real j21 = 2 * k.cyx * x * y;
        const Real j22 = 1 + 3 * k.cyy * b + k.cyx * a;
        NewtonStep s;
        s.det = j11 * j22 - j12 * j21;
        residual(k, tx, ty, x, y, &s.ex, &s.ey);
        s.dx = (j22 * s.ex - j12 * s.ey) / s.det;
        s.dy = (j11 * s.ey - j21 * s.ex) / s.det;
        return s;
    }
    template <class Coefficients>
    static void residual(const Coefficients& k, Real tx, Real ty, Real x, Real y, Real* ex, Real* ey) {
        const Real a = x * x, b = y * y;
        *ex = tx - x * (1 + k.cxx * a + k.cxy * b);
        *ey = ty - y * (1 + k.cyx * a + k.cyy * b);
    }
    template <class Coefficients>
    static Real residual_size(const Coefficients& k, Real tx, Real ty, Real x, Real y) {
        Real ex, ey;
        residual(k, tx, ty, x, y, &ex, &ey);
        return std::fabs(ex) + std::fabs(ey);
    }

    // True when the distortion keeps the orientation of the plane at (x, y): a positive Jacobian determinant.
    template <class Coefficients> static bool keeps_orientation(const Coefficients& k, Real x, Real y) {
        const Real a = x * x, b = y * y;
        const Real j11 = 1 + 3 * k.cxx * a + k.cxy * b, j22 = 1 + 3 * k.cyy * b + k.cyx * a;
        const Real j12 = 2 * k.cxy * x * y, j21 = 2 * k.cyx * x * y;
        return j11 * j22 - j12 * j21 > 0;
    }

    // True when (x, y) lies on the lens's own sheet for the distorted point (x_d, y_d): on its side of the centre
    // in both axes, where the distortion keeps the orientation of the plane.
    template <class Coefficients>
    static bool on_own_sheet(const Coefficients& k, Real x_d, Real y_d, Real x, Real y) {
        return !(x * x_d < 0 || y * y_d < 0) && keeps_orientation(k, x, y);
    }
    // The coefficients as the sheet test and search take them.
    template <class Coefficients>
    static XyCoefficients widened(const Coefficients& k) {
        return XyCoefficients{double(k.cxx), double(k.cxy), double(k.cyx), double(k.cyy)};
    }
    // True when (x, y) is a point the solve may give for (x_d, y_d): on its side of the centre and on the lens's
    // own sheet, reached from the centre without a factor or the determinant reaching 0. A point that merely
    // keeps the orientation may lie beyond two folds.
    template <class Coefficients>
    static bool lens_point(const Coefficients& k, Real x_d, Real y_d, Real x, Real y) {
        return on_own_sheet(k, x_d, y_d, x, y) && on_lens_sheet(widened(k), double(x), double(y));
    }

    // F(x, y) = t (x_d, y_d) followed from the centre (t = 0, where the point is the centre) out to t = 1, each
    // stretch of the ray from the last point by Newton steps halved until the residual falls, a stretch halved
    // where they do not settle. On the way F keeps each axis (x = 0 stays 0), so the path stays on the point's
    // side of the centre; where the distortion turns the plane over it ends: beyond, no point lies on the
    // lens's own sheet. False when it does not reach t = 1 there, or reaches it off the lens's sheet.
    template <class Coefficients>
    static bool follow_ray(const Coefficients& k, Real x_d, Real y_d, Real* x_out, Real* y_out, int* steps) {
        constexpr Real kClose = Real(0x1p-10), kShortest = Real(0x1p-12);
        if (!std::isfinite(x_d) || !std::isfinite(y_d)) return false;
        Real x = 0, y = 0, t = 0, stretch = Real(0.25);
        int budget = 400; // Newton steps in all
        while (stretch >= kShortest && budget > 0) {
            const Real to = t + stretch < 1 ? t + stretch : Real(1);
            Real u = x, v = y;
            const bool last = to == 1;
            if (!settle(k, to * x_d, to * y_d, last ? vek_camera_settled_share<Real>() : kClose, &u, &v, &budget,
                        steps) ||
                !on_own_sheet(k, x_d, y_d, u, v)) {
                stretch = stretch / 2;
                continue;
            }
            if (last) {
                // The path kept the orientation, but may have left the lens's sheet where a factor turned
                // negative: then its end is no point of the lens.
                if (!on_lens_sheet(widened(k), double(u), double(v))) return false;
                *x_out = u;
                *y_out = v;
                return true;
            }
            x = u, y = v, t = to;
            stretch = 2 * stretch;
        }
        return false;
    }

    // The sheet's point found by search_sheet where the ray bends back at a fold, settled in the precision Real
    // and taken where it stays on the sheet.
    template <class Coefficients>
    static bool settle_sheet_search(const Coefficients& k, Real x_d, Real y_d, Real* x_out, Real* y_out, int* steps) {
        double x, y;
        if (!search_sheet(widened(k), double(x_d), double(y_d), &x, &y)) return false;
        Real u = Real(x), v = Real(y);
        int budget = 8;
        if (!settle(k, x_d, y_d, vek_camera_settled_share<Real>(), &u, &v, &budget, steps) ||
            !lens_point(k, x_d, y_d, u, v))
            return false;
        *x_out = u;
        *y_out = v;
        return true;
    }

    // Newton's method towards F(u, v) = (tx, ty) from (u, v), each step halved until the residual falls; true
    // once a step moves the point by at most `close` of |u| + |v|, or no step lowers a residual already at
    // the precision's rounding of F's terms. False where the plane turns over under a step or the budget ends.
    template <class Coefficients>
    static bool settle(const Coefficients& k, Real tx, Real ty, Real close, Real* u, Real* v, int* budget, int* steps) {
        Real size = residual_size(k, tx, ty, *u, *v);
        while (*budget > 0) {
            --*budget;
            ++*steps;
            const NewtonStep step = newton_step(k, tx, ty, *u, *v);
            if (!(step.det > 0)) return false;
            Real part = 1;
            bool fell = false;
            for (int halving = 0; halving < 16 && !fell; ++halving, part = part / 2) {
                const Real nu = *u + part * step.dx, nv = *v + part * step.dy;
                const Real next = residual_size(k, tx, ty, nu, nv);
                if (next < size) {
                    *u = nu, *v = nv, size = next, fell = true;
                    if (part * (std::fabs(step.dx) + std::fabs(step.dy)) <= close * (std::fabs(nu) + std::fabs(nv)))
                        return true;
                }
            }
            if (!fell) return size <= rounding_of_terms(k, *u, *v);
        }
        return false;
    }

    // Sixteen units in the last place of the magnitudes F sums at (x, y): the most a residual of a settled
    // point keeps from rounding alone.
    template <class Coefficients>
    static Real rounding_of_terms(const Coefficients& k, Real x, Real y) {
        const Real a = x * x, b = y * y;
        const Real terms = std::fabs(x) * (1 + std::fabs(k.cxx) * a + std::fabs(k.cxy) * b) +
                           std::fabs(y) * (1 + std::fabs(k.cyx) * a + std::fabs(k.cyy) * b);
        return 16 * std::numeric_limits<Real>::epsilon() * terms;
    }

    static void normalise(const Camera* c, const Vector3* p, Real* x, Real* y) {
        const Real w = p->z;
        *x = (c->zh * p->x - c->x0 * w) / (c->fx * w);
        *y = (c->zh * p->y - c->y0 * w) / (c->fy * w);
    }

    static int point_project(const Camera* c, const Vector3* scene, Vector3* image, State*, Matrix22* jacobian,
                             Camera* camera_jacobian, int* error) {
        if (scene->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_project", __LINE__);
        Real x, y;
        Base::perspective_divide(*scene, &x, &y);
        const auto& k = c->model.xy4;
        const Real fx = c->fx, fy = c->fy;
        const Real a = x * x, b = y * y;
        const Real gx = 1 + k.cxx * a + k.cxy * b;
        const Real gy = 1 + k.cyx * a + k.cyy * b;
        if (jacobian) {
            *jacobian = Matrix22{fx * (1 + 3 * k.cxx * a + k.cxy * b), 2 * fx * k.cxy * x * y,
                                 2 * fy * k.cyx * x * y, fy * (1 + k.cyx * a + 3 * k.cyy * b)};
        }
        if (camera_jacobian) {
            Camera& row_x = camera_jacobian[0];
            Camera& row_y = camera_jacobian[1];
            row_x.type = row_y.type = VEK_CAMERA_XY_DISTORTION_4;
            row_x.fx = gx * x, row_x.fy = 0, row_x.x0 = 1, row_x.y0 = 0, row_x.zh = 0;
            row_x.model.xy4.cxx = fx * a * x, row_x.model.xy4.cxy = fx * b * x;
            row_x.model.xy4.cyx = 0, row_x.model.xy4.cyy = 0;
            row_y.fx = 0, row_y.fy = gy * y, row_y.x0 = 0, row_y.y0 = 1, row_y.zh = 0;
            row_y.model.xy4.cxx = 0, row_y.model.xy4.cxy = 0;
            row_y.model.xy4.cyx = fy * a * y, row_y.model.xy4.cyy = fy * b * y;
        }
        *image = Vector3{c->x0 + gx * fx * x, c->y0 + gy * fy * y, c->zh};
        return 1;
    }

    static int point_backproject(const Camera* c, const Vector3* image, Vector3* scene, State*, int* error) {
        if (c->fx == 0 || c->fy == 0 || c->zh == 0)
            return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        if (image->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_backproject", __LINE__);
        Real x_d, y_d, x, y;
        int steps;
        normalise(c, image, &x_d, &y_d);
        if (!compute_undistorted_coordinates(c, x_d, y_d, &x, &y, error, &steps)) {
            if (!error) vek_err_pass("point_backproject", module(), __LINE__);
            return 0;
        }
        *scene = Vector3{x, y, Real(1)};
        return 1;
    }

    static int point_add_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        const Real u = in->x, v = in->y, w = in->z;
        if (w == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_add_distortion", __LINE__);
        const auto& k = c->model.xy4;
        const auto p = point_of(c->zh * u / w, c->zh * v / w);
        const Real xn = (p.x - c->x0) / c->fx;
        const Real yn = (p.y - c->y0) / c->fy;
        *out = Vector3{c->x0 + (1 + k.cxx * (xn * xn) + k.cxy * (yn * yn)) * (p.x - c->x0),
                       c->y0 + (1 + k.cyx * (xn * xn) + k.cyy * (yn * yn)) * (p.y - c->y0), c->zh};
        return 1;
    }

    static int point_remove_distortion(const Camera* c, const Vector3* in, Vector3* out, State*, int* error) {
        if (in->z == 0) return fail(error, VEK_ERR_DIVISION_BY_ZERO, "point_remove_distortion", __LINE__);
        if (without_coefficients(*c)) return Base::to_depth(c, in, out);
        Real x_d, y_d, x, y;
        int steps;
        normalise(c, in, &x_d, &y_d);
        if (!compute_undistorted_coordinates(c, x_d, y_d, &x, &y, error, &steps)) {
            if (!error) vek_err_pass("point_remove_distortion", module(), __LINE__);
            return 0;
        }
        *out = Vector3{c->x0 + c->fx * x, c->y0 + c->fy * y, c->zh};
        return 1;
    }

};

using Single = XyDistortion<Vek_Camera_f>;

#if defined(__SSE2__)
struct XyTerms {
    float zh, x0, y0, fx, fy;
    float cxx, cxy, cyx, cyy, cxx3, cxy2, cyx2, cyy3; // 3 cxx, 2 cxy, 2 cyx, 3 cyy as the Jacobian forms them
    // The terms of the box bound (XyRemoveLanes::inside_sheet_box): 3 min(cxx, 0), min(cxy, 0), min(cyx, 0),
    // 3 min(cyy, 0) and 4 max(cxy cyx, 0).
    float box_x_a, box_x_b, box_y_a, box_y_b, box_cross;
    float small_bound;                                // radius2 < small_bound: the widened comparison
    float coefficient_sum;                            // as unit_point takes it
    bool no_distortion;
    mutable bool left_unsolved; // set by the removal's lanes where they leave a point for the run to finish
};

XyTerms terms_of(const Vek_Camera_f& c) {
    const auto& k = c.model.xy4;
    return XyTerms{c.zh,
                   c.x0,
                   c.y0,
                   c.fx,
                   c.fy,
                   k.cxx,
                   k.cxy,
                   k.cyx,
                   k.cyy,
                   3 * k.cxx,
                   2 * k.cxy,
                   2 * k.cyx,
                   3 * k.cyy,
                   3 * std::min(k.cxx, 0.0f),
                   std::min(k.cxy, 0.0f),
                   std::min(k.cyx, 0.0f),
                   3 * std::min(k.cyy, 0.0f),
                   4 * std::max(k.cxy * k.cyx, 0.0f),
                   vek_camera_lanes::widened_less_bound(Single::small_radius2),
                   Single::coefficient_sum(c),
                   Single::without_coefficients(c),
                   false};
}

// The kernels once per lane width.
#define VEK_LANE_KERNELS "vekmath/vision/camera_xy_distortion_lanes.inc"
#include "vekmath/vision/camera_lane_kernels.inc"
#endif

struct XyRuns {
    static void remove(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                       int* code) {
        if (vek_camera_run_without_coefficients<Single>(c, n, x, y, z, active, code)) return;
#if defined(__SSE2__)
        vek_camera_lanes::four::run_then_finish<4, four_lanes::XyRemoveLanes, &Single::point_remove_distortion>(
            c, terms_of(*c), n, x, y, z, active, code);
#else
        vek_camera_point_by_point<&Single::point_remove_distortion>(c, n, x, y, z, active, code);
#endif
    }
    static void add(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active, int* code) {
#if defined(__SSE2__)
        vek_camera_lanes::four::run<2, four_lanes::XyAddLanes>(terms_of(*c), n, x, y, z, active, code);
#else
        vek_camera_point_by_point<&Single::point_add_distortion>(c, n, x, y, z, active, code);
#endif
    }
#if defined(__SSE2__)
    static bool add_row(const Vek_Camera_f* c, int32_t r, int32_t c0, int n, float zh, float* x, float* y,
                        int* code) {
        return vek_camera_lanes::four::row_run<four_lanes::XyAddLanes>(terms_of(*c), r, c0, n, zh, x, y,
                                                                       reinterpret_cast<int32_t*>(code));
    }
#endif
#if defined(VEK_CAMERA_WIDE_LANES)
    // The same runs in eight-float lanes.
    static void remove_wide(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                            int* code) {
        if (vek_camera_run_without_coefficients<Single>(c, n, x, y, z, active, code)) return;
        vek_camera_lanes::eight::run_then_finish<4, eight_lanes::XyRemoveLanes, &Single::point_remove_distortion>(
            c, terms_of(*c), n, x, y, z, active, code);
    }
    static void add_wide(const Vek_Camera_f* c, int n, float* x, float* y, float* z, const uint8_t* active,
                         int* code) {
        vek_camera_lanes::eight::run<2, eight_lanes::XyAddLanes>(terms_of(*c), n, x, y, z, active, code);
    }
    static bool add_row_wide(const Vek_Camera_f* c, int32_t r, int32_t c0, int n, float zh, float* x, float* y,
                             int* code) {
        return vek_camera_lanes::eight::row_run<eight_lanes::XyAddLanes>(terms_of(*c), r, c0, n, zh, x, y,
                                                                         reinterpret_cast<int32_t*>(code));
    }
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion,
                                           &remove,
                                           &Single::point_add_distortion,
                                           &add,
                                           &remove_wide,
                                           &add_wide,
                                           &add_row,
                                           &add_row_wide};
#else
    static constexpr Vek_CameraRuns_f runs{&Single::point_remove_distortion, &remove, &Single::point_add_distortion,
                                           &add};
#endif
};

struct XyDistortionModel {
    static constexpr Vek_CameraType type = VEK_CAMERA_XY_DISTORTION_4;
    static constexpr auto build = &vek_camera_build_xy_distortion_4;
    static constexpr auto buildf = &vek_cameraf_build_xy_distortion_4;
    template <class Camera> static auto params(const Camera& c) {
        const auto& k = c.model.xy4;
        return std::make_tuple(k.cxx, k.cxy, k.cyx, k.cyy);
    }
};

template <class Camera, class Real>
int undistort(const Camera* c, Real x_d, Real y_d, Real* x, Real* y, int* error, int* steps) {
    int ignored;
    return XyDistortion<Camera>::compute_undistorted_coordinates(c, x_d, y_d, x, y, error, steps ? steps : &ignored);
}

} // namespace

#define VEK_CAMERA_XY_BUILDERS(X)                             \
    X(vek_camera_build_xy_distortion_4, Vek_Camera, double)   \
    X(vek_cameraf_build_xy_distortion_4, Vek_Camera_f, float)
#define VEK_CAMERA_XY_DEFINE(name, Camera, Real)                                                              \
    int name(Camera* camera, Real zh, Real fx, Real fy, Real x0, Real y0, Real cxx, Real cxy, Real cyx,       \
             Real cyy) {                                                                                      \
        return XyDistortion<Camera>::build(camera, zh, fx, fy, x0, y0, cxx, cxy, cyx, cyy, #name);            \
    }
VEK_CAMERA_XY_BUILDERS(VEK_CAMERA_XY_DEFINE)
#undef VEK_CAMERA_XY_DEFINE
#undef VEK_CAMERA_XY_BUILDERS

const Vek_CameraModel vek_camera_model_xy_distortion_4 = vek_camera_model_moving_nothing(
    vek_camera_model_with_runs(vek_camera_model_hooks<XyDistortionModel>(), &XyRuns::runs),
    &XyDistortion<Vek_Camera>::moves_nothing_hook);

int vek_detail::xy_undistort(const Vek_Camera* camera, double x_d, double y_d, double* x, double* y, int* error,
                             int* steps) {
    return undistort(camera, x_d, y_d, x, y, error, steps);
}
int vek_detail::xy_undistort_f(const Vek_Camera_f* camera, float x_d, float y_d, float* x, float* y, int* error,
                               int* steps) {
    return undistort(camera, x_d, y_d, x, y, error, steps);
}
