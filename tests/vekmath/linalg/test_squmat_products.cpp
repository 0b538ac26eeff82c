// Products, inverses, factorisations and the eigen-decomposition of the packed square matrices, against
// Eigen (products: 4n·u of |op(A)||op(B)|; solves: the residual within 4n·u of |A||X|) and the reference
// LAPACK (Cholesky and the symmetric inverse bit for bit; eigenvalues against dspev).
#include <tuple>

#include "general_test_support.h"
#include "twin_test_support.h"
#include "reference_lapack.h"
#include "vekmath/linalg/symmetric_eigen.h"
#include "vekmath/linalg/symmetric_eigen_impl.h"

namespace {

using namespace general_test;

// Drives the packed square matrices through their function tables and the plain eigen solvers,
// then judges the results in Eigen matrices or against reference LAPACK output. The product tests
// build an operand, run an operation into a new object, check it, and then repeat it in place
// where the kind allows, since the repeat destroys an input. Refusals are read back from the error
// trace, which a TraceOn object accompanies in those tests. The eigen checks go through shared
// helpers, one for double and one templated on precision. The allocation-failure switch and the
// sweep limit are settings outside the tests' own objects, so their position relative to the calls
// matters.
const uint32_t kAllKinds[] = {VEK_SYMMETRIC_MATRIX, VEK_DIAGONAL_MATRIX, VEK_SCALED_IDENTITY_MATRIX,
                              VEK_LOWER_TRI_MATRIX, VEK_UPPER_TRI_MATRIX};

// Whether got is within 4n·u of |a||b| (elementwise) from a*b.
testing::AssertionResult product_near(const Eigen::MatrixXd& got, const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
    // The bound is elementwise: a.cols() is the inner dimension, the number of terms summed for
    // one element, and |a||b| is what those terms add up to without cancellation. An element that
    // cancels to nearly zero is therefore still allowed the error of its large terms.
    const Eigen::MatrixXd bound = 4.0 * double(a.cols()) * unit_roundoff() * (a.cwiseAbs() * b.cwiseAbs());
    const Eigen::MatrixXd err = (got - a * b).cwiseAbs();
    // The comparison in the loop is negated so that a NaN error fails it; err > bound would be
    // false for NaN and let it pass. The factor 1.0000001 covers rounding in the bound itself, and
    // 1e-300 covers bounds that are zero or tiny.
    for (int j = 0; j < err.cols(); ++j)
        for (int i = 0; i < err.rows(); ++i)
            if (!(err(i, j) <= bound(i, j) * 1.0000001 + 1e-300))
                return testing::AssertionFailure() << "element " << i << "," << j << " off by " << err(i, j);
    return testing::AssertionSuccess();
}

// Returns a matrix by value on both branches: the conditional needs one common type, and a bare
// transpose() expression would refer to a and could outlive it.
Eigen::MatrixXd op(const Eigen::MatrixXd& a, int tr) { return tr ? Eigen::MatrixXd(a.transpose()) : a; }

// Every kind, transpose and inverse flag, and flag of B, for multv, rmult and lmult.
TEST(SquareProducts, EveryKindAndFlagAgreesWithEigen) {
    // The fixed seed makes the operands the same on each run, so a failure can be reproduced from
    // the kind and flags in the message.
    std::mt19937_64 rng(7);
    // n and m differ so that swapped dimensions in a product show up as a wrong shape, which
    // square operands would hide.
    const int n = 5, m = 3;
    for (uint32_t kind : kAllKinds)
        for (int tr : {0, 1})
            for (int inv : {0, 1}) {
                // The symmetric kind refuses inverse products; that refusal is checked in
                // WorkedExamplesAndRefusals.
                if (kind == VEK_SYMMETRIC_MATRIX && inv) continue;
                SquPtr a = squ_from(kind, random_spd(rng, n));
                // The expected values come from what A stores after conversion to its kind, not
                // from the random matrix it was built from, as a diagonal or triangular kind
                // cannot hold that matrix in full.
                const Eigen::MatrixXd full = eig(a.get());
                // Symmetric, diagonal and scaled identity matrices equal their transposes, so tr
                // must make no difference to the result for them.
                const bool ignores_tr = kind != VEK_LOWER_TRI_MATRIX && kind != VEK_UPPER_TRI_MATRIX;
                const Eigen::MatrixXd opa = op(full, ignores_tr ? 0 : tr); // op(A) before inversion
                const std::string where =
                    std::to_string(kind) + " tr " + std::to_string(tr) + " inv " + std::to_string(inv);
                // multv, separate and in place.
                VecPtr x = vec(random_matrix(rng, n, 1).col(0));
                VecPtr y(a->funcs->multv(a.get(), tr, inv, x.get(), nullptr));
                ASSERT_TRUE(y) << where;
                // The inverse case is checked backwards: y should solve op(A) y = x, so op(A)
                // times y is compared with x. No explicit inverse is formed, and the bound is then
                // on the residual, which does not grow with the condition number of A.
                if (inv) EXPECT_TRUE(product_near(eig(x.get()), opa, eig(y.get()))) << where;
                else EXPECT_TRUE(product_near(eig(y.get()), opa, eig(x.get()))) << where;
                // x becomes the output here, so this has to follow the checks that still read it
                // as input. The in-place result must equal the separate one exactly, not just
                // within the bound.
                if (kind != VEK_SYMMETRIC_MATRIX) {
                    ASSERT_EQ(a->funcs->multv(a.get(), tr, inv, x.get(), x.get()), x.get());
                    EXPECT_EQ(eig(x.get()), eig(y.get())) << where;
                }
                for (int fb : {0, 1}) {
                    // The shape is chosen so that op(B) is 5x3 for both flags: B is stored 3x5
                    // when fb is 1 and 5x3 when it is 0.
                    const Eigen::MatrixXd b = random_matrix(rng, fb ? m : n, fb ? n : m);
                    MatPtr mb = mat(b);
                    MatPtr c(a->funcs->rmult(a.get(), tr, inv, mb.get(), fb, nullptr));
                    ASSERT_TRUE(c) << where;
                    // With inv set, C solves op(A) C = op(B), so multiplying back must give op(B).
                    if (inv) EXPECT_TRUE(product_near(op(b, fb), opa, eig(c.get()))) << where << " rmult";
                    else EXPECT_TRUE(product_near(eig(c.get()), opa, op(b, fb))) << where << " rmult";
                    // For the left product op(B) has to be 3x5, the mirror image of the shapes
                    // used for rmult.
                    const Eigen::MatrixXd lb = random_matrix(rng, fb ? n : m, fb ? m : n);
                    MatPtr ml = mat(lb);
                    MatPtr l(a->funcs->lmult(a.get(), tr, inv, ml.get(), fb, nullptr));
                    ASSERT_TRUE(l) << where;
                    // Here the unknown stands on the left, C op(A) = op(B), so the factors passed
                    // to product_near change places compared with rmult.
                    if (inv) EXPECT_TRUE(product_near(op(lb, fb), eig(l.get()), opa)) << where << " lmult";
                    else EXPECT_TRUE(product_near(eig(l.get()), op(lb, fb), opa)) << where << " lmult";
                    // In-place calls are limited to an untransposed B, whose storage already has
                    // the shape of the result, and to the kinds that accept an output that is also
                    // an input.
                    if (!fb && kind != VEK_SYMMETRIC_MATRIX) {
                        ASSERT_EQ(a->funcs->rmult(a.get(), tr, inv, mb.get(), 0, mb.get()), mb.get());
                        EXPECT_EQ(eig(mb.get()), eig(c.get())) << where;
                        ASSERT_EQ(a->funcs->lmult(a.get(), tr, inv, ml.get(), 0, ml.get()), ml.get());
                        EXPECT_EQ(eig(ml.get()), eig(l.get())) << where;
                    }
                }
            }
}

TEST(SquareProducts, WorkedExamplesAndRefusals) {
    // The packed values 1, 2, 3 stand for [[1, 2], [0, 3]].
    SquPtr u = squ(VEK_UPPER_TRI_MATRIX, 2, {1, 2, 3});
    VecPtr x = vec({1, 1});
    struct Case {
        int tr, inv;
        Eigen::Vector2d want;
    };
    // With x = (1, 1): U x = (1+2, 3) = (3, 3) and U'x = (1, 2+3) = (1, 5). The solve goes from
    // the bottom: y1 = 1/3, then y0 = 1 - 2/3 = 1/3.
    for (const Case& c : {Case{0, 0, {3, 3}}, Case{1, 0, {1, 5}}, Case{0, 1, {1.0 / 3, 1.0 / 3}}}) {
        VecPtr y(u->funcs->multv(u.get(), c.tr, c.inv, x.get(), nullptr));
        ASSERT_TRUE(y);
        // At 1, 3 and 5 neighbouring doubles are more than 1e-16 apart, so those results must be
        // exact, while near 1/3 the spacing is about 5.6e-17 and one unit in the last place is
        // allowed.
        EXPECT_LE((eig(y.get()) - c.want).cwiseAbs().maxCoeff(), 1e-16);
    }

    TraceOn trace;
    SquPtr sym = squ(VEK_SYMMETRIC_MATRIX, 2, {2, 1, 2});
    EXPECT_EQ(sym->funcs->multv(sym.get(), 0, 1, x.get(), nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_IMPLEMENTED, "symmetric_matrix_multv"));
    // A full symmetric product needs the old x for each element of the result, so an output that
    // is also the input is refused with its own code, distinct from the unimplemented inverse
    // above.
    EXPECT_EQ(sym->funcs->multv(sym.get(), 0, 0, x.get(), x.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "symmetric_matrix_multv"));
    MatPtr b = mat(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(sym->funcs->rmult(sym.get(), 0, 0, b.get(), 0, b.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "symmetric_matrix_rmult"));
    EXPECT_EQ(sym->funcs->lmult(sym.get(), 1, 1, b.get(), 0, nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_IMPLEMENTED, "symmetric_matrix_lmult"));

    // An exact zero on the diagonal fails an inverse product before anything is written.
    SquPtr lt = squ(VEK_LOWER_TRI_MATRIX, 2, {1, 2, 0});
    // The zero is last on the diagonal of lt, [[1, 0], [2, 0]], and first on that of dg, so both
    // ends of the diagonal are tried. The calls below run in place, which lets the unchanged
    // operand prove that nothing was written.
    SquPtr dg = squ(VEK_DIAGONAL_MATRIX, 2, {0, 2});
    for (Vek_SquMatrix* a : {lt.get(), dg.get()}) {
        VecPtr xv = vec({5, 6});
        EXPECT_EQ(a->funcs->multv(a, 0, 1, xv.get(), xv.get()), nullptr);
        EXPECT_TRUE(registered(VEK_ERR_DIVISION_BY_ZERO));
        EXPECT_EQ(eig(xv.get()), Eigen::Vector2d(5, 6));
        MatPtr cb = mat(2, 2, {1, 2, 3, 4});
        EXPECT_EQ(a->funcs->rmult(a, 1, 1, cb.get(), 0, cb.get()), nullptr);
        EXPECT_EQ(a->funcs->lmult(a, 0, 1, cb.get(), 0, cb.get()), nullptr);
        EXPECT_TRUE(registered(VEK_ERR_DIVISION_BY_ZERO));
        // One comparison serves both refused calls: cb was the output of rmult and of lmult and
        // must have survived the two.
        EXPECT_EQ(eig(cb.get()), (Eigen::Matrix2d() << 1, 2, 3, 4).finished());
    }
    MatPtr wide = mat(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(lt->funcs->rmult(lt.get(), 0, 0, wide.get(), 0, nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "lower_tri_matrix_rmult"));
    // The shapes do not fit either, as the transpose of wide has 3 columns against the 2 rows of
    // A. The expected code is nevertheless that of the forbidden transposed in-place call, so that
    // check has to come before the dimension check.
    EXPECT_EQ(lt->funcs->lmult(lt.get(), 0, 0, wide.get(), 1, wide.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "lower_tri_matrix_lmult"));
}

TEST(SquareProducts, SquaresOfTheTriangularAndDiagonalKinds) {
    std::mt19937_64 rng(9);
    const Eigen::MatrixXd spd = random_spd(rng, 4);
    for (uint32_t kind : {VEK_LOWER_TRI_MATRIX, VEK_UPPER_TRI_MATRIX, VEK_DIAGONAL_MATRIX, VEK_SCALED_IDENTITY_MATRIX})
        for (int tr : {0, 1})
            for (int inv : {0, 1}) {
                SquPtr a = squ_from(kind, spd);
                const Eigen::MatrixXd full = eig(a.get());
                // Inverting after reading A back gives the factor to be squared; the transpose is
                // applied afterwards, when the expected product is formed.
                const Eigen::MatrixXd f = inv ? Eigen::MatrixXd(full.inverse()) : full;
                const bool tri = kind == VEK_LOWER_TRI_MATRIX || kind == VEK_UPPER_TRI_MATRIX;
                // For a triangular F the square is F F', or F'F with tr set, which is symmetric.
                // The other kinds are closed under multiplication, so F F stays in the same kind.
                const Eigen::MatrixXd want =
                    tri ? (tr ? Eigen::MatrixXd(f.transpose() * f) : Eigen::MatrixXd(f * f.transpose()))
                        : Eigen::MatrixXd(f * f);
                // A is passed as both operands. The triangular kinds need opposite transpose flags
                // to give a symmetric result; the others take equal flags.
                SquPtr c(a->funcs->rmult_squ(a.get(), tr, inv, a.get(), tri ? !tr : tr, inv, nullptr));
                ASSERT_TRUE(c) << kind << tr << inv;
                EXPECT_EQ(c->type, tri ? VEK_SYMMETRIC_MATRIX : kind);
                // The tolerance is relative to the largest element of the expected square, so
                // small elements are not held to their own relative accuracy.
                EXPECT_LE((eig(c.get()) - want).cwiseAbs().maxCoeff(),
                          64 * unit_roundoff() * want.cwiseAbs().maxCoeff())
                    << kind << tr << inv;
                // Now A is the output as well as both operands. This has to be the last use of A
                // in the pass, because its stored values are replaced by those of the square.
                ASSERT_EQ(a->funcs->rmult_squ(a.get(), tr, inv, a.get(), tri ? !tr : tr, inv, a.get()), a.get());
                EXPECT_EQ(stored(a.get()), stored(c.get()));
            }
    TraceOn trace;
    SquPtr lt = squ_from(VEK_LOWER_TRI_MATRIX, spd), sym = squ_from(VEK_SYMMETRIC_MATRIX, spd);
    // Equal flags on a triangular matrix would ask for L L, which is not symmetric; this
    // combination is refused. The symmetric kind refuses its square too, here with differing
    // flags.
    EXPECT_EQ(lt->funcs->rmult_squ(lt.get(), 0, 0, lt.get(), 0, 0, nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_IMPLEMENTED, "lower_tri_matrix_rmult_squ"));
    EXPECT_EQ(sym->funcs->rmult_squ(sym.get(), 0, 0, sym.get(), 1, 0, nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_IMPLEMENTED, "symmetric_matrix_rmult_squ"));
}

TEST(SquareProducts, CongruencesThroughTheWorkMatrix) {
    std::mt19937_64 rng(12);
    for (uint32_t kind : {VEK_SYMMETRIC_MATRIX, VEK_DIAGONAL_MATRIX, VEK_SCALED_IDENTITY_MATRIX})
        for (int fb : {0, 1}) {
            SquPtr a = squ_from(kind, random_spd(rng, 4));
            // op(B) is 3x4 for both values of fb, so the congruence takes a 4x4 A to a 3x3 result.
            const Eigen::MatrixXd b = random_matrix(rng, fb ? 4 : 3, fb ? 3 : 4);
            // The work matrix starts as 1x1, so the call also has to reshape it. Afterwards it
            // must hold the intermediate product A op(B)', which is 4x3 and is checked below.
            MatPtr mb = mat(b), work = mat(1, 1, {0});
            SquPtr s(a->funcs->lrmult(a.get(), mb.get(), fb, work.get(), nullptr));
            ASSERT_TRUE(s);
            const Eigen::MatrixXd ob = op(b, fb);
            const Eigen::MatrixXd want = ob * eig(a.get()) * ob.transpose();
            EXPECT_LE((eig(s.get()) - want).cwiseAbs().maxCoeff(), 1e-13);
            EXPECT_LE((eig(work.get()) - eig(a.get()) * ob.transpose()).cwiseAbs().maxCoeff(), 1e-13);
        }
    TraceOn trace;
    SquPtr lt = squ(VEK_LOWER_TRI_MATRIX, 1, {1});
    MatPtr b = mat(1, 1, {1});
    EXPECT_EQ(lt->funcs->lrmult(lt.get(), b.get(), 0, nullptr, nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_IMPLEMENTED, "triangular_matrix_lrmult"));
}

// Empty operands (a 0x0 A, or a B without rows or columns, so no data block) give the empty product of the
// right shape, and a congruence by a B without columns the zero matrix; nothing is read or written.
TEST(SquareProducts, EmptyOperandsGiveEmptyResults) {
    struct Case {
        uint32_t n, m; // A is n x n, op(B) has m columns (rmult) or rows (lmult)
    };
    for (uint32_t kind : kAllKinds)
        for (const Case& c : {Case{0, 3}, Case{3, 0}, Case{0, 0}})
            for (int tr : {0, 1})
                for (int inv : {0, 1})
                    for (int fb : {0, 1}) {
                        if (kind == VEK_SYMMETRIC_MATRIX && inv) continue;
                        // Filling with 2 gives a nonzero diagonal for the kinds that run with inv,
                        // so no division by zero can be what decides the outcome when n is 3.
                        SquPtr a(vek_squmat_fill_const(nullptr, Vek_SquMatrixType(kind), c.n, 2.0));
                        ASSERT_TRUE(a);
                        const std::string where = std::to_string(kind) + " n " + std::to_string(c.n) + " tr " +
                                                  std::to_string(tr) + " inv " + std::to_string(inv) + " fb " +
                                                  std::to_string(fb);
                        // These matrices are left uninitialised, which is harmless because n or m
                        // is 0 in all three cases and there are no elements to read.
                        MatPtr rb = fb ? mat(Eigen::MatrixXd(c.m, c.n)) : mat(Eigen::MatrixXd(c.n, c.m));
                        MatPtr r(a->funcs->rmult(a.get(), tr, inv, rb.get(), fb, nullptr));
                        ASSERT_TRUE(r) << where;
                        EXPECT_EQ(r->rows, c.n) << where;
                        EXPECT_EQ(r->cols, c.m) << where;
                        MatPtr lb = fb ? mat(Eigen::MatrixXd(c.n, c.m)) : mat(Eigen::MatrixXd(c.m, c.n));
                        MatPtr l(a->funcs->lmult(a.get(), tr, inv, lb.get(), fb, nullptr));
                        ASSERT_TRUE(l) << where;
                        EXPECT_EQ(l->rows, c.m) << where;
                        EXPECT_EQ(l->cols, c.n) << where;
                        if (!fb && kind != VEK_SYMMETRIC_MATRIX) {
                            EXPECT_EQ(a->funcs->rmult(a.get(), tr, inv, rb.get(), 0, rb.get()), rb.get()) << where;
                            EXPECT_EQ(a->funcs->lmult(a.get(), tr, inv, lb.get(), 0, lb.get()), lb.get()) << where;
                        }
                        // lrmult takes no transpose or inverse flag for A, so one pass for each fb
                        // is enough, and the triangular kinds refuse it.
                        if (tr || inv || kind == VEK_LOWER_TRI_MATRIX || kind == VEK_UPPER_TRI_MATRIX) continue;
                        // B A B' with B m x n (or B' A B with B n x m).
                        MatPtr cb = fb ? mat(Eigen::MatrixXd(c.n, c.m)) : mat(Eigen::MatrixXd(c.m, c.n));
                        SquPtr s(a->funcs->lrmult(a.get(), cb.get(), fb, nullptr, nullptr));
                        ASSERT_TRUE(s) << where;
                        EXPECT_EQ(s->type, uint32_t(VEK_SYMMETRIC_MATRIX));
                        ASSERT_EQ(s->size, c.m) << where;
                        // With n = 0 and m = 3 each element is a sum of no terms, so the 3x3
                        // result must be filled with zeros although no product is computed. With m
                        // = 0 the comparison is between two 0x0 matrices.
                        EXPECT_EQ(eig(s.get()), Eigen::MatrixXd::Zero(c.m, c.m)) << where;
                    }
}

// The packed lower triangle of a symmetric matrix, as the reference's 'U' packing of the same array.
std::vector<double> packed(const Eigen::MatrixXd& a) {
    // Row i of the lower triangle equals column i of the upper one in a symmetric matrix, and the
    // reference stores the upper triangle by columns. [[4, 2], [2, 5]] becomes 4, 2, 5 under both
    // readings.
    std::vector<double> p;
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j <= i; ++j) p.push_back(a(i, j));
    return p;
}

TEST(SquareProducts, SymmetricInverseAndCholeskyEqualTheReference) {
    std::mt19937_64 rng(13);
    for (int n : {1, 2, 5, 17, 40}) {
        const Eigen::MatrixXd a = random_spd(rng, n);
        SquPtr s = squ_from(VEK_SYMMETRIC_MATRIX, a);
        std::vector<double> ref = packed(a);
        int info = 0;
        // The reference overwrites ref with U, where A = U'U. U stored by columns is L = U' stored
        // by rows, which is why the arrays can be compared directly. The trailing 1 is the hidden
        // length of the Fortran character argument.
        dpptrf_("U", &n, ref.data(), &info, 1);
        ASSERT_EQ(info, 0);
        // Starting from -1 shows that a success really writes 0 through the pointer.
        int code = -1;
        SquPtr l(s->funcs->cholesky(s.get(), nullptr, &code));
        ASSERT_TRUE(l);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(l->type, VEK_LOWER_TRI_MATRIX);
        EXPECT_EQ(stored(l.get()), ref) << n;
        // dpptri takes the factor left by dpptrf and replaces it with the inverse, so the
        // comparison with the Cholesky factor has to be done before this call.
        dpptri_("U", &n, ref.data(), &info, 1);
        SquPtr inv(s->funcs->invert(s.get(), nullptr));
        ASSERT_TRUE(inv);
        EXPECT_EQ(inv->type, VEK_SYMMETRIC_MATRIX);
        EXPECT_EQ(stored(inv.get()), ref) << n;
    }
    // For [[4, 2], [2, 5]]: sqrt(4) = 2, then 2/2 = 1, then sqrt(5 - 1*1) = 2.
    SquPtr s = squ(VEK_SYMMETRIC_MATRIX, 2, {4, 2, 5});
    SquPtr l(s->funcs->cholesky(s.get(), nullptr, nullptr));
    EXPECT_EQ(stored(l.get()), (std::vector<double>{2, 1, 2}));
    // [[4, 2], [2, 1]] is singular: the last pivot is 1 - 1*1 = 0. The factorisation accepts this
    // zero pivot and stores 0, in contrast to the negative pivot tested further down.
    SquPtr semi = squ(VEK_SYMMETRIC_MATRIX, 2, {4, 2, 1});
    ASSERT_EQ(semi->funcs->cholesky(semi.get(), semi.get(), nullptr), semi.get());
    EXPECT_EQ(stored(semi.get()), (std::vector<double>{2, 1, 0}));
}

TEST(SquareProducts, InversesAndFactorisationFailures) {
    std::mt19937_64 rng(14);
    for (uint32_t kind :
         {VEK_DIAGONAL_MATRIX, VEK_SCALED_IDENTITY_MATRIX, VEK_LOWER_TRI_MATRIX, VEK_UPPER_TRI_MATRIX}) {
        SquPtr a = squ_from(kind, random_spd(rng, 4));
        SquPtr b(a->funcs->invert(a.get(), nullptr));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->type, kind);
        EXPECT_LE((eig(b.get()) * eig(a.get()) - Eigen::MatrixXd::Identity(4, 4)).cwiseAbs().maxCoeff(), 1e-14);
    }
    TraceOn trace;
    struct Case {
        uint32_t kind;
        std::vector<double> values;
        int code;
        const char* name;
    };
    // The codes differ by kind for a singular operand: a triangular inverse reports a general
    // failure, while the diagonal kinds report a division by zero. In the diagonal and triangular
    // cases the zero comes last, after elements that could already have been inverted.
    const Case cases[] = {{VEK_SYMMETRIC_MATRIX, {0, 0, 1}, VEK_ERR_NOT_POSITIVE_DEFINITE, "symmetric_matrix_invert"},
                          {VEK_DIAGONAL_MATRIX, {2, 0}, VEK_ERR_DIVISION_BY_ZERO, "diagonal_matrix_invert"},
                          {VEK_SCALED_IDENTITY_MATRIX, {0}, VEK_ERR_DIVISION_BY_ZERO, "scaledI_matrix_invert"},
                          {VEK_LOWER_TRI_MATRIX, {1, 2, 0}, VEK_ERR_FAILURE, "triangular_matrix_invert"}};
    for (const Case& c : cases) {
        // The matrix is made at size 2 first and its data then overwritten, as the number of
        // stored values depends on the kind: 3 for symmetric and triangular, 2 for diagonal, 1 for
        // scaled identity.
        SquPtr a(vek_squmat_fill_const(nullptr, c.kind, 2, 0.0));
        std::copy(c.values.begin(), c.values.end(), a->data);
        EXPECT_EQ(a->funcs->invert(a.get(), a.get()), nullptr) << c.name;
        EXPECT_TRUE(registered(c.code, c.name));
        // The call was in place, so this shows that a refused inverse leaves its operand alone.
        // The symmetric kind is left out of that requirement.
        if (c.kind != VEK_SYMMETRIC_MATRIX) {
            EXPECT_EQ(stored(a.get()), c.values) << c.name;
        }
    }
    // Cholesky: the zero matrix gives code 1; a negative pivot 17 through the pointer with nothing registered;
    // a negative diagonal element 17 with the operand intact; a negative scale 19 even with a pointer.
    SquPtr zero(vek_symmat_fill_const_q(nullptr, 2, 0.0));
    int code = 0;
    EXPECT_EQ(zero->funcs->cholesky(zero.get(), nullptr, &code), nullptr);
    EXPECT_EQ(code, VEK_ERR_FAILURE);
    // Emptying the trace here lets the count of zero further down speak for the negative-pivot
    // call alone.
    vek_err_flush_trace();
    SquPtr neg = squ(VEK_SYMMETRIC_MATRIX, 1, {-1});
    EXPECT_EQ(neg->funcs->cholesky(neg.get(), nullptr, &code), nullptr);
    EXPECT_EQ(code, VEK_ERR_NOT_POSITIVE_DEFINITE);
    EXPECT_EQ(trace_count(), 0);
    // With no pointer to take the code, the same failure is registered in the trace instead, and
    // the return value is 0.
    EXPECT_EQ(vek_clapack_pptrf(neg.get(), nullptr), 0);
    EXPECT_TRUE(registered(VEK_ERR_NOT_POSITIVE_DEFINITE, "vek_clapack_pptrf"));
    EXPECT_EQ(trace_entry(1).message, "in dpptrf_()");
    // The negative element follows a valid one, so a loop that took roots as it went would have
    // turned 4 into 2 before stopping. The unchanged values show that the signs are checked first.
    SquPtr dg = squ(VEK_DIAGONAL_MATRIX, 3, {4, -1, 9});
    EXPECT_EQ(dg->funcs->cholesky(dg.get(), dg.get(), nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_POSITIVE_DEFINITE, "diagonal_matrix_cholesky"));
    EXPECT_EQ(stored(dg.get()), (std::vector<double>{4, -1, 9}));
    SquPtr sc = squ(VEK_SCALED_IDENTITY_MATRIX, 3, {-1});
    EXPECT_EQ(sc->funcs->cholesky(sc.get(), nullptr, &code), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_SQRT_OF_NEGATIVE, "scalidI_matrix_cholesky_q"));
    SquPtr lt = squ(VEK_LOWER_TRI_MATRIX, 1, {1});
    EXPECT_EQ(lt->funcs->cholesky(lt.get(), nullptr, nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_IMPLEMENTED, "triangular_matrix_cholesky"));
}

