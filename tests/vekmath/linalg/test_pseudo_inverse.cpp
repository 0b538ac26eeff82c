// The incremental pseudo-inverse solver against Eigen: the fast, eigen and constrained solves, increments and
// decrements, the null-space vectors, the numerical failures and the refused arguments.
#include "general_test_support.h"
#include "pseudo_inverse_test_support.h"

namespace {

using namespace general_test;
using namespace pinv_test;
Eigen::MatrixXd normal_of(const Vek_PseudoInverse* p) {
    const Vek_SquMatrix* s = &p->normal;
    Eigen::MatrixXd m(s->size, s->size);
    for (uint32_t i = 0; i < s->size; ++i)
        for (uint32_t j = 0; j < s->size; ++j) m(i, j) = s->funcs->get_el(s, i, j);
    return m;
}

// Adds the rows of A and B (one equation per row) with weight w; n and m fixed at 3 and 2 or 5 and 2.
void add_row(Vek_PseudoInverse* p, double w, const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
    if (a.size() == 2) ASSERT_EQ(vek_pseudoinv_increment(p, w, a(0), a(1), b(0)), 1);
    else if (a.size() == 3) ASSERT_EQ(vek_pseudoinv_increment(p, w, a(0), a(1), a(2), b(0), b(1)), 1);
    else ASSERT_EQ(vek_pseudoinv_increment(p, w, a(0), a(1), a(2), a(3), a(4), b(0), b(1)), 1);
}

// A random weighted problem with n variables (3 or 5) and m = 2.
PinvPtr random_problem(std::mt19937_64& rng, int n, int rows) {
    PinvPtr p(vek_pseudoinv_form(nullptr, uint32_t(n), 2));
    std::uniform_real_distribution<double> u(-1, 1), weight(0.5, 2);
    for (int r = 0; r < rows; ++r)
        add_row(p.get(), weight(rng), Eigen::VectorXd::NullaryExpr(n, [&] { return u(rng); }),
                Eigen::VectorXd::NullaryExpr(2, [&] { return u(rng); }));
    return p;
}

double condition(const Eigen::MatrixXd& n) {
    const Eigen::VectorXd ev = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(n).eigenvalues();
    return ev(ev.size() - 1) / ev(0);
}

TEST(PseudoInverse, FastAndEigenPathsAgreeWithEigen) {
    std::mt19937_64 rng(17);
    PinvPtr p = random_problem(rng, 5, 30);
    const Eigen::MatrixXd n = normal_of(p.get()), r = eig_mat(&p->right);
    const Eigen::MatrixXd want = n.llt().solve(r);
    const double kappa = condition(n);
    int code = -1;
    ASSERT_EQ(vek_pseudoinv_solve(p.get(), &code), 1);
    EXPECT_EQ(p->solved, 1);
    const Eigen::MatrixXd fast = eig_mat(vek_pseudoinv_get_solution(p.get()));
    EXPECT_LE((fast - want).norm(), 1e-12 * kappa * want.norm());

    // A tiny threshold takes the eigen path to the same X.
    vek_pseudoinv_set_threshold(p.get(), 1e-14);
    ASSERT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 1);
    EXPECT_LE((eig_mat(&p->solution) - fast).norm(), 1e-12 * kappa * want.norm());

    // k0 = 1 and k1 = 1 with a threshold above the second eigenvalue: the truncated eigen-inverse.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(n);
    const Eigen::VectorXd ev = es.eigenvalues();
    vek_pseudoinv_set_null_space_dim(p.get(), 1);
    vek_pseudoinv_set_extra_null_space_dim(p.get(), 1);
    vek_pseudoinv_set_threshold(p.get(), (ev(1) * 1.0001) / ev(4));
    ASSERT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 1);
    Eigen::VectorXd inv = ev.cwiseInverse();
    inv(0) = inv(1) = 0;
    const Eigen::MatrixXd truncated = es.eigenvectors() * inv.asDiagonal() * es.eigenvectors().transpose() * r;
    EXPECT_LE((eig_mat(&p->solution) - truncated).norm(), 1e-12 * kappa * truncated.norm());
}

