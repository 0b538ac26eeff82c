// General matrices: storage and fills, element-wise operations, sums with transpose flags and aliasing,
// products against Eigen, inversion against the reference LAPACK, blocks, and the text and file forms.
#include "general_test_support.h"
#include "reference_lapack.h"

namespace {

using namespace general_test;

TEST(GeneralMatrix, StorageFillsAndReads) {
    // The variadic arguments are given row by row, while the record stores its elements column by
    // column.
    MatPtr a(vek_mat_fill_va(nullptr, 2, 2, 1.0, 2.0, 3.0, 4.0));
    ASSERT_TRUE(a);
    // The rows 1 2 and 3 4 lie in memory as columns, so (1,0) = 3 comes before (0,1) = 2.
    EXPECT_EQ(std::vector<double>(a->data, a->data + 4), (std::vector<double>{1, 3, 2, 4}));
    double v[4];
    EXPECT_EQ(vek_mat_read_va(a.get(), 2, 2, &v[0], &v[1], &v[2], &v[3]), 1);
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 2, 3, 4}));

    // New dimensions reinterpret the block in storage order.
    MatPtr b = mat(3, 2, {1, 2, 3, 4, 5, 6});
    // The 3x2 block holds 1 3 5 2 4 6. Cut into columns of two it reads (1,3), (5,2), (4,6), which
    // gives the rows 1 5 4 and 3 2 6. No element moves, so this is not a transpose.
    ASSERT_NE(vek_mat_set_dims(b.get(), 2, 3), nullptr);
    EXPECT_EQ(eig(b.get()), (Eigen::MatrixXd(2, 3) << 1, 5, 4, 3, 2, 6).finished());

    // With no elements to hold there is no block at all, so data is null and the capacity is 0.
    MatPtr empty(vek_mat_form_gen(nullptr, 0, 0, nullptr, 0));
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->data_size, 0u);

    TraceOn trace;
    double w = -1;
    // All three targets are the same variable, so a single write before the dimension check would
    // replace the -1.
    EXPECT_EQ(vek_mat_read_va(a.get(), 3, 1, &w, &w, &w), 0);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_mat_read_va"));
    EXPECT_EQ(w, -1);
    // 0x80000000 is 2^31, one above the largest signed 32-bit value, and is refused as an argument
    // even though the other dimension is valid.
    EXPECT_EQ(vek_mat_form_gen(nullptr, 0x80000000u, 1, nullptr, 0), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "vek_mat_form_gen"));
    double block[3];
    Vek_Matrix given;
    // A 2x2 matrix needs four elements and the given block has room for three, so the form is
    // refused rather than replaced by a larger block.
    EXPECT_EQ(vek_mat_form_gen(&given, 2, 2, block, 3), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_mat_form_gen"));
}

TEST(GeneralMatrix, ElementWiseOperations) {
    MatPtr a = mat(2, 3, {1, -2, 3, -4, 5, -6});
    // 1 + 4 + 9 + 16 + 25 + 36 = 91; the signs drop out, and the norm is the root of the same sum.
    EXPECT_EQ(vek_mat_sumsqr(a.get()), 91);
    EXPECT_EQ(vek_mat_Fnorm(a.get()), std::sqrt(91.0));
    EXPECT_EQ(vek_mat_all_zero(a.get()), 0);
    // Negative zero has a nonzero bit pattern but compares equal to 0, so the test has to go by
    // value, not by bytes. NaN compares unequal to 0 and therefore counts as nonzero.
    MatPtr z = mat(1, 2, {-0.0, 0.0});
    EXPECT_EQ(vek_mat_all_zero(z.get()), 1);
    MatPtr n = mat(1, 1, {NAN});
    EXPECT_EQ(vek_mat_all_zero(n.get()), 0);

    MatPtr half(vek_mat_divide_q(a.get(), 4, nullptr));
    // Dividing by 4 changes only the binary exponent of these values, so exact equality is a fair
    // demand.
    EXPECT_EQ(eig(half.get()), (eig(a.get()) / 4).eval());
    ASSERT_EQ(vek_mat_scale_q(a.get(), -1, a.get()), a.get());
    EXPECT_EQ(a->data[0], -1);

    TraceOn trace;
    // Both signs of zero have to be caught as divisors. The result record starts as a 1x1 holding
    // 9, so a resize or a write made before the check would show.
    for (double zero : {0.0, -0.0}) {
        MatPtr out = mat(1, 1, {9});
        EXPECT_EQ(vek_mat_divide_q(a.get(), zero, out.get()), nullptr);
        EXPECT_TRUE(registered(VEK_ERR_DIVISION_BY_ZERO, "vek_mat_divide_q"));
        EXPECT_EQ(out->rows, 1u);
        EXPECT_EQ(out->data[0], 9);
    }
}

