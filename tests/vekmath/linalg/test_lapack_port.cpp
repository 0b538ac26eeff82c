// The double-precision kernel port: its own edge cases, the tuning query, the blocked LU against the
// reference's pivots and residual, and the row interchanges. Equality with the reference in both precisions
// is in test_lapack_port_twins.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "port_test_support.h"
#include "reference_lapack.h"
#include "vekmath/linalg/lapack_port.h"

namespace {

using Vec = std::vector<double>;
constexpr double kUnit = 1.1102230246251565e-16; // 2^-53

using port_test::minus_one;
using port_test::plain_gemm;

Vec random_values(size_t count, unsigned seed) { return port_test::random_values<double>(count, seed); }

TEST(LapackPort, EdgeCasesOfTheLevelOneRoutines) {
    const double a[] = {3, -3, 1};
    EXPECT_EQ(idamax(3, a, 1), 1); // ties go to the highest position
    // Increment 2 reads 3 and -3 and skips both 9s, so n counts the elements visited, not the
    // array's length. The same tie that gave the later position at increment 1 gives the earlier
    // one here.
    const double b[] = {3, 9, -3, 9};
    EXPECT_EQ(idamax(2, b, 2), 0); // forward scan with another increment
    // A vector of NaNs yields position 0, while a number after a leading NaN wins over it. The
    // empty vector yields 0 as well, which looks like a valid position, so a caller has to test n
    // itself.
    const double nans[] = {NAN, NAN};
    EXPECT_EQ(idamax(2, nans, 1), 0);
    const double nan_first[] = {NAN, 2};
    EXPECT_EQ(idamax(2, nan_first, 1), 1);
    EXPECT_EQ(idamax(0, a, 1), 0);

    double x[] = {1, 0, 2, 0, 3}, y[] = {7, 8, 9};
    dswap(3, x, 2, y, 1);
    EXPECT_EQ(Vec(x, x + 5), (Vec{7, 0, 8, 0, 9}));
    EXPECT_EQ(Vec(y, y + 3), (Vec{1, 2, 3}));

    // Only positions 0 and 2 take part: 10 + 3*1 = 13 and 20 + 3*2 = 26. The 100 between them must
    // survive.
    double u[] = {1, 100, 2}, v[] = {10, 100, 20};
    daxpy(2, 3, u, 2, v, 2);
    EXPECT_EQ(Vec(v, v + 3), (Vec{13, 100, 26}));
    double w[] = {NAN}, z[] = {1};
    daxpy(1, 0, w, 1, z, 1); // no early return for a = 0
    EXPECT_TRUE(std::isnan(z[0]));

    EXPECT_EQ(dnrm2(0, u, 1), 0);
    const double neg[] = {-5};
    EXPECT_EQ(dnrm2(1, neg, 1), 5);
    const double tri[] = {3, 4};
    EXPECT_EQ(dnrm2(2, tri, 1), 5);
    EXPECT_EQ(dlapy2(3, -4), 5);
    EXPECT_EQ(dlapy2(0, -2), 2);
    // The sign argument -0.0 counts as positive, so the result is +2.
    EXPECT_EQ(dsign(2, -0.0), 2);
    EXPECT_EQ(dsign(-2, -1), -2);
}

TEST(LapackPort, EdgeCasesOfTheProducts) {
    const double a[] = {2}, b[] = {3};
    double c[] = {10};
    // 1*10 + (-1)*2*3 = 4. With beta 0 and alpha 2 the next product is 2*2*3 = 12, whatever C held
    // before.
    dgemm(0, 0, 1, 1, 1, -1, a, 1, b, 1, 1, c, 1);
    EXPECT_EQ(c[0], 4);
    double cn[] = {NAN};
    dgemm(0, 0, 1, 1, 1, 2, a, 1, b, 1, 0, cn, 1); // beta 0: C is not read
    EXPECT_EQ(cn[0], 12);
    double y[] = {NAN};
    const double x[] = {1};
    dgemv(0, 1, 1, 1, a, 1, x, 1, 0, y, 1); // beta 0: y is still read
    EXPECT_TRUE(std::isnan(y[0]));
    double t[] = {1, 2};
    // These calls return 0 and t[0] is still 1 afterwards, so no product with a[0] = 2 has been
    // applied to it.
    EXPECT_EQ(dtrmv(0, 0, 0, 1, a, 1, t, 1), 0);
    EXPECT_EQ(dtrmv(1, 1, 0, 1, a, 1, t, 1), 0);
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(dtpmv(1, 1, 0, 0, a, t, 1), 0);
}

TEST(LapackPort, EdgeCasesOfTheFactorisations) {
    // The -7 fill shows which outputs were written. Column 0 is all zero, the tied pivot search
    // picks row 1, and the factorisation stops there, so ipiv[1] keeps its -7. The failing column
    // is 0, hence info is 0 as on success: only the return value tells the two apart.
    int ipiv[2] = {-7, -7}, info = -7;
    double z[] = {0, 0, 1, 2}; // [[0, 1], [0, 2]]
    EXPECT_EQ(dgetf2(2, 2, z, 2, ipiv, &info), 0);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipiv[0], 1);
    EXPECT_EQ(ipiv[1], -7);
    EXPECT_EQ(Vec(z, z + 4), (Vec{0, 0, 1, 2}));

