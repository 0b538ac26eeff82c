// General vectors: forming over new and given storage, sizing, sums with every aliasing, runs, reads, and the
// text and file forms with their failures.
#include "comma_locale.h"
#include "general_test_support.h"

namespace {

using namespace general_test;

TEST(GeneralVector, FormingAndSizing) {
    TraceOn trace;
    // An empty vector has no block yet still counts as the owner of its data. That lets it grow
    // later, as the empty results in the sum tests do.
    Vek_Vector* empty = vek_vec_form_gen(nullptr, 0, nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->rows, 0u);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->data_owned, 1);
    EXPECT_EQ(empty->record_owned, 1);
    vek_vec_free(empty);

    // A given block keeps its capacity (also 0) and is never grown.
    double block[4] = {1, 2, 3, 4};
    Vek_Vector given;
    // The caller's record and block are adopted as they are: the stated capacity 0 is recorded
    // although the array has four elements, and record_owned is 0 because the record was not
    // allocated here.
    ASSERT_EQ(vek_vec_form_gen(&given, 0, block, 0), &given);
    EXPECT_EQ(given.data_size, 0u);
    EXPECT_EQ(given.record_owned, 0);
    // Two elements exceed the capacity of 0, and a block that isn't owned can't be reallocated.
    // The error carries the name of the reallocating function that set_size relies on, and both
    // the pointer and the count stay.
    EXPECT_EQ(vek_vec_set_size(&given, 2), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_OWNED, "vek_vec_realloc_gen"));
    EXPECT_EQ(given.data, block);
    EXPECT_EQ(given.rows, 0u);
    // A block smaller than the count asked is refused; a dimension above INT32_MAX too.
    EXPECT_EQ(vek_vec_form_gen(&given, 5, block, 4), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_vec_form_gen"));
    EXPECT_EQ(vek_vec_form_gen(nullptr, 0x80000000u, nullptr, 0), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "vek_vec_form_gen"));

    // Shrinking keeps the block; growing back restores the old elements.
    VecPtr v = vec({1, 2, 3});
    double* data = v->data;
    ASSERT_NE(vek_vec_set_size(v.get(), 1), nullptr);
    // Setting a smaller size changes only the count, so pointers into the block stay valid and the
    // third element is still there when the size returns to 3.
    EXPECT_EQ(v->data, data);
    ASSERT_NE(vek_vec_set_size(v.get(), 3), nullptr);
    EXPECT_EQ(v->data[2], 3);
}

TEST(GeneralVector, AllocationFailuresLeaveNothingBehind) {
    TraceOn trace;
    // Forming a new vector takes one allocation for the record and one for the block, and each of
    // them is made to fail in turn.
    for (int64_t fail = 1; fail <= 2; ++fail) {
        vek_detail::set_allocation_failure(fail);
        EXPECT_EQ(vek_vec_form_gen(nullptr, 4, nullptr, 0), nullptr);
        EXPECT_TRUE(registered(VEK_ERR_NO_MEMORY, "vek_vec_form_gen"));
    }
    VecPtr v = vec({1, 2});
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_vec_set_size(v.get(), 100), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NO_MEMORY, "vek_vec_realloc_gen"));
    // The entry records the bytes asked for: 100 doubles of 8 bytes. The old block must survive
    // the failure, so the two elements are still readable.
    EXPECT_EQ(trace_entry(1).number, 800);
    EXPECT_EQ(v->rows, 2u);
    EXPECT_EQ(v->data[1], 2);
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_vec_fill_const_q(nullptr, 3, 1.0), nullptr);
    // The caller of a failing function registers an error under its own name too, here a general
    // failure on top of the memory error.
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_vec_fill_const_q"));
}

