// The LQ decomposition of a general matrix of doubles: A (r x c, r <= c) = L Q1, Q1 the first r rows of a
// complete c x c orthogonal Q.
#pragma once

#include "vekmath/linalg/general_records.h"

// L (lower triangular, r x r) is optional; Q is required and becomes c x c; A may be Q itself, factored in its
// own block. `work` (or null: one block is allocated and released) must hold r + max(c, 1) doubles. Returns 1, or
// 0 with an error registered.
// The row norms of the factorisation are scaled as reference LAPACK's are, so finite entries of any magnitude
// factor; a row whose norm passes the largest double overflows into NaN in L and Q, and the call still returns 1.
int vek_mat_lq(const Vek_Matrix* a, Vek_SquMatrix* l, Vek_Matrix* q, double* work, int work_length);
