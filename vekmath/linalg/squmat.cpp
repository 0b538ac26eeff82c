// The double-precision packed square matrices: the named entry points over the square-matrix templates.
#include "vekmath/linalg/squmat.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_generic_impl.h"

namespace vg = vek_gen;
typedef vg::Names<double> N;

#define VEK_SQUMAT_DEFINE_KIND(prefix, kind)                                                              \
    Vek_SquMatrix* vek_##prefix##_set_size(Vek_SquMatrix* a, uint32_t n) {                                \
        return vg::square_set_size(a, kind, n);                                                           \
    }                                                                                                     \
    Vek_SquMatrix* vek_##prefix##_form_gen(Vek_SquMatrix* a, uint32_t n, double* block, size_t capacity) { \
        return vg::square_form(a, kind, n, block, capacity);                                              \
    }                                                                                                     \
    Vek_SquMatrix* vek_##prefix##_fill_va(Vek_SquMatrix* a, uint32_t n, ...) {                            \
        va_list list;                                                                                     \
        va_start(list, n);                                                                                \
        Vek_SquMatrix* z = vg::square_fill_list(a, kind, n, &list, N::fill_va[kind]);                     \
        va_end(list);                                                                                     \
        return z;                                                                                         \
    }                                                                                                     \
    Vek_SquMatrix* vek_##prefix##_fill_vap(Vek_SquMatrix* a, uint32_t n, va_list* list) {                 \
        return vg::square_fill_list(a, kind, n, list, N::fill_vap[kind]);                                 \
    }                                                                                                     \
    Vek_SquMatrix* vek_##prefix##_fill_const_q(Vek_SquMatrix* a, uint32_t n, double value) {              \
        return vg::square_fill_const(a, kind, n, value);                                                  \
    }                                                                                                     \
    int vek_##prefix##_read_va(const Vek_SquMatrix* a, uint32_t n, ...) {                                 \
        va_list list;                                                                                     \
        va_start(list, n);                                                                                \
        const int ok = vg::square_read_list(a, kind, n, &list);                                           \
        va_end(list);                                                                                     \
        return ok;                                                                                        \
    }
VEK_SQUMAT_KINDS(VEK_SQUMAT_DEFINE_KIND)
#undef VEK_SQUMAT_DEFINE_KIND

Vek_SquMatrix* vek_symmat_insert(Vek_SquMatrix* s, uint32_t row, uint32_t col, const Vek_Matrix* m, int flag,
                                 uint32_t row_m, uint32_t col_m, uint32_t rows, uint32_t cols) {
    return vg::sym_insert(s, row, col, m, flag, row_m, col_m, rows, cols);
}
Vek_SquMatrix* vek_symmat_insertv(Vek_SquMatrix* s, uint32_t row, uint32_t col, const Vek_Vector* x, int flag,
                                  uint32_t offset, uint32_t n) {
    return vg::sym_insertv(s, row, col, x, flag, offset, n);
}
Vek_SquMatrix* vek_symmat_insertsym(Vek_SquMatrix* s, uint32_t offset, const Vek_SquMatrix* t, uint32_t offset_t,
                                    uint32_t n) {
    return vg::sym_insertsym(s, offset, t, offset_t, n);
}
Vek_SquMatrix* vek_symmat_insert_block(Vek_SquMatrix* s, uint32_t row, uint32_t col, const Vek_SquMatrix* t,
                                       uint32_t row_t, uint32_t col_t, uint32_t rows, uint32_t cols) {
    return vg::sym_insert_block(s, row, col, t, row_t, col_t, rows, cols);
}

int vek_symmat_eigen(const Vek_SquMatrix* s, Vek_SquMatrix* w, Vek_Matrix* e, int sort, double*, int) {
    return vg::symmat_eigen(s, w, e, sort);
}
int sort_eigenstuff(Vek_SquMatrix* w, Vek_Matrix* e) { return vg::sort_eigen(w, e); }

Vek_SquMatrix* vek_diagmat_threshold(Vek_SquMatrix* d, int k, double factor, int* position, double** element) {
    return vg::diag_threshold(d, k, factor, position, element, N::diag_threshold);
}
Vek_SquMatrix* vek_diagmat_pseudo_invert_i(Vek_SquMatrix* d, int k, double factor) {
    return vg::diag_pseudo_invert(d, k, factor);
}
Vek_Matrix* vek_mat_divide_diag_q(const Vek_SquMatrix* d, const Vek_Matrix* m, Vek_Matrix* r) {
    return vg::mat_divide_diag(d, m, r);
}

Vek_SquMatrix* vek_squmat_set_type_size(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n) {
    return vg::squmat_set_type_size(a, kind, n);
}
Vek_SquMatrix* vek_squmat_form_gen(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, double* data,
                                   size_t data_size) {
    return vg::squmat_form(a, kind, n, data, data_size);
}
Vek_SquMatrix* vek_squmat_fill_vap(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, va_list* list) {
    return vg::squmat_fill_list(a, kind, n, list);
}
Vek_SquMatrix* vek_squmat_fill_const(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, double value) {
    return vg::squmat_fill_const(a, kind, n, value);
}
int64_t vek_squmat_data_size(Vek_SquMatrixType kind, uint32_t n) { return vg::squmat_data_size<double>(kind, n); }
Vek_SquMatrix* vek_squmat_fscanf_q(FILE* stream, Vek_SquMatrix* a, char* prefix, int size) {
    return vg::squmat_scan(stream, a, prefix, size);
}
int vek_squmat_fwrite(FILE* stream, const Vek_SquMatrix* a, uint32_t word) { return vg::squmat_write(stream, a, word); }
Vek_SquMatrix* vek_squmat_fread_q(FILE* stream, Vek_SquMatrix* a, uint32_t* word) {
    return vg::squmat_read(stream, a, word);
}
void vek_squmat_free(Vek_SquMatrix* a) { vg::square_free(a); }
void vek_squmat_free_va(Vek_SquMatrix* a, ...) {
    va_list list;
    va_start(list, a);
    for (Vek_SquMatrix* p = a; p; p = va_arg(list, Vek_SquMatrix*)) vg::square_free(p);
    va_end(list);
}
