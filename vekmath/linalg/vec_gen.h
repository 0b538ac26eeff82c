// General vectors of doubles (Vek_Vector): forming over new or given storage, sizing, fills, reading out,
// arithmetic, outer products, runs between records, the text form and the little-endian file form.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"

#include "vekmath/linalg/precision_begin_double.inc"
#include "vekmath/linalg/vec_gen_decl.inc"
#include "vekmath/linalg/precision_end.inc"

// Runs out of a matrix column or row (insert_mat_col is the second name of insert_col).
Vek_Vector* vek_vec_insert_col(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row, uint32_t col,
                               uint32_t n);
Vek_Vector* vek_vec_insert_mat_col(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row,
                                   uint32_t col, uint32_t n);
Vek_Vector* vek_vec_insert_row(Vek_Vector* x, uint32_t x_offset, const Vek_Matrix* a, uint32_t row, uint32_t col,
                               uint32_t n);
