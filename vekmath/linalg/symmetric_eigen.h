// The symmetric eigen solver on plain column-major n x n arrays, in double (these names) and single precision
// (symmetric_eigen_f.h). The drivers (vectors, values) return a Vek_EigenStatus (symmetric_eigen_family.h):
// VEK_EIGEN_DONE (0); VEK_EIGEN_SWEEP_LIMIT (-1) when the sweep limit ended the iteration (d then holds the values
// reached); VEK_EIGEN_NO_WORKSPACE (-2) when the workspace could not be allocated, and VEK_EIGEN_NOT_FINITE (-3) when
// the lower triangle holds NaN or an infinity (nothing is changed then). The steps: reduction with or without the
// orthogonal factor (e and d receive the tridiagonal matrix, e zero-filled by the caller), the QL iteration with or
// without rotating z, and the in-place transpose. The iteration takes one unreduced block at a time, from the bottom: a
// block reaches up to the first coupling that is negligible beside its two diagonal neighbours (|e(k)| <= eps
// sqrt|d(k)| sqrt|d(k+1)|, eps the smaller of the rounding unit and the deflation tolerance, or the rounding unit alone
// once 30 sweeps have passed without a deflation, or 5 in a row with the bottom coupling within the rounding unit
// already), which is set to zero; it is swept alone, from its own top, at a power-of-two scale of its own when its
// largest entry lies outside the tridiagonal safe range; each block above waits until the bottom reaches it. A matrix
// that never splits keeps the arithmetic of the sweep from row 0. The drivers take a matrix whose largest element lies
// outside the safe range (about 1e-146 to 1e146; float: 3e-16 to 3e15) to a power-of-two scale inside it and its
// eigenvalues back, so finite input of any scale gives orthonormal vectors; an eigenvalue beyond the largest finite
// value comes back infinite. A column whose sum of squares falls below the normal range is reduced at a power-of-two
// scale, so its reflector stays a unit vector. The reduction and the iteration called alone do no whole-matrix scaling
// and check nothing.
#pragma once

#include "vekmath/linalg/symmetric_eigen_family.h"

VEK_EIGEN_ROUTINES(double, VEK_EIGEN_DOUBLE_NAME, VEK_EIGEN_DECLARATION)
