// The kernel port in both precisions against the reference BLAS/LAPACK 3.11 of the same precision, on
// finite normal-range data without pivot ties, the norms and reflectors at the ends of the range, and lapy2 and
// larfg on infinities and NaNs: equal values (our pivots and failure rows are the reference's minus 1), and for the
// product the bits of its transcribed loops within the rounding bound of the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

#include "port_test_support.h"
#include "reference_lapack.h"
#include "vekmath/linalg/lapack_port.h"
#include "vekmath/linalg/lapack_port_f.h"
#include "vekmath/linalg/symmetric_eigen_f.h"

#include <Eigen/Dense>

namespace {

using port_test::dominant;
using port_test::minus_one;
using port_test::packed_spd;
using port_test::plain_gemm;
using port_test::random_values;
using port_test::tr;

// Each precision's port routine and its reference twin.
template <class T> struct Kit;
// Declares two members per routine, such as copy and ref_copy, so that a test written once against
// Kit<T> calls the port and its reference in either precision. The port takes its scalars by value
// and the reference takes them by address.
#define KIT_PAIR(g, port, ref) static constexpr auto g = port; static constexpr auto ref_##g = ref;
// Pairs follow the arithmetic, not the names: the inverse, QR and LQ routines are set against the
// unblocked dtrti2_, dgeqr2_, dgelq2_, dorg2r_ and dorgl2_. A blocked reference groups its updates
// differently and could round differently, which would break the tests for equality.
template <> struct Kit<double> {
    // Half the spacing of doubles just above 1, the largest relative error of one rounded
    // operation in the normal range. The error bounds below are multiples of it.
    static constexpr double unit = 0x1p-53;
    KIT_PAIR(copy, dcopy, dcopy_) KIT_PAIR(swap, dswap, dswap_) KIT_PAIR(scal, dscal, dscal_)
    KIT_PAIR(axpy, daxpy, daxpy_) KIT_PAIR(dot, ddot, ddot_) KIT_PAIR(nrm2, dnrm2, dnrm2_)
    KIT_PAIR(lapy2, dlapy2, dlapy2_) KIT_PAIR(gemv, dgemv, dgemv_) KIT_PAIR(ger, dger, dger_)
    KIT_PAIR(spr, dspr, dspr_) KIT_PAIR(spmv, dspmv, dspmv_) KIT_PAIR(tpsv, dtpsv, dtpsv_)
    KIT_PAIR(tpmv, dtpmv, dtpmv_) KIT_PAIR(gemm, dgemm, dgemm_) KIT_PAIR(trsm, dtrsm, dtrsm_)
    KIT_PAIR(getf2, dgetf2, dgetf2_) KIT_PAIR(getrf, dgetrf, dgetrf_) KIT_PAIR(getrs, dgetrs, dgetrs_)
    KIT_PAIR(getri, dgetri, dgetri_) KIT_PAIR(trtri, dtrtri, dtrti2_) KIT_PAIR(pptrf, dpptrf, dpptrf_)
    KIT_PAIR(pptri, dpptri, dpptri_) KIT_PAIR(tptri, dtptri, dtptri_) KIT_PAIR(larfg, dlarfg, dlarfg_)
    KIT_PAIR(larf, dlarf, dlarf_) KIT_PAIR(geqrf, dgeqrf, dgeqr2_) KIT_PAIR(gelqf, dgelqf, dgelq2_)
    KIT_PAIR(orgqr, dorgqr, dorg2r_) KIT_PAIR(orglq, dorglq, dorgl2_)
};
// Here several port routines carry the unblocked names themselves (strti2, sgeqr2, sorg2r), but
// they sit under the same member names as in double, so the tests need no special case.
template <> struct Kit<float> {
    static constexpr float unit = 0x1p-24f;
    KIT_PAIR(copy, scopy, scopy_) KIT_PAIR(swap, sswap, sswap_) KIT_PAIR(scal, sscal, sscal_)
    KIT_PAIR(axpy, saxpy, saxpy_) KIT_PAIR(dot, sdot, sdot_) KIT_PAIR(nrm2, snrm2, snrm2_)
    KIT_PAIR(lapy2, slapy2, slapy2_) KIT_PAIR(gemv, sgemv, sgemv_) KIT_PAIR(ger, sger, sger_)
    KIT_PAIR(spr, sspr, sspr_) KIT_PAIR(spmv, sspmv, sspmv_) KIT_PAIR(tpsv, stpsv, stpsv_)
    KIT_PAIR(tpmv, stpmv, stpmv_) KIT_PAIR(gemm, sgemm, sgemm_) KIT_PAIR(trsm, strsm, strsm_)
    KIT_PAIR(getf2, sgetf2, sgetf2_) KIT_PAIR(getrf, sgetrf, sgetrf_) KIT_PAIR(getrs, sgetrs, sgetrs_)
    KIT_PAIR(getri, sgetri, sgetri_) KIT_PAIR(trtri, strti2, strti2_) KIT_PAIR(pptrf, spptrf, spptrf_)
    KIT_PAIR(pptri, spptri, spptri_) KIT_PAIR(tptri, stptri, stptri_) KIT_PAIR(larfg, slarfg, slarfg_)
    KIT_PAIR(larf, slarf, slarf_) KIT_PAIR(geqrf, sgeqr2, sgeqr2_) KIT_PAIR(gelqf, sgelq2, sgelq2_)
    KIT_PAIR(orgqr, sorg2r, sorg2r_) KIT_PAIR(orglq, sorgl2, sorgl2_)
};
#undef KIT_PAIR

// Holds no state; it only carries the type parameter, so each typed test runs once with double and
// once with float.
template <class T> class PortTwins : public testing::Test {};
typedef testing::Types<double, float> Precisions;
TYPED_TEST_SUITE(PortTwins, Precisions);

// A plain transcription of the product's loops, for the bits.
TYPED_TEST(PortTwins, LevelOneAndTwoEqualTheReference) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::vector<T> V;
    // 37 is not a multiple of 3, 4, 5 or 7, so a loop unrolled by one of these steps has a
    // remainder to handle too.
    const int n = 37;
    for (int incx : {1, 2}) {
        for (int incy : {1, 3}) {
            // Three times n elements cover the widest stride: the last one visited is 36*3 = 108
            // of 111.
            const V x = random_values<T>(size_t(n) * 3, 1), y0 = random_values<T>(size_t(n) * 3, 2);
            V y = y0, r = y0;
            K::copy(n, x.data(), incx, y.data(), incy);
            K::ref_copy(&n, x.data(), &incx, r.data(), &incy);
            // Whole arrays are compared, gaps included, so a write between the strided elements
            // would show up. Vector equality treats 0 and -0 as equal and fails on any NaN, which
            // is why the data here is finite.
            EXPECT_EQ(y, r);
            V xs = x, ys = y0, xr = x, yr = y0;
            K::swap(n, xs.data(), incx, ys.data(), incy);
            K::ref_swap(&n, xr.data(), &incx, yr.data(), &incy);
            EXPECT_EQ(xs, xr);
            EXPECT_EQ(ys, yr);
            const T a = -0.37;
            y = y0, r = y0;
            K::scal(n, a, y.data(), incy);
            K::ref_scal(&n, &a, r.data(), &incy);
            EXPECT_EQ(y, r);
            for (T f : {a, T(1)}) {
                y = y0, r = y0;
                K::axpy(n, f, x.data(), incx, y.data(), incy);
                K::ref_axpy(&n, &f, x.data(), &incx, r.data(), &incy);
                EXPECT_EQ(y, r);
            }
            EXPECT_EQ(K::dot(n, x.data(), incx, y0.data(), incy), K::ref_dot(&n, x.data(), &incx, y0.data(), &incy));
            EXPECT_EQ(K::nrm2(n, x.data(), incx), K::ref_nrm2(&n, x.data(), &incx));
        }
    }
    const T p = 0.3, q = -1.7;
    EXPECT_EQ(K::lapy2(p, q), K::ref_lapy2(&p, &q));

