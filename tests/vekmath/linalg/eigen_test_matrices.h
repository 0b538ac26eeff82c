// Matrices and measures of the symmetric eigen-decomposition tests: full symmetric matrices of the kinds
// that stress its scaling and splitting, the decomposition through the library, reference syev, and the
// residuals both are judged by.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "general_test_support.h"
#include "reference_lapack.h"
#include "twin_test_support.h"

namespace eigen_test {

using namespace general_test;

// A full symmetric n x n matrix, column-major.
template <class T> struct Full {
    int n;
    std::vector<T> a;
    T& at(int i, int j) { return a[size_t(i) + size_t(j) * n]; }
    void set(int i, int j, T v) { at(i, j) = at(j, i) = v; }
};

// The decomposition through the library's entry point, sorted: eigenvalues and the eigenvectors' columns.
template <class T> struct Decomposition {
    int status = 0;
    std::vector<T> values, vectors;
};

template <class T> Decomposition<T> decompose(const Full<T>& m, bool with_vectors = true) {
    typedef Twin<T> W;
    TwinSqu<T> s(W::symmetric(uint32_t(m.n))), w(W::diagonal());
    for (int i = 0; i < m.n; ++i)
        for (int j = 0; j <= i; ++j) s->data[j + i * (i + 1) / 2] = m.a[size_t(i) + size_t(j) * m.n];
    TwinMat<T> e(W::mat(0, 0, 0));
    Decomposition<T> out;
    out.status = W::eigen(s.get(), w.get(), with_vectors ? e.get() : nullptr, 1);
    if (out.status != 1) { // refused: nothing to read
        out.values.assign(size_t(m.n), std::numeric_limits<T>::quiet_NaN());
        if (with_vectors) out.vectors.assign(size_t(m.n) * m.n, std::numeric_limits<T>::quiet_NaN());
        return out;
    }
    out.values.assign(w->data, w->data + m.n);
    if (with_vectors) out.vectors.assign(e->data, e->data + size_t(m.n) * m.n);
    return out;
}

// max|V'V - I| / u and max|V diag(w) V' - A| / (u max(|A|, the smallest normal)), in long double. The floor
// on |A| is the one LAPACK's own tests take: below it the eigenvalues cannot be held to relative rounding.
struct Residuals {
    double orthonormal, reproduced;
};

template <class T> Residuals residuals(const Full<T>& m, const std::vector<T>& v, const std::vector<T>& w) {
    typedef long double LD;
    const int n = m.n;
    const LD u = std::ldexp(1.0L, -std::numeric_limits<T>::digits);
    LD norm = std::numeric_limits<T>::min(), o = 0, r = 0;
    for (T x : m.a) norm = std::max(norm, LD(std::fabs(x)));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            LD dot = 0, product = 0;
            for (int k = 0; k < n; ++k) {
                dot += LD(v[size_t(k) + size_t(i) * n]) * v[size_t(k) + size_t(j) * n];
                product += LD(v[size_t(i) + size_t(k) * n]) * w[size_t(k)] * v[size_t(j) + size_t(k) * n];
            }
            const LD a = m.a[size_t(i) + size_t(j) * n];
            o = std::isnan(dot) ? INFINITY : std::max(o, std::fabs(dot - (i == j ? 1 : 0)));
            r = std::isnan(product) ? INFINITY : std::max(r, std::fabs(product - a));
        }
    return {double(o / u), double(r / (u * norm))};
}

// Reference syev of the same matrix: eigenvalues ascending and eigenvectors in the columns.
template <class T> Decomposition<T> reference(const Full<T>& m) {
    Decomposition<T> out;
    out.vectors = m.a;
    out.values.resize(size_t(m.n));
    std::vector<T> work(size_t(64 + 3 * m.n));
    const int lwork = int(work.size());
    if constexpr (sizeof(T) == sizeof(double))
        dsyev_("V", "L", &m.n, out.vectors.data(), &m.n, out.values.data(), work.data(), &lwork, &out.status, 1, 1);
    else
        ssyev_("V", "L", &m.n, out.vectors.data(), &m.n, out.values.data(), work.data(), &lwork, &out.status, 1, 1);
    return out;
}

template <class T> Full<T> from_lower(int n, std::initializer_list<double> lower, int exponent = 0) {
    Full<T> m{n, std::vector<T>(size_t(n) * n, T(0))};
    auto value = lower.begin();
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) m.set(i, j, T(std::ldexp(*value++, exponent)));
    return m;
}

