// The double-precision general vectors: the named entry points over the vector templates.
#include "vekmath/linalg/vec_gen.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;
// Binds the vector templates to double. The definitions include is expanded between the
// double-precision settings, and the matrix-run functions below forward to the templates, which
// check the bounds and register any failure.
typedef vg::Names<double> N;

#include "vekmath/linalg/precision_begin_double.inc"
#include "vekmath/linalg/vec_gen_def.inc"
#include "vekmath/linalg/precision_end.inc"

Vek_Vector* vek_vec_insert_col(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row, uint32_t col,
                               uint32_t n) {
    return vg::vec_insert_col(x, x_offset, a, row, col, n);
}
Vek_Vector* vek_vec_insert_mat_col(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row,
                                   uint32_t col, uint32_t n) {
    // Goes through insert_col, so a failure under either name registers the same function name.
    return vek_vec_insert_col(x, x_offset, a, row, col, n);
}
Vek_Vector* vek_vec_insert_row(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row, uint32_t col,
                               uint32_t n) {
    return vg::vec_insert_row(x, x_offset, a, row, col, n);
}
