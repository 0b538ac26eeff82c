// The incremental pseudo-inverse solver against Eigen: the fast, eigen and constrained solves, increments and
// decrements, the null-space vectors, equations and solutions of any scale, the numerical failures and the
// refused arguments.
#include "general_test_support.h"

#include "vekmath/linalg/pseudo_inverse.h"

namespace {

using namespace general_test;

struct PinvFree { void operator()(Vek_PseudoInverse* p) const { vek_pseudoinv_free(p); } };
typedef std::unique_ptr<Vek_PseudoInverse, PinvFree> PinvPtr;

Eigen::MatrixXd eig_mat(const Vek_Matrix* m) { return Eigen::Map<const Eigen::MatrixXd>(m->data, m->rows, m->cols); }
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
    for (int r = 0; r < rows; ++r) add_row(p.get(), weight(rng), Eigen::VectorXd::NullaryExpr(n, [&] { return u(rng); }),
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
// the same solve then succeeds.
TEST(PseudoInverse, AllocationFailuresInTheSolves) {
    TraceOn trace;
    std::mt19937_64 rng(2);
    for (int path = 0; path < 2; ++path) {
        PinvPtr p = random_problem(rng, 5, 12);
        if (path == 0) vek_pseudoinv_set_threshold(p.get(), 1e-12);
        else ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), mat(1, 5, {1, 1, 1, 1, 1}).get(), mat(1, 2, {1, 2}).get()), 1);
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

// Four equations in three unknowns, every value times 2^k: the normal matrix of 2^-514 is subnormal and
// the one of 2^514 overflows, yet the exact solution is the unscaled one. Each enters at a power-of-two
// scale, so the fast and the eigen path both return that solution. A solution beyond the largest double
// fails with a code, never NaN as success.
TEST(PseudoInverse, EquationsOfAnyScale) {
    const double rows[4][4] = {{1, .5, -.25, 1}, {-.5, 1, .75, .5}, {.25, -1, 1, -.75}, {1, 1, .5, .25}};
    auto solve = [&](int k, int kb, double threshold, int* code, Eigen::MatrixXd* x) {
        PinvPtr p(vek_pseudoinv_form(nullptr, 3, 1));
        for (const auto& r : rows)
            EXPECT_EQ(vek_pseudoinv_increment(p.get(), 1.0, std::ldexp(r[0], k), std::ldexp(r[1], k), std::ldexp(r[2], k),
                                              std::ldexp(r[3], kb)), 1);
        vek_pseudoinv_set_threshold(p.get(), threshold);
        const int ok = vek_pseudoinv_solve(p.get(), code);
        if (ok) *x = eig_mat(&p->solution);
        return ok;
    };
    for (double threshold : {0.0, 1e-10}) {
        Eigen::MatrixXd want, got;
        int code = 0;
        ASSERT_EQ(solve(0, 0, threshold, &code, &want), 1);
        for (int k : {-514, -700, -1000, 300, 514, 700}) {
            SCOPED_TRACE(testing::Message() << "threshold " << threshold << " scale 2^" << k);
            ASSERT_EQ(solve(k, k, threshold, &code, &got), 1);
            EXPECT_LE((got - want).norm(), 1e-14 * want.norm());
        }
        // a of 2^-600 and b of 2^600: the solution is about 2^1200.
        code = 0;
        EXPECT_EQ(solve(-600, 600, threshold, &code, &got), 0);
        EXPECT_EQ(code, VEK_ERR_ILL_CONDITIONED);
    }
}

// A later equation far larger than the first lowers the scale of what is held; the solution is the one
// of the weighted problem.
TEST(PseudoInverse, LargerEquationsLowerTheHeldScale) {
    PinvPtr p(vek_pseudoinv_form(nullptr, 2, 1));
    ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 0x1p-520, 0.0, 0x1p-520), 1);
    ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 0.0, 0x1p250, 0x1p251), 1);
    ASSERT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 1);
    EXPECT_EQ(p->solution.data[0], 1.0);
    EXPECT_EQ(p->solution.data[1], 2.0);
}