// Ten kinds of badly scaled matrices, each drawn from rng.
template <class T> Full<T> badly_scaled(int kind, int n, std::mt19937_64& rng) {
    const int emin = std::numeric_limits<T>::min_exponent - 1, emax = std::numeric_limits<T>::max_exponent - 1;
    const int digits = std::numeric_limits<T>::digits;
    auto integer = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    auto unit = [&] { return std::uniform_real_distribution<double>(-1, 1)(rng); };
    auto value = [&](double v, int e) { return T(std::ldexp(v, e)); };
    Full<T> m{n, std::vector<T>(size_t(n) * n, T(0))};
    auto each = [&](auto f) {
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) m.set(i, j, f(i, j));
    };
    switch (kind) {
    case 0: // ordinary
        each([&](int, int) { return T(unit()); });
        break;
    case 1: { // rows and columns scaled by powers of two
        std::vector<int> e(static_cast<size_t>(n));
        for (int& x : e) x = integer(-emax * 2 / 5, emax * 2 / 5);
        each([&](int i, int j) { return value(unit(), e[size_t(i)] + e[size_t(j)]); });
        break;
    }
    case 2: // zero rows and columns
        each([&](int, int) { return T(unit()); });
        for (int k = 0; k < n; ++k)
            if (k == 0 || integer(0, 2) == 0) {
                const int z = integer(0, n - 1);
                for (int i = 0; i < n; ++i) m.set(i, z, T(0));
            }
        break;
    case 3: // subnormal entries among ordinary ones
        each([&](int, int) { return integer(0, 1) ? value(unit(), emin - integer(1, digits - 2)) : T(unit()); });
        break;
    case 4: // huge and tiny mixed
        each([&](int, int) { return value(unit(), integer(emin - digits + 2, emax - 3)); });
        break;
    case 5: { // the whole matrix below the square root of the smallest normal
        const int e = integer(emin - digits / 2, emin / 2);
        each([&](int, int) { return value(unit(), e); });
        break;
    }
    case 6: { // the whole matrix above the square root of the largest finite value
        const int e = integer(emax / 2, emax - 3);
        each([&](int, int) { return value(unit(), e); });
        break;
    }
    case 7: { // graded
        const int step = integer(5, std::max(5, (emax - emin) / (4 * n))), e = integer(emin / 2, emax / 2);
        each([&](int i, int j) { return value(unit(), e - step * (i + j)); });
        break;
    }
    case 8: { // rank one
        const int e = integer(emin + digits, emax - 4);
        std::vector<double> v(static_cast<size_t>(n));
        for (double& x : v) x = unit();
        each([&](int i, int j) { return value(v[size_t(i)] * v[size_t(j)], e); });
        break;
    }
    default: { // one constant off a zero row and column
        const T c = value(unit(), integer(emin - digits / 2, emax - 4));
        for (int j = 1; j < n; ++j)
            for (int i = j; i < n; ++i) m.set(i, j, c);
        break;
    }
    }
    return m;
}

// FNV-1a over bytes, continuing from h.
inline uint64_t hash_bytes(const void* p, size_t bytes, uint64_t h) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    for (size_t k = 0; k < bytes; ++k) h = (h ^ c[k]) * 1099511628211ull;
    return h;
}

// Blocks of random sizes along the diagonal, each at a power-of-two scale of its own and of either sign
// (the covariance of independent groups of variables); the couplings between blocks are zero. The scales
// keep to the range the drivers take as it is, so no block is scaled into underflow with the matrix, and
// each block is diagonally dominant: its eigenvalues lie within [1, 2 size + 2] times its scale and are
// determined to relative accuracy.
template <class T> Full<T> block_diagonal(int n, std::mt19937_64& rng) {
    const int emin = std::numeric_limits<T>::min_exponent - 1, emax = std::numeric_limits<T>::max_exponent - 1;
    auto integer = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    std::uniform_real_distribution<double> unit(-1, 1);
    Full<T> m{n, std::vector<T>(size_t(n) * n, T(0))};
    for (int top = 0; top < n;) {
        const int size = std::min(n - top, integer(1, std::max(1, n / 2)));
        const int e = integer(emin * 3 / 8, emax * 3 / 8);
        const double sign = integer(0, 1) ? 1 : -1;
        for (int j = top; j < top + size; ++j)
            for (int i = j; i < top + size; ++i)
                m.set(i, j, T(std::ldexp(sign * (i == j ? size + 1 + unit(rng) : unit(rng)), e)));
        top += size;
    }
    return m;
}

// Tridiagonal: diagonal entries and couplings at random exponents over the whole range (subnormal ones
// included), a quarter of the couplings exactly zero, so that blocks of very different scales meet.
template <class T> Full<T> tridiagonal_with_zero_couplings(int n, std::mt19937_64& rng) {
    const int emin = std::numeric_limits<T>::min_exponent - 1, emax = std::numeric_limits<T>::max_exponent - 1;
    const int digits = std::numeric_limits<T>::digits;
    auto integer = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    std::uniform_real_distribution<double> unit(-1, 1);
    auto value = [&] { return T(std::ldexp(unit(rng), integer(emin - digits + 2, emax / 2))); };
    Full<T> m{n, std::vector<T>(size_t(n) * n, T(0))};
    for (int k = 0; k < n; ++k) m.set(k, k, value());
    for (int k = 0; k + 1 < n; ++k) m.set(k + 1, k, integer(0, 3) == 0 ? T(0) : value());
    return m;
}

// A = Q diag(+-1 + small) Q' for a random orthogonal Q: one or two tight clusters of eigenvalues.
template <class T> Full<T> clustered(int n, std::mt19937_64& rng) {
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> unit(-1, 1);
    const Eigen::MatrixXd g = Eigen::MatrixXd::NullaryExpr(n, n, [&] { return gauss(rng); });
    const Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(g).householderQ();
    Eigen::VectorXd d(n);
    const int e = std::uniform_int_distribution<int>(10, std::numeric_limits<T>::digits + 8)(rng);
    for (int k = 0; k < n; ++k) d(k) = (unit(rng) < 0 ? -1 : 1) + std::ldexp(unit(rng), -e);
    const Eigen::MatrixXd a = q * d.asDiagonal() * q.transpose();
    Full<T> m{n, std::vector<T>(size_t(n) * n, T(0))};
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) m.set(i, j, T(a(i, j)));
    return m;
}

} // namespace eigen_test