TEST(GeneralVector, SumsWithEveryAliasing) {
    struct Case {
        bool subtract;
        int result; // 0 separate, 1 x, 2 y
    };
    for (const Case c : {Case{false, 0}, Case{false, 1}, Case{false, 2}, Case{true, 0}, Case{true, 1}, Case{true, 2}}) {
        // The operands are made anew for each case because two of the three result choices
        // overwrite one of them. The separate result starts empty and has to grow to three
        // elements.
        VecPtr x = vec({1, 2, 3}), y = vec({10, 20, 30}), z = vec({});
        Vek_Vector* out = c.result == 1 ? x.get() : c.result == 2 ? y.get() : z.get();
        Vek_Vector* r = c.subtract ? vek_vec_sub_q(x.get(), y.get(), out) : vek_vec_add_q(x.get(), y.get(), out);
        ASSERT_EQ(r, out);
        // Subtracting into y is the delicate case: the result is x - y, so 1 - 10 = -9, and a
        // plain y -= x would give 9.
        const Eigen::Vector3d want = c.subtract ? Eigen::Vector3d(-9, -18, -27) : Eigen::Vector3d(11, 22, 33);
        EXPECT_EQ(eig(r), Eigen::VectorXd(want)) << c.subtract << " " << c.result;
    }
    VecPtr x = vec({1, 2});
    // One record serves as both operands and as the result, so each element has to be read twice
    // before it is written.
    ASSERT_NE(vek_vec_add_q(x.get(), x.get(), x.get()), nullptr);
    EXPECT_EQ(eig(x.get()), Eigen::Vector2d(2, 4));
    VecPtr s = VecPtr(vek_vec_scale_q(x.get(), 0.5, nullptr));
    EXPECT_EQ(eig(s.get()), Eigen::Vector2d(1, 2));

    TraceOn trace;
    VecPtr longer = vec({1, 2, 3}), shorter = vec({1, 2});
    // The first vector sets the length: 1*1 + 2*2 = 5, and the third element of the longer one is
    // ignored. The other order is refused.
    EXPECT_EQ(vek_vec_dot(shorter.get(), longer.get()), 5);
    EXPECT_EQ(vek_vec_add_q(longer.get(), shorter.get(), nullptr), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_vec_add_q"));
    // 0 is also a legitimate dot product, so only the registered error tells a refusal from
    // orthogonal vectors.
    EXPECT_EQ(vek_vec_dot(longer.get(), shorter.get()), 0);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_vec_dot"));
}

TEST(GeneralVector, OuterProducts) {
    VecPtr x = vec({1, 2}), y = vec({3, 4, 5});
    MatPtr a(vek_vec_outer_q(x.get(), y.get(), nullptr));
    ASSERT_TRUE(a);
    EXPECT_EQ(eig(a.get()), (eig(x.get()) * eig(y.get()).transpose()).eval());
    SquPtr s(vek_vec_outer_sym_q(y.get(), nullptr));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, VEK_SYMMETRIC_MATRIX);
    // Only the lower triangle is stored, row by row: 9, then 12 16, then 15 20 25.
    EXPECT_EQ(stored(s.get()), (std::vector<double>{9, 12, 16, 15, 20, 25}));
}