// Equations whose solution is far larger than the equations held: (1e-200, 0) and (1, 1e300) give x = 1e300,
// and a single equation with w = 2^-400, a = 2^-50, b = 2^780 gives 2^830. The right sides are held at a
// scale of their own; at the scale of the left sides, lowered by the larger equation, R overflowed.
TEST(PseudoInverse, LargeSolutionsBesideSmallEquations) {
    struct Case {
        double w, a0, b0, a1, b1, x; // a1 = 0: one equation
    };
    const Case cases[] = {{1, 1e-200, 0, 1, 1e300, 1e300},
                          {1, 1e-200, 0, 1, 1e200, 1e200},
                          {1, 1e-80, 0, 1, 1e170, 1e170},
                          {0x1p-400, 0x1p-50, 0x1p780, 0, 0, 0x1p830}};
    for (const Case& c : cases)
        for (double threshold : {0.0, 1e-10}) {
            SCOPED_TRACE(testing::Message() << "x " << c.x << " threshold " << threshold);
            PinvPtr p(vek_pseudoinv_form(nullptr, 1, 1));
            ASSERT_EQ(vek_pseudoinv_increment(p.get(), c.w, c.a0, c.b0), 1);
            if (c.a1 != 0) {
                ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, c.a1, c.b1), 1);
            }
            vek_pseudoinv_set_threshold(p.get(), threshold);
            int code = 0;
            ASSERT_EQ(vek_pseudoinv_solve(p.get(), &code), 1) << "code " << code;
            EXPECT_NEAR(p->solution.data[0], c.x, 1e-15 * c.x);
        }
}

// The four equations in three unknowns with a times 2^ka and b times 2^kb, after one equation of 2^-700 on
// the first unknown alone (negligible beside them for ka above -650, but it sets the scales first): the
// fast, eigen and constrained solves give 2^(kb - ka) times the unscaled solution wherever that is a double.
TEST(PseudoInverse, SolutionsOfAnyScale) {
    const double rows[4][4] = {{1, .5, -.25, 1}, {-.5, 1, .75, .5}, {.25, -1, 1, -.75}, {1, 1, .5, .25}};
    enum Path { fast, eigen, constrained };
    auto solve = [&](int ka, int kb, Path path, Eigen::VectorXd* x) {
        PinvPtr p(vek_pseudoinv_form(nullptr, 3, 1));
        EXPECT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 0x1p-700, 0.0, 0.0, 0.0), 1);
        for (const auto& r : rows)
            EXPECT_EQ(vek_pseudoinv_increment(p.get(), 1.0, std::ldexp(r[0], ka), std::ldexp(r[1], ka),
                                              std::ldexp(r[2], ka), std::ldexp(r[3], kb)), 1);
        if (path == eigen) vek_pseudoinv_set_threshold(p.get(), 1e-10);
        if (path == constrained) {
            EXPECT_EQ(vek_pseudoinv_set_constraint(p.get(), mat(1, 3, {1, 1, 1}).get(),
                                                   mat(1, 1, {std::ldexp(1.0, kb - ka)}).get()), 1);
        }
        int code = 0;
        const int ok = vek_pseudoinv_solve(p.get(), &code);
        if (ok) *x = eig_mat(&p->solution).col(0);
        return ok;
    };
    const int scales[][2] = {{0, 1000}, {-500, 500}, {-600, 400}, {400, -600}, {0, -1000}, {500, 500}, {-600, -600}};
    for (Path path : {fast, eigen, constrained}) {
        Eigen::VectorXd want, got;
        ASSERT_EQ(solve(0, 0, path, &want), 1);
        for (const auto& k : scales) {
            SCOPED_TRACE(testing::Message() << "path " << path << " a 2^" << k[0] << " b 2^" << k[1]);
            ASSERT_EQ(solve(k[0], k[1], path, &got), 1);
            const double unit = std::ldexp(1.0, k[1] - k[0]);
            EXPECT_LE((got / unit - want).norm(), 1e-14 * want.norm()) << got.transpose();
        }
    }
}

