// The pseudo-inverse solver at both ends of the double range: equations, right sides, constraint rows and values
// and right-side columns of any scale, against the unscaled solution, the exact one and reference LAPACK's dgglse;
// equations and constraints that are not finite.
#include "general_test_support.h"
#include "pseudo_inverse_test_support.h"
#include "reference_lapack.h"

namespace {

using namespace general_test;
using namespace pinv_test;

// Four equations (a0, a1, a2 | b) in three unknowns, well conditioned.
const double kRows[4][4] = {{1, .5, -.25, 1}, {-.5, 1, .75, .5}, {.25, -1, 1, -.75}, {1, 1, .5, .25}};

// Four equations in three unknowns, every value times 2^k: the normal matrix of 2^-514 is subnormal and
// the one of 2^514 overflows, yet the exact solution is the unscaled one. Each enters at a power-of-two
// scale, so the fast and the eigen path both return that solution. A solution beyond the largest double
// fails with a code, never NaN as success.
TEST(PseudoInverse, EquationsOfAnyScale) {
    auto solve = [&](int k, int kb, double threshold, int* code, Eigen::MatrixXd* x) {
        PinvPtr p(vek_pseudoinv_form(nullptr, 3, 1));
        for (const auto& r : kRows)
            EXPECT_EQ(vek_pseudoinv_increment(p.get(), 1.0, std::ldexp(r[0], k), std::ldexp(r[1], k),
                                              std::ldexp(r[2], k), std::ldexp(r[3], kb)), 1);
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
    enum Path { fast, eigen, constrained };
    auto solve = [&](int ka, int kb, Path path, Eigen::VectorXd* x) {
        PinvPtr p(vek_pseudoinv_form(nullptr, 3, 1));
        EXPECT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 0x1p-700, 0.0, 0.0, 0.0), 1);
        for (const auto& r : kRows)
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

// The rows' equations times 2^k in a solver of n = 3, with the given right sides: b of each row times 2^kb(j)
// (kb empty: the right sides are 0 and 2^k b).
PinvPtr scaled_rows(int k, const std::vector<int>& kb) {
    const uint32_t m = kb.empty() ? 2 : uint32_t(kb.size());
    PinvPtr p(vek_pseudoinv_form(nullptr, 3, m));
    for (const auto& r : kRows) {
        double b[3] = {0, std::ldexp(r[3], k), 0};
        for (size_t j = 0; j < kb.size(); ++j) b[j] = std::ldexp(r[3], kb[j]);
        const double a0 = std::ldexp(r[0], k), a1 = std::ldexp(r[1], k), a2 = std::ldexp(r[2], k);
        EXPECT_EQ(m == 2 ? vek_pseudoinv_increment(p.get(), 1.0, a0, a1, a2, b[0], b[1])
                         : vek_pseudoinv_increment(p.get(), 1.0, a0, a1, a2, b[0], b[1], b[2]), 1);
    }
    return p;
}

// min |A x - b| subject to C x = d by reference LAPACK's dgglse (A 4 x 3, C c x 3, both column-major).
Eigen::Vector3d dgglse(Eigen::Matrix<double, 4, 3> a, Eigen::MatrixXd c, Eigen::Vector4d b, Eigen::VectorXd d) {
    const int m = 4, n = 3, p = int(c.rows());
    int info = 0, lwork = -1;
    double size = 0;
    Eigen::Vector3d x;
    dgglse_(&m, &n, &p, a.data(), &m, c.data(), &p, b.data(), d.data(), x.data(), &size, &lwork, &info);
    std::vector<double> work(static_cast<size_t>(size));
    lwork = int(size);
    dgglse_(&m, &n, &p, a.data(), &m, c.data(), &p, b.data(), d.data(), x.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return x;
}

// |got - want| / |want|, with norms that neither overflow nor underflow at the ends of the range.
double relative_error(const Eigen::VectorXd& got, const Eigen::VectorXd& want) {
    return (got - want).stableNorm() / want.stableNorm();
}

// Equations of 2^k (k from -500 to 500) under one or two constraints C x = D, the first column of D being d
// times D0 (d from 1e-300 to 1e300) with b = 0, the second D1 with b = 2^k b of the rows. The solution is d x0
// and x1 of the unscaled problem, for every k: N Q1' Y spans 2^(2k) d, from far below the smallest double to
// far beyond the largest. dgglse judges where its answer is that one (to 1e-12); where its products overflow
// or underflow (20 of the 396 columns), the exact answer does. Both agree with the solve to 1e-14 (a few
// rounding errors of a well-conditioned problem; the worst seen is 6e-16).
TEST(PseudoInverse, ConstrainedSolvesAcrossTheRange) {
    Eigen::Matrix<double, 4, 3> a;
    Eigen::Vector4d b;
    for (int i = 0; i < 4; ++i) {
        a.row(i) << kRows[i][0], kRows[i][1], kRows[i][2];
        b(i) = kRows[i][3];
    }
    Eigen::Matrix<double, 2, 3> c_all;
    c_all << 1, 1, 1, 1, -1, .5;
    Eigen::Matrix2d d_unit;
    d_unit << 1, .25, .5, -1; // columns D0 and D1
    int judged_by_dgglse = 0, judged_exactly = 0;
    for (int rows = 1; rows <= 2; ++rows) {
        const Eigen::MatrixXd c = c_all.topRows(rows), d0 = d_unit.topRows(rows);
        // The unscaled solution from the KKT system.
        Eigen::MatrixXd kkt = Eigen::MatrixXd::Zero(3 + rows, 3 + rows), rhs(3 + rows, 2);
        kkt.topLeftCorner(3, 3) = a.transpose() * a;
        kkt.topRightCorner(3, rows) = c.transpose();
        kkt.bottomLeftCorner(rows, 3) = c;
        rhs << Eigen::Vector3d::Zero(), a.transpose() * b, d0;
        const Eigen::MatrixXd unit = kkt.fullPivLu().solve(rhs).topRows(3);
        for (int k : {-500, -300, -200, -100, -20, 0, 20, 100, 200, 300, 500})
            for (double d : {1e-300, 1e-200, 1e-100, 1e-20, 1.0, 1e20, 1e100, 1e200, 1e300}) {
                SCOPED_TRACE(testing::Message() << rows << " constraint(s), equations 2^" << k << ", d " << d);
                PinvPtr p = scaled_rows(k, {});
                Eigen::MatrixXd dk = d0;
                dk.col(0) *= d;
                ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), mat(c).get(), mat(dk).get()), 1);
                if (!vek_pseudoinv_solve(p.get(), nullptr)) {
                    ADD_FAILURE() << "not solved";
                    continue;
                }
                const Eigen::MatrixXd x = eig_mat(&p->solution);
                const Eigen::MatrixXd want = (Eigen::MatrixXd(3, 2) << d * unit.col(0), unit.col(1)).finished();
                for (int j = 0; j < 2; ++j) {
                    const double scale = std::ldexp(1.0, k);
                    const Eigen::Vector4d bk = j == 0 ? Eigen::Vector4d::Zero() : Eigen::Vector4d(scale * b);
                    const Eigen::Vector3d lapack = dgglse(scale * a, c, bk, dk.col(j));
                    const bool by_dgglse = lapack.allFinite() && relative_error(lapack, want.col(j)) <= 1e-12;
                    ++(by_dgglse ? judged_by_dgglse : judged_exactly);
                    EXPECT_LE(relative_error(x.col(j), by_dgglse ? Eigen::VectorXd(lapack) : want.col(j)), 1e-14)
                        << "column " << j << (by_dgglse ? " against dgglse: " : " against the exact answer: ")
                        << x.col(j).transpose();
                }
            }
    }
    EXPECT_GT(judged_by_dgglse, 300) << judged_exactly << " judged by the exact answer";
}

