// The single-precision general vectors: the named entry points over the vector templates.
#include "vekmath/linalg/vecf_gen.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;
// Binds the vector templates to float, between the single-precision settings. The two matrix-run
// functions forward to the same templates as the double ones, so bounds checks, null on failure
// and the column-by-column storage order are shared.
typedef vg::Names<float> N;

#include "vekmath/linalg/precision_begin_float.inc"
#include "vekmath/linalg/vec_gen_def.inc"
#include "vekmath/linalg/precision_end.inc"

Vek_Vector_f* vek_vecf_insert_mat_col(Vek_Vector_f* x, uint32_t x_offset, const Vek_Matrix_f* a, uint32_t row,
                                      uint32_t col, uint32_t n) {
    return vg::vec_insert_col(x, x_offset, a, row, col, n);
}
Vek_Vector_f* vek_vecf_insert_mat_row(Vek_Vector_f* x, uint32_t x_offset, const Vek_Matrix_f* a, uint32_t row,
                                      uint32_t col, uint32_t n) {
    return vg::vec_insert_row(x, x_offset, a, row, col, n);
}