// NaN or an infinity in an equation's weight, a or b fails every solve until the next reset, at any held scale
// and on every path, with the code the solve names: also where it meets a zero that keeps it out of N and R
// (w NaN with a = 0; a infinite with b = 0), and after the same equation is taken away again.
TEST(PseudoInverse, EquationsNotFiniteFailTheSolve) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double bad[][4] = {{1, nan, 1, 1}, {1, 1, 1, inf}, {nan, 1, 1, 1}, {1, -inf, 0, 1}, {1, 0, 0, nan},
                             {nan, 0, 0, 0}, {inf, 0, 0, 0}, {-inf, 0, 0, 1}, {1, inf, 0, 0}, {1, 0, -inf, 0}};
    enum Path { fast, eigen, constrained };
    for (double first : {1.0, 0x1p-700}) // the held scales 0, and far from it
        for (const auto& e : bad)
            for (Path path : {fast, eigen, constrained}) {
                SCOPED_TRACE(testing::Message() << first << ": " << e[0] << " " << e[1] << " " << e[2] << " " << e[3]
                                                << " path " << path);
                PinvPtr p(vek_pseudoinv_form(nullptr, 2, 1));
                ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, first, 0.0, first), 1);
                ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 0.0, first, first), 1);
                ASSERT_EQ(vek_pseudoinv_increment(p.get(), e[0], e[1], e[2], e[3]), 1);
                if (path == eigen) vek_pseudoinv_set_threshold(p.get(), 1e-10);
                MatPtr c = mat(1, 2, {1, 1}), d = mat(1, 1, {2 * first});
                if (path == constrained) {
                    ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), c.get(), d.get()), 1);
                }
                TraceOn quiet;
                for (int round = 0; round < 2; ++round) {
                    int code = 0;
                    EXPECT_EQ(vek_pseudoinv_solve(p.get(), &code), 0);
                    if (path == constrained) {
                        EXPECT_EQ(code, 0);
                        EXPECT_TRUE(registered(VEK_ERR_FAILURE, "pseudoinv_solve_constraint"));
                    } else {
                        EXPECT_EQ(code, VEK_ERR_ILL_CONDITIONED);
                        EXPECT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 0);
                        EXPECT_EQ(trace_entry(2).code, VEK_ERR_ILL_CONDITIONED);
                        EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_pseudoinv_solve"));
                    }
                    EXPECT_EQ(p->solved, 0);
                    ASSERT_EQ(vek_pseudoinv_decrement(p.get(), e[0], e[1], e[2], e[3]), 1);
                }
                ASSERT_EQ(vek_pseudoinv_reset(p.get(), 2, 1), 1);
                ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 1.0, 0.0, 1.0), 1);
                ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 0.0, 1.0, 2.0), 1);
                EXPECT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 1);
            }
}

// Constraint values far from the scale the right sides are held at. Least squares x0 = b, x1 = b, x0 + x1 = 2b and
// x2 = b under x0 + x1 = d: x = (d/2, d/2, b), whatever the scales of b and d; the free unknown keeps b beside a
// constraint part of any size.
TEST(PseudoInverse, ConstraintValuesOfAnyScale) {
    const double values[] = {1e-300, 1e-150, 1e-20, 1, 1e10, 1e150, 1e300};
    for (int kb : {-1000, -600, -300, 0, 300, 600, 1000})
        for (double d : values) {
            SCOPED_TRACE(testing::Message() << "b 2^" << kb << " d " << d);
            const double b = std::ldexp(1.0, kb);
            PinvPtr p(vek_pseudoinv_form(nullptr, 3, 1));
            ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 1.0, 0.0, 0.0, b), 1);
            ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 0.0, 1.0, 0.0, b), 1);
            ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 1.0, 1.0, 0.0, 2 * b), 1);
            ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 0.0, 0.0, 1.0, b), 1);
            ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), mat(1, 3, {1, 1, 0}).get(), mat(1, 1, {d}).get()), 1);
            int code = 0;
            if (!vek_pseudoinv_solve(p.get(), &code)) {
                ADD_FAILURE() << "not solved, code " << code;
                continue;
            }
            const double want[3] = {d / 2, d / 2, b};
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p->solution.data[i], want[i], 1e-14 * want[i]) << i;
        }
}

} // namespace
