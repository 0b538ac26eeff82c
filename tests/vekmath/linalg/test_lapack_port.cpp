// The double-precision kernel port: its own edge cases, and equality with the reference BLAS/LAPACK 3.11 on
// finite normal-range data without pivot ties (our pivots and failure rows are the reference's minus 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "reference_lapack.h"
#include "vekmath/linalg/lapack_port.h"

namespace {

using Vec = std::vector<double>;
constexpr double kUnit = 1.1102230246251565e-16; // 2^-53

Vec random_values(size_t count, unsigned seed, double lo = -1, double hi = 1) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    Vec v(count);
    for (double& x : v) x = u(gen);
    return v;
}

// A well-conditioned n x n matrix (random plus n on the diagonal), column-major with leading dimension ld.
Vec dominant(int n, int ld, unsigned seed) {
    Vec a = random_values(size_t(ld) * n, seed);
    for (int i = 0; i < n; ++i) a[i + size_t(i) * ld] += n;
    return a;
}

// Packed lower triangle of a symmetric positive definite matrix.
Vec packed_spd(int n, unsigned seed) {
    Vec ap = random_values(size_t(n) * (n + 1) / 2, seed);
    for (int i = 0; i < n; ++i) ap[size_t(i) * (i + 1) / 2 + i] = n + 1.0;
    return ap;
}

std::vector<int> minus_one(std::vector<int> p) {
    for (int& v : p) --v;
    return p;
}

const char* tr(int flag) { return flag ? "T" : "N"; }

TEST(LapackPort, EdgeCasesOfTheLevelOneRoutines) {
    const double a[] = {3, -3, 1};
    EXPECT_EQ(idamax(3, a, 1), 1); // ties go to the highest position
    const double b[] = {3, 9, -3, 9};
    EXPECT_EQ(idamax(2, b, 2), 0); // forward scan with another increment
    const double nans[] = {NAN, NAN};
    EXPECT_EQ(idamax(2, nans, 1), 0);
    const double nan_first[] = {NAN, 2};
    EXPECT_EQ(idamax(2, nan_first, 1), 1);
    EXPECT_EQ(idamax(0, a, 1), 0);

    double x[] = {1, 0, 2, 0, 3}, y[] = {7, 8, 9};
    dswap(3, x, 2, y, 1);
    EXPECT_EQ(Vec(x, x + 5), (Vec{7, 0, 8, 0, 9}));
    EXPECT_EQ(Vec(y, y + 3), (Vec{1, 2, 3}));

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
    EXPECT_EQ(dsign(2, -0.0), 2);
    EXPECT_EQ(dsign(-2, -1), -2);
}

TEST(LapackPort, EdgeCasesOfTheProducts) {
    const double a[] = {2}, b[] = {3};
    double c[] = {10};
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
    EXPECT_EQ(dtrmv(0, 0, 0, 1, a, 1, t, 1), 0);
    EXPECT_EQ(dtrmv(1, 1, 0, 1, a, 1, t, 1), 0);
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(dtpmv(1, 1, 0, 0, a, t, 1), 0);
}

