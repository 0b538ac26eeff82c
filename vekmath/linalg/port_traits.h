// What the double and single-precision kernel ports do differently: the templates of the port ask these
// traits wherever the two precisions part ways, so each precision is one specialisation here.
#pragma once

#include <cmath>

namespace vek_port {

template <class T> struct PortTraits;

template <> struct PortTraits<double> {
    // The largest-element search scans from the last element only with a unit increment (ties then go to
    // the highest position); with any other increment it scans forwards.
    static constexpr bool amax_backward_any_increment = false;

    // Eigen solver: roots of the working precision, the deflation tolerance and how a coupling is compared
    // with it (|e| <= tolerance * |d|).
    static double root(double v) { return std::sqrt(v); }
    static constexpr double deflation_tolerance = 1e-15;
    static bool negligible(double e, double d) { return std::fabs(e) <= deflation_tolerance * std::fabs(d); }
    // The bottom test of the values-only iteration (the same test in double precision).
    static bool negligible_values(double e, double d) { return negligible(e, d); }
};

template <> struct PortTraits<float> {
    // The single-precision search scans from the last element whatever the increment.
    static constexpr bool amax_backward_any_increment = true;

    // Roots are taken in double and rounded to float; the tolerance is the float nearest 1e-15.
    static float root(float v) { return float(std::sqrt(double(v))); }
    static constexpr float deflation_tolerance = 1e-15f;
    // The deflation tests compare in double ...
    static bool negligible(float e, float d) {
        return std::fabs(double(e)) <= double(deflation_tolerance) * std::fabs(double(d));
    }
    // ... except the bottom test of the values-only iteration, formed and compared in float.
    static bool negligible_values(float e, float d) { return std::fabs(e) <= deflation_tolerance * std::fabs(d); }
};

} // namespace vek_port
