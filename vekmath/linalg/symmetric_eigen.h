// The symmetric eigen solver on plain column-major n x n arrays, in double (these names) and single
// precision (symmetric_eigen_f.h). The drivers (vectors, values) return 0, -1 when the sweep limit ended
// the iteration (d then holds the values reached), or -2 when the workspace could not be allocated (nothing
// is changed then). The steps: reduction with or without the orthogonal factor (e and d receive the
// tridiagonal matrix, e zero-filled by the caller), the QL iteration with or without rotating z, and the
// in-place transpose. The drivers take a matrix whose largest element lies outside the safe range (about
// 1e-146 to 1e146; float: 3e-16 to 3e15) to a power-of-two scale inside it and its eigenvalues back, and
// the iteration does the same for each block of the tridiagonal matrix, so finite input of any scale
// gives orthonormal vectors; an eigenvalue beyond the largest finite value comes back infinite. A column
// whose sum of squares falls below the normal range is reduced at a power-of-two scale, so its reflector
// stays a unit vector. The reduction and the iteration called alone do no whole-matrix scaling.
#pragma once

#include "vekmath/linalg/symmetric_eigen_family.h"

VEK_EIGEN_ROUTINES(double, VEK_EIGEN_DOUBLE_NAME, VEK_EIGEN_DECLARATION)