TEST(LapackPort, EdgeCasesOfTheFactorisations) {
    int ipiv[2] = {-7, -7}, info = -7;
    double z[] = {0, 0, 1, 2}; // [[0, 1], [0, 2]]
    EXPECT_EQ(dgetf2(2, 2, z, 2, ipiv, &info), 0);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipiv[0], 1);
    EXPECT_EQ(ipiv[1], -7);
    EXPECT_EQ(Vec(z, z + 4), (Vec{0, 0, 1, 2}));

    double tie[] = {1, 1, 2, 3}; // [[1, 2], [1, 3]]
    EXPECT_EQ(dgetf2(2, 2, tie, 2, ipiv, &info), 1);
    EXPECT_EQ(ipiv[0], 1);
    EXPECT_EQ(ipiv[1], 1);

    EXPECT_EQ(dgetf2(-1, 2, tie, 2, ipiv, &info), 0);
    EXPECT_EQ(info, -1);
    EXPECT_EQ(dgetrf(2, 2, tie, 1, ipiv, &info), 0);
    EXPECT_EQ(info, -4);
    EXPECT_EQ(dgesv(0, 1, tie, 0, ipiv, tie, 1, &info), 0);
    EXPECT_EQ(info, -4);

    // Cholesky: a zero pivot passes only on the last row.
    double semi[] = {4, 2, 1};
    EXPECT_EQ(dpptrf(1, 2, semi, &info), 1);
    EXPECT_EQ(Vec(semi, semi + 3), (Vec{2, 1, 0}));
    double zero_first[] = {0, 0, 1};
    EXPECT_EQ(dpptrf(1, 2, zero_first, &info), 0);
    EXPECT_EQ(info, 0);
    double indefinite[] = {1, 2, 1};
    EXPECT_EQ(dpptrf(1, 2, indefinite, &info), 0);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(indefinite[2], -3);
    EXPECT_EQ(dpptrf(0, 2, semi, &info), 0);
    EXPECT_EQ(info, -1);

    // Triangular inverses test the whole diagonal first and leave a failing array as it was.
    double upper[9] = {2, 0, 0, 1, 4, 0, 5, 6, 0};
    const Vec upper_before(upper, upper + 9);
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
    EXPECT_EQ(dtptri(1, 1, 1, packed, &info), 0);
    EXPECT_EQ(info, -2);

    double q[4] = {1, 2, 3, 4}, tau[2] = {0, 0}, work[4];
    EXPECT_EQ(dorgqr(2, 0, 0, q, 2, tau, work, &info), 0);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(dorglq(0, 2, 0, q, 1, tau, work, &info), 0);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(dorgqr(2, 3, 0, q, 2, tau, work, &info), 0);
    EXPECT_EQ(info, -2);

    double alpha = -3, xs[] = {0, 0};
    EXPECT_EQ(dlarfg(3, &alpha, xs, 1, tau), 1);
    EXPECT_EQ(tau[0], 0);
    EXPECT_EQ(alpha, -3);
}