    // Rows, columns and leading dimension all differ, so a mix-up between them changes the result.
    // The vectors hold 2*13 elements, enough for the longer side at increment 2 whether or not A
    // is transposed.
    const int m = 13, cols = 11, lda = 15;
    const V A = random_values<T>(size_t(lda) * cols, 3), x = random_values<T>(2 * 13, 4),
            y0 = random_values<T>(2 * 13, 5);
    for (int trans : {0, 1}) {
        // With beta 0 the port still reads y and the reference does not. The two agree here
        // because y is finite; a NaN in y would separate them.
        for (T beta : {0.0, 0.5, 1.0}) {
            const T alpha = 1.25;
            V y = y0, r = y0;
            K::gemv(trans, m, cols, alpha, A.data(), lda, x.data(), 2, beta, y.data(), 2);
            const int two = 2;
            // The trailing 1 is the hidden length that Fortran expects for each character
            // argument; calls with several such arguments pass one length for each.
            K::ref_gemv(tr(trans), &m, &cols, &alpha, A.data(), &lda, x.data(), &two, &beta, r.data(), &two, 1);
            EXPECT_EQ(y, r) << "trans " << trans << " beta " << beta;
        }
    }
    for (T alpha : {1.0, -0.75}) {
        V g = A, gr = A;
        K::ger(m, cols, alpha, x.data(), 1, y0.data(), 2, g.data(), lda);
        const int one = 1, two = 2;
        K::ref_ger(&m, &cols, &alpha, x.data(), &one, y0.data(), &two, gr.data(), &lda);
        // The comparison takes in the two padding rows under each column (lda 15 against 13 rows),
        // which the update must leave alone.
        EXPECT_EQ(g, gr);
    }

