// Packed square matrices of doubles (Vek_SquMatrix) of five kinds, each with its operations table: per-kind
// set-size, form, fills and reads; the symmetric inserts; the eigen-decomposition and its sort; the diagonal
// pseudo-inverse helpers; and the operations that take the kind as an argument, with the packed file form.
//
// Norms are not scaled. `sumsqr` and `Fnorm` square the elements as they are: elements above about 1e154
// give infinity, and the squares of elements below about 1e-154 underflow (to 0 below about 1e-162). The
// symmetric kind's `cholesky` refuses a matrix whose sum of squares is 0 as a zero matrix (code 1), so a
// positive-definite matrix of such tiny elements (say one scaled by 1e-170) is refused. The float twins
// (squmatf.h) have the same limits at about 1e19, 1e-19 and 4e-23.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"

// The five kinds: X(prefix of the names, kind).
#define VEK_SQUMAT_KINDS(X)                                                                             \
    X(symmat, VEK_SYMMETRIC_MATRIX) X(diagmat, VEK_DIAGONAL_MATRIX) X(scalImat, VEK_SCALED_IDENTITY_MATRIX) \
    X(ltmat, VEK_LOWER_TRI_MATRIX) X(utmat, VEK_UPPER_TRI_MATRIX)

#include "vekmath/linalg/precision_begin_double.inc"
#include "vekmath/linalg/squmat_decl.inc"
#include "vekmath/linalg/precision_end.inc"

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
