// The kernel port's routines, listed once for both precisions. VEK_PORT_ROUTINES(T, N, BODY) gives each
// routine with its name N(generic name) and, after its parameter list, BODY(call of the template): the
// headers pass a BODY that declares, the sources one that defines. N(getrf_routine) is the name string the
// blocked LU hands to ilaenv.
#pragma once

// Drops the template call and leaves the semicolon that ends the prototype, so a header can
// declare the routines without including the templates.
#define VEK_PORT_DECLARATION(...) ;
// The qualifier lands on the first word of the call, so dcopy returns vek_port::copy(n, x, incx,
// y, incy), with the scalar type deduced from the arguments. The templates must be declared before
// the list is expanded with this BODY.
#define VEK_PORT_DEFINITION(...) { return vek_port::__VA_ARGS__; }

// N and BODY are passed as bare macro names and applied only when the list is rescanned: N(copy)
// first pastes to VEK_PORT_D_copy, which then expands to dcopy. Each BODY brings its own ending,
// so a use of the list takes no semicolon. The lines are spliced before comments are removed, so a
// // comment inside would swallow the rest of the list.
#define VEK_PORT_ROUTINES(T, N, BODY) \
    int N(copy)(int n, const T* x, int incx, T* y, int incy) BODY(copy(n, x, incx, y, incy)) \
    int N(scal)(int n, T a, T* x, int incx) BODY(scal(n, a, x, incx)) \
    int N(axpy)(int n, T a, const T* x, int incx, T* y, int incy) BODY(axpy(n, a, x, incx, y, incy)) \
    T N(dot)(int n, const T* x, int incx, const T* y, int incy) BODY(dot(n, x, incx, y, incy)) \
    T N(nrm2)(int n, const T* x, int incx) BODY(nrm2(n, x, incx)) \
    int N(amax)(int n, const T* x, int incx) BODY(iamax(n, x, incx)) \
    int N(swap)(int n, T* x, int incx, T* y, int incy) BODY(swap(n, x, incx, y, incy)) \
    int N(gemv)(int trans, int m, int n, T alpha, const T* a, int lda, const T* x, int incx, T beta, T* y, int incy) \
        BODY(gemv(trans, m, n, alpha, a, lda, x, incx, beta, y, incy)) \
    int N(ger)(int m, int n, T alpha, const T* x, int incx, const T* y, int incy, T* a, int lda) \
        BODY(ger(m, n, alpha, x, incx, y, incy, a, lda)) \
    int N(spr)(int uplo, int n, T alpha, const T* x, int incx, T* ap) BODY(spr(uplo, n, alpha, x, incx, ap)) \
    int N(spmv)(int uplo, int n, T alpha, const T* ap, const T* x, int incx, T beta, T* y, int incy) \
        BODY(spmv(uplo, n, alpha, ap, x, incx, beta, y, incy)) \
    int N(tpsv)(int uplo, int notrans, int diag, int n, const T* ap, T* x, int incx) \
        BODY(tpsv(uplo, notrans, diag, n, ap, x, incx)) \
    int N(tpmv)(int uplo, int notrans, int diag, int n, const T* ap, T* x, int incx) \
        BODY(tpmv(uplo, notrans, diag, n, ap, x, incx)) \
    int N(trmv)(int uplo, int trans, int diag, int n, const T* a, int lda, T* x, int incx) \
        BODY(trmv(uplo, trans, diag, n, a, lda, x, incx)) \
    int N(gemm)(int transa, int transb, int m, int n, int k, T alpha, const T* a, int lda, const T* b, \
        int ldb, T beta, T* c, int ldc) \
        BODY(gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc)) \
    int N(trsm)(int side, int uplo, int transa, int diag, int m, int n, T alpha, const T* a, int lda, T* b, int ldb) \
        BODY(trsm(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb)) \
    int N(laswp)(int n, T* a, int lda, int k1, int k2, const int* ipiv, int incx) \
        BODY(laswp(n, a, lda, k1, k2, ipiv, incx)) \
    int N(getf2)(int m, int n, T* a, int lda, int* ipiv, int* info) BODY(getf2(m, n, a, lda, ipiv, info)) \
    int N(getrf)(int m, int n, T* a, int lda, int* ipiv, int* info) \
        BODY(getrf(m, n, a, lda, ipiv, info, N(getrf_routine))) \
    int N(getrs)(int trans, int n, int nrhs, const T* a, int lda, const int* ipiv, T* b, int ldb, int* info) \
        BODY(getrs(trans, n, nrhs, a, lda, ipiv, b, ldb, info)) \
    int N(gesv)(int n, int nrhs, T* a, int lda, int* ipiv, T* b, int ldb, int* info) \
        BODY(gesv(n, nrhs, a, lda, ipiv, b, ldb, info, N(getrf_routine))) \
    int N(trtri)(int uplo, int diag, int n, T* a, int lda, int* info) BODY(trtri(uplo, diag, n, a, lda, info)) \
    int N(getri)(int n, T* a, int lda, const int* ipiv, T* work, int lwork, int* info) \
        BODY(getri(n, a, lda, ipiv, work, lwork, info)) \
    int N(pptrf)(int uplo, int n, T* ap, int* info) BODY(pptrf(uplo, n, ap, info)) \
    int N(pptri)(int uplo, int n, T* ap, int* info) BODY(pptri(uplo, n, ap, info)) \
    int N(tptri)(int uplo, int diag, int n, T* ap, int* info) BODY(tptri(uplo, diag, n, ap, info)) \
    int N(geqrf)(int m, int n, T* a, int lda, T* tau, T* work, int* info) BODY(geqrf(m, n, a, lda, tau, work, info)) \
    int N(gelqf)(int m, int n, T* a, int lda, T* tau, T* work, int* info) BODY(gelqf(m, n, a, lda, tau, work, info)) \
    int N(orgqr)(int m, int n, int k, T* a, int lda, const T* tau, T* work, int* info) \
        BODY(orgqr(m, n, k, a, lda, tau, work, info)) \
    int N(orglq)(int m, int n, int k, T* a, int lda, const T* tau, T* work, int* info) \
        BODY(orglq(m, n, k, a, lda, tau, work, info)) \
    int N(larf)(int side, int m, int n, const T* v, int incv, T tau, T* c, int ldc, T* work) \
        BODY(larf(side, m, n, v, incv, tau, c, ldc, work)) \
    int N(larfg)(int n, T* alpha, T* x, int incx, T* tau) BODY(larfg(n, alpha, x, incx, tau)) \
    T N(lapy2)(T x, T y) BODY(lapy2(x, y))

