// The LQ decomposition: the 1x3 example, residual and orthogonality over shapes, equality with the reference
// dgelq2 + dorgl2, L optional, in place, the empty matrix, and the refusals (more rows than columns, short
// workspace, no memory).
#include "general_test_support.h"

#include "reference_lapack.h"
#include "vekmath/linalg/mat_lq.h"

namespace {

using namespace general_test;

Eigen::MatrixXd eig_mat(const Vek_Matrix* m) {
    return Eigen::Map<const Eigen::MatrixXd>(m->data, m->rows, m->cols);
}
Eigen::MatrixXd eig_lower(const Vek_SquMatrix* l) {
    Eigen::MatrixXd m(l->size, l->size);
    for (uint32_t i = 0; i < l->size; ++i)
        for (uint32_t j = 0; j < l->size; ++j) m(i, j) = l->funcs->get_el(l, i, j);
    return m;
}

TEST(MatLq, OneByThreeExample) {
    MatPtr a = mat(1, 3, {1, 0, 0});
    MatPtr q(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0));
    SquPtr l(vek_ltmat_form_gen(nullptr, 0, nullptr, 0));
    ASSERT_EQ(vek_mat_lq(a.get(), l.get(), q.get(), nullptr, 0), 1);
    ASSERT_EQ(q->rows, 3u);
    ASSERT_EQ(q->cols, 3u);
    ASSERT_EQ(l->size, 1u);
    EXPECT_EQ(std::abs(l->data[0]), 1);
    const Eigen::MatrixXd qm = eig_mat(q.get());
    EXPECT_EQ(qm.row(0).cwiseAbs(), Eigen::RowVector3d(1, 0, 0));
    EXPECT_LE((l->data[0] * qm.row(0) - eig_mat(a.get())).norm(), 1e-16);
    EXPECT_LE((qm * qm.transpose() - Eigen::Matrix3d::Identity()).norm(), 1e-15);
}

// Shapes from 1x1 to 20x40: L Q1 = A and Q Q^T = I within 8c u, and bits equal to the reference.
TEST(MatLq, ShapesAgainstReference) {
    std::mt19937_64 rng(13);
    const int shapes[][2] = {{1, 1}, {1, 4}, {2, 2}, {3, 5}, {4, 9}, {7, 7}, {8, 20}, {20, 20}, {20, 40}, {0, 3}};
    for (const auto& shape : shapes) {
        const int r = shape[0], c = shape[1];
        const Eigen::MatrixXd am = random_matrix(rng, r, c);
        MatPtr a = mat(am);
        MatPtr q(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0));
        SquPtr l(vek_ltmat_form_gen(nullptr, 0, nullptr, 0));
        ASSERT_EQ(vek_mat_lq(a.get(), l.get(), q.get(), nullptr, 0), 1) << r << "x" << c;
        const Eigen::MatrixXd qm = eig_mat(q.get());
        ASSERT_EQ(qm.rows(), c);
        const double tol = 8 * c * unit_roundoff();
        if (r > 0) {
            EXPECT_LE((eig_lower(l.get()) * qm.topRows(r) - am).norm(), tol * am.norm()) << r << "x" << c;
        }
        EXPECT_LE((qm * qm.transpose() - Eigen::MatrixXd::Identity(c, c)).norm(), tol) << r << "x" << c;

        // Reference: dgelq2 on r x c, the reflectors moved into c x c, dorgl2.
        Eigen::MatrixXd ref = am;
        std::vector<double> tau(size_t(std::max(r, 1))), work(size_t(std::max(r, c)) + 1);
        int info = 0, lda = std::max(r, 1);
        dgelq2_(&r, &c, ref.data(), &lda, tau.data(), work.data(), &info);
        ASSERT_EQ(info, 0);
        Eigen::MatrixXd full = Eigen::MatrixXd::Zero(c, c);
        full.topRows(r) = ref;
        dorgl2_(&c, &c, &r, full.data(), &c, tau.data(), work.data(), &info);
        ASSERT_EQ(info, 0);
        EXPECT_TRUE(qm == full) << r << "x" << c;
        for (int i = 0; i < r; ++i)
            for (int j = 0; j <= i; ++j) EXPECT_EQ(l->funcs->get_el(l.get(), uint32_t(i), uint32_t(j)), ref(i, j));
    }
}

