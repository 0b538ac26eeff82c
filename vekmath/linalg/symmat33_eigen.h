// Eigenvalues and eigenvectors of a symmetric 3x3 matrix of doubles, without allocation (called per pixel).
#pragma once

#include "vekmath/linalg/fixed_records.h"

// Eigenvalues ascending into `values` (x <= y <= z); when `vectors` is given, column j holds the unit
// eigenvector of the j-th eigenvalue. Returns 1, or 0 with VEK_ERR_FAILURE registered (for NaN or infinite
// elements). Elements of any finite scale are decomposed; an eigenvalue beyond the largest double (elements
// near it) comes back infinite.
int vek_symmat33_eigen(const Vek_SquMatrix33* a, Vek_Vector3* values, Vek_Matrix33* vectors);
