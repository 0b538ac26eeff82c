// Tests of the generic fixed-size family: prefix reading, the "C"-locale scope, the file form's error
// stacking, and every product template of every matrix shape against Eigen, plus the left-to-right summation order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "comma_locale.h"
#include "linalg_eigen.h"
#include "linalg_test_support.h"
#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_io.h"

namespace {

using namespace linalg_test;
using vek_fixed::PrefixStatus;

// ---- prefix reading ----

TEST(FixedPrefix, KeepsWhatFitsAndSkipsToTheTerminator) {
    struct Case {
        const char* text;
        int size;
        bool buffer;
        int terminator;
        PrefixStatus status;
        const char* stored; // the buffer afterwards (it starts as "sentinel")
        const char* rest;   // what the stream still holds
    };
    const Case cases[] = {
        {"   name\n 1 2\n", 16, true, '\n', PrefixStatus::ok, "name", " 1 2\n"},
        {"name\nx", 5, true, '\n', PrefixStatus::ok, "name", "x"},             // exactly size - 1: newline dropped
        {"a long prefix\nx", 5, true, '\n', PrefixStatus::ok, "a lo", "x"},    // cut to size - 1, rest of line dropped
        {"name\nx", 1, true, '\n', PrefixStatus::ok, "", "x"},                  // size 1 stores nothing, skips the line
        {"name\nx", 1, false, '\n', PrefixStatus::ok, "sentinel", "x"},         // null buffer skips it too
        {"name\nx", 40, false, '\n', PrefixStatus::ok, "sentinel", "x"},
        {"  name\nx", 0, true, '\n', PrefixStatus::ok, "sentinel", "name\nx"}, // no room: nothing read or written
        {"  name\nx", -7, true, '\n', PrefixStatus::ok, "sentinel", "name\nx"},
        {"\tname\n", 16, true, '\n', PrefixStatus::ok, "\tname", ""},           // only ' ' counts as a space
        {"    ", 16, true, '\n', PrefixStatus::end_before_text, "sentinel", ""},
        {"", 16, true, '\n', PrefixStatus::end_before_text, "sentinel", ""},
        {"  nam", 16, true, '\n', PrefixStatus::end_in_prefix, "nam", ""},
        {"  name", 3, true, '\n', PrefixStatus::end_in_skip, "na", ""},
        {"p: 1 2", 16, true, ':', PrefixStatus::ok, "p", " 1 2"},               // the vector form's terminator
        {"point: 1", 3, true, ':', PrefixStatus::ok, "po", " 1"},
    };
    for (const Case& c : cases) {
        Stream s(c.text);
        char buffer[32] = "sentinel";
        EXPECT_EQ(vek_fixed::read_prefix(s, c.buffer ? buffer : nullptr, c.size, c.terminator), c.status) << c.text;
        EXPECT_STREQ(buffer, c.stored) << c.text;
        EXPECT_EQ(s.rest(), c.rest) << c.text;
    }
    EXPECT_EQ(vek_fixed::read_prefix(nullptr, nullptr, 8, '\n'), PrefixStatus::end_before_text);
}

// Numbers keep '.' whatever the process locale: print and scan under a locale that writes ','.
TEST(FixedLocale, TextFormsIgnoreTheProcessLocale) {
    std::string text;
    double got[4] = {0, 0, 0, 0};
    int ok = 0;
    const double values[4] = {1.5, -2.25, 0.125, 3};
    {
        CommaLocale comma;
        if (!comma.active()) GTEST_SKIP() << comma.missing();
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5"); // the process really writes commas now
        Stream s;
        vek_fixed::print_matrix_text(s, "M", 0, "%g", values, 2, 2);
        text = s.contents();
        double* places[4] = {&got[0], &got[1], &got[2], &got[3]};
        char prefix[8];
        ok = vek_fixed::read_matrix_text(s, prefix, 8, places, 2, 2, "reader", "module");
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_STREQ(probe, "1,5") << "the scope must hand the thread its locale back";
    }
    EXPECT_EQ(text, "M\n 1.5 -2.25\n 0.125 3\n");
    EXPECT_EQ(ok, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], values[k]);
}

TEST(FixedText, ReaderSkipsNullPlacesAndCountsShortRows) {
    {
        Stream s("P\n 1 2 3\n 4 5 6\n");
        double a = 0, b = 0;
        double* places[6] = {&a, nullptr, nullptr, nullptr, nullptr, &b};
        EXPECT_EQ(vek_fixed::read_matrix_text(s, nullptr, 4, places, 2, 3, "r", "m"), 1);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 6);
    }
    {
        TraceOn on;
        Stream s("P\n 1 2\n 3\n");
        float v[4] = {9, 9, 9, 9};
        float* places[4] = {&v[0], &v[1], &v[2], &v[3]};
        EXPECT_EQ(vek_fixed::read_matrix_text(s, nullptr, 4, places, 2, 2, "reader_name", "mod"), 0);
        EXPECT_EQ(v[0], 1);
        EXPECT_EQ(v[1], 2);
        EXPECT_EQ(v[2], 3);
        EXPECT_EQ(v[3], 9);
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "reader_name");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_FILE_DATA);
        EXPECT_EQ(trace_entry(1).file, "mod");
    }
}