// Eigenvalues within 16n·u·‖A‖ of the reference's, ‖AV − VΛ‖ and ‖V'V − I‖ within 16n·u (of ‖A‖ for the first).
void check_eigen(const Eigen::MatrixXd& a, const char* what) {
    const int n = int(a.rows());
    SquPtr s = squ_from(VEK_SYMMETRIC_MATRIX, a);
    // W and E start out empty, so the decomposition has to give them their size.
    SquPtr w(vek_diagmat_form_gen(nullptr, 0, nullptr, 0));
    MatPtr e(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0));
    ASSERT_EQ(vek_symmat_eigen(s.get(), w.get(), e.get(), 1), 1) << what << " " << n;
    const Eigen::VectorXd values = Eigen::Map<Eigen::VectorXd>(w->data, n);
    const Eigen::MatrixXd v = eig(e.get());
    const double norm = std::max(a.norm(), 1e-300), tol = 16.0 * n * unit_roundoff();

    // dspev destroys its packed input, which is why it gets a fresh copy. It needs n places for
    // the values and 3n for the workspace; the vectors are not asked for, so their pointer may be
    // null while the leading dimension must still be at least 1.
    std::vector<double> ap = packed(a), ref(size_t(n) + 1), work(3 * size_t(n) + 3);
    int info = 0, one = 1;
    dspev_("N", "U", &n, ap.data(), ref.data(), nullptr, &one, work.data(), &info, 1, 1);
    ASSERT_EQ(info, 0);
    const Eigen::VectorXd eig_values = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(a).eigenvalues();
    // Both references return the values in ascending order, so comparing by index is valid only if
    // W is ascending too; the last check in the loop demands that order.
    for (int k = 0; k < n; ++k) {
        EXPECT_LE(std::fabs(values(k) - ref[size_t(k)]), tol * norm) << what << " " << n << " value " << k;
        EXPECT_LE(std::fabs(values(k) - eig_values(k)), tol * norm) << what << " " << n << " value " << k;
        if (k > 0) {
            EXPECT_LE(values(k - 1), values(k));
        }
    }
    // The first residual ties each vector to the value at the same index, so a sort that moved
    // values without their columns would fail here. The second would miss such a mistake, as it
    // tests orthonormality alone.
    EXPECT_LE((a * v - v * values.asDiagonal()).norm(), tol * norm) << what << " " << n;
    EXPECT_LE((v.transpose() * v - Eigen::MatrixXd::Identity(n, n)).norm(), tol) << what << " " << n;

    // Without vectors: the same values.
    SquPtr w2(vek_diagmat_form_gen(nullptr, 0, nullptr, 0));
    // s is read a second time, so the first call must have left it unchanged for the values to
    // agree. They are compared within the tolerance and not bit for bit.
    ASSERT_EQ(vek_symmat_eigen(s.get(), w2.get(), nullptr, 1), 1);
    for (int k = 0; k < n; ++k) EXPECT_LE(std::fabs(w2->data[k] - values(k)), tol * norm);
}

