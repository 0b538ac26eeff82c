// The symmetric eigen solver over the scalar: Householder reduction to tridiagonal form, then implicitly
// shifted QL sweeps over one unreduced block at a time that deflate at the block's bottom and solve
// trailing 2x2 blocks in closed form. The roots and the deflation tests go through PortTraits<T>, where
// the two precisions differ. Workspace of 3n scalars comes from the caller (the drivers use the stack up
// to n = 8). A matrix, or a block of the iteration, whose largest entry lies outside the safe range is
// worked on at a power-of-two scale inside it.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>

#include "vekmath/linalg/blas_port_impl.h"
#include "vekmath/linalg/lapack_port_impl.h"
#include "vekmath/linalg/port_traits.h"
#include "vekmath/linalg/symmetric_eigen_family.h"

namespace vek_gen {

using vek_port::PortTraits;

// The sweep limit: 8n unless a test lowers it.
namespace detail {
extern int eigen_sweep_limit_override; // < 0: none
}
inline long long eigen_sweep_limit(int n) {
    return detail::eigen_sweep_limit_override >= 0 ? detail::eigen_sweep_limit_override : 8LL * n;
}

// sqrt(x^2 + y^2) from the squares; when they underflow or overflow for a finite pair, as lapy2 forms it.
// Both zero gives 0.
template <class T> T rotation_norm(T x, T y) {
    const T sum = x * x + y * y;
    const T m = PortTraits<T>::root(sum);
    const bool lost = sum < std::numeric_limits<T>::min() || std::isinf(sum);
    if (lost && std::isfinite(x) && std::isfinite(y) && (x != T(0) || y != T(0))) return vek_port::lapy2(x, y);
    return m;
}

// Columns p and q of the n x n z rotated by (h, s); lanes take several rows at once (each row's arithmetic
// is the same as alone).
template <class T> inline void rotate_columns(T* z, int n, int p, int q, T h, T s) {
    typedef vek_port::Lanes<T> L;
    typedef typename L::V V;
    T* a = z + (long long)p * n;
    T* b = z + (long long)q * n;
    int r = 0;
    for (; r + L::count <= n; r += L::count) {
        const V old = L::load(a + r), other = L::load(b + r);
        L::store(a + r, h * old + s * other);
        L::store(b + r, h * other - s * old);
    }
    for (; r < n; ++r) {
        const T old = a[r];
        a[r] = h * old + s * b[r];
        b[r] = h * b[r] - s * old;
    }
}

// Multiplies x[0..m) by the power of two that brings its largest magnitude into [0.5, 1) and returns the
// exponent that undoes it; 0 (nothing changed) when x is all zero.
template <class T> int scale_to_unit(T* x, int m) {
    T largest = T(0);
    for (int k = 0; k < m; ++k) largest = std::fmax(largest, std::fabs(x[k]));
    if (largest == T(0)) return 0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    for (int k = 0; k < m; ++k) x[k] = std::ldexp(x[k], -exponent);
    return exponent;
}

// The safe ranges of the reference drivers, by their own formulas: the whole matrix is scaled when its
// largest entry lies outside [rmin, rmax] (the driver's), a block of the tridiagonal iteration when its
// largest entry lies outside [ssfmin, ssfmax] (the tridiagonal QL's). Inside them the squares and
// products of the largest working values stay in the normal range.
template <class T> struct SafeRange {
    static T safmin() { return std::numeric_limits<T>::min(); }
    static T rmin() { return std::sqrt(safmin() / std::numeric_limits<T>::epsilon()); }
    static T rmax() { return std::sqrt(std::numeric_limits<T>::epsilon() / safmin()); }
    static T ssfmin() {
        const T eps = std::numeric_limits<T>::epsilon() / T(2);
        return std::sqrt(safmin()) / (eps * eps);
    }
    static T ssfmax() { return std::sqrt(T(1) / safmin()) / T(3); }
};

// The exponent k for which largest * 2^k lies in [low, high], nearest the bound it crossed; 0 when it lies
// there already, or is 0, NaN or infinite. Scaling by 2^k is exact wherever no value becomes subnormal, so
// everything computed at that scale is the unscaled arithmetic's, bit for bit.
template <class T> int exponent_into_range(T largest, T low, T high) {
    if (!(largest > T(0)) || !std::isfinite(largest) || (largest >= low && largest <= high)) return 0;
    int have = 0, want = 0;
    std::frexp(largest, &have);
    std::frexp(largest < low ? low : high, &want);
    int k = want - have;
    if (largest < low)
        while (std::ldexp(largest, k) < low) ++k;
    else
        while (std::ldexp(largest, k) > high) --k;
    return k;
}

// Householder reduction of the lower triangle of the n x n column-major a; d, e receive the tridiagonal
// matrix, p is n scalars of workspace. The reflectors are left below the diagonal.
template <class T> void tridiagonal_reduce(T* a, T* d, T* e, T* p, int n) {
    const long long ld = n;
    auto A = [&](int i, int j) -> T& { return a[i + j * ld]; };
    for (int i = 0; i + 2 < n; ++i) {
        const int m = n - i - 1;
        T* x = &A(i + 1, i);
        T q = T(0);
        for (int k = 0; k < m; ++k) q = q + x[k] * x[k];
        // A sum of squares below the normal range (rounding leftovers of earlier steps, or entries far
        // below the matrix's largest) has lost its digits, and a reflector built from it is no longer a
        // unit vector. Such a column is taken at a power-of-two scale, which is exact; its coupling is
        // scaled back below (a subnormal one is split off by the iteration).
        const int exponent = q < std::numeric_limits<T>::min() ? scale_to_unit(x, m) : 0;
        if (exponent != 0) {
            q = T(0);
            for (int k = 0; k < m; ++k) q = q + x[k] * x[k];
        }
        T s = T(0);
        if (q > T(0)) {
            s = PortTraits<T>::root(q);
            T c = x[0], f;
            if (c < T(0)) {
                c = c - s;
                f = T(1) / PortTraits<T>::root(T(-2) * s * c);
            } else {
                c = c + s;
                f = T(1) / PortTraits<T>::root(T(2) * s * c);
                s = -s;
            }
            x[0] = c * f;
            for (int k = 1; k < m; ++k) x[k] = x[k] * f;
            // p = B v from B's lower triangle, column by column; K adds each term as p[j] completes.
            for (int k = 0; k < m; ++k) p[k] = T(0);
            T K = T(0);
            for (int j = 0; j < m; ++j) {
                const T* col = &A(i + 1, i + 1 + j);
                p[j] = p[j] + col[j] * x[j];
                for (int k = j + 1; k < m; ++k) {
                    p[k] = p[k] + col[k] * x[j];
                    p[j] = p[j] + col[k] * x[k];
                }
                K = K + x[j] * p[j];
            }
            for (int k = 0; k < m; ++k) p[k] = T(2) * (p[k] - K * x[k]);
            for (int j = 0; j < m; ++j) {
                T* col = &A(i + 1, i + 1 + j);
                for (int k = j; k < m; ++k) col[k] = col[k] - (x[j] * p[k] + p[j] * x[k]);
            }
        }
        d[i] = A(i, i);
        e[i] = std::ldexp(s, exponent);
    }
    if (n >= 2) {
        d[n - 2] = A(n - 2, n - 2);
        e[n - 2] = A(n - 1, n - 2);
    }
    if (n >= 1) d[n - 1] = A(n - 1, n - 1);
}

// y = y - t v over m elements.
template <class T> inline void reflect_update(T* y, const T* v, T t, int m) {
    typedef vek_port::Lanes<T> L;
    int k = 0;
    for (; k + L::count <= m; k += L::count) L::store(y + k, L::load(y + k) - t * L::load(v + k));
    for (; k < m; ++k) y[k] = y[k] - t * v[k];
}

// The orthogonal factor of the reduction, built in a from its stored reflectors.
template <class T> void tridiagonal_accumulate(T* a, int n) {
    const long long ld = n;
    auto unit_column = [&](int c) {
        std::memset(a + c * ld, 0, sizeof(T) * size_t(n));
        a[c + c * ld] = T(1);
    };
    if (n <= 0) return;
    if (n == 1) {
        a[0] = T(1);
        return;
    }
    unit_column(n - 2);
    unit_column(n - 1);
    for (int i = n - 3; i >= 0; --i) {
        const T* v = a + (i + 1) + i * ld;
        const int m = n - i - 1;
        // y = y - 2 (v'y) v for each column; four columns' sums run side by side, each in its own order.
        int c = i + 1;
        for (; c + 4 <= n; c += 4) {
            T* y[4];
            T s[4] = {T(0), T(0), T(0), T(0)};
            for (int q = 0; q < 4; ++q) y[q] = a + (i + 1) + (c + q) * ld;
            for (int k = 0; k < m; ++k)
                for (int q = 0; q < 4; ++q) s[q] = s[q] + v[k] * y[q][k];
            for (int q = 0; q < 4; ++q) reflect_update(y[q], v, T(2) * s[q], m);
        }
        for (; c < n; ++c) {
            T* y = a + (i + 1) + c * ld;
            T s = T(0);
            for (int k = 0; k < m; ++k) s = s + v[k] * y[k];
            reflect_update(y, v, T(2) * s, m);
        }
        unit_column(i);
    }
}

// The iteration works on one unreduced block at a time, as reference LAPACK's tridiagonal QL does: the
// bottom block reaches up to the first coupling above it that is negligible beside its two diagonal
// neighbours (|e(k)| <= eps sqrt|d(k)| sqrt|d(k+1)|, an exact zero included), which is set to zero. eps is
// the rounding unit, or the deflation tolerance where that is finer (float), so that a split is never
// coarser than the iteration's own convergence test. The block is swept alone, from its own top, at a
// power-of-two scale of its own when its largest entry lies outside the safe range; there a subnormal
// coupling is far below the block's rounding and splits it too, so no rotation is formed from digits
// already lost. When a block splits, the rows above the split go back to the matrix's scale and wait, as
// every block above does, until the bottom reaches them. A matrix that never splits is swept from row 0
// throughout, as it was before blocks were told apart.
struct BottomBlock {
    int top = 0;
    int scale = 0; // the exponent the block is held at
};

// The coupling e between diagonal entries above and below is lost in their rounding. `coarse`: judged by
// the rounding unit alone, for a block that has stalled (see kStallSweeps).
template <class T> bool coupling_negligible(T e, T above, T below, bool coarse) {
    const T unit = std::numeric_limits<T>::epsilon() / T(2);
    const T eps = coarse ? unit : std::fmin(unit, PortTraits<T>::deflation_tolerance);
    return e == T(0) || std::fabs(e) <= std::sqrt(std::fabs(above)) * std::sqrt(std::fabs(below)) * eps;
}

template <class T> void settle_bottom_block(T* d, T* e, int bottom, BottomBlock& block, bool coarse) {
    const T floor = SafeRange<T>::safmin();
    for (;;) {
        int top = bottom;
        while (top > 0 && !coupling_negligible(e[top - 1], d[top - 1], d[top], coarse)) --top;
        if (top > 0) e[top - 1] = T(0);
        if (block.scale != 0 && top > block.top) {
            // A split inside a scaled block: the rows above the new block go back to their own scale.
            for (int k = block.top; k < top; ++k) d[k] = std::ldexp(d[k], -block.scale);
            for (int k = block.top; k + 1 < top; ++k) e[k] = std::ldexp(e[k], -block.scale);
        }
        block.top = top;
        T largest = T(0);
        for (int k = top; k <= bottom; ++k) largest = std::fmax(largest, std::fabs(d[k]));
        for (int k = top; k < bottom; ++k) largest = std::fmax(largest, std::fabs(e[k]));
        const int k = exponent_into_range(largest, SafeRange<T>::ssfmin(), SafeRange<T>::ssfmax());
        if (k != 0) {
            for (int j = top; j <= bottom; ++j) d[j] = std::ldexp(d[j], k);
            for (int j = top; j < bottom; ++j) e[j] = std::ldexp(e[j], k);
            block.scale += k;
            continue; // the couplings are judged again at the block's scale
        }
        bool split = false;
        for (int j = top; j < bottom; ++j)
            if (e[j] != T(0) && std::fabs(e[j]) < floor) {
                e[j] = T(0);
                split = true;
            }
        if (!split) return;
    }
}

// A block that has stalled is split by the rounding unit alone, as reference LAPACK's tridiagonal QL always
// splits. In float the deflation tolerance lies far below the rounding, which a tight cluster of eigenvalues
// cannot reach; the finer test alone would hold such a block until the sweep limit. Stalled means swept
// kStallSweeps times without a deflation, or kRoundedSweeps times in a row with the bottom coupling already
// within the rounding unit: converging blocks pass through that band in a sweep or two (three at most over
// a wide range of matrices), a cluster sits in it, and the 8n sweep limit of a block of three leaves no room
// for 30 idle sweeps.
const long long kStallSweeps = 30;
const long long kRoundedSweeps = 5;

// QL sweeps on (d, e); z (n x n) receives every rotation when given. 0, or -1 at the sweep limit. Each
// eigenvalue is taken back to the matrix's scale as it leaves the bottom block.
template <class T> int tridiagonal_ql(T* d, T* e, T* z, int n, bool values_test) {
    int bottom = n - 1;
    long long sweeps = 0;
    const long long limit = eigen_sweep_limit(n);
    BottomBlock block;
    long long stalled = 0, rounded = 0;
    auto settle = [&](int k) {
        stalled = 0;
        rounded = 0;
        d[k] = std::ldexp(d[k], -block.scale);
        if (k == block.top) block.scale = 0;
    };
    while (bottom > 0) {
        settle_bottom_block(d, e, bottom, block, stalled >= kStallSweeps || rounded >= kRoundedSweeps);
        const bool converged = block.top == bottom ||
                               (values_test ? PortTraits<T>::negligible_values(e[bottom - 1], d[bottom])
                                            : PortTraits<T>::negligible(e[bottom - 1], d[bottom]));
        if (converged) {
            settle(bottom--);
            continue;
        }
        const T g = (d[bottom - 1] - d[bottom]) / T(2);
        const T r = rotation_norm(g, e[bottom - 1]);
        if (bottom == block.top + 1 || PortTraits<T>::negligible(e[bottom - 2], d[bottom - 1])) {
            const T t = d[bottom];
            d[bottom] = g + t - r;
            d[bottom - 1] = g + t + r;
            if (z) {
                // cos = sqrt((1 + g/r)/2), sin = e/(2 r cos). For g < 0 that cosine cancels, so the sine is
                // taken from sqrt((1 - g/r)/2) and the cosine from it (the same pair, without the loss).
                T c, s;
                if (g >= T(0)) {
                    c = PortTraits<T>::root((T(1) + g / r) / T(2));
                    s = c != T(0) ? e[bottom - 1] / (T(2) * c * r) : T(1);
                } else {
                    s = std::copysign(PortTraits<T>::root((T(1) - g / r) / T(2)), e[bottom - 1]);
                    c = e[bottom - 1] / (T(2) * s * r);
                }
                rotate_columns(z, n, bottom - 1, bottom, c, s);
            }
            settle(bottom--);
            settle(bottom--);
            continue;
        }
        if (sweeps > limit) {
            for (int k = block.top; k < bottom; ++k) e[k] = std::ldexp(e[k], -block.scale);
            while (bottom >= 0) settle(bottom--);
            return VEK_EIGEN_SWEEP_LIMIT;
        }
        rounded = coupling_negligible(e[bottom - 1], d[bottom - 1], d[bottom], true) ? rounded + 1 : 0;
        const T mu = g > T(0) ? d[bottom] + g - r : d[bottom] + g + r;
        const int first = block.top;
        d[first] = d[first] - mu;
        T h = T(1), u = T(0), sigma = T(0);
        for (int j = first; j < bottom; ++j) {
            const T l = d[j] * h - u;
            u = e[j] * h;
            const T m = rotation_norm(l, e[j]);
            if (j > first) e[j - 1] = sigma * m;
            d[j] = h * m;
            if (m == T(0)) { // l and e(j) both 0: the identity rotation
                h = T(1);
                sigma = T(0);
            } else {
                h = l / m;
                sigma = e[j] / m;
            }
            d[j + 1] = d[j + 1] - mu;
            u = u * sigma;
            d[j] = h * (d[j] + u) + d[j + 1] * (sigma * sigma) + mu;
            if (z) rotate_columns(z, n, j, j + 1, h, sigma);
        }
        d[bottom] = d[bottom] * h - u;
        e[bottom - 1] = d[bottom] * sigma;
        d[bottom] = d[bottom] * h + mu;
        ++sweeps;
        ++stalled;
    }
    if (bottom == 0) settle(0);
    return VEK_EIGEN_DONE;
}

template <class T> void transpose_square_in_place(T* a, int n) {
    const long long ld = n;
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
            const T t = a[i + j * ld];
            a[i + j * ld] = a[j + i * ld];
            a[j + i * ld] = t;
        }
}

