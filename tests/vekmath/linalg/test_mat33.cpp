// Tests of the 3x3 general matrices: every name of both precisions, the worked examples, inversion against
// Eigen, the text and file forms and their failures, and float twins against double twins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "linalg_eigen.h"
#include "linalg_test_support.h"
#include "vekmath/linalg/mat33.h"

namespace {

using namespace linalg_test;

using M = Vek_Matrix33;
using MF = Vek_Matrix33_f;
const double kInf = std::numeric_limits<double>::infinity();

TEST(Mat33Names, EveryNameOfBothPrecisionsExists) {
    int rows = 0;
    // rows is raised only inside the macro expansion, so adding or dropping an entry of
    // VEK_MAT33_NAMES changes the total and the count below has to follow: 35 + 3 + 21 = 59.
    VEK_MAT33_NAMES(LINALG_TEST_NAME_ROW)
    EXPECT_EQ(rows, 59); // 35 of the generic family, 3 text forms, 21 of the shape's own
}

TEST(Mat33Twins, FloatTwinsAgreeWithDoubleTwins) {
    // This walks the same list as the name count, so an operation added to VEK_MAT33_NAMES is
    // handed to the twin check as well.
    VEK_MAT33_NAMES(LINALG_TEST_TWINS)
}

// ---- generic family on the 3x3 shape ----

TEST(Mat33Generic, FileFormIsByteExact) {
    const M ident = vek_mat33_ident_s();
    const std::string word = le_word(7);
    // The expected bytes are the four of the word followed by the nine elements row by row: 4 + 72
    // = 76 bytes here, 4 + 36 = 40 for the float form below.
    check_file_form(vek_mat33_fwrite, vek_mat33_fread, ident, 7,
                    word + le_values<double>({1, 0, 0, 0, 1, 0, 0, 0, 1}), "VEK_MAT_FWRITE", "VEK_MAT_FREAD");
    // Pins the expectation itself to known bytes. The double 1.0 is 0x3FF0000000000000, so in
    // little-endian order F0 3F come last. The explicit length 8 is needed because the literal
    // starts with zero bytes, where a plain string constructor would stop.
    ASSERT_EQ((word + le_values<double>({1})).substr(4), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
    check_file_form(vek_mat33f_fwrite, vek_mat33f_fread, vek_mat33f_ident_s(), 7,
                    word + le_values<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}), "VEK_MAT_FWRITE", "VEK_MAT_FREAD");
    // The float 1.0 is 0x3F800000, hence 00 00 80 3F.
    EXPECT_EQ(le_values<float>({1}), std::string("\0\0\x80\x3F", 4));
}

TEST(Mat33Generic, ReadStoppingAfterTheWordKeepsTheWord) {
    TraceOn on;
    // The stream ends after the word, so the read fails at the first element; the word must have
    // been handed out by then, although the call returns 0.
    Stream s(le_word(9));
    M a = vek_mat33_ident_s();
    uint32_t word = 0;
    EXPECT_EQ(vek_mat33_fread(s, &a, &word), 0);
    EXPECT_EQ(word, 9u);
    // Entry 1 is the newest record, left by the outer reader; entry 2 is the older one of the
    // element reader, which gives the cause.
    EXPECT_EQ(trace_entry(1).file, "vekmath/linalg/matrixf_noc");
    EXPECT_EQ(trace_entry(2).name, "vek_fread_lendian_f64");
}

