// Scalar numerical routines: squares, a real cube root, a Gaussian sample, quadratic and cubic roots,
// and selection of the element of a given rank.
#pragma once

#include <cstdint>

// Squares: vek_sqr_d, vek_sqr_f, and for 32-bit integers the low 32 bits of x * x.
#define VEK_SQR_TYPES(X) X(d, double) X(f, float) X(i, int32_t) X(ui, uint32_t) X(l, int32_t)

#define VEK_DECLARE_SQR(tag, T) T vek_sqr_##tag(T x);
VEK_SQR_TYPES(VEK_DECLARE_SQR)
#undef VEK_DECLARE_SQR

// Real cube root; 0 for 0 and for not-a-number.
double vek_cbrt(double x);

// One sample of N(mean, standard_deviation) by the polar method on rand(). The rare draw that lands
// exactly on the centre (s = 0) has no defined sample: it registers VEK_ERR_DIVISION_BY_ZERO and
// returns not-a-number.
double vek_normal_sample(double mean, double standard_deviation);

// Roots as (re, im) pairs. The quadratic writes 0, 1 or 2 roots and returns that count, or -1 (with
// VEK_ERR_FAILURE registered) when every coefficient is 0. The cubic returns 3, or the quadratic's
// result when a = 0.
int vek_solve_quadratic(double a, double b, double c, double roots[2][2]);
int vek_solve_cubic(double a, double b, double c, double d, double roots[3][2]);

typedef int (*Vek_CompareFunc)(const void* first, const void* second);

// The element that would stand at index k if the array were sorted by `compare`; the array is left
// partly reordered. Null (with the error registered) for a bad argument or no memory.
void* vek_kth_highest(void* array, uint64_t count, uint64_t element_size, uint32_t k, Vek_CompareFunc compare);

namespace vek_detail {
// The Gaussian sample on a given source of rand()-like draws, so tests can steer the draws.
double normal_sample_from(double mean, double standard_deviation, int (*draw)(void));
} // namespace vek_detail
