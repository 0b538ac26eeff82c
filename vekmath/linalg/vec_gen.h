// General vectors of doubles (Vek_Vector): forming over new or given storage, sizing, fills, reading out,
// arithmetic, outer products, runs between records, the text form and the little-endian file form.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"

Vek_Vector* vek_vec_form_gen(Vek_Vector* v, uint32_t rows, double* block, size_t capacity);
Vek_Vector* vek_vec_set_size(Vek_Vector* v, uint32_t rows);
int vek_vec_realloc_gen(Vek_Vector* v, uint32_t rows);
void vek_vec_free(Vek_Vector* v);
void vek_vec_free_va(Vek_Vector* v, ...);

Vek_Vector* vek_vec_fill_va(Vek_Vector* v, uint32_t rows, ...);
Vek_Vector* vek_vec_fill_vap(Vek_Vector* v, uint32_t rows, va_list* list);
Vek_Vector* vek_vec_fill_const_q(Vek_Vector* v, uint32_t rows, double value);
int vek_vec_read_va(const Vek_Vector* v, uint32_t n, ...);

Vek_Vector* vek_vec_copy_q(const Vek_Vector* x, Vek_Vector* z);
Vek_Vector* vek_vec_scale_q(const Vek_Vector* x, double a, Vek_Vector* z);
Vek_Vector* vek_vec_add_q(const Vek_Vector* x, const Vek_Vector* y, Vek_Vector* z);
Vek_Vector* vek_vec_sub_q(const Vek_Vector* x, const Vek_Vector* y, Vek_Vector* z);
double vek_vec_dot(const Vek_Vector* x, const Vek_Vector* y);
Vek_Matrix* vek_vec_outer_q(const Vek_Vector* x, const Vek_Vector* y, Vek_Matrix* a);
Vek_SquMatrix* vek_vec_outer_sym_q(const Vek_Vector* x, Vek_SquMatrix* s);

Vek_Vector* vek_vec_insert(Vek_Vector* x, uint32_t x_offset, const Vek_Vector* y, uint32_t y_offset, uint32_t n);
Vek_Vector* vek_vec_insert_col(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row, uint32_t col,
                               uint32_t n);
Vek_Vector* vek_vec_insert_mat_col(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row,
                                   uint32_t col, uint32_t n);
Vek_Vector* vek_vec_insert_row(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row, uint32_t col,
                               uint32_t n);

int vek_vec_fprint(FILE* stream, const Vek_Vector* v, const char* prefix, int indent, const char* format);
Vek_Vector* vek_vec_fscanf_q(FILE* stream, Vek_Vector* v, char* prefix, int size);
int vek_vec_fwrite(FILE* stream, const Vek_Vector* v, uint32_t word);
Vek_Vector* vek_vec_fread_q(FILE* stream, Vek_Vector* v, uint32_t* word);
