// The double-precision general vectors: the named entry points over the vector templates.
#include "vekmath/linalg/vec_gen.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;
typedef vg::Names<double> N;

Vek_Vector* vek_vec_form_gen(Vek_Vector* v, uint32_t rows, double* block, size_t capacity) {
    return vg::vec_form(v, rows, block, capacity);
}
Vek_Vector* vek_vec_set_size(Vek_Vector* v, uint32_t rows) { return vg::vec_set_size(v, rows); }
int vek_vec_realloc_gen(Vek_Vector* v, uint32_t rows) { return vg::vec_realloc(v, rows); }
void vek_vec_free(Vek_Vector* v) { vg::vec_free(v); }
void vek_vec_free_va(Vek_Vector* v, ...) {
    va_list list;
    va_start(list, v);
    for (Vek_Vector* p = v; p; p = va_arg(list, Vek_Vector*)) vg::vec_free(p);
    va_end(list);
}

Vek_Vector* vek_vec_fill_va(Vek_Vector* v, uint32_t rows, ...) {
    va_list list;
    va_start(list, rows);
    Vek_Vector* z = vg::vec_fill_list(v, rows, &list, N::vec_fill_va);
    va_end(list);
    return z;
}
Vek_Vector* vek_vec_fill_vap(Vek_Vector* v, uint32_t rows, va_list* list) {
    return vg::vec_fill_list(v, rows, list, N::vec_fill_vap);
}
Vek_Vector* vek_vec_fill_const_q(Vek_Vector* v, uint32_t rows, double value) { return vg::vec_fill_const(v, rows, value); }
int vek_vec_read_va(const Vek_Vector* v, uint32_t n, ...) {
    va_list list;
    va_start(list, n);
    const int ok = vg::vec_read_list(v, n, &list);
    va_end(list);
    return ok;
}

Vek_Vector* vek_vec_copy_q(const Vek_Vector* x, Vek_Vector* z) { return vg::vec_copy(x, z); }
Vek_Vector* vek_vec_scale_q(const Vek_Vector* x, double a, Vek_Vector* z) { return vg::vec_scale(x, a, z); }
Vek_Vector* vek_vec_add_q(const Vek_Vector* x, const Vek_Vector* y, Vek_Vector* z) {
    return vg::vec_sum(x, y, z, false, N::vec_add_q);
}
Vek_Vector* vek_vec_sub_q(const Vek_Vector* x, const Vek_Vector* y, Vek_Vector* z) {
    return vg::vec_sum(x, y, z, true, N::vec_sub_q);
}
double vek_vec_dot(const Vek_Vector* x, const Vek_Vector* y) { return vg::vec_dot(x, y); }
Vek_Matrix* vek_vec_outer_q(const Vek_Vector* x, const Vek_Vector* y, Vek_Matrix* a) { return vg::vec_outer(x, y, a); }
Vek_SquMatrix* vek_vec_outer_sym_q(const Vek_Vector* x, Vek_SquMatrix* s) { return vg::vec_outer_sym(x, s); }

Vek_Vector* vek_vec_insert(Vek_Vector* x, uint32_t x_offset, const Vek_Vector* y, uint32_t y_offset, uint32_t n) {
    return vg::vec_insert(x, x_offset, y, y_offset, n);
}
Vek_Vector* vek_vec_insert_col(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row, uint32_t col,
                               uint32_t n) {
    return vg::vec_insert_col(x, x_offset, a, row, col, n);
}
Vek_Vector* vek_vec_insert_mat_col(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row,
                                   uint32_t col, uint32_t n) {
    return vek_vec_insert_col(x, x_offset, a, row, col, n);
}
Vek_Vector* vek_vec_insert_row(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row, uint32_t col,
                               uint32_t n) {
    return vg::vec_insert_row(x, x_offset, a, row, col, n);
}

int vek_vec_fprint(FILE* stream, const Vek_Vector* v, const char* prefix, int indent, const char* format) {
    return vg::vec_print(stream, v, prefix, indent, format);
}
Vek_Vector* vek_vec_fscanf_q(FILE* stream, Vek_Vector* v, char* prefix, int size) {
    return vg::vec_scan(stream, v, prefix, size);
}
int vek_vec_fwrite(FILE* stream, const Vek_Vector* v, uint32_t word) { return vg::vec_write(stream, v, word); }
Vek_Vector* vek_vec_fread_q(FILE* stream, Vek_Vector* v, uint32_t* word) { return vg::vec_read(stream, v, word); }