// Double-precision names.
#define VEK_PORT_DOUBLE_NAME(g) VEK_PORT_D_##g
// A routine added to the list needs an entry here and in the single-precision names. Without one
// the pasted word itself, such as VEK_PORT_D_copy, becomes the function's name, and the list still
// expands without complaint.
#define VEK_PORT_D_copy dcopy
#define VEK_PORT_D_scal dscal
#define VEK_PORT_D_axpy daxpy
#define VEK_PORT_D_dot ddot
#define VEK_PORT_D_nrm2 dnrm2
// The template behind it is iamax. Its result counts from 0 within the vector given: getf2 adds j,
// so 3 found from row 2 means row 5.
#define VEK_PORT_D_amax idamax
#define VEK_PORT_D_swap dswap
#define VEK_PORT_D_gemv dgemv
#define VEK_PORT_D_ger dger
#define VEK_PORT_D_spr dspr
#define VEK_PORT_D_spmv dspmv
// The packed tpsv and tpmv take `notrans`, where 1 means the triangle as it stands; trmv and trsm
// take the opposite flag, where 1 means transposed.
#define VEK_PORT_D_tpsv dtpsv
#define VEK_PORT_D_tpmv dtpmv
#define VEK_PORT_D_trmv dtrmv
#define VEK_PORT_D_gemm dgemm
#define VEK_PORT_D_trsm dtrsm
#define VEK_PORT_D_laswp dlaswp
#define VEK_PORT_D_getf2 dgetf2
// Test the result and not `info` alone: a zero pivot in column 0 returns 0 with info 0. With the
// block size of 64, a 100 x 100 matrix is factored in panels of 64 and 36 columns.
#define VEK_PORT_D_getrf dgetrf
#define VEK_PORT_D_getrs dgetrs
// The factors overwrite `a`; when the factorisation fails, `b` has not been touched.
#define VEK_PORT_D_gesv dgesv
#define VEK_PORT_D_trtri dtrtri
#define VEK_PORT_D_getri dgetri
// The packed {4, 2, 5} becomes {2, 1, 2}: root of 4, then 2/2 = 1, then the root of 5 - 1*1.
#define VEK_PORT_D_pptrf dpptrf
#define VEK_PORT_D_pptri dpptri
#define VEK_PORT_D_tptri dtptri
#define VEK_PORT_D_geqrf dgeqrf
#define VEK_PORT_D_gelqf dgelqf
#define VEK_PORT_D_orgqr dorgqr
#define VEK_PORT_D_orglq dorglq
#define VEK_PORT_D_larf dlarf
#define VEK_PORT_D_larfg dlarfg
#define VEK_PORT_D_lapy2 dlapy2
#define VEK_PORT_D_getrf_routine "DGETRF"

