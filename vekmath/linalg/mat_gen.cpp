// The double-precision general matrices: the named entry points over the matrix templates.
#include "vekmath/linalg/mat_gen.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;
typedef vg::Names<double> N;

Vek_Matrix* vek_mat_form_gen(Vek_Matrix* a, uint32_t rows, uint32_t cols, double* block, size_t capacity) {
    return vg::mat_form(a, rows, cols, block, capacity);
}
Vek_Matrix* vek_mat_set_dims(Vek_Matrix* a, uint32_t rows, uint32_t cols) { return vg::mat_set_dims(a, rows, cols); }
int vek_mat_realloc_gen(Vek_Matrix* a, uint32_t rows, uint32_t cols) { return vg::mat_realloc(a, rows, cols); }
void vek_mat_free(Vek_Matrix* a) { vg::mat_free(a); }
void vek_mat_free_va(Vek_Matrix* a, ...) {
    va_list list;
    va_start(list, a);
    for (Vek_Matrix* p = a; p; p = va_arg(list, Vek_Matrix*)) vg::mat_free(p);
    va_end(list);
}

Vek_Matrix* vek_mat_fill_va(Vek_Matrix* a, uint32_t rows, uint32_t cols, ...) {
    va_list list;
    va_start(list, cols);
    Vek_Matrix* z = vg::mat_fill_list(a, rows, cols, &list, N::mat_fill_va);
    va_end(list);
    return z;
}
Vek_Matrix* vek_mat_fill_vap(Vek_Matrix* a, uint32_t rows, uint32_t cols, va_list* list) {
    return vg::mat_fill_list(a, rows, cols, list, N::mat_fill_vap);
}
Vek_Matrix* vek_mat_fill_const_q(Vek_Matrix* a, uint32_t rows, uint32_t cols, double value) {
    return vg::mat_fill_const(a, rows, cols, value);
}
int vek_mat_read_va(const Vek_Matrix* a, uint32_t rows, uint32_t cols, ...) {
    va_list list;
    va_start(list, cols);
    const int ok = vg::mat_read_list(a, rows, cols, &list);
    va_end(list);
    return ok;
}

int vek_mat_all_zero(const Vek_Matrix* a) { return vg::mat_all_zero(a); }
double vek_mat_sumsqr(const Vek_Matrix* a) { return vg::mat_sumsqr(a); }
double vek_mat_Fnorm(const Vek_Matrix* a) { return std::sqrt(vg::mat_sumsqr(a)); }
Vek_Matrix* vek_mat_copy_q(const Vek_Matrix* a, Vek_Matrix* b) { return vg::mat_copy(a, b); }
Vek_Matrix* vek_mat_scale_q(const Vek_Matrix* a, double factor, Vek_Matrix* b) { return vg::mat_scale(a, factor, b); }
Vek_Matrix* vek_mat_divide_q(const Vek_Matrix* a, double divisor, Vek_Matrix* b) { return vg::mat_divide(a, divisor, b); }
Vek_Matrix* vek_mat_tpose_q(const Vek_Matrix* a, Vek_Matrix* b) { return vg::mat_tpose(a, b); }

Vek_Matrix* vek_mat_add_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b, Vek_Matrix* c) {
    return vg::mat_sum(a, flag_a, b, flag_b, c, false);
}
Vek_Matrix* vek_mat_sub_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b, Vek_Matrix* c) {
    return vg::mat_sum(a, flag_a, b, flag_b, c, true);
}
Vek_SquMatrix* vek_mat_add_sym_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b, Vek_SquMatrix* s) {
    return vg::mat_add_sym(a, flag_a, b, flag_b, s);
}
Vek_Matrix* vek_mat_rmult_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b, Vek_Matrix* c) {
    return vg::mat_rmult(a, flag_a, b, flag_b, c);
}
Vek_SquMatrix* vek_mat_rmult_sym_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b,
                                     Vek_SquMatrix* s) {
    return vg::mat_rmult_sym(a, flag_a, b, flag_b, s);
}
Vek_Vector* vek_mat_multv_gen(const Vek_Matrix* a, int flag_a, const Vek_Vector* x, Vek_Vector* y) {
    return vg::mat_multv(a, flag_a, x, y);
}
Vek_Matrix* vek_mat_invert_q(const Vek_Matrix* a, Vek_Matrix* b) { return vg::mat_invert(a, b); }

Vek_Matrix* vek_mat_insert(Vek_Matrix* a, uint32_t row, uint32_t col, const Vek_Matrix* b, int flag_b,
                           uint32_t row_b, uint32_t col_b, uint32_t rows, uint32_t cols) {
    return vg::mat_insert(a, row, col, b, flag_b, row_b, col_b, rows, cols);
}
Vek_Matrix* vek_mat_insertv(Vek_Matrix* a, uint32_t row, uint32_t col, const Vek_Vector* x, int flag,
                            uint32_t offset, uint32_t n) {
    return vg::mat_insertv(a, row, col, x, flag, offset, n);
}
Vek_Matrix* vek_mat_insertsym(Vek_Matrix* a, uint32_t row, uint32_t col, const Vek_SquMatrix* s, uint32_t row_s,
                              uint32_t col_s, uint32_t rows, uint32_t cols) {
    return vg::mat_insertsym(a, row, col, s, row_s, col_s, rows, cols);
}
Vek_Matrix* vek_mat_extract_q(const Vek_Matrix* a, uint32_t row, uint32_t col, uint32_t rows, uint32_t cols,
                              Vek_Matrix* b) {
    return vg::mat_extract(a, row, col, rows, cols, b);
}

int vek_mat_fprint(FILE* stream, const Vek_Matrix* a, const char* prefix, int indent, const char* format) {
    return vg::mat_print(stream, a, prefix, indent, format);
}
Vek_Matrix* vek_mat_fscanf_q(FILE* stream, Vek_Matrix* a, char* prefix, int size) {
    return vg::mat_scan(stream, a, prefix, size);
}
int vek_mat_fwrite(FILE* stream, const Vek_Matrix* a, uint32_t word) { return vg::mat_write(stream, a, word); }
Vek_Matrix* vek_mat_fread_q(FILE* stream, Vek_Matrix* a, uint32_t* word) { return vg::mat_read(stream, a, word); }
