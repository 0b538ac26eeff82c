// Weighted linear least squares built up one equation at a time: the solver keeps only the normal
// equations N X = R and solves them by Cholesky, by a truncated eigen-decomposition (a pseudo-inverse) or,
// with hard constraints C X = D, by a null-space method.
#pragma once

#include <cstdint>

#include "vekmath/linalg/general_records.h"

// The exponent a sum is held at, and whether its first non-zero share has set it.
struct Vek_HeldExponent {
    int exponent;
    int set;
};

struct Vek_PseudoInverse {
    Vek_SquMatrix normal;           // N, symmetric n x n: sum of w a a'
    Vek_Matrix right;               // R, n x m: sum of w a b'
    Vek_SquMatrix factor;           // L, lower triangular: the Cholesky factor of the fast solve
    Vek_Matrix solution;            // X, n x m
    int solved;                     // 1 after a successful solve, 0 after a reset
    Vek_Vector left_row;            // a, n values
    Vek_Vector right_row;           // b, m values
    Vek_Matrix* constraint;         // C, c x n, or null
    Vek_Matrix* constraint_values;  // D, c x m
    int null_space_dim;             // k0: smallest eigenvalues forced to zero
    double threshold;               // t, relative to the largest eigenvalue
    int extra_null_space_dim;       // k1: further eigenvalues that may be zeroed below the threshold
    Vek_Matrix* eigenvectors;       // V, n x n, from the first eigen-decomposition solve
    Vek_Vector* null_vector;        // from the first null-vector request
    int record_owned;
    // N and each column of R are held at power-of-two scales of their own, so that equations and right sides of
    // any scale stay inside the normal range: N at 2^(2 equation_exponent), each a entering times
    // 2^equation_exponent, and column j of R at 2^(its exponent), chosen from that column's shares alone. The
    // first equation after a reset with a non-zero share in a sum (w a a' for N, w a b(j) for column j) sets
    // its exponent when that share lies outside [2^-485, 2^485], to bring it near 1; a later share beyond 2^485
    // at the exponent held lowers it as far as that bound, and the sum with it. The solve works on the held
    // sums and takes column j of X back by 2^(2 equation_exponent - its exponent).
    int equation_exponent;
    int equation_exponent_set;
    int right_exponent;             // column 0 of R, the only one when m is 1
    int right_exponent_set;
    Vek_HeldExponent* later_right_exponents;  // columns 1 to m - 1 of R
    uint32_t later_right_capacity;            // entries allocated there
    int equation_not_finite;        // an equation since the reset held NaN or an infinity: every solve fails
};

Vek_PseudoInverse* vek_pseudoinv_form(Vek_PseudoInverse* p, uint32_t n, uint32_t m);
void vek_pseudoinv_free(Vek_PseudoInverse* p);
int vek_pseudoinv_reset(Vek_PseudoInverse* p, uint32_t n, uint32_t m);
// The n values of a, then the m values of b, as doubles.
int vek_pseudoinv_increment(Vek_PseudoInverse* p, double weight, ...);
int vek_pseudoinv_decrement(Vek_PseudoInverse* p, double weight, ...);
int vek_pseudoinv_set_constraint(Vek_PseudoInverse* p, const Vek_Matrix* c, const Vek_Matrix* d);
int vek_pseudoinv_set_null_space_dim(Vek_PseudoInverse* p, int k0);
int vek_pseudoinv_set_threshold(Vek_PseudoInverse* p, double t);
int vek_pseudoinv_set_extra_null_space_dim(Vek_PseudoInverse* p, int k1);
// Numerical failures of the unconstrained solution go to *code when given; all others are registered. Each column of
// the solution is worked out at a scale of its own, each constraint row far from 1 brought near it by a power of two
// and each column of D that would then pass the top of the range held lower, so it may lie anywhere in the double
// range, whatever the scales of the equations, the constraint rows and values and the other columns. A solution that is
// not finite at any scale (the least-squares solution lies beyond the largest double, an eigenvalue kept is below the
// inverse of it, an equation held NaN or an infinity, or so did C or D) fails the solve: VEK_ERR_ILL_CONDITIONED for
// the unconstrained solution, VEK_ERR_FAILURE for the constrained one. An equation's weight, a or b that is NaN or
// infinite fails every solve until the next reset, whatever it met.
int vek_pseudoinv_solve(Vek_PseudoInverse* p, int* code);
Vek_Matrix* vek_pseudoinv_get_solution(Vek_PseudoInverse* p);
Vek_Vector* vek_pseudoinv_get_null_vector(Vek_PseudoInverse* p);
