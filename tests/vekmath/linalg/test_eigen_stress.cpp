// The symmetric eigen-decomposition side by side with reference syev on thirteen kinds of matrices (the ten
// badly scaled kinds, block-diagonal ones of mixed scales, tridiagonal ones with zero couplings, clustered
// ones), n up to 64. A small sample runs with the tests; the full stress runs by hand:
//   TERVO_EIGEN_STRESS=50000 test_vekmath_linalg --gtest_filter='EigenStress*'
// prints the counts per kind (TERVO_EIGEN_KIND=k: kind k alone). TERVO_EIGEN_ORDINARY_DUMP=<file> writes a hash per
// ordinary matrix instead, to compare the arithmetic of two builds.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "eigen_test_matrices.h"

namespace {

using namespace eigen_test;

template <class T> class EigenStress : public testing::Test {};
typedef testing::Types<double, float> Precisions;
TYPED_TEST_SUITE(EigenStress, Precisions);

const int kKinds = 13, kBlockDiagonal = 10, kClustered = 12;
const char* const kKindNames[kKinds] = {"ordinary",     "rows scaled",  "zero rows",      "subnormal",   "huge+tiny",
                                        "all tiny",     "all huge",     "graded",         "rank one",    "constant",
                                        "block-diag",   "tridiag-zero", "clustered"};

long env_count(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

template <class T> Full<T> stress_matrix(int kind, int n, std::mt19937_64& rng) {
    if (kind < 10) return badly_scaled<T>(kind, n, rng);
    if (kind == 10) return block_diagonal<T>(n, rng);
    if (kind == 11) return tridiagonal_with_zero_couplings<T>(n, rng);
    return clustered<T>(n, rng);
}

// Per kind: matrices, our misses of 16n u (reported as success, or reported failures) where syev holds
// it, and syev's own misses.
struct Counts {
    long matrices = 0, silent = 0, reported = 0, values = 0, ours = 0, theirs = 0;
};

// Every kind in turn, n mostly small: half up to 8, three eighths up to 32, the rest up to 64. Our
// decomposition must meet 16n u (|V'V - I| and the residual) and its eigenvalues, with vectors and without,
// agree with syev's within 32n u |A| (block-diagonal ones: 32n u |lambda|) wherever syev meets that bound. Clustered
// matrices may stop at the sweep limit (a reported failure), nothing may miss silently.
TYPED_TEST(EigenStress, SideBySideWithSyev) {
    typedef TypeParam T;
    const long count = env_count("TERVO_EIGEN_STRESS", 13 * 30), only = env_count("TERVO_EIGEN_KIND", -1);
    std::mt19937_64 rng(36);
    Counts counts[kKinds];
    for (long t = 0; t < count; ++t) {
        const int kind = only >= 0 ? only : int(t % kKinds), size_class = std::uniform_int_distribution<int>(0, 7)(rng);
        const int n = std::uniform_int_distribution<int>(1, size_class < 4 ? 8 : size_class < 7 ? 32 : 64)(rng);
        const Full<T> m = stress_matrix<T>(kind, n, rng);
        ASSERT_TRUE(std::all_of(m.a.begin(), m.a.end(), [](T x) { return std::isfinite(x); })) << kKindNames[kind];
        Counts& c = counts[kind];
        ++c.matrices;
        const Decomposition<T> got = decompose(m), got_values = decompose(m, false);
        const Residuals r = residuals(m, got.vectors, got.values);
        const bool ok = got.status == 1 && r.orthonormal <= 16 * n && r.reproduced <= 16 * n;
        const Decomposition<T> ref = reference(m);
        const Residuals rr = residuals(m, ref.vectors, ref.values);
        const bool ref_ok = ref.status == 0 && rr.orthonormal <= 16 * n && rr.reproduced <= 16 * n;
        c.ours += !ok;
        c.theirs += !ref_ok;
        if (!ref_ok) continue;
        if (!ok) {
            ++(got.status == 1 ? c.silent : c.reported);
            if (got.status == 1 || kind != kClustered)
                ADD_FAILURE() << "kind " << kKindNames[kind] << " n " << n << " status " << got.status << ": "
                              << r.orthonormal << " " << r.reproduced;
            continue;
        }
        long double norm = std::numeric_limits<T>::min();
        for (T x : m.a) norm = std::max(norm, (long double)std::fabs(x));
        const long double unit = std::ldexp(1.0L, -std::numeric_limits<T>::digits);
        bool agree = got_values.status == 1;
        for (int i = 0; i < n && agree; ++i) {
            // Block-diagonal matrices: each eigenvalue to its own block's relative accuracy.
            const long double tol =
                32 * n * unit * (kind == kBlockDiagonal ? std::fabs((long double)ref.values[size_t(i)]) : norm);
            agree = std::fabs((long double)got.values[size_t(i)] - ref.values[size_t(i)]) <= tol &&
                    std::fabs((long double)got_values.values[size_t(i)] - ref.values[size_t(i)]) <= tol;
        }
        if (!agree) {
            ++c.values;
            ADD_FAILURE() << "kind " << kKindNames[kind] << " n " << n << ": eigenvalues apart from syev's";
        }
    }
    if (std::getenv("TERVO_EIGEN_STRESS")) {
        std::printf("%-13s %9s %7s %9s %7s %7s %7s\n", "kind", "matrices", "silent", "reported", "values", "ours",
                    "theirs");
        for (int k = 0; k < kKinds; ++k)
            std::printf("%-13s %9ld %7ld %9ld %7ld %7ld %7ld\n", kKindNames[k], counts[k].matrices, counts[k].silent,
                        counts[k].reported, counts[k].values, counts[k].ours, counts[k].theirs);
    }
}

// With TERVO_EIGEN_ORDINARY_DUMP set: one hash per ordinary matrix (entries in (-1, 1), graded, sparse,
// or times 2^-10; n up to 32), 10,000 per precision, to compare two builds line by line.
TYPED_TEST(EigenStress, OrdinaryDump) {
    typedef TypeParam T;
    const char* path = std::getenv("TERVO_EIGEN_ORDINARY_DUMP");
    if (!path) GTEST_SKIP() << "TERVO_EIGEN_ORDINARY_DUMP not set";
    FILE* out = std::fopen((std::string(path) + (sizeof(T) == 8 ? ".double" : ".float")).c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int t = 0; t < 10000; ++t) {
        const int n = 1 + t % 32, style = (t / 32) % 4;
        Full<T> m{n, std::vector<T>(size_t(n) * n)};
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) {
                double x = unit(rng);
                if (style == 1) x = std::ldexp(x, (i + j) / 2);
                if (style == 2 && i != j && (i * 7 + j) % 3 == 0) x = 0;
                if (style == 3) x = std::ldexp(x, -10);
                m.set(i, j, T(x));
            }
        const Decomposition<T> d = decompose(m), v = decompose(m, false);
        uint64_t h = 1469598103934665603ull;
        h = hash_bytes(d.values.data(), d.values.size() * sizeof(T), h);
        h = hash_bytes(d.vectors.data(), d.vectors.size() * sizeof(T), h);
        h = hash_bytes(v.values.data(), v.values.size() * sizeof(T), h);
        std::fprintf(out, "%d %d %d %016llx\n", t, n, style, (unsigned long long)h);
    }
    std::fclose(out);
}

} // namespace
