// The BLAS-level routines of the library's kernel port, written once over the scalar type. Arrays are
// column-major (element (i, j) at i + j*ld); vectors are a pointer and an increment, element k at k*inc from
// the address given (a negative increment walks backwards from there). Packed triangles are the library's
// lower triangle row after row, (i, j), j <= i, at j + i(i+1)/2, which is the reference routines' upper
// triangle packed by columns. Loops follow the published routines of the same names, so each element's sum
// runs in the same order; the SIMD paths below only compute several independent elements at once.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>

#include "vekmath/linalg/port_traits.h"

namespace vek_port {

// Two- or four-lane vectors of the scalar; lane-wise arithmetic rounds exactly as the scalar code does.
template <class T> struct Lanes {
    typedef T V __attribute__((vector_size(16)));
    static constexpr int count = int(16 / sizeof(T));
    static V load(const T* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(T* p, V v) { std::memcpy(p, &v, sizeof v); }
};

inline long long packed_start(int row) { return (long long)row * (row + 1) / 2; }

// ---- level 1 ----

template <class T> int copy(int n, const T* x, int incx, T* y, int incy) {
    if (incx == 1 && incy == 1) {
        for (int k = 0; k < n; ++k) y[k] = x[k];
    } else {
        for (long long k = 0; k < n; ++k) y[k * incy] = x[k * incx];
    }
    return 1;
}

template <class T> int scal(int n, T a, T* x, int incx) {
    if (incx == 1) {
        for (int k = 0; k < n; ++k) x[k] = a * x[k];
    } else {
        for (long long k = 0; k < n; ++k) x[k * incx] = a * x[k * incx];
    }
    return 1;
}

// a exactly 1 adds x unmultiplied; a = 0 still runs, so a NaN in x reaches y.
template <class T> int axpy(int n, T a, const T* x, int incx, T* y, int incy) {
    if (a == T(1)) {
        for (long long k = 0; k < n; ++k) y[k * incy] = y[k * incy] + x[k * incx];
    } else if (incx == 1 && incy == 1) {
        for (int k = 0; k < n; ++k) y[k] = y[k] + a * x[k];
    } else {
        for (long long k = 0; k < n; ++k) y[k * incy] = y[k * incy] + a * x[k * incx];
    }
    return 1;
}

template <class T> T dot(int n, const T* x, int incx, const T* y, int incy) {
    T s = T(0);
    for (long long k = 0; k < n; ++k) s = s + x[k * incx] * y[k * incy];
    return s;
}

namespace detail {

// 2^k exactly (k within the normal range), and floor(k/2) and ceil(k/2) for the constants below.
template <class T> constexpr T power_of_two(int k) {
    T r = T(1);
    for (; k > 0; --k) r = r * T(2);
    for (; k < 0; ++k) r = r / T(2);
    return r;
}
constexpr int floor_half(int k) { return k >= 0 ? k / 2 : -((1 - k) / 2); }
constexpr int ceil_half(int k) { return -floor_half(-k); }

// Blue's thresholds and multipliers of the reference norm, from the precision's exponent range: squares of
// magnitudes in [small, big] neither overflow nor underflow, and the others are summed scaled into range.
template <class T> struct NormScale {
    typedef std::numeric_limits<T> Limits;
    static constexpr T small = power_of_two<T>(ceil_half(Limits::min_exponent - 1));
    static constexpr T big = power_of_two<T>(floor_half(Limits::max_exponent - Limits::digits + 1));
    static constexpr T raise_small = power_of_two<T>(-floor_half(Limits::min_exponent - Limits::digits));
    static constexpr T lower_big = power_of_two<T>(-ceil_half(Limits::max_exponent + Limits::digits - 1));
};

} // namespace detail

namespace detail {

// nrm2 from element k on, the sum of squares of elements 0 to k - 1 (all mid-range or zero) being sum_mid. Kept
// out of line, so that the mid-range loop stays small enough to inline.
template <class T>
__attribute__((noinline)) T nrm2_scaled(long long n, const T* x, long long incx, long long k, T sum_mid) {
    typedef NormScale<T> S;
    T sum_big = T(0), sum_small = T(0);
    bool seen_big = false;
    for (; k < n; ++k) {
        const T a = std::fabs(x[k * incx]);
        if (a > S::big) {
            const T s = a * S::lower_big;
            sum_big = sum_big + s * s;
            seen_big = true;
        } else if (a < S::small) {
            const T s = a * S::raise_small;
            if (!seen_big) sum_small = sum_small + s * s; // beside a big element it cannot count
        } else {
            sum_mid = sum_mid + a * a; // NaN lands here
        }
    }
    // The mid-range sum joins a scaled one where it is positive or NaN.
    const bool mid_counts = sum_mid > T(0) || sum_mid != sum_mid;
    if (sum_big > T(0)) {
        if (mid_counts) sum_big = sum_big + (sum_mid * S::lower_big) * S::lower_big;
        return (T(1) / S::lower_big) * PortTraits<T>::root(sum_big);
    }
    if (sum_small > T(0)) {
        if (!mid_counts) return (T(1) / S::raise_small) * PortTraits<T>::root(sum_small);
        const T mid = PortTraits<T>::root(sum_mid), low = PortTraits<T>::root(sum_small) / S::raise_small;
        const T larger = low > mid ? low : mid, smaller = low > mid ? mid : low;
        const T ratio = smaller / larger;
        return PortTraits<T>::root(larger * larger * (T(1) + ratio * ratio));
    }
    return PortTraits<T>::root(sum_mid);
}

} // namespace detail

// The Euclidean norm as reference BLAS 3.11 forms it (Blue's method): the squares summed in element order in
// three accumulators, of the mid-range magnitudes as they are and of the big and small ones scaled into
// range, then joined. Over mid-range elements it is the plain root of the sum of squares, bit for bit; the
// accumulators are taken up at the first element outside that range (a zero adds nothing to any of them).
template <class T> T nrm2(int n, const T* x, int incx) {
    typedef detail::NormScale<T> S;
    if (n <= 0) return T(0);
    if (n == 1) return std::fabs(x[0]); // what the sums give for one element, at any magnitude
    T sum_mid = T(0);
    for (long long k = 0; k < n; ++k) {
        const T a = std::fabs(x[k * incx]);
        const bool mid_or_zero = a <= S::big && (a >= S::small || a == T(0));
        if (!mid_or_zero) return detail::nrm2_scaled<T>(n, x, incx, k, sum_mid);
        sum_mid = sum_mid + a * a;
    }
    return PortTraits<T>::root(sum_mid);
}

// Position of the largest magnitude; strictly greater replaces, starting below every number, so a NaN is
// never chosen and an all-NaN array gives 0. The backward scan makes ties go to the highest position.
template <class T> int iamax(int n, const T* x, int incx) {
    int best = 0;
    T largest = T(-1);
    if (incx == 1 || PortTraits<T>::amax_backward_any_increment) {
        for (int k = n - 1; k >= 0; --k) {
            const T m = std::fabs(x[(long long)k * incx]);
            if (m > largest) {
                largest = m;
                best = k;
            }
        }
    } else {
        for (int k = 0; k < n; ++k) {
            const T m = std::fabs(x[(long long)k * incx]);
            if (m > largest) {
                largest = m;
                best = k;
            }
        }
    }
    return best;
}

template <class T> int swap(int n, T* x, int incx, T* y, int incy) {
    for (long long k = 0; k < n; ++k) {
        const T t = x[k * incx];
        x[k * incx] = y[k * incy];
        y[k * incy] = t;
    }
    return 1;
}

// ---- level 2 ----

namespace detail {

// y[0..n) += t*x[0..n) with unit increments, several elements per step (each element rounds as alone).
template <class T> inline void add_scaled(long long n, T t, const T* x, T* y) {
    using L = Lanes<T>;
    long long i = 0;
    for (; i + L::count <= n; i += L::count) L::store(y + i, L::load(y + i) + L::load(x + i) * t);
    for (; i < n; ++i) y[i] = y[i] + x[i] * t;
}

// y[0..m) += t0*a0 + t1*a1 + ... over `cols` columns, each term added in column order, lanes for the rows.
template <class T> void add_columns(int m, int cols, const T* a, long long lda, const T* t, T* y) {
    using L = Lanes<T>;
    using V = typename L::V;
    int i = 0;
    for (; i + L::count <= m; i += L::count) {
        V acc = L::load(y + i);
        for (int c = 0; c < cols; ++c) acc = acc + L::load(a + i + c * lda) * t[c];
        L::store(y + i, acc);
    }
    for (; i < m; ++i) {
        T acc = y[i];
        for (int c = 0; c < cols; ++c) acc = acc + a[i + c * lda] * t[c];
        y[i] = acc;
    }
}

} // namespace detail

// y = alpha*op(A)*x + beta*y, A m x n. y is always read (beta*y also for beta 0) and every element of y
// receives its term. No column address is formed for an A without rows: its block may be null.
template <class T>
int gemv(int trans, int m, int n, T alpha, const T* a, int lda, const T* x, int incx, T beta, T* y, int incy) {
    const int leny = trans ? n : m;
    for (long long k = 0; k < leny; ++k) y[k * incy] = beta * y[k * incy];
    if (!trans) {
        if (m <= 0) return 1; // y has no elements
        if (incy == 1) {
            // Four columns at a time; each y(i) still receives its terms in column order.
            T t[4];
            int j = 0;
            for (; j + 4 <= n; j += 4) {
                for (int c = 0; c < 4; ++c) t[c] = alpha * x[(long long)(j + c) * incx];
                detail::add_columns(m, 4, a + (long long)j * lda, lda, t, y);
            }
            for (; j < n; ++j) {
                t[0] = alpha * x[(long long)j * incx];
                detail::add_columns(m, 1, a + (long long)j * lda, lda, t, y);
            }
        } else {
            for (int j = 0; j < n; ++j) {
                const T temp = alpha * x[(long long)j * incx];
                const T* col = a + (long long)j * lda;
                for (long long i = 0; i < m; ++i) y[i * incy] = y[i * incy] + temp * col[i];
            }
        }
    } else {
        for (int j = 0; j < n; ++j) {
            T temp = T(0);
            if (m > 0) {
                const T* col = a + (long long)j * lda;
                for (long long i = 0; i < m; ++i) temp = temp + col[i] * x[i * incx];
            }
            y[(long long)j * incy] = y[(long long)j * incy] + alpha * temp;
        }
    }
    return 1;
}

// A += alpha*x*y', column j receiving x*(alpha*y(j)), skipped where y(j) is 0 as in the reference; alpha
// exactly 1 skips that multiplication. An A without rows (its block may be null) has nothing to update.
template <class T> int ger(int m, int n, T alpha, const T* x, int incx, const T* y, int incy, T* a, int lda) {
    using L = Lanes<T>;
    if (m <= 0) return 1;
    for (int j = 0; j < n; ++j) {
        const T yj = y[(long long)j * incy];
        if (yj == T(0)) continue;
        const T temp = alpha == T(1) ? yj : alpha * yj;
        T* col = a + (long long)j * lda;
        if (incx == 1) {
            int i = 0;
            for (; i + L::count <= m; i += L::count) L::store(col + i, L::load(col + i) + L::load(x + i) * temp);
            for (; i < m; ++i) col[i] = col[i] + x[i] * temp;
        } else {
            for (long long i = 0; i < m; ++i) col[i] = col[i] + x[i * incx] * temp;
        }
    }
    return 1;
}

// Packed S += alpha*x*x' (uplo is not read): row j of the packed triangle gets x(0..j)*(alpha*x(j)), skipped
// where x(j) is 0.
template <class T> int spr(int /*uplo*/, int n, T alpha, const T* x, int incx, T* ap) {
    for (int j = 0; j < n; ++j) {
        if (x[(long long)j * incx] == T(0)) continue;
        const T temp = alpha * x[(long long)j * incx];
        T* row = ap + packed_start(j);
        if (incx == 1) detail::add_scaled(j + 1LL, temp, x, row);
        else
            for (long long i = 0; i <= j; ++i) row[i] = row[i] + x[i * incx] * temp;
    }
    return 1;
}

// y = beta*y + alpha*S*x with S packed symmetric (uplo is not read); y is always read.
template <class T>
int spmv(int /*uplo*/, int n, T alpha, const T* ap, const T* x, int incx, T beta, T* y, int incy) {
    for (long long k = 0; k < n; ++k) y[k * incy] = beta * y[k * incy];
    for (int j = 0; j < n; ++j) {
        const T temp1 = alpha * x[(long long)j * incx];
        T temp2 = T(0);
        const T* row = ap + packed_start(j);
        for (long long i = 0; i < j; ++i) {
            y[i * incy] = y[i * incy] + temp1 * row[i];
            temp2 = temp2 + row[i] * x[i * incx];
        }
        y[(long long)j * incy] = y[(long long)j * incy] + temp1 * row[j] + alpha * temp2;
    }
    return 1;
}

// Solves in x with the packed lower triangle L (uplo and diag are not read; the diagonal is used):
// L*y = x forward when `notrans` is set, L'*y = x backward otherwise.
template <class T> int tpsv(int /*uplo*/, int notrans, int /*diag*/, int n, const T* ap, T* x, int incx) {
    if (notrans) {
        for (int j = 0; j < n; ++j) {
            const T* row = ap + packed_start(j);
            T temp = x[(long long)j * incx];
            for (long long i = 0; i < j; ++i) temp = temp - row[i] * x[i * incx];
            x[(long long)j * incx] = temp / row[j];
        }
    } else {
        for (int j = n - 1; j >= 0; --j) {
            const T* row = ap + packed_start(j);
            T& xj = x[(long long)j * incx];
            if (xj != T(0)) {
                xj = xj / row[j];
                const T temp = xj;
                if (incx == 1) detail::add_scaled(j, -temp, row, x); // x - t*r == x + r*(-t) exactly
                else
                    for (long long i = j - 1; i >= 0; --i) x[i * incx] = x[i * incx] - temp * row[i];
            }
        }
    }
    return 1;
}

// x = L*x when `notrans` is set, x = L'*x otherwise; L the packed lower triangle. 0 for n = 0.
template <class T> int tpmv(int /*uplo*/, int notrans, int /*diag*/, int n, const T* ap, T* x, int incx) {
    if (n == 0) return 0;
    if (notrans) {
        for (int j = n - 1; j >= 0; --j) {
            const T* row = ap + packed_start(j);
            T temp = x[(long long)j * incx] * row[j];
            for (long long i = j - 1; i >= 0; --i) temp = temp + row[i] * x[i * incx];
            x[(long long)j * incx] = temp;
        }
    } else {
        for (int j = 0; j < n; ++j) {
            const T* row = ap + packed_start(j);
            T& xj = x[(long long)j * incx];
            if (xj != T(0)) {
                const T temp = xj;
                if (incx == 1) detail::add_scaled(j, temp, row, x);
                else
                    for (long long i = 0; i < j; ++i) x[i * incx] = x[i * incx] + temp * row[i];
                xj = xj * row[j];
            }
        }
    }
    return 1;
}

// x = U*x for the upper triangle of A; only uplo set with trans clear exists, anything else returns 0.
template <class T> int trmv(int uplo, int trans, int diag, int n, const T* a, int lda, T* x, int incx) {
    if (!uplo || trans) return 0;
    for (int j = 0; j < n; ++j) {
        T& xj = x[(long long)j * incx];
        if (xj != T(0)) {
            const T temp = xj;
            const T* col = a + (long long)j * lda;
            for (long long i = 0; i < j; ++i) x[i * incx] = x[i * incx] + temp * col[i];
            if (!diag) xj = xj * col[j];
        }
    }
    return 1;
}

// ---- level 3 ----

namespace detail {

// op(A)(i, l) and op(B)(l, j) of the product.
template <class T, bool TA> inline T a_at(const T* a, long long lda, int i, int l) {
    return TA ? a[l + i * lda] : a[i + l * lda];
}
template <class T, bool TB> inline T b_at(const T* b, long long ldb, int l, int j) {
    return TB ? b[j + l * ldb] : b[l + j * ldb];
}

// One element's sum, l from k-1 down to 0.
template <class T, bool TA, bool TB>
inline T product_sum(int k, const T* a, long long lda, const T* b, long long ldb, int i, int j) {
    T s = T(0);
    for (int l = k - 1; l >= 0; --l) s = s + a_at<T, TA>(a, lda, i, l) * b_at<T, TB>(b, ldb, l, j);
    return s;
}

template <class T> inline void put_product(T* c, T alpha, T beta, T s) {
    *c = beta == T(0) ? alpha * s : beta * *c + alpha * s;
}

// C = alpha*op(A)*op(B) + beta*C by blocks of 2 lane-vectors of rows and 4 columns; every element keeps the
// sum order of product_sum.
template <class T, bool TA, bool TB>
void gemm_blocks(int m, int n, int k, T alpha, const T* a, long long lda, const T* b, long long ldb, T beta, T* c,
                 long long ldc) {
    using L = Lanes<T>;
    using V = typename L::V;
    constexpr int R = 2 * L::count, C = 4;
    const int mb = m - m % R, nb = n - n % C;
    for (int j0 = 0; j0 < nb; j0 += C) {
        for (int i0 = 0; i0 < mb; i0 += R) {
            V acc[C][2] = {};
            for (int l = k - 1; l >= 0; --l) {
                V a0, a1;
                if (!TA) {
                    a0 = L::load(a + i0 + l * lda);
                    a1 = L::load(a + i0 + L::count + l * lda);
                } else {
                    for (int r = 0; r < L::count; ++r) {
                        a0[r] = a[l + (i0 + r) * lda];
                        a1[r] = a[l + (i0 + L::count + r) * lda];
                    }
                }
                for (int q = 0; q < C; ++q) {
                    const T bv = b_at<T, TB>(b, ldb, l, j0 + q);
                    acc[q][0] = acc[q][0] + a0 * bv;
                    acc[q][1] = acc[q][1] + a1 * bv;
                }
            }
            for (int q = 0; q < C; ++q) {
                T* col = c + i0 + (j0 + q) * ldc;
                for (int r = 0; r < L::count; ++r) {
                    put_product(col + r, alpha, beta, acc[q][0][r]);
                    put_product(col + L::count + r, alpha, beta, acc[q][1][r]);
                }
            }
        }
        for (int i = mb; i < m; ++i)
            for (int q = 0; q < C; ++q)
                put_product(c + i + (j0 + q) * ldc, alpha, beta, product_sum<T, TA, TB>(k, a, lda, b, ldb, i, j0 + q));
    }
    for (int j = nb; j < n; ++j)
        for (int i = 0; i < m; ++i)
            put_product(c + i + j * ldc, alpha, beta, product_sum<T, TA, TB>(k, a, lda, b, ldb, i, j));
}

} // namespace detail

// C = alpha*op(A)*op(B) + beta*C. Each element is s = sum over l from k-1 down to 0 of op(A)(i,l)*op(B)(l,j),
// then beta*C + alpha*s, or alpha*s when beta is exactly 0 (C is then not read).
template <class T>
int gemm(int transa, int transb, int m, int n, int k, T alpha, const T* a, int lda, const T* b, int ldb, T beta,
         T* c, int ldc) {
    if (m <= 0 || n <= 0 || (beta == T(1) && (alpha == T(0) || k == 0))) return 1;
    if (alpha == T(0)) {
        for (long long j = 0; j < n; ++j)
            for (long long i = 0; i < m; ++i) {
                T& e = c[i + j * ldc];
                e = beta == T(0) ? T(0) : beta * e;
            }
        return 1;
    }
    if (k < 0) k = 0;
    if (!transa && !transb) detail::gemm_blocks<T, false, false>(m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    else if (!transa) detail::gemm_blocks<T, false, true>(m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    else if (!transb) detail::gemm_blocks<T, true, false>(m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    else detail::gemm_blocks<T, true, true>(m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return 1;
}

// Solves op(A)*X = alpha*B (side 0) or X*op(A) = alpha*B (side set), X over B (m x n); uplo 1 is upper,
// anything else lower; the reference routine's eight column-oriented loops. 0 for n = 0.
template <class T>
int trsm(int side, int uplo, int transa, int diag, int m, int n, T alpha, const T* a, int lda, T* b, int ldb) {
    if (n == 0) return 0;
    const bool upper = uplo == 1, nounit = !diag;
    const long long la = lda, lb = ldb;
    auto A = [&](int i, int j) -> T { return a[i + j * la]; };
    auto col = [&](int j) { return b + j * lb; };
    if (alpha == T(0)) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) col(j)[i] = T(0);
        return 1;
    }
    auto scale_col = [&](T* bj) {
        if (alpha != T(1))
            for (int i = 0; i < m; ++i) bj[i] = alpha * bj[i];
    };
    if (!side) {
        if (!transa) {
            for (int j = 0; j < n; ++j) {
                T* bj = col(j);
                scale_col(bj);
                if (upper) {
                    for (int k = m - 1; k >= 0; --k) {
                        if (bj[k] == T(0)) continue;
                        if (nounit) bj[k] = bj[k] / A(k, k);
                        for (int i = 0; i < k; ++i) bj[i] = bj[i] - bj[k] * A(i, k);
                    }
                } else {
                    for (int k = 0; k < m; ++k) {
                        if (bj[k] == T(0)) continue;
                        if (nounit) bj[k] = bj[k] / A(k, k);
                        for (int i = k + 1; i < m; ++i) bj[i] = bj[i] - bj[k] * A(i, k);
                    }
                }
            }
        } else {
            for (int j = 0; j < n; ++j) {
                T* bj = col(j);
                if (upper) {
                    for (int i = 0; i < m; ++i) {
                        T temp = alpha * bj[i];
                        for (int k = 0; k < i; ++k) temp = temp - A(k, i) * bj[k];
                        if (nounit) temp = temp / A(i, i);
                        bj[i] = temp;
                    }
                } else {
                    for (int i = m - 1; i >= 0; --i) {
                        T temp = alpha * bj[i];
                        for (int k = i + 1; k < m; ++k) temp = temp - A(k, i) * bj[k];
                        if (nounit) temp = temp / A(i, i);
                        bj[i] = temp;
                    }
                }
            }
        }
        return 1;
    }
    auto sub_multiple = [&](T* target, T factor, const T* source) {
        for (int i = 0; i < m; ++i) target[i] = target[i] - factor * source[i];
    };
    auto times_reciprocal = [&](T* bj, T d) {
        const T temp = T(1) / d;
        for (int i = 0; i < m; ++i) bj[i] = temp * bj[i];
    };
    if (!transa) {
        auto step = [&](int j, int k_begin, int k_end) {
            T* bj = col(j);
            scale_col(bj);
            for (int k = k_begin; k < k_end; ++k)
                if (A(k, j) != T(0)) sub_multiple(bj, A(k, j), col(k));
            if (nounit) times_reciprocal(bj, A(j, j));
        };
        if (upper) {
            for (int j = 0; j < n; ++j) step(j, 0, j);
        } else {
            for (int j = n - 1; j >= 0; --j) step(j, j + 1, n);
        }
    } else {
        auto step = [&](int k, int j_begin, int j_end) {
            T* bk = col(k);
            if (nounit) times_reciprocal(bk, A(k, k));
            for (int j = j_begin; j < j_end; ++j)
                if (A(j, k) != T(0)) sub_multiple(col(j), A(j, k), bk);
            scale_col(bk);
        };
        if (upper) {
            for (int k = n - 1; k >= 0; --k) step(k, 0, k);
        } else {
            for (int k = 0; k < n; ++k) step(k, k + 1, n);
        }
    }
    return 1;
}

} // namespace vek_port