    // The tie between the two 1s goes to row 1, so the rows are swapped and the second pivot is 2
    // - 1*3 = -1. Pivots are 0-based row numbers.
    double tie[] = {1, 1, 2, 3}; // [[1, 2], [1, 3]]
    EXPECT_EQ(dgetf2(2, 2, tie, 2, ipiv, &info), 1);
    EXPECT_EQ(ipiv[0], 1);
    EXPECT_EQ(ipiv[1], 1);

    // A rejected argument returns 0 with info set to minus its 1-based place in the call: m is the
    // first, lda the fourth. For dgesv a leading dimension of 0 is refused even when n is 0.
    EXPECT_EQ(dgetf2(-1, 2, tie, 2, ipiv, &info), 0);
    EXPECT_EQ(info, -1);
    EXPECT_EQ(dgetrf(2, 2, tie, 1, ipiv, &info), 0);
    EXPECT_EQ(info, -4);
    EXPECT_EQ(dgesv(0, 1, tie, 0, ipiv, tie, 1, &info), 0);
    EXPECT_EQ(info, -4);

    // Cholesky: a zero pivot passes only on the last row.
    double semi[] = {4, 2, 1};
    // Packed rows of the lower triangle: sqrt(4) = 2, then 2/2 = 1, then 1 - 1*1 = 0 as the last
    // pivot.
    EXPECT_EQ(dpptrf(1, 2, semi, &info), 1);
    EXPECT_EQ(Vec(semi, semi + 3), (Vec{2, 1, 0}));
    double zero_first[] = {0, 0, 1};
    EXPECT_EQ(dpptrf(1, 2, zero_first, &info), 0);
    EXPECT_EQ(info, 0);
    // The second pivot is 1 - 2*2 = -3. It fails at 0-based row 1, and the offending value is left
    // in its slot.
    double indefinite[] = {1, 2, 1};
    EXPECT_EQ(dpptrf(1, 2, indefinite, &info), 0);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(indefinite[2], -3);
    EXPECT_EQ(dpptrf(0, 2, semi, &info), 0);
    EXPECT_EQ(info, -1);