// ---- file form ----

TEST(FixedFileForm, FailuresStackOnTheTransferError) {
    TraceOn on;
    // A stream opened for reading refuses the word: 36 from the writer, 26 on top, trace kept.
    char byte = 0;
    FILE* read_only = fmemopen(&byte, 1, "r");
    ASSERT_NE(read_only, nullptr);
    const double e[2] = {1, 2};
    vek_err_register("earlier", VEK_ERR_FAILURE, "x", 1, "", 0);
    EXPECT_EQ(vek_fixed::write_file_form(read_only, 7, e, 2, "WRITER", "mod"), 0);
    std::fclose(read_only);
    ASSERT_EQ(trace_count(), 2);
    EXPECT_EQ(trace_entry(1).name, "WRITER");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_FILE_DATA);
    EXPECT_EQ(trace_entry(2).name, "vek_fwrite_lendian_ui32");
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_WRITE);

    // A stream holding the word and one and a half floats: the word and the first float arrive.
    Stream s(le_word(0xA1B2C3D4u) + le_values<float>({2.5}) + std::string(2, '\0'));
    float f[3] = {7, 7, 7};
    uint32_t word = 0;
    EXPECT_EQ(vek_fixed::read_file_form(s, &word, f, 3, "READER", "mod"), 0);
    EXPECT_EQ(word, 0xA1B2C3D4u);
    EXPECT_EQ(f[0], 2.5f);
    EXPECT_EQ(f[2], 7.f);
    ASSERT_EQ(trace_count(), 2);
    EXPECT_EQ(trace_entry(1).name, "READER");
    EXPECT_EQ(trace_entry(2).name, "vek_fread_lendian_f32");
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_READ);

    // No word at all: the elements are not read. A null word destination is accepted.
    Stream empty;
    double d[2] = {5, 6};
    EXPECT_EQ(vek_fixed::read_file_form(empty, nullptr, d, 2, "READER", "mod"), 0);
    EXPECT_EQ(trace_entry(2).name, "vek_fread_lendian_ui32");
    EXPECT_EQ(d[0], 5);
    Stream full(le_word(3) + le_values<double>({1, 2}));
    EXPECT_EQ(vek_fixed::read_file_form(full, nullptr, d, 2, "READER", "mod"), 1);
    EXPECT_EQ(d[1], 2);
}

// ---- products of every shape against Eigen ----

template <class M> struct GenericProducts : testing::Test {};
using GeneralShapes = testing::Types<Vek_Matrix22, Vek_Matrix23, Vek_Matrix33>;
TYPED_TEST_SUITE(GenericProducts, GeneralShapes);

// Elements are at most 5 and results sums of at most nine products: 1e-12 is hundreds of roundings.
TYPED_TEST(GenericProducts, MatchEigen) {
    using M = TypeParam;
    using namespace vek_fixed;
    const double tol = 1e-12;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        Draw d(seed);
        const M a = random_record<M>(d), b = random_record<M>(d);
        const SquareLeft<M> bl = random_record<SquareLeft<M>>(d);
        const SquareRight<M> br = random_record<SquareRight<M>>(d);
        const PackedLeft<M> pl = random_record<PackedLeft<M>>(d);
        const PackedRight<M> pr = random_record<PackedRight<M>>(d);
        const VecIn<M> x = random_record<VecIn<M>>(d);
        const VecOut<M> y = random_record<VecOut<M>>(d);
        const auto A = eig(a), B = eig(b);

        EXPECT_TRUE(vec_near(multv(a, x), A * eig_vec(x), tol));
        EXPECT_TRUE(vec_near(multvT(a, y), A.transpose() * eig_vec(y), tol));
        EXPECT_TRUE(full_near(outer<M>(y, x), eig_vec(y) * eig_vec(x).transpose(), tol));
        EXPECT_TRUE(full_near(rmult(a, br), A * eig(br), tol));
        EXPECT_TRUE(full_near(rmultT(a, br), A * eig(br).transpose(), tol));
        EXPECT_TRUE(full_near(rmultT(a, b), A * B.transpose(), tol));
        EXPECT_TRUE(full_near(lmult(a, bl), eig(bl) * A, tol));
        EXPECT_TRUE(full_near(lmultT(a, bl), eig(bl).transpose() * A, tol));

        // Products assumed symmetric: stored (2, 1) comes from element (1, 2) of the product.
        auto btA = (B.transpose() * A).eval();
        if (btA.rows() == 3) btA(2, 1) = btA(1, 2);
        EXPECT_TRUE(packed_near(lmultT_sym(a, b), btA, tol));
        EXPECT_TRUE(packed_near(rmultT_sym(a, b), A * B.transpose(), tol));
        EXPECT_TRUE(packed_near(lmultT_self_sym(a), A.transpose() * A, tol));
        EXPECT_TRUE(packed_near(rmultT_self_sym(a), A * A.transpose(), tol));

        EXPECT_TRUE(full_near(lmultsym(a, pl), eig_sym(pl) * A, tol));
        EXPECT_TRUE(full_near(rmultsym(a, pr), A * eig_sym(pr), tol));
        M t{};
        auto atsa = (A.transpose() * (eig_sym(pl) * A)).eval();
        if (atsa.rows() == 3) atsa(2, 1) = atsa(1, 2);
        EXPECT_TRUE(packed_near(tsandwich_sym(pl, a, &t), atsa, tol));
        EXPECT_TRUE(full_near(t, eig_sym(pl) * A, tol));
        EXPECT_TRUE(packed_near(sandwich_sym(pr, a, &t), A * eig_sym(pr) * A.transpose(), tol));
        EXPECT_TRUE(full_near(t, A * eig_sym(pr), tol));

        const auto L = eig_lt(pl);
        const auto R = eig_lt(pr);
        EXPECT_TRUE(full_near(lmultlt(a, pl), L * A, tol));
        EXPECT_TRUE(full_near(lmultltT(a, pl), L.transpose() * A, tol));
        EXPECT_TRUE(full_near(lmultltI(a, pl), L.inverse() * A, tol));
        EXPECT_TRUE(full_near(lmultltIT(a, pl), L.transpose().inverse() * A, tol));
        EXPECT_TRUE(full_near(rmultlt(a, pr), A * R, tol));
        EXPECT_TRUE(full_near(rmultltT(a, pr), A * R.transpose(), tol));
        EXPECT_TRUE(full_near(rmultltI(a, pr), A * R.inverse(), tol));
        EXPECT_TRUE(full_near(rmultltIT(a, pr), A * R.transpose().inverse(), tol));

        EXPECT_NEAR(sumsqr<Reading::general>(a), A.squaredNorm(), tol);
        EXPECT_NEAR(norm<Reading::general>(a), A.norm(), tol);
    }
}