    const int k = 9;
    // A packed triangle of order 9 has 9*10/2 = 45 elements. The port's first argument 1 goes with
    // the reference's "U", as the upper triangle stored by columns is the same array as the lower
    // one stored by rows.
    const V ap = packed_spd<T>(k, 6);
    const int one = 1;
    {
        V s = ap, sr = ap;
        const T alpha = -0.5;
        K::spr(1, k, alpha, x.data(), 1, s.data());
        K::ref_spr("U", &k, &alpha, x.data(), &one, sr.data(), 1);
        EXPECT_EQ(s, sr);
        V y = y0, r = y0;
        const T beta = 0.25;
        K::spmv(1, k, alpha, ap.data(), x.data(), 1, beta, y.data(), 1);
        K::ref_spmv("U", &k, &alpha, ap.data(), x.data(), &one, &beta, r.data(), &one, 1);
        EXPECT_EQ(y, r);
    }
    for (int notrans : {0, 1}) {
        // Our L*y = x is the reference's U'*y = x on the same array, and L'*y = x its U*y = x.
        const char* ref_trans = notrans ? "T" : "N";
        // The packed matrix serves directly as the triangular factor, without being factorised
        // first. Only the first 9 entries of the vector take part, and the comparison checks that
        // the other 17 stay as they were.
        V v = y0, vr = y0;
        K::tpsv(1, notrans, 0, k, ap.data(), v.data(), 1);
        K::ref_tpsv("U", ref_trans, "N", &k, ap.data(), vr.data(), &one, 1, 1, 1);
        EXPECT_EQ(v, vr) << "tpsv notrans " << notrans;
        v = y0, vr = y0;
        K::tpmv(1, notrans, 0, k, ap.data(), v.data(), 1);
        K::ref_tpmv("U", ref_trans, "N", &k, ap.data(), vr.data(), &one, 1, 1, 1);
        EXPECT_EQ(v, vr) << "tpmv notrans " << notrans;
    }
}

TYPED_TEST(PortTwins, GemmGivesTheTranscribedLoopsAndStaysNearTheReference) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::vector<T> V;
    struct Shape { int m, n, k; };
    // The sizes run from a single element to a long inner dimension, with mostly odd extents so
    // that block edges are met. The last shape has k = 0, where the product is empty and C must
    // become beta*C.
    for (Shape s : {Shape{1, 1, 1}, Shape{7, 5, 3}, Shape{17, 13, 29}, Shape{64, 33, 100}, Shape{9, 8, 0}}) {
        for (int ta : {0, 1}) {
            for (int tb : {0, 1}) {
                for (T beta : {0.0, 1.0, -0.5}) {
                    // Leading dimensions exceed the stored row counts by 2, 1 and 3, and the
                    // stored shape of A and B flips with the transpose flags. The max with 1 below
                    // keeps an array from being empty when k is 0.
                    const int lda = (ta ? s.k : s.m) + 2, ldb = (tb ? s.n : s.k) + 1, ldc = s.m + 3;
                    const V A = random_values<T>(size_t(lda) * std::max(ta ? s.m : s.k, 1), 10);
                    const V B = random_values<T>(size_t(ldb) * std::max(tb ? s.k : s.n, 1), 11);
                    const V C0 = random_values<T>(size_t(ldc) * s.n, 12);
                    const T alpha = 1.5;
                    V C = C0, P = C0, R = C0;
                    K::gemm(ta, tb, s.m, s.n, s.k, alpha, A.data(), lda, B.data(), ldb, beta, C.data(), ldc);
                    plain_gemm(ta, tb, s.m, s.n, s.k, alpha, A.data(), lda, B.data(), ldb, beta, P.data(), ldc);
                    // Comparing bytes is stricter than comparing values, as it tells 0 from -0. It
                    // also covers the three padding rows of each column, so the port may neither
                    // reorder the sums in a way that shows nor write outside C.
                    ASSERT_EQ(std::memcmp(C.data(), P.data(), C.size() * sizeof(T)), 0)
                        << s.m << "x" << s.n << "x" << s.k << " ta " << ta << " tb " << tb << " beta " << beta;
                    K::ref_gemm(tr(ta), tr(tb), &s.m, &s.n, &s.k, &alpha, A.data(), &lda, B.data(), &ldb, &beta,
                                R.data(), &ldc, 1, 1);
                    // Error bound of a length-k sum: 2k*u*(|alpha||A||B| + |beta||C|) per element.
                    for (int j = 0; j < s.n; ++j)
                        for (int i = 0; i < s.m; ++i) {
                            // Collects the sum of |A||B| for this element. Absolute values are
                            // needed because cancellation can make the result tiny while its
                            // rounding error stays as large as the terms.
                            T bound = 0;
                            for (int l = 0; l < s.k; ++l)
                                bound += std::fabs(ta ? A[l + i * lda] : A[i + l * lda]) *
                                         std::fabs(tb ? B[j + l * ldb] : B[l + j * ldb]);
                            // The factor is k + 1 rather than k, to count the beta*C term as well.
                            // With k = 3 it allows 8 units; with k = 0 it still allows 2, where a
                            // bare k would demand exact equality.
                            bound = 2 * (s.k + 1) * K::unit *
                                    (std::fabs(alpha) * bound + std::fabs(beta * C0[i + j * ldc]));
                            ASSERT_LE(std::fabs(C[i + j * ldc] - R[i + j * ldc]), bound);
                        }
                }
            }
        }
    }
    // alpha 0: C becomes 0 (beta 0, A and B not read) or beta*C.
    V C = {1, NAN};
    // The null pointers would crash the test if A or B were read. The NaN in C must be
    // overwritten, since multiplying it by 0 would keep it.
    K::gemm(0, 0, 2, 1, 1, 0, nullptr, 2, nullptr, 1, 0, C.data(), 2);
    EXPECT_EQ(C, (V{0, 0}));
}

