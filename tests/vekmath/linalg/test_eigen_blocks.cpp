// The symmetric eigen-decomposition of matrices whose iteration splits into blocks of their own scales,
// side by side with reference syev, tight clusters that converge, and the plain-array drivers' refusal of
// NaN and infinities.
#include <cmath>
#include <cstdint>

#include "eigen_test_matrices.h"
#include "vekmath/linalg/symmetric_eigen.h"
#include "vekmath/linalg/symmetric_eigen_f.h"

namespace {

using namespace eigen_test;

template <class T> class EigenBlocks : public testing::Test {};
typedef testing::Types<double, float> Precisions;
TYPED_TEST_SUITE(EigenBlocks, Precisions);

template <class T> Full<T> zeros(int n) { return Full<T>{n, std::vector<T>(size_t(n) * n, T(0))}; }

// Orthonormal vectors that reproduce A within 16n u.
template <class T> void expect_sound(const Full<T>& m, const Decomposition<T>& got, const char* what) {
    ASSERT_EQ(got.status, 1) << what;
    const Residuals r = residuals(m, got.vectors, got.values);
    EXPECT_LE(r.orthonormal, 16 * m.n) << what;
    EXPECT_LE(r.reproduced, 16 * m.n) << what;
}

// The block [[t, t], [t, 2t]] beside [[1, .5, 0], [.5, 2, .3], [0, .3, 3]] times s: each block's eigenvalues
// to its own relative accuracy, as syev gives them (0.382 t and 2.618 t however small t is beside the other
// block), with vectors and without. Sweeping across the zero coupling into the small block gave (-t, t).
TYPED_TEST(EigenBlocks, BlockDiagonalFamilyAgainstSyev) {
    typedef TypeParam T;
    const bool is_double = sizeof(T) == sizeof(double);
    struct Scales {
        double t, s;
    };
    const std::vector<Scales> doubles = {{1e-300, 1}, {1e-200, 1}, {1e-100, 1}, {1e-20, 1}, {1e-10, 1},
                                         {1, 1e40},   {1, 1e100},  {1, 1e300}};
    const std::vector<Scales> floats = {{1e-37, 1}, {1e-30, 1}, {1e-20, 1}, {1e-10, 1}, {1, 1e20}, {1, 1e37}};
    for (const Scales& k : is_double ? doubles : floats) {
        Full<T> m = zeros<T>(5);
        const T t = T(k.t), s = T(k.s);
        m.set(0, 0, t);
        m.set(1, 0, t);
        m.set(1, 1, 2 * t);
        m.set(2, 2, s);
        m.set(3, 2, T(0.5) * s);
        m.set(3, 3, 2 * s);
        m.set(4, 3, T(0.3) * s);
        m.set(4, 4, 3 * s);
        SCOPED_TRACE(testing::Message() << "t " << k.t << " s " << k.s);
        const Decomposition<T> got = decompose(m), values = decompose(m, false), ref = reference(m);
        ASSERT_EQ(ref.status, 0);
        expect_sound(m, got, "vectors");
        // Sorted, the small block's pair comes first when t < s, last otherwise.
        for (int i = 0; i < 5; ++i) {
            const long double want = ref.values[size_t(i)],
                              tol = 16 * 5 * std::ldexp(1.0L, -std::numeric_limits<T>::digits) * std::fabs(want);
            EXPECT_LE(std::fabs(got.values[size_t(i)] - want), tol) << i;
            EXPECT_LE(std::fabs(values.values[size_t(i)] - want), tol) << i;
        }
    }
}

// A float tridiagonal matrix of blocks between 2^-110 and 2^36 with a zero coupling between rows 3 and 4:
// its vectors were 49 n u from orthonormal where ssyev's are 0.07 n u.
TEST(EigenBlocks, FloatTridiagonalOfManyScales) {
    Full<float> m = zeros<float>(8);
    const struct {
        int i, j;
        float v;
    } entries[] = {{0, 0, -0x1p-103f}, {1, 0, -0x1p-36f},  {1, 1, -0x1p-108f}, {2, 1, -0x1p+33f},
                   {2, 2, -0x1p-110f}, {3, 2, -0x1p-65f},  {3, 3, 0x1p-90f},   {4, 4, -0x1p-91f},
                   {5, 4, 0x1p-3f},    {5, 5, -0x1p-97f},  {6, 5, -0x1p+36f},  {6, 6, -0x1p-108f},
                   {7, 6, 0x1.7edefcp-70f}, {7, 7, -0x1p-98f}};
    for (const auto& e : entries) m.set(e.i, e.j, e.v);
    const Decomposition<float> got = decompose(m), ref = reference(m);
    expect_sound(m, got, "n 8");
    ASSERT_EQ(ref.status, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(got.values[size_t(i)], ref.values[size_t(i)], 16 * 8 * 0x1p-24 * 0x1p36) << i;
}

// 2^-10 I plus entries of 2^-79 to 2^-74 below the diagonal, n = 46: one tight cluster, every entry in range.
// The float deflation tolerance lies far below what the rounding lets such a block reach; a block that has
// stalled is split by the rounding unit, so every one converges within the sweep limit, with vectors and
// without (about one in a hundred stopped at the limit before).
TEST(EigenBlocks, FloatClustersConverge) {
    const int n = 46;
    std::mt19937_64 rng(46);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-79, -75);
    int stopped = 0;
    for (int t = 0; t < 200; ++t) {
        Full<float> m = zeros<float>(n);
        for (int j = 0; j < n; ++j) {
            m.set(j, j, 0x1p-10f);
            for (int i = j + 1; i < n; ++i) {
                const double v = unit(rng);
                m.set(i, j, float(std::ldexp(v, exponent(rng))));
            }
        }
        const Decomposition<float> got = decompose(m);
        stopped += got.status != 1 || decompose(m, false).status != 1;
        if (got.status == 1) expect_sound(m, got, "cluster");
    }
    EXPECT_EQ(stopped, 0);
}

// Float tridiagonal clusters: d = 1 + k 2^-23 (k in 0..3), couplings of +-2^-23 10^u (u in [-3, 1]). Every
// size converges within the sweep limit, with vectors and without, as ssteqr does, to ssteqr's eigenvalues.
// A stall split that waited for 30 idle sweeps came after the 8n limit for n = 3 and only just before it up
// to n = 8 (dozens in 20,000 stopped there).
TEST(EigenBlocks, FloatTridiagonalClustersOfEverySize) {
    for (int n : {2, 3, 4, 5, 6, 8, 16}) {
        std::mt19937_64 rng(uint64_t(900 + n));
        std::uniform_int_distribution<int> step(0, 3), sign(0, 1);
        std::uniform_real_distribution<double> decade(-3, 1);
        int stopped = 0, reference_stopped = 0;
        for (int t = 0; t < 3000; ++t) {
            Full<float> m = zeros<float>(n);
            std::vector<float> d(static_cast<size_t>(n)), e(static_cast<size_t>(n), 0.0f), z(1), work(1);
            for (int k = 0; k < n; ++k) m.set(k, k, d[size_t(k)] = 1.0f + float(step(rng)) * 0x1p-23f);
            for (int k = 0; k + 1 < n; ++k) {
                const double coupling = std::ldexp(std::pow(10.0, decade(rng)), -23);
                m.set(k + 1, k, e[size_t(k)] = float(sign(rng) ? coupling : -coupling));
            }
            const Decomposition<float> got = decompose(m), values = decompose(m, false);
            int info = 0;
            ssteqr_("N", &n, d.data(), e.data(), z.data(), &n, work.data(), &info, 1);
            reference_stopped += info != 0;
            if (got.status != 1 || values.status != 1) {
                ++stopped;
                continue;
            }
            const Residuals r = residuals(m, got.vectors, got.values);
            EXPECT_LE(std::max(r.orthonormal, r.reproduced), 16 * n) << "n " << n << " matrix " << t;
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(got.values[size_t(i)], d[size_t(i)], 16 * n * 0x1p-24) << "n " << n << " matrix " << t;
                EXPECT_NEAR(values.values[size_t(i)], d[size_t(i)], 16 * n * 0x1p-24) << "n " << n << " matrix " << t;
            }
        }
        EXPECT_EQ(reference_stopped, 0) << "n " << n;
        EXPECT_EQ(stopped, 0) << "n " << n;
    }
}

