// Tests of the packed 3x3 matrices read as symmetric and as lower-triangular: every name of both precisions,
// Cholesky and inverses (worked examples, failures, Eigen), solves, text forms of the three readings, norms
// and the file form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "linalg_eigen.h"
#include "linalg_test_support.h"
#include "vekmath/linalg/mat33.h"
#include "vekmath/linalg/squmat33.h"

namespace {

using namespace linalg_test;

using P = Vek_SquMatrix33;
using PF = Vek_SquMatrix33_f;
const char* const kSymModule = "vekmath/linalg/3x3symmat_noc";
const char* const kLtModule = "vekmath/linalg/3x3ltmat_noc";

double max_diff_lower(const P& p, const Eigen::Matrix3d& want) { return (eig_lt(p) - want).cwiseAbs().maxCoeff(); }

TEST(SquMat33Names, EveryNameOfBothPrecisionsExists) {
    int rows = 0;
    VEK_SQUMAT33_NAMES(LINALG_TEST_NAME_ROW)
    // 13 symmetric and 20 triangular routines, 3 on full matrices, 4 by-value packed forms, 2 x 13 generic.
    EXPECT_EQ(rows, 66);
}

TEST(SquMat33Twins, FloatTwinsAgreeWithDoubleTwins) {
    VEK_SQUMAT33_NAMES(LINALG_TEST_TWINS)
}

// ---- Cholesky ----

TEST(SymMat33Cholesky, WorkedExampleAndInPlace) {
    const P s = rec<P>({4, 2, 2, 2, 1, 3});
    P l{};
    EXPECT_EQ(vek_symmat33_cholesky(&s, &l, nullptr), &l);
    EXPECT_TRUE(same_bits(l, rec<P>({2, 1, 1, 1, 0, std::sqrt(2.0)})));
    P in_place = s;
    EXPECT_EQ(vek_symmat33_cholesky(&in_place, &in_place, nullptr), &in_place);
    EXPECT_TRUE(same_bits(in_place, l));
    EXPECT_TRUE(same_bits(vek_symmat33_cholesky_s(&s), l));
    const PF sf = twin_of(s);
    EXPECT_TRUE(same_bits(vek_symmat33f_cholesky_s(&sf), rec<PF>({2, 1, 1, 1, 0, float(std::sqrt(2.0))})));
}

TEST(SymMat33Cholesky, PivotFailures) {
    TraceOn on;
    struct Case {
        P s;
        P after; // L afterwards, starting from all 7s
    };
    const Case cases[] = {
        {rec<P>({0, 0, 1, 0, 0, 1}), rec<P>({7, 7, 7, 7, 7, 7})},      // first pivot
        {rec<P>({-1, 0, 1, 0, 0, 1}), rec<P>({7, 7, 7, 7, 7, 7})},
        {rec<P>({1, 1, 1, 0, 0, 1}), rec<P>({1, 1, 7, 7, 7, 7})},      // second: 1 - 1 = 0
        {rec<P>({1, 0, 1, 0, 0, 0}), rec<P>({1, 0, 1, 0, 0, 7})},      // third
    };
    for (const Case& c : cases) {
        vek_err_flush_trace();
        P l = rec<P>({7, 7, 7, 7, 7, 7});
        EXPECT_EQ(vek_symmat33_cholesky(&c.s, &l, nullptr), nullptr);
        expect_only_registration("vek_symmat33_cholesky", VEK_ERR_NOT_POSITIVE_DEFINITE, kSymModule);
        EXPECT_TRUE(same_bits(l, c.after));

        vek_err_flush_trace();
        int error = 0;
        PF lf{};
        const PF sf = twin_of(c.s);
        EXPECT_EQ(vek_symmat33f_cholesky(&sf, &lf, &error), nullptr);
        EXPECT_EQ(error, VEK_ERR_NOT_POSITIVE_DEFINITE);
        EXPECT_EQ(trace_count(), 0);
        EXPECT_TRUE(same_bits(vek_symmat33f_cholesky_s(&sf), PF{}));
        expect_only_registration("vek_symmat33f_cholesky", VEK_ERR_NOT_POSITIVE_DEFINITE,
                                 "vekmath/linalg/3x3symmatf_noc");
    }
    // A NaN pivot is not "not positive": it spreads into the factor.
    vek_err_flush_trace();
    const P nan_pivot = rec<P>({std::nan(""), 0, 1, 0, 0, 1});
    P l{};
    EXPECT_EQ(vek_symmat33_cholesky(&nan_pivot, &l, nullptr), &l);
    EXPECT_TRUE(std::isnan(l.xx));
    EXPECT_EQ(trace_count(), 0);
}

// Random symmetric matrices with diagonal 4 +- 0.5 and off-diagonal elements in [-1, 1] are positive definite
// with condition numbers below about 10: factors and inverses agree with Eigen within 1e-13 (1e-5 in float).
TEST(SymMat33Cholesky, FactorsAndInversesAgreeWithEigen) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        Draw d(seed);
        const P s = random_record<P>(d);
        const Eigen::Matrix3d full = eig_sym(s);
        const Eigen::Matrix3d want_l = full.llt().matrixL();
        EXPECT_LE(max_diff_lower(vek_symmat33_cholesky_s(&s), want_l), 1e-13);
        const PF sf = twin_of(s);
        EXPECT_LE(max_diff_lower(twin_of(vek_symmat33f_cholesky_s(&sf)), want_l), 1e-5);