TYPED_TEST(PortTwins, TrsmEqualsTheReferenceInAllSixteenCases) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::vector<T> V;
    const int m = 11, n = 7, lda = 14, ldb = 12;
    for (int side : {0, 1}) {
        for (int uplo : {0, 1}) {
            for (int ta : {0, 1}) {
                for (int diag : {0, 1}) {
                    // The triangle has the order of the side it stands on: n = 7 from the right, m
                    // = 11 from the left. Both exceed 3, so the zeros planted below lie inside it.
                    const int na = side ? n : m;
                    V A = dominant<T>(na, lda, 20);
                    A[3 + 2 * lda] = 0; // a zero multiplier below and above the diagonal
                    A[2 + 3 * lda] = 0;
                    V B = random_values<T>(size_t(ldb) * n, 21), R = B;
                    // A zero in the right-hand side, at row 4 of the first column, exercises a
                    // solution step whose multiplier can be zero. It is set in both copies to keep
                    // the inputs identical.
                    B[4] = 0, R[4] = 0;
                    const T alpha = 0.75;
                    K::trsm(side, uplo, ta, diag, m, n, alpha, A.data(), lda, B.data(), ldb);
                    K::ref_trsm(side ? "R" : "L", uplo ? "U" : "L", tr(ta), diag ? "U" : "N", &m, &n, &alpha, A.data(),
                           &lda, R.data(), &ldb, 1, 1, 1, 1);
                    EXPECT_EQ(B, R) << "side " << side << " uplo " << uplo << " trans " << ta << " diag " << diag;
                }
            }
        }
    }
    V B = {1, 2};
    const T a = 3;
    // With alpha 0 the result is zero whatever A holds. Here a is a single number although a 2x2
    // triangle is announced, so the call relies on A not being read.
    K::trsm(0, 0, 0, 0, 2, 1, 0, &a, 2, B.data(), 2);
    EXPECT_EQ(B, (V{0, 0}));
    // With no columns to solve the routine returns 0, so this return value does not by itself mean
    // an error.
    EXPECT_EQ(K::trsm(0, 0, 0, 0, 2, 0, 1, &a, 2, B.data(), 2), 0);
}

TYPED_TEST(PortTwins, LuSolveAndInverseEqualTheReference) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::vector<T> V;
    for (int n : {1, 2, 5, 23, 64}) {
        // The tall case, n + 3 rows, checks the elimination below the square part. Solving and
        // inverting need a square matrix, so it leaves the loop after the pivots have been
        // compared.
        for (int m : {n, n + 3}) {
            const int lda = m + 1;
            const V A0 = random_values<T>(size_t(lda) * n, 30 + n);
            V A = A0, R = A0;
            std::vector<int> ip(n), ipr(n);
            int info = -1, info_r = -1;
            ASSERT_EQ(K::getf2(m, n, A.data(), lda, ip.data(), &info), 1);
            K::ref_getf2(&m, &n, R.data(), &lda, ipr.data(), &info_r);
            ASSERT_EQ(info_r, 0);
            EXPECT_EQ(A, R) << m << "x" << n;
            EXPECT_EQ(ip, minus_one(ipr));
            if (m != n) continue;

            V F = A0;
            std::vector<int> ipf(n);
            EXPECT_EQ(K::getrf(n, n, F.data(), lda, ipf.data(), &info), 1); // unblocked up to 64: getf2's bits
            EXPECT_EQ(F, A);
            EXPECT_EQ(ipf, ip);

            for (int trans : {0, 1}) {
                const int nrhs = 3, ldb = n + 2;
                V B = random_values<T>(size_t(ldb) * nrhs, 40), Br = B;
                // Each side gets the pivots from its own factorisation, 0-based for the port and
                // 1-based for the reference. Passing one side's pivots to the other would
                // interchange the wrong rows.
                ASSERT_EQ(K::getrs(trans, n, nrhs, A.data(), lda, ip.data(), B.data(), ldb, &info), 1);
                K::ref_getrs(tr(trans), &n, &nrhs, R.data(), &lda, ipr.data(), Br.data(), &ldb, &info_r, 1);
                EXPECT_EQ(B, Br) << "trans " << trans;
            }
            V work(n), work_r(n);
            // The inverse overwrites the factors in A and R, so this has to come after the solves,
            // which still need them. Success is a return value of 1, as in the other factorisation
            // routines here.
            ASSERT_EQ(K::getri(n, A.data(), lda, ip.data(), work.data(), n, &info), 1);
            K::ref_getri(&n, R.data(), &lda, ipr.data(), work_r.data(), &n, &info_r);
            EXPECT_EQ(A, R) << "inverse " << n;
        }
    }
}

