// What the radial camera models share: the constants and rounding rules of each precision, and the choice of
// the root of a distortion cubic.
#pragma once

#include <cfloat>
#include <cmath>

#include "vekmath/common/numerics.h"
#include "vekmath/linalg/fixed_records.h"
#include "vekmath/linalg/vec.h"
#include "vekmath/vision/camera_model_ops.h"

namespace vek_radial_detail {

template <class Real> struct Numbers;
template <> struct Numbers<double> {
    static constexpr double no_limit = DBL_MAX;
    static constexpr double one_parameter_limit = -0.3008333333333333; // -0.9025 / 3 to sixteen digits
    static constexpr double small_radius = 0.001;
    static constexpr double quadratic_q = 0.09, quadratic_k2 = 0.2, quadratic_k1 = -0.3;
    // A share of a radius whose square vanishes against 1 (about the root of the precision's epsilon).
    static constexpr double vanishing_share = 0x1p-26;
    static double root(double x) { return std::sqrt(x); }
    static bool converged(double step) { return std::fabs(step) < 1e-7; }
    static double square(double x) { return vek_sqr_d(x); }
    static Vek_Vector2 point(double x, double y) { return vek_vec2_fill_s(x, y); }
    // 0.9025 times the root kept from the double-precision cubic.
    static double scaled_limit_root(double root) { return 0.9025 * root; }
    // 1 + K1 r^2 for the root r of a one-parameter cubic.
    static double factor_of_root(double K1, double r) { return 1 + K1 * r * r; }
};
template <> struct Numbers<float> {
    static constexpr float no_limit = FLT_MAX;
    static constexpr float one_parameter_limit = -0.30083334f;
    static constexpr double small_radius = 0.01; // compared with the float radius widened
    static constexpr float quadratic_q = 0.09f, quadratic_k2 = 0.2f, quadratic_k1 = -0.3f;
    static constexpr float vanishing_share = 0x1p-12f;
    // Square roots are taken in double and rounded back.
    static float root(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
    static bool converged(float step) { return std::fabs(static_cast<double>(step)) < static_cast<double>(0.0001f); }
    static float square(float x) { return vek_sqr_f(x); }
    static Vek_Vector2_f point(float x, float y) { return vek_vec2f_fill_s(x, y); }
    static float scaled_limit_root(double root) { return static_cast<float>(root) * 0.9025f; }
    // r^2 is formed in double and rounded before the product with K1.
    static float factor_of_root(float K1, double r) { return 1 + K1 * static_cast<float>(r * r); }
};

// The converged Newton steps a radial solve takes short of settling before the bracketed solve finishes it:
// Newton's own convergence settles an ordinary point at the first and a strong lens's within two more; a point
// that still does not settle sits at the rounding of its residual (beside a fold).
constexpr int kUnsettledSteps = 3;

// The share of its radius below which a radial solve's Newton step has overshot: from above the root a step keeps
// at least (d - f) / d of r (d the slope, f the factor), about 4/5 where K2 r^4 dominates. A step that lands
// below it is handed to the bracketed solve (from rd it lands near 0 where 1 + 2 K1 s + 4 K2 s^2 = 0).
constexpr float kMostShrink = 0x1p-6f;

// True when a point of normalised radius rd whose distortion terms (their magnitudes summed at that radius) are
// `terms` takes the factor 1 without a solve: below the small radius, and only where the solve's factor would
// round to 1 itself. A strong lens moves points well inside the small radius, and those are solved.
template <class Real> bool unit_factor(Real rd, Real terms) {
    return rd < Numbers<Real>::small_radius && terms < vek_camera_unit_terms<Real>();
}

// The smallest root with an imaginary part of exactly 0 and a positive real part, scanning from the last root
// to the first from the largest finite double down (a root replaces the kept one only when strictly smaller).
// False when there is none.
inline bool smallest_positive_real_root(const double roots[3][2], int count, double* kept) {
    double smallest = DBL_MAX;
    for (int n = count - 1; n >= 0; --n) {
        if (roots[n][1] == 0 && roots[n][0] > 0 && roots[n][0] < smallest) smallest = roots[n][0];
    }
    if (!(smallest < DBL_MAX)) return false;
    *kept = smallest;
    return true;
}

// The root near rd of the one-coefficient cubic K1 r^3 + r - rd = 0 where the coefficient is small against the
// radius, K1 != 0. The general solution sums two terms of size 1 / sqrt(|K1|) into a root of size rd, and as K1
// goes to 0 that sum loses every digit (it can come out negative or 0: no root). Here, with s = sqrt(3 |K1|) and
// w = 3 rd s / 2, the root is 2 sinh(asinh(w) / 3) / s for K1 > 0 and 2 sin(asin(w) / 3) / s for K1 < 0: no
// difference is taken, and it tends to rd as K1 tends to 0. Where |K1| rd^3 is below half an ulp of rd
// (|K1| rd^2 < 2^-54) the root is rd itself.
class SmallCoefficientRoot {
public:
    // Below this |K1| rd^2 (w below 1e-4) the general solution gives way to the forms above; at and beyond it,
    // it keeps ten digits and more. The single-precision cameras solve radii from 0.01, and below it only where
    // |K1| rd^2 reaches 2^-26 (unit_factor): with |K1| >= 1.5e-5 they never come below it.
    static constexpr double kLargestProduct = 1.5e-9;

    explicit SmallCoefficientRoot(double K1) : K1_(K1), magnitude_(std::fabs(K1)) {}
    // True for a radius the forms above solve (rd > 0, |K1| rd^2 below kLargestProduct).
    bool takes(double rd) const { return rd > 0 && magnitude_ * (rd * rd) < kLargestProduct; }
    double root(double rd) const {
        if (magnitude_ * (rd * rd) < 0x1p-54) return rd;
        const double s = std::sqrt(3 * magnitude_);
        const double w = 1.5 * rd * s;
        const double t = K1_ > 0 ? std::sinh(std::asinh(w) / 3) : std::sin(std::asin(w) / 3);
        return 2 * t / s;
    }

private:
    double K1_, magnitude_;
};

// The one-coefficient cubic K1 r^3 + r - rd = 0 of the removal (type 1) and the addition (type 4): the root
// that vek_solve_cubic(K1, 0, 1, -rd) and the choice above keep, or for a radius small against the coefficient
// the root SmallCoefficientRoot gives. The per-point operations use this one.
struct PlainCubic {
    double K1;
    bool root(double rd, double* kept) const {
        const SmallCoefficientRoot small(K1);
        if (small.takes(rd)) {
            *kept = small.root(rd);
            return true;
        }
        double roots[3][2];
        const int count = vek_solve_cubic(K1, 0, 1, -rd, roots);
        return smallest_positive_real_root(roots, count, kept);
    }
    // The single-precision factor 1 + K1 (r^2) of that root.
    bool factor(double rd, float* f) const {
        double r;
        if (!root(rd, &r)) return false;
        *f = Numbers<float>::factor_of_root(static_cast<float>(K1), r);
        return true;
    }
};

// The same single-precision factor for the many radii of one camera, as the runs need it: bit for bit the
// factor of PlainCubic, by the solver's own operations, with its terms that depend on K1 alone formed once.
// Of three real roots the first (m cos(theta / 3) with m < 0 and theta / 3 in [0, pi / 3]) is never positive
// and is not formed.
class FastCubicF {
public:
    explicit FastCubicF(float K1);
    bool factor(double rd, float* f) const;

private:
    float K1_;
    SmallCoefficientRoot small_;
    bool plain_; // K1 = 0: the solver's quadratic route, left to PlainCubic
    bool divide_;
    double a_, b_, c_, q_, q3_, sqrt_q3_, m_, b_third_, r_head_;
};

} // namespace vek_radial_detail