TEST(GeneralMatrix, TransposeEveryShapeAndInPlace) {
    std::mt19937_64 rng(3);
    // The shapes cover square, wide, tall, a single row and no rows. In place, a square matrix
    // only swaps pairs, whereas 2x5 must also rearrange the block and exchange its dimensions.
    for (const auto& dims : {std::pair<int, int>{3, 3}, {2, 5}, {5, 2}, {1, 4}, {0, 3}}) {
        const Eigen::MatrixXd a = random_matrix(rng, dims.first, dims.second);
        MatPtr m = mat(a);
        MatPtr t(vek_mat_tpose_q(m.get(), nullptr));
        ASSERT_TRUE(t);
        EXPECT_EQ(eig(t.get()), a.transpose().eval());
        // This has to follow the separate transpose, because it overwrites m. The expected value
        // comes from the Eigen copy, which stays as it was.
        ASSERT_EQ(vek_mat_tpose_q(m.get(), m.get()), m.get());
        EXPECT_EQ(eig(m.get()), a.transpose().eval());
    }
}

TEST(GeneralMatrix, SumsWithFlagsAndAliasing) {
    const Eigen::MatrixXd a = (Eigen::MatrixXd(2, 2) << 1, 2, 3, 4).finished();
    const Eigen::MatrixXd b = (Eigen::MatrixXd(2, 2) << 10, 20, 30, 40).finished();
    for (bool subtract : {false, true})
        for (int flag_b : {0, 1})
            for (int result : {0, 1, 2, 3}) { // separate, A, B, B = A (and the result A)
                // The result B with B transposed is not a legal combination: writing (0,1) would
                // destroy the element still needed for (1,0). The refusal is checked after the
                // loop.
                if (result == 2 && flag_b) continue;
                // New records are made in every round, since three of the four result choices
                // overwrite an operand. The separate result starts as 1x1, so it must also grow to
                // 2x2.
                MatPtr ma = mat(a), mb = mat(b), mc = mat(1, 1, {0});
                const Vek_Matrix* second = result == 3 ? ma.get() : mb.get();
                // Choice 3 falls to the last branch, so A is first operand, second operand and
                // result at once. With flag_b set the sum is A + A', here 2 5 and 5 8, and both
                // elements of a mirrored pair must be read before either is written.
                Vek_Matrix* out = result == 0 ? mc.get() : result == 2 ? mb.get() : ma.get();
                Vek_Matrix* r = subtract ? vek_mat_sub_gen(ma.get(), 0, second, flag_b, out)
                                         : vek_mat_add_gen(ma.get(), 0, second, flag_b, out);
                ASSERT_EQ(r, out);
                // The expectation is built from the Eigen matrices because ma or mb may already
                // hold the result.
                const Eigen::MatrixXd eb = result == 3 ? a : b;
                const Eigen::MatrixXd ob = flag_b ? Eigen::MatrixXd(eb.transpose()) : eb;
                EXPECT_EQ(eig(r), (subtract ? (a - ob).eval() : (a + ob).eval()))
                    << subtract << flag_b << result;
            }

    TraceOn trace;
    MatPtr ma = mat(a), mb = mat(b), wide = mat(2, 3, {1, 2, 3, 4, 5, 6});
    // Transposing only the first operand is refused even when a new result is asked for. The
    // entry's message tells this case from other general failures.
    EXPECT_EQ(vek_mat_add_gen(ma.get(), 1, mb.get(), 0, nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat_add_gen"));
    EXPECT_EQ(trace_entry(1).message, "illegal flag combination");
    EXPECT_EQ(vek_mat_sub_gen(ma.get(), 0, mb.get(), 1, mb.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat_sub_gen"));
    EXPECT_EQ(vek_mat_add_gen(ma.get(), 0, wide.get(), 0, nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_mat_add_gen"));
    // The refused in-place subtraction above named mb as its result, so mb must still hold its
    // first values.
    EXPECT_EQ(eig(mb.get()), b);
}

TEST(GeneralMatrix, ProductsAgreeWithEigen) {
    std::mt19937_64 rng(5);
    const double u = unit_roundoff();
    for (int fa : {0, 1})
        for (int fb : {0, 1}) {
            // The stored shapes are swapped along with the flags, so op(A) is 3x4, op(B) is 4x5
            // and the product 3x5 in all four rounds.
            const Eigen::MatrixXd a = random_matrix(rng, fa ? 4 : 3, fa ? 3 : 4);
            const Eigen::MatrixXd b = random_matrix(rng, fb ? 5 : 4, fb ? 4 : 5);
            const Eigen::MatrixXd opa = fa ? Eigen::MatrixXd(a.transpose()) : a;
            const Eigen::MatrixXd opb = fb ? Eigen::MatrixXd(b.transpose()) : b;
            MatPtr ma = mat(a), mb = mat(b);
            MatPtr c(vek_mat_rmult_gen(ma.get(), fa, mb.get(), fb, nullptr));
            ASSERT_TRUE(c);
            // Each element is a sum of four products that Eigen may round in another order, hence
            // a bound of 64 unit roundoffs instead of equality.
            EXPECT_LE((eig(c.get()) - opa * opb).cwiseAbs().maxCoeff(), 4 * 4 * u * 4);
            // The symmetric forms: op(A) op(A)' and op(A) + op(A)'s transpose twin.
            SquPtr s(vek_mat_rmult_sym_gen(ma.get(), fa, ma.get(), !fa, nullptr));
            // Passing A twice with opposite flags gives op(A) op(A)', a 3x3 symmetric result
            // whichever way A is stored.
            ASSERT_TRUE(s);
            EXPECT_LE((eig(s.get()) - opa * opa.transpose()).cwiseAbs().maxCoeff(), 16 * u * 4);
        }
    const Eigen::MatrixXd sq = random_matrix(rng, 3, 3);
    MatPtr m = mat(sq);
    SquPtr sum(vek_mat_add_sym_gen(m.get(), 0, m.get(), 1, nullptr));
    ASSERT_TRUE(sum);
    // Each element comes from one addition, which rounds the same way on both sides, so equality
    // holds here where the products need a bound.
    EXPECT_EQ(eig(sum.get()), (sq + sq.transpose()).eval());

    VecPtr x = vec({1, 2, 3});
    VecPtr y(vek_mat_multv_gen(m.get(), 1, x.get(), nullptr));
    ASSERT_TRUE(y);
    EXPECT_LE((eig(y.get()) - sq.transpose() * eig(x.get())).cwiseAbs().maxCoeff(), 16 * u * 4);

    TraceOn trace;
    MatPtr wide = mat(2, 3, {1, 2, 3, 4, 5, 6}), out = mat(1, 1, {7});
    // The inner dimensions are 3 and 2. The 1x1 result record must keep its size, which shows that
    // the check comes before any resizing.
    EXPECT_EQ(vek_mat_rmult_gen(m.get(), 0, wide.get(), 0, out.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_mat_rmult_gen"));
    EXPECT_EQ(out->rows, 1u);
    // A product reads each factor element several times, so the result may not share a record with
    // a factor, nor with the vector in the case below.
    EXPECT_EQ(vek_mat_rmult_gen(m.get(), 0, m.get(), 0, m.get()), nullptr);
    EXPECT_EQ(trace_entry(1).message, "can't do matrix multiplication in-place");
    EXPECT_EQ(vek_mat_multv_gen(m.get(), 0, x.get(), x.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat_multv_gen"));
}

TEST(GeneralMatrix, InverseEqualsTheReferenceLuAndInverse) {
    std::mt19937_64 rng(11);
    for (int n : {1, 2, 3, 7, 20, 64}) {
        const Eigen::MatrixXd a = random_matrix(rng, n, n);
        MatPtr m = mat(a);
        MatPtr inv(vek_mat_invert_q(m.get(), nullptr));
        ASSERT_TRUE(inv) << n;
        // LAPACK works inside ref: dgetf2_ replaces it with its factors, and dgetri_ turns those
        // and the pivots into the inverse, so the two calls can't be exchanged.
        Eigen::MatrixXd ref = a;
        std::vector<int> piv(size_t(n) + 1);
        std::vector<double> work(static_cast<size_t>(n));
        int info = 0, lwork = n;
        dgetf2_(&n, &n, ref.data(), &n, piv.data(), &info);
        dgetri_(&n, ref.data(), &n, piv.data(), work.data(), &lwork, &info);
        ASSERT_EQ(info, 0);
        // Equality is exact, with no tolerance: a change in the order of the floating-point
        // operations inside the inversion can break this even when the result is just as accurate.
        EXPECT_EQ(eig(inv.get()), ref) << n;
        ASSERT_EQ(vek_mat_invert_q(m.get(), m.get()), m.get());
        EXPECT_EQ(eig(m.get()), ref);
    }
    TraceOn trace;
    // The first column is zero, so elimination finds no pivot in its first step.
    MatPtr singular = mat(2, 2, {0, 1, 0, 2});
    EXPECT_EQ(vek_mat_invert_q(singular.get(), nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat_invert_q"));
    // Entry 2 holds the cause met during the factorization, beneath the general failure that the
    // public function registers for itself.
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_SINGULAR_MATRIX);
    EXPECT_EQ(trace_entry(2).message, "in dgetrf_()");
    // The determinant is 3, so the failures in the loop below can't come from the matrix and must
    // come from the allocations.
    MatPtr ok = mat(2, 2, {2, 1, 1, 2});
    for (int64_t fail = 1; fail <= 3; ++fail) {
        vek_detail::set_allocation_failure(fail);
        EXPECT_EQ(vek_mat_invert_q(ok.get(), nullptr), nullptr) << fail;
        vek_detail::set_allocation_failure(0);
    }
}

TEST(GeneralMatrix, BlocksStayInsideTheirRecords) {
    MatPtr a = mat(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}), b = mat(2, 3, {1, 2, 3, 4, 5, 6});
    // After the target position come the source, its transpose flag, the source position and the
    // block size. Rows 0 to 1 and columns 1 to 2 of b, that is 2 3 and 5 6, land at (1,0).
    ASSERT_EQ(vek_mat_insert(a.get(), 1, 0, b.get(), 0, 0, 1, 2, 2), a.get());
    EXPECT_EQ(eig(a.get()), (Eigen::MatrixXd(3, 3) << 0, 0, 0, 2, 3, 0, 5, 6, 0).finished());
    // With the flag set, the size counts rows and columns of the transposed source: 3x2 taken from
    // a 2x3 matrix.
    ASSERT_EQ(vek_mat_insert(a.get(), 0, 0, b.get(), 1, 0, 0, 3, 2), a.get());
    EXPECT_EQ(eig(a.get()).leftCols(2), eig(b.get()).transpose());
    VecPtr x = vec({7, 8, 9});
    ASSERT_EQ(vek_mat_insertv(a.get(), 0, 2, x.get(), 0, 0, 3), a.get());
    EXPECT_EQ(eig(a.get()).col(2), eig(x.get()));
    MatPtr e(vek_mat_extract_q(a.get(), 1, 1, 2, 2, nullptr));
    ASSERT_TRUE(e);
    EXPECT_EQ(eig(e.get()), eig(a.get()).block(1, 1, 2, 2));

    // The six values are the lower triangle row by row, so (1,0) = 2 and (2,0) = 4, and the
    // mirrored (0,1) and (0,2) read the same two elements.
    SquPtr s = squ(VEK_SYMMETRIC_MATRIX, 3, {1, 2, 3, 4, 5, 6});
    MatPtr t = mat(2, 2, {0, 0, 0, 0});
    ASSERT_EQ(vek_mat_insertsym(t.get(), 0, 0, s.get(), 1, 0, 2, 1), t.get()); // below: (1,0), (2,0)
    EXPECT_EQ(eig(t.get()).col(0), Eigen::Vector2d(2, 4));
    ASSERT_EQ(vek_mat_insertsym(t.get(), 0, 0, s.get(), 0, 1, 1, 2), t.get()); // above: (0,1), (0,2)
    EXPECT_EQ(eig(t.get()).row(0), Eigen::RowVector2d(2, 4));
    ASSERT_EQ(vek_mat_insertsym(t.get(), 0, 0, s.get(), 1, 1, 2, 2), t.get()); // on the diagonal: nothing
    EXPECT_EQ(eig(t.get()).row(0), Eigen::RowVector2d(2, 4));

    TraceOn trace;
    // Two rows starting at row 2 would end at row 4 of 3. The extraction below and the vector
    // insertion at the end overrun in the same way.
    EXPECT_EQ(vek_mat_insert(a.get(), 2, 2, b.get(), 0, 0, 0, 2, 2), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_mat_insert"));
    EXPECT_EQ(vek_mat_extract_q(a.get(), 2, 0, 2, 1, nullptr), nullptr);
    EXPECT_EQ(vek_mat_insertsym(t.get(), 0, 0, s.get(), 1, 0, 2, 2), nullptr); // straddles the diagonal
    EXPECT_EQ(vek_mat_insertv(a.get(), 2, 2, x.get(), 1, 0, 2), nullptr);
}

TEST(GeneralMatrix, TextAndFileForms) {
    MatPtr a = mat(2, 3, {1, 2, 3, 4, 5, 6});
    Stream s;
    vek_mat_fprint(s, a.get(), "A", 1, "%g");
    // The indent applies to the header, and the rows stand one column further in.
    EXPECT_EQ(s.contents(), " A (2x3 matrix)\n  1 2 3\n  4 5 6\n");
    char prefix[8];
    MatPtr back(vek_mat_fscanf_q(s, nullptr, prefix, sizeof prefix));
    ASSERT_TRUE(back);
    EXPECT_EQ(eig(back.get()), eig(a.get()));
    EXPECT_STREQ(prefix, "A");

    MatPtr none(vek_mat_form_gen(nullptr, 3, 0, nullptr, 0));
    Stream e;
    vek_mat_fprint(e, none.get(), "E", 0, "%g");
    // A matrix without columns prints no row lines, so the header alone must carry the 3 rows back
    // to the reader.
    EXPECT_EQ(e.contents(), "E (3x0 matrix)\n");
    MatPtr eback(vek_mat_fscanf_q(e, nullptr, nullptr, 0));
    ASSERT_TRUE(eback);
    EXPECT_EQ(eback->rows, 3u);
    EXPECT_EQ(eback->cols, 0u);

    Stream f;
    ASSERT_EQ(vek_mat_fwrite(f, a.get(), 9), 1);
    const std::string bytes = f.contents();
    // Three little-endian words, namely the caller's word, the rows and the columns, precede the
    // elements. These follow in storage order, so 1 4 is the first column.
    EXPECT_EQ(bytes, linalg_test::le_word(9) + linalg_test::le_word(2) + linalg_test::le_word(3) +
                         linalg_test::le_values<double>({1, 4, 2, 5, 3, 6}));
    uint32_t word = 0;
    MatPtr fback(vek_mat_fread_q(f, nullptr, &word));
    ASSERT_TRUE(fback);
    EXPECT_EQ(eig(fback.get()), eig(a.get()));

    TraceOn trace;
    // rows x cols = 2^40, and a count beyond the file: refused before the record is touched.
    for (const std::string& bad :
         {linalg_test::le_word(0) + linalg_test::le_word(1u << 20) + linalg_test::le_word(1u << 20),
          bytes.substr(0, bytes.size() - 1)}) {
        Stream g(bad);
        MatPtr into = mat(1, 1, {5});
        EXPECT_EQ(vek_mat_fread_q(g, into.get(), &word), nullptr);
        EXPECT_TRUE(registered(VEK_ERR_FILE_DATA, "vek_mat_fread_q"));
        EXPECT_EQ(into->rows, 1u);
    }
    // Ten bytes end inside the third header word, so the read itself fails and is recorded beneath
    // the public function's error. The two cases above have a whole header.
    Stream h(bytes.substr(0, 10));
    EXPECT_EQ(vek_mat_fread_q(h, nullptr, &word), nullptr);
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_READ);
    // The texts lack an element, lack a dimension and give a negative dimension.
    for (const char* text : {"A (2x2 matrix)\n 1 2\n 3\n", "A (2 matrix)\n", "A (-1x2 matrix)\n"}) {
        Stream t(text);
        EXPECT_EQ(vek_mat_fscanf_q(t, nullptr, nullptr, 0), nullptr) << text;
        EXPECT_TRUE(registered(VEK_ERR_FILE_DATA, "vek_mat_fscanf_q"));
    }
}

} // namespace