TYPED_TEST(PortTwins, FailingPivotsAreTheReferencesMinusOne) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::vector<T> V;
    const int n = 6, lda = 6;
    V A = random_values<T>(36, 50), R;
    // A zero column stays exactly zero through the elimination, so the port reports 3 and the
    // reference 4. The matrices are not compared: the reference notes the zero pivot and carries
    // on with the remaining columns, while the port stops.
    for (int i = 0; i < n; ++i) A[i + 3 * lda] = 0; // column 3 vanishes
    R = A;
    std::vector<int> ip(n), ipr(n);
    int info = 0, info_r = 0;
    EXPECT_EQ(K::getf2(n, n, A.data(), lda, ip.data(), &info), 0);
    K::ref_getf2(&n, &n, R.data(), &lda, ipr.data(), &info_r);
    EXPECT_EQ(info, info_r - 1);

    V ap = packed_spd<T>(5, 51), apr;
    // Row i starts at i*(i+1)/2 in the packed array, so the diagonal of row 3 is element 6 + 3 =
    // 9. Subtracting squares from -50 can only lower it, so the pivot is certain to fail.
    ap[3 * 4 / 2 + 3] = -50; // row 3's pivot negative
    apr = ap;
    EXPECT_EQ(K::pptrf(1, 5, ap.data(), &info), 0);
    const int five = 5;
    K::ref_pptrf("U", &five, apr.data(), &info_r, 1);
    EXPECT_EQ(info, info_r - 1);
    // Here the arrays can be compared as well, since both routines stop at the failing pivot and
    // leave the rows after it untouched.
    EXPECT_EQ(ap, apr);
}

TYPED_TEST(PortTwins, TriangularAndPackedInversesEqualTheReference) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::vector<T> V;
    for (int n : {1, 4, 19}) {
        const int lda = n + 2;
        V U = dominant<T>(n, lda, 60), R = U;
        int info = -5, info_r = -5;
        // Each pass inverts fresh copies, because the inverse replaces its input. Comparing the
        // full arrays also checks that the part below the diagonal and the two padding rows are
        // left alone, and with a unit diagonal the stored diagonal too.
        for (int diag : {0, 1}) {
            V u = U, r = R;
            ASSERT_EQ(K::trtri(1, diag, n, u.data(), lda, &info), 1);
            K::ref_trtri("U", diag ? "U" : "N", &n, r.data(), &lda, &info_r, 1, 1);
            EXPECT_EQ(u, r) << n << " diag " << diag;
        }
        const V ap = packed_spd<T>(n, 61);
        V p = ap, pr = ap;
        ASSERT_EQ(K::pptrf(1, n, p.data(), &info), 1);
        K::ref_pptrf("U", &n, pr.data(), &info_r, 1);
        ASSERT_EQ(info_r, 0);
        EXPECT_EQ(p, pr);
        // The factor is needed twice: tptri inverts this copy, while pptri below turns the
        // original factor into the inverse of the whole matrix. Without the copy pptri would start
        // from an already inverted factor.
        V t = p, tr_ = pr;
        ASSERT_EQ(K::tptri(1, 0, n, t.data(), &info), 1);
        K::ref_tptri("U", "N", &n, tr_.data(), &info_r, 1, 1);
        EXPECT_EQ(t, tr_);
        ASSERT_EQ(K::pptri(1, n, p.data(), &info), 1);
        K::ref_pptri("U", &n, pr.data(), &info_r, 1);
        EXPECT_EQ(p, pr);
    }
}

TYPED_TEST(PortTwins, ReflectionsEqualTheReference) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::vector<T> V;
    const int one = 1;
    for (int n : {2, 9}) {
        for (int inc : {1, 3}) {
            V x = random_values<T>(size_t(n) * inc, 70), xr = x;
            T alpha = 0.3, alpha_r = 0.3, tau = 0, tau_r = 0;
            // The length n counts alpha, so x supplies only n - 1 elements: one for n = 2. With
            // increment 3 the comparison of x also covers the gaps.
            K::larfg(n, &alpha, x.data(), inc, &tau);
            K::ref_larfg(&n, &alpha_r, xr.data(), &inc, &tau_r);
            EXPECT_EQ(alpha, alpha_r);
            EXPECT_EQ(tau, tau_r);
            EXPECT_EQ(x, xr);
        }
    }
    const int m = 8, n = 6, ldc = 9;
    for (int side : {0, 1}) {
        // The reflector acts on columns of length m from the left and on rows of length n from the
        // right, and v must match. The workspace is sized for the larger of the two and so serves
        // both.
        const int len = side ? n : m;
        const V v = random_values<T>(size_t(len), 71);
        V C = random_values<T>(size_t(ldc) * n, 72), R = C, work(std::max(m, n)), work_r(std::max(m, n));
        // The vector is random and tau is not derived from it, so the transformation need not be
        // orthogonal. The test compares only the arithmetic of I - tau*v*v'.
        const T tau = 1.3;
        K::larf(side, m, n, v.data(), 1, tau, C.data(), ldc, work.data());
        K::ref_larf(side ? "R" : "L", &m, &n, v.data(), &one, &tau, R.data(), &ldc, work_r.data(), 1);
        EXPECT_EQ(C, R) << "side " << side;
    }
    struct Shape { int m, n; };
    // Tall, wide, square and single-row shapes. There are min(m, n) reflectors, which sets the
    // length of tau, and the workspace covers the longer side so that one buffer serves QR and LQ.
    for (Shape s : {Shape{7, 4}, Shape{4, 7}, Shape{6, 6}, Shape{1, 3}}) {
        const int lda = s.m + 1, k = std::min(s.m, s.n);
        const V A0 = random_values<T>(size_t(lda) * s.n, 73);
        V work(std::max(s.m, s.n)), work_r(work.size()), tau(k), tau_r(k);
        int info = -1, info_r = -1;

        V A = A0, R = A0;
        ASSERT_EQ(K::geqrf(s.m, s.n, A.data(), lda, tau.data(), work.data(), &info), 1);
        K::ref_geqrf(&s.m, &s.n, R.data(), &lda, tau_r.data(), work_r.data(), &info_r);
        EXPECT_EQ(A, R);
        EXPECT_EQ(tau, tau_r);
        // orgqr builds Q in place from the reflectors and tau that geqrf has just left, and it
        // cannot form more columns than rows. The wide shapes therefore skip it, and orglq below
        // has the mirrored condition.
        if (s.m >= s.n) {
            ASSERT_EQ(K::orgqr(s.m, s.n, k, A.data(), lda, tau.data(), work.data(), &info), 1);
            K::ref_orgqr(&s.m, &s.n, &k, R.data(), &lda, tau_r.data(), work_r.data(), &info_r);
            EXPECT_EQ(A, R) << "Q of " << s.m << "x" << s.n;
        }

        // The QR half has overwritten both matrices, so the LQ half starts again from the original
        // data.
        A = A0, R = A0;
        ASSERT_EQ(K::gelqf(s.m, s.n, A.data(), lda, tau.data(), work.data(), &info), 1);
        K::ref_gelqf(&s.m, &s.n, R.data(), &lda, tau_r.data(), work_r.data(), &info_r);
        EXPECT_EQ(A, R);
        EXPECT_EQ(tau, tau_r);
        if (s.n >= s.m) {
            ASSERT_EQ(K::orglq(s.m, s.n, k, A.data(), lda, tau.data(), work.data(), &info), 1);
            K::ref_orglq(&s.m, &s.n, &k, R.data(), &lda, tau_r.data(), work_r.data(), &info_r);
            EXPECT_EQ(A, R) << "Q of " << s.m << "x" << s.n;
        }
    }
}

