// The library's own BLAS subset and LAPACK routines in double precision, on plain column-major arrays.
// Conventions (see blas_port_impl.h and lapack_port_impl.h): every size and flag by value, indices, pivots
// and failure positions from 0, an int result of 1 for success, `info` for the LAPACK-level routines;
// packed triangles are the library's lower triangle row after row. Nothing here registers an error.
#pragma once

// Level 1.
int dcopy(int n, const double* x, int incx, double* y, int incy);
int dscal(int n, double a, double* x, int incx);
int daxpy(int n, double a, const double* x, int incx, double* y, int incy);
double ddot(int n, const double* x, int incx, const double* y, int incy);
double dnrm2(int n, const double* x, int incx);
int idamax(int n, const double* x, int incx);
int dswap(int n, double* x, int incx, double* y, int incy);

// Level 2.
int dgemv(int trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx, double beta,
          double* y, int incy);
int dger(int m, int n, double alpha, const double* x, int incx, const double* y, int incy, double* a, int lda);
int dspr(int uplo, int n, double alpha, const double* x, int incx, double* ap);
int dspmv(int uplo, int n, double alpha, const double* ap, const double* x, int incx, double beta, double* y,
          int incy);
int dtpsv(int uplo, int notrans, int diag, int n, const double* ap, double* x, int incx);
int dtpmv(int uplo, int notrans, int diag, int n, const double* ap, double* x, int incx);
int dtrmv(int uplo, int trans, int diag, int n, const double* a, int lda, double* x, int incx);

// Level 3.
int dgemm(int transa, int transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
          int ldb, double beta, double* c, int ldc);
int dtrsm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double* a, int lda, double* b,
          int ldb);

// LAPACK level.
int dlaswp(int n, double* a, int lda, int k1, int k2, const int* ipiv, int incx);
int dgetf2(int m, int n, double* a, int lda, int* ipiv, int* info);
int dgetrf(int m, int n, double* a, int lda, int* ipiv, int* info);
int dgetrs(int trans, int n, int nrhs, const double* a, int lda, const int* ipiv, double* b, int ldb, int* info);
int dgesv(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb, int* info);
int dtrtri(int uplo, int diag, int n, double* a, int lda, int* info);
int dgetri(int n, double* a, int lda, const int* ipiv, double* work, int lwork, int* info);
int dpptrf(int uplo, int n, double* ap, int* info);
int dpptri(int uplo, int n, double* ap, int* info);
int dtptri(int uplo, int diag, int n, double* ap, int* info);
int dgeqrf(int m, int n, double* a, int lda, double* tau, double* work, int* info);
int dgelqf(int m, int n, double* a, int lda, double* tau, double* work, int* info);
int dorgqr(int m, int n, int k, double* a, int lda, const double* tau, double* work, int* info);
int dorglq(int m, int n, int k, double* a, int lda, const double* tau, double* work, int* info);
int dlarf(int side, int m, int n, const double* v, int incv, double tau, double* c, int ldc, double* work);
int dlarfg(int n, double* alpha, double* x, int incx, double* tau);
double dlapy2(double x, double y);
double dsign(double a, double b);

// Tuning parameters by routine name, shared by both precisions. ispec 1-3 (block size, minimum block size,
// crossover) read the name: "xGETRF" gives 64, 2 and 0; other names the defaults 1, 2 and 0; a first letter
// other than S, D, C or Z gives 1. ispec 4-8: 6, 2, min(n1, n2)*1.6 in single precision, 1, 50; others -1.
int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4, int name_len,
           int opts_len = 1);