    // Triangular inverses test the whole diagonal first and leave a failing array as it was.
    double upper[9] = {2, 0, 0, 1, 4, 0, 5, 6, 0};
    const Vec upper_before(upper, upper + 9);
    // The diagonal is 2, 4, 0. For this same matrix dtrtri reports the zero as 3, counting from 1,
    // while dtptri below reports 2, counting from 0, so the two info values cannot be handled
    // alike.
    EXPECT_EQ(dtrtri(1, 0, 3, upper, 3, &info), 0);
    EXPECT_EQ(info, 3);
    EXPECT_EQ(Vec(upper, upper + 9), upper_before);
    double packed[6] = {2, 1, 4, 5, 6, 0};
    EXPECT_EQ(dtptri(1, 0, 3, packed, &info), 0);
    EXPECT_EQ(info, 2);
    EXPECT_EQ(Vec(packed, packed + 6), (Vec{2, 1, 4, 5, 6, 0}));
    double singular_sym[] = {0, 0, 1};
    EXPECT_EQ(dpptri(1, 2, singular_sym, &info), 0);
    EXPECT_EQ(info, 0);
    // A unit diagonal is refused by the packed inverse as a bad second argument.
    EXPECT_EQ(dtptri(1, 1, 1, packed, &info), 0);
    EXPECT_EQ(info, -2);

    // An empty Q is formed without writing anything.
    double q[4] = {1, 2, 3, 4}, tau[2] = {0, 0}, work[4];
    EXPECT_EQ(dorgqr(2, 0, 0, q, 2, tau, work, &info), 1);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(dorglq(0, 2, 0, q, 1, tau, work, &info), 1);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(Vec(q, q + 4), (Vec{1, 2, 3, 4}));
    // Q cannot have more columns than rows, so n = 3 with m = 2 is an error in the second
    // argument.
    EXPECT_EQ(dorgqr(2, 3, 0, q, 2, tau, work, &info), 0);
    EXPECT_EQ(info, -2);

    // With nothing to eliminate the reflector is the identity: tau is 0 and alpha keeps its
    // negative sign.
    double alpha = -3, xs[] = {0, 0};
    EXPECT_EQ(dlarfg(3, &alpha, xs, 1, tau), 1);
    EXPECT_EQ(tau[0], 0);
    EXPECT_EQ(alpha, -3);
}