TEST(PseudoInverse, IncrementThenDecrementRestores) {
    std::mt19937_64 rng(3);
    PinvPtr p = random_problem(rng, 5, 8);
    const Eigen::MatrixXd n0 = normal_of(p.get()), r0 = eig_mat(&p->right);
    Eigen::VectorXd a(5), b(2);
    a << 3, -1, 0.5, 2, 1;
    b << 4, -2;
    add_row(p.get(), 2.5, a, b);
    EXPECT_GT((normal_of(p.get()) - n0).norm(), 1);
    ASSERT_EQ(vek_pseudoinv_decrement(p.get(), 2.5, a(0), a(1), a(2), a(3), a(4), b(0), b(1)), 1);
    EXPECT_LE((normal_of(p.get()) - n0).norm(), 1e-13 * n0.norm());
    EXPECT_LE((eig_mat(&p->right) - r0).norm(), 1e-13 * r0.norm());
}

// N = diag(values) from unit rows; R = the given right column per variable.
PinvPtr diagonal_problem(double d0, double d1, double d2) {
    PinvPtr p(vek_pseudoinv_form(nullptr, 3, 2));
    const double d[3] = {d0, d1, d2};
    for (int i = 0; i < 3; ++i) {
        Eigen::VectorXd a = Eigen::VectorXd::Zero(3), b(2);
        a(i) = 1;
        b << 1.0 + i, -1.0;
        if (d[i] != 0) add_row(p.get(), d[i], a, b);
    }
    return p;
}

TEST(PseudoInverse, ThresholdsAndNullSpace) {
    TraceOn trace;
    PinvPtr p = diagonal_problem(0.001, 1, 2);
    vek_pseudoinv_set_threshold(p.get(), 0.1);
    int code = 0;
    EXPECT_EQ(vek_pseudoinv_solve(p.get(), &code), 0);
    EXPECT_EQ(code, VEK_ERR_ILL_CONDITIONED);
    EXPECT_EQ(p->solved, 0);
    EXPECT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 0);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_pseudoinv_solve"));
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_ILL_CONDITIONED);
    vek_pseudoinv_set_extra_null_space_dim(p.get(), 1);
    ASSERT_EQ(vek_pseudoinv_solve(p.get(), &code), 1);
    // The direction of 0.001 is null: x0 = 0; x1 = 2 w / w, x2 = 3.
    EXPECT_EQ(eig_mat(&p->solution).col(0).transpose(), Eigen::RowVector3d(0, 2, 3));

    // k0 = 1 on a singular N: the null vector spans e0 and k0 drops to 0.
    PinvPtr singular = diagonal_problem(0, 1, 2);
    vek_pseudoinv_set_null_space_dim(singular.get(), 1);
    EXPECT_EQ(vek_pseudoinv_get_null_vector(singular.get()), nullptr); // no eigen solve yet
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "vek_pseudoinv_get_null_vector"));
    ASSERT_EQ(vek_pseudoinv_solve(singular.get(), nullptr), 1);
    Vek_Vector* nv = vek_pseudoinv_get_null_vector(singular.get());
    ASSERT_TRUE(nv);
    EXPECT_EQ(Eigen::Vector3d(std::abs(nv->data[0]), nv->data[1], nv->data[2]), Eigen::Vector3d(1, 0, 0));
    EXPECT_EQ(singular->null_space_dim, 0);
    EXPECT_EQ(vek_pseudoinv_get_null_vector(singular.get()), nullptr);

    // A second zero eigenvalue that is kept is a division by zero.
    PinvPtr two_null = diagonal_problem(0, 0, 1);
    vek_pseudoinv_set_null_space_dim(two_null.get(), 1);
    EXPECT_EQ(vek_pseudoinv_solve(two_null.get(), &code), 0);
    EXPECT_EQ(code, VEK_ERR_DIVISION_BY_ZERO);

    // Null-space dimensions that would read beyond W.
    const int dims[][2] = {{-1, 0}, {0, -1}, {2, 1}, {3, 0}};
    for (const auto& k : dims) {
        vek_pseudoinv_set_null_space_dim(p.get(), k[0]);
        vek_pseudoinv_set_extra_null_space_dim(p.get(), k[1]);
        code = 0;
        EXPECT_EQ(vek_pseudoinv_solve(p.get(), &code), 0);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "pseudoinv_solve_no_constraint")) << k[0] << " " << k[1];
    }
}