TEST(SymmetricEigen, AgreesWithTheReferenceAndEigen) {
    std::mt19937_64 rng(21);
    // Sizes run 1 to 12 in steps of one, then 23, 34 and so on up to 100. Subtracting 2n from the
    // diagonal moves the whole spectrum down by 2n and keeps the eigenvectors.
    for (int n = 1; n <= 100; n += (n < 12 ? 1 : 11))
        check_eigen(random_spd(rng, n) - 2.0 * n * Eigen::MatrixXd::Identity(n, n), "random");
    for (int n : {1, 4, 9, 30}) {
        Eigen::MatrixXd d = Eigen::MatrixXd::Zero(n, n), cl = d, tri = d;
        for (int i = 0; i < n; ++i) {
            // Gives -2, 0, 2, -1, 1 and then repeats, so the input is unsorted and, for n = 9 and
            // 30, has multiple eigenvalues.
            d(i, i) = double((i * 7) % 5) - 2;
            // Neighbouring values are 1e-10 apart. Single vectors are poorly determined in such a
            // cluster, which is why check_eigen tests residuals and orthonormality and does not
            // compare vectors with a reference.
            cl(i, i) = 1 + 1e-10 * i;
            tri(i, i) = 2;
            if (i > 0) tri(i, i - 1) = tri(i - 1, i) = -1;
        }
        const Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(random_matrix(rng, n, n)).householderQ();
        check_eigen(d, "diagonal");
        check_eigen(q * cl * q.transpose(), "clustered");
        check_eigen(tri, "tridiagonal");
    }
    // Already tridiagonal, with no coupling between the first row and the rest: the value 1 splits
    // off and a 3x3 block with a zero in the middle and at the end of its diagonal remains.
    check_eigen((Eigen::Matrix4d() << 1, 0, 0, 0, 0, 2, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0).finished(), "zero rotation");
}

