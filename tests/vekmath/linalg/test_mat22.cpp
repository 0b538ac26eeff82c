// Tests of the 2x2 general matrices: the shape's own operations, the inversion and its refusals, the text and
// file forms, and the worked examples of the generic instance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "linalg_eigen.h"
#include "linalg_test_support.h"
#include "vekmath/linalg/mat22.h"

namespace {

using namespace linalg_test;

// No visible statement changes rows, so the count comes entirely from expanding the name table.
// Adding or removing a table entry therefore means changing the 53 as well.
TEST(Mat22, EveryNameOfTheTableExists) {
    int rows = 0;
    VEK_MAT22_NAMES(LINALG_TEST_NAME_ROW)
    EXPECT_EQ(rows, 53);
}

TEST(Mat22, FloatTwinsFollowDoubles) {
    VEK_MAT22_NAMES(LINALG_TEST_TWINS)
}

TEST(Mat22, WorkedShapeOperations) {
    const Vek_Matrix22 a = vek_mat22_fill_s(1, 2, 3, 4);
    EXPECT_TRUE(same_bits(a, Vek_Matrix22{1, 2, 3, 4}));
    EXPECT_EQ(vek_mat22_det_s(&a), -2.0);
    EXPECT_EQ(vek_mat22_trace_s(&a), 5.0);
    EXPECT_TRUE(same_bits(vek_mat22_tpose_s(&a), Vek_Matrix22{1, 3, 2, 4}));
    // The adjoint swaps the diagonal and negates the off-diagonal elements. Dividing it by the
    // determinant 1*4 - 2*3 = -2 gives the inverse {-2, 1, 1.5, -0.5} expected below. These values
    // are all exact in binary, so bit equality is a fair demand.
    EXPECT_TRUE(same_bits(vek_mat22_adjoint_s(&a), Vek_Matrix22{4, -2, -3, 1}));
    EXPECT_TRUE(same_bits(vek_mat22_adjointT_s(&a), Vek_Matrix22{4, -3, -2, 1}));
    EXPECT_TRUE(same_bits(vek_mat22_invert_s(&a), Vek_Matrix22{-2, 1, 1.5, -0.5}));
    EXPECT_TRUE(same_bits(vek_mat22_ident_s(), Vek_Matrix22{1, 0, 0, 1}));
    // A plus its transpose: 1+1 = 2, 2+3 = 5, 4+4 = 8. The symmetric result keeps the off-diagonal
    // element once.
    EXPECT_TRUE(same_bits(vek_mat22_addT_self_sym_s(&a), Vek_SquMatrix22{2, 5, 8}));
    Vek_Matrix22 b{};
    // The pointer forms return their output argument, which lets a null return stand for failure
    // in the tests further down.
    EXPECT_EQ(vek_mat22_adjoint_q(&a, &b), &b);
    EXPECT_TRUE(same_bits(b, Vek_Matrix22{4, -2, -3, 1}));
    EXPECT_EQ(vek_mat22_adjointT_q(&a, &b), &b);
    EXPECT_TRUE(same_bits(b, Vek_Matrix22{4, -3, -2, 1}));
    // The transpose works in place, so it gets a copy; a is still needed for the rows and columns
    // below.
    Vek_Matrix22 t = a;
    EXPECT_EQ(vek_mat22_tpose_i(&t), &t);
    EXPECT_TRUE(same_bits(t, Vek_Matrix22{1, 3, 2, 4}));
    Vek_Vector2 p{}, q{};
    vek_mat22_get_rows_q(&a, &p, &q);
    EXPECT_TRUE(same_bits(p, Vek_Vector2{1, 2}));
    EXPECT_TRUE(same_bits(q, Vek_Vector2{3, 4}));
    vek_mat22_get_cols_q(&a, &p, &q);
    EXPECT_TRUE(same_bits(p, Vek_Vector2{1, 3}));
    EXPECT_TRUE(same_bits(q, Vek_Vector2{2, 4}));
    // The float twins on the same small integers are exact too.
    const Vek_Matrix22_f af{1, 2, 3, 4};
    Vek_Matrix22_f bf{};
    EXPECT_EQ(vek_mat22f_invert_q(&af, &bf, nullptr), &bf);
    EXPECT_TRUE(same_bits(bf, Vek_Matrix22_f{-2, 1, 1.5f, -0.5f}));
    EXPECT_EQ(vek_mat22f_det_s(&af), -2.0f);
}

// Worked examples of the generic 2x2 instance.
TEST(Mat22, WorkedGenericOperations) {
    TraceOn trace;
    const Vek_Matrix22 d{3, 0, 0, 4};
    // The sum of squares is 9 + 16 = 25, so the norm is 5 and the unit matrix holds 3/5 and 4/5.
    // The bit comparison also fixes the arithmetic: multiplying by a rounded 1/5 would turn 3 into
    // 0.6000000000000001 and fail.
    EXPECT_EQ(vek_mat22_sumsqr_s(&d), 25.0);
    EXPECT_EQ(vek_mat22_Fnorm_s(&d), 5.0);
    EXPECT_TRUE(same_bits(vek_mat22_unit_s(&d), Vek_Matrix22{0.6, 0, 0, 0.8}));
    // A zero divisor of either sign gives the zero matrix instead of infinities, and the empty
    // trace below shows that it is not reported as an error.
    for (double zero : {0.0, -0.0}) EXPECT_TRUE(same_bits(vek_mat22_divide_s(&d, zero), Vek_Matrix22{0, 0, 0, 0}));
    EXPECT_EQ(trace_count(), 0);

    const Vek_SquMatrix22 l{2, 1, 4};
    const Vek_Matrix22 a{2, 4, 5, 6};
    // Forward substitution with L = (2 0; 1 4): the first row is (2 4)/2 = (1 2), the second is
    // ((5 6) - 1*(1 2))/4 = (1 1).
    EXPECT_TRUE(same_bits(vek_mat22_lmultlt22I_s(&a, &l), Vek_Matrix22{1, 2, 1, 1}));
    const Vek_SquMatrix22 l0{0, 1, 4};
    const Vek_Matrix22 x = vek_mat22_lmultlt22I_s(&a, &l0);
    // A zero on the diagonal of L is not refused. 2/0 and 4/0 become infinite, the second row
    // inherits that through the substitution, and nothing is registered.
    EXPECT_TRUE(std::isinf(x.xx) && std::isinf(x.xy) && !std::isfinite(x.yx));
    EXPECT_EQ(trace_count(), 0);

    const Vek_SquMatrix22 s{2, 1, 3};
    Vek_Matrix22 w{};
    const Vek_SquMatrix22 with = vek_mat22_tsandwich_sym22_s(&s, &a, &w);
    // The last argument is an optional place for the intermediate product. Passing null must not
    // change a bit of the result, and a given record ends up holding what lmultsym22 computes.
    EXPECT_TRUE(same_bits(vek_mat22_tsandwich_sym22_s(&s, &a, nullptr), with));
    EXPECT_TRUE(same_bits(w, vek_mat22_lmultsym22_s(&a, &s)));
}

TEST(Mat22, UnitOfTheZeroMatrixFails) {
    TraceOn trace;
    const Vek_Matrix22 zero{};
    Vek_Matrix22 b{1, 2, 3, 4};
    EXPECT_EQ(vek_mat22_unit_q(&zero, &b), nullptr);
    // The generic instance registers under one macro name, so the double and float routines are
    // expected to report the same name and module.
    expect_only_registration("VEK_MAT_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/matrixf_noc");
    EXPECT_TRUE(same_bits(b, Vek_Matrix22{1, 2, 3, 4}));
    vek_err_flush_trace();
    const Vek_Matrix22_f zf{};
    // The by-value form has no pointer to signal failure with, so it answers with a zero matrix
    // and leaves the same registration.
    EXPECT_TRUE(same_bits(vek_mat22f_unit_s(&zf), Vek_Matrix22_f{0, 0, 0, 0}));
    expect_only_registration("VEK_MAT_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/matrixf_noc");
}

// ---- inversion ----

TEST(Mat22Invert, SingularIsRefused) {
    TraceOn trace;
    const Vek_Matrix22 a{1, 2, 2, 4};
    // The determinant is 1*4 - 2*2 = 0 exactly. The nines are a marker: they must survive, since a
    // refusal may not write to the output.
    Vek_Matrix22 b{9, 9, 9, 9};
    EXPECT_EQ(vek_mat22_invert(&a, &b, nullptr), nullptr);
    expect_only_registration("vek_mat22_invert", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2mat_noc");
    EXPECT_TRUE(same_bits(b, Vek_Matrix22{9, 9, 9, 9}));
    vek_err_flush_trace();
    EXPECT_TRUE(same_bits(vek_mat22_invert_s(&a), Vek_Matrix22{0, 0, 0, 0}));
    // The registered name is that of the pointer routine even though the by-value form was called.
    expect_only_registration("vek_mat22_invert", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2mat_noc");

    const Vek_Matrix22_f af{1, 2, 2, 4};
    Vek_Matrix22_f bf{9, 9, 9, 9};
    EXPECT_EQ(vek_mat22f_invert_q(&af, &bf, nullptr), nullptr);
    expect_only_registration("vek_mat22f_invert_q", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2matf_noc");
    EXPECT_TRUE(same_bits(bf, Vek_Matrix22_f{9, 9, 9, 9}));

    // With an error slot the code goes there and the register is left as it was.
    vek_err_register("earlier", VEK_ERR_FAILURE, "elsewhere", 1, "", 0);
    int error = 0;
    EXPECT_EQ(vek_mat22_invert(&a, &b, &error), nullptr);
    EXPECT_EQ(error, VEK_ERR_SINGULAR_MATRIX);
    // The slot is reset so that the float check cannot pass on the code left by the double call.
    error = 0;
    EXPECT_EQ(vek_mat22f_invert_q(&af, &bf, &error), nullptr);
    EXPECT_EQ(error, VEK_ERR_SINGULAR_MATRIX);
    // The earlier registration is still at index 1 and the count is 2, so neither refusal added to
    // the trace or restarted it.
    ASSERT_EQ(trace_count(), 2);
    EXPECT_EQ(trace_entry(1).name, "earlier");
}

TEST(Mat22Invert, OnlyAnExactlyZeroDeterminantIsRefused) {
    TraceOn trace;
    Vek_Matrix22 b{};
    // The determinant is 1e-300, tiny but not zero, and 1e-150/1e-300 = 1e150. Much smaller
    // elements would not do: with 1e-170 the product underflows to 0 and the matrix counts as
    // singular. The -0 elements come from negating the zeros off the diagonal.
    const Vek_Matrix22 tiny{1e-150, 0, 0, 1e-150};
    ASSERT_EQ(vek_mat22_invert(&tiny, &b, nullptr), &b);
    EXPECT_TRUE(same_bits(b, Vek_Matrix22{1e150, -0.0, -0.0, 1e150}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The determinant 4 - nan*3 is NaN, which does not compare equal to zero. The inversion goes
    // on and the division spreads NaN to all four elements.
    const Vek_Matrix22 with_nan{1, nan, 3, 4};
    ASSERT_EQ(vek_mat22_invert(&with_nan, &b, nullptr), &b);
    EXPECT_TRUE(std::isnan(b.xx) && std::isnan(b.xy) && std::isnan(b.yx) && std::isnan(b.yy));
    EXPECT_EQ(trace_count(), 0);
}

// Against Eigen on random well-conditioned matrices, into another record and in place. Elements are about
// 4 on the diagonal and 1 off it, so the inverse is accurate to a few units in the last place.
TEST(Mat22Invert, MatchesEigen) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        Draw d(seed);
        const Vek_Matrix22 a = random_record<Vek_Matrix22>(d);
        const Vek_Matrix22 b = into_and_in_place(vek_mat22_invert, a);
        EXPECT_TRUE(full_near(b, eig(a).inverse(), 1e-15)) << seed;
        // A second check that does not lean on Eigen: the matrix times its inverse must be the
        // identity within rounding.
        const Vek_Matrix22 id = vek_mat22_rmult22_s(&a, &b);
        EXPECT_TRUE(near(id, Vek_Matrix22{1, 0, 0, 1}, 1e-15)) << seed;
    }
}

// ---- text form ----

TEST(Mat22Text, PrintsTheCommonLayout) {
    const Vek_Matrix22 a{1, 2, 3, 4};
    Stream s;
    EXPECT_EQ(vek_mat22_fprint(s, &a, "M", 2, "%g"), 1);
    // An indent of 2 puts two spaces before the prefix, and the rows stand one space further in.
    // Reading back drops the indent, so the prefix comes out as plain "M".
    EXPECT_EQ(s.contents(), "  M\n   1 2\n   3 4\n");
    char prefix[10];
    Vek_Matrix22 back{};
    EXPECT_EQ(vek_mat22_fscanf(s, &back, prefix, 10), 1);
    EXPECT_STREQ(prefix, "M");
    EXPECT_TRUE(same_bits(back, a));
    EXPECT_EQ(s.rest(), ""); // the last line end is consumed
    Stream sf;
    // Nine significant digits are enough to tell any two floats apart, which is why 0.1f shows its
    // rounding error here.
    const Vek_Matrix22_f af{0.1f, 2, 3, 4};
    vek_mat22f_fprint(sf, &af, "F", 0, "%.9g");
    EXPECT_EQ(sf.contents(), "F\n 0.100000001 2\n 3 4\n");
}

TEST(Mat22Text, ReadsPrefixesOfAnyLength) {
    // The leading line end closes whatever prefix is put in front, and the trailing "next" shows
    // whether a read goes too far.
    const std::string rows = "\n 1 2\n 3 4\nnext";
    {
        Stream s("M" + rows);
        Vek_Matrix22 a{};
        EXPECT_EQ(vek_mat22_fscanf(s, &a, nullptr, 1), 1); // null buffer: the prefix line is skipped
        EXPECT_TRUE(same_bits(a, Vek_Matrix22{1, 2, 3, 4}));
        EXPECT_EQ(s.rest(), "next");
    }
    {
        Stream s("abcdefghijklmnopqrst" + rows);
        // Five characters hold "abcd" and the terminator. The other sixteen letters must be
        // skipped up to the line end, or they would be taken for the first number.
        char prefix[5];
        Vek_Matrix22_f a{};
        EXPECT_EQ(vek_mat22f_fscanf(s, &a, prefix, 5), 1);
        EXPECT_STREQ(prefix, "abcd");
        EXPECT_TRUE(same_bits(a, Vek_Matrix22_f{1, 2, 3, 4}));
    }
    check_text_roundtrip(vek_mat22_fprint, vek_mat22_fscanf, rec<Vek_Matrix22>({1.0 / 3, -2e-300, 7e300, -0.0}),
                         "mat22");
    Draw d(22);
    check_text_roundtrip(vek_mat22f_fprint, vek_mat22f_fscanf, random_record<Vek_Matrix22_f>(d), "mat22f");
}

TEST(Mat22Text, ShortTextsFail) {
    TraceOn trace;
    // The cases are a missing fourth number, blanks only, an empty text, and a letter where a
    // number is due.
    for (const char* text : {"M\n 1 2\n 3\n", "    ", "", "M\n 1 x 3 4\n"}) {
        SCOPED_TRACE(text);
        Stream s(text), sf(text);
        Vek_Matrix22 a{};
        Vek_Matrix22_f af{};
        EXPECT_EQ(vek_mat22_fscanf(s, &a, nullptr, 1), 0);
        expect_only_registration("vek_mat22_fscanf", VEK_ERR_FILE_DATA, "vekmath/linalg/2x2mat_noc");
        EXPECT_EQ(vek_mat22f_fscanf(sf, &af, nullptr, 1), 0);
        expect_only_registration("vek_mat22f_fscanf", VEK_ERR_FILE_DATA, "vekmath/linalg/2x2matf_noc");
    }
    Stream s("M\n 1 2\n 3\n");
    // Unlike a refused inversion, a failed read is not all or nothing: three numbers are stored
    // and only the fourth keeps its marker 9.
    Vek_Matrix22 a{9, 9, 9, 9};
    vek_mat22_fscanf(s, &a, nullptr, 1);
    EXPECT_TRUE(same_bits(a, Vek_Matrix22{1, 2, 3, 9})); // the numbers converted stay
}

// ---- file form ----

TEST(Mat22File, ByteExactFormsAndShortFiles) {
    // The explicit length is needed because the data contains zero bytes, at which a plain C
    // string would end. It is 4 bytes for the leading word plus 4*8 for the doubles; the float
    // form below has 4 + 4*4 = 20.
    const std::string bytes("\x07\0\0\0"
                            "\0\0\0\0\0\0\xF0\x3F"
                            "\0\0\0\0\0\0\0\x40"
                            "\0\0\0\0\0\0\x08\x40"
                            "\0\0\0\0\0\0\x10\x40",
                            36);
    const std::string bytes_f("\x07\0\0\0"
                              "\0\0\x80\x3F"
                              "\0\0\0\x40"
                              "\0\0\x40\x40"
                              "\0\0\x80\x40",
                              20);
    check_file_form(vek_mat22_fwrite, vek_mat22_fread, Vek_Matrix22{1, 2, 3, 4}, 7, bytes,
                    "VEK_MAT_FWRITE", "VEK_MAT_FREAD");
    check_file_form(vek_mat22f_fwrite, vek_mat22f_fread, Vek_Matrix22_f{1, 2, 3, 4}, 7, bytes_f,
                    "VEK_MAT_FWRITE", "VEK_MAT_FREAD");
}

} // namespace