template <class P> struct PackedProducts : testing::Test {};
using PackedShapes = testing::Types<Vek_SquMatrix22, Vek_SquMatrix33>;
TYPED_TEST_SUITE(PackedProducts, PackedShapes);

TYPED_TEST(PackedProducts, MatchEigen) {
    using P = TypeParam;
    using namespace vek_fixed;
    const double tol = 1e-12;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        Draw d(seed);
        const P p = random_record<P>(d);
        const VecOfPacked<P> x = random_record<VecOfPacked<P>>(d);
        const auto S = eig_sym(p);
        const auto L = eig_lt(p);
        const auto X = eig_vec(x);
        EXPECT_TRUE(vec_near(sym_multv(p, x), S * X, tol));
        EXPECT_TRUE(vec_near(lt_multv(p, x), L * X, tol));
        EXPECT_TRUE(vec_near(ltT_multv(p, x), L.transpose() * X, tol));
        EXPECT_TRUE(vec_near(ltI_multv(p, x), L.inverse() * X, tol));
        EXPECT_TRUE(vec_near(ltIT_multv(p, x), L.transpose().inverse() * X, tol));
        EXPECT_TRUE(packed_near(lt_lmultT_self_sym(p), L.transpose() * L, tol));
        EXPECT_TRUE(packed_near(lt_rmultT_self_sym(p), L * L.transpose(), tol));
        EXPECT_NEAR(sumsqr<Reading::symmetric>(p), S.squaredNorm(), tol);
        EXPECT_NEAR(norm<Reading::symmetric>(p), S.norm(), tol);
        EXPECT_NEAR(sumsqr<Reading::lower>(p), L.squaredNorm(), tol);
    }
}

// Sums run left to right: with terms (1, 1e17, -1e17) the 1 is absorbed and the result is exactly 0, where a
// right-to-left or pairwise sum would give 1.
TEST(FixedSumOrder, LeftToRightInIncreasingIndex) {
    using namespace vek_fixed;
    const auto ones = rec<Vek_Matrix33>({1, 1, 1, 1, 1, 1, 1, 1, 1});
    const auto probe = rec<Vek_Vector3>({1, 1e17, -1e17});
    EXPECT_EQ(multv(ones, probe).x, 0.0);
    EXPECT_EQ(multvT(ones, probe).z, 0.0);
    const auto rows = rec<Vek_Matrix33>({1, 1, 1, 1e17, 1e17, 1e17, -1e17, -1e17, -1e17});
    EXPECT_EQ(rmult(ones, rows).xy, 0.0);
    // Substitution subtracts term by term: ((1 - (-1e17)) - 1e17) / 1 = 0.
    const auto lz = rec<Vek_SquMatrix33>({1, 0, 1, -1e17, 1e17, 1});
    const auto v = rec<Vek_Vector3>({1, 1, 1});
    EXPECT_EQ(ltI_multv(lz, v).z, 0.0);
}

} // namespace