// The plain-array drivers refuse NaN and infinities anywhere in the lower triangle and change nothing;
// their couplings would be dropped by the reduction and three finite values returned.
template <class T> struct Drivers;
template <> struct Drivers<double> {
    static int vectors(double* a, double* d, int n) { return symmetric_eigen_vectors(a, d, n); }
    static int values(double* a, double* d, int n) { return symmetric_eigen_values(a, d, n); }
};
template <> struct Drivers<float> {
    static int vectors(float* a, float* d, int n) { return sspev_vectors(a, d, n); }
    static int values(float* a, float* d, int n) { return sspev_values(a, d, n); }
};

TYPED_TEST(EigenBlocks, DriversRefuseNonFiniteInput) {
    typedef TypeParam T;
    const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
    const std::vector<T> issue = {2, 1, nan, 1, 3, T(0.5), nan, T(0.5), 1};
    std::vector<std::vector<T>> cases = {issue};
    // One non-finite value at each place of the lower triangle of a 3 x 3 (the upper one finite).
    for (T bad : {nan, inf, -inf})
        for (int j = 0; j < 3; ++j)
            for (int i = j; i < 3; ++i) {
                std::vector<T> a = {2, 1, 0, 1, 3, T(0.5), 0, T(0.5), 1};
                a[size_t(i + 3 * j)] = bad;
                cases.push_back(a);
            }
    for (size_t c = 0; c < cases.size(); ++c) {
        for (int with_vectors = 0; with_vectors < 2; ++with_vectors) {
            std::vector<T> a = cases[c], d(3, T(7));
            const int status =
                with_vectors ? Drivers<T>::vectors(a.data(), d.data(), 3) : Drivers<T>::values(a.data(), d.data(), 3);
            EXPECT_EQ(status, VEK_EIGEN_NOT_FINITE) << "case " << c << " vectors " << with_vectors;
            EXPECT_EQ(std::memcmp(a.data(), cases[c].data(), sizeof(T) * 9), 0) << "case " << c;
            EXPECT_EQ(d, std::vector<T>(3, T(7))) << "case " << c;
        }
    }
    // A non-finite value above the diagonal is not read.
    std::vector<T> upper = {2, 1, 0, nan, 3, T(0.5), 0, T(0.5), 1}, d(3);
    EXPECT_EQ(Drivers<T>::vectors(upper.data(), d.data(), 3), VEK_EIGEN_DONE);
}

} // namespace
