// General matrices of doubles (Vek_Matrix, column-major): forming and sizing, fills, element-wise operations,
// transposition, sums and products with transpose flags, inversion, blocks, and the text and file forms.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"

Vek_Matrix* vek_mat_form_gen(Vek_Matrix* a, uint32_t rows, uint32_t cols, double* block, size_t capacity);
Vek_Matrix* vek_mat_set_dims(Vek_Matrix* a, uint32_t rows, uint32_t cols);
int vek_mat_realloc_gen(Vek_Matrix* a, uint32_t rows, uint32_t cols);
void vek_mat_free(Vek_Matrix* a);
void vek_mat_free_va(Vek_Matrix* a, ...);

Vek_Matrix* vek_mat_fill_va(Vek_Matrix* a, uint32_t rows, uint32_t cols, ...);
Vek_Matrix* vek_mat_fill_vap(Vek_Matrix* a, uint32_t rows, uint32_t cols, va_list* list);
Vek_Matrix* vek_mat_fill_const_q(Vek_Matrix* a, uint32_t rows, uint32_t cols, double value);
int vek_mat_read_va(const Vek_Matrix* a, uint32_t rows, uint32_t cols, ...);

int vek_mat_all_zero(const Vek_Matrix* a);
double vek_mat_sumsqr(const Vek_Matrix* a);
double vek_mat_Fnorm(const Vek_Matrix* a);
Vek_Matrix* vek_mat_copy_q(const Vek_Matrix* a, Vek_Matrix* b);
Vek_Matrix* vek_mat_scale_q(const Vek_Matrix* a, double factor, Vek_Matrix* b);
Vek_Matrix* vek_mat_divide_q(const Vek_Matrix* a, double divisor, Vek_Matrix* b);
Vek_Matrix* vek_mat_tpose_q(const Vek_Matrix* a, Vek_Matrix* b);

Vek_Matrix* vek_mat_add_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b, Vek_Matrix* c);
Vek_Matrix* vek_mat_sub_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b, Vek_Matrix* c);
Vek_SquMatrix* vek_mat_add_sym_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b, Vek_SquMatrix* s);
Vek_Matrix* vek_mat_rmult_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b, Vek_Matrix* c);
Vek_SquMatrix* vek_mat_rmult_sym_gen(const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b,
                                     Vek_SquMatrix* s);
Vek_Vector* vek_mat_multv_gen(const Vek_Matrix* a, int flag_a, const Vek_Vector* x, Vek_Vector* y);
Vek_Matrix* vek_mat_invert_q(const Vek_Matrix* a, Vek_Matrix* b);

Vek_Matrix* vek_mat_insert(Vek_Matrix* a, uint32_t row, uint32_t col, const Vek_Matrix* b, int flag_b,
                           uint32_t row_b, uint32_t col_b, uint32_t rows, uint32_t cols);
Vek_Matrix* vek_mat_insertv(Vek_Matrix* a, uint32_t row, uint32_t col, const Vek_Vector* x, int flag,
                            uint32_t offset, uint32_t n);
Vek_Matrix* vek_mat_insertsym(Vek_Matrix* a, uint32_t row, uint32_t col, const Vek_SquMatrix* s, uint32_t row_s,
                              uint32_t col_s, uint32_t rows, uint32_t cols);
Vek_Matrix* vek_mat_extract_q(const Vek_Matrix* a, uint32_t row, uint32_t col, uint32_t rows, uint32_t cols,
                              Vek_Matrix* b);

int vek_mat_fprint(FILE* stream, const Vek_Matrix* a, const char* prefix, int indent, const char* format);
Vek_Matrix* vek_mat_fscanf_q(FILE* stream, Vek_Matrix* a, char* prefix, int size);
int vek_mat_fwrite(FILE* stream, const Vek_Matrix* a, uint32_t word);
Vek_Matrix* vek_mat_fread_q(FILE* stream, Vek_Matrix* a, uint32_t* word);