        const Eigen::Matrix3d want_inv = full.inverse();
        const P inv = into_and_in_place(vek_symmat33_invert, s);
        EXPECT_LE((eig_sym(inv) - want_inv).cwiseAbs().maxCoeff(), 1e-13);
        EXPECT_LE((eig_sym(twin_of(vek_symmat33f_invert_s(&sf))) - want_inv).cwiseAbs().maxCoeff(), 1e-5);
        EXPECT_NEAR(vek_symmat33_det_s(&s), full.determinant(), 1e-12);

        // The triangular inverse and solves, with the same record read as L.
        const Eigen::Matrix3d lower = eig_lt(s);
        EXPECT_LE(max_diff_lower(into_and_in_place(vek_ltmat33_invert, s), lower.inverse()), 1e-13);
        EXPECT_TRUE(same_bits(vek_ltmat33_invert_s(&s), into_and_in_place(vek_ltmat33_invert, s)));
        const Vek_Vector3 x = random_record<Vek_Vector3>(d);
        const Vek_Vector3 lx = vek_ltmat33_multv3_s(&s, &x), ltx = vek_ltmat33T_multv3_s(&s, &x);
        EXPECT_TRUE(near(vek_ltmat33I_multv3_s(&s, &lx), x, 1e-14));
        EXPECT_TRUE(near(vek_ltmat33IT_multv3_s(&s, &ltx), x, 1e-14));
        EXPECT_EQ(vek_ltmat33_det_s(&s), (s.xx * s.yy) * s.zz);
    }
}

// ---- inverses ----

