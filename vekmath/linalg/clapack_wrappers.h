// The kernel wrappers over the double-precision records: LAPACK-level factorisations with the library's
// error reporting, and BLAS-level products (with the rank-one updates' second names).
#pragma once

#include "vekmath/linalg/general_records.h"

#include "vekmath/linalg/precision_begin_double.inc"
#include "vekmath/linalg/clapack_wrappers_decl.inc"
#include "vekmath/linalg/precision_end.inc"

// Second names of the rank-one updates.
Vek_Matrix* vek_mat_rank1_update(Vek_Matrix* a, const Vek_Vector* x, const Vek_Vector* y, double alpha);
Vek_SquMatrix* vek_symmat_rank1_update(Vek_SquMatrix* s, const Vek_Vector* x, double alpha);
