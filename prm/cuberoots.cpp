// The cubic solver: the operations keep their order, so results are the same on every machine with this libm.
#include "prm/cuberoots.h"

#include <cmath>

namespace Prm {

// Solves the cubic in closed form, choosing the method by its coefficients. Substituting x = y - s
// removes the square term and leaves y^3 + 3qy - 2r = 0, where the sign of D tells one real root
// from three. A zero c0 is handled first, as x factors out and a quadratic remains. Real roots are
// not sorted.
int cuberoots(const double coefficients[3], double roots[3][2])
{
    const double c0 = coefficients[0];
    const double c1 = coefficients[1];
    const double c2 = coefficients[2];
    const double s = c2 / 3.0;
    const double q = c1 / 3.0 - std::pow(s, 2.0);
    const double r = (c1 * s - c0) / 2.0 - std::pow(s, 3.0);
    const double D = std::pow(q, 3.0) + std::pow(r, 2.0);

    if (c0 == 0.0) {
        roots[0][0] = 0.0;
        roots[0][1] = 0.0;
        const double h = c2 / 2.0;
        const double e = std::pow(h, 2.0) - c1;
        if (e >= 0.0) {
            // For x^3 - 3x^2 + 2x, h is -1.5 and e is 0.25, giving 2 and then 3 - 2 = 1.
            roots[1][0] = std::sqrt(e) - h;
            roots[2][0] = -c2 - roots[1][0];
            roots[1][1] = 0.0;
            roots[2][1] = 0.0;
            return 3;
        }
        roots[1][0] = -h;
        roots[2][0] = -h;
        roots[1][1] = std::sqrt(-e);
        roots[2][1] = -std::sqrt(-e);
        return 1;
    }

    if (D > 0.0) {
        auto realCubeRoot = [](double w) {
            // std::pow gives NaN for a negative base with a fractional exponent, so the sign is
            // taken out first.
            return w < 0.0 ? -std::pow(-w, 0.3333333333333333) : std::pow(w, 0.3333333333333333);
        };
        double f = realCubeRoot(std::sqrt(D) + r);
        if (f == 0.0)
            f = realCubeRoot(r - std::sqrt(D)); // x^3 + k: the other branch, or g below would be 0/0
        const double g = -q / f;
        roots[0][0] = g + f - s;
        roots[0][1] = 0.0;
        roots[1][0] = (g + f) * (-0.5) - s;
        roots[2][0] = roots[1][0];
        roots[1][1] = (f - g) * 0.8660254037844386;
        roots[2][1] = -((f - g) * 0.8660254037844386);
        return 1;
    }

    const double theta = std::atan2(std::sqrt(-D), r);
    // With D below zero this equals sqrt(-q). Coefficients (-6, 11, -6) give q = -1/3, r = 0,
    // theta = pi/2 and C = 1, hence the roots 3, 1 and 2.
    const double f = std::pow(std::pow(r, 2.0) - D, 0.16666666666666666);
    const double C = f * std::cos(theta / 3.0) - f * std::cos(theta / 3.0) * q / std::pow(f, 2.0);
    const double S = f * std::sin(theta / 3.0) - f * std::sin(theta / 3.0) * q / std::pow(f, 2.0);
    roots[0][0] = C - s;
    roots[1][0] = (S * 1.7320508075688772 + C) * (-0.5) - s;
    roots[2][0] = -c2 - roots[0][0] - roots[1][0];
    roots[0][1] = 0.0;
    roots[1][1] = 0.0;
    roots[2][1] = 0.0;
    return 3;
}

} // namespace Prm
