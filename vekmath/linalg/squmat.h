// Packed square matrices of doubles (Vek_SquMatrix) of five kinds, each with its operations table: per-kind
// set-size, form, fills and reads; the symmetric inserts; the eigen-decomposition and its sort; the diagonal
// pseudo-inverse helpers; and the operations that take the kind as an argument, with the packed file form.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"

// The five kinds: X(prefix of the names, kind).
#define VEK_SQUMAT_KINDS(X)                                                                             \
    X(symmat, VEK_SYMMETRIC_MATRIX) X(diagmat, VEK_DIAGONAL_MATRIX) X(scalImat, VEK_SCALED_IDENTITY_MATRIX) \
    X(ltmat, VEK_LOWER_TRI_MATRIX) X(utmat, VEK_UPPER_TRI_MATRIX)

#define VEK_SQUMAT_DECLARE_KIND(prefix, kind)                                                            \
    Vek_SquMatrix* vek_##prefix##_set_size(Vek_SquMatrix* a, uint32_t n);                                \
    Vek_SquMatrix* vek_##prefix##_form_gen(Vek_SquMatrix* a, uint32_t n, double* block, size_t capacity); \
    Vek_SquMatrix* vek_##prefix##_fill_va(Vek_SquMatrix* a, uint32_t n, ...);                            \
    Vek_SquMatrix* vek_##prefix##_fill_vap(Vek_SquMatrix* a, uint32_t n, va_list* list);                 \
    Vek_SquMatrix* vek_##prefix##_fill_const_q(Vek_SquMatrix* a, uint32_t n, double value);              \
    int vek_##prefix##_read_va(const Vek_SquMatrix* a, uint32_t n, ...);
VEK_SQUMAT_KINDS(VEK_SQUMAT_DECLARE_KIND)
#undef VEK_SQUMAT_DECLARE_KIND

// Symmetric inserts: blocks and runs lie inside S on one side of its diagonal.
Vek_SquMatrix* vek_symmat_insert(Vek_SquMatrix* s, uint32_t row, uint32_t col, const Vek_Matrix* m, int flag,
                                 uint32_t row_m, uint32_t col_m, uint32_t rows, uint32_t cols);
Vek_SquMatrix* vek_symmat_insertv(Vek_SquMatrix* s, uint32_t row, uint32_t col, const Vek_Vector* x, int flag,
                                  uint32_t offset, uint32_t n);
Vek_SquMatrix* vek_symmat_insertsym(Vek_SquMatrix* s, uint32_t offset, const Vek_SquMatrix* t, uint32_t offset_t,
                                    uint32_t n);
Vek_SquMatrix* vek_symmat_insert_block(Vek_SquMatrix* s, uint32_t row, uint32_t col, const Vek_SquMatrix* t,
                                       uint32_t row_t, uint32_t col_t, uint32_t rows, uint32_t cols);

// Eigenvalues of the symmetric S on W's diagonal, unit eigenvectors in E's columns when E is given; sorted
// ascending with the flag. The work block and its length are not used.
int vek_symmat_eigen(const Vek_SquMatrix* s, Vek_SquMatrix* w, Vek_Matrix* e, int sort, double* work = nullptr,
                     int work_length = 0);
int sort_eigenstuff(Vek_SquMatrix* w, Vek_Matrix* e);

Vek_SquMatrix* vek_diagmat_threshold(Vek_SquMatrix* d, int k, double factor, int* position, double** element);
Vek_SquMatrix* vek_diagmat_pseudo_invert_i(Vek_SquMatrix* d, int k, double factor);
Vek_Matrix* vek_mat_divide_diag_q(const Vek_SquMatrix* d, const Vek_Matrix* m, Vek_Matrix* r);

// Operations taking the kind as an argument.
Vek_SquMatrix* vek_squmat_set_type_size(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n);
Vek_SquMatrix* vek_squmat_form_gen(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, double* data,
                                   size_t data_size);
Vek_SquMatrix* vek_squmat_fill_vap(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, va_list* list);
Vek_SquMatrix* vek_squmat_fill_const(Vek_SquMatrix* a, Vek_SquMatrixType kind, uint32_t n, double value);
int64_t vek_squmat_data_size(Vek_SquMatrixType kind, uint32_t n);
Vek_SquMatrix* vek_squmat_fscanf_q(FILE* stream, Vek_SquMatrix* a, char* prefix, int size);
int vek_squmat_fwrite(FILE* stream, const Vek_SquMatrix* a, uint32_t word);
Vek_SquMatrix* vek_squmat_fread_q(FILE* stream, Vek_SquMatrix* a, uint32_t* word);
void vek_squmat_free(Vek_SquMatrix* a);
void vek_squmat_free_va(Vek_SquMatrix* a, ...);