// Constraint rows of any scale: C = [[1, 0, .5], [1, 1, 0]] (or its first row) with row i and D(i) times 2^k(i),
// under the four equations with b times d, and D = d (1, 0). Powers of two change no solution: it is d times the
// unscaled one, which dgglse gives from the rows without their 2^k(i), to 1e-14 (the worst seen is 7e-16). Rows far
// from 1 overflowed or underflowed in the LQ of C and in L_C^-1 D (2^(k1) d passing the largest double or falling
// below the smallest), refusing the solve or breaking the constraint. Rows where D(i) is no double are left out.
TEST(PseudoInverse, ConstraintRowsOfAnyScale) {
    Eigen::Matrix<double, 4, 3> a;
    Eigen::Vector4d b;
    for (int i = 0; i < 4; ++i) {
        a.row(i) << kRows[i][0], kRows[i][1], kRows[i][2];
        b(i) = kRows[i][3];
    }
    Eigen::Matrix<double, 2, 3> c_unit;
    c_unit << 1, 0, .5, 1, 1, 0;
    const int scales[] = {-1000, -600, -100, -40, 0, 40, 100, 600, 1000};
    int solved = 0;
    for (int rows = 1; rows <= 2; ++rows)
        for (int de : {-990, 0, 990})
            for (int k0 : scales)
                for (int k1 : scales) {
                    // One row takes no second scale, and D(0) = 2^(k0) d must be a double.
                    if ((rows == 1 && k1 != 0) || k0 + de < -1070 || k0 + de > 1020) continue;
                    SCOPED_TRACE(testing::Message() << rows << " row(s) at 2^" << k0 << ", 2^" << k1 << ", d 2^" << de);
                    Eigen::MatrixXd c = c_unit.topRows(rows);
                    c.row(0) *= std::ldexp(1.0, k0);
                    if (rows == 2) c.row(1) *= std::ldexp(1.0, k1);
                    const Eigen::VectorXd d = Eigen::Vector2d(std::ldexp(1.0, k0 + de), 0).head(rows);
                    const double scale = std::ldexp(1.0, de);
                    PinvPtr p(vek_pseudoinv_form(nullptr, 3, 1));
                    for (const auto& r : kRows)
                        ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, r[0], r[1], r[2], scale * r[3]), 1);
                    ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), mat(c).get(), mat(d).get()), 1);
                    if (!vek_pseudoinv_solve(p.get(), nullptr)) {
                        ADD_FAILURE() << "not solved";
                        continue;
                    }
                    const Eigen::VectorXd d_unit = Eigen::Vector2d(scale, 0).head(rows);
                    const Eigen::Vector3d lapack = dgglse(a, c_unit.topRows(rows), scale * b, d_unit);
                    EXPECT_LE(relative_error(eig_mat(&p->solution), lapack), 1e-14)
                        << eig_mat(&p->solution).transpose() << " against dgglse's " << lapack.transpose();
                    ++solved;
                }
    EXPECT_EQ(solved, 200);
}

