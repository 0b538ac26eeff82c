// Tests of the 2x3 affine matrices: the affine inverse and its refusals, the homogeneous point transform,
// blocks, the text and file forms, and the worked examples of the generic instance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "linalg_eigen.h"
#include "linalg_test_support.h"
#include "vekmath/linalg/mat23.h"

namespace {

using namespace linalg_test;

// As with the 2x2 table, the expansion does the counting, so the 49 has to follow each change to
// the name table.
TEST(Mat23, EveryNameOfTheTableExists) {
    int rows = 0;
    VEK_MAT23_NAMES(LINALG_TEST_NAME_ROW)
    EXPECT_EQ(rows, 49);
}

TEST(Mat23, FloatTwinsFollowDoubles) {
    VEK_MAT23_NAMES(LINALG_TEST_TWINS)
}

// ---- affine inverse ----

// Worked examples; the zero off-diagonal elements come out as -0 since the block inverse divides negated
// elements. The float twin gives the same values.
TEST(Mat23Invert, WorkedExamples) {
    // For the matrix (M t; 0 0 s) the inverse holds M^-1 on the left, -M^-1 t/s on the right and
    // 1/s as its scale. In the second case t = (3, 5) and s = 2 give -1.5, -2.5 and 0.5. In the
    // third M^-1 = diag(0.5, 0.25) takes t = (4, 8) to (-2, -2). In the last a negative scale
    // turns the signs: -3/-4 = 0.75.
    struct Case {
        Vek_Matrix23 a;
        double s;
        Vek_Matrix23 inverse;
        double inverse_s;
    } cases[] = {
        {{1, 0, 3, 0, 1, 5}, 1, {1, -0.0, -3, -0.0, 1, -5}, 1},
        {{1, 0, 3, 0, 1, 5}, 2, {1, -0.0, -1.5, -0.0, 1, -2.5}, 0.5},
        {{2, 0, 4, 0, 4, 8}, 1, {0.5, -0.0, -2, -0.0, 0.25, -2}, 1},
        {{1, 0, 3, 0, 1, 5}, -4, {1, -0.0, 0.75, -0.0, 1, 1.25}, -0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        Vek_Matrix23 b{};
        double inverse_s = 0;
        EXPECT_EQ(vek_mat23_invert_q(&c.a, c.s, &b, &inverse_s), 1);
        EXPECT_TRUE(same_bits(b, c.inverse));
        EXPECT_EQ(inverse_s, c.inverse_s);
        EXPECT_TRUE(same_bits(vek_mat23_invert_s(&c.a, c.s, nullptr), c.inverse));
        // Input and output are the same record here, so the routine may not overwrite an element
        // it still has to read. The scale output is optional and may be null.
        Vek_Matrix23 in_place = c.a;
        EXPECT_EQ(vek_mat23_invert_q(&in_place, c.s, &in_place, nullptr), 1);
        EXPECT_TRUE(same_bits(in_place, c.inverse));

        // The inputs and expected values are all exactly representable as floats, so the converted
        // results can be compared bit for bit too.
        const Vek_Matrix23_f af = twin_of(c.a);
        Vek_Matrix23_f bf{};
        float inverse_sf = 0;
        EXPECT_EQ(vek_mat23f_invert_q(&af, float(c.s), &bf, &inverse_sf), 1);
        EXPECT_TRUE(same_bits(bf, twin_of(c.inverse)));
        EXPECT_EQ(inverse_sf, float(c.inverse_s));
    }
}

// A bottom-row scale of exactly zero makes the 3x3 matrix singular: refused with code 21 under the routine's
// own name, nothing written, the by-value form zero.
TEST(Mat23Invert, ZeroScaleIsRefused) {
    TraceOn trace;
    const Vek_Matrix23 a{1, 0, 3, 0, 1, 5};
    const Vek_Matrix23_f af{1, 0, 3, 0, 1, 5};
    // Both signs of zero compare equal to zero, so both must be refused.
    for (double s : {0.0, -0.0}) {
        SCOPED_TRACE(s);
        Vek_Matrix23 b{9, 9, 9, 9, 9, 9};
        // The 7, like the nines in b, is a marker: a refusal must leave the scale output alone, in
        // the by-value form as well.
        double inverse_s = 7;
        EXPECT_EQ(vek_mat23_invert_q(&a, s, &b, &inverse_s), 0);
        // The 2x3 routines register a module path with a backslash, while the 2x2 ones use forward
        // slashes. The expected strings have to keep that difference.
        expect_only_registration("vek_mat23_invert_q", VEK_ERR_SINGULAR_MATRIX, "linalg\\2x3matrix");
        EXPECT_TRUE(same_bits(b, Vek_Matrix23{9, 9, 9, 9, 9, 9}));
        EXPECT_EQ(inverse_s, 7);
        EXPECT_TRUE(same_bits(vek_mat23_invert_s(&a, s, &inverse_s), Vek_Matrix23{0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(inverse_s, 7);

        Vek_Matrix23_f bf{9, 9, 9, 9, 9, 9};
        float inverse_sf = 7;
        EXPECT_EQ(vek_mat23f_invert_q(&af, float(s), &bf, &inverse_sf), 0);
        expect_only_registration("vek_mat23f_invert_q", VEK_ERR_SINGULAR_MATRIX, "linalg\\2x3matrixf");
        EXPECT_TRUE(same_bits(bf, Vek_Matrix23_f{9, 9, 9, 9, 9, 9}));
        EXPECT_EQ(inverse_sf, 7);
        EXPECT_TRUE(same_bits(vek_mat23f_invert_s(&af, float(s), nullptr), Vek_Matrix23_f{}));
        vek_err_flush_trace();
    }
    // A NaN scale is not zero: it passes on into the arithmetic.
    Vek_Matrix23 b{};
    EXPECT_EQ(vek_mat23_invert_q(&a, std::numeric_limits<double>::quiet_NaN(), &b, nullptr), 1);
    // Only the right column is divided by the scale, so it becomes NaN while the left block is
    // inverted as usual.
    EXPECT_TRUE(std::isnan(b.xz) && std::isnan(b.yz));
    EXPECT_EQ(b.xx, 1.0);
}

// A singular left block is refused by the 2x2 inversion, under its name.
TEST(Mat23Invert, SingularBlockIsRefused) {
    TraceOn trace;
    // The left block (1 2; 2 4) has determinant 4 - 4 = 0. The scale passed is 1, so it is the
    // block alone that causes the refusal.
    const Vek_Matrix23 a{1, 2, 0, 2, 4, 0};
    Vek_Matrix23 b{9, 9, 9, 9, 9, 9};
    double inverse_s = 7;
    EXPECT_EQ(vek_mat23_invert_q(&a, 1, &b, &inverse_s), 0);
    // The outer routine adds no registration of its own. It only passes the failure on as 0,
    // leaving both outputs untouched.
    expect_only_registration("vek_mat22_invert", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2mat_noc");
    EXPECT_TRUE(same_bits(b, Vek_Matrix23{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(inverse_s, 7);
    vek_err_flush_trace();
    EXPECT_TRUE(same_bits(vek_mat23_invert_s(&a, 1, &inverse_s), Vek_Matrix23{}));
    EXPECT_EQ(inverse_s, 7);
    const Vek_Matrix23_f af{1, 2, 0, 2, 4, 0};
    Vek_Matrix23_f bf{};
    vek_err_flush_trace();
    EXPECT_EQ(vek_mat23f_invert_q(&af, 1, &bf, nullptr), 0);
    expect_only_registration("vek_mat22f_invert_q", VEK_ERR_SINGULAR_MATRIX, "vekmath/linalg/2x2matf_noc");
}

// Against Eigen's inverse of the 3x3 matrix (A; 0 0 s) on random well-conditioned A and s in [0.5, 2];
// composing the map with its inverse gives the point back.
TEST(Mat23Invert, MatchesEigen) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        Draw d(seed);
        const Vek_Matrix23 a = random_record<Vek_Matrix23>(d);
        // Odd seeds get a positive scale and even seeds a negative one, so both signs are covered.
        const double s = d.uniform(0.5, 2) * (seed % 2 ? 1 : -1);
        Vek_Matrix23 b{};
        double inverse_s = 0;
        ASSERT_EQ(vek_mat23_invert_q(&a, s, &b, &inverse_s), 1);
        Eigen::Matrix3d e;
        e << a.xx, a.xy, a.xz, a.yx, a.yy, a.yz, 0, 0, s;
        const Eigen::Matrix3d inv = e.inverse();
        // The record stores only the top two rows, so those are compared with Eigen. The
        // bottom-right element is checked on its own in the next line, where exact equality
        // requires the correctly rounded quotient 1/s.
        EXPECT_TRUE(full_near(b, inv.topRows<2>(), 1e-14)) << seed;
        EXPECT_EQ(inverse_s, 1 / s);
        const Vek_Vector2 p{d.uniform(-10, 10), d.uniform(-10, 10)};
        // The inverse applied with h = s undoes the map applied with h = 1.
        const Vek_Vector2 q = vek_mat23_multv2h_s(&a, &p, 1);
        // With q = M p + t, the inverse applied with h = s gives M^-1 q - (M^-1 t/s)*s = M^-1 (q -
        // t) = p. Using h = 1 here would scale the translation wrongly unless s is 1.
        const Vek_Vector2 back = vek_mat23_multv2h_s(&b, &q, s);
        // The tolerance is wider than for the inverse itself, as coordinates go up to 10 and the
        // errors of two transforms add up.
        EXPECT_NEAR(back.x, p.x, 1e-12) << seed;
        EXPECT_NEAR(back.y, p.y, 1e-12) << seed;
    }
}

// ---- the shape's other operations ----

TEST(Mat23, WorkedShapeOperations) {
    const Vek_Matrix23 a = vek_mat23_fill_s(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(same_bits(a, Vek_Matrix23{1, 2, 3, 4, 5, 6}));
    const Vek_Vector2 p{10, 20};
    // The factor h multiplies the third column: 1*10 + 2*20 + 3 = 53 and 4*10 + 5*20 + 6 = 146.
    // With h = 0 the sums stop at 50 and 140.
    EXPECT_TRUE(same_bits(vek_mat23_multv2h_s(&a, &p, 1), Vek_Vector2{53, 146}));
    EXPECT_TRUE(same_bits(vek_mat23_multv2h_s(&a, &p, 0), Vek_Vector2{50, 140})); // the translation ignored
    const Vek_Vector3 v{10, 20, 1};
    EXPECT_TRUE(same_bits(vek_mat23_multv3_s(&a, &v), vek_mat23_multv2h_s(&a, &p, 1)));
    const Vek_Matrix23 b{1, 0, -1, 2, 1, 0};
    // The product is A B^T, that is rows of a against rows of b: (1 2 3)·(1 0 -1) = -2, (1 2 3)·(2
    // 1 0) = 4, (4 5 6)·(1 0 -1) = -2 and (4 5 6)·(2 1 0) = 13.
    EXPECT_TRUE(same_bits(vek_mat23_rmult23T_s(&a, &b), Vek_Matrix22{-2, 4, -2, 13}));

    Vek_Vector3 r0{}, r1{};
    vek_mat23_get_rows_q(&a, &r0, &r1);
    EXPECT_TRUE(same_bits(r0, Vek_Vector3{1, 2, 3}));
    EXPECT_TRUE(same_bits(r1, Vek_Vector3{4, 5, 6}));
    Vek_Vector2 c0{}, c1{}, c2{};
    vek_mat23_get_cols_q(&a, &c0, &c1, &c2);
    EXPECT_TRUE(same_bits(c0, Vek_Vector2{1, 4}));
    EXPECT_TRUE(same_bits(c1, Vek_Vector2{2, 5}));
    EXPECT_TRUE(same_bits(c2, Vek_Vector2{3, 6}));
    const Vek_Matrix22 m = vek_mat23_get_m22l_s(&a);
    const Vek_Vector2 t = vek_mat23_get_v2r_s(&a);
    EXPECT_TRUE(same_bits(m, Vek_Matrix22{1, 2, 4, 5}));
    EXPECT_TRUE(same_bits(t, Vek_Vector2{3, 6}));
    // Splitting into the left 2x2 block and the right column loses nothing: putting the two
    // together restores the matrix.
    EXPECT_TRUE(same_bits(vek_mat23_set_blocks_s(&m, &t), a));

    const Vek_Matrix23_f af{1, 2, 3, 4, 5, 6};
    const Vek_Vector2_f pf{10, 20};
    EXPECT_TRUE(same_bits(vek_mat23f_multv2h_s(&af, &pf, 1), Vek_Vector2_f{53, 146}));
}

TEST(Mat23, WorkedGenericOperations) {
    TraceOn trace;
    const Vek_Matrix23 a{3, 0, 0, 4, 0, 0};
    Vek_Matrix23 b = a;
    // Normalizing in place works only if the norm 5 is complete before the first element is
    // overwritten.
    EXPECT_EQ(vek_mat23_unit_q(&b, &b), &b);
    EXPECT_TRUE(same_bits(b, Vek_Matrix23{0.6, 0, 0, 0.8, 0, 0}));
    for (double zero : {0.0, -0.0}) EXPECT_TRUE(same_bits(vek_mat23_divide_s(&a, zero), Vek_Matrix23{}));
    // The zero rule applies to an actual zero only. A NaN divisor reaches the division, where even
    // 0/NaN is NaN.
    const Vek_Matrix23 n = vek_mat23_divide_s(&a, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(n.xx) && std::isnan(n.yz));
    EXPECT_EQ(trace_count(), 0);
    const Vek_Matrix23 zero{};
    EXPECT_EQ(vek_mat23_unit_q(&zero, &b), nullptr);
    expect_only_registration("VEK_MAT_UNIT_Q", VEK_ERR_DIVISION_BY_ZERO, "vekmath/linalg/matrixf_noc");
    vek_err_flush_trace();

    // Products assumed symmetric take their (2, 1) place from element (1, 2) of the product.
    const Vek_Matrix23 p{1, 2, 3, 4, 5, 6}, q{1, 0, 2, 0, 1, 1};
    const Vek_SquMatrix33 btA = vek_mat23_lmult23T_sym_s(&p, &q); // B^T A: rows (1 2 3), (4 5 6), (6 9 12)
    // This product is not symmetric, so the result shows which half is read: 4 and not 2, then 6
    // and not 3 from below the diagonal, but 6 and not 9 from above it. Operands whose product is
    // symmetric would hide the choice.
    EXPECT_TRUE(same_bits(btA, Vek_SquMatrix33{1, 4, 5, 6, 6, 12}));
    const Vek_SquMatrix22 s{2, 1, 3};
    Vek_Matrix23 t{};
    // A 2x2 matrix in the middle yields a 3x3 result, and the 3x3 one further down yields a 2x2.
    // Both calls leave their intermediate product in t, so each must be checked before t is used
    // again.
    const Vek_SquMatrix33 with = vek_mat23_tsandwich_sym22_s(&s, &p, &t);
    EXPECT_TRUE(same_bits(vek_mat23_tsandwich_sym22_s(&s, &p, nullptr), with));
    EXPECT_TRUE(same_bits(t, vek_mat23_lmultsym22_s(&p, &s)));
    const Vek_SquMatrix33 s3{2, 1, 3, 0, 1, 4};
    const Vek_SquMatrix22 with3 = vek_mat23_sandwich_sym33_s(&s3, &p, &t);
    EXPECT_TRUE(same_bits(vek_mat23_sandwich_sym33_s(&s3, &p, nullptr), with3));
    EXPECT_TRUE(same_bits(t, vek_mat23_rmultsym33_s(&p, &s3)));
    const Vek_SquMatrix22 l0{0, 1, 2};
    // The zero diagonal element makes the first row infinite, as in 1/0, and the second row takes
    // that over in (6 - 1*inf)/2. No error is registered.
    const Vek_Matrix23 inf = vek_mat23_lmultlt22I_s(&p, &l0);
    EXPECT_TRUE(std::isinf(inf.xx) && !std::isfinite(inf.yz));
    EXPECT_EQ(trace_count(), 0);
}

// ---- text form ----

TEST(Mat23Text, PrintAndRead) {
    const Vek_Matrix23 a{1, 2, 3, 4, 5, 6};
    Stream s0, s2;
    EXPECT_EQ(vek_mat23_fprint(s0, &a, "M", 0, "%g"), 1);
    EXPECT_EQ(vek_mat23_fprint(s2, &a, "M", 2, "%g"), 1);
    const std::string text = s0.contents();
    EXPECT_EQ(text, "M\n 1 2 3\n 4 5 6\n");
    EXPECT_EQ(s2.contents(), "  M\n   1 2 3\n   4 5 6\n");
    struct Case {
        int size;
        bool buffer;
        const char* prefix;
    } cases[] = {{2, true, "M"}, {1, true, ""}, {1, false, nullptr}, {40, false, nullptr}};
    for (const Case& c : cases) {
        Stream s(text);
        // The buffer starts out filled so that the empty prefix expected for size 1 proves that a
        // terminator was written.
        char buffer[8] = "xyz";
        Vek_Matrix23 back{};
        EXPECT_EQ(vek_mat23_fscanf(s, &back, c.buffer ? buffer : nullptr, c.size), 1) << c.size;
        EXPECT_TRUE(same_bits(back, a));
        if (c.buffer) {
            EXPECT_STREQ(buffer, c.prefix);
        }
    }
    check_text_roundtrip(vek_mat23_fprint, vek_mat23_fscanf,
                         rec<Vek_Matrix23>({1.0 / 3, -2e-300, 7e300, -0.0, 1e-320, -5}), "mat23");
    Draw d(23);
    check_text_roundtrip(vek_mat23f_fprint, vek_mat23f_fscanf, random_record<Vek_Matrix23_f>(d), "mat23f");
}

TEST(Mat23Text, ShortTextsFail) {
    TraceOn trace;
    for (const char* text : {"M\n 1 2 3\n 4 5\n", "   ", "M\n"}) {
        SCOPED_TRACE(text);
        // Each precision gets its own stream, since the first read would use up the text.
        Stream s(text), sf(text);
        Vek_Matrix23 a{};
        Vek_Matrix23_f af{};
        EXPECT_EQ(vek_mat23_fscanf(s, &a, nullptr, 1), 0);
        expect_only_registration("vek_mat23_fscanf", VEK_ERR_FILE_DATA, "linalg\\2x3matrix");
        EXPECT_EQ(vek_mat23f_fscanf(sf, &af, nullptr, 1), 0);
        expect_only_registration("vek_mat23f_fscanf", VEK_ERR_FILE_DATA, "linalg\\2x3matrixf");
    }
}

// ---- file form ----

TEST(Mat23File, ByteExactFormsAndShortFiles) {
    // The four bytes of 0x01020304 all differ, so a swapped byte order in the leading word cannot
    // go unnoticed.
    check_file_form(vek_mat23_fwrite, vek_mat23_fread, Vek_Matrix23{1, -2, 0.5, 4, 1e300, -0.0},
                    0x01020304, le_word(0x01020304) + le_values<double>({1, -2, 0.5, 4, 1e300, -0.0}),
                    "VEK_MAT_FWRITE", "VEK_MAT_FREAD");
    check_file_form(vek_mat23f_fwrite, vek_mat23f_fread, Vek_Matrix23_f{1, -2, 0.5f, 4, 1e30f, -0.0f}, 9,
                    le_word(9) + le_values<float>({1, -2, 0.5, 4, 1e30f, -0.0}), "VEK_MAT_FWRITE",
                    "VEK_MAT_FREAD");
    Stream s;
    const Vek_Matrix23 a{};
    vek_mat23_fwrite(s, &a, 0);
    // The size is 4 bytes for the word plus 6*8 for the elements, which leaves no room for padding
    // or a trailer.
    EXPECT_EQ(s.contents().size(), 52u);
}

} // namespace
