// The 3x3 symmetric eigen-decomposition: worked cases, degenerate matrices, random matrices against Eigen's
// self-adjoint solver, and allocation failure.
#include "general_test_support.h"

#include "vekmath/linalg/symmat33_eigen.h"

namespace {

using namespace general_test;

// Only one triangle is stored, so each off-diagonal value is written twice. The aggregate order
// used below puts the diagonal at entries 1, 3 and 6: {3, 0, 1, 0, 0, 2} is diag(3, 1, 2).
Eigen::Matrix3d full(const Vek_SquMatrix33& a) {
    return (Eigen::Matrix3d() << a.xx, a.yx, a.zx, a.yx, a.yy, a.zy, a.zx, a.zy, a.zz).finished();
}
// Eigen's comma initializer fills row by row, so column k of the result is the eigenvector of the
// k-th value; the last one is (z.xz, z.yz, z.zz).
Eigen::Matrix3d vectors_of(const Vek_Matrix33& z) {
    return (Eigen::Matrix3d() << z.xx, z.xy, z.xz, z.yx, z.yy, z.yz, z.zx, z.zy, z.zz).finished();
}

// Checks one decomposition against Eigen: ascending values within 1e-14 max(1, |A|), orthonormal columns,
// A V = V diag(values), and the last column along Eigen's largest eigenvector within 1e-10/gap.
void check_against_eigen(const Vek_SquMatrix33& a) {
    Vek_Vector3 w{};
    Vek_Matrix33 z{};
    // A fatal failure leaves only this helper, not the test that called it; the random loop
    // therefore asks HasFailure() itself.
    ASSERT_EQ(vek_symmat33_eigen(&a, &w, &z), 1);
    const Eigen::Matrix3d m = full(a);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> ref(m);
    // The floor of 1 keeps the tolerance absolute for small matrices; for the zero matrix a purely
    // relative bound would be 0.
    const double scale = std::max(1.0, m.norm());
    const Eigen::Vector3d got(w.x, w.y, w.z);
    EXPECT_LE(w.x, w.y);
    EXPECT_LE(w.y, w.z);
    EXPECT_LE((got - ref.eigenvalues()).cwiseAbs().maxCoeff(), 1e-14 * scale) << m;
    const Eigen::Matrix3d v = vectors_of(z);
    EXPECT_LE((v.transpose() * v - Eigen::Matrix3d::Identity()).norm(), 1e-14);
    EXPECT_LE((m * v - v * got.asDiagonal()).norm(), 1e-14 * scale);
    // The largest eigenvector is unique only up to sign, and only while its value stands apart.
    // For {2, 1, 2, 0, 0, 1} the values are 1, 1, 3, so the gap is 2 and the vector is compared;
    // for the identity's multiples the gap is 0 and any direction would do.
    const double gap = ref.eigenvalues()(2) - ref.eigenvalues()(1);
    if (gap > 0) {
        const Eigen::Vector3d e = ref.eigenvectors().col(2);
        const double along = std::min((v.col(2) - e).norm(), (v.col(2) + e).norm());
        EXPECT_LE(along, 1e-10 * scale / gap) << m;
    }
}

TEST(Symmat33Eigen, WorkedCases) {
    const Vek_SquMatrix33 diag{3, 0, 1, 0, 0, 2};
    Vek_Vector3 w{};
    Vek_Matrix33 z{};
    ASSERT_EQ(vek_symmat33_eigen(&diag, &w, &z), 1);
    EXPECT_EQ(Eigen::Vector3d(w.x, w.y, w.z), Eigen::Vector3d(1, 2, 3));
    // Absolute values, because either sign of an eigenvector is valid.
    EXPECT_EQ(vectors_of(z).cwiseAbs(), (Eigen::Matrix3d() << 0, 0, 1, 1, 0, 0, 0, 1, 0).finished());

    const Vek_SquMatrix33 ones{1, 1, 1, 1, 1, 1};
    ASSERT_EQ(vek_symmat33_eigen(&ones, &w, &z), 1);
    EXPECT_NEAR(w.z, 3, 1e-15);
    EXPECT_NEAR(w.x, 0, 1e-15);
    EXPECT_NEAR(w.y, 0, 1e-15);
    const Eigen::Vector3d last(z.xz, z.yz, z.zz);
    EXPECT_LE((last.cwiseAbs() - Eigen::Vector3d::Constant(1 / std::sqrt(3.0))).norm(), 1e-15);

    // Eigenvalues only: the same values.
    Vek_Vector3 only{};
    ASSERT_EQ(vek_symmat33_eigen(&ones, &only, nullptr), 1);
    EXPECT_EQ(only.z, w.z);
}

TEST(Symmat33Eigen, DegenerateAndRandomMatricesAgreeWithEigen) {
    const Vek_SquMatrix33 degenerate[] = {
        {0, 0, 0, 0, 0, 0},  {2, 0, 2, 0, 0, 2},    {1, 1, 1, 1, 1, 1},       {5, 0, -1, 0, 0, 5},
        {2, 1, 2, 0, 0, 1},  {1e-300, 0, 1, 0, 0, 0}, {1e12, 3, 1e-3, -2, 7, 1e6}, {-4, 0, -4, 0, 0, -4}};
    for (const Vek_SquMatrix33& a : degenerate) check_against_eigen(a);
    std::mt19937_64 rng(33);
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> exponent(-8, 8);
    for (int k = 0; k < 100000; ++k) {
        // A power of two from 1/256 to 256 scales without rounding and puts norms on both sides of
        // the tolerance floor.
        const double s = std::ldexp(1.0, exponent(rng));
        const Vek_SquMatrix33 a{s * u(rng), s * u(rng), s * u(rng), s * u(rng), s * u(rng), s * u(rng)};
        check_against_eigen(a);
        if (HasFailure()) break;
    }
}

TEST(Symmat33Eigen, NeedsNoAllocation) {
    const Vek_SquMatrix33 a{4, 1, 3, -2, 0.5, 1};
    Vek_Vector3 w{}, expected{};
    Vek_Matrix33 z{}, expected_z{};
    ASSERT_EQ(vek_symmat33_eigen(&a, &expected, &expected_z), 1);
    vek_detail::set_allocation_failure(1, true);
    const int ok = vek_symmat33_eigen(&a, &w, &z);
    // Switched off before the assertions, since a fatal one would return with the failure setting
    // still on for later tests.
    vek_detail::set_allocation_failure(0);
    ASSERT_EQ(ok, 1);
    // Bytewise, so even a zero of the other sign counts as a difference.
    EXPECT_EQ(std::memcmp(&w, &expected, sizeof w), 0);
    EXPECT_EQ(std::memcmp(&z, &expected_z, sizeof z), 0);
}

TEST(Symmat33Eigen, NonFiniteInputFails) {
    TraceOn trace;
    const Vek_SquMatrix33 a{1, NAN, 1, 0, 0, 1};
    Vek_Vector3 w{};
    EXPECT_EQ(vek_symmat33_eigen(&a, &w, nullptr), 0);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_symmat33_eigen"));
    EXPECT_EQ(trace_entry(1).file, "linalg\\3x3matrix_eigsym");
}

} // namespace