// Answers at the top of the range under constraint rows at the foot of the band that rows are factored as given
// in ([2^-4, 2^4)) and below it: min |x|^2 subject to s (x0 + x1) = 2 s X (and t x2 = t X), so x = (X, X, X or 0)
// whatever s and t. A row brought up near 1 took its value with it beyond the largest double, and L_C^-1 D (X
// times the root of 2) passes it for X above 2^1023.5 even where the row is factored as given; the solve keeps
// both at a scale of their own.
TEST(PseudoInverse, ConstraintRowsBelowTheBandWithAnswersAtTheTop) {
    struct Case {
        int es, et; // s = 1.875 2^es; t = 1.875 2^et, or no second row
        double x;
    };
    const int kNoRow = 1;
    const Case cases[] = {{-4, kNoRow, 0x1.4p1023},   {-5, kNoRow, 0x1.4p1023},    {-6, kNoRow, 0x1.4p1023},
                          {-8, kNoRow, 0x1.4p1023},   {-12, kNoRow, 0x1.4p1023},   {-40, kNoRow, 0x1.4p1023},
                          {-300, kNoRow, 0x1.4p1023}, {-700, kNoRow, 0x1.4p1023},  {-1000, kNoRow, 0x1.4p1023},
                          {-4, kNoRow, 0x1.cp1023},   {-300, kNoRow, 0x1.cp1023},  {-300, -4, 0x1.4p1023},
                          {-5, -700, 0x1.cp1023},     {-1000, -1000, 0x1.cp1023}, {-4, -4, 0x1.fffffffffffffp1023}};
    for (const Case& c : cases) {
        const bool two = c.et != kNoRow;
        SCOPED_TRACE(testing::Message() << "s = 1.875 2^" << c.es << (two ? ", t = 1.875 2^" : "")
                                        << (two ? std::to_string(c.et) : std::string()) << ", X = " << c.x);
        const double s = std::ldexp(1.875, c.es), t = two ? std::ldexp(1.875, c.et) : 0.0;
        PinvPtr p(vek_pseudoinv_form(nullptr, 3, 1));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0,
                                              0.0), 1);
        const MatPtr constraint = two ? mat(2, 3, {s, s, 0, 0, 0, t}) : mat(1, 3, {s, s, 0});
        const MatPtr values = two ? mat(2, 1, {std::ldexp(s * c.x, 1), t * c.x}) : mat(1, 1, {std::ldexp(s * c.x, 1)});
        ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), constraint.get(), values.get()), 1);
        if (!vek_pseudoinv_solve(p.get(), nullptr)) {
            ADD_FAILURE() << "not solved";
            continue;
        }
        const double want[3] = {c.x, c.x, two ? c.x : 0.0};
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::fabs(p->solution.data[i] - want[i]), 4 * unit_roundoff() * c.x)
                << i << ": " << std::hexfloat << p->solution.data[i];
    }
}