// Single-precision names: the unblocked QR/LQ routines and the unblocked triangular inverse carry the
// names of what they are.
#define VEK_PORT_FLOAT_NAME(g) VEK_PORT_S_##g
#define VEK_PORT_S_copy scopy
#define VEK_PORT_S_scal sscal
#define VEK_PORT_S_axpy saxpy
#define VEK_PORT_S_dot sdot
#define VEK_PORT_S_nrm2 snrm2
#define VEK_PORT_S_amax isamax
#define VEK_PORT_S_swap sswap
#define VEK_PORT_S_gemv sgemv
#define VEK_PORT_S_ger sger
#define VEK_PORT_S_spr sspr
#define VEK_PORT_S_spmv sspmv
#define VEK_PORT_S_tpsv stpsv
#define VEK_PORT_S_tpmv stpmv
#define VEK_PORT_S_trmv strmv
#define VEK_PORT_S_gemm sgemm
#define VEK_PORT_S_trsm strsm
#define VEK_PORT_S_laswp slaswp
#define VEK_PORT_S_getf2 sgetf2
#define VEK_PORT_S_getrf sgetrf
#define VEK_PORT_S_getrs sgetrs
#define VEK_PORT_S_gesv sgesv
#define VEK_PORT_S_trtri strti2
// A zero on the diagonal is reported by trtri, counted from 1: column 2 gives info 3, where getrf
// would give 2.
#define VEK_PORT_S_getri sgetri
#define VEK_PORT_S_pptrf spptrf
// Expects the factor that pptrf leaves, not the matrix: {2, 1, 2} is inverted to {0.5, -0.25, 0.5}
// and then multiplied out to {0.3125, -0.125, 0.25}.
#define VEK_PORT_S_pptri spptri
#define VEK_PORT_S_tptri stptri
#define VEK_PORT_S_geqrf sgeqr2
#define VEK_PORT_S_gelqf sgelq2
#define VEK_PORT_S_orgqr sorg2r
#define VEK_PORT_S_orglq sorgl2
#define VEK_PORT_S_larf slarf
// For alpha 3 and x = {4}, beta is -5, tau is (-5 - 3)/-5 = 1.6 and x becomes 4/8 = 0.5; alpha is
// overwritten with beta.
#define VEK_PORT_S_larfg slarfg
#define VEK_PORT_S_lapy2 slapy2
// ilaenv matches the letters after the first against GETRF to give 64. Another routine name would
// give a block size of 1, and getrf would then run getf2 on the whole matrix.
#define VEK_PORT_S_getrf_routine "SGETRF"
