// Tests of the packed 2x2 matrices read as symmetric and as lower-triangular: Cholesky factor, inverses,
// substitution, norms, the three text forms and the file form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "linalg_eigen.h"
#include "linalg_test_support.h"
#include "vekmath/linalg/squmat22.h"

namespace {

using namespace linalg_test;

using P = Vek_SquMatrix22;
using PF = Vek_SquMatrix22_f;

// The two name tables are pinned at 28 symmetric and 31 lower-triangular rows, checked only as a
// sum. Adding or dropping a name in either table means changing the matching term.
TEST(SquMat22, EveryNameOfBothTablesExists) {
    int rows = 0;
    VEK_SYMMAT22_NAMES(LINALG_TEST_NAME_ROW)
    VEK_LTMAT22_NAMES(LINALG_TEST_NAME_ROW)
    EXPECT_EQ(rows, 28 + 31);
}

TEST(SquMat22, FloatTwinsFollowDoubles) {
    VEK_SYMMAT22_NAMES(LINALG_TEST_TWINS)
    VEK_LTMAT22_NAMES(LINALG_TEST_TWINS)
}

TEST(SquMat22, WorkedExamples) {
    // The packed record holds xx, yx, yy, so this is [[4, 2], [2, 5]]. Its factor is sqrt(4) = 2,
    // 2 / 2 = 1, sqrt(5 - 1 * 1) = 2. The determinant is 4 * 5 - 2 * 2 = 16, and the inverse is
    // 5/16, -2/16, 4/16. All of these are exact in binary, so they can be compared bit for bit.
    const P s = vek_symmat22_fill_s(4, 2, 5);
    EXPECT_TRUE(same_bits(vek_symmat22_cholesky_s(&s), P{2, 1, 2}));
    EXPECT_TRUE(same_bits(vek_symmat22_invert_s(&s), P{0.3125, -0.125, 0.25}));
    EXPECT_EQ(vek_symmat22_det_s(&s), 16.0);
    EXPECT_EQ(vek_symmat22_trace_s(&s), 9.0);
    EXPECT_TRUE(same_bits(vek_mat22_from_symmat22_s(&s), Vek_Matrix22{4, 2, 2, 5}));
    Vek_Matrix22 full{};
    // The pointer form returns its destination on success, which lets callers test the call
    // against null or chain it.
    EXPECT_EQ(vek_mat22_from_symmat22_q(&s, &full), &full);
    EXPECT_TRUE(same_bits(full, Vek_Matrix22{4, 2, 2, 5}));
    const Vek_Vector2 p{2, 3};
    EXPECT_TRUE(same_bits(vek_vec2_outer_sym_s(&p), P{4, 6, 9}));
    EXPECT_TRUE(same_bits(vek_symmat22_ident_s(), P{1, 0, 1}));
    // Reading yx on both sides of the diagonal gives 4 * 2 + 2 * 3 = 14 and 2 * 2 + 5 * 3 = 19.
    EXPECT_TRUE(same_bits(vek_symmat22_multv2_s(&s, &p), Vek_Vector2{14, 19}));

    // The same layout read as lower-triangular is [[2, 0], [1, 4]]. The off-diagonal element of
    // the inverse is -1 / (2 * 4) = -0.125, and the determinant is just the product of the
    // diagonal.
    const P l = vek_ltmat22_fill_s(2, 1, 4);
    EXPECT_TRUE(same_bits(vek_ltmat22_invert_s(&l), P{0.5, -0.125, 0.25}));
    EXPECT_EQ(vek_ltmat22_det_s(&l), 8.0);
    EXPECT_EQ(vek_ltmat22_trace_s(&l), 6.0);
    const Vek_Vector2 p1{2, 5}, p2{3, 4};
    // Forward substitution: 2 / 2 = 1, then (5 - 1 * 1) / 4 = 1.
    EXPECT_TRUE(same_bits(vek_ltmat22I_multv2_s(&l, &p1), Vek_Vector2{1, 1}));
    // The transpose is solved from the last unknown back: 4 / 4 = 1, then (3 - 1 * 1) / 2 = 1.
    EXPECT_TRUE(same_bits(vek_ltmat22IT_multv2_s(&l, &p2), Vek_Vector2{1, 1}));
    // L p is (2 * 2, 1 * 2 + 4 * 3), while L^T p below is (2 * 2 + 1 * 3, 4 * 3). The different
    // results catch a swapped transpose.
    EXPECT_TRUE(same_bits(vek_ltmat22_multv2_s(&l, &p), Vek_Vector2{4, 14}));
    EXPECT_TRUE(same_bits(vek_ltmat22T_multv2_s(&l, &p), Vek_Vector2{7, 12}));

    const P m{1, 2, 3};
    // With L = [[1, 0], [2, 3]] this is L^T L: 1 + 4 = 5, 2 * 3 = 6, 9. The next call is L L^T: 1,
    // 2, 4 + 9 = 13.
    EXPECT_TRUE(same_bits(vek_ltmat22_lmultT_self_sym_s(&m), P{5, 6, 9}));
    EXPECT_TRUE(same_bits(vek_ltmat22_rmultT_self_sym_s(&m), P{1, 2, 13}));
    EXPECT_EQ(vek_symmat22_sumsqr_s(&m), 18.0); // the off-diagonal element counts twice
    EXPECT_EQ(vek_ltmat22_sumsqr_s(&m), 14.0);
    const PF mf = twin_of(m);
    EXPECT_EQ(vek_symmat22f_sumsqr_s(&mf), 18.0f);

    const P u{0, 3, 4};
    // Bit equality with 0.6 needs a division by the norm: in doubles, 3 times the rounded
    // reciprocal 0.2 gives the neighbour 0.6000000000000001.
    EXPECT_TRUE(same_bits(vek_ltmat22_unit_s(&u), P{0, 0.6, 0.8}));            // norm 5
    EXPECT_EQ(vek_symmat22_Fnorm_s(&u), std::sqrt(34.0));                         // 9 twice, plus 16
    // A zero off-diagonal element makes the symmetric norm 5 as well, since there is nothing to
    // count twice.
    const P su{3, 0, 4};
    EXPECT_TRUE(same_bits(vek_symmat22_unit_s(&su), P{0.6, 0, 0.8}));

    const PF sf{4, 2, 5};
    EXPECT_TRUE(same_bits(vek_symmat22f_cholesky_s(&sf), PF{2, 1, 2}));
    EXPECT_TRUE(same_bits(vek_symmat22f_invert_s(&sf), PF{0.3125f, -0.125f, 0.25f}));
    const PF lf{2, 1, 4};
    EXPECT_TRUE(same_bits(vek_ltmat22f_invert_s(&lf), PF{0.5f, -0.125f, 0.25f}));
}

// ---- Cholesky factor ----

TEST(SymMat22Cholesky, NonPositiveDefiniteIsRefused) {
    TraceOn trace;
    // The first pivot: nothing is written.
    for (const P& s : {P{0, 1, 1}, P{-1, 0, 1}}) {
        // The nines are sentinels: a write made before the refusal would show in the comparison
        // below.
        P l{9, 9, 9};
        EXPECT_EQ(vek_symmat22_cholesky(&s, &l, nullptr), nullptr);
        expect_only_registration("vek_symmat22_cholesky", VEK_ERR_NOT_POSITIVE_DEFINITE,
                                 "vekmath/linalg/2x2symmat_noc");
        EXPECT_TRUE(same_bits(l, P{9, 9, 9}));
        // The trace is emptied after each expected failure so that the next check sees only its
        // own record.
        vek_err_flush_trace();
    }
    // The second: 1 * 1 is not below 1; L.xx and L.yx stay written.
    const P s{1, 1, 1};
    // Here the first column is already computed when the second pivot fails, so the caller's
    // record is left half overwritten: 1, 1 and the old 9. A destination must not be used after a
    // null return.
    P l{9, 9, 9};
    EXPECT_EQ(vek_symmat22_cholesky(&s, &l, nullptr), nullptr);
    expect_only_registration("vek_symmat22_cholesky", VEK_ERR_NOT_POSITIVE_DEFINITE, "vekmath/linalg/2x2symmat_noc");
    EXPECT_TRUE(same_bits(l, P{1, 1, 9}));
    vek_err_flush_trace();
    // The by-value form has no pointer to return, so a refused matrix comes back as all zeros,
    // which no successful factor can be.
    EXPECT_TRUE(same_bits(vek_symmat22_cholesky_s(&s), P{0, 0, 0}));
    vek_err_flush_trace();
    const PF sf{1, 1, 1};
    PF lf{};
    EXPECT_EQ(vek_symmat22f_cholesky(&sf, &lf, nullptr), nullptr);
    expect_only_registration("vek_symmat22f_cholesky", VEK_ERR_NOT_POSITIVE_DEFINITE, "vekmath/linalg/2x2symmatf_noc");

    // With an error slot: the code is stored and the register left as it was.
    int error = 0;
    EXPECT_EQ(vek_symmat22_cholesky(&s, &l, &error), nullptr);
    EXPECT_EQ(error, VEK_ERR_NOT_POSITIVE_DEFINITE);
    // The record left by the float call above was not flushed on purpose. It must still be the
    // newest and only one, which shows that the calls given an error slot registered nothing.
    EXPECT_EQ(trace_entry(1).name, "vek_symmat22f_cholesky");
    EXPECT_EQ(trace_count(), 1);
}

// Against Eigen's LLT on random positive definite matrices, into another record and in place.
TEST(SymMat22Cholesky, MatchesEigen) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        Draw d(seed);
        const P s = random_record<P>(d);
        const P l = into_and_in_place(vek_symmat22_cholesky, s);
        const Eigen::Matrix2d e = eig_sym(s);
        EXPECT_TRUE(packed_near(l, Eigen::Matrix2d(e.llt().matrixL()), 1e-15)) << seed;
        // Solving with the factor: L^-T L^-1 b solves S x = b.
        const Vek_Vector2 b{d.uniform(-1, 1), d.uniform(-1, 1)};
        // The order matters: S = L L^T, so L y = b is solved first and L^T x = y second.
        const Vek_Vector2 y = vek_ltmat22I_multv2_s(&l, &b);
        const Vek_Vector2 x = vek_ltmat22IT_multv2_s(&l, &y);
        const Eigen::Vector2d want_x = e.llt().solve(Eigen::Vector2d(b.x, b.y));
        // The bound is absolute, only a few units in the last place of 1, so it relies on the
        // drawn systems having solutions of moderate size.
        EXPECT_NEAR(x.x, want_x(0), 1e-15);
        EXPECT_NEAR(x.y, want_x(1), 1e-15);
    }
}

