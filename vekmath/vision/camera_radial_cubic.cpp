// The one-coefficient cubic of the radial cameras over runs of radii: vek_solve_cubic's own operations with the
// terms of K1 formed once, the one root of three that is never positive left out, and of the other two the
// larger one left out where its order is certain.
#include "vekmath/vision/camera_radial_detail.h"

namespace vek_radial_detail {

namespace {

// The constants vek_solve_cubic takes.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfSqrt3 = 0.8660254037844386;
// From this angle on, the root taken with cos((theta + 2 pi) / 3) is never the one kept (see factor()).
constexpr double kRootOrderTheta = 0.1;

} // namespace

FastCubicF::FastCubicF(float K1) : K1_(K1), small_(K1) {
    // vek_solve_cubic(K1, 0, 1, d): the terms that do not depend on d, in its order of operations.
    a_ = K1;
    plain_ = a_ == 0;
    divide_ = a_ != 1;
    b_ = 0;
    c_ = 1;
    if (divide_) {
        b_ /= a_;
        c_ /= a_;
    }
    q_ = (b_ * b_ - 3 * c_) / 9;
    r_head_ = 2 * b_ * b_ * b_ - 9 * b_ * c_;
    q3_ = q_ * q_ * q_;
    sqrt_q3_ = std::sqrt(q3_);
    m_ = -2 * std::sqrt(q_);
    b_third_ = b_ / 3;
}

bool FastCubicF::factor(double rd, float* f) const {
    if (plain_) return PlainCubic{a_}.factor(rd, f);
    if (small_.takes(rd)) {
        *f = Numbers<float>::factor_of_root(K1_, small_.root(rd));
        return true;
    }
    double d = -rd;
    if (divide_) d /= a_;
    const double r = (r_head_ + 27 * d) / 54;
    if (q3_ > r * r) {
        // Three real roots: the first is m cos(theta / 3) - b / 3 <= 0, so the choice is between the other two.
        const double cosine = r / sqrt_q3_;
        const double theta = std::acos(cosine > 1 ? 1.0 : (cosine < -1 ? -1.0 : cosine));
        const double root2 = m_ * std::cos((theta - kTwoPi) / 3) - b_third_;
        double kept = DBL_MAX;
        if (theta >= kRootOrderTheta && root2 > 0) {
            // The cubic has no square term (b = 0), and three real roots need q > 0, so m < 0. For theta in [0.1, pi],
            // (theta + 2 pi) / 3 lies in [2.1277, 4.1888], where cos <= -0.5288, and (theta - 2 pi) / 3 in [-2.0611,
            // -1.0472], where cos >= -0.4711: a margin far beyond the error of either cos. Rounding keeps the order of
            // products by the same m, so root1 >= root2 and root1, scanned after root2, would replace it only when
            // strictly smaller.
            kept = root2;
        } else {
            const double root1 = m_ * std::cos((theta + kTwoPi) / 3) - b_third_;
            if (root2 > 0 && root2 < kept) kept = root2;
            if (root1 > 0 && root1 < kept) kept = root1;
            if (!(kept < DBL_MAX)) return false;
        }
        *f = Numbers<float>::factor_of_root(K1_, kept);
        return true;
    }
    const double x = std::fabs(r) + std::sqrt(r * r - q3_);
    const bool negate = r > 0;
    // The solver's own tail.
    const double big = vek_cbrt(x);
    const double big_a = negate ? -big : big;
    const double big_b = big_a == 0 ? 0 : q_ / big_a;
    double roots[3][2];
    roots[0][0] = big_a + big_b - b_third_;
    roots[0][1] = 0;
    roots[1][0] = -0.5 * (big_a + big_b) - b_third_;
    roots[1][1] = kHalfSqrt3 * (big_a - big_b);
    roots[2][0] = roots[1][0];
    roots[2][1] = -roots[1][1];
    double kept;
    if (!smallest_positive_real_root(roots, 3, &kept)) return false;
    *f = Numbers<float>::factor_of_root(K1_, kept);
    return true;
}

} // namespace vek_radial_detail
