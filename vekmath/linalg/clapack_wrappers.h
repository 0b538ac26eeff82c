// The kernel wrappers over the double-precision records: LAPACK-level factorisations with the library's
// error reporting, and BLAS-level products (with the rank-one updates' second names).
#pragma once

#include "vekmath/linalg/general_records.h"

int vek_clapack_pptrf(Vek_SquMatrix* s, int* code);
int vek_clapack_pptri(Vek_SquMatrix* l);
int vek_clapack_getf2(Vek_Matrix* a, int* pivots, int* code);
int vek_clapack_getrf(Vek_Matrix* a, int* pivots, int* code);
int vek_clapack_getri(Vek_Matrix* a, const int* pivots, double* work, int length);
int vek_clapack_geqrf(Vek_Matrix* a, Vek_Vector* tau, double* work, int length);
int vek_clapack_gelqf(Vek_Matrix* a, Vek_Vector* tau, double* work, int length);
int vek_clapack_orgqr(Vek_Matrix* a, const Vek_Vector* tau, double* work, int length);
int vek_clapack_orglq(Vek_Matrix* a, const Vek_Vector* tau, double* work, int length);
int vek_clapack_gesv(Vek_Matrix* a, Vek_Matrix* b, int* pivots);

Vek_Vector* vek_blas_axpy(Vek_Vector* y, double a, const Vek_Vector* x);
Vek_Vector* vek_blas_gemv(Vek_Vector* y, double alpha, const Vek_Matrix* a, int flag, const Vek_Vector* x, double beta);
Vek_Matrix* vek_blas_ger(Vek_Matrix* a, const Vek_Vector* x, const Vek_Vector* y, double alpha);
Vek_Matrix* vek_mat_rank1_update(Vek_Matrix* a, const Vek_Vector* x, const Vek_Vector* y, double alpha);
Vek_SquMatrix* vek_blas_spr(Vek_SquMatrix* s, const Vek_Vector* x, double alpha);
Vek_SquMatrix* vek_symmat_rank1_update(Vek_SquMatrix* s, const Vek_Vector* x, double alpha);
Vek_Vector* vek_blas_scal(Vek_Vector* x, double a);
Vek_Matrix* vek_blas_gemm(Vek_Matrix* c, double alpha, const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b,
                          double beta);