// Norms and reflectors at the ends of the range equal the reference's: Blue's three sums in nrm2 (squares that
// overflow, squares that underflow, subnormal elements, each beside mid-range ones and at the thresholds) and
// larfg's rescaling of a reflector below safmin = (smallest normal) / eps. The QR and LQ of columns and rows at
// those scales then equal the reference's too. The plain sum of squares gave infinity or 0 there.
TYPED_TEST(PortTwins, NormsAndReflectorsAtTheEndsOfTheRange) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::numeric_limits<T> Limits;
    typedef std::vector<T> V;
    // Exponents: squares past the largest value; below the smallest normal; subnormal; Blue's thresholds; safmin.
    const int big = Limits::max_exponent - 3, low = Limits::min_exponent / 2 - 10;
    // In double this is 2^-1070, so the values are 8 to 16 times the smallest subnormal, 2^-1074,
    // and keep only a few significant bits. INT_MIN is no real exponent but the marker for an
    // exact zero.
    const int sub = Limits::min_exponent - Limits::digits + 4, zero = INT_MIN;
    // In double these are 486 and -511. As the values are drawn from [0.5, 1) times 2^e, exponent
    // tbig stays just below the threshold 2^486 and tbig + 1 lies at or above it; tsml and tsml +
    // 1 straddle the lower threshold in the same way.
    const int tbig = (Limits::max_exponent - Limits::digits + 1) / 2, tsml = (Limits::min_exponent - 1) / 2;
    // In double -1022 + 53 = -969, in float -126 + 24 = -102.
    const int safmin = Limits::min_exponent - 1 + Limits::digits;
    unsigned seed = 80;
    // Elements of magnitude [0.5, 1) times 2^e, signs alternating; zero for `zero`.
    auto values = [&](std::initializer_list<int> exponents) {
        // The seed advances with each list, so equal exponents still give different numbers. It
        // also means that inserting or reordering lists changes the data of the ones after it.
        V v = random_values<T>(exponents.size(), seed++, 0.5, 1);
        size_t i = 0;
        for (int e : exponents) {
            // The marker is tested before scaling so that it gives a plain +0; scaling a negated
            // value down to nothing would give -0.
            v[i] = e == zero ? T(0) : std::ldexp(i % 2 ? -v[i] : v[i], e);
            ++i;
        }
        return v;
    };
    const int one = 1;
    for (const V& x : {values({big, big, big}), values({big, 0, zero, -3, big}), values({low, low, low}),
                       values({low, 0, low, zero, 2}), values({sub, sub}), values({sub, low, tsml, tsml + 1}),
                       values({big, low, sub, 0}), values({tbig, tbig + 1, tbig}), values({tsml, tsml, 0}),
                       values({tsml + 1, low})}) {
        const int n = int(x.size());
        EXPECT_EQ(K::nrm2(n, x.data(), 1), K::ref_nrm2(&n, x.data(), &one)) << x[0] << " " << x[1];
    }
    // The first element of each list is alpha and the rest form x. The list at safmin - 2 has a
    // norm below 0.375 safmin, since sqrt(2*0.25^2 + 0.125^2) = 0.375, and so needs the rescaling.
    // Four values of at least half safmin have a norm of at least safmin and do not.
    for (const V& ax : {values({zero, sub, sub, sub}), values({sub, sub, zero, sub}), values({low, low, low, low}),
                        values({zero, big, big, big}), values({big, big, 0, 0}), values({0, low, low, low}),
                        values({safmin - 2, safmin - 2, safmin - 3, zero}), values({safmin, safmin, safmin, safmin})}) {
        for (int inc : {1, 2}) {
            const int n = int(ax.size());
            V x(size_t(n - 1) * inc);
            // Spreads the elements over the stride and leaves zeros in the gaps, which must still
            // be zero in both results.
            for (int i = 0; i + 1 < n; ++i) x[size_t(i) * inc] = ax[size_t(i) + 1];
            V xr = x;
            T alpha = ax[0], alpha_r = ax[0], tau = 0, tau_r = 0;
            K::larfg(n, &alpha, x.data(), inc, &tau);
            K::ref_larfg(&n, &alpha_r, xr.data(), &inc, &tau_r);
            EXPECT_EQ(alpha, alpha_r) << ax[0] << " " << ax[1] << " inc " << inc;
            EXPECT_EQ(tau, tau_r) << ax[0] << " " << ax[1] << " inc " << inc;
            EXPECT_EQ(x, xr) << ax[0] << " " << ax[1] << " inc " << inc;
        }
    }
    // Rows (columns) of 2^big, 2^low and subnormal.
    const int r = 3, c = 5;
    V rows(size_t(r) * c);
    const V parts[] = {values({big, big, big, big, big}), values({low, low, 0, low, low}),
                       values({sub, sub, sub, sub, sub})};
    // Column-major storage: row i of the matrix takes the scale of parts[i]. The transposed copy
    // below has these scales by column, so LQ and QR each meet reflectors built from a single
    // extreme scale.
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) rows[i + size_t(j) * r] = parts[i][size_t(j)];
    V cols(rows.size());
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) cols[j + size_t(i) * c] = rows[i + size_t(j) * r];
    V tau(r), tau_r(r), work(c), work_r(c);
    int info = 0, info_r = 0;
    V a = rows, ar = rows;
    ASSERT_EQ(K::gelqf(r, c, a.data(), r, tau.data(), work.data(), &info), 1);
    K::ref_gelqf(&r, &c, ar.data(), &r, tau_r.data(), work_r.data(), &info_r);
    EXPECT_EQ(a, ar);
    EXPECT_EQ(tau, tau_r);
    // Needs the reflectors in a and the tau from the LQ just before; both must stay untouched in
    // between.
    ASSERT_EQ(K::orglq(r, c, r, a.data(), r, tau.data(), work.data(), &info), 1);
    K::ref_orglq(&r, &c, &r, ar.data(), &r, tau_r.data(), work_r.data(), &info_r);
    EXPECT_EQ(a, ar);
    // The transposed matrix replaces the formed Q, and geqrf then overwrites tau, so the buffers
    // can be shared. The workspace of 5 covers both orientations.
    a = cols, ar = cols;
    ASSERT_EQ(K::geqrf(c, r, a.data(), c, tau.data(), work.data(), &info), 1);
    K::ref_geqrf(&c, &r, ar.data(), &c, tau_r.data(), work_r.data(), &info_r);
    EXPECT_EQ(a, ar);
    EXPECT_EQ(tau, tau_r);
    ASSERT_EQ(K::orgqr(c, r, r, a.data(), c, tau.data(), work.data(), &info), 1);
    K::ref_orgqr(&c, &r, &r, ar.data(), &c, tau_r.data(), work_r.data(), &info_r);
    EXPECT_EQ(a, ar);
}

