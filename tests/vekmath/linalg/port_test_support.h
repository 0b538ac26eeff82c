// Helpers of the kernel-port tests in both precisions: random arrays, well-conditioned matrices, pivots and
// the transcribed product loops.
#pragma once

#include <random>
#include <vector>

namespace port_test {

template <class T> std::vector<T> random_values(size_t count, unsigned seed, double lo = -1, double hi = 1) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<T> v(count);
    for (T& x : v) x = T(u(gen));
    return v;
}

// A well-conditioned n x n matrix (random plus n on the diagonal), column-major with leading dimension ld.
template <class T> std::vector<T> dominant(int n, int ld, unsigned seed) {
    std::vector<T> a = random_values<T>(size_t(ld) * n, seed);
    for (int i = 0; i < n; ++i) a[i + size_t(i) * ld] += T(n);
    return a;
}

// Packed lower triangle of a symmetric positive definite matrix.
template <class T> std::vector<T> packed_spd(int n, unsigned seed) {
    std::vector<T> ap = random_values<T>(size_t(n) * (n + 1) / 2, seed);
    for (int i = 0; i < n; ++i) ap[size_t(i) * (i + 1) / 2 + i] = T(n + 1);
    return ap;
}

inline std::vector<int> minus_one(std::vector<int> p) {
    for (int& v : p) --v;
    return p;
}

inline const char* tr(int flag) { return flag ? "T" : "N"; }

// A plain transcription of the product's loops, for the bits.
template <class T>
void plain_gemm(int ta, int tb, int m, int n, int k, T alpha, const T* a, int lda, const T* b, int ldb, T beta, T* c,
                int ldc) {
    for (int j = n - 1; j >= 0; --j)
        for (int i = m - 1; i >= 0; --i) {
            T s = 0;
            for (int l = k - 1; l >= 0; --l)
                s = s + (ta ? a[l + i * lda] : a[i + l * lda]) * (tb ? b[j + l * ldb] : b[l + j * ldb]);
            T& e = c[i + j * ldc];
            e = beta == 0 ? alpha * s : beta * e + alpha * s;
        }
}

} // namespace port_test