// The empty matrix decomposes: an empty L and an empty Q, nothing registered.
TEST(MatLq, EmptyMatrix) {
    TraceOn trace;
    MatPtr a(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0));
    MatPtr q(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0));
    SquPtr l(vek_ltmat_form_gen(nullptr, 2, nullptr, 0));
    ASSERT_EQ(vek_mat_lq(a.get(), l.get(), q.get(), nullptr, 0), 1);
    EXPECT_EQ(q->rows + q->cols, 0u);
    EXPECT_EQ(l->size, 0u);
    EXPECT_EQ(trace_count(), 0);
}

TEST(MatLq, WithoutLAndWithAGivenBlock) {
    std::mt19937_64 rng(5);
    MatPtr a = mat(random_matrix(rng, 3, 6));
    MatPtr q1(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0)), q2(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0));
    std::vector<double> work(9);
    TraceOn trace;
    ASSERT_EQ(vek_mat_lq(a.get(), nullptr, q1.get(), nullptr, 0), 1);
    vek_detail::set_allocation_failure(1, true);
    const int ok = vek_mat_lq(a.get(), nullptr, q2.get(), work.data(), 9);
    vek_detail::set_allocation_failure(0);
    ASSERT_EQ(ok, 0); // the orthogonal factor's temporary cannot be made
    ASSERT_EQ(vek_mat_lq(a.get(), nullptr, q2.get(), work.data(), 9), 1);
    EXPECT_TRUE(eig_mat(q1.get()) == eig_mat(q2.get()));
}

// A factored in place, as Q itself, gives the bits of the factorisation into another Q.
TEST(MatLq, InPlace) {
    std::mt19937_64 rng(6);
    MatPtr a = mat(random_matrix(rng, 3, 5));
    MatPtr q(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0)), in_place(vek_mat_copy_q(a.get(), nullptr));
    SquPtr l(vek_ltmat_form_gen(nullptr, 0, nullptr, 0)), l_in_place(vek_ltmat_form_gen(nullptr, 0, nullptr, 0));
    ASSERT_EQ(vek_mat_lq(a.get(), l.get(), q.get(), nullptr, 0), 1);
    ASSERT_EQ(vek_mat_lq(in_place.get(), l_in_place.get(), in_place.get(), nullptr, 0), 1);
    EXPECT_TRUE(eig_mat(in_place.get()) == eig_mat(q.get()));
    EXPECT_TRUE(eig_lower(l_in_place.get()) == eig_lower(l.get()));
}

TEST(MatLq, Refusals) {
    TraceOn trace;
    MatPtr tall = mat(3, 2, {1, 2, 3, 4, 5, 6});
    MatPtr q = mat(1, 1, {7});
    SquPtr l = squ(VEK_LOWER_TRI_MATRIX, 1, {9});
    EXPECT_EQ(vek_mat_lq(tall.get(), l.get(), q.get(), nullptr, 0), 0);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_mat_lq"));
    EXPECT_EQ(q->data[0], 7); // untouched
    EXPECT_EQ(q->rows, 1u);
    EXPECT_EQ(l->data[0], 9);

    MatPtr a = mat(2, 3, {1, 2, 3, 4, 5, 6});
    double work[4] = {};
    EXPECT_EQ(vek_mat_lq(a.get(), nullptr, q.get(), work, 4), 0);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "vek_mat_lq"));
    EXPECT_EQ(vek_mat_lq(a.get(), nullptr, nullptr, nullptr, 0), 0);

    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_mat_lq(a.get(), nullptr, q.get(), nullptr, 0), 0);
    vek_detail::set_allocation_failure(0);
    EXPECT_TRUE(registered(VEK_ERR_NO_MEMORY, "vek_mat_lq"));
    EXPECT_EQ(trace_entry(1).number, 5);
    EXPECT_EQ(trace_entry(1).file, "linalg\\mat_lq");
}

} // namespace