// lapy2 on every pair of special values has the reference's bits: infinities give +infinity (two of them gave NaN),
// a NaN is passed on itself with its sign (y's when both are; a NaN y beside a finite x gave a number), and the
// largest, smallest normal and subnormal values stay finite and exact. A reflector of those values then has the
// reference's values, a NaN counting as equal to any NaN (their signs come from the order of operands); an alpha of
// -0 is left out, as our sign() counts it positive where the reference's SIGN does not.
TYPED_TEST(PortTwins, Lapy2AndReflectorsOfInfinitiesNaNsAndExtremesAreTheReferences) {
    typedef TypeParam T;
    typedef Kit<T> K;
    typedef std::numeric_limits<T> Limits;
    const T inf = Limits::infinity(), nan = Limits::quiet_NaN();
    const T specials[] = {inf,  -inf, nan, -nan, Limits::max(), -Limits::max(), Limits::min(), -Limits::denorm_min(),
                          T(0), T(-0.0), T(1), T(-3)};
    for (T x : specials) {
        for (T y : specials) {
            const T got = K::lapy2(x, y), want = K::ref_lapy2(&x, &y);
            // Bytes are compared because == would reject two equal NaNs and accept 0 for -0.
            EXPECT_EQ(std::memcmp(&got, &want, sizeof(T)), 0) << x << ", " << y << ": " << got << " not " << want;
        }
    }
    // A NaN matches any NaN and nothing else: if only q is NaN, p == q is false. Zeros of either
    // sign count as equal.
    auto same = [](T p, T q) { return std::isnan(p) ? bool(std::isnan(q)) : p == q; };
    const int n = 3, one = 1;
    for (T a : specials) {
        if (a == T(0) && std::signbit(a)) continue;
        for (T b : specials) {
            for (T c : specials) {
                // Length 3 means alpha plus two elements of x. Both routines overwrite alpha and
                // x, so each combination starts from fresh copies.
                T x[2] = {b, c}, xr[2] = {b, c}, alpha = a, alpha_r = a, tau = 0, tau_r = 0;
                K::larfg(n, &alpha, x, 1, &tau);
                K::ref_larfg(&n, &alpha_r, xr, &one, &tau_r);
                EXPECT_TRUE(same(alpha, alpha_r) && same(tau, tau_r) && same(x[0], xr[0]) && same(x[1], xr[1]))
                    << a << ", " << b << ", " << c << ": " << alpha << " " << tau << " not " << alpha_r << " " << tau_r;
            }
        }
    }
}