// ---- inverses ----

TEST(SquMat22Invert, SingularIsRefused) {
    TraceOn trace;
    // The determinant is 1 * 4 - 2 * 2, exactly zero without any rounding.
    const P s{1, 2, 4};
    P b{9, 9, 9};
    EXPECT_EQ(vek_symmat22_invert_q(&s, &b, nullptr), nullptr);
    expect_only_registration("vek_symmat22_invert_q", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2symmat_noc");
    EXPECT_TRUE(same_bits(b, P{9, 9, 9}));
    vek_err_flush_trace();
    const PF sf{1, 2, 4};
    PF bf{};
    EXPECT_EQ(vek_symmat22f_invert(&sf, &bf, nullptr), nullptr);
    expect_only_registration("vek_symmat22f_invert", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2symmatf_noc");
    vek_err_flush_trace();
    EXPECT_TRUE(same_bits(vek_symmat22_invert_s(&s), P{}));
    vek_err_flush_trace();

    // A zero at either end of the diagonal makes a triangular matrix singular, and a negative zero
    // counts as zero. The destination keeps its nines, since the refusal comes before any write.
    for (const P& l : {P{0, 1, 4}, P{2, 1, 0}, P{-0.0, 1, 4}}) {
        EXPECT_EQ(vek_ltmat22_invert(&l, &b, nullptr), nullptr);
        expect_only_registration("vek_ltmat22_invert", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2ltmat_noc");
        EXPECT_TRUE(same_bits(b, P{9, 9, 9}));
        vek_err_flush_trace();
    }
    const PF lf{2, 1, 0};
    EXPECT_EQ(vek_ltmat22f_invert(&lf, &bf, nullptr), nullptr);
    expect_only_registration("vek_ltmat22f_invert", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2ltmatf_noc");

    int error = 0;
    EXPECT_EQ(vek_symmat22_invert_q(&s, &b, &error), nullptr);
    EXPECT_EQ(error, VEK_ERR_SINGULAR_MATRIX);
    error = 0;
    EXPECT_EQ(vek_ltmat22f_invert(&lf, &bf, &error), nullptr);
    EXPECT_EQ(error, VEK_ERR_SINGULAR_MATRIX);
    // That record is the one from the float triangular inverse called without an error slot; the
    // two calls with a slot added none.
    EXPECT_EQ(trace_count(), 1); // still only the earlier record
}

TEST(SquMat22Invert, MatchesEigen) {
    TraceOn trace;
    P tiny{1, 0, 1e-300}; // determinant 1e-300 is not zero
    ASSERT_EQ(vek_symmat22_invert_q(&tiny, &tiny, nullptr), &tiny);
    // Negating the zero off-diagonal element and dividing by the determinant leaves a negative
    // zero, so the expected value has to spell out the sign.
    EXPECT_TRUE(same_bits(tiny, P{1, -0.0, 1 / 1e-300}));
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        Draw d(seed);
        // One record serves both readings: as a symmetric matrix and, with the same three numbers,
        // as a lower-triangular one.
        const P a = random_record<P>(d);
        const P sym = into_and_in_place(vek_symmat22_invert_q, a);
        const P lt = into_and_in_place(vek_ltmat22_invert, a);
        EXPECT_TRUE(packed_near(sym, eig_sym(a).inverse(), 1e-15)) << seed;
        const Eigen::Matrix2d li = eig_lt(a).inverse();
        EXPECT_TRUE(packed_near(lt, li, 1e-15)) << seed;
        // The inverse of a lower-triangular matrix is lower-triangular too, so the packed result
        // loses nothing by having no place for this element.
        EXPECT_EQ(li(0, 1), 0.0);
    }
    // Covers the tiny determinant as well: a small but nonzero value must not register an error.
    EXPECT_EQ(trace_count(), 0);
}

TEST(SquMat22, UnitOfZeroFailsInBothReadings) {
    TraceOn trace;
    const P zero{};
    P b{1, 2, 3};
    EXPECT_EQ(vek_symmat22_unit_q(&zero, &b), nullptr);
    // The failure is registered under a name shared by both readings, not under that of the
    // function called, and with the same module string although these are doubles.
    expect_only_registration("VEK_MAT_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/matrixf_noc");
    vek_err_flush_trace();
    EXPECT_EQ(vek_ltmat22_unit_q(&zero, &b), nullptr);
    expect_only_registration("VEK_MAT_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/matrixf_noc");
    EXPECT_TRUE(same_bits(b, P{1, 2, 3}));
    vek_err_flush_trace();
    // Dividing by a zero of either sign is no error, unlike the unit of a zero matrix: the result
    // is a zero record and the trace stays empty.
    for (double z : {0.0, -0.0}) {
        EXPECT_TRUE(same_bits(vek_symmat22_divide_s(&b, z), P{}));
        EXPECT_TRUE(same_bits(vek_ltmat22_divide_s(&b, z), P{}));
    }
    EXPECT_EQ(trace_count(), 0);
}

// ---- text forms ----

using Printer = int (*)(FILE*, const P*, const char*, int, const char*);
using Reader = int (*)(FILE*, P*, char*, int);

TEST(SquMat22Text, EachReadingPrintsItsFullMatrixAndReadsItBack) {
    // The same three packed numbers 1, 2, 3 print as different full matrices; the unstored corner
    // is the mirrored 2 or a 0, depending on the reading.
    const struct {
        Printer print;
        Reader read;
        const char* rows;
    } forms[] = {
        {vek_symmat22_fprint, vek_symmat22_fscanf, " 1 2\n 2 3\n"},
        {vek_ltmat22_fprint, vek_ltmat22_fscanf, " 1 0\n 2 3\n"},
        {vek_ltmat22T_fprint, vek_ltmat22T_fscanf, " 1 2\n 0 3\n"},
    };
    const P m{1, 2, 3};
    for (const auto& f : forms) {
        Stream s;
        EXPECT_EQ(f.print(s, &m, "S", 0, "%g"), 1);
        EXPECT_EQ(s.contents(), std::string("S\n") + f.rows);
        P back{};
        char prefix[4];
        EXPECT_EQ(f.read(s, &back, prefix, 4), 1);
        EXPECT_STREQ(prefix, "S");
        EXPECT_TRUE(same_bits(back, m));
        // A null buffer is accepted and the prefix discarded.
        Stream again(std::string("a long prefix line\n") + f.rows + "next");
        // Cleared so that the values from the first read cannot make the second comparison pass.
        back = P{};
        EXPECT_EQ(f.read(again, &back, nullptr, 4), 1);
        EXPECT_TRUE(same_bits(back, m));
        // The reader consumes the newline of the last row and nothing beyond it, so records can
        // follow one another in a stream.
        EXPECT_EQ(again.rest(), "next");
        // One third has no finite decimal form, and the other two values lie near the ends of the
        // double range, where a float would underflow or overflow.
        check_text_roundtrip(f.print, f.read, rec<P>({1.0 / 3, -1e-300, 2e300}), f.rows);
    }
    Draw d(108);
    const PF mf = random_record<PF>(d);
    check_text_roundtrip(vek_symmat22f_fprint, vek_symmat22f_fscanf, mf, "symmat22f");
    check_text_roundtrip(vek_ltmat22f_fprint, vek_ltmat22f_fscanf, mf, "ltmat22f");
    check_text_roundtrip(vek_ltmat22Tf_fprint, vek_ltmat22Tf_fscanf, mf, "ltmat22Tf");
}

// The number in the place that a reading does not store must be there but is not compared.
TEST(SquMat22Text, TheUnstoredNumberIsReadAndIgnored) {
    // The ignored place is the upper right for the first two readings and the lower left for the
    // transposed one. The symmetric reader therefore keeps the 2 and does not object to a 7
    // opposite it.
    Stream s("S\n 1 7\n 2 3\n"), l("L\n 1 7\n 2 3\n"), u("U\n 1 2\n 9 3\n");
    P a{}, b{}, c{};
    EXPECT_EQ(vek_symmat22_fscanf(s, &a, nullptr, 1), 1);
    EXPECT_EQ(vek_ltmat22_fscanf(l, &b, nullptr, 1), 1);
    EXPECT_EQ(vek_ltmat22T_fscanf(u, &c, nullptr, 1), 1);
    for (const P& r : {a, b, c}) EXPECT_TRUE(same_bits(r, P{1, 2, 3}));
}

TEST(SquMat22Text, ShortTextsFailUnderTheReadersOwnNames) {
    TraceOn trace;
    // The transposed readers register under their own function names but share the module of the
    // lower-triangular ones.
    const struct {
        Reader read;
        int (*read_f)(FILE*, PF*, char*, int);
        const char* name;
        const char* name_f;
        const char* module;
    } readers[] = {
        {vek_symmat22_fscanf, vek_symmat22f_fscanf, "vek_symmat22_fscanf", "vek_symmat22f_fscanf",
         "vekmath/linalg/2x2symmat"},
        {vek_ltmat22_fscanf, vek_ltmat22f_fscanf, "vek_ltmat22_fscanf", "vek_ltmat22f_fscanf",
         "vekmath/linalg/2x2ltmat"},
        {vek_ltmat22T_fscanf, vek_ltmat22Tf_fscanf, "vek_ltmat22T_fscanf", "vek_ltmat22Tf_fscanf",
         "vekmath/linalg/2x2ltmat"},
    };
    for (const auto& r : readers) {
        // The texts end before the fourth number, before any label or number, and after the first
        // number.
        for (const char* text : {"S\n 1 2\n 3\n", "  ", "S\n 1\n"}) {
            SCOPED_TRACE(std::string(r.name) + " on " + text);
            // Each reader gets its own stream, because the first read uses up the text.
            Stream s(text), sf(text);
            P a{};
            PF af{};
            char prefix[4];
            EXPECT_EQ(r.read(s, &a, prefix, 4), 0);
            expect_only_registration(r.name, VEK_ERR_FILE_DATA, std::string(r.module) + "_noc");
            EXPECT_EQ(r.read_f(sf, &af, nullptr, 1), 0);
            expect_only_registration(r.name_f, VEK_ERR_FILE_DATA, std::string(r.module) + "f_noc");
        }
    }
}

// ---- file form ----

TEST(SquMat22File, ByteExactFormsAndShortFiles) {
    // The explicit length is needed because the literal contains zero bytes, at which the
    // one-argument string constructor would stop. It is a 4-byte tag plus three 8-byte doubles, 28
    // in all; the float form is 4 + 3 * 4 = 16.
    const std::string bytes("\x07\0\0\0"
                            "\0\0\0\0\0\0\xF0\x3F"
                            "\0\0\0\0\0\0\0\x40"
                            "\0\0\0\0\0\0\x08\x40",
                            28);
    const std::string bytes_f("\x07\0\0\0"
                              "\0\0\x80\x3F"
                              "\0\0\0\x40"
                              "\0\0\x40\x40",
                              16);
    // The two readings share one form, which does not say which it holds.
    check_file_form(vek_symmat22_fwrite, vek_symmat22_fread, P{1, 2, 3}, 7, bytes, "VEK_MAT_FWRITE",
                    "VEK_MAT_FREAD");
    // Uses the same expected bytes as the symmetric pair, so a change to the layout of one reading
    // alone fails here.
    check_file_form(vek_ltmat22_fwrite, vek_ltmat22_fread, P{1, 2, 3}, 7, bytes, "VEK_MAT_FWRITE",
                    "VEK_MAT_FREAD");
    check_file_form(vek_symmat22f_fwrite, vek_symmat22f_fread, PF{1, 2, 3}, 7, bytes_f,
                    "VEK_MAT_FWRITE", "VEK_MAT_FREAD");
    check_file_form(vek_ltmat22f_fwrite, vek_ltmat22f_fread, PF{1, 2, 3}, 7, bytes_f, "VEK_MAT_FWRITE",
                    "VEK_MAT_FREAD");
}

} // namespace