TEST(PseudoInverse, FastPathFailures) {
    TraceOn trace;
    PinvPtr fresh(vek_pseudoinv_form(nullptr, 3, 2));
    int code = 0;
    vek_err_flush_trace();
    EXPECT_EQ(vek_pseudoinv_solve(fresh.get(), &code), 0);
    EXPECT_EQ(code, VEK_ERR_FAILURE);
    for (int k = 1; k <= trace_count(); ++k) EXPECT_NE(trace_entry(k).file, "linalg\\pseudo_inverse");

    // [[4,2],[2,1]] factors to a zero pivot: the solve fails instead of giving infinities.
    PinvPtr p(vek_pseudoinv_form(nullptr, 2, 1));
    ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 2.0, 1.0, 1.0), 1);
    EXPECT_EQ(vek_pseudoinv_solve(p.get(), &code), 0);
    EXPECT_EQ(code, VEK_ERR_FAILURE);
    EXPECT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 0);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_pseudoinv_solve"));
}

TEST(PseudoInverse, ConstrainedSolveMatchesKkt) {
    PinvPtr two(vek_pseudoinv_form(nullptr, 2, 1));
    ASSERT_EQ(vek_pseudoinv_increment(two.get(), 1.0, 1.0, 0.0, 5.0), 1);
    ASSERT_EQ(vek_pseudoinv_increment(two.get(), 3.0, 0.0, 1.0, -1.0), 1);
    MatPtr c = mat(1, 2, {1, 1}), d = mat(1, 1, {2});
    ASSERT_EQ(vek_pseudoinv_set_constraint(two.get(), c.get(), d.get()), 1);
    ASSERT_EQ(vek_pseudoinv_solve(two.get(), nullptr), 1);
    EXPECT_NEAR(two->solution.data[0] + two->solution.data[1], 2, 1e-15);

    std::mt19937_64 rng(8);
    PinvPtr p = random_problem(rng, 5, 12);
    const Eigen::MatrixXd c1 = random_matrix(rng, 1, 5), c2 = random_matrix(rng, 1, 5);
    const Eigen::MatrixXd d1 = random_matrix(rng, 1, 2), d2 = random_matrix(rng, 1, 2);
    ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), mat(c1).get(), mat(d1).get()), 1);
    ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), mat(c2).get(), mat(d2).get()), 1);
    Eigen::MatrixXd call(2, 5), dall(2, 2);
    call << c1, c2;
    dall << d1, d2;
    EXPECT_TRUE(eig_mat(p->constraint) == call); // appended below
    ASSERT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 1);
    const Eigen::MatrixXd x = eig_mat(&p->solution);
    EXPECT_LE((call * x - dall).norm(), 1e-12 * dall.norm());
    Eigen::MatrixXd kkt = Eigen::MatrixXd::Zero(7, 7), rhs(7, 2);
    const Eigen::MatrixXd n = normal_of(p.get());
    kkt.topLeftCorner(5, 5) = n;
    kkt.topRightCorner(5, 2) = call.transpose();
    kkt.bottomLeftCorner(2, 5) = call;
    rhs << eig_mat(&p->right), dall;
    const Eigen::MatrixXd want = kkt.fullPivLu().solve(rhs).topRows(5);
    EXPECT_LE((x - want).norm(), 1e-10 * condition(n) * want.norm());

    // A reset clears the settings and the constraint.
    vek_pseudoinv_set_threshold(p.get(), 0.5);
    vek_pseudoinv_set_null_space_dim(p.get(), 2);
    ASSERT_EQ(vek_pseudoinv_reset(p.get(), 5, 2), 1);
    EXPECT_EQ(p->constraint, nullptr);
    EXPECT_EQ(p->threshold, 0.0);
    EXPECT_EQ(p->null_space_dim, 0);
    EXPECT_EQ(normal_of(p.get()).norm(), 0);
}

