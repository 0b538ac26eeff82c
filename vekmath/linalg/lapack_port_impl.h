// The LAPACK-level routines of the library's kernel port, written once over the scalar type: row
// interchanges, LU factorisation (unblocked and blocked), solves and inverses, packed Cholesky factorisation
// and inverse, and the Householder QR and LQ factorisations with their orthogonal factors.
//
// Contract of every routine: sizes, flags and leading dimensions by value; pivots and failure positions
// 0-based (dtrtri's 1-based, as its callers expect); `info` is -k for an invalid argument k (counted from 1),
// otherwise a failure position, 0 on success; the result is 1 on success and 0 on failure. Nothing is
// registered or printed, and nothing is allocated: callers give every work array.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "vekmath/linalg/blas_port_impl.h"

int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4, int name_len,
           int opts_len);

namespace vek_port {

// sqrt(x^2 + y^2) without overflow. A NaN input is returned itself (y's when both are); an infinite one gives
// +infinity, which the quotient would turn into NaN for two infinities.
template <class T> T lapy2(T x, T y) {
    if (std::isnan(y)) return y;
    if (std::isnan(x)) return x;
    const T ax = std::fabs(x), ay = std::fabs(y);
    const T w = std::max(ax, ay), z = std::min(ax, ay);
    if (z == T(0) || w > std::numeric_limits<T>::max()) return w;
    const T q = z / w;
    return w * PortTraits<T>::root(T(1) + q * q);
}

// |a| with the sign of b, a -0 counting as positive.
template <class T> T sign(T a, T b) { return b >= T(0) ? std::fabs(a) : -std::fabs(a); }

// Row interchanges on n columns: rows k1..k2 in turn, row i with the row its pivot names. A positive
// increment reads ipiv at k1 + (i - k1)*incx; a negative one takes the rows from k2 down, reading ipiv at
// -i*incx; 0 does nothing.
template <class T> int laswp(int n, T* a, int lda, int k1, int k2, const int* ipiv, int incx) {
    if (incx == 0) return 1;
    auto exchange = [&](int i, int p) {
        if (p != i) swap(n, a + i, lda, a + p, lda);
    };
    if (incx > 0) {
        for (int i = k1; i <= k2; ++i) exchange(i, ipiv[(long long)k1 + (long long)(i - k1) * incx]);
    } else {
        for (int i = k2; i >= k1; --i) exchange(i, ipiv[-(long long)i * incx]);
    }
    return 1;
}

inline bool bad_leading(int ld, int rows) { return ld < std::max(1, rows); }

// Unblocked LU with partial pivoting, A = P*L*U. Stops at an exactly zero pivot: info = its column, the
// later pivots unset and nothing else changed.
template <class T> int getf2(int m, int n, T* a, int lda, int* ipiv, int* info) {
    if (m < 0) *info = -1;
    else if (n < 0) *info = -2;
    else if (bad_leading(lda, m)) *info = -4;
    else *info = 0;
    if (*info != 0) return 0;
    const long long ld = lda;
    for (int j = 0; j < std::min(m, n); ++j) {
        T* ajj = a + j + j * ld;
        const int p = j + iamax(m - j, ajj, 1);
        ipiv[j] = p;
        if (a[p + j * ld] == T(0)) {
            *info = j;
            return 0;
        }
        if (p != j) swap(n, a + j, lda, a + p, lda);
        if (j < m - 1) scal(m - j - 1, T(1) / *ajj, ajj + 1, 1);
        ger(m - j - 1, n - j - 1, T(-1), ajj + 1, 1, ajj + ld, lda, ajj + ld + 1, lda);
    }
    return 1;
}

// Blocked LU: panels of the block size through getf2, the rest of each block row solved with trsm and the
// trailing block updated with gemm. min(m, n) up to the block size is getf2 on the whole matrix.
template <class T> int getrf(int m, int n, T* a, int lda, int* ipiv, int* info, const char* routine_name) {
    if (m < 0) *info = -1;
    else if (n < 0) *info = -2;
    else if (bad_leading(lda, m)) *info = -4;
    else *info = 0;
    if (*info != 0) return 0;
    if (m == 0 || n == 0) return 1;
    const int nb = ilaenv(1, routine_name, " ", m, n, -1, -1, 6, 1);
    const int mn = std::min(m, n);
    if (nb <= 1 || nb >= mn) return getf2(m, n, a, lda, ipiv, info);
    const long long ld = lda;
    for (int j = 0; j < mn; j += nb) {
        const int jb = std::min(mn - j, nb);
        int panel_info = 0;
        if (!getf2(m - j, jb, a + j + j * ld, lda, ipiv + j, &panel_info)) {
            *info = j + panel_info;
            return 0;
        }
        for (int i = j; i < std::min(m, j + jb); ++i) ipiv[i] += j;
        laswp(j, a, lda, j, j + jb - 1, ipiv, 1);
        if (j + jb < n) {
            laswp(n - j - jb, a + (j + jb) * ld, lda, j, j + jb - 1, ipiv, 1);
            trsm(0, 0, 0, 1, jb, n - j - jb, T(1), a + j + j * ld, lda, a + j + (j + jb) * ld, lda);
            if (j + jb < m)
                gemm(0, 0, m - j - jb, n - j - jb, jb, T(-1), a + (j + jb) + j * ld, lda, a + j + (j + jb) * ld, lda,
                     T(1), a + (j + jb) + (j + jb) * ld, lda);
        }
    }
    return 1;
}

// Solves A*X = B (trans 0) or A'*X = B from getrf's factors; trans is not validated.
template <class T>
int getrs(int trans, int n, int nrhs, const T* a, int lda, const int* ipiv, T* b, int ldb, int* info) {
    if (n < 0) *info = -2;
    else if (nrhs < 0) *info = -3;
    else if (bad_leading(lda, n)) *info = -5;
    else if (bad_leading(ldb, n)) *info = -8;
    else *info = 0;
    if (*info != 0) return 0;
    if (n == 0 || nrhs == 0) return 1;
    if (!trans) {
        laswp(nrhs, b, ldb, 0, n - 1, ipiv, 1);
        trsm(0, 0, 0, 1, n, nrhs, T(1), a, lda, b, ldb);
        trsm(0, 1, 0, 0, n, nrhs, T(1), a, lda, b, ldb);
    } else {
        trsm(0, 1, 1, 0, n, nrhs, T(1), a, lda, b, ldb);
        trsm(0, 0, 1, 1, n, nrhs, T(1), a, lda, b, ldb);
        laswp(nrhs, b, ldb, 0, n - 1, ipiv, -1);
    }
    return 1;
}

template <class T>
int gesv(int n, int nrhs, T* a, int lda, int* ipiv, T* b, int ldb, int* info, const char* getrf_name) {
    if (n < 0) *info = -1;
    else if (nrhs < 0) *info = -2;
    else if (bad_leading(lda, n)) *info = -4;
    else if (bad_leading(ldb, n)) *info = -7;
    else *info = 0;
    if (*info != 0) return 0;
    if (!getrf(n, n, a, lda, ipiv, info, getrf_name)) return 0;
    getrs(0, n, nrhs, a, lda, ipiv, b, ldb, info);
    return *info == 0;
}

// In-place inverse of the upper triangle of A, unblocked. The whole diagonal is tested first (non-unit):
// the first zero gives info = its column + 1 and leaves A unchanged. Only uplo set (upper) is provided.
// On success info is left as it was.
template <class T> int trtri(int uplo, int diag, int n, T* a, int lda, int* info) {
    const int bad = !uplo ? -1 : n < 0 ? -3 : bad_leading(lda, n) ? -5 : 0;
    if (bad != 0) {
        *info = bad;
        return 0;
    }
    const long long ld = lda;
    if (!diag)
        for (int j = 0; j < n; ++j)
            if (a[j + j * ld] == T(0)) {
                *info = j + 1;
                return 0;
            }
    for (int j = 0; j < n; ++j) {
        T* col = a + j * ld;
        T ajj;
        if (!diag) {
            col[j] = T(1) / col[j];
            ajj = -col[j];
        } else {
            ajj = T(-1);
        }
        trmv(1, 0, diag, j, a, lda, col, 1);
        scal(j, ajj, col, 1);
    }
    return 1;
}

// A^-1 from getrf's factors, unblocked whatever lwork is; work holds n elements.
template <class T> int getri(int n, T* a, int lda, const int* ipiv, T* work, int lwork, int* info) {
    if (n < 0) *info = -1;
    else if (bad_leading(lda, n)) *info = -3;
    else if (lwork < std::max(1, n)) *info = -6;
    else *info = 0;
    if (*info != 0) return 0;
    if (!trtri(1, 0, n, a, lda, info)) return 0;
    const long long ld = lda;
    for (int j = n - 1; j >= 0; --j) {
        T* col = a + j * ld;
        for (int i = j + 1; i < n; ++i) {
            work[i] = col[i];
            col[i] = T(0);
        }
        if (j < n - 1) gemv(0, n, n - j - 1, T(-1), a + (j + 1) * ld, lda, work + j + 1, 1, T(1), col, 1);
    }
    for (int j = n - 2; j >= 0; --j)
        if (ipiv[j] != j) swap(n, a + j * ld, 1, a + ipiv[j] * ld, 1);
    return 1;
}

// Packed Cholesky A = L*L' of the packed lower triangle. A pivot must be positive; 0 passes only on the
// last row (a semi-definite matrix then ends with a zero diagonal element, and no later row divides by it).
// A failing pivot is stored at the diagonal and gives info = its row.
template <class T> int pptrf(int uplo, int n, T* ap, int* info) {
    if (!uplo) *info = -1;
    else if (n < 0) *info = -2;
    else *info = 0;
    if (*info != 0) return 0;
    for (int j = 0; j < n; ++j) {
        T* row = ap + packed_start(j);
        tpsv(1, 1, 0, j, ap, row, 1);
        const T s = row[j] - dot(j, row, 1, row, 1);
        if (!(s > T(0)) && !(s == T(0) && j == n - 1)) {
            row[j] = s;
            *info = j;
            return 0;
        }
        row[j] = PortTraits<T>::root(s);
    }
    return 1;
}

// In-place inverse of the packed lower triangle (non-unit only). The whole diagonal is tested first: the
// first zero gives info = its row and leaves the triangle unchanged.
template <class T> int tptri(int uplo, int diag, int n, T* ap, int* info) {
    if (!uplo) *info = -1;
    else if (diag) *info = -2;
    else if (n < 0) *info = -3;
    else *info = 0;
    if (*info != 0) return 0;
    for (int j = 0; j < n; ++j)
        if (ap[packed_start(j) + j] == T(0)) {
            *info = j;
            return 0;
        }
    for (int j = 0; j < n; ++j) {
        T* row = ap + packed_start(j);
        row[j] = T(1) / row[j];
        const T ajj = -row[j];
        tpmv(1, 0, 0, j, ap, row, 1);
        scal(j, ajj, row, 1);
    }
    return 1;
}

// (L*L')^-1 in the packed lower triangle from the packed factor L.
template <class T> int pptri(int uplo, int n, T* ap, int* info) {
    if (!uplo) *info = -1;
    else if (n < 0) *info = -2;
    else *info = 0;
    if (*info != 0) return 0;
    if (n == 0) return 1;
    if (!tptri(1, 0, n, ap, info)) return 0;
    for (int j = 0; j < n; ++j) {
        T* row = ap + packed_start(j);
        spr(1, j, T(1), row, 1, ap);
        const T d = row[j];
        scal(j + 1, d, row, 1);
    }
    return 1;
}

namespace detail {

// larfg's recovery of a beta below safmin: x and alpha raised by 1/safmin until beta is not (at most 20 times),
// the norm taken again. Returns how many times; out of line, as it is rarely taken.
template <class T>
__attribute__((noinline)) int raise_tiny_reflector(int n, T* alpha, T* x, int incx, T* beta, T safmin) {
    const T raise = T(1) / safmin;
    int raised = 0;
    do {
        ++raised;
        scal(n - 1, raise, x, incx);
        *beta = *beta * raise;
        *alpha = *alpha * raise;
    } while (std::fabs(*beta) < safmin && raised < 20);
    *beta = -sign(lapy2(*alpha, nrm2(n - 1, x, incx)), *alpha);
    return raised;
}

} // namespace detail

// The elementary reflector H = I - tau*v*v' with H*(alpha, x) = (beta, 0), v = (1, x), as reference LAPACK 3.11
// forms it: a beta below safmin = (smallest normal) / eps loses accuracy, so x and alpha are raised by
// 1/safmin (up to 20 times) and the norm taken again; beta is brought back down by as many factors of safmin.
template <class T> int larfg(int n, T* alpha, T* x, int incx, T* tau) {
    if (n <= 1) {
        *tau = T(0);
        return 1;
    }
    const T xnorm = nrm2(n - 1, x, incx);
    if (xnorm == T(0)) {
        *tau = T(0);
        return 1;
    }
    T beta = -sign(lapy2(*alpha, xnorm), *alpha);
    const T safmin = std::numeric_limits<T>::min() / (std::numeric_limits<T>::epsilon() / T(2));
    const int raised = std::fabs(beta) < safmin ? detail::raise_tiny_reflector(n, alpha, x, incx, &beta, safmin) : 0;
    *tau = (beta - *alpha) / beta;
    scal(n - 1, T(1) / (*alpha - beta), x, incx);
    for (int k = 0; k < raised; ++k) beta = beta * safmin;
    *alpha = beta;
    return 1;
}

// Applies H = I - tau*v*v' to the m x n C from the left (side 0; work holds n) or the right (work holds m).
template <class T> int larf(int side, int m, int n, const T* v, int incv, T tau, T* c, int ldc, T* work) {
    if (tau == T(0)) return 1;
    if (!side) {
        for (int j = 0; j < n; ++j) work[j] = T(0);
        gemv(1, m, n, T(1), c, ldc, v, incv, T(0), work, 1);
        ger(m, n, -tau, v, incv, work, 1, c, ldc);
    } else {
        for (int i = 0; i < m; ++i) work[i] = T(0);
        gemv(0, m, n, T(1), c, ldc, v, incv, T(0), work, 1);
        ger(m, n, -tau, work, 1, v, incv, c, ldc);
    }
    return 1;
}

inline int check_factor_args(int m, int n, int lda, int* info) {
    if (m < 0) *info = -1;
    else if (n < 0) *info = -2;
    else if (bad_leading(lda, m)) *info = -4;
    else *info = 0;
    return *info == 0;
}

// QR by Householder reflectors, unblocked; work holds n elements.
template <class T> int geqrf(int m, int n, T* a, int lda, T* tau, T* work, int* info) {
    if (!check_factor_args(m, n, lda, info)) return 0;
    const long long ld = lda;
    for (int i = 0; i < std::min(m, n); ++i) {
        T* aii = a + i + i * ld;
        larfg(m - i, aii, a + std::min(i + 1, m) + i * ld, 1, tau + i);
        if (i < n - 1) {
            const T saved = *aii;
            *aii = T(1);
            larf(0, m - i, n - i - 1, aii, 1, tau[i], aii + ld, lda, work);
            *aii = saved;
        }
    }
    return 1;
}

// LQ by Householder reflectors along the rows, unblocked; work holds m elements.
template <class T> int gelqf(int m, int n, T* a, int lda, T* tau, T* work, int* info) {
    if (!check_factor_args(m, n, lda, info)) return 0;
    const long long ld = lda;
    for (int i = 0; i < std::min(m, n); ++i) {
        T* aii = a + i + i * ld;
        larfg(n - i, aii, a + i + std::min(i + 1, n) * ld, lda, tau + i);
        if (i < m - 1) {
            const T saved = *aii;
            *aii = T(1);
            larf(1, m - i - 1, n - i, aii, lda, tau[i], aii + 1, lda, work);
            *aii = saved;
        }
    }
    return 1;
}

// The m x n Q with orthonormal columns from k reflectors of geqrf, unblocked; work holds n elements.
// n = 0 is an empty Q: success, nothing written.
template <class T> int orgqr(int m, int n, int k, T* a, int lda, const T* tau, T* work, int* info) {
    if (m < 0) *info = -1;
    else if (n < 0 || n > m) *info = -2;
    else if (k < 0 || k > n) *info = -3;
    else if (bad_leading(lda, m)) *info = -5;
    else *info = 0;
    if (*info != 0) return 0;
    if (n == 0) return 1;
    const long long ld = lda;
    for (int j = k; j < n; ++j) {
        for (int l = 0; l < m; ++l) a[l + j * ld] = T(0);
        a[j + j * ld] = T(1);
    }
    for (int i = k - 1; i >= 0; --i) {
        T* aii = a + i + i * ld;
        if (i < n - 1) {
            *aii = T(1);
            larf(0, m - i, n - i - 1, aii, 1, tau[i], aii + ld, lda, work);
        }
        if (i < m - 1) scal(m - i - 1, -tau[i], aii + 1, 1);
        *aii = T(1) - tau[i];
        for (int l = 0; l < i; ++l) a[l + i * ld] = T(0);
    }
    return 1;
}

// The m x n Q with orthonormal rows from k reflectors of gelqf, unblocked; work holds m elements.
// m = 0 is an empty Q: success, nothing written.
template <class T> int orglq(int m, int n, int k, T* a, int lda, const T* tau, T* work, int* info) {
    if (m < 0) *info = -1;
    else if (n < m) *info = -2;
    else if (k < 0 || k > m) *info = -3;
    else if (bad_leading(lda, m)) *info = -5;
    else *info = 0;
    if (*info != 0) return 0;
    if (m == 0) return 1;
    const long long ld = lda;
    if (k < m) {
        for (int j = 0; j < n; ++j) {
            for (int l = k; l < m; ++l) a[l + j * ld] = T(0);
            if (j >= k && j < m) a[j + j * ld] = T(1);
        }
    }
    for (int i = k - 1; i >= 0; --i) {
        T* aii = a + i + i * ld;
        if (i < n - 1) {
            if (i < m - 1) {
                *aii = T(1);
                larf(1, m - i - 1, n - i, aii, lda, tau[i], aii + 1, lda, work);
            }
            scal(n - i - 1, -tau[i], aii + ld, lda);
        }
        *aii = T(1) - tau[i];
        for (int l = 0; l < i; ++l) a[i + l * ld] = T(0);
    }
    return 1;
}

} // namespace vek_port