TEST(LapackPort, TuningQuery) {
    EXPECT_EQ(ilaenv(1, "dgetrf", " ", 10, 10, -1, -1, 6, 1), 64);
    EXPECT_EQ(ilaenv(1, "SGETRF", " ", 10, 10, -1, -1, 6), 64);
    EXPECT_EQ(ilaenv(2, "DGETRF", " ", 10, 10, -1, -1, 6), 2);
    EXPECT_EQ(ilaenv(3, "DGETRF", " ", 10, 10, -1, -1, 6), 0);
    EXPECT_EQ(ilaenv(1, "XGETRF", " ", 10, 10, -1, -1, 6), 1);
    EXPECT_EQ(ilaenv(1, "DGETRF", " ", 10, 10, -1, -1, 3), 1); // "DGE   " names no operation
    EXPECT_EQ(ilaenv(9, "DGETRF", " ", 10, 10, -1, -1, 6), -1);
    EXPECT_EQ(ilaenv(0, "DGETRF", " ", 10, 10, -1, -1, 6), -1);
    EXPECT_EQ(ilaenv(6, "DGETRF", " ", 10, 20, -1, -1, 6), 16);
    EXPECT_EQ(ilaenv(4, "", " ", 0, 0, 0, 0, 0), 6);
    EXPECT_EQ(ilaenv(5, "", " ", 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(ilaenv(7, "", " ", 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(ilaenv(8, "", " ", 0, 0, 0, 0, 0), 50);
}

TEST(LapackPort, LevelOneAndTwoEqualTheReference) {
    const int n = 37;
    for (int incx : {1, 2}) {
        for (int incy : {1, 3}) {
            const Vec x = random_values(size_t(n) * 3, 1), y0 = random_values(size_t(n) * 3, 2);
            Vec y = y0, r = y0;
            dcopy(n, x.data(), incx, y.data(), incy);
            dcopy_(&n, x.data(), &incx, r.data(), &incy);
            EXPECT_EQ(y, r);
            Vec xs = x, ys = y0, xr = x, yr = y0;
            dswap(n, xs.data(), incx, ys.data(), incy);
            dswap_(&n, xr.data(), &incx, yr.data(), &incy);
            EXPECT_EQ(xs, xr);
            EXPECT_EQ(ys, yr);
            const double a = -0.37;
            y = y0, r = y0;
            dscal(n, a, y.data(), incy);
            dscal_(&n, &a, r.data(), &incy);
            EXPECT_EQ(y, r);
            for (double f : {a, 1.0}) {
                y = y0, r = y0;
                daxpy(n, f, x.data(), incx, y.data(), incy);
                daxpy_(&n, &f, x.data(), &incx, r.data(), &incy);
                EXPECT_EQ(y, r);
            }
            EXPECT_EQ(ddot(n, x.data(), incx, y0.data(), incy), ddot_(&n, x.data(), &incx, y0.data(), &incy));
            EXPECT_EQ(dnrm2(n, x.data(), incx), dnrm2_(&n, x.data(), &incx));
        }
    }
    const double p = 0.3, q = -1.7;
    EXPECT_EQ(dlapy2(p, q), dlapy2_(&p, &q));

    const int m = 13, cols = 11, lda = 15;
    const Vec A = random_values(size_t(lda) * cols, 3), x = random_values(2 * 13, 4), y0 = random_values(2 * 13, 5);
    for (int trans : {0, 1}) {
        for (double beta : {0.0, 0.5, 1.0}) {
            const double alpha = 1.25;
            Vec y = y0, r = y0;
            dgemv(trans, m, cols, alpha, A.data(), lda, x.data(), 2, beta, y.data(), 2);
            const int two = 2;
            dgemv_(tr(trans), &m, &cols, &alpha, A.data(), &lda, x.data(), &two, &beta, r.data(), &two, 1);
            EXPECT_EQ(y, r) << "trans " << trans << " beta " << beta;
        }
    }
    for (double alpha : {1.0, -0.75}) {
        Vec g = A, gr = A;
        dger(m, cols, alpha, x.data(), 1, y0.data(), 2, g.data(), lda);
        const int one = 1, two = 2;
        dger_(&m, &cols, &alpha, x.data(), &one, y0.data(), &two, gr.data(), &lda);
        EXPECT_EQ(g, gr);
    }

    const int k = 9;
    const Vec ap = packed_spd(k, 6);
    const int one = 1;
    {
        Vec s = ap, sr = ap;
        const double alpha = -0.5;
        dspr(1, k, alpha, x.data(), 1, s.data());
        dspr_("U", &k, &alpha, x.data(), &one, sr.data(), 1);
        EXPECT_EQ(s, sr);
        Vec y = y0, r = y0;
        const double beta = 0.25;
        dspmv(1, k, alpha, ap.data(), x.data(), 1, beta, y.data(), 1);
        dspmv_("U", &k, &alpha, ap.data(), x.data(), &one, &beta, r.data(), &one, 1);
        EXPECT_EQ(y, r);
    }
    for (int notrans : {0, 1}) {
        // Our L*y = x is the reference's U'*y = x on the same array, and L'*y = x its U*y = x.
        const char* ref_trans = notrans ? "T" : "N";
        Vec v = y0, vr = y0;
        dtpsv(1, notrans, 0, k, ap.data(), v.data(), 1);
        dtpsv_("U", ref_trans, "N", &k, ap.data(), vr.data(), &one, 1, 1, 1);
        EXPECT_EQ(v, vr) << "tpsv notrans " << notrans;
        v = y0, vr = y0;
        dtpmv(1, notrans, 0, k, ap.data(), v.data(), 1);
        dtpmv_("U", ref_trans, "N", &k, ap.data(), vr.data(), &one, 1, 1, 1);
        EXPECT_EQ(v, vr) << "tpmv notrans " << notrans;
    }
}

// A plain transcription of the product's loops, for the bits.
void plain_gemm(int ta, int tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
                double beta, double* c, int ldc) {
    for (int j = n - 1; j >= 0; --j)
        for (int i = m - 1; i >= 0; --i) {
            double s = 0;
            for (int l = k - 1; l >= 0; --l)
                s = s + (ta ? a[l + i * lda] : a[i + l * lda]) * (tb ? b[j + l * ldb] : b[l + j * ldb]);
            double& e = c[i + j * ldc];
            e = beta == 0 ? alpha * s : beta * e + alpha * s;
        }
}

TEST(LapackPort, GemmGivesTheTranscribedLoopsAndStaysNearTheReference) {
    struct Shape { int m, n, k; };
    for (Shape s : {Shape{1, 1, 1}, Shape{7, 5, 3}, Shape{17, 13, 29}, Shape{64, 33, 100}, Shape{9, 8, 0}}) {
        for (int ta : {0, 1}) {
            for (int tb : {0, 1}) {
                for (double beta : {0.0, 1.0, -0.5}) {
                    const int lda = (ta ? s.k : s.m) + 2, ldb = (tb ? s.n : s.k) + 1, ldc = s.m + 3;
                    const Vec A = random_values(size_t(lda) * std::max(ta ? s.m : s.k, 1), 10);
                    const Vec B = random_values(size_t(ldb) * std::max(tb ? s.k : s.n, 1), 11);
                    const Vec C0 = random_values(size_t(ldc) * s.n, 12);
                    const double alpha = 1.5;
                    Vec C = C0, P = C0, R = C0;
                    dgemm(ta, tb, s.m, s.n, s.k, alpha, A.data(), lda, B.data(), ldb, beta, C.data(), ldc);
                    plain_gemm(ta, tb, s.m, s.n, s.k, alpha, A.data(), lda, B.data(), ldb, beta, P.data(), ldc);
                    ASSERT_EQ(std::memcmp(C.data(), P.data(), C.size() * sizeof(double)), 0)
                        << s.m << "x" << s.n << "x" << s.k << " ta " << ta << " tb " << tb << " beta " << beta;
                    dgemm_(tr(ta), tr(tb), &s.m, &s.n, &s.k, &alpha, A.data(), &lda, B.data(), &ldb, &beta, R.data(),
                           &ldc, 1, 1);
                    // Error bound of a length-k sum: 2k*u*(|alpha||A||B| + |beta||C|) per element.
                    for (int j = 0; j < s.n; ++j)
                        for (int i = 0; i < s.m; ++i) {
                            double bound = 0;
                            for (int l = 0; l < s.k; ++l)
                                bound += std::fabs(ta ? A[l + i * lda] : A[i + l * lda]) *
                                         std::fabs(tb ? B[j + l * ldb] : B[l + j * ldb]);
                            bound = 2 * (s.k + 1) * kUnit * (std::fabs(alpha) * bound + std::fabs(beta * C0[i + j * ldc]));
                            ASSERT_LE(std::fabs(C[i + j * ldc] - R[i + j * ldc]), bound);
                        }
                }
            }
        }
    }
    // alpha 0: C becomes 0 (beta 0, A and B not read) or beta*C.
    Vec C = {1, NAN};
    dgemm(0, 0, 2, 1, 1, 0, nullptr, 2, nullptr, 1, 0, C.data(), 2);
    EXPECT_EQ(C, (Vec{0, 0}));
}

TEST(LapackPort, TrsmEqualsTheReferenceInAllSixteenCases) {
    const int m = 11, n = 7, lda = 14, ldb = 12;
    for (int side : {0, 1}) {
        for (int uplo : {0, 1}) {
            for (int ta : {0, 1}) {
                for (int diag : {0, 1}) {
                    const int na = side ? n : m;
                    Vec A = dominant(na, lda, 20);
                    A[3 + 2 * lda] = 0; // a zero multiplier below and above the diagonal
                    A[2 + 3 * lda] = 0;
                    Vec B = random_values(size_t(ldb) * n, 21), R = B;
                    B[4] = 0, R[4] = 0;
                    const double alpha = 0.75;
                    dtrsm(side, uplo, ta, diag, m, n, alpha, A.data(), lda, B.data(), ldb);
                    dtrsm_(side ? "R" : "L", uplo ? "U" : "L", tr(ta), diag ? "U" : "N", &m, &n, &alpha, A.data(),
                           &lda, R.data(), &ldb, 1, 1, 1, 1);
                    EXPECT_EQ(B, R) << "side " << side << " uplo " << uplo << " trans " << ta << " diag " << diag;
                }
            }
        }
    }
    Vec B = {1, 2};
    const double a = 3;
    dtrsm(0, 0, 0, 0, 2, 1, 0, &a, 2, B.data(), 2);
    EXPECT_EQ(B, (Vec{0, 0}));
    EXPECT_EQ(dtrsm(0, 0, 0, 0, 2, 0, 1, &a, 2, B.data(), 2), 0);
}

TEST(LapackPort, LuSolveAndInverseEqualTheReference) {
    for (int n : {1, 2, 5, 23, 64}) {
        for (int m : {n, n + 3}) {
            const int lda = m + 1;
            const Vec A0 = random_values(size_t(lda) * n, 30 + n);
            Vec A = A0, R = A0;
            std::vector<int> ip(n), ipr(n);
            int info = -1, info_r = -1;
            ASSERT_EQ(dgetf2(m, n, A.data(), lda, ip.data(), &info), 1);
            dgetf2_(&m, &n, R.data(), &lda, ipr.data(), &info_r);
            ASSERT_EQ(info_r, 0);
            EXPECT_EQ(A, R) << m << "x" << n;
            EXPECT_EQ(ip, minus_one(ipr));
            if (m != n) continue;

            Vec F = A0;
            std::vector<int> ipf(n);
            EXPECT_EQ(dgetrf(n, n, F.data(), lda, ipf.data(), &info), 1); // unblocked up to 64: getf2's bits
            EXPECT_EQ(F, A);
            EXPECT_EQ(ipf, ip);

            for (int trans : {0, 1}) {
                const int nrhs = 3, ldb = n + 2;
                Vec B = random_values(size_t(ldb) * nrhs, 40), Br = B;
                ASSERT_EQ(dgetrs(trans, n, nrhs, A.data(), lda, ip.data(), B.data(), ldb, &info), 1);
                dgetrs_(tr(trans), &n, &nrhs, R.data(), &lda, ipr.data(), Br.data(), &ldb, &info_r, 1);
                EXPECT_EQ(B, Br) << "trans " << trans;
            }
            Vec work(n), work_r(n);
            ASSERT_EQ(dgetri(n, A.data(), lda, ip.data(), work.data(), n, &info), 1);
            dgetri_(&n, R.data(), &lda, ipr.data(), work_r.data(), &n, &info_r);
            EXPECT_EQ(A, R) << "inverse " << n;
        }
    }
}

TEST(LapackPort, FailingPivotsAreTheReferencesMinusOne) {
    const int n = 6, lda = 6;
    Vec A = random_values(36, 50), R;
    for (int i = 0; i < n; ++i) A[i + 3 * lda] = 0; // column 3 vanishes
    R = A;
    std::vector<int> ip(n), ipr(n);
    int info = 0, info_r = 0;
    EXPECT_EQ(dgetf2(n, n, A.data(), lda, ip.data(), &info), 0);
    dgetf2_(&n, &n, R.data(), &lda, ipr.data(), &info_r);
    EXPECT_EQ(info, info_r - 1);

    Vec ap = packed_spd(5, 51), apr;
    ap[3 * 4 / 2 + 3] = -50; // row 3's pivot negative
    apr = ap;
    EXPECT_EQ(dpptrf(1, 5, ap.data(), &info), 0);
    const int five = 5;
    dpptrf_("U", &five, apr.data(), &info_r, 1);
    EXPECT_EQ(info, info_r - 1);
    EXPECT_EQ(ap, apr);
}

TEST(LapackPort, TriangularAndPackedInversesEqualTheReference) {
    for (int n : {1, 4, 19}) {
        const int lda = n + 2;
        Vec U = dominant(n, lda, 60), R = U;
        int info = -5, info_r = -5;
        for (int diag : {0, 1}) {
            Vec u = U, r = R;
            ASSERT_EQ(dtrtri(1, diag, n, u.data(), lda, &info), 1);
            dtrti2_("U", diag ? "U" : "N", &n, r.data(), &lda, &info_r, 1, 1);
            EXPECT_EQ(u, r) << n << " diag " << diag;
        }
        const Vec ap = packed_spd(n, 61);
        Vec p = ap, pr = ap;
        ASSERT_EQ(dpptrf(1, n, p.data(), &info), 1);
        dpptrf_("U", &n, pr.data(), &info_r, 1);
        ASSERT_EQ(info_r, 0);
        EXPECT_EQ(p, pr);
        Vec t = p, tr_ = pr;
        ASSERT_EQ(dtptri(1, 0, n, t.data(), &info), 1);
        dtptri_("U", "N", &n, tr_.data(), &info_r, 1, 1);
        EXPECT_EQ(t, tr_);
        ASSERT_EQ(dpptri(1, n, p.data(), &info), 1);
        dpptri_("U", &n, pr.data(), &info_r, 1);
        EXPECT_EQ(p, pr);
    }
}

TEST(LapackPort, ReflectionsEqualTheReference) {
    const int one = 1;
    for (int n : {2, 9}) {
        for (int inc : {1, 3}) {
            Vec x = random_values(size_t(n) * inc, 70), xr = x;
            double alpha = 0.3, alpha_r = 0.3, tau = 0, tau_r = 0;
            dlarfg(n, &alpha, x.data(), inc, &tau);
            dlarfg_(&n, &alpha_r, xr.data(), &inc, &tau_r);
            EXPECT_EQ(alpha, alpha_r);
            EXPECT_EQ(tau, tau_r);
            EXPECT_EQ(x, xr);
        }
    }
    const int m = 8, n = 6, ldc = 9;
    for (int side : {0, 1}) {
        const int len = side ? n : m;
        const Vec v = random_values(size_t(len), 71);
        Vec C = random_values(size_t(ldc) * n, 72), R = C, work(std::max(m, n)), work_r(std::max(m, n));
        const double tau = 1.3;
        dlarf(side, m, n, v.data(), 1, tau, C.data(), ldc, work.data());
        dlarf_(side ? "R" : "L", &m, &n, v.data(), &one, &tau, R.data(), &ldc, work_r.data(), 1);
        EXPECT_EQ(C, R) << "side " << side;
    }
    struct Shape { int m, n; };
    for (Shape s : {Shape{7, 4}, Shape{4, 7}, Shape{6, 6}, Shape{1, 3}}) {
        const int lda = s.m + 1, k = std::min(s.m, s.n);
        const Vec A0 = random_values(size_t(lda) * s.n, 73);
        Vec work(std::max(s.m, s.n)), work_r(work.size()), tau(k), tau_r(k);
        int info = -1, info_r = -1;

        Vec A = A0, R = A0;
        ASSERT_EQ(dgeqrf(s.m, s.n, A.data(), lda, tau.data(), work.data(), &info), 1);
        dgeqr2_(&s.m, &s.n, R.data(), &lda, tau_r.data(), work_r.data(), &info_r);
        EXPECT_EQ(A, R);
        EXPECT_EQ(tau, tau_r);
        if (s.m >= s.n) {
            ASSERT_EQ(dorgqr(s.m, s.n, k, A.data(), lda, tau.data(), work.data(), &info), 1);
            dorg2r_(&s.m, &s.n, &k, R.data(), &lda, tau_r.data(), work_r.data(), &info_r);
            EXPECT_EQ(A, R) << "Q of " << s.m << "x" << s.n;
        }

        A = A0, R = A0;
        ASSERT_EQ(dgelqf(s.m, s.n, A.data(), lda, tau.data(), work.data(), &info), 1);
        dgelq2_(&s.m, &s.n, R.data(), &lda, tau_r.data(), work_r.data(), &info_r);
        EXPECT_EQ(A, R);
        EXPECT_EQ(tau, tau_r);
        if (s.n >= s.m) {
            ASSERT_EQ(dorglq(s.m, s.n, k, A.data(), lda, tau.data(), work.data(), &info), 1);
            dorgl2_(&s.m, &s.n, &k, R.data(), &lda, tau_r.data(), work_r.data(), &info_r);
            EXPECT_EQ(A, R) << "Q of " << s.m << "x" << s.n;
        }
    }
}

TEST(LapackPort, BlockedLuMatchesTheReferencePivotsAndResidual) {
    for (int n : {100, 200}) {
        const int lda = n;
        const Vec A0 = random_values(size_t(n) * n, 80 + n);
        Vec A = A0, R = A0;
        std::vector<int> ip(n), ipr(n);
        int info = -1, info_r = -1;
        ASSERT_EQ(dgetrf(n, n, A.data(), lda, ip.data(), &info), 1);
        dgetrf_(&n, &n, R.data(), &lda, ipr.data(), &info_r);
        EXPECT_EQ(ip, minus_one(ipr));
        // ||P*L*U - A|| <= 8n*u*||A|| (Frobenius norms): rebuild L*U, then undo the interchanges.
        Vec L(size_t(n) * n, 0.0), U(size_t(n) * n, 0.0), LU(size_t(n) * n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                if (i > j) L[i + j * n] = A[i + j * n];
                else U[i + j * n] = A[i + j * n];
                if (i == j) L[i + j * n] = 1;
            }
        plain_gemm(0, 0, n, n, n, 1, L.data(), n, U.data(), n, 0, LU.data(), n);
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
    double singular[] = {1, 1, 1, 1};
    double rhs[] = {1, 1};
    EXPECT_EQ(dgesv(2, 1, singular, 2, ip, rhs, 2, &info), 0);
    EXPECT_EQ(info, 1);

    // Rows 0 and 1 interchanged by increment: 1 forwards, -1 backwards, 2 reading every other pivot, 0 nothing.
    struct Case { int incx; std::vector<int> ipiv; Vec want; };
    for (const Case& c : {Case{1, {2, 2}, {2, 0, 1}}, Case{-1, {2, 2}, {1, 2, 0}}, Case{2, {2, 9, 1}, {2, 1, 0}},
                          Case{0, {2, 2}, {0, 1, 2}}}) {
        double rows[] = {0, 1, 2};
        dlaswp(1, rows, 3, 0, 1, c.ipiv.data(), c.incx);
        EXPECT_EQ(Vec(rows, rows + 3), c.want) << "increment " << c.incx;
    }
}

} // namespace
