// General vectors of floats (Vek_Vector_f): the single-precision twin of vec_gen.h, over the same templates.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"

#include "vekmath/linalg/precision_begin_float.inc"
#include "vekmath/linalg/vec_gen_decl.inc"
#include "vekmath/linalg/precision_end.inc"

// Runs out of a matrix column or row.
Vek_Vector_f* vek_vecf_insert_mat_col(Vek_Vector_f* x, uint32_t x_offset, const Vek_Matrix_f* a, uint32_t row,
                                      uint32_t col, uint32_t n);
Vek_Vector_f* vek_vecf_insert_mat_row(Vek_Vector_f* x, uint32_t x_offset, const Vek_Matrix_f* a, uint32_t row,
                                      uint32_t col, uint32_t n);
