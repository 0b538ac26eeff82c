// The radial card's radius equations in the precision of the camera that reads them, shared by the point
// operations and the single-precision runs.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "vekmath/common/numerics.h"

namespace vek_radial_card_detail {

template <class Real> struct Card {
    Real K1, K2, K3;
    int32_t selector;
    Real n;        // the normaliser: y0 for selector 1, x0 otherwise
    Real e;        // ((1 - K1) - K2) - K3, in the record's precision
    Real e_remove; // the same formed in double and rounded (the removal's constant term)

    static constexpr Real no_root = sizeof(Real) == sizeof(float) ? Real(FLT_MAX) : Real(DBL_MAX);

    template <class Camera> static Card of(const Camera& c) {
        Card k;
        k.K1 = c.model.card.K1;
        k.K2 = c.model.card.K2;
        k.K3 = c.model.card.K3;
        k.selector = c.model.card.selector;
        k.n = k.selector == 1 ? c.y0 : c.x0;
        k.e = ((Real(1) - k.K1) - k.K2) - k.K3;
        k.e_remove = Real(((1 - double(k.K1)) - double(k.K2)) - double(k.K3));
        return k;
    }

    // rho_d with rho_d / D(rho_d) = rho_u, for rho_u > 0; zero tests are exact and a NaN coefficient is not zero.
    Real adding_radius(Real rho_u) const {
        if (K1 != 0) {
            // (K1 rho_u) x^3 + (K2 rho_u) x^2 + (K3 rho_u - 1) x + e rho_u = 0 in double; the products are formed
            // in the record's precision, 1 is subtracted in double.
            double roots[3][2];
            const int count = vek_solve_cubic(double(K1 * rho_u), double(K2 * rho_u), double(K3 * rho_u) - 1,
                                              double(e * rho_u), roots);
            // The positive real root closest to rho_u; of equally close ones the first returned.
            const double target = double(rho_u);
            bool chosen = false;
            double choice = 0;
            for (int i = count - 1; i >= 0; --i) {
                const double root = roots[i][0];
                if (roots[i][1] != 0 || !(root > 0)) continue;
                if (!chosen || std::fabs(root - target) <= std::fabs(choice - target)) {
                    choice = root;
                    chosen = true;
                }
            }
            return chosen ? Real(choice) : no_root;
        }
        if (K2 != 0) {
            const Real d = 1 - K3 * rho_u;
            const Real delta = d * d - Real(4) * K2 * rho_u * rho_u * ((1 - K2) - K3);
            if (delta < 0) return no_root;
            return Real((double(d) - std::sqrt(double(delta))) / double(Real(2) * K2 * rho_u));
        }
        if (K3 != 0) return rho_u * (1 - K3) / (1 - rho_u * K3);
        return rho_u;
    }

    Real removing_radius(Real rho_d) const { return rho_d / (e_remove + rho_d * (K3 + rho_d * (K2 + rho_d * K1))); }

    // The image position (X, Y) moved along its radius from (x0, y0); the centre and a radius that is not a
    // number stay where they are.
    template <bool Adding> void distort(Real X, Real Y, Real x0, Real y0, Real* out_x, Real* out_y) const {
        const Real a = (X - x0) / n, b = (Y - y0) / n;
        const Real r = Real(std::sqrt(double(a) * double(a) + double(b) * double(b)));
        if (r > 0) {
            const Real rho = Adding ? adding_radius(r) : removing_radius(r);
            *out_x = x0 + ((a * n) * rho) / r;
            *out_y = y0 + ((b * n) * rho) / r;
        } else {
            *out_x = X;
            *out_y = Y;
        }
    }
};

} // namespace vek_radial_card_detail