TEST(SymmetricEigen, WorkedExamples) {
    SquPtr s = squ(VEK_SYMMETRIC_MATRIX, 2, {2, 1, 2});
    SquPtr w = squ(VEK_DIAGONAL_MATRIX, 1, {0});
    MatPtr e = mat(1, 1, {0});
    ASSERT_EQ(vek_symmat_eigen(s.get(), w.get(), e.get(), 1), 1);
    // [[2, 1], [1, 2]] has the values 2 - 1 = 1 and 2 + 1 = 3, returned in ascending order and in
    // a W that had to grow from one element to two.
    EXPECT_EQ(stored(w.get()), (std::vector<double>{1, 3}));
    const double r = 1 / std::sqrt(2.0);
    // The sign of an eigenvector is arbitrary, so the size of one component is checked and then
    // the relation between the two: opposite for the value 1, equal for the value 3.
    EXPECT_NEAR(std::fabs(e->data[0]), r, 1e-15);
    EXPECT_NEAR(e->data[0], -e->data[1], 1e-15);
    EXPECT_NEAR(e->data[2], e->data[3], 1e-15);
    // W and E still have the size of the previous result and must shrink to 1x1.
    SquPtr five = squ(VEK_SYMMETRIC_MATRIX, 1, {5});
    ASSERT_EQ(vek_symmat_eigen(five.get(), w.get(), e.get(), 0), 1);
    EXPECT_EQ(w->data[0], 5);
    EXPECT_EQ(e->data[0], 1);

    // Up to 8x8 nothing is allocated.
    TraceOn trace;
    SquPtr three = squ(VEK_SYMMETRIC_MATRIX, 3, {4, 1, 3, 0, 1, 2});
    // The outputs already have their final size, so that resizing them cannot be the reason for an
    // allocation.
    SquPtr w3 = squ(VEK_DIAGONAL_MATRIX, 3, {0, 0, 0});
    MatPtr e3 = mat(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    vek_detail::set_allocation_failure(1, true);
    EXPECT_EQ(vek_symmat_eigen(three.get(), w3.get(), e3.get(), 1), 1);
    EXPECT_EQ(vek_symmat_eigen(three.get(), w3.get(), nullptr, 1), 1);
    // Switched off before the trace is inspected, so the forced failure does not reach beyond the
    // two calls it is meant for.
    vek_detail::set_allocation_failure(0);
    EXPECT_EQ(trace_count(), 0);
}

TEST(SymmetricEigen, SolverOnPlainArrays) {
    // [[2, 1], [1, 2]]: the 2x2 block solved directly, the larger value in the lower position.
    double a[4] = {2, 1, 1, 2}, d[2];
    // The plain solvers return 0 for success, whereas vek_symmat_eigen returns 1. They also leave
    // the values unsorted: 3 comes before 1 here, while the matrix interface returned 1, 3 for the
    // same matrix.
    ASSERT_EQ(symmetric_eigen_vectors(a, d, 2), 0);
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[1], 1);
    const double r = 1 / std::sqrt(2.0);
    EXPECT_NEAR(std::fabs(a[0]), r, 4e-16); // eigenvector 0 in row 0: (a[0], a[2])
    EXPECT_NEAR(a[0], a[2], 4e-16);
    EXPECT_NEAR(a[1], -a[3], 4e-16);
    // The values-only driver leaves its input bit for bit, a lower triangle rebuilt from the upper one.
    double b[9] = {4, 9, 9, 1, 3, 9, 0.5, 1, 2}, e[3];
    const double want[9] = {4, 1, 0.5, 1, 3, 1, 0.5, 1, 2};
    ASSERT_EQ(symmetric_eigen_values(b, e, 3), 0);
    EXPECT_EQ(std::vector<double>(b, b + 9), std::vector<double>(want, want + 9));
    // Diagonal input: every coupling deflates, values in the diagonal's order, identity vectors.
    double c[9] = {3, 0, 0, 0, -1, 0, 0, 0, 2}, f[3];
    ASSERT_EQ(symmetric_eigen_vectors(c, f, 3), 0);
    EXPECT_EQ(std::vector<double>(f, f + 3), (std::vector<double>{3, -1, 2}));
    EXPECT_EQ(std::vector<double>(c, c + 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // A tridiagonal 3x3 with e(0) = 0: the bottom block solved first, d(0) stays A(0, 0).
    double g[9] = {7, 0, 0, 0, 2, 1, 0, 1, 2}, h[3];
    ASSERT_EQ(symmetric_eigen_values(g, h, 3), 0);
    EXPECT_EQ(h[0], 7);
    double one[1] = {5}, v1[1];
    ASSERT_EQ(symmetric_eigen_vectors(one, v1, 1), 0);
    EXPECT_EQ(v1[0], 5);
    EXPECT_EQ(one[0], 1);
}

// A sparse symmetric matrix by its lower-triangle entries (row, column, value), at a power-of-two scale.
struct SparseSymmetric {
    int n;
    // Applied with ldexp, so scaling shifts the exponent and keeps the digits as long as the value
    // stays in the normal range.
    int scale_exponent;
    // Indices count from 0, and positions not listed are zero.
    std::vector<std::tuple<int, int, double>> lower;
};

// max|V'V - I| and max|V diag(w) V' - A| / max|A| of the decomposition in precision T.
template <class T> std::pair<double, double> eigen_residuals(const SparseSymmetric& m) {
    typedef Twin<T> W;
    TwinSqu<T> s(W::symmetric(uint32_t(m.n))), w(W::diagonal());
    TwinMat<T> e(W::mat(0, 0, 0));
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(m.n, m.n);
    // Clears the n(n+1)/2 packed elements first, as the loop below sets just the listed ones.
    for (int k = 0; k < m.n * (m.n + 1) / 2; ++k) s->data[k] = T(0);
    for (const auto& [i, j, value] : m.lower) {
        // The value is rounded to T before it goes into both s and the double copy a. The residual
        // then measures the decomposition and not the conversion of the input, for example of
        // 1e-21 to float.
        const T v = T(std::ldexp(value, m.scale_exponent));
        s->funcs->set_el(s.get(), uint32_t(i), uint32_t(j), v);
        a(i, j) = a(j, i) = double(v);
    }
    // A failed decomposition gives infinite residuals, which exceed any tolerance, so the caller
    // needs no separate check.
    if (W::eigen(s.get(), w.get(), e.get(), 1) != 1) return {INFINITY, INFINITY};
    Eigen::MatrixXd v(m.n, m.n);
    Eigen::VectorXd values(m.n);
    // Vectors and values are widened to double before the residuals are formed, so for float the
    // arithmetic of the check adds next to nothing to the error it measures.
    for (int k = 0; k < m.n * m.n; ++k) v.data()[k] = double(e->data[k]);
    for (int k = 0; k < m.n; ++k) values(k) = double(w->data[k]);
    const double orthonormal = (v.transpose() * v - Eigen::MatrixXd::Identity(m.n, m.n)).cwiseAbs().maxCoeff();
    const double reproduced =
        (v * values.asDiagonal() * v.transpose() - a).cwiseAbs().maxCoeff() / a.cwiseAbs().maxCoeff();
    return {orthonormal, reproduced};
}

// Columns whose sum of squares falls below the normal range during the reduction (rounding leftovers of
// the first reflection in float, or tiny entries) still give orthonormal vectors that reproduce A, within
// 16n·u of each precision.
TEST(SymmetricEigen, TinyColumnsKeepTheVectorsOrthonormal) {
    // Written in hexadecimal with few enough digits to be exact in float, so both precisions start
    // from the same matrix.
    const double a = -0x1.d6f8p-7, b = -0x1p-20, c = -0x1.f8p-13;
    const SparseSymmetric leftovers9{9, 0, {{5, 0, a}, {5, 1, b}, {5, 4, b}, {6, 5, c}}};
    const SparseSymmetric leftovers8{8, 0, {{4, 0, a}, {4, 1, b}, {4, 3, b}, {5, 4, c}}};
    // The square of 1e-160 is 1e-320, below the smallest normal double of about 2.2e-308. The
    // float case below uses 1e-21, whose square 1e-42 lies below about 1.2e-38 in the same way.
    const SparseSymmetric tiny_column{3, 0, {{0, 0, 1}, {1, 0, 1e-160}, {2, 0, 1e-160}, {1, 1, 2}, {2, 2, 3}}};
    struct Case {
        const char* what;
        bool in_float;
        SparseSymmetric matrix;
    };
    // In the two cases whose squares vanish, the elements are near 2^-80 and 2^-565. Their
    // squares, near 2^-160 and 2^-1130, lie below the smallest subnormals, 2^-149 in float and
    // 2^-1074 in double, and become zero.
    const Case cases[] = {
        {"float 9x9 leftovers", true, leftovers9},
        {"float 8x8 leftovers", true, leftovers8},
        {"float tiny column", true, {3, 0, {{0, 0, 1}, {1, 0, 1e-21}, {2, 0, 1e-21}, {1, 1, 2}, {2, 2, 3}}}},
        {"double 9x9 leftovers at 2^-400", false, {9, -400, leftovers9.lower}},
        {"double tiny column", false, tiny_column},
        {"double well-scaled 9x9", false, leftovers9},
        {"float matrix whose squares vanish", true, {3, -80, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 1, 2}, {2, 2, 3}}}},
        {"double matrix whose squares vanish",
         false,
         {3, -565, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 1, 2}, {2, 2, 3}}}},
    };
    for (const Case& k : cases) {
        const auto [orthonormal, reproduced] =
            k.in_float ? eigen_residuals<float>(k.matrix) : eigen_residuals<double>(k.matrix);
        // The tolerance follows the precision of the run: for a float 9x9 it is 144 * 2^-24, about
        // 8.6e-6.
        const double tol = 16.0 * k.matrix.n * (k.in_float ? std::ldexp(1.0, -24) : unit_roundoff());
        EXPECT_LE(orthonormal, tol) << k.what;
        EXPECT_LE(reproduced, tol) << k.what;
    }
}