TEST(LapackPort, TuningQuery) {
    // The name is accepted in either case. The 6 is the length of the name that is looked at,
    // which is why passing 3 further down cuts off the operation.
    EXPECT_EQ(ilaenv(1, "dgetrf", " ", 10, 10, -1, -1, 6, 1), 64);
    EXPECT_EQ(ilaenv(1, "SGETRF", " ", 10, 10, -1, -1, 6), 64);
    EXPECT_EQ(ilaenv(2, "DGETRF", " ", 10, 10, -1, -1, 6), 2);
    EXPECT_EQ(ilaenv(3, "DGETRF", " ", 10, 10, -1, -1, 6), 0);
    EXPECT_EQ(ilaenv(1, "XGETRF", " ", 10, 10, -1, -1, 6), 1);
    EXPECT_EQ(ilaenv(1, "DGETRF", " ", 10, 10, -1, -1, 3), 1); // "DGE   " names no operation
    EXPECT_EQ(ilaenv(9, "DGETRF", " ", 10, 10, -1, -1, 6), -1);
    EXPECT_EQ(ilaenv(0, "DGETRF", " ", 10, 10, -1, -1, 6), -1);
    // 1.6 * min(10, 20) = 16: the smaller dimension decides.
    EXPECT_EQ(ilaenv(6, "DGETRF", " ", 10, 20, -1, -1, 6), 16);
    // These queries are answered even with an empty name and zero sizes.
    EXPECT_EQ(ilaenv(4, "", " ", 0, 0, 0, 0, 0), 6);
    EXPECT_EQ(ilaenv(5, "", " ", 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(ilaenv(7, "", " ", 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(ilaenv(8, "", " ", 0, 0, 0, 0, 0), 50);
}

TEST(LapackPort, BlockedLuMatchesTheReferencePivotsAndResidual) {
    // Both sizes exceed the block size of 64, so the blocked path runs: 100 splits into 64 + 36.
    for (int n : {100, 200}) {
        const int lda = n;
        const Vec A0 = random_values(size_t(n) * n, 80 + n);
        Vec A = A0, R = A0;
        std::vector<int> ip(n), ipr(n);
        int info = -1, info_r = -1;
        ASSERT_EQ(dgetrf(n, n, A.data(), lda, ip.data(), &info), 1);
        dgetrf_(&n, &n, R.data(), &lda, ipr.data(), &info_r);
        // Only the pivots are compared directly. Blocked updates may round differently from the
        // reference's, so the factors are judged by their residual below.
        EXPECT_EQ(ip, minus_one(ipr));
        // ||P*L*U - A|| <= 8n*u*||A|| (Frobenius norms): rebuild L*U, then undo the interchanges.
        Vec L(size_t(n) * n, 0.0), U(size_t(n) * n, 0.0), LU(size_t(n) * n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                if (i > j) L[i + j * n] = A[i + j * n];
                else U[i + j * n] = A[i + j * n];
                if (i == j) L[i + j * n] = 1;
            }
        plain_gemm(0, 0, n, n, n, 1.0, L.data(), n, U.data(), n, 0.0, LU.data(), n);
        // Increment -1 applies the interchanges last to first, which undoes the forward order used
        // while factorising.
        dlaswp(n, LU.data(), n, 0, n - 1, ip.data(), -1);
        double diff = 0, norm = 0;
        for (size_t e = 0; e < A0.size(); ++e) {
            diff += (LU[e] - A0[e]) * (LU[e] - A0[e]);
            norm += A0[e] * A0[e];
        }
        EXPECT_LE(std::sqrt(diff), 8 * n * kUnit * std::sqrt(norm));
    }
    // A vanishing column past the first panel fails with its 0-based position.
    const int n = 100;
    Vec A = random_values(size_t(n) * n, 90);
    // A zero column stays exactly zero under swaps and eliminations, so the failure comes at
    // column 70. That is step 6 of the second panel, and info must include the panel's start: 64 +
    // 6.
    for (int i = 0; i < n; ++i) A[i + 70 * n] = 0;
    std::vector<int> ip(n);
    int info = -1;
    EXPECT_EQ(dgetrf(n, n, A.data(), n, ip.data(), &info), 0);
    EXPECT_EQ(info, 70);
}

TEST(LapackPort, SolveAndRowInterchanges) {
    // dgesv on a 3x3 system with a known solution.
    double a[] = {2, 1, 1, 1, 3, 2, 1, 0, 0}; // columns
    double b[] = {4, 5, 6};                   // A * (8, -1, -11) = (4, 5, 6)
    int ip[3], info = -1;
    ASSERT_EQ(dgesv(3, 1, a, 3, ip, b, 3, &info), 1);
    EXPECT_NEAR(b[0], 8, 1e-12);
    EXPECT_NEAR(b[1], -1, 1e-12);
    EXPECT_NEAR(b[2], -11, 1e-12);
    // Eliminating the first column leaves 1 - 1*1 = 0 as the second pivot, so info is 1.
    double singular[] = {1, 1, 1, 1};
    double rhs[] = {1, 1};
    EXPECT_EQ(dgesv(2, 1, singular, 2, ip, rhs, 2, &info), 0);
    EXPECT_EQ(info, 1);

    // Rows 0 and 1 interchanged by increment: 1 forwards, -1 backwards, 2 reading every other pivot, 0 nothing.
    struct Case { int incx; std::vector<int> ipiv; Vec want; };
    // Forwards, 0<->2 gives 2,1,0 and 1<->2 then gives 2,0,1. Backwards, 1<->2 comes first, giving
    // 0,2,1, and 0<->2 then gives 1,2,0. With increment 2 the pivots are entries 0 and 2 of the
    // list, so the 9, which would be out of range as a row, must not be used.
    for (const Case& c : {Case{1, {2, 2}, {2, 0, 1}}, Case{-1, {2, 2}, {1, 2, 0}}, Case{2, {2, 9, 1}, {2, 1, 0}},
                          Case{0, {2, 2}, {0, 1, 2}}}) {
        double rows[] = {0, 1, 2};
        dlaswp(1, rows, 3, 0, 1, c.ipiv.data(), c.incx);
        EXPECT_EQ(Vec(rows, rows + 3), c.want) << "increment " << c.incx;
    }
}

} // namespace
