// The symmetric eigen-decomposition at any scale, in both precisions: power-of-two multiples of a matrix
// decompose bit for bit as the matrix does, matrices of tiny, subnormal and huge entries give orthonormal
// vectors that reproduce them, a batch of ten kinds of badly scaled matrices meets the bound that reference
// LAPACK's syev meets and agrees with it, and ordinary matrices keep their arithmetic bit for bit.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "eigen_test_matrices.h"

namespace {

using namespace eigen_test;

template <class T> class EigenScaling : public testing::Test {};
typedef testing::Types<double, float> Precisions;
TYPED_TEST_SUITE(EigenScaling, Precisions);

// A matrix times 2^k decomposes as the matrix does, times 2^k, bit for bit, at every k that keeps its
// entries normal: far outside the safe range as well as inside it, where nothing is scaled. The values-only
// decomposition likewise.
TYPED_TEST(EigenScaling, PowerOfTwoMultiplesDecomposeExactly) {
    typedef TypeParam T;
    const int top = std::numeric_limits<T>::max_exponent - 8, bottom = std::numeric_limits<T>::min_exponent + 4;
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> entry(-2, 2);
    for (int n : {2, 3, 4, 6, 9}) {
        Full<T> m{n, std::vector<T>(size_t(n) * n)};
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) m.set(i, j, T(entry(rng)));
        const Decomposition<T> unit = decompose(m), unit_values = decompose(m, false);
        ASSERT_EQ(unit.status, 1);
        for (int k : {bottom, bottom / 2, -30, 30, top / 2, top}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " scale 2^" << k);
            Full<T> scaled = m;
            for (T& x : scaled.a) x = std::ldexp(x, k);
            const Decomposition<T> got = decompose(scaled), got_values = decompose(scaled, false);
            ASSERT_EQ(got.status, 1);
            EXPECT_EQ(got.vectors, unit.vectors);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(got.values[size_t(i)], std::ldexp(unit.values[size_t(i)], k)) << i;
                EXPECT_EQ(got_values.values[size_t(i)], std::ldexp(unit_values.values[size_t(i)], k)) << i;
            }
        }
    }
}