TEST(PseudoInverse, RefusedConstraintsKeepThePair) {
    TraceOn trace;
    PinvPtr p(vek_pseudoinv_form(nullptr, 3, 2));
    MatPtr c = mat(1, 3, {1, 2, 3}), d = mat(1, 2, {4, 5});
    ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), c.get(), d.get()), 1);
    MatPtr wrong_c = mat(1, 2, {1, 1}), wrong_d = mat(1, 3, {1, 1, 1}), two_d = mat(2, 2, {1, 1, 1, 1});
    MatPtr two_c = mat(2, 3, {1, 0, 0, 0, 1, 0});
    MatPtr two_d2 = mat(2, 2, {1, 2, 3, 4});
    const std::pair<const Vek_Matrix*, const Vek_Matrix*> refused[] = {
        {wrong_c.get(), d.get()}, {c.get(), wrong_d.get()}, {c.get(), two_d.get()}, {two_c.get(), two_d2.get()}};
    for (const auto& pair : refused) {
        EXPECT_EQ(vek_pseudoinv_set_constraint(p.get(), pair.first, pair.second), 0);
        EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_pseudoinv_set_constraint"));
        EXPECT_EQ(p->constraint->rows, 1u);
        EXPECT_EQ(p->constraint_values->rows, 1u);
    }
}

// Every allocation of the solves failing in turn: each fails cleanly (no leak under the sanitizer), and
// the same solve then succeeds. The eigen path, and the constrained one with constraint values that join R
// and with values far from its scale, solved apart.
TEST(PseudoInverse, AllocationFailuresInTheSolves) {
    TraceOn trace;
    std::mt19937_64 rng(2);
    for (int path = 0; path < 3; ++path) {
        PinvPtr p = random_problem(rng, 5, 12);
        MatPtr c = mat(1, 5, {1, 1, 1, 1, 1}), d = path == 1 ? mat(1, 2, {1, 2}) : mat(1, 2, {1e300, 1e-300});
        if (path == 0) vek_pseudoinv_set_threshold(p.get(), 1e-12);
        else ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), c.get(), d.get()), 1);
        for (int countdown = 1; countdown < 40; ++countdown) {
            vek_detail::set_allocation_failure(countdown);
            const int ok = vek_pseudoinv_solve(p.get(), nullptr);
            vek_detail::set_allocation_failure(0);
            if (ok) break;
        }
        ASSERT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 1);
    }
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_pseudoinv_form(nullptr, 3, 2), nullptr);
    vek_detail::set_allocation_failure(0);
    EXPECT_TRUE(registered(VEK_ERR_NO_MEMORY, "vek_pseudoinv_form"));
    for (int countdown = 2; countdown < 9; ++countdown) {
        vek_detail::set_allocation_failure(countdown);
        Vek_PseudoInverse* q = vek_pseudoinv_form(nullptr, 3, 2);
        vek_detail::set_allocation_failure(0);
        vek_pseudoinv_free(q);
    }
}

// A constrained solve (joined to R, and apart) that runs out of memory at any of its allocations says so: the
// oldest record of its trace, the cause the outer records stand on, is VEK_ERR_NO_MEMORY, never the record an
// earlier call left.
TEST(PseudoInverse, ConstrainedSolveOutOfMemoryIsToldAtEveryAllocation) {
    TraceOn trace;
    std::mt19937_64 rng(3);
    for (const bool apart : {false, true}) {
        PinvPtr p = random_problem(rng, 5, 12);
        MatPtr c = mat(1, 5, {1, 1, 1, 1, 1}), d = apart ? mat(1, 2, {1e300, 1e-300}) : mat(1, 2, {1, 2});
        ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), c.get(), d.get()), 1);
        int failed = 0;
        for (int countdown = 1; countdown < 60; ++countdown) {
            vek_err_flush_trace();
            vek_err_register("earlier_call", VEK_ERR_READ, "elsewhere", 1, "a record of another call", 0);
            vek_detail::set_allocation_failure(countdown);
            const int ok = vek_pseudoinv_solve(p.get(), nullptr);
            vek_detail::set_allocation_failure(0);
            if (ok) break;
            ++failed;
            EXPECT_EQ(trace_entry(trace_count()).code, VEK_ERR_NO_MEMORY)
                << (apart ? "apart" : "joined") << ", allocation " << countdown << ": " << trace_entry(1).name;
        }
        EXPECT_GT(failed, 3);
    }
}

} // namespace
