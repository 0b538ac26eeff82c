// The single-precision records and kernels: every float name links, the float twins agree with the double
// ones on well-conditioned inputs, and they register under their own names, modules and messages.
#include "general_test_support.h"

#include "vekmath/linalg/clapack_wrappers_f.h"
#include "vekmath/linalg/lapack_port_f.h"
#include "vekmath/linalg/matf_gen.h"
#include "vekmath/linalg/squmatf.h"
#include "vekmath/linalg/symmetric_eigen_f.h"
#include "vekmath/linalg/vecf_gen.h"

namespace {

using namespace general_test;
using linalg_test::Stream;

// The three deleters hand each record to its library free function, because the form, fill and
// arithmetic calls return raw pointers that the caller must release. unique_ptr skips its deleter
// for a null pointer, so a call that fails and returns null can be wrapped directly and tested
// afterwards.
struct MatfFree { void operator()(Vek_Matrix_f* m) const { vek_matf_free(m); } };
struct SqufFree { void operator()(Vek_SquMatrix_f* s) const { vek_squmat_free(s); } };
struct VecfFree { void operator()(Vek_Vector_f* v) const { vek_vecf_free(v); } };
typedef std::unique_ptr<Vek_Matrix_f, MatfFree> MatfPtr;
typedef std::unique_ptr<Vek_SquMatrix_f, SqufFree> SqufPtr;
typedef std::unique_ptr<Vek_Vector_f, VecfFree> VecfPtr;

// Copies by flat index k, not by row and column. That works because Eigen::MatrixXd and the record
// both store columns one after another: the rows 1 2 3 and 4 5 6.5 lie in memory as 1, 4, 2, 5, 3,
// 6.5. Each double is rounded to float here, so inputs meant to match a double reference go
// through rounded() first.
MatfPtr matf(const Eigen::MatrixXd& a) {
    Vek_Matrix_f* m = vek_matf_form_gen(nullptr, uint32_t(a.rows()), uint32_t(a.cols()), nullptr, 0);
    for (Eigen::Index k = 0; k < a.size(); ++k) m->data[k] = float(a.data()[k]);
    return MatfPtr(m);
}
// The double matrix holding exactly the float values.
Eigen::MatrixXd widened(const Vek_Matrix_f* m) {
    // Widening a float to double is exact, so a comparison on this matrix measures the error of
    // the float routine and adds none of its own.
    Eigen::MatrixXd a(m->rows, m->cols);
    for (Eigen::Index k = 0; k < a.size(); ++k) a.data()[k] = m->data[k];
    return a;
}
// Reads through the record's own get_el instead of its data, so the result is a dense matrix
// whatever packing the kind uses, and elements a triangle does not store can be compared too.
Eigen::MatrixXd full(const Vek_SquMatrix_f* s) {
    Eigen::MatrixXd a(s->size, s->size);
    for (uint32_t i = 0; i < s->size; ++i)
        for (uint32_t j = 0; j < s->size; ++j) a(i, j) = s->funcs->get_el(s, i, j);
    return a;
}
// Builds a record of the given kind from a dense matrix by way of set_el, so no packed layout is
// assumed. For a symmetric record the pairs (i, j) and (j, i) name one element, which is therefore
// set twice. The input must be symmetric, or the result would depend on the loop order.
SqufPtr squf_from(uint32_t kind, const Eigen::MatrixXd& a) {
    const uint32_t n = uint32_t(a.rows());
    Vek_SquMatrix_f* s;
    switch (kind) {
    case VEK_SYMMETRIC_MATRIX: s = vek_symmatf_form_gen(nullptr, n, nullptr, 0); break;
    case VEK_DIAGONAL_MATRIX: s = vek_diagmatf_form_gen(nullptr, n, nullptr, 0); break;
    case VEK_LOWER_TRI_MATRIX: s = vek_ltmatf_form_gen(nullptr, n, nullptr, 0); break;
    // A kind that is not one of the three above falls through to upper triangular, so a mistaken
    // kind gives a wrong record, not an error.
    default: s = vek_utmatf_form_gen(nullptr, n, nullptr, 0); break;
    }
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) s->funcs->set_el(s, i, j, float(a(i, j)));
    return SqufPtr(s);
}
// Rounds to float and back, so that the double reference and the float record start from identical
// values. Without it the rounding of the input would count against the tolerance of the routine
// under test.
Eigen::MatrixXd rounded(const Eigen::MatrixXd& a) { return a.cast<float>().cast<double>(); }