// The limits of the unscaled norms that the headers state: the Cholesky refuses a positive-definite matrix
// whose squares all underflow as a zero matrix (code 1) and factorises one just inside the range. The
// eigen-decomposition is scaled: elements whose squares overflow decompose, with the scaled eigenvalues.
template <class T> void check_unscaled_limits(double inside, double squares_vanish, double squares_overflow) {
    typedef Twin<T> W;
    // Packed form of [[4, 2, 1], [2, 5, 1], [1, 1, 6]], with leading minors 4, 16 and 91, so it is
    // positive definite and stays so under a positive scale.
    const double spd[6] = {4, 2, 5, 1, 1, 6};
    auto scaled = [&](double scale) {
        TwinSqu<T> s(W::symmetric(3));
        for (int k = 0; k < 6; ++k) s->data[k] = T(spd[k] * scale);
        return s;
    };
    for (double scale : {inside, squares_vanish}) {
        TwinSqu<T> s = scaled(scale);
        int code = -1;
        TwinSqu<T> l(s->funcs->cholesky(s.get(), nullptr, &code));
        EXPECT_EQ(bool(l), scale == inside) << scale;
        // The matrix is positive definite at both scales, so the expected failure at the smaller
        // one comes from the range of the squares and not from the matrix.
        EXPECT_EQ(code, scale == inside ? 0 : VEK_ERR_FAILURE) << scale;
    }
    TraceOn trace;
    // Eigenvalues scale with the matrix, so the run at scale 1 supplies the expected values for
    // the huge one once those are divided by the scale.
    TwinSqu<T> unit = scaled(1), huge = scaled(squares_overflow), w(W::diagonal()), wu(W::diagonal());
    ASSERT_EQ(W::eigen(unit.get(), wu.get(), nullptr, 1), 1);
    ASSERT_EQ(W::eigen(huge.get(), w.get(), nullptr, 1), 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(double(w->data[k]) / squares_overflow, double(wu->data[k]), 1e-6 * double(wu->data[2])) << k;
    EXPECT_EQ(trace_count(), 0);
}

TEST(SymmetricLimits, UnscaledNormsAsTheHeadersState) {
    // In double, the elements at 1e-150 have squares near 1e-299, still normal; at 1e-170 the
    // largest square is about 3.6e-339 and becomes zero; at 1e160 squares pass the limit of about
    // 1.8e308. The float scales sit at the matching places of its smaller range.
    check_unscaled_limits<double>(1e-150, 1e-170, 1e160);
    check_unscaled_limits<float>(1e-18, 1e-25, 1e20);
}

TEST(SymmetricEigen, FailuresAreReported) {
    TraceOn trace;
    SquPtr w = squ(VEK_DIAGONAL_MATRIX, 1, {0});
    for (double bad : {NAN, INFINITY}) {
        SquPtr s = squ(VEK_SYMMETRIC_MATRIX, 2, {1, bad, 2});
        EXPECT_EQ(vek_symmat_eigen(s.get(), w.get(), nullptr, 0), 0);
        EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_symmat_eigen"));
    }
    // The sweep limit: W keeps the values reached.
    std::mt19937_64 rng(5);
    SquPtr s = squ_from(VEK_SYMMETRIC_MATRIX, random_spd(rng, 6));
    // A limit of zero sweeps makes an ordinary matrix fail to converge. The setting outlives this
    // test, so it is put back to -1 straight after the call, before the checks.
    vek_gen::detail::eigen_sweep_limit_override = 0;
    EXPECT_EQ(vek_symmat_eigen(s.get(), w.get(), nullptr, 1), 0);
    vek_gen::detail::eigen_sweep_limit_override = -1;
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_symmat_eigen"));
    EXPECT_EQ(w->size, 6u);
    EXPECT_TRUE(std::isfinite(w->data[0]));
    // A large matrix whose workspace cannot be had.
    SquPtr big(vek_symmat_fill_const_q(nullptr, 20, 1.0));
    // W gets its final size before the failure is armed, so that the allocation that fails is the
    // workspace and not the resizing of the output.
    ASSERT_TRUE(vek_diagmat_set_size(w.get(), 20));
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_symmat_eigen(big.get(), w.get(), nullptr, 0), 0);
    EXPECT_TRUE(registered(VEK_ERR_NO_MEMORY, "vek_symmat_eigen"));
}

