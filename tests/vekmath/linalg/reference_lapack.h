// The reference BLAS and LAPACK (Fortran interface, 1-based pivots) used as oracles by the kernel tests.
// Character arguments carry their hidden lengths at the end.
#pragma once

#include <cstddef>

extern "C" {
// Declares double-precision routines first and their single-precision counterparts after, bound by
// symbol name alone, so the linker cannot notice a wrong argument list. Scalars go in by address,
// inputs included, which means a literal needs a variable first. Matrices are column-major: the
// element in 0-based row i and column j sits at a[i + j * lda]. The size_t arguments at the end
// stand in the order of the character arguments, one for each. Routines with an info argument
// report through it: 0 for success, -i for a bad i-th argument, a positive value for a numerical
// failure.
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
// The result is a 1-based position, the first one on a tie, and 0 when n is below 1: for {1, -3,
// 3} it is 2. Subtract 1 before comparing with a C index.
int idamax_(const int* n, const double* x, const int* incx);
// Scales by the larger magnitude before squaring, so the result stays finite where x * x alone
// would overflow.
double dlapy2_(const double* x, const double* y);
void dger_(const int* m, const int* n, const double* alpha, const double* x, const int* incx, const double* y,
           const int* incy, double* a, const int* lda);
// With "N" x has n elements and y has m; with "T" the two swap. A zero beta means y is set without
// being read, so it may start uninitialised.
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, size_t);
// Packed triangles run column by column. For n = 3 the lower form is a11, a21, a31, a22, a32, a33,
// while a lower triangle packed by rows has the layout of "U" here, with diagonal i (0-based) at i
// * (i + 1) / 2 + i.
void dspr_(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx, double* ap, size_t);
void dspmv_(const char* uplo, const int* n, const double* alpha, const double* ap, const double* x, const int* incx,
            const double* beta, double* y, const int* incy, size_t);
// Solves in place, x being the right side on entry. There is no test for a zero on the diagonal,
// so a singular triangle gives infinities or NaNs rather than an error.
void dtpsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* ap, double* x,
            const int* incx, size_t, size_t, size_t);
void dtpmv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* ap, double* x,
            const int* incx, size_t, size_t, size_t);
// op(a) is m x k and op(b) is k x n, so lda and ldb bound the stored matrices, not the transposed
// ones. c must not overlap either input.
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t, size_t);
// The triangle is m x m for side "L" and n x n for "R"; b is m x n in both cases and is
// overwritten by the solution.
void dtrsm_(const char* side, const char* uplo, const char* ta, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, size_t, size_t, size_t,
            size_t);
// ipiv is a sequence of swaps, not a permutation: row i was exchanged with row ipiv[i], in rising
// order. A positive info names the first exactly zero pivot; the factors are still completed, but
// solving with them would divide by zero.
void dgetf2_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Expects a and ipiv as dgetrf_ or dgetf2_ left them, and overwrites b with the solution.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, size_t);
// Also starts from the LU factors and their pivots. An lwork of -1 only stores the best workspace
// size in work[0].
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
void dtrti2_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info, size_t, size_t);
// A positive info is the order of the first leading minor that is not positive definite, where the
// factorisation stopped.
void dpptrf_(const char* uplo, const int* n, double* ap, int* info, size_t);
// Takes the factor from dpptrf_, not the matrix, and needs the same uplo.
void dpptri_(const char* uplo, const int* n, double* ap, int* info, size_t);
void dtptri_(const char* uplo, const char* diag, const int* n, double* ap, int* info, size_t, size_t);
// n counts alpha as well, so x holds n - 1 elements. A tau of 0 stands for the identity.
void dlarfg_(const int* n, double* alpha, double* x, const int* incx, double* tau);
// Reads v in full, including its leading 1, which the factorisations do not store. work needs n
// elements for side "L" and m for "R".
void dlarf_(const char* side, const int* m, const int* n, const double* v, const int* incv, const double* tau,
            double* c, const int* ldc, double* work, size_t);
// Leaves R on and above the diagonal and the reflectors below it; tau has min(m, n) elements and
// work n.
void dgeqr2_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, int* info);
// The mirror case: L on and below the diagonal, reflectors to the right, and m elements of work.
void dgelq2_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, int* info);
// Forms only the first n columns of the orthogonal factor and requires m >= n >= k.
void dorg2r_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             int* info);
// Forms only the first m rows and requires n >= m >= k.
void dorgl2_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             int* info);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info);
// Destroys ap and returns the eigenvalues in ascending order. ldz must be at least 1 even when no
// vectors are wanted; work needs 3n elements.
void dspev_(const char* jobz, const char* uplo, const int* n, double* ap, double* w, double* z, const int* ldz,
            double* work, int* info, size_t, size_t);