// Taking a function's address makes the linker resolve it, so a name that is declared but not
// defined breaks the build before the test can run. The static_casts choose the float overload
// where a name is shared with the double records; a plain address would be ambiguous there.
TEST(FloatNames, EveryEntryPointLinks) {
    std::vector<const void*> names = {
        (const void*)&vek_vecf_form_gen, (const void*)&vek_vecf_set_size, (const void*)&vek_vecf_realloc_gen,
        (const void*)&vek_vecf_free, (const void*)&vek_vecf_free_va, (const void*)&vek_vecf_fill_va,
        (const void*)&vek_vecf_fill_vap, (const void*)&vek_vecf_fill_const_q, (const void*)&vek_vecf_read_va,
        (const void*)&vek_vecf_copy_q, (const void*)&vek_vecf_scale_q, (const void*)&vek_vecf_add_q,
        (const void*)&vek_vecf_sub_q, (const void*)&vek_vecf_dot, (const void*)&vek_vecf_outer_q,
        (const void*)&vek_vecf_outer_sym_q, (const void*)&vek_vecf_insert, (const void*)&vek_vecf_insert_mat_col,
        (const void*)&vek_vecf_insert_mat_row, (const void*)&vek_vecf_fprint, (const void*)&vek_vecf_fscanf_q,
        (const void*)&vek_vecf_fwrite, (const void*)&vek_vecf_fread_q, (const void*)&vek_matf_form_gen,
        (const void*)&vek_matf_set_dims, (const void*)&vek_matf_realloc_gen, (const void*)&vek_matf_free,
        (const void*)&vek_matf_free_va, (const void*)&vek_matf_fill_va, (const void*)&vek_matf_fill_vap,
        (const void*)&vek_matf_fill_const_q, (const void*)&vek_matf_read_va, (const void*)&vek_matf_all_zero,
        (const void*)&vek_matf_sumsqr, (const void*)&vek_matf_Fnorm, (const void*)&vek_matf_copy_q,
        (const void*)&vek_matf_scale_q, (const void*)&vek_matf_divide_q, (const void*)&vek_matf_tpose_q,
        (const void*)&vek_matf_add_gen, (const void*)&vek_matf_sub_gen, (const void*)&vek_matf_add_sym_gen,
        (const void*)&vek_matf_rmult_gen, (const void*)&vek_matf_rmult_sym_gen, (const void*)&vek_matf_multv_gen,
        (const void*)&vek_matf_invert_q, (const void*)&vek_matf_insert, (const void*)&vek_matf_insertv,
        (const void*)&vek_matf_insertsym, (const void*)&vek_matf_extract_q, (const void*)&vek_matf_fprint,
        (const void*)&vek_matf_fscanf_q, (const void*)&vek_matf_fwrite, (const void*)&vek_matf_fread_q,
        (const void*)&vek_symmatf_insert, (const void*)&vek_symmatf_insertv, (const void*)&vek_symmatf_insertsym,
        (const void*)&vek_symmatf_insert_symblock, (const void*)&vek_symmatf_eigen,
        (const void*)static_cast<int (*)(Vek_SquMatrix_f*, Vek_Matrix_f*)>(&sort_eigenstuff),
        (const void*)&vek_diagmatf_threshold, (const void*)&vek_diagmatf_threshold_invert,
        (const void*)&vek_matf_rdiv_diagmatf, (const void*)&diagonal_matrix_fill_const_q,
        (const void*)static_cast<void (*)(Vek_SquMatrix_f*)>(&vek_squmat_free),
        (const void*)static_cast<void (*)(Vek_SquMatrix_f*, ...)>(&vek_squmat_free_va),
        (const void*)&vek_clapackf_pptrf, (const void*)&vek_clapackf_pptri, (const void*)&vek_clapackf_getf2,
        (const void*)&vek_clapackf_getrf, (const void*)&vek_clapackf_getri, (const void*)&vek_clapackf_geqrf,
        (const void*)&vek_clapackf_gelqf, (const void*)&vek_clapackf_orgqr, (const void*)&vek_clapackf_orglq,
        (const void*)&vek_clapackf_gesv, (const void*)&vek_blasf_axpy, (const void*)&vek_blasf_gemv,
        (const void*)&vek_blasf_ger, (const void*)&vek_blasf_spr, (const void*)&vek_blasf_scal,
        (const void*)&vek_blasf_gemm,
        // kernels and the eigen solver
        (const void*)&scopy, (const void*)&sscal, (const void*)&saxpy, (const void*)&sdot, (const void*)&snrm2,
        (const void*)&isamax, (const void*)&sswap, (const void*)&sgemv, (const void*)&sger, (const void*)&sspr,
        (const void*)&sspmv, (const void*)&stpsv, (const void*)&stpmv, (const void*)&strmv, (const void*)&sgemm,
        (const void*)&strsm, (const void*)&slaswp, (const void*)&sgetf2, (const void*)&sgetrf, (const void*)&sgetrs,
        (const void*)&sgesv, (const void*)&strti2, (const void*)&sgetri, (const void*)&spptrf, (const void*)&spptri,
        (const void*)&stptri, (const void*)&sgeqr2, (const void*)&sgelq2, (const void*)&sorg2r, (const void*)&sorgl2,
        (const void*)&slarf, (const void*)&slarfg, (const void*)&slapy2, (const void*)&sspev_vectors,
        (const void*)&sspev_values, (const void*)&stred_vectors, (const void*)&stred_values, (const void*)&stqr_vectors,
        (const void*)&stqr_values, (const void*)&stranspose};
// VEK_SQUMATF_KINDS applies this macro to each square kind, and token pasting forms the six
// function names from the prefix; the kind argument goes unused. The 30 in the count below is five
// kinds times six names. Adding a kind or a name to the list means changing that sum as well.
#define VEK_TAKE_KIND(prefix, kind)                                                                            \
    names.insert(names.end(), {(const void*)&vek_##prefix##_set_size, (const void*)&vek_##prefix##_form_gen,    \
                               (const void*)&vek_##prefix##_fill_va, (const void*)&vek_##prefix##_fill_vap,     \
                               (const void*)&vek_##prefix##_fill_const_q, (const void*)&vek_##prefix##_read_va});
    VEK_SQUMATF_KINDS(VEK_TAKE_KIND)
#undef VEK_TAKE_KIND
    EXPECT_EQ(names.size(), 82u + 40u + 30u);
    for (const void* p : names) EXPECT_NE(p, nullptr);
    // The float table is a type of its own.
    static_assert(!std::is_same<Vek_SquMatrixFuncs_f, Vek_SquMatrixFuncs>::value, "");
}

// Float twins against double twins on the same (float) inputs: within 8n 2^-24 relative to the norms.
TEST(FloatTwins, AgreeWithTheDoubleTwins) {
    // The fixed seed gives the same matrices in each run. The draws follow one another from a
    // single generator, so adding or reordering a draw changes the inputs of the later ones.
    std::mt19937_64 rng(41);
    // 2^-24, about 6e-8, is the largest relative error of rounding to float. For n = 25 the
    // tolerance is 8 * 25 * 2^-24, about 1.2e-5; for n = 1 it is about 4.8e-7.
    const double u = std::ldexp(1.0, -24);
    for (int n : {1, 3, 8, 25}) {
        const double tol = 8 * n * u;
        const Eigen::MatrixXd a = rounded(random_matrix(rng, n, n, n)), b = rounded(random_matrix(rng, n, 4));
        MatfPtr af = matf(a), bf = matf(b);
        // The 1 after the first operand asks for its transpose, hence a.transpose() * b in the
        // reference. A null result makes the routine form a new record, which the smart pointer
        // then owns.
        MatfPtr product(vek_matf_rmult_gen(af.get(), 1, bf.get(), 0, nullptr));
        ASSERT_TRUE(product);
        EXPECT_LE((widened(product.get()) - a.transpose() * b).norm(), tol * a.norm() * b.norm()) << n;
        MatfPtr inverse(vek_matf_invert_q(af.get(), nullptr));
        ASSERT_TRUE(inverse);
        const Eigen::MatrixXd inv = a.inverse();
        // An inverse magnifies rounding by the condition number, so the bound carries norm(a) *
        // norm(inv), which is that number in the Frobenius norm. A plain relative bound would be
        // too strict for a less well conditioned draw.
        EXPECT_LE((widened(inverse.get()) - inv).norm(), tol * inv.norm() * a.norm()) << n;

        const Eigen::MatrixXd spd = rounded(random_spd(rng, n));
        SqufPtr s = squf_from(VEK_SYMMETRIC_MATRIX, spd);
        // With no result given, the factor goes to a new record and s must stay as it was: the
        // same s is inverted and decomposed further down.
        SqufPtr l(s->funcs->cholesky(s.get(), nullptr, nullptr));
        ASSERT_TRUE(l);
        EXPECT_EQ(l->type, VEK_LOWER_TRI_MATRIX);
        const Eigen::MatrixXd chol = spd.llt().matrixL();
        EXPECT_LE((full(l.get()) - chol).norm(), tol * chol.norm()) << n;
        SqufPtr sinv(s->funcs->invert(s.get(), nullptr));
        ASSERT_TRUE(sinv);
        EXPECT_LE((full(sinv.get()) - spd.inverse()).norm(), tol * spd.inverse().norm() * spd.norm()) << n;
        // Triangular solve: L^-1 B.
        MatfPtr solved(l->funcs->rmult(l.get(), 0, 1, bf.get(), 0, nullptr));
        ASSERT_TRUE(solved);
        // The reference solve uses the computed float factor, not Eigen's own. The error of the
        // Cholesky step thus stays out of this check, which covers the substitution alone.
        const Eigen::MatrixXd ld = full(l.get());
        const Eigen::MatrixXd want = ld.triangularView<Eigen::Lower>().solve(b);
        EXPECT_LE((widened(solved.get()) - want).norm(), tol * want.norm() * ld.norm() * ld.inverse().norm()) << n;

        // Eigen: values against Eigen's, vectors orthonormal and A V = V W.
        SqufPtr w(vek_diagmatf_form_gen(nullptr, 0, nullptr, 0));
        // Both outputs start with size 0, so the call itself has to bring them to n values and n
        // by n vectors. The loop below reads w->data up to n - 1 and depends on that.
        MatfPtr e(vek_matf_form_gen(nullptr, 0, 0, nullptr, 0));
        ASSERT_EQ(vek_symmatf_eigen(s.get(), w.get(), e.get(), 1), 1);
        // Eigen returns the eigenvalues in increasing order. The comparison goes index by index,
        // so the float solver must deliver the same order.
        const Eigen::VectorXd ev = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(spd).eigenvalues();
        const Eigen::MatrixXd v = widened(e.get());
        Eigen::VectorXd got(n);
        for (int k = 0; k < n; ++k) got(k) = w->data[k];
        EXPECT_LE((got - ev).norm(), 16 * n * u * spd.norm()) << n;
        // Eigenvectors are fixed only up to sign, and for repeated eigenvalues only up to a choice
        // of basis, so they are not compared with Eigen's. The residual and the orthonormality
        // together accept any valid set.
        EXPECT_LE((spd * v - v * got.asDiagonal()).norm(), 16 * n * u * spd.norm()) << n;
        EXPECT_LE((v.transpose() * v - Eigen::MatrixXd::Identity(n, n)).norm(), 16 * n * u) << n;
    }
}

TEST(FloatTwins, RegisterUnderTheirOwnNames) {
    TraceOn trace;
    MatfPtr a = matf(Eigen::MatrixXd::Identity(2, 2)), b = matf(Eigen::MatrixXd::Ones(2, 2));
    // The result is the first operand itself. A product written over its operand would destroy
    // elements that later sums still need, so the call is refused and a must keep its values.
    EXPECT_EQ(vek_matf_rmult_gen(a.get(), 0, b.get(), 0, a.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_matf_rmult_gen"));
    EXPECT_EQ(trace_entry(1).file, "linalg\\matf_gen");
    EXPECT_EQ(widened(a.get()), Eigen::MatrixXd::Identity(2, 2)); // the operand survives

    Eigen::MatrixXd indefinite(2, 2);
    // The diagonal is positive, but the second Cholesky pivot is 1 - 2 * 2 = -3, so the failure
    // comes from the factorisation and not from a look at the diagonal.
    indefinite << 1, 2, 2, 1;
    SqufPtr s = squf_from(VEK_SYMMETRIC_MATRIX, indefinite);
    EXPECT_EQ(s->funcs->invert(s.get(), nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_POSITIVE_DEFINITE, "symmetric_matrix_invert"));
    EXPECT_EQ(trace_entry(1).file, "linalg\\matf_symmetric");
    // Messages are compared as exact text. Inverting through the function table reports "in
    // dpptrf_()", while the direct wrapper call below reports "in spptrf_()", so the two paths
    // have to be kept apart when a message is changed.
    EXPECT_EQ(trace_entry(1).message, "in dpptrf_()");
    // The wrapper factors its record in place, so it is given a copy and s keeps the indefinite
    // matrix.
    SqufPtr copy(s->funcs->copy(s.get(), nullptr));
    EXPECT_EQ(vek_clapackf_pptrf(copy.get(), nullptr), 0);
    EXPECT_TRUE(registered(VEK_ERR_NOT_POSITIVE_DEFINITE, "vek_clapackf_pptrf"));
    EXPECT_EQ(trace_entry(1).file, "linalg\\matvecf_clapack");
    EXPECT_EQ(trace_entry(1).message, "in spptrf_()");

    // The values pass through a variadic call, where floats are promoted to double. They must be
    // written as 4.0, not 4, since an int would be read with the wrong type.
    SqufPtr d(vek_diagmatf_fill_va(nullptr, 3, 4.0, 2.0, 1.0));
    EXPECT_EQ(vek_diagmatf_threshold_invert(d.get(), -1, 0.1f), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "vek_diagmatf_threshold_invert"));
    // Works in place on 4, 2, 1: the first two become 1/4 and 1/2, and the last becomes 0 instead
    // of 1/1. The refused call before must have left d alone, or these results would not come out.
    ASSERT_TRUE(vek_diagmatf_threshold_invert(d.get(), 1, 0.0f));
    EXPECT_EQ(std::vector<float>(d->data, d->data + 3), (std::vector<float>{0.25f, 0.5f, 0}));
    EXPECT_EQ(vek_symmatf_form_gen(nullptr, 46341, nullptr, 0), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "vek_symmatf_form_gen"));

    // n = 0 and n = 1 eigen-decompositions; non-finite input fails.
    SqufPtr one(vek_symmatf_fill_va(nullptr, 1, 5.0));
    SqufPtr w(vek_diagmatf_form_gen(nullptr, 0, nullptr, 0));
    MatfPtr z(vek_matf_form_gen(nullptr, 0, 0, nullptr, 0));
    ASSERT_EQ(vek_symmatf_eigen(one.get(), w.get(), z.get(), 1), 1);
    EXPECT_EQ(w->data[0], 5);
    // The only unit vector of length one, up to sign, is 1, and the test fixes the sign as
    // positive.
    EXPECT_EQ(z->data[0], 1);
    SqufPtr empty(vek_symmatf_form_gen(nullptr, 0, nullptr, 0));
    EXPECT_EQ(vek_symmatf_eigen(empty.get(), w.get(), z.get(), 1), 1);
    one->data[0] = NAN;
    // A null vector record is accepted, so the failure here comes from the NaN and not from the
    // missing output.
    EXPECT_EQ(vek_symmatf_eigen(one.get(), w.get(), nullptr, 1), 0);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_symmatf_eigen"));

    // Several float records released in one call.
    Vek_SquMatrix_f* x = vek_ltmatf_form_gen(nullptr, 2, nullptr, 0);
    Vek_SquMatrix_f* y = vek_scalImatf_fill_const_q(nullptr, 4, 2.0f);
    // The null pointer ends the variable argument list. The cast gives it the type of the other
    // arguments, and without the terminator the call would read on past y.
    vek_squmat_free_va(x, y, static_cast<Vek_SquMatrix_f*>(nullptr));
}

// The square of a diagonal record by another operand, or with unequal inverse flags, is refused: the float
// diagonal registers error 2 on a cleared trace, the double diagonal and the scaled identities return null
// quietly. Nothing is formed, and a given result is left as it was.
TEST(FloatTwins, RefusedDiagonalSquares) {
    TraceOn trace;
    struct Case {
        // One way of breaking the conditions for a square: a different second record, or an
        // inverse flag set on one side alone.
        const char* what;
        bool another_record;
        int inv, inv_b;
    };
    const Case cases[] = {
        {"another record", true, 0, 0}, {"A inverted only", false, 1, 0}, {"B inverted only", false, 0, 1}};
    // Three cases, two kinds, two precisions and a result given or not make 24 combinations, each
    // named by the trace text so that a failure can be placed.
    for (const Case& c : cases)
        for (uint32_t kind : {VEK_DIAGONAL_MATRIX, VEK_SCALED_IDENTITY_MATRIX})
            for (bool single : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (single ? " float " : " double ") + std::to_string(kind));
                const bool registers = single && kind == VEK_DIAGONAL_MATRIX;
                const Vek_SquMatrixType type = Vek_SquMatrixType(kind);
                for (bool given : {true, false}) {
                    // The trace starts with one known entry. Afterwards the count is 1 whether the
                    // call cleared it and registered its own error or left it alone, so the name
                    // of that entry is what tells the two apart.
                    vek_err_flush_trace();
                    vek_err_raise("an earlier failure", VEK_ERR_FAILURE, "test", __LINE__);
                    if (single) {
                        auto twos = [kind] {
                            return SqufPtr(kind == VEK_DIAGONAL_MATRIX ? vek_diagmatf_fill_const_q(nullptr, 2, 2.0f)
                                                                       : vek_scalImatf_fill_const_q(nullptr, 2, 2.0f));
                        };
                        // The other record has the same kind, size and values as a. A refusal
                        // therefore shows that the routine looks at whether both operands are the
                        // same record, not at whether their contents agree.
                        SqufPtr a = twos(), other = twos();
                        // The result differs from the operands in kind, size and value, so a
                        // change to its type or first element would show. When it is not passed,
                        // the checks on it hold trivially.
                        SqufPtr result(vek_ltmatf_fill_va(nullptr, 1, 7.0));
                        EXPECT_EQ(a->funcs->rmult_squ(a.get(), 0, c.inv, c.another_record ? other.get() : a.get(), 0,
                                                      c.inv_b, given ? result.get() : nullptr),
                                  nullptr);
                        EXPECT_EQ(result->type, uint32_t(VEK_LOWER_TRI_MATRIX));
                        EXPECT_EQ(result->data[0], 7.0f);
                    } else {
                        SquPtr a(vek_squmat_fill_const(nullptr, type, 2, 2.0));
                        SquPtr other(vek_squmat_fill_const(nullptr, type, 2, 2.0));
                        SquPtr result = squ(VEK_LOWER_TRI_MATRIX, 1, {7});
                        EXPECT_EQ(a->funcs->rmult_squ(a.get(), 0, c.inv, c.another_record ? other.get() : a.get(), 0,
                                                      c.inv_b, given ? result.get() : nullptr),
                                  nullptr);
                        EXPECT_EQ(result->type, uint32_t(VEK_LOWER_TRI_MATRIX));
                        EXPECT_EQ(result->data[0], 7.0);
                    }
                    ASSERT_EQ(trace_count(), 1);
                    if (registers) {
                        EXPECT_TRUE(registered(VEK_ERR_NOT_IMPLEMENTED, "diagonal_matrix_rmult_squ"));
                        EXPECT_EQ(trace_entry(1).file, "linalg\\matf_diagonal");
                    } else {
                        EXPECT_EQ(trace_entry(1).name, "an earlier failure");
                    }
                }
            }
}

// Forming a float record over a block too small for the kind fails in the kind's set-size; the symmetric and
// triangular forms register 1 on top, the diagonal and scaled-identity forms add nothing of their own.
TEST(FloatTwins, FormingOverTooSmallABlock) {
    TraceOn trace;
    typedef Vek_SquMatrix_f* (*Form)(Vek_SquMatrix_f*, uint32_t, float*, size_t);
    struct Case {
        Form form;
        const char* set_size;
        const char* on_top;
        size_t capacity;
    };
    // A symmetric or triangular record of size 3 packs 3 * 4 / 2 = 6 elements, so a capacity of 5
    // is one short. The diagonal needs 3 and gets 2, and the scaled identity gets 0.
    const Case cases[] = {
        {vek_symmatf_form_gen, "vek_symmatf_set_size", "vek_symmatf_form_gen", 5},
        {vek_diagmatf_form_gen, "vek_diagmatf_set_size", nullptr, 2},
        {vek_scalImatf_form_gen, "vek_scalImatf_set_size", nullptr, 0},
        {vek_ltmatf_form_gen, "vek_ltmatf_set_size", "vek_ltmatf_form_gen", 5},
        {vek_utmatf_form_gen, "vek_utmatf_set_size", "vek_utmatf_form_gen", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set_size);
        float block[5] = {1, 2, 3, 4, 5};
        vek_err_flush_trace();
        EXPECT_EQ(c.form(nullptr, 3, block, c.capacity), nullptr);
        ASSERT_EQ(trace_count(), c.on_top ? 2 : 1);
        if (c.on_top) {
            EXPECT_TRUE(registered(VEK_ERR_FAILURE, c.on_top));
        }
        // Entry 1 is the newest and the last entry the oldest. The set-size error is registered
        // first, so it sits at trace_count() whether or not the form function adds its own on top.
        EXPECT_EQ(trace_entry(trace_count()).name, c.set_size);
        EXPECT_EQ(trace_entry(trace_count()).code, VEK_ERR_NOT_OWNED);
        // The caller's block must come back unchanged: the size check has to precede any clearing
        // or filling.
        EXPECT_EQ(std::vector<float>(block, block + 5), (std::vector<float>{1, 2, 3, 4, 5}));
    }
}

// The double twins' mends hold for floats too.
TEST(FloatTwins, InheritTheMends) {
    TraceOn trace;
    // A zero pivot on the last row passes the factorisation ...
    Vek_SquMatrix_f* semi = vek_symmatf_fill_va(nullptr, 2, 4.0, 2.0, 1.0);
    ASSERT_EQ(vek_clapackf_pptrf(semi, nullptr), 1);
    // For the rows 4 2 and 2 1 the factor is sqrt(4) = 2, then 2 / 2 = 1, then sqrt(1 - 1 * 1) =
    // 0. It replaces the packed input in semi, which acts as a lower triangular record from here
    // on.
    EXPECT_EQ(std::vector<float>(semi->data, semi->data + 3), (std::vector<float>{2, 1, 0}));
    // ... and a triangular solve with it is refused before it writes.
    Vek_Matrix_f* b = vek_matf_fill_const_q(nullptr, 2, 1, 1.0f);
    // b is both operand and result. The zero pivot must be found before the substitution starts,
    // since a failure halfway would leave b partly solved with no way back to its old values.
    EXPECT_EQ(semi->funcs->rmult(semi, 0, 1, b, 0, b), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_DIVISION_BY_ZERO, "lower_tri_matrix_rmult"));
    EXPECT_EQ(b->data[1], 1);

    // An adopted block does not grow; the record is unchanged.
    float block[4] = {1, 2, 3, 4};
    Vek_Matrix_f adopted{};
    // The record lives on the stack and borrows block, which holds 4 elements. Going to 3 by 3
    // would take 9, and memory the record does not own cannot be reallocated, so the call fails.
    // Nothing here needs freeing.
    ASSERT_TRUE(vek_matf_form_gen(&adopted, 2, 2, block, 4));
    EXPECT_EQ(vek_matf_set_dims(&adopted, 3, 3), nullptr);
    bool not_owned = false;
    // Looks through the whole trace, because the ownership error may lie beneath entries added by
    // callers higher up.
    for (int k = 1; k <= trace_count(); ++k) not_owned = not_owned || trace_entry(k).code == VEK_ERR_NOT_OWNED;
    EXPECT_TRUE(not_owned);
    EXPECT_EQ(adopted.rows, 2u);
    EXPECT_EQ(adopted.data, block);

    // Reads beyond the record give 0 and write nothing.
    float x = -1, y = -1, z = -1;
    Vek_Vector_f* two = vek_vecf_fill_va(nullptr, 2, 5.0, 6.0);
    // Three values are asked of a vector of two. The size is checked before the first write, so x
    // stays -1 instead of receiving 5. The matrix call below does the same with a 2 by 1 record
    // asked for 3 by 1.
    EXPECT_EQ(vek_vecf_read_va(two, 3, &x, &y, &z), 0);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(vek_matf_read_va(b, 3, 1, &x, &y, &z), 0);
    EXPECT_EQ(x, -1);

    // Second operands of another kind or size are refused.
    Vek_SquMatrix_f* d3 = vek_diagmatf_fill_const_q(nullptr, 3, 1.0f);
    // By now semi is a 2 by 2 lower triangular record and d3 a 3 by 3 diagonal one, so the
    // operands differ in both kind and size.
    EXPECT_EQ(semi->funcs->add(semi, 0, d3, 0, nullptr), nullptr);
    vek_squmat_free_va(semi, d3, static_cast<Vek_SquMatrix_f*>(nullptr));
    vek_matf_free(b);
    vek_vecf_free(two);
}