TEST(GeneralVector, RunsAndReadsStayInsideTheirRecords) {
    TraceOn trace;
    VecPtr x = vec({0, 0, 0, 0}), y = vec({1, 2, 3});
    ASSERT_EQ(vek_vec_insert(x.get(), 1, y.get(), 0, 3), x.get());
    EXPECT_EQ(eig(x.get()), Eigen::Vector4d(0, 1, 2, 3));
    MatPtr a = mat(3, 2, {1, 2, 3, 4, 5, 6});
    // After the target index come the matrix, the column, the first row and the count. Column 1
    // from row 1 gives 4 and 6.
    ASSERT_EQ(vek_vec_insert_col(x.get(), 0, a.get(), 1, 1, 2), x.get());
    EXPECT_EQ(eig(x.get()), Eigen::Vector4d(4, 6, 2, 3));
    ASSERT_EQ(vek_vec_insert_mat_col(x.get(), 0, a.get(), 0, 0, 0), x.get()); // n = 0 changes nothing
    // For a row the order is row, first column, count: row 2 from column 0 gives 5 and 6.
    ASSERT_EQ(vek_vec_insert_row(x.get(), 2, a.get(), 2, 0, 2), x.get());
    EXPECT_EQ(eig(x.get()), Eigen::Vector4d(4, 6, 5, 6));
    const Eigen::VectorXd before = eig(x.get());
    // Three elements from index 2 would end at 5 of 4. The next two calls overrun the matrix
    // instead, with a column 2 that doesn't exist and a row that is left after one element.
    EXPECT_EQ(vek_vec_insert(x.get(), 2, y.get(), 0, 3), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_vec_insert"));
    EXPECT_EQ(vek_vec_insert_col(x.get(), 0, a.get(), 2, 0, 2), nullptr);
    EXPECT_EQ(vek_vec_insert_row(x.get(), 0, a.get(), 0, 1, 2), nullptr);
    EXPECT_EQ(eig(x.get()), before);

    double p = -1, q = -1, r = -1;
    EXPECT_EQ(vek_vec_read_va(y.get(), 2, &p, &q), 1);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(q, 2);
    p = q = -1;
    // Four values are asked of a vector of three, and the count is checked before the first write,
    // so p keeps its -1.
    EXPECT_EQ(vek_vec_read_va(y.get(), 4, &p, &q, &r, &r), 0);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_vec_read_va"));
    EXPECT_EQ(p, -1);

    // The values need their decimal points: an int in the variable arguments would not match the
    // double that is read.
    VecPtr filled(vek_vec_fill_va(nullptr, 3, 1.5, -2.0, 4.0));
    EXPECT_EQ(eig(filled.get()), Eigen::Vector3d(1.5, -2, 4));
}

TEST(GeneralVector, TextFormRoundTrips) {
    VecPtr v = vec({1, 2, 3});
    Stream s;
    vek_vec_fprint(s, v.get(), "v", 2, "%g");
    EXPECT_EQ(s.contents(), "  v (3-vector): 1 2 3\n");

    struct Case {
        std::vector<double> values;
        const char* prefix;
    };
    // The cases cover a wide range of magnitudes, no elements at all and an empty prefix. Printing
    // with 17 significant digits lets each double be read back exactly.
    for (const Case& c : {Case{{0.25, -1e300, 7}, "points"}, Case{{}, "none"}, Case{{5}, ""}}) {
        Stream t;
        VecPtr w = vec({});
        ASSERT_NE(vek_vec_set_size(w.get(), uint32_t(c.values.size())), nullptr);
        std::copy(c.values.begin(), c.values.end(), w->data);
        vek_vec_fprint(t, w.get(), c.prefix, 0, "%.17g");
        // The text that follows shows where the reader stops: it must consume its own line end and
        // nothing after it.
        std::fputs("next", t);
        // C requires a repositioning between writing to a stream and reading from it.
        std::rewind(t);
        char prefix[32];
        VecPtr back(vek_vec_fscanf_q(t, nullptr, prefix, sizeof prefix));
        ASSERT_TRUE(back) << c.prefix;
        EXPECT_EQ(eig(back.get()), eig(w.get()));
        EXPECT_STREQ(prefix, c.prefix);
        EXPECT_EQ(t.rest(), "next");
    }

    // Numbers keep '.' whatever the locale.
    linalg_test::CommaLocale comma;
    // Without a locale that uses a decimal comma the rest can't be tested. The round trips above
    // have already run by then.
    if (!comma.active()) GTEST_SKIP() << comma.missing();
    Stream u;
    VecPtr half = vec({0.5});
    vek_vec_fprint(u, half.get(), "h", 0, "%g");
    EXPECT_EQ(u.contents(), "h (1-vector): 0.5\n");
    VecPtr back(vek_vec_fscanf_q(u, nullptr, nullptr, 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data[0], 0.5);
}

TEST(GeneralVector, TextFormFailures) {
    TraceOn trace;
    // In turn: only blanks, a count that is no number, an element that is no number, a negative
    // count, and a count far above the elements present.
    for (const char* text : {"   ", "v (x-vector): 1\n", "v (2-vector): 1 y\n", "v (-2-vector):\n",
                             "v (99999-vector): 1 2\n"}) {
        Stream s(text);
        EXPECT_EQ(vek_vec_fscanf_q(s, nullptr, nullptr, 0), nullptr) << text;
        EXPECT_TRUE(registered(VEK_ERR_FILE_DATA, "vek_vec_fscanf_q")) << text;
    }
    // A buffer of size 0 or less receives nothing; a short one takes what fits.
    Stream s("long prefix (1-vector): 4\n");
    char buffer[4] = "abc";
    VecPtr v(vek_vec_fscanf_q(s, nullptr, buffer, 0));
    ASSERT_TRUE(v);
    EXPECT_STREQ(buffer, "abc");
    Stream t("long prefix (1-vector): 4\n");
    VecPtr w(vek_vec_fscanf_q(t, nullptr, buffer, 4));
    ASSERT_TRUE(w);
    EXPECT_STREQ(buffer, "lo");
    EXPECT_EQ(w->data[0], 4);
}

TEST(GeneralVector, FileFormIsByteExactAndRefusesCorruptSizes) {
    VecPtr v = vec({1.5, -2});
    Stream s;
    ASSERT_EQ(vek_vec_fwrite(s, v.get(), 0xabcd), 1);
    const std::string bytes = s.contents();
    // The caller's word and the count come first as little-endian words, then the elements, 24
    // bytes in all.
    EXPECT_EQ(bytes,
              linalg_test::le_word(0xabcd) + linalg_test::le_word(2) + linalg_test::le_values<double>({1.5, -2}));
    uint32_t word = 0;
    VecPtr back(vek_vec_fread_q(s, nullptr, &word));
    ASSERT_TRUE(back);
    EXPECT_EQ(word, 0xabcdu);
    EXPECT_EQ(eig(back.get()), eig(v.get()));

    TraceOn trace;
    // Cut inside the header: the reader's 35, then 26.
    Stream cut(bytes.substr(0, 6));
    // Six bytes hold the first word and half of the count, so the read error lies beneath the one
    // registered by the public function.
    VecPtr into = vec({7});
    EXPECT_EQ(vek_vec_fread_q(cut, into.get(), &word), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FILE_DATA, "vek_vec_fread_q"));
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_READ);
    // A count beyond the rest of the file (cut elements, a corrupt size) is refused before the record is
    // sized or anything is allocated.
    for (const std::string& bad : {bytes.substr(0, bytes.size() - 3),
                                   linalg_test::le_word(0) + linalg_test::le_word(0xffffffffu) +
                                       linalg_test::le_values<double>({1})}) {
        Stream f(bad);
        EXPECT_EQ(vek_vec_fread_q(f, into.get(), &word), nullptr);
        EXPECT_TRUE(registered(VEK_ERR_FILE_DATA, "vek_vec_fread_q"));
        // A single entry means that the count was refused by comparison, without a failed read or
        // allocation below it.
        EXPECT_EQ(trace_count(), 1);
        EXPECT_EQ(into->rows, 1u);
        EXPECT_EQ(into->data_size, 1u);
    }
}

} // namespace