// With "V" the eigenvectors replace a, so keep a copy if the matrix is needed for a residual.
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, size_t, size_t);
// Minimises the norm of c - A x subject to B x = d, for p <= n <= m + p. It overwrites a, b, c and
// d, so checks on the solution need copies.
void dgglse_(const int* m, const int* n, const int* p, double* a, const int* lda, double* b, const int* ldb, double* c,
             double* d, double* x, double* work, const int* lwork, int* info);

// Single precision.
void scopy_(const int* n, const float* x, const int* incx, float* y, const int* incy);
void sswap_(const int* n, float* x, const int* incx, float* y, const int* incy);
void sscal_(const int* n, const float* a, float* x, const int* incx);
void saxpy_(const int* n, const float* a, const float* x, const int* incx, float* y, const int* incy);
// The float return type has to match the library's calling convention for single-precision
// functions; a mismatch links but yields a wrong value.
float sdot_(const int* n, const float* x, const int* incx, const float* y, const int* incy);
float snrm2_(const int* n, const float* x, const int* incx);
int isamax_(const int* n, const float* x, const int* incx);
float slapy2_(const float* x, const float* y);
void sger_(const int* m, const int* n, const float* alpha, const float* x, const int* incx, const float* y,
           const int* incy, float* a, const int* lda);
void sgemv_(const char* trans, const int* m, const int* n, const float* alpha, const float* a, const int* lda,
            const float* x, const int* incx, const float* beta, float* y, const int* incy, size_t);
void sspr_(const char* uplo, const int* n, const float* alpha, const float* x, const int* incx, float* ap, size_t);
void sspmv_(const char* uplo, const int* n, const float* alpha, const float* ap, const float* x, const int* incx,
            const float* beta, float* y, const int* incy, size_t);
void stpsv_(const char* uplo, const char* trans, const char* diag, const int* n, const float* ap, float* x,
            const int* incx, size_t, size_t, size_t);
void stpmv_(const char* uplo, const char* trans, const char* diag, const int* n, const float* ap, float* x,
            const int* incx, size_t, size_t, size_t);
void sgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const float* alpha,
            const float* a, const int* lda, const float* b, const int* ldb, const float* beta, float* c,
            const int* ldc, size_t, size_t);
void strsm_(const char* side, const char* uplo, const char* ta, const char* diag, const int* m, const int* n,
            const float* alpha, const float* a, const int* lda, float* b, const int* ldb, size_t, size_t, size_t,
            size_t);
void sgetf2_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetrs_(const char* trans, const int* n, const int* nrhs, const float* a, const int* lda, const int* ipiv,
             float* b, const int* ldb, int* info, size_t);
void sgetri_(const int* n, float* a, const int* lda, const int* ipiv, float* work, const int* lwork, int* info);
void strti2_(const char* uplo, const char* diag, const int* n, float* a, const int* lda, int* info, size_t, size_t);
void spptrf_(const char* uplo, const int* n, float* ap, int* info, size_t);
void spptri_(const char* uplo, const int* n, float* ap, int* info, size_t);
void stptri_(const char* uplo, const char* diag, const int* n, float* ap, int* info, size_t, size_t);
void slarfg_(const int* n, float* alpha, float* x, const int* incx, float* tau);
void slarf_(const char* side, const int* m, const int* n, const float* v, const int* incv, const float* tau,
            float* c, const int* ldc, float* work, size_t);
void sgeqr2_(const int* m, const int* n, float* a, const int* lda, float* tau, float* work, int* info);
void sgelq2_(const int* m, const int* n, float* a, const int* lda, float* tau, float* work, int* info);
void sorg2r_(const int* m, const int* n, const int* k, float* a, const int* lda, const float* tau, float* work,
             int* info);
void sorgl2_(const int* m, const int* n, const int* k, float* a, const int* lda, const float* tau, float* work,
             int* info);
void sgeqrf_(const int* m, const int* n, float* a, const int* lda, float* tau, float* work, const int* lwork,
             int* info);
void sorgqr_(const int* m, const int* n, const int* k, float* a, const int* lda, const float* tau, float* work,
             const int* lwork, int* info);
void sspev_(const char* jobz, const char* uplo, const int* n, float* ap, float* w, float* z, const int* ldz,
            float* work, int* info, size_t, size_t);
void ssyev_(const char* jobz, const char* uplo, const int* n, float* a, const int* lda, float* w, float* work,
            const int* lwork, int* info, size_t, size_t);
// Has no double counterpart here. d and e, of n and n - 1 elements, are both overwritten; with
// compz "V", z must hold the matrix of the reduction to tridiagonal form on entry.
void ssteqr_(const char* compz, const int* n, float* d, float* e, float* z, const int* ldz, float* work, int* info,
             size_t);
}
