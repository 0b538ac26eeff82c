// Packed square matrices of floats (Vek_SquMatrix_f) of five kinds: the single-precision twin of squmat.h
// (per-kind set-size, form, fills and reads; the symmetric inserts; the eigen-decomposition and its sort;
// the diagonal pseudo-inverse helpers), and the release of a float record through vek_squmat_free.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"
#include "vekmath/linalg/squmat.h"

// The five kinds: X(prefix of the names, kind).
#define VEK_SQUMATF_KINDS(X)                                                                                  \
    X(symmatf, VEK_SYMMETRIC_MATRIX) X(diagmatf, VEK_DIAGONAL_MATRIX) X(scalImatf, VEK_SCALED_IDENTITY_MATRIX) \
    X(ltmatf, VEK_LOWER_TRI_MATRIX) X(utmatf, VEK_UPPER_TRI_MATRIX)

#include "vekmath/linalg/precision_begin_float.inc"
#include "vekmath/linalg/squmat_decl.inc"
#include "vekmath/linalg/precision_end.inc"

// The diagonal constant fill under its second name.
Vek_SquMatrix_f* diagonal_matrix_fill_const_q(Vek_SquMatrix_f* a, uint32_t n, float value);

void vek_squmat_free(Vek_SquMatrix_f* a);
void vek_squmat_free_va(Vek_SquMatrix_f* a, ...);
