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

} // namespace vek_port