TEST(DiagonalPseudoInverse, ThresholdsAndDivisions) {
    // The values 10 and 5 are kept and 1e-9 is cleared. The reported position is that of the 5,
    // the last and smallest element kept; starting position at 9 shows that it is written.
    SquPtr d = squ(VEK_DIAGONAL_MATRIX, 4, {10, 5, 1e-9, 0});
    int position = 9;
    double* element = nullptr;
    ASSERT_EQ(vek_diagmat_threshold(d.get(), 1, 1e-6, &position, &element), d.get());
    EXPECT_EQ(stored(d.get()), (std::vector<double>{10, 5, 0, 0}));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(element, &d->data[1]);
    SquPtr p = squ(VEK_DIAGONAL_MATRIX, 2, {4, 2});
    ASSERT_EQ(vek_diagmat_pseudo_invert_i(p.get(), 0, 0.1), p.get());
    EXPECT_EQ(stored(p.get()), (std::vector<double>{0.25, 0.5}));
    SquPtr all = squ(VEK_DIAGONAL_MATRIX, 2, {4, 2});
    // When nothing is kept, the position is -1 and the element pointer null, so callers must test
    // one of them before using the element.
    ASSERT_EQ(vek_diagmat_threshold(all.get(), 3, 0.1, &position, &element), all.get());
    EXPECT_EQ(stored(all.get()), (std::vector<double>{0, 0}));
    EXPECT_EQ(position, -1);
    EXPECT_EQ(element, nullptr);

    SquPtr dd = squ(VEK_DIAGONAL_MATRIX, 2, {2, 0});
    MatPtr m = mat(2, 2, {1, 2, 3, 4});
    // Column j is divided by diagonal element j: the first column becomes 0.5, 1.5. The second
    // would be divided by zero and is set to zero instead, as in a pseudo-inverse. The same matrix
    // serves as input and output.
    ASSERT_EQ(vek_mat_divide_diag_q(dd.get(), m.get(), m.get()), m.get());
    EXPECT_EQ(eig(m.get()), (Eigen::Matrix2d() << 0.5, 0, 1.5, 0).finished());

    TraceOn trace;
    EXPECT_EQ(vek_diagmat_threshold(all.get(), -1, 0.1, &position, &element), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "vek_diagmat_threshold"));
    EXPECT_EQ(vek_diagmat_pseudo_invert_i(all.get(), -1, 0.1), nullptr);
    // Both matrices have the two columns that dd calls for, but 2x2 and 1x2 differ in rows, and
    // the call refuses them instead of resizing.
    MatPtr small = mat(1, 2, {1, 2});
    EXPECT_EQ(vek_mat_divide_diag_q(dd.get(), m.get(), small.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_mat_divide_diag_q"));
}

} // namespace
