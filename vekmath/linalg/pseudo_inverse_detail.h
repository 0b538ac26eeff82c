// The parts of the pseudo-inverse solver that its unconstrained and constrained solves share: the module's
// names, the temporaries' owners, the bound on a held share and the scales a solution is worked out at.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/pseudo_inverse.h"
#include "vekmath/linalg/squmat.h"

namespace vek_pinv {

const char* const kModule = "linalg\\pseudo_inverse";
const char* const kConstrained = "pseudoinv_solve_constraint";

// Temporaries of the solves, released on every path.
struct MatRelease { void operator()(Vek_Matrix* m) const { vek_mat_free(m); } };
struct SquRelease { void operator()(Vek_SquMatrix* s) const { vek_squmat_free(s); } };
typedef std::unique_ptr<Vek_Matrix, MatRelease> MatHold;
typedef std::unique_ptr<Vek_SquMatrix, SquRelease> SquHold;

// The bound on one equation's share of a sum (w a a' of N, w a b' of R) at the scale the sum is held at.
// LAPACK's least-squares drivers keep their matrix, and their right sides apart, within
// [safmin / eps, eps / safmin] = [2^-969, 2^969]; the normal matrix holds the squares of the equations,
// and its factor and inverse their roots and reciprocals, so its entries keep to the root of that range.
// R keeps to the same root, which leaves the solve room on either side.
const int kContributionBound = 485;

// max|x| of count elements, or NaN when an element is NaN or infinite.
inline double largest_magnitude(const double* x, uint64_t count) {
    double largest = 0.0;
    bool finite = true;
    for (uint64_t i = 0; i < count; ++i) {
        const double v = std::fabs(x[i]);
        finite = finite && v <= std::numeric_limits<double>::max();
        largest = v > largest ? v : largest;
    }
    return finite ? largest : NAN;
}

inline int exponent_of(double x) {
    int e = 0;
    std::frexp(x, &e);
    return e;
}

inline double* column(Vek_Matrix* x, uint32_t j) { return x->data + uint64_t(j) * x->rows; }

// x times 2^k for count elements (exact, unless values fall below the normal range).
inline void scale_block(double* x, uint64_t count, int k) {
    for (uint64_t i = 0; i < count; ++i) x[i] = std::ldexp(x[i], k);
}

inline uint64_t count_of(const Vek_Matrix* x) { return uint64_t(x->rows) * x->cols; }

// Column j of X solved from the held N and R is that column times 2^(its R exponent - 2 equation_exponent).
int solution_exponent(const Vek_PseudoInverse* p, uint32_t j);

// Whether every element of X is finite.
bool solution_finite(const Vek_PseudoInverse* p);

// X from the held scales back to its own; false when an element is not finite.
bool restore_solution(Vek_PseudoInverse* p);

// Solves under the constraint C X = D: 1, or 0 with an error registered.
int solve_constrained(Vek_PseudoInverse* p);

} // namespace vek_pinv