// Three right-side columns: b times 2^k0, times 2^k1, and as given, 2^1000 and more apart. Each column is 2^kj
// times the unscaled one on every path, where one scale for all would leave the smaller at zero.
TEST(PseudoInverse, ColumnsFarApart) {
    enum Path { fast, eigen, constrained };
    auto solve = [&](Path path, int k0, int k1, Eigen::MatrixXd* x) {
        PinvPtr p = scaled_rows(0, {k0, k1, 0});
        if (path == eigen) vek_pseudoinv_set_threshold(p.get(), 1e-10);
        if (path == constrained) {
            const double d = .75;
            ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), mat(1, 3, {1, 1, 1}).get(),
                                                   mat(1, 3, {std::ldexp(d, k0), std::ldexp(d, k1), d}).get()), 1);
        }
        int code = 0;
        ASSERT_EQ(vek_pseudoinv_solve(p.get(), &code), 1) << "code " << code;
        *x = eig_mat(&p->solution);
    };
    const int scales[][2] = {{1000, -1000}, {-1000, 1000}, {600, -600}, {537, -561}, {0, -1000}, {1000, 0}};
    for (Path path : {fast, eigen, constrained}) {
        Eigen::MatrixXd unit, x;
        solve(path, 0, 0, &unit);
        for (const auto& k : scales) {
            SCOPED_TRACE(testing::Message() << "path " << path << " columns 2^" << k[0] << ", 2^" << k[1]);
            solve(path, k[0], k[1], &x);
            for (int j = 0; j < 3; ++j) {
                const double scale = std::ldexp(1.0, j < 2 ? k[j] : 0);
                EXPECT_LE(relative_error(x.col(j) / scale, unit.col(j)), 1e-14) << "column " << j << ": "
                                                                               << x.col(j).transpose();
            }
        }
    }
}

// A reset to more right-side columns than the solver was formed with gives each its own scale, and one to
// fewer and back again starts every column afresh.
TEST(PseudoInverse, ResetToMoreColumns) {
    PinvPtr p(vek_pseudoinv_form(nullptr, 1, 1));
    for (uint32_t m : {3u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << m << " columns");
        ASSERT_EQ(vek_pseudoinv_reset(p.get(), 1, m), 1);
        const double b[3] = {0x1p1000, 0x1p-1000, m == 2 ? 0.0 : 3.0};
        ASSERT_EQ(vek_pseudoinv_increment(p.get(), 1.0, 1.0, b[0], b[1], b[2]), 1);
        ASSERT_EQ(vek_pseudoinv_solve(p.get(), nullptr), 1);
        for (uint32_t j = 0; j < m; ++j) EXPECT_EQ(p->solution.data[j], b[j]) << j;
    }
}

// NaN or an infinity anywhere in C or D fails the constrained solve as a solution that is not finite does,
// whatever the finite values beside it; C = [inf 0 0] with its finite D once solved as if x0 were free.
TEST(PseudoInverse, ConstraintsNotFiniteFailTheSolve) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        bool in_c;
        int element;
        double value;
    };
    const Case cases[] = {{true, 0, inf}, {true, 0, -inf}, {true, 0, nan}, {true, 5, inf},
                          {false, 0, inf}, {false, 0, nan}, {false, 3, -inf}};
    for (const Case& e : cases) {
        SCOPED_TRACE(testing::Message() << (e.in_c ? "C" : "D") << " element " << e.element << " " << e.value);
        PinvPtr p = scaled_rows(0, {});
        MatPtr c = mat(2, 3, {1, 0, 0, 1, -1, .5}), d = mat(2, 2, {1, .25, .5, -1});
        (e.in_c ? c : d)->data[e.element] = e.value;
        ASSERT_EQ(vek_pseudoinv_set_constraint(p.get(), c.get(), d.get()), 1);
        TraceOn quiet;
        int code = 0;
        EXPECT_EQ(vek_pseudoinv_solve(p.get(), &code), 0);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(registered(VEK_ERR_FAILURE, "pseudoinv_solve_constraint"));
        EXPECT_EQ(trace_entry(1).message, "solution not finite");
        EXPECT_EQ(p->solved, 0);
    }
}

} // namespace
