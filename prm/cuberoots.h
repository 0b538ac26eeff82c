// Roots of a monic cubic, the solver behind Bezier segments.
#pragma once

#include "bsc/export.h"

namespace Prm {

// Solves x^3 + c2 x^2 + c1 x + c0 = 0 with coefficients given as (c0, c1, c2). Each root is (real, imaginary);
// returns the number of real roots, which stand first. With 1, roots 2 and 3 are a conjugate pair.
TERVO_EXPORT int cuberoots(const double coefficients[3], double roots[3][2]);

} // namespace Prm
