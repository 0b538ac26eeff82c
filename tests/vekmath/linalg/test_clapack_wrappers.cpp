// The kernel wrappers over the records: factorisations with their error reporting, the QR and LQ pair
// against the reference's unblocked routines, and the product wrappers with their dimension checks.
#include "general_test_support.h"
#include "twin_test_support.h"
#include "reference_lapack.h"

namespace {

using namespace general_test;

// Follows a matrix through factorisation and inversion in the same record, then checks the two
// ways an LU failure is reported and the solver built on it.
TEST(KernelWrappers, CholeskyAndLuReporting) {
    SquPtr s = squ(VEK_SYMMETRIC_MATRIX, 2, {4, 2, 5});
    // The packed values are the matrix with rows (4, 2) and (2, 5). Its factor is sqrt(4) = 2, 2 /
    // 2 = 1 and sqrt(5 - 1) = 2, so the results are exact and can be compared with equality.
    ASSERT_EQ(vek_clapack_pptrf(s.get(), nullptr), 1);
    EXPECT_EQ(s->type, VEK_LOWER_TRI_MATRIX);
    EXPECT_EQ(stored(s.get()), (std::vector<double>{2, 1, 2}));
    // Works from the factor just computed, so it cannot run before pptrf. Both sides are cut to
    // the lower triangle because only that half is being compared.
    ASSERT_EQ(vek_clapack_pptri(s.get()), 1);
    EXPECT_LE((eig(s.get()).triangularView<Eigen::Lower>().toDenseMatrix() -
               Eigen::Matrix2d(Eigen::Matrix2d((Eigen::Matrix2d() << 4, 2, 2, 5).finished()).inverse())
                   .triangularView<Eigen::Lower>()
                   .toDenseMatrix())
                  .cwiseAbs()
                  .maxCoeff(),
              1e-15);

    TraceOn trace;
    // Values are listed by rows, so this is (0, 1) over (0, 2): the first column offers no nonzero
    // pivot.
    MatPtr zero_col = mat(2, 2, {0, 1, 0, 2});
    int piv[2];
    // With a null error pointer the failure goes to the trace.
    EXPECT_EQ(vek_clapack_getrf(zero_col.get(), piv, nullptr), 0);
    EXPECT_TRUE(registered(VEK_ERR_SINGULAR_MATRIX, "vek_clapack_getrf"));
    EXPECT_EQ(trace_entry(1).message, "in dgetrf_()");
    int code = 0;
    // The flush makes the later count of 0 meaningful. The record can be used again because
    // elimination and row swaps leave a zero column zero.
    vek_err_flush_trace();
    // With an error pointer the code goes to the caller and nothing is traced.
    EXPECT_EQ(vek_clapack_getf2(zero_col.get(), piv, &code), 0);
    EXPECT_EQ(code, VEK_ERR_SINGULAR_MATRIX);
    EXPECT_EQ(trace_count(), 0);
    // The system 2x + y = 3, x + 3y = 5 has determinant 5, giving x = 4 / 5 and y = 7 / 5; the
    // solution replaces the right side.
    MatPtr a = mat(2, 2, {2, 1, 1, 3}), rhs = mat(2, 1, {3, 5});
    ASSERT_EQ(vek_clapack_gesv(a.get(), rhs.get(), piv), 1);
    EXPECT_NEAR(rhs->data[0], 0.8, 1e-15);
    EXPECT_NEAR(rhs->data[1], 1.4, 1e-15);
    // The second row is twice the first. After pivoting on 2 the remaining element is 2 - 0.5 * 4
    // = 0 exactly, so the failure does not depend on rounding. The solver reports it as a division
    // by zero, not as a singular matrix.
    MatPtr singular = mat(2, 2, {1, 2, 2, 4}), rhs2 = mat(2, 1, {1, 1});
    EXPECT_EQ(vek_clapack_gesv(singular.get(), rhs2.get(), piv), 0);
    EXPECT_TRUE(registered(VEK_ERR_DIVISION_BY_ZERO, "vek_clapack_gesv"));
}

// Runs the same checks on a tall matrix for QR and a wide one for LQ, then the workspace and
// allocation failures.
TEST(KernelWrappers, QrAndLqEqualTheUnblockedReference) {
    std::mt19937_64 rng(31);
    for (bool lq : {false, true}) {
        const int m = lq ? 3 : 5, n = lq ? 5 : 3, k = 3;
        const Eigen::MatrixXd a = random_matrix(rng, m, n);
        MatPtr ma = mat(a);
        // Starts empty; the factorisation has to give it its three elements.
        VecPtr tau = vec({});
        // Three elements would do for the factorisation, but the full 5 x 5 orthogonal factor
        // formed later needs five.
        std::vector<double> work(5);
        ASSERT_EQ(lq ? vek_clapack_gelqf(ma.get(), tau.get(), work.data(), 5)
                     : vek_clapack_geqrf(ma.get(), tau.get(), work.data(), 5), 1);
        Eigen::MatrixXd ref = a;
        std::vector<double> rtau(3), rwork(5);
        int info = 0;
        if (lq) dgelq2_(&m, &n, ref.data(), &m, rtau.data(), rwork.data(), &info);
        else dgeqr2_(&m, &n, ref.data(), &m, rtau.data(), rwork.data(), &info);
        // Equality is exact here: factors, reflectors and tau must agree with the unblocked
        // reference bit for bit in value, while the orthogonal factors below are allowed 1e-15.
        EXPECT_EQ(eig(ma.get()), ref);
        EXPECT_EQ(std::vector<double>(tau->data, tau->data + 3), rtau);
        // The full orthogonal factor: its leading columns (rows) equal the reference's.
        ASSERT_EQ(lq ? vek_clapack_orglq(ma.get(), tau.get(), work.data(), 5)
                     : vek_clapack_orgqr(ma.get(), tau.get(), work.data(), 5), 1);
        // The record grows from 5 x 3 or 3 x 5 to 5 x 5, so its old dimensions no longer hold
        // after this call.
        const int big = lq ? n : m;
        EXPECT_EQ(ma->rows, uint32_t(big));
        EXPECT_EQ(ma->cols, uint32_t(big));
        const Eigen::MatrixXd q = eig(ma.get());
        // This also covers the two trailing columns or rows, which have no counterpart in the
        // reference result.
        EXPECT_LE((q.transpose() * q - Eigen::MatrixXd::Identity(big, big)).cwiseAbs().maxCoeff(), 1e-15);
        // The reference forms only k vectors. In the LQ case k equals m, so it also serves as the
        // leading dimension of ref.
        if (lq) dorgl2_(&k, &n, &k, ref.data(), &k, rtau.data(), rwork.data(), &info);
        else dorg2r_(&m, &k, &k, ref.data(), &m, rtau.data(), rwork.data(), &info);
        const Eigen::MatrixXd lead = lq ? Eigen::MatrixXd(q.topRows(k)) : Eigen::MatrixXd(q.leftCols(k));
        EXPECT_LE(
            (lead - (lq ? Eigen::MatrixXd(ref.topRows(k)) : Eigen::MatrixXd(ref.leftCols(k)))).cwiseAbs().maxCoeff(),
            1e-15);
    }
    TraceOn trace;
    MatPtr a = mat(3, 2, {1, 2, 3, 4, 5, 6});
    VecPtr tau = vec({});
    double work[2];
    // The minimum workspace is the column count for QR (1 < 2 fails) and the row count for LQ (2 <
    // 3 fails).
    EXPECT_EQ(vek_clapack_geqrf(a.get(), tau.get(), work, 1), 0);
    EXPECT_TRUE(registered(VEK_ERR_LAPACK_ARGUMENT, "vek_clapack_geqrf"));
    EXPECT_EQ(vek_clapack_gelqf(a.get(), tau.get(), work, 2), 0);
    EXPECT_TRUE(registered(VEK_ERR_LAPACK_ARGUMENT, "vek_clapack_gelqf"));
    ASSERT_EQ(vek_clapack_geqrf(a.get(), tau.get(), work, 2), 1);
    // Two elements were enough to factor the 3 x 2 matrix, but its full factor is 3 x 3 and needs
    // three.
    EXPECT_EQ(vek_clapack_orgqr(a.get(), tau.get(), work, 2), 0);
    EXPECT_TRUE(registered(VEK_ERR_LAPACK_ARGUMENT, "vek_clapack_orgqr"));
    MatPtr r = mat(2, 3, {1, 2, 3, 4, 5, 6});
    double work3[3];
    ASSERT_EQ(vek_clapack_gelqf(r.get(), tau.get(), work3, 3), 1);
    // Workspace is sufficient this time, so the failure comes from growing 2 x 3 to 3 x 3. The row
    // count must still be 2 afterwards: a failed growth may not leave new dimensions on the old
    // block.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_clapack_orglq(r.get(), tau.get(), work3, 3), 0);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_clapack_orglq"));
    EXPECT_EQ(r->rows, 2u);
}

// The calls build on each other's results, so their order matters to the expected numbers.
TEST(KernelWrappers, ProductsCheckDimensions) {
    MatPtr a = mat(2, 3, {1, 2, 3, 4, 5, 6});
    VecPtr x = vec({1, 1, 1}), y = vec({1, 1});
    // y = 2 * A x + y: the row sums are 6 and 15, giving 2 * 6 + 1 = 13 and 2 * 15 + 1 = 31.
    ASSERT_EQ(vek_blas_gemv(y.get(), 2, a.get(), 0, x.get(), 1), y.get());
    EXPECT_EQ(eig(y.get()), Eigen::Vector2d(13, 31));
    // Adds y times x transposed, so the first element becomes 1 + 13 * 1 = 14.
    ASSERT_EQ(vek_mat_rank1_update(a.get(), y.get(), x.get(), 1), a.get());
    EXPECT_EQ(a->data[0], 14);
    SquPtr s(vek_symmat_fill_const_q(nullptr, 2, 0.0));
    ASSERT_EQ(vek_symmat_rank1_update(s.get(), y.get(), 1), s.get());
    // The packed products of (13, 31) with itself: 13 * 13, 31 * 13 and 31 * 31.
    EXPECT_EQ(stored(s.get()), (std::vector<double>{169, 403, 961}));
    // Source and destination are the same vector: 1 + 2 * 1 = 3, which the scaling then halves to
    // 1.5.
    ASSERT_EQ(vek_blas_axpy(x.get(), 2, x.get()), x.get());
    ASSERT_EQ(vek_blas_scal(x.get(), 0.5), x.get());
    EXPECT_EQ(eig(x.get()), Eigen::Vector3d(1.5, 1.5, 1.5));
    MatPtr c = mat(2, 2, {1, 0, 0, 1});
    ASSERT_EQ(vek_blas_gemm(c.get(), 1, a.get(), 0, a.get(), 1, 1), c.get());

    TraceOn trace;
    EXPECT_EQ(vek_blas_gemv(x.get(), 1, a.get(), 0, x.get(), 0), x.get()); // y longer than needed is fine
    // The transposed product has three elements and y holds two; unlike a longer result vector, a
    // shorter one is refused.
    EXPECT_EQ(vek_blas_gemv(y.get(), 1, a.get(), 1, y.get(), 0), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_blas_gemv"));
    EXPECT_EQ(vek_blas_axpy(y.get(), 1, x.get()), nullptr);
    // The vectors are swapped: a 2 x 3 matrix needs the 2-element vector first.
    EXPECT_EQ(vek_blas_ger(a.get(), x.get(), y.get(), 1), nullptr);
    // Without the transpose the inner dimensions are 3 and 2.
    EXPECT_EQ(vek_blas_gemm(c.get(), 1, a.get(), 0, a.get(), 0, 1), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_blas_gemm"));
}

// Empty operands in both precisions: the products leave only what beta makes of their result, an empty
// system solves, and an empty symmetric matrix has an empty eigen-decomposition with vectors as without.
// An empty record has no block, so these also show that no address is formed from its null pointer.
template <class T> class EmptyOperands : public testing::Test {};
// Each typed test below runs once per type, with Twin<T> choosing the matching functions.
typedef testing::Types<double, float> Precisions;
TYPED_TEST_SUITE(EmptyOperands, Precisions);

// The result is nonempty only for 0 x 3 transposed and 3 x 0 as it stands; there each of its three
// elements is a sum over no terms.
TYPED_TEST(EmptyOperands, Products) {
    typedef TypeParam T;
    typedef Twin<T> W;
    struct Shape { uint32_t rows, cols; };
    for (Shape s : {Shape{0, 3}, Shape{3, 0}, Shape{0, 0}})
        for (int flag : {0, 1}) {
            SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols << " flag " << flag);
            // Lengths of the result and of the operand once the flag is applied.
            const uint32_t out = flag ? s.cols : s.rows, in = flag ? s.rows : s.cols;
            TwinMat<T> a(W::mat(s.rows, s.cols, 1)), b(W::mat(in, 2, 1)), c(W::mat(out, 2, 4));
            TwinVec<T> x(W::vec(in, 1)), z(W::vec(out, 4)), rows(W::vec(s.rows, 1)), cols(W::vec(s.cols, 1));
            TwinVec<T> y(W::multv(a.get(), flag, x.get()));
            ASSERT_TRUE(y);
            ASSERT_EQ(y->rows, out);
            for (uint32_t k = 0; k < out; ++k) EXPECT_EQ(y->data[k], T(0));
            // With beta 0.5 the stored 4 must become 2, so returning early on an empty operand
            // without scaling would fail. The gemm check below rests on the same numbers.
            ASSERT_EQ(W::gemv(z.get(), 2, a.get(), flag, x.get(), T(0.5)), z.get());
            for (uint32_t k = 0; k < out; ++k) EXPECT_EQ(z->data[k], T(2));
            EXPECT_EQ(W::ger(a.get(), rows.get(), cols.get(), 2), a.get());
            ASSERT_EQ(W::gemm(c.get(), 2, a.get(), flag, b.get(), 0, T(0.5)), c.get());
            for (uint32_t k = 0; k < 2 * out; ++k) EXPECT_EQ(c->data[k], T(2));
        }
}

TYPED_TEST(EmptyOperands, SystemSolves) {
    typedef TypeParam T;
    typedef Twin<T> W;
    TraceOn trace;
    for (uint32_t nrhs : {0u, 2u}) {
        TwinMat<T> a(W::mat(0, 0, 0)), b(W::mat(0, nrhs, 0));
        // One element because C++ has no zero-length arrays; an empty system has no pivots to
        // store.
        int pivots[1] = {-1};
        EXPECT_EQ(W::gesv(a.get(), b.get(), pivots), 1) << nrhs;
    }
    EXPECT_EQ(trace_count(), 0);
}

TYPED_TEST(EmptyOperands, EigenDecomposition) {
    typedef TypeParam T;
    typedef Twin<T> W;
    TraceOn trace;
    TwinSqu<T> s(W::symmetric(0)), w(W::diagonal());
    for (int sort : {0, 1}) {
        TwinMat<T> e(W::mat(0, 0, 0));
        EXPECT_EQ(W::eigen(s.get(), w.get(), e.get(), sort), 1) << sort;
        EXPECT_EQ(w->size, 0u);
        EXPECT_EQ(e->rows + e->cols, 0u);
        // A null matrix asks for eigenvalues alone, and this path must also accept size 0.
        EXPECT_EQ(W::eigen(s.get(), w.get(), nullptr, sort), 1) << sort;
    }
    EXPECT_EQ(trace_count(), 0);
}

// Empty QR and LQ factors in both precisions: the orthogonal factor of an empty factorisation is formed
// (m x m, or n x n, the unit matrix when there are no reflectors), as the factorisation itself is.
TYPED_TEST(EmptyOperands, OrthogonalFactors) {
    typedef TypeParam T;
    typedef Twin<T> W;
    TraceOn trace;
    struct Shape { uint32_t rows, cols; };
    for (bool lq : {false, true})
        for (Shape s : {Shape{0, 0}, lq ? Shape{0, 3} : Shape{3, 0}}) {
            SCOPED_TRACE(testing::Message() << (lq ? "LQ " : "QR ") << s.rows << "x" << s.cols);
            TwinMat<T> a(W::mat(s.rows, s.cols, 1));
            TwinVec<T> tau(W::vec(0, 0));
            // Nonzero filler, so workspace contents that leak into the result show up against the
            // zeros and ones.
            T work[4] = {9, 9, 9, 9};
            ASSERT_EQ(lq ? W::gelqf(a.get(), tau.get(), work) : W::geqrf(a.get(), tau.get(), work), 1);
            ASSERT_EQ(lq ? W::orglq(a.get(), tau.get(), work, 4) : W::orgqr(a.get(), tau.get(), work, 4), 1);
            const uint32_t n = lq ? s.cols : s.rows;
            ASSERT_EQ(a->rows, n);
            ASSERT_EQ(a->cols, n);
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t j = 0; j < n; ++j) EXPECT_EQ(a->data[i + j * n], T(i == j ? 1 : 0));
        }
    EXPECT_EQ(trace_count(), 0);
}

// An empty square matrix of any kind has no elements: its sum of squares and norm are 0, whatever a kind
// that keeps a stored value holds there (the scaled identity keeps one at any size).
TYPED_TEST(EmptyOperands, NormsOfEverySquareKind) {
    typedef TypeParam T;
    typedef Twin<T> W;
    for (Vek_SquMatrixType kind : {VEK_SYMMETRIC_MATRIX, VEK_DIAGONAL_MATRIX, VEK_SCALED_IDENTITY_MATRIX,
                                   VEK_LOWER_TRI_MATRIX, VEK_UPPER_TRI_MATRIX})
        for (T stored : {T(NAN), T(INFINITY), T(3)}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " stored " << stored);
            TwinSqu<T> s(W::of_kind(kind, 0));
            ASSERT_TRUE(s);
            // Kinds that hold no element at size 0 have nothing to write to, so the guard is
            // needed before touching data.
            if (s->data_size > 0) s->data[0] = stored;
            EXPECT_EQ(s->funcs->sumsqr(s.get()), T(0));
            EXPECT_EQ(s->funcs->Fnorm(s.get()), T(0));
        }
}

} // namespace