// Matrices whose entries, squares or rotations leave the normal range: orthonormal vectors that reproduce
// A within 16n u, eigenvalues where they are known.
TEST(EigenScaling, TinySubnormalAndHugeMatrices) {
    // Row and column 0 zero, every other entry c: eigenvalues 6c and five zeros.
    for (float c : {-1.2e-24f, -1.9e-29f, -7e-34f}) {
        Full<float> m{7, std::vector<float>(49, 0.0f)};
        for (int i = 1; i < 7; ++i)
            for (int j = 1; j < 7; ++j) m.at(i, j) = c;
        const Decomposition<float> d = decompose(m);
        const Residuals r = residuals(m, d.vectors, d.values);
        EXPECT_LE(r.orthonormal, 16 * 7) << c;
        EXPECT_LE(r.reproduced, 16 * 7) << c;
        EXPECT_NEAR(d.values[0], 6 * c, 16 * 7 * 0x1p-24 * std::fabs(6 * c)) << c;
        for (int k = 1; k < 7; ++k) EXPECT_LE(std::fabs(d.values[size_t(k)]), 16 * 7 * 0x1p-24 * std::fabs(c)) << c;
    }
    Full<double> constant{7, std::vector<double>(49, 0.0)};
    for (int i = 1; i < 7; ++i)
        for (int j = 1; j < 7; ++j) constant.at(i, j) = 8e-302;
    const Decomposition<double> d = decompose(constant);
    const Residuals r = residuals(constant, d.vectors, d.values);
    EXPECT_LE(r.orthonormal, 16 * 7);
    EXPECT_LE(r.reproduced, 16 * 7);
    EXPECT_NEAR(d.values[6], 4.8e-301, 16 * 7 * 0x1p-53 * 4.8e-301);

    struct Case {
        const char* what;
        Full<double> m;
    };
    const Case doubles[] = {
        // Ordinary entries among subnormal ones.
        {"one ordinary entry", from_lower<double>(3, {-0x1.35d35dd92f108p-3, 0x0.004dae2f5d0d9p-1022,
                                                      0x0.000000000000ep-1022, -0x0.0000000026ff9p-1022,
                                                      -0x0.000000000059bp-1022, 0x0.000000000003ep-1022})},
        {"three ordinary entries", from_lower<double>(4, {0x1.cdeb91106909ap-1, 0x1.ae72ead8730c8p-3,
                                                          -0x0.0000007d9b95ep-1022, -0x0.0734642e9a235p-1022,
                                                          0x1.b1bb12f93e6fp-2, 0x0.000005bcefea6p-1022,
                                                          -0x0.0001910bbae07p-1022, -0x0.0000000000078p-1022,
                                                          0x0.000000e7f4f28p-1022, 0x0.0000000871b35p-1022})},
        // Entries whose reflector's intermediate product 2 s c overflows.
        {"entries of 8e153", from_lower<double>(3, {-8e153, 7.5e153, 4e153, 8e153, -2e153, 6e153})},
        {"entries near the largest double", from_lower<double>(3, {1, 0.5, 0.25, 1, 0.125, 1}, 1020)},
    };
    for (const Case& k : doubles) {
        const Decomposition<double> got = decompose(k.m);
        EXPECT_EQ(got.status, 1) << k.what;
        const Residuals r = residuals(k.m, got.vectors, got.values);
        EXPECT_LE(r.orthonormal, 16 * k.m.n) << k.what;
        EXPECT_LE(r.reproduced, 16 * k.m.n) << k.what;
        const Decomposition<double> ref = reference(k.m);
        const double largest = std::max(std::fabs(ref.values.front()), std::fabs(ref.values.back()));
        for (int i = 0; i < k.m.n; ++i)
            EXPECT_NEAR(got.values[size_t(i)], ref.values[size_t(i)], 16 * k.m.n * 0x1p-53 * largest) << k.what;
    }
    // The same in float: ordinary entries coupled by subnormal ones.
    const Full<float> floats[] = {
        from_lower<float>(4, {0x1.cdeb92p-1, 0x1.ae72eap-3, -0x1.f68p-139, -0x1.cd191p-129, 0x1.b1bb12p-2,
                              0x1.6f38p-136, -0x1.910cp-134, -0x1p-148, 0x1.dp-139, 0x1.0e4p-139}),
        from_lower<float>(4, {-0x1.7f8p-140, -0x1.d6a88ap-4, -0x1.8p-147, 0x1.d38p-138, -0x1.4d0c78p-1,
                              -0x1p-148, 0x1.a3497p-129, 0x1.ecp-143, -0x1.e2p-142, 0x1p-148}),
    };
    for (const Full<float>& m : floats) {
        const Decomposition<float> got = decompose(m);
        EXPECT_EQ(got.status, 1);
        const Residuals r = residuals(m, got.vectors, got.values);
        EXPECT_LE(r.orthonormal, 16 * 4) << m.a[0];
        EXPECT_LE(r.reproduced, 16 * 4) << m.a[0];
    }
}

