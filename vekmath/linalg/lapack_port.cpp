// The double-precision names of the kernel port, and the tuning-parameter query.
#include "vekmath/linalg/lapack_port.h"

#include <cctype>

#include "vekmath/linalg/lapack_port_impl.h"

namespace vp = vek_port;

int dcopy(int n, const double* x, int incx, double* y, int incy) { return vp::copy(n, x, incx, y, incy); }
int dscal(int n, double a, double* x, int incx) { return vp::scal(n, a, x, incx); }
int daxpy(int n, double a, const double* x, int incx, double* y, int incy) { return vp::axpy(n, a, x, incx, y, incy); }
double ddot(int n, const double* x, int incx, const double* y, int incy) { return vp::dot(n, x, incx, y, incy); }
double dnrm2(int n, const double* x, int incx) { return vp::nrm2(n, x, incx); }
int idamax(int n, const double* x, int incx) { return vp::iamax(n, x, incx); }
int dswap(int n, double* x, int incx, double* y, int incy) { return vp::swap(n, x, incx, y, incy); }

int dgemv(int trans, int m, int n, double alpha, const double* a, int lda, const double* x, int incx, double beta,
          double* y, int incy) {
    return vp::gemv(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
int dger(int m, int n, double alpha, const double* x, int incx, const double* y, int incy, double* a, int lda) {
    return vp::ger(m, n, alpha, x, incx, y, incy, a, lda);
}
int dspr(int uplo, int n, double alpha, const double* x, int incx, double* ap) {
    return vp::spr(uplo, n, alpha, x, incx, ap);
}
int dspmv(int uplo, int n, double alpha, const double* ap, const double* x, int incx, double beta, double* y,
          int incy) {
    return vp::spmv(uplo, n, alpha, ap, x, incx, beta, y, incy);
}
int dtpsv(int uplo, int notrans, int diag, int n, const double* ap, double* x, int incx) {
    return vp::tpsv(uplo, notrans, diag, n, ap, x, incx);
}
int dtpmv(int uplo, int notrans, int diag, int n, const double* ap, double* x, int incx) {
    return vp::tpmv(uplo, notrans, diag, n, ap, x, incx);
}
int dtrmv(int uplo, int trans, int diag, int n, const double* a, int lda, double* x, int incx) {
    return vp::trmv(uplo, trans, diag, n, a, lda, x, incx);
}

int dgemm(int transa, int transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
          int ldb, double beta, double* c, int ldc) {
    return vp::gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
int dtrsm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double* a, int lda, double* b,
          int ldb) {
    return vp::trsm(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}

int dlaswp(int n, double* a, int lda, int k1, int k2, const int* ipiv, int incx) {
    return vp::laswp(n, a, lda, k1, k2, ipiv, incx);
}
int dgetf2(int m, int n, double* a, int lda, int* ipiv, int* info) { return vp::getf2(m, n, a, lda, ipiv, info); }
int dgetrf(int m, int n, double* a, int lda, int* ipiv, int* info) {
    return vp::getrf(m, n, a, lda, ipiv, info, "DGETRF");
}
int dgetrs(int trans, int n, int nrhs, const double* a, int lda, const int* ipiv, double* b, int ldb, int* info) {
    return vp::getrs(trans, n, nrhs, a, lda, ipiv, b, ldb, info);
}
int dgesv(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb, int* info) {
    return vp::gesv(n, nrhs, a, lda, ipiv, b, ldb, info, "DGETRF");
}
int dtrtri(int uplo, int diag, int n, double* a, int lda, int* info) { return vp::trtri(uplo, diag, n, a, lda, info); }
int dgetri(int n, double* a, int lda, const int* ipiv, double* work, int lwork, int* info) {
    return vp::getri(n, a, lda, ipiv, work, lwork, info);
}
int dpptrf(int uplo, int n, double* ap, int* info) { return vp::pptrf(uplo, n, ap, info); }
int dpptri(int uplo, int n, double* ap, int* info) { return vp::pptri(uplo, n, ap, info); }
int dtptri(int uplo, int diag, int n, double* ap, int* info) { return vp::tptri(uplo, diag, n, ap, info); }
int dgeqrf(int m, int n, double* a, int lda, double* tau, double* work, int* info) {
    return vp::geqrf(m, n, a, lda, tau, work, info);
}
int dgelqf(int m, int n, double* a, int lda, double* tau, double* work, int* info) {
    return vp::gelqf(m, n, a, lda, tau, work, info);
}
int dorgqr(int m, int n, int k, double* a, int lda, const double* tau, double* work, int* info) {
    return vp::orgqr(m, n, k, a, lda, tau, work, info);
}
int dorglq(int m, int n, int k, double* a, int lda, const double* tau, double* work, int* info) {
    return vp::orglq(m, n, k, a, lda, tau, work, info);
}
int dlarf(int side, int m, int n, const double* v, int incv, double tau, double* c, int ldc, double* work) {
    return vp::larf(side, m, n, v, incv, tau, c, ldc, work);
}
int dlarfg(int n, double* alpha, double* x, int incx, double* tau) { return vp::larfg(n, alpha, x, incx, tau); }
double dlapy2(double x, double y) { return vp::lapy2(x, y); }
double dsign(double a, double b) { return vp::sign(a, b); }

int ilaenv(int ispec, const char* name, const char* /*opts*/, int n1, int n2, int /*n3*/, int /*n4*/, int name_len,
           int /*opts_len*/) {
    switch (ispec) {
    case 4: return 6;
    case 5: return 2;
    case 6: return int(float(n1 < n2 ? n1 : n2) * 1.6f);
    case 7: return 1;
    case 8: return 50;
    case 1: case 2: case 3: break;
    default: return -1;
    }
    // Six characters of the name, cut or padded with blanks; upper-cased when it starts in lower case.
    char sub[6];
    for (int k = 0; k < 6; ++k) sub[k] = name && k < name_len && name[k] != '\0' ? name[k] : ' ';
    if (std::islower(static_cast<unsigned char>(sub[0])))
        for (char& c : sub) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (sub[0] != 'S' && sub[0] != 'D' && sub[0] != 'C' && sub[0] != 'Z') return 1;
    const bool ge_trf = sub[1] == 'G' && sub[2] == 'E' && sub[3] == 'T' && sub[4] == 'R' && sub[5] == 'F';
    if (ispec == 1) return ge_trf ? 64 : 1;
    if (ispec == 2) return 2;
    return 0;
}