// Brings the lower triangle of a (all the reduction reads) into the driver's safe range by a power of two
// when its largest entry lies outside it; returns the exponent, for the eigenvalues to be taken back.
template <class T> int scale_matrix_into_range(T* a, int n) {
    const long long ld = n;
    T largest = T(0);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) largest = std::fmax(largest, std::fabs(a[i + j * ld]));
    const int k = exponent_into_range(largest, SafeRange<T>::rmin(), SafeRange<T>::rmax());
    if (k != 0)
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) a[i + j * ld] = std::ldexp(a[i + j * ld], k);
    return k;
}

// Whether the lower triangle of a, all the reduction reads, is finite. NaN or an infinity would lose its
// couplings in the reduction and pass as a finite answer.
template <class T> bool lower_triangle_finite(const T* a, int n) {
    const long long ld = n;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            if (!std::isfinite(a[i + j * ld])) return false;
    return true;
}

// Eigenvalues into d and the unit eigenvectors into the rows of a (eigenvector k in row k). `work` holds
// 3n scalars. A Vek_EigenStatus: done, the sweep limit (d then holds the values reached), or input that
// is not finite (nothing changed).
template <class T> int symmetric_eigen_vectors(T* a, T* d, int n, T* work) {
    if (n <= 0) return VEK_EIGEN_DONE;
    if (!lower_triangle_finite(a, n)) return VEK_EIGEN_NOT_FINITE;
    T* e = work;
    T* p = work + n;
    std::memset(work, 0, sizeof(T) * size_t(3) * size_t(n));
    const int scale = scale_matrix_into_range(a, n);
    tridiagonal_reduce(a, d, e, p, n);
    tridiagonal_accumulate(a, n);
    const int status = tridiagonal_ql(d, e, a, n, false);
    transpose_square_in_place(a, n);
    for (int k = 0; k < n; ++k) d[k] = std::ldexp(d[k], -scale);
    return status;
}

// Eigenvalues into d; a is left bit for bit as it was (its lower triangle rebuilt from the upper one and
// the diagonal saved before any scaling).
template <class T> int symmetric_eigen_values(T* a, T* d, int n, T* work) {
    if (n <= 0) return VEK_EIGEN_DONE;
    if (!lower_triangle_finite(a, n)) return VEK_EIGEN_NOT_FINITE;
    T* e = work;
    T* p = work + n;
    T* diagonal = work + 2 * n;
    std::memset(work, 0, sizeof(T) * size_t(3) * size_t(n));
    const long long ld = n;
    for (int i = 0; i < n; ++i) diagonal[i] = a[i + i * ld];
    const int scale = scale_matrix_into_range(a, n);
    tridiagonal_reduce(a, d, e, p, n);
    for (int j = 0; j < n; ++j) {
        a[j + j * ld] = diagonal[j];
        for (int i = j + 1; i < n; ++i) a[i + j * ld] = a[j + i * ld];
    }
    const int status = tridiagonal_ql(d, e, static_cast<T*>(nullptr), n, true);
    for (int k = 0; k < n; ++k) d[k] = std::ldexp(d[k], -scale);
    return status;
}

} // namespace vek_gen