TEST(Mat33Generic, DivisionByZeroGivesZeroAndRegistersNothing) {
    TraceOn on;
    const M a = rec<M>({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(same_bits(vek_mat33_divide_s(&a, 0.0), M{}));
    // -0.0 compares equal to 0.0 and so takes the same path. The bit comparison with M{} also
    // demands positive zeros, whatever the sign of the divisor.
    EXPECT_TRUE(same_bits(vek_mat33_divide_s(&a, -0.0), M{}));
    const MF af = twin_of(a);
    EXPECT_TRUE(same_bits(vek_mat33f_divide_s(&af, 0.0f), MF{}));
    EXPECT_EQ(trace_count(), 0);
    // NaN does not compare equal to zero, so it goes through the ordinary division and shows up in
    // the result.
    EXPECT_TRUE(std::isnan(vek_mat33_divide_s(&a, std::nan("")).zz));
    EXPECT_EQ(vek_mat33_divide_s(&a, 2).yx, 2.0);
    EXPECT_EQ(vek_mat33_negate_s(&a).zz, -9.0);
    const M zero{};
    EXPECT_TRUE(std::signbit(vek_mat33_negate_s(&zero).yy)); // a sign change, not 0 - x
}

TEST(Mat33Generic, UnitScaling) {
    TraceOn on;
    M b = rec<M>({5, 5, 5, 5, 5, 5, 5, 5, 5});
    const M before = b;
    const M zero{};
    // A zero matrix has no norm to divide by. The pointer form reports this with a null return and
    // leaves b alone, while the value form below has no such signal and returns zeros.
    EXPECT_EQ(vek_mat33_unit_q(&zero, &b), nullptr);
    expect_only_registration("VEK_MAT_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/matrixf_noc");
    EXPECT_TRUE(same_bits(b, before));
    EXPECT_TRUE(same_bits(vek_mat33_unit_s(&zero), M{}));

    M a = rec<M>({0, 3, 0, 0, 0, 0, 0, 0, 4});
    EXPECT_EQ(vek_mat33_unit_q(&a, &a), &a); // in place
    // The norm is sqrt(9 + 16) = 5, so the elements become 3 / 5 and 4 / 5. The comparison is by
    // bits: in double, 3 * (1 / 5) rounds to a neighbour of 0.6 and would not pass.
    EXPECT_TRUE(same_bits(a, rec<M>({0, 0.6, 0, 0, 0, 0, 0, 0, 0.8})));
    const MF af = rec<MF>({0, 3, 0, 0, 0, 0, 0, 0, 4});
    EXPECT_TRUE(same_bits(vek_mat33f_unit_s(&af), rec<MF>({0, 0.6f, 0, 0, 0, 0, 0, 0, 0.8f})));
    EXPECT_EQ(vek_mat33f_sumsqr_s(&af), 25.0f);
    EXPECT_EQ(vek_mat33f_Fnorm_s(&af), 5.0f);
}

TEST(Mat33Generic, ProductsAssumedSymmetricTakeTheUpperElementAtZy) {
    const M a = rec<M>({1, 2, 3, 4, 5, 6, 7, 8, 10});
    const M b = rec<M>({2, 0, 1, 1, 3, 0, 0, 1, 1});
    const Eigen::Matrix3d btA = eig(b).transpose() * eig(a);
    // The inputs must give an unsymmetric product, or the choice of element could not be seen.
    // Here element (1, 2) is 28 and element (2, 1) is 10, so zy has to be 28, while zx and yx come
    // from below the diagonal, 8 and 19.
    ASSERT_NE(btA(1, 2), btA(2, 1));
    const Vek_SquMatrix33 r = vek_mat33_lmult33T_sym_s(&a, &b);
    EXPECT_EQ(r.zy, btA(1, 2));
    EXPECT_EQ(r.zx, btA(2, 0));
    EXPECT_EQ(r.yx, btA(1, 0));
}

TEST(Mat33Generic, SandwichWithAndWithoutIntermediate) {
    const Vek_SquMatrix33 s = rec<Vek_SquMatrix33>({2, 1, 3, 0.5, -1, 4});
    const M a = rec<M>({1, 2, 0, -1, 3, 1, 2, 0, 5});
    M t{};
    const Vek_SquMatrix33 with = vek_mat33_tsandwich_sym33_s(&s, &a, &t);
    EXPECT_TRUE(same_bits(vek_mat33_tsandwich_sym33_s(&s, &a, nullptr), with));
    // t holds the half product of the first call and must be checked here, because the next
    // sandwich reuses it for the product from the other side.
    EXPECT_TRUE(same_bits(t, vek_mat33_lmultsym33_s(&a, &s)));
    const Vek_SquMatrix33 with2 = vek_mat33_sandwich_sym33_s(&s, &a, &t);
    EXPECT_TRUE(same_bits(vek_mat33_sandwich_sym33_s(&s, &a, nullptr), with2));
    EXPECT_TRUE(same_bits(t, vek_mat33_rmultsym33_s(&a, &s)));
    // The intermediate may even be A itself: the result is computed before T is written.
    M alias = a;
    EXPECT_TRUE(same_bits(vek_mat33_tsandwich_sym33_s(&s, &alias, &alias), with));
}

TEST(Mat33Generic, TriangularSolvesUndoProductsAndDivideWithoutTests) {
    TraceOn on;
    const M a = rec<M>({1, 2, 3, 4, 5, 6, 7, 8, 10});
    const Vek_SquMatrix33 l = rec<Vek_SquMatrix33>({2, 1, 4, -1, 0.5, 5});
    const M x = vek_mat33_lmultlt33I_s(&a, &l);
    // The solve is checked by multiplying back, so no explicit inverse of the triangle is needed.
    EXPECT_TRUE(near(vek_mat33_lmultlt33_s(&x, &l), a, 1e-13));
    const M y = vek_mat33_rmultlt33IT_s(&a, &l);
    EXPECT_TRUE(near(vek_mat33_rmultlt33T_s(&y, &l), a, 1e-13));
    const Vek_SquMatrix33 singular = rec<Vek_SquMatrix33>({0, 1, 4, -1, 0.5, 5});
    const M z = vek_mat33_lmultlt33I_s(&a, &singular);
    // The zero in the factor is divided by like any other number, so xx becomes infinite and yx
    // carries infinity or NaN on. The empty trace at the end shows that no error is registered, so
    // a caller has to test the factor itself.
    EXPECT_EQ(z.xx, kInf);
    EXPECT_TRUE(std::isnan(z.yx) || std::isinf(z.yx));
    EXPECT_EQ(trace_count(), 0);
}

// ---- the shape's own operations ----

TEST(Mat33Text, IdentityPrintsAndReadsBack) {
    const M ident = vek_mat33_ident_s();
    Stream s;
    EXPECT_EQ(vek_mat33_fprint(s, &ident, "H", 2, "%g"), 1);
    // The indent of 2 applies to the title and the rows alike, and each element brings one space
    // of its own, so rows start with three spaces here and with one when the indent is 0.
    EXPECT_EQ(s.contents(), "  H\n   1 0 0\n   0 1 0\n   0 0 1\n");
    M back = rec<M>({9, 9, 9, 9, 9, 9, 9, 9, 9});
    char prefix[16];
    // With the buffer full of x, the comparison with "H" passes only if the reader writes the
    // terminator itself and drops the indent before the title.
    std::memset(prefix, 'x', sizeof prefix);
    EXPECT_EQ(vek_mat33_fscanf(s, &back, prefix, 16), 1);
    EXPECT_STREQ(prefix, "H");
    EXPECT_TRUE(same_bits(back, ident));
    const MF identf = vek_mat33f_ident_s();
    Stream sf;
    vek_mat33f_fprint(sf, &identf, "H", 0, "%.1f");
    EXPECT_EQ(sf.contents(), "H\n 1.0 0.0 0.0\n 0.0 1.0 0.0\n 0.0 0.0 1.0\n");
}

TEST(Mat33Text, PrintThenReadReturnsTheRecord) {
    Draw d(11);
    M a = random_record<M>(d);
    // The sign of a zero and a value below the smallest normal double, about 2.2e-308, are easily
    // lost in text, so both are planted among the random elements.
    a.xy = -0.0;
    a.zx = 1e-310; // subnormal
    check_text_roundtrip(vek_mat33_fprint, vek_mat33_fscanf, a, "mat33");
    MF af = random_record<MF>(d);
    af.yz = -3.25e-30f;
    check_text_roundtrip(vek_mat33f_fprint, vek_mat33f_fscanf, af, "mat33f");
}

TEST(Mat33Text, ReadFailures) {
    TraceOn on;
    {
        // Blanks hold no number, so the read fails even though the null prefix asks for no title.
        Stream s("      ");
        M a{};
        EXPECT_EQ(vek_mat33_fscanf(s, &a, nullptr, 8), 0);
        expect_only_registration("vek_mat33_fscanf", VEK_ERR_FILE_DATA, "vekmath/linalg/3x3mat_noc");
    }
    {
        Stream s("A\n 1 2 3\n 4 5 6\n 7 8\n");
        M a = rec<M>({0, 0, 0, 0, 0, 0, 0, 0, -1});
        char prefix[4];
        EXPECT_EQ(vek_mat33_fscanf(s, &a, prefix, 4), 0);
        expect_only_registration("vek_mat33_fscanf", VEK_ERR_FILE_DATA, "vekmath/linalg/3x3mat_noc");
        // Elements are stored as they are read: the eight present have replaced the zeros and only
        // zz keeps its -1. After a return of 0 the target may therefore be partly overwritten.
        EXPECT_TRUE(same_bits(a, rec<M>({1, 2, 3, 4, 5, 6, 7, 8, -1})));
    }
    {
        Stream s("A\n 1 2 3\n");
        MF a{};
        EXPECT_EQ(vek_mat33f_fscanf(s, &a, nullptr, 1), 0);
        expect_only_registration("vek_mat33f_fscanf", VEK_ERR_FILE_DATA, "vekmath/linalg/3x3matf_noc");
    }
    {
        Stream s("a prefix longer than the buffer\n 1 2 3\n 4 5 6\n 7 8 9\n");
        M a{};
        char prefix[6];
        EXPECT_EQ(vek_mat33_fscanf(s, &a, prefix, 6), 1);
        // A buffer of 6 takes five characters and the terminator. The rest of the title is skipped
        // rather than parsed, so the nine numbers are still found and the call succeeds.
        EXPECT_STREQ(prefix, "a pre");
        EXPECT_EQ(a.zz, 9);
    }
}

TEST(Mat33Shape, FillTransposeRowsColumnsAndBlocks) {
    const M a = vek_mat33_fill_s(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_TRUE(same_bits(a, rec<M>({1, 2, 3, 4, 5, 6, 7, 8, 9})));
    M t = a;
    EXPECT_EQ(vek_mat33_tpose_i(&t), &t);
    EXPECT_TRUE(same_bits(t, rec<M>({1, 4, 7, 2, 5, 8, 3, 6, 9})));
    EXPECT_TRUE(same_bits(vek_mat33_tpose_s(&a), t));

    Vek_Vector3 p, q, r;
    vek_mat33_get_rows_q(&a, &p, &q, &r);
    EXPECT_TRUE(same_bits(q, Vek_Vector3{4, 5, 6}));
    // Only q is compared directly; p and r are covered by rebuilding a from all three.
    EXPECT_TRUE(same_bits(vek_mat33_set_rows_s(&p, &q, &r), a));
    vek_mat33_get_cols_q(&a, &p, &q, &r);
    EXPECT_TRUE(same_bits(q, Vek_Vector3{2, 5, 8}));
    EXPECT_TRUE(same_bits(vek_mat33_set_cols_s(&p, &q, &r), a));

    Vek_Matrix22 b;
    Vek_Vector2 right, bottom;
    double s = 0;
    vek_mat33_get_blocks_q(&a, &b, &right, &bottom, &s);
    // The blocks split the matrix as 2x2 top left, the upper two of the last column, the first two
    // of the last row, and zz.
    EXPECT_TRUE(same_bits(b, Vek_Matrix22{1, 2, 4, 5}));
    EXPECT_TRUE(same_bits(right, Vek_Vector2{3, 6}));
    EXPECT_TRUE(same_bits(bottom, Vek_Vector2{7, 8}));
    EXPECT_EQ(s, 9);
    EXPECT_TRUE(same_bits(vek_mat33_set_blocks_s(&b, &right, &bottom, s), a));
    // A null right or bottom block stands for zeros.
    EXPECT_TRUE(same_bits(vek_mat33_set_blocks_s(&b, nullptr, nullptr, 2), rec<M>({1, 2, 0, 4, 5, 0, 0, 0, 2})));
    EXPECT_TRUE(same_bits(vek_mat33_get_m22tl_s(&a), b));
    EXPECT_TRUE(same_bits(vek_mat33_get_v2tr_s(&a), right));
    vek_mat33_get_blocks_q(&a, nullptr, nullptr, nullptr, nullptr); // nothing to write, nothing breaks
}

TEST(Mat33Shape, HomogeneousPointTransform) {
    const M ident = vek_mat33_ident_s();
    const Vek_Vector2 p{2, 4};
    Vek_Vector2 out{};
    EXPECT_EQ(vek_mat33_multv2h_q(&ident, &p, 3, &out), &out);
    // Dividing (2, 4, 3) by its last element would give (2/3, 4/3); the identity must return the
    // point unchanged for a third argument other than 1 too.
    EXPECT_TRUE(same_bits(out, Vek_Vector2{2, 4}));
    const M a = rec<M>({1, 2, 3, 4, 5, 6, 0, 0, 2});
    const Vek_Vector2 one{1, 1};
    // The rows give 1 + 2 + 3 = 6, 4 + 5 + 6 = 15 and 2, and dividing by the last yields 3 and
    // 7.5.
    EXPECT_TRUE(same_bits(vek_mat33_multv2h_s(&a, &one, 1), Vek_Vector2{3, 7.5}));
    const Vek_Vector2_f onef{1, 1};
    const MF af = twin_of(a);
    EXPECT_TRUE(same_bits(vek_mat33f_multv2h_s(&af, &onef, 1), Vek_Vector2_f{3, 7.5f}));
}

TEST(Mat33Shape, CrossProductMatrix) {
    const Vek_Vector3 p{1, 2, 3}, q{-4, 0.5, 2};
    const M c = vek_mat33_cross_s(&p);
    EXPECT_TRUE(same_bits(c, rec<M>({0, -3, 2, 3, 0, -1, -2, 1, 0})));
    const Vek_Vector3 got = vek_mat33_multv3_s(&c, &q), want = vek_vec3_cross_s(&p, &q);
    // Exact equality is fair here, as the products and sums are exactly representable: the result
    // is (2.5, -14, 8.5).
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

TEST(Mat33Invert, SingularMatrices) {
    TraceOn on;
    // Two equal rows make the determinant vanish, and with small integers it cancels to exactly
    // zero: -3 + 12 - 9. Rounded elements could leave a tiny nonzero value and miss this path.
    const M a = rec<M>({1, 2, 3, 1, 2, 3, 4, 5, 6});
    M b = rec<M>({7, 7, 7, 7, 7, 7, 7, 7, 7});
    const M before = b;
    EXPECT_EQ(vek_mat33_invert_q(&a, &b, nullptr), nullptr);
    expect_only_registration("vek_mat33_invert_q", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/3x3mat_noc");
    EXPECT_TRUE(same_bits(b, before));

    vek_err_flush_trace();
    // A record planted beforehand lets the check below tell an untouched register from one that
    // was emptied or added to.
    vek_err_register("earlier", VEK_ERR_FAILURE, "x", 1, "", 0);
    int error = 0;
    EXPECT_EQ(vek_mat33_invert_q(&a, &b, &error), nullptr);
    EXPECT_EQ(error, VEK_ERR_SINGULAR_MATRIX);
    expect_only_registration("earlier", VEK_ERR_FAILURE, "x"); // the register is untouched

    vek_err_flush_trace();
    EXPECT_TRUE(same_bits(vek_mat33_invert_s(&a), M{}));
    // The value form returns zeros, and the record carries the name of the pointer form, which is
    // where the failure is registered.
    expect_only_registration("vek_mat33_invert_q", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/3x3mat_noc");
    vek_err_flush_trace();
    const MF af = twin_of(a);
    EXPECT_TRUE(same_bits(vek_mat33f_invert_s(&af), MF{}));
    expect_only_registration("vek_mat33f_invert_q", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/3x3matf_noc");

    // A NaN determinant is not zero: the NaNs pass on.
    vek_err_flush_trace();
    const M nan_matrix = rec<M>({std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_TRUE(std::isnan(vek_mat33_invert_s(&nan_matrix).xx));
    EXPECT_EQ(trace_count(), 0);
}

// Random well-conditioned matrices (diagonal 4 +- 0.5, the rest in [-1, 1]): condition numbers stay below
// about 10, so the inverse is within 1e-13 of Eigen's in double and 1e-5 in single precision.
TEST(Mat33Invert, AgreesWithEigenAndInPlace) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        Draw d(seed);
        const M a = random_record<M>(d);
        const M b = into_and_in_place(vek_mat33_invert_q, a);
        const Eigen::Matrix3d want = eig(a).inverse();
        EXPECT_TRUE(full_near(b, want, 1e-13));
        const MF af = twin_of(a);
        const MF bf = vek_mat33f_invert_s(&af);
        // k runs row by row, so k = 5 is row 1, column 2.
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(at(bf, k), want(k / 3, k % 3), 1e-5);

        EXPECT_NEAR(vek_mat33_det_s(&a), eig(a).determinant(), 1e-12);
        // Floating-point addition is not associative, so the exact comparison fixes the order of
        // the sum.
        EXPECT_EQ(vek_mat33_trace_s(&a), (a.xx + a.yy) + a.zz);
        // The adjugate is det times the inverse; the cofactor matrix is its transpose, bit for bit.
        const M adj = vek_mat33_adjoint_s(&a);
        EXPECT_LE((eig(adj) - eig(a).determinant() * want).cwiseAbs().maxCoeff(), 1e-12);
        EXPECT_TRUE(same_bits(vek_mat33_adjointT_s(&a), vek_mat33_tpose_s(&adj)));
        M into = a;
        // In place, each cofactor still needs elements of the source, so results must not
        // overwrite them too early; the bit comparison with adj would show it.
        EXPECT_EQ(vek_mat33_adjoint_q(&into, &into), &into);
        EXPECT_TRUE(same_bits(into, adj));
        M cof{};
        vek_mat33_adjointT_q(&a, &cof);
        EXPECT_TRUE(same_bits(cof, vek_mat33_tpose_s(&adj)));
    }
}

// The inverse divides each numerator by the determinant (5 / 3 differs from 5 * (1 / 3) in double).
TEST(Mat33Invert, DividesByTheDeterminant) {
    const M a = rec<M>({1, 2, 0, 1, 5, 0, 0, 0, 1}); // det 3, xx numerator 5
    // Were the two roundings equal, the check below could not tell a division from a
    // multiplication by the reciprocal.
    ASSERT_NE(5.0 / 3.0, 5.0 * (1.0 / 3.0));
    EXPECT_EQ(vek_mat33_invert_s(&a).xx, 5.0 / 3.0);
}

} // namespace