// The float text and file forms: the same layout, four-byte little-endian elements, and "%f" scanning.
TEST(FloatTwins, TextAndFileForms) {
    // The arguments come row by row, although the record stores columns. The printed text below
    // shows the rows, and the file form shows the storage order.
    Vek_Matrix_f* a = vek_matf_fill_va(nullptr, 2, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.5);
    ASSERT_TRUE(a);
    Stream s;
    // The indent of 1 puts one space before the heading and two before each row; with indent 0, as
    // for S below, the rows still get one.
    vek_matf_fprint(s, a, "A", 1, "%g");
    EXPECT_EQ(s.contents(), " A (2x3 matrix)\n  1 2 3\n  4 5 6.5\n");
    char prefix[8];
    MatfPtr back(vek_matf_fscanf_q(s, nullptr, prefix, sizeof prefix));
    ASSERT_TRUE(back);
    EXPECT_EQ(widened(back.get()), widened(a));

    Stream f;
    ASSERT_EQ(vek_matf_fwrite(f, a, 9), 1);
    // Three words come first, the caller's 9 and the dimensions 2 and 3, then six floats column by
    // column. At four bytes each that makes 36 bytes.
    EXPECT_EQ(f.contents(), linalg_test::le_word(9) + linalg_test::le_word(2) + linalg_test::le_word(3) +
                                linalg_test::le_values<float>({1, 4, 2, 5, 3, 6.5}));
    uint32_t word = 0;
    MatfPtr fback(vek_matf_fread_q(f, nullptr, &word));
    ASSERT_TRUE(fback);
    EXPECT_EQ(word, 9u);
    // Exact equality is right here, because the binary form carries the float values themselves;
    // the text form above also gets by with it, since its values are short decimals that floats
    // hold exactly.
    EXPECT_EQ(widened(fback.get()), widened(a));

    Vek_Vector_f* v = vek_vecf_fill_va(nullptr, 2, 0.25, -1.0);
    Stream t;
    vek_vecf_fprint(t, v, "v", 0, "%g");
    EXPECT_EQ(t.contents(), "v (2-vector): 0.25 -1\n");
    VecfPtr vback(vek_vecf_fscanf_q(t, nullptr, nullptr, 0));
    ASSERT_TRUE(vback);
    EXPECT_EQ(std::vector<float>(vback->data, vback->data + 2), (std::vector<float>{0.25f, -1}));
    // Three values describe a 2 by 2 symmetric record: 1 and 3 are the diagonal, and 2 is the
    // shared off-diagonal element, printed in both rows.
    SqufPtr sym(vek_symmatf_fill_va(nullptr, 2, 1.0, 2.0, 3.0));
    Stream q;
    sym->funcs->fprint(q, sym.get(), "S", 0, "%g");
    EXPECT_EQ(q.contents(), "S (2x2 symmetric matrix)\n 1 2\n 2 3\n");
    vek_matf_free(a);
    vek_vecf_free(v);
}

} // namespace
