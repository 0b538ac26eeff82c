// The double-precision packed square matrices: the named entry points over the square-matrix templates.
#include "vekmath/linalg/squmat.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_generic_impl.h"

namespace vg = vek_gen;
// The alias stands ahead of the includes that follow, so the text they bring in can use it.
typedef vg::Names<double> N;

#include "vekmath/linalg/precision_begin_double.inc"
#include "vekmath/linalg/squmat_def.inc"
#include "vekmath/linalg/precision_end.inc"

Vek_SquMatrix* vek_squmat_set_type_size(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n) {
    return vg::squmat_set_type_size(a, kind, n);
}
Vek_SquMatrix* vek_squmat_form_gen(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, double* data,
                                   size_t data_size) {
    return vg::squmat_form(a, kind, n, data, data_size);
}
// The list comes by address, so arguments read through it are used up in the caller's own list
// too.
Vek_SquMatrix* vek_squmat_fill_vap(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, va_list* list) {
    return vg::squmat_fill_list(a, kind, n, list);
}
Vek_SquMatrix* vek_squmat_fill_const(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, double value) {
    return vg::squmat_fill_const(a, kind, n, value);
}
// Neither argument carries an element type, so double has to be named here.
int64_t vek_squmat_data_size(Vek_SquMatrixType kind, uint32_t n) { return vg::squmat_data_size<double>(kind, n); }
Vek_SquMatrix* vek_squmat_fscanf_q(FILE* stream, Vek_SquMatrix* a, char* prefix, int size) {
    return vg::squmat_scan(stream, a, prefix, size);
}
int vek_squmat_fwrite(FILE* stream, const Vek_SquMatrix* a, uint32_t word) { return vg::squmat_write(stream, a, word); }
Vek_SquMatrix* vek_squmat_fread_q(FILE* stream, Vek_SquMatrix* a, uint32_t* word) {
    return vg::squmat_read(stream, a, word);
}
void vek_squmat_free(Vek_SquMatrix* a) { vg::square_free(a); }
// The list ends at the first null, so a null among the matrices leaves those after it unfreed, and
// a null a frees nothing. The closing null must have pointer type, since va_arg reads it as
// Vek_SquMatrix*; a bare 0 travels as an int.
void vek_squmat_free_va(Vek_SquMatrix* a, ...) {
    va_list list;
    va_start(list, a);
    // The step fetches the next pointer from the list, not from the matrix just freed.
    for (Vek_SquMatrix* p = a; p; p = va_arg(list, Vek_SquMatrix*)) vg::square_free(p);
    va_end(list);
}