// Ten kinds of badly scaled matrices (n <= 4) with one seed, 20,000 per precision: every decomposition
// gives orthonormal vectors that reproduce A within 16n u (|A| floored as in residuals()). Reference syev
// fails that bound on a few matrices of huge and tiny entries mixed; wherever it meets it, the eigenvalues
// agree with its within 32n u |A|.
TYPED_TEST(EigenScaling, TenKindsOfBadlyScaledMatrices) {
    typedef TypeParam T;
    std::mt19937_64 rng(1);
    int failed[10] = {}, reference_failed = 0;
    for (int t = 0; t < 20000; ++t) {
        const int kind = t % 10, n = 1 + (t / 10) % 4;
        const Full<T> m = badly_scaled<T>(kind, n, rng);
        const Decomposition<T> got = decompose(m);
        const Residuals r = residuals(m, got.vectors, got.values);
        const bool ok = got.status == 1 && r.orthonormal <= 16 * n && r.reproduced <= 16 * n;
        failed[kind] += !ok;
        if (!ok && failed[kind] == 1)
            ADD_FAILURE() << "kind " << kind << " n " << n << ": " << r.orthonormal << " " << r.reproduced;

        const Decomposition<T> ref = reference(m);
        const Residuals rr = residuals(m, ref.vectors, ref.values);
        if (ref.status != 0 || !(rr.orthonormal <= 16 * n && rr.reproduced <= 16 * n)) {
            ++reference_failed;
            continue;
        }
        long double norm = std::numeric_limits<T>::min();
        for (T x : m.a) norm = std::max(norm, (long double)std::fabs(x));
        const long double tol = 32 * n * std::ldexp(1.0L, -std::numeric_limits<T>::digits) * norm;
        for (int i = 0; i < n; ++i)
            EXPECT_LE(std::fabs((long double)got.values[size_t(i)] - ref.values[size_t(i)]), tol) << kind << " " << n;
    }
    for (int kind = 0; kind < 10; ++kind) EXPECT_EQ(failed[kind], 0) << "kind " << kind;
    EXPECT_LE(reference_failed, 5);
}

// Ordinary matrices (largest entries inside the safe range, no entry that underflows when squared) keep the
// arithmetic they had before any scaling was added: a hash of each sorted decomposition, the hashes hashed
// in turn, recorded then. Those whose iteration meets a split (listed in `split`: graded ones, and in float
// a few whose middle couplings fall below the tolerance before the bottom one does) now sweep each block
// alone and are left out.
template <class T> uint64_t ordinary_hash(const std::vector<int>& split) {
    uint64_t state = 12345, h = 1469598103934665603ull;
    auto next = [&] { // a fixed integer generator, so that the values do not depend on the library
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(int64_t(state >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 52);
    };
    for (int t = 0; t < 400; ++t) {
        const int n = 1 + t % 16, style = (t / 16) % 5;
        Full<T> m{n, std::vector<T>(size_t(n) * n)};
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) {
                double x = next();
                if (style == 1) x = std::ldexp(x, 2 * (i + j));      // graded
                if (style == 2 && i != j && (i + j) % 3 == 0) x = 0;  // sparse
                if (style == 3) x = i == j ? 2 : i == j + 1 ? -1 : 0; // tridiagonal
                if (style == 4) x = std::ldexp(x, -10);
                m.set(i, j, T(x));
            }
        if (std::find(split.begin(), split.end(), t) != split.end()) continue;
        const Decomposition<T> d = decompose(m), v = decompose(m, false);
        uint64_t one = 1469598103934665603ull;
        one = hash_bytes(d.values.data(), d.values.size() * sizeof(T), one);
        one = hash_bytes(d.vectors.data(), d.vectors.size() * sizeof(T), one);
        one = hash_bytes(v.values.data(), v.values.size() * sizeof(T), one);
        h = hash_bytes(&one, sizeof one, h);
    }
    return h;
}

TEST(EigenScaling, OrdinaryMatricesKeepTheirArithmetic) {
    EXPECT_EQ(ordinary_hash<double>({26, 27, 29, 30, 104, 107, 108, 111, 184, 186, 190, 191, 269, 270, 271, 347, 348,
                                     349, 351}),
              3543331271043740797ull);
    EXPECT_EQ(ordinary_hash<float>({4,   10,  22,  24,  25,  26,  27,  28,  29,  30,  31,  38,  105, 106,
                                    107, 108, 109, 110, 111, 117, 118, 127, 149, 169, 180, 182, 185, 186,
                                    187, 188, 189, 190, 191, 237, 264, 265, 266, 267, 268, 269, 270, 271,
                                    278, 317, 326, 332, 343, 344, 346, 347, 348, 349, 350, 351, 390}),
              6440541614128725818ull);
}

} // namespace
