// The symmetric eigen solver on plain column-major n x n arrays, in double (these names) and single
// precision (symmetric_eigen_f.h). The drivers (vectors, values) return 0, -1 when the sweep limit ended
// the iteration (d then holds the values reached), or -2 when the workspace could not be allocated (nothing
// is changed then). The steps: reduction with or without the orthogonal factor (e and d receive the
// tridiagonal matrix, e zero-filled by the caller), the QL iteration with or without rotating z, and the
// in-place transpose. The reduction's sums of squares are not scaled against overflow: elements above about
// 1e154 (float: 1e19) give NaN (the drivers then end at the sweep limit). A column whose sum of squares falls
// below the normal range is reduced at a power-of-two scale, so its reflector stays a unit vector.
#pragma once

#include "vekmath/linalg/symmetric_eigen_family.h"

VEK_EIGEN_ROUTINES(double, VEK_EIGEN_DOUBLE_NAME, VEK_EIGEN_DECLARATION)