// Where single precision departs: isamax scans from the last element at every increment.
TEST(FloatPort, LargestElementScansBackwardsAtEveryIncrement) {
    // At increment 1 the later of -3 and 3 wins, position 2, as it would in double. The difference
    // shows at increment 2, where c supplies 3 and -3: isamax gives 1 and idamax gives 0.
    const float a[] = {1, -3, 3}, b[] = {2, 2}, c[] = {3, 9, -3, 9};
    EXPECT_EQ(isamax(3, a, 1), 2);
    EXPECT_EQ(isamax(2, b, 1), 1);
    EXPECT_EQ(isamax(0, a, 1), 0);
    EXPECT_EQ(isamax(2, c, 2), 1); // 3 and -3: the later one
    EXPECT_EQ(idamax(2, std::vector<double>{3, 9, -3, 9}.data(), 2), 0);
    EXPECT_EQ(snrm2(1, std::vector<float>{-5}.data(), 1), 5);
}

// The single-precision eigen solver against reference sspev and Eigen: eigenvalues within 16n u |A|,
// |AV - V diag(w)| and |V'V - I| within 16n u (|A| relative for the first).
TEST(FloatPort, EigenSolverAgainstReferenceAndEigen) {
    for (int n : {2, 3, 8, 9, 40}) {
        std::vector<float> packed = random_values<float>(size_t(n) * (n + 1) / 2, 90 + unsigned(n));
        Eigen::MatrixXf a(n, n);
        // Mirrors each packed element into both triangles, so the solver sees the same matrix
        // whether it reads by rows or by columns. The packed array itself goes unchanged to the
        // reference, where "U" by columns is this same layout.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) a(i, j) = a(j, i) = packed[size_t(i) * (i + 1) / 2 + j];
        // The norm is the Frobenius norm. For n = 40 the bound is 640 * 2^-24, about 3.8e-5.
        const float unit = 0x1p-24f, norm = a.norm(), bound = 16 * n * unit;

        Eigen::MatrixXf vectors = a;
        std::vector<float> w(static_cast<size_t>(n)), values_only(static_cast<size_t>(n));
        // Unlike the kernels above, the eigen solvers return 0 on success. This one replaces the
        // matrix with the eigenvectors, so it works on a copy and leaves a intact for the residual
        // below.
        ASSERT_EQ(sspev_vectors(vectors.data(), w.data(), n), 0);
        Eigen::MatrixXf v = vectors.transpose(); // eigenvector k in row k
        Eigen::MatrixXf copy = a;
        ASSERT_EQ(sspev_values(copy.data(), values_only.data(), n), 0);
        EXPECT_TRUE(copy == a); // restored

        std::vector<float> ref_w(static_cast<size_t>(n)), z(static_cast<size_t>(n) * n), work(3 * size_t(n));
        std::vector<float> ap = packed;
        int info = -1;
        sspev_("V", "U", &n, ap.data(), ref_w.data(), z.data(), &n, work.data(), &info, 1, 1);
        ASSERT_EQ(info, 0);
        // The reference and Eigen return eigenvalues in ascending order, and the port's order is
        // not assumed. Sorting is done on copies because w must keep the order that pairs its
        // values with the eigenvectors.
        std::vector<float> sorted = w, sorted_only = values_only;
        std::sort(sorted.begin(), sorted.end());
        std::sort(sorted_only.begin(), sorted_only.end());
        const Eigen::VectorXf eigen_w = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf>(a).eigenvalues();
        for (int k = 0; k < n; ++k) {
            EXPECT_LE(std::fabs(sorted[k] - ref_w[k]), bound * norm) << n;
            EXPECT_LE(std::fabs(sorted_only[k] - ref_w[k]), bound * norm) << n;
            EXPECT_LE(std::fabs(sorted[k] - eigen_w(k)), bound * norm) << n;
        }
        // Views w without copying it, in the solver's own order, so that entry k scales column k
        // of v. Using the sorted copy here could pair values with the wrong vectors.
        const Eigen::Map<Eigen::VectorXf> wv(w.data(), n);
        EXPECT_LE((a * v - v * wv.asDiagonal()).norm(), bound * norm) << n;
        // Eigenvectors have unit length whatever the scale of the matrix, so this bound is
        // absolute and leaves out the norm.
        EXPECT_LE((v.transpose() * v - Eigen::MatrixXf::Identity(n, n)).norm(), bound) << n;
    }
}

} // namespace