TEST(SymMat33Invert, IdentityAndSingular) {
    TraceOn on;
    const P ident = vek_symmat33_ident_s();
    EXPECT_TRUE(same_bits(ident, rec<P>({1, 0, 1, 0, 0, 1})));
    EXPECT_TRUE(same_bits(vek_symmat33_invert_s(&ident), ident));
    const P ones = rec<P>({1, 1, 1, 1, 1, 1});
    P b = rec<P>({7, 7, 7, 7, 7, 7});
    const P before = b;
    EXPECT_EQ(vek_symmat33_invert(&ones, &b, nullptr), nullptr);
    expect_only_registration("vek_symmat33_invert", VEK_ERR_SINGULAR_MATRIX, kSymModule);
    EXPECT_TRUE(same_bits(b, before));
    vek_err_flush_trace();
    int error = 0;
    const PF onesf = twin_of(ones);
    PF bf{};
    EXPECT_EQ(vek_symmat33f_invert(&onesf, &bf, &error), nullptr);
    EXPECT_EQ(error, VEK_ERR_SINGULAR_MATRIX);
    EXPECT_EQ(trace_count(), 0);
    EXPECT_TRUE(same_bits(vek_symmat33f_invert_s(&onesf), PF{}));
    expect_only_registration("vek_symmat33f_invert", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/3x3symmatf_noc");
}

TEST(LtMat33Invert, WorkedExampleAndSingular) {
    TraceOn on;
    const P l = rec<P>({2, 1, 4, 0, 0, 5});
    EXPECT_TRUE(same_bits(vek_ltmat33_invert_s(&l), rec<P>({0.5, -0.125, 0.25, -0.0, -0.0, 0.2})));
    EXPECT_EQ(trace_count(), 0);
    for (int k : {0, 2, 5}) { // each diagonal place
        vek_err_flush_trace();
        P singular = l;
        at(singular, k) = -0.0;
        P m = rec<P>({7, 7, 7, 7, 7, 7});
        EXPECT_EQ(vek_ltmat33_invert(&singular, &m, nullptr), nullptr);
        expect_only_registration("vek_ltmat33_invert", VEK_ERR_SINGULAR_MATRIX, kLtModule);
        EXPECT_TRUE(same_bits(m, rec<P>({7, 7, 7, 7, 7, 7})));
        vek_err_flush_trace();
        const PF sf = twin_of(singular);
        int error = 0;
        PF mf{};
        EXPECT_EQ(vek_ltmat33f_invert(&sf, &mf, &error), nullptr);
        EXPECT_EQ(error, VEK_ERR_SINGULAR_MATRIX);
        EXPECT_EQ(trace_count(), 0);
        EXPECT_TRUE(same_bits(vek_ltmat33f_invert_s(&sf), PF{}));
        expect_only_registration("vek_ltmat33f_invert", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/3x3ltmatf_noc");
    }
}

// ---- products, blocks, conversions ----

TEST(SquMat33Products, WorkedExamples) {
    const P l = rec<P>({1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(same_bits(vek_ltmat33_lmultT_self_sym_s(&l), rec<P>({21, 26, 34, 24, 30, 36})));
    EXPECT_TRUE(same_bits(vek_ltmat33_rmultT_self_sym_s(&l), rec<P>({1, 2, 13, 4, 23, 77})));
    const Vek_Matrix33 a = rec<Vek_Matrix33>({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(same_bits(vek_mat33_addT_self_sym_s(&a), rec<P>({2, 6, 10, 10, 14, 18})));
    EXPECT_TRUE(same_bits(vek_mat33_ident_s(), rec<Vek_Matrix33>({1, 0, 0, 0, 1, 0, 0, 0, 1})));
    EXPECT_TRUE(same_bits(vek_ltmat33_ident_s(), rec<P>({1, 0, 1, 0, 0, 1})));
    const Vek_Vector3 p{1, 2, 3};
    EXPECT_TRUE(same_bits(vek_vec3_outer_sym_s(&p), rec<P>({1, 2, 4, 3, 6, 9})));
    EXPECT_TRUE(same_bits(vek_symmat33_multv3_s(&l, &p), Vek_Vector3{1 + 4 + 12, 2 + 6 + 15, 4 + 10 + 18}));
    EXPECT_EQ(vek_symmat33_trace_s(&l), 10);
    EXPECT_EQ(vek_ltmat33_trace_s(&l), 10);

    Vek_Matrix33 full{};
    EXPECT_EQ(vek_mat33_from_symmat33_q(&l, &full), &full);
    EXPECT_TRUE(same_bits(full, rec<Vek_Matrix33>({1, 2, 4, 2, 3, 5, 4, 5, 6})));
    EXPECT_TRUE(same_bits(vek_mat33_from_symmat33_s(&l), full));
    const PF lf = twin_of(l);
    EXPECT_TRUE(same_bits(vek_mat33f_from_symmat33f_s(&lf), twin_of(full)));

    // The camera matrix K = [fx 0 x0; 0 fy y0; 0 0 zh] held as its lower-triangular transpose.
    const P k = vek_ltmat33_fill_s(800, 0, 810, 320, 240, 1);
    const Vek_Vector3 ray{0.5, -0.25, 1};
    EXPECT_TRUE(same_bits(vek_ltmat33T_multv3_s(&k, &ray), Vek_Vector3{720, 37.5, 1}));
    EXPECT_TRUE(same_bits(vek_symmat33_fill_s(1, 2, 3, 4, 5, 6), l));
}

TEST(SquMat33Products, Blocks) {
    const P s = rec<P>({1, 2, 3, 4, 5, 6});
    Vek_SquMatrix22 block{};
    Vek_Vector2 v{};
    double zz = 0;
    vek_symmat33_get_blocks_q(&s, &block, &v, &zz);
    EXPECT_TRUE(same_bits(block, Vek_SquMatrix22{1, 2, 3}));
    EXPECT_TRUE(same_bits(v, Vek_Vector2{4, 5}));
    EXPECT_EQ(zz, 6);
    EXPECT_TRUE(same_bits(vek_symmat33_set_blocks_s(&block, &v, zz), s));
    EXPECT_TRUE(same_bits(vek_ltmat33_set_blocks_s(&block, nullptr, 9), rec<P>({1, 2, 3, 0, 0, 9})));
    vek_ltmat33_get_blocks_q(&s, nullptr, nullptr, nullptr);
    Vek_Vector2_f vf{};
    const PF sf = twin_of(s);
    vek_symmat33f_get_blocks_q(&sf, nullptr, &vf, nullptr);
    EXPECT_TRUE(same_bits(vf, Vek_Vector2_f{4, 5}));
}

// ---- generic family on the two readings ----

TEST(SquMat33Generic, NormsOfTheReadings) {
    const P e = rec<P>({0, 1, 0, 0, 0, 0});
    EXPECT_EQ(vek_symmat33_sumsqr_s(&e), 2);
    EXPECT_EQ(vek_symmat33_Fnorm_s(&e), std::sqrt(2.0));
    EXPECT_EQ(vek_ltmat33_sumsqr_s(&e), 1);
    const P ident = vek_symmat33_ident_s();
    EXPECT_EQ(vek_symmat33_Fnorm_s(&ident), std::sqrt(3.0));
    const PF identf = twin_of(ident);
    EXPECT_EQ(vek_symmat33f_Fnorm_s(&identf), float(std::sqrt(3.0)));

    const P s = rec<P>({3, 0, 0, 0, 0, 4});
    P u{};
    EXPECT_EQ(vek_symmat33_unit_q(&s, &u), &u);
    EXPECT_TRUE(same_bits(u, rec<P>({0.6, 0, 0, 0, 0, 0.8})));
    const P off = rec<P>({0, 3, 0, 4, 0, 0});
    EXPECT_EQ(vek_symmat33_Fnorm_s(&off), std::sqrt(50.0));
    EXPECT_EQ(vek_ltmat33_Fnorm_s(&off), 5);
    EXPECT_TRUE(same_bits(vek_ltmat33_unit_s(&off), rec<P>({0, 0.6, 0, 0.8, 0, 0})));

    TraceOn on;
    const P zero{};
    P keep = s;
    EXPECT_EQ(vek_symmat33_unit_q(&zero, &keep), nullptr);
    expect_only_registration("VEK_MAT_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/matrixf_noc");
    EXPECT_TRUE(same_bits(keep, s));
    vek_err_flush_trace();
    const PF zerof{};
    EXPECT_TRUE(same_bits(vek_ltmat33f_unit_s(&zerof), PF{}));
    expect_only_registration("VEK_MAT_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/matrixf_noc");
    vek_err_flush_trace();
    EXPECT_TRUE(same_bits(vek_symmat33_divide_s(&s, 0.0), P{}));
    EXPECT_TRUE(same_bits(vek_ltmat33_divide_s(&s, -0.0), P{}));
    EXPECT_EQ(trace_count(), 0);
    EXPECT_TRUE(same_bits(vek_ltmat33_scale_s(&s, 2), rec<P>({6, 0, 0, 0, 0, 8})));
}

TEST(SquMat33Generic, FileFormIsByteExact) {
    const P s = rec<P>({1, 2, 3, 4, 5, 6});
    const std::string bytes = le_word(7) + le_values<double>({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(bytes.size(), 52u);
    check_file_form(vek_symmat33_fwrite, vek_symmat33_fread, s, 7, bytes, "VEK_MAT_FWRITE", "VEK_MAT_FREAD");
    check_file_form(vek_ltmat33_fwrite, vek_ltmat33_fread, s, 7, bytes, "VEK_MAT_FWRITE", "VEK_MAT_FREAD");
    const std::string bytesf = le_word(7) + le_values<float>({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(bytesf.size(), 28u);
    check_file_form(vek_symmat33f_fwrite, vek_symmat33f_fread, twin_of(s), 7, bytesf, "VEK_MAT_FWRITE",
                    "VEK_MAT_FREAD");
    check_file_form(vek_ltmat33f_fwrite, vek_ltmat33f_fread, twin_of(s), 7, bytesf, "VEK_MAT_FWRITE",
                    "VEK_MAT_FREAD");
}

// ---- text forms ----

TEST(SquMat33Text, TheThreeReadingsPrintTheirFullMatrix) {
    const P s = rec<P>({1, 2, 3, 4, 5, 6});
    struct Case {
        int (*fprint)(FILE*, const P*, const char*, int, const char*);
        int (*fscanf_)(FILE*, P*, char*, int);
        const char* text;
    };
    const Case cases[] = {
        {vek_symmat33_fprint, vek_symmat33_fscanf, " S\n  1 2 4\n  2 3 5\n  4 5 6\n"},
        {vek_ltmat33_fprint, vek_ltmat33_fscanf, " S\n  1 0 0\n  2 3 0\n  4 5 6\n"},
        {vek_ltmat33T_fprint, vek_ltmat33T_fscanf, " S\n  1 2 4\n  0 3 5\n  0 0 6\n"},
    };
    for (const Case& c : cases) {
        Stream out;
        EXPECT_EQ(c.fprint(out, &s, "S", 1, "%g"), 1);
        EXPECT_EQ(out.contents(), c.text);
        P back{};
        char prefix[4];
        EXPECT_EQ(c.fscanf_(out, &back, prefix, 4), 1);
        EXPECT_STREQ(prefix, "S");
        EXPECT_TRUE(same_bits(back, s)) << c.text;
    }
}

TEST(SquMat33Text, ReadersTakeTheirTriangleOnly) {
    P s{};
    Stream sym("S\n 1 9 9\n 2 3 9\n 4 5 6\n");
    EXPECT_EQ(vek_symmat33_fscanf(sym, &s, nullptr, 1), 1);
    EXPECT_TRUE(same_bits(s, rec<P>({1, 2, 3, 4, 5, 6})));
    Stream lower("L\n 1 9 9\n 2 3 9\n 4 5 6\n");
    P l{};
    EXPECT_EQ(vek_ltmat33_fscanf(lower, &l, nullptr, 1), 1);
    EXPECT_TRUE(same_bits(l, s));
    Stream upper("U\n 1 2 4\n 9 3 5\n 9 9 6\n");
    PF u{};
    EXPECT_EQ(vek_ltmat33Tf_fscanf(upper, &u, nullptr, 1), 1);
    EXPECT_TRUE(same_bits(u, twin_of(s)));
}

TEST(SquMat33Text, ReadFailuresRegisterUnderTheReadersName) {
    TraceOn on;
    struct Case {
        int (*fscanf_)(FILE*, P*, char*, int);
        const char* name;
        const char* module;
    };
    const Case cases[] = {
        {vek_symmat33_fscanf, "vek_symmat33_fscanf", kSymModule},
        {vek_ltmat33_fscanf, "vek_ltmat33_fscanf", kLtModule},
        {vek_ltmat33T_fscanf, "vek_ltmat33T_fscanf", kLtModule},
    };
    for (const Case& c : cases) {
        for (const char* text : {"S\n 1 2 3\n 4 5 6\n 7 8\n", "   "}) {
            vek_err_flush_trace();
            Stream s(text);
            P p{};
            char prefix[8];
            EXPECT_EQ(c.fscanf_(s, &p, prefix, 8), 0) << c.name;
            expect_only_registration(c.name, VEK_ERR_FILE_DATA, c.module);
        }
    }
    vek_err_flush_trace();
    Stream s("S\n 1 2 3\n");
    PF p{};
    EXPECT_EQ(vek_ltmat33Tf_fscanf(s, &p, nullptr, 1), 0);
    expect_only_registration("vek_ltmat33Tf_fscanf", VEK_ERR_FILE_DATA, "vekmath/linalg/3x3ltmatf_noc");
}

TEST(SquMat33Text, PrintThenReadReturnsTheRecord) {
    Draw d(5);
    P s = random_record<P>(d);
    s.zy = -0.0;
    PF sf = random_record<PF>(d);
    check_text_roundtrip(vek_symmat33_fprint, vek_symmat33_fscanf, s, "symmat33");
    check_text_roundtrip(vek_ltmat33_fprint, vek_ltmat33_fscanf, s, "ltmat33");
    check_text_roundtrip(vek_ltmat33T_fprint, vek_ltmat33T_fscanf, s, "ltmat33T");
    check_text_roundtrip(vek_symmat33f_fprint, vek_symmat33f_fscanf, sf, "symmat33f");
    check_text_roundtrip(vek_ltmat33f_fprint, vek_ltmat33f_fscanf, sf, "ltmat33f");
    check_text_roundtrip(vek_ltmat33Tf_fprint, vek_ltmat33Tf_fscanf, sf, "ltmat33Tf");
}

} // namespace
