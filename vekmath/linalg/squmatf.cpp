// The single-precision packed square matrices: the named entry points over the square-matrix templates.
#include "vekmath/linalg/squmatf.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_generic_impl.h"

namespace vg = vek_gen;
// Defines the float entry points by including the shared definitions between the precision
// settings, and adds a forwarding fill and the release functions.
typedef vg::Names<float> N;

#include "vekmath/linalg/precision_begin_float.inc"
#include "vekmath/linalg/squmat_def.inc"
#include "vekmath/linalg/precision_end.inc"

Vek_SquMatrix_f* diagonal_matrix_fill_const_q(Vek_SquMatrix_f* a, uint32_t n, float value) {
    return vek_diagmatf_fill_const_q(a, n, value);
}

void vek_squmat_free(Vek_SquMatrix_f* a) { vg::square_free(a); }
void vek_squmat_free_va(Vek_SquMatrix_f* a, ...) {
    va_list list;
    va_start(list, a);
    // The list must end with a null pointer; a null first argument releases nothing.
    for (Vek_SquMatrix_f* p = a; p; p = va_arg(list, Vek_SquMatrix_f*)) vg::square_free(p);
    va_end(list);
}
