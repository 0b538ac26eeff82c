// The double-precision kernel wrappers: the named entry points over the wrapper templates.
#include "vekmath/linalg/clapack_wrappers.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;

#include "vekmath/linalg/precision_begin_double.inc"
#include "vekmath/linalg/clapack_wrappers_def.inc"
#include "vekmath/linalg/precision_end.inc"

// Returns whatever vek_blas_ger returns, so both names share one set of dimension rules and one
// error path.
Vek_Matrix* vek_mat_rank1_update(Vek_Matrix* a, const Vek_Vector* x, const Vek_Vector* y, double alpha) {
    return vek_blas_ger(a, x, y, alpha);
}
// Same forwarding for a packed square record; x serves as both factors, which keeps the result
// symmetric.
Vek_SquMatrix* vek_symmat_rank1_update(Vek_SquMatrix* s, const Vek_Vector* x, double alpha) {
    return vek_blas_spr(s, x, alpha);
}
