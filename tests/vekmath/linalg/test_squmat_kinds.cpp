// Packed square matrices: the kinds' storage, fills and reads, element slots, sizing, sums and norms, the
// symmetric inserts, and the kind-taking operations with the text and packed file forms.
#include "general_test_support.h"

namespace {

using namespace general_test;

const uint32_t kAllKinds[] = {VEK_SYMMETRIC_MATRIX, VEK_DIAGONAL_MATRIX, VEK_SCALED_IDENTITY_MATRIX,
                              VEK_LOWER_TRI_MATRIX, VEK_UPPER_TRI_MATRIX};

TEST(SquareMatrix, FillAndReadOrders) {
    SquPtr lt(vek_ltmat_fill_va(nullptr, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0));
    ASSERT_TRUE(lt);
    EXPECT_EQ(stored(lt.get()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(lt->funcs->get_el(lt.get(), 2, 1), 5);
    Stream s;
    lt->funcs->fprint(s, lt.get(), "L", 0, "%g");
    EXPECT_EQ(s.contents(), "L (3x3 lower triangular matrix)\n 1 0 0\n 2 3 0\n 4 5 6\n");

    SquPtr ut(vek_utmat_fill_va(nullptr, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0));
    ASSERT_TRUE(ut);
    EXPECT_EQ(stored(ut.get()), (std::vector<double>{1, 2, 4, 3, 5, 6}));
    double v[6];
    EXPECT_EQ(vek_utmat_read_va(ut.get(), 3, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 1);
    EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{1, 2, 4, 3, 5, 6}));
    EXPECT_EQ(eig(ut.get()), (Eigen::Matrix3d() << 1, 2, 3, 0, 4, 5, 0, 0, 6).finished());

    SquPtr sym = squ(VEK_SYMMETRIC_MATRIX, 2, {1, 2, 3});
    EXPECT_EQ(vek_symmat_read_va(sym.get(), 2, &v[0], &v[1], &v[2]), 1);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(sym->funcs->get_el(sym.get(), 0, 1), 2);
    SquPtr scal = squ(VEK_SCALED_IDENTITY_MATRIX, 5, {7});
    v[1] = -1;
    EXPECT_EQ(vek_scalImat_read_va(scal.get(), 99, &v[0]), 1);
    EXPECT_EQ(v[0], 7);
    SquPtr diag(vek_diagmat_fill_va(nullptr, 2, 4.0, 5.0));
    EXPECT_EQ(eig(diag.get()), (Eigen::Matrix2d() << 4, 0, 0, 5).finished());

    // Reads beyond the record write nothing; fill_vap forms a record when given none.
    TraceOn trace;
    v[0] = -1;
    EXPECT_EQ(vek_symmat_read_va(sym.get(), 3, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_symmat_read_va"));
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(vek_symmat_read_va(diag.get(), 2, &v[0], &v[1], &v[2]), 0);
    EXPECT_EQ(vek_diagmat_read_va(sym.get(), 2, &v[0], &v[1]), 1); // the first two stored values
}

Vek_SquMatrix* fill_from_list(Vek_SquMatrix* a, uint32_t kind, uint32_t n, ...) {
    va_list list;
    va_start(list, n);
    Vek_SquMatrix* z = vek_squmat_fill_vap(a, kind, n, &list);
    va_end(list);
    return z;
}

TEST(SquareMatrix, KindTakingFillsAndSizes) {
    for (uint32_t kind : kAllKinds) {
        SquPtr a(fill_from_list(nullptr, kind, 2, 1.0, 2.0, 3.0));
        ASSERT_TRUE(a) << kind;
        EXPECT_EQ(a->type, kind);
        EXPECT_EQ(a->data[0], 1);
        SquPtr c(vek_squmat_fill_const(nullptr, kind, 3, 2.5));
        ASSERT_TRUE(c);
        EXPECT_EQ(stored(c.get()), std::vector<double>(size_t(vek_squmat_data_size(kind, 3)), 2.5));
    }
    EXPECT_EQ(vek_squmat_data_size(VEK_SCALED_IDENTITY_MATRIX, 9), 1);
    EXPECT_EQ(vek_squmat_data_size(VEK_DIAGONAL_MATRIX, 9), 9);
    EXPECT_EQ(vek_squmat_data_size(VEK_UPPER_TRI_MATRIX, 4), 10);

    TraceOn trace;
    EXPECT_EQ(vek_squmat_data_size(5, 3), -1);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_TYPE, "vek_squmat_data_size"));
    EXPECT_EQ(trace_entry(1).message, "matrix");
    EXPECT_EQ(vek_squmat_fill_const(nullptr, 7, 3, 1.0), nullptr);
    EXPECT_EQ(trace_entry(1).message, "square matrix");
    EXPECT_EQ(vek_squmat_form_gen(nullptr, VEK_SYMMETRIC_MATRIX, 46341, nullptr, 0), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_ARGUMENT, "vek_symmat_form_gen"));
    EXPECT_EQ(trace_entry(1).message, "requested size too big");

    // The scaled identity keeps any block and grows only from capacity 0.
    double four[4];
    Vek_SquMatrix r;
    ASSERT_TRUE(vek_squmat_form_gen(&r, VEK_DIAGONAL_MATRIX, 4, four, 4));
    ASSERT_EQ(vek_scalImat_set_size(&r, 9), &r);
    EXPECT_EQ(r.data, four);
    SquPtr grown(vek_squmat_form_gen(nullptr, VEK_DIAGONAL_MATRIX, 0, nullptr, 0));
    EXPECT_EQ(grown->data_size, 0u);
    ASSERT_TRUE(vek_scalImat_set_size(grown.get(), 9));
    EXPECT_EQ(grown->data_size, 1u);
    // Growth of an adopted block fails and leaves the record as it was.
    EXPECT_EQ(vek_symmat_set_size(&r, 3), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_NOT_OWNED, "vek_symmat_set_size"));
    EXPECT_EQ(r.type, VEK_SCALED_IDENTITY_MATRIX);
    EXPECT_EQ(r.size, 9u);
    EXPECT_EQ(r.funcs, grown->funcs);
    EXPECT_EQ(vek_squmat_set_type_size(&r, VEK_LOWER_TRI_MATRIX, 3), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_squmat_set_type_size"));

    for (int64_t fail = 1; fail <= 2; ++fail) {
        vek_detail::set_allocation_failure(fail);
        EXPECT_EQ(vek_symmat_form_gen(nullptr, 3, nullptr, 0), nullptr);
        EXPECT_TRUE(registered(VEK_ERR_NO_MEMORY, "vek_symmat_form_gen"));
    }
}

// Forming over a caller's block too small for the kind: the kind's set-size fails (the block is not the
// record's to grow); only the symmetric form registers 1 on top. The block is neither written nor released,
// a record formed here is released (ASan checks), and a given record does not take the block as its own.
TEST(SquareMatrix, FormingOverTooSmallABlock) {
    TraceOn trace;
    typedef Vek_SquMatrix* (*Form)(Vek_SquMatrix*, uint32_t, double*, size_t);
    struct Case {
        Form form;
        const char* set_size;
        const char* on_top;
        size_t capacity; // below the kind's count for n = 3 (the scaled identity needs 1)
    };
    const Case cases[] = {
        {vek_symmat_form_gen, "vek_symmat_set_size", "vek_symmat_form_gen", 5},
        {vek_diagmat_form_gen, "vek_diagmat_set_size", nullptr, 2},
        {vek_scalImat_form_gen, "vek_scalImat_set_size", nullptr, 0},
        {vek_ltmat_form_gen, "vek_ltmat_set_size", nullptr, 5},
        {vek_utmat_form_gen, "vek_utmat_set_size", nullptr, 5},
    };
    for (const Case& c : cases)
        for (bool given : {false, true}) {
            SCOPED_TRACE(std::string(c.set_size) + (given ? ", given record" : ""));
            double block[5] = {1, 2, 3, 4, 5};
            Vek_SquMatrix record{};
            vek_err_raise("an earlier failure", VEK_ERR_FAILURE, "test", __LINE__);
            EXPECT_EQ(c.form(given ? &record : nullptr, 3, block, c.capacity), nullptr);
            const auto entries = vek_test::trace();
            ASSERT_EQ(entries.size(), c.on_top ? 2u : 1u);
            if (c.on_top) {
                EXPECT_EQ(entries[0].name, c.on_top);
                EXPECT_EQ(entries[0].code, VEK_ERR_FAILURE);
            }
            EXPECT_EQ(entries.back().name, c.set_size);
            EXPECT_EQ(entries.back().code, VEK_ERR_NOT_OWNED);
            EXPECT_EQ(std::vector<double>(block, block + 5), (std::vector<double>{1, 2, 3, 4, 5}));
            EXPECT_EQ(record.data_owned, 0);
            EXPECT_EQ(record.record_owned, 0);
            EXPECT_EQ(record.size, 0u);
        }
}

TEST(SquareMatrix, ElementSlotsTouchOnlyStoredElements) {
    SquPtr sym = squ(VEK_SYMMETRIC_MATRIX, 3, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sym->funcs->set_el(sym.get(), 0, 2, 9), 1);
    EXPECT_EQ(sym->funcs->get_el(sym.get(), 2, 0), 9);
    EXPECT_EQ(sym->funcs->inc_el(sym.get(), 2, 0, 1), 1);
    EXPECT_EQ(sym->funcs->dec_el(sym.get(), 0, 2, 4), 1);
    EXPECT_EQ(sym->data[3], 6);
    SquPtr scal = squ(VEK_SCALED_IDENTITY_MATRIX, 3, {2});
    EXPECT_EQ(scal->funcs->set_el(scal.get(), 1, 1, 5), 0);
    EXPECT_EQ(scal->data[0], 2);
    EXPECT_EQ(scal->funcs->get_el(scal.get(), 1, 1), 2);
    EXPECT_EQ(scal->funcs->get_el(scal.get(), 0, 1), 0);

    struct Case {
        uint32_t kind;
        uint32_t i, j;
    };
    for (const Case c : {Case{VEK_LOWER_TRI_MATRIX, 0, 1}, Case{VEK_UPPER_TRI_MATRIX, 1, 0},
                         Case{VEK_DIAGONAL_MATRIX, 0, 1}, Case{VEK_SYMMETRIC_MATRIX, 3, 0},
                         Case{VEK_LOWER_TRI_MATRIX, 3, 3}, Case{VEK_DIAGONAL_MATRIX, 5, 5}}) {
        SquPtr a(vek_squmat_fill_const(nullptr, c.kind, 3, 1.0));
        const std::vector<double> before = stored(a.get());
        EXPECT_EQ(a->funcs->set_el(a.get(), c.i, c.j, 7), 0) << c.kind << " " << c.i << c.j;
        EXPECT_EQ(a->funcs->inc_el(a.get(), c.i, c.j, 7), 0);
        EXPECT_EQ(a->funcs->dec_el(a.get(), c.i, c.j, 7), 0);
        EXPECT_EQ(a->funcs->get_el(a.get(), c.i, c.j), 0);
        EXPECT_EQ(stored(a.get()), before);
    }
}

TEST(SquareMatrix, NormsAndFullMatrices) {
    SquPtr sym = squ(VEK_SYMMETRIC_MATRIX, 2, {1, 2, 3}), lt = squ(VEK_LOWER_TRI_MATRIX, 2, {1, 2, 3});
    EXPECT_EQ(sym->funcs->sumsqr(sym.get()), 18);
    EXPECT_EQ(lt->funcs->sumsqr(lt.get()), 14);
    EXPECT_EQ(lt->funcs->Fnorm(lt.get()), std::sqrt(14.0));
    SquPtr scal = squ(VEK_SCALED_IDENTITY_MATRIX, 3, {2});
    EXPECT_EQ(scal->funcs->sumsqr(scal.get()), 12);
    std::mt19937_64 rng(2);
    for (uint32_t kind : kAllKinds) {
        const Eigen::MatrixXd a = random_spd(rng, 4);
        SquPtr s = squ_from(kind, a);
        MatPtr m(s->funcs->matrix(s.get(), nullptr));
        ASSERT_TRUE(m);
        EXPECT_EQ(eig(m.get()), eig(s.get()));
        SquPtr c(s->funcs->copy(s.get(), nullptr)), k(s->funcs->scale(s.get(), -2, nullptr));
        EXPECT_EQ(eig(c.get()), eig(s.get()));
        EXPECT_EQ(eig(k.get()), (-2 * eig(s.get())).eval());
        EXPECT_NEAR(s->funcs->sumsqr(s.get()), eig(s.get()).squaredNorm(), 1e-12);
    }
}

TEST(SquareMatrix, SumsCheckTheSecondOperandFirst) {
    const Eigen::Matrix3d a = (Eigen::Matrix3d() << 4, 1, 2, 1, 5, 3, 2, 3, 6).finished();
    struct Case {
        uint32_t kind_a, kind_b;
        bool subtract;
    };
    const Case cases[] = {{VEK_SYMMETRIC_MATRIX, VEK_SYMMETRIC_MATRIX, false},
                          {VEK_SYMMETRIC_MATRIX, VEK_DIAGONAL_MATRIX, false},
                          {VEK_SYMMETRIC_MATRIX, VEK_SCALED_IDENTITY_MATRIX, false},
                          {VEK_SYMMETRIC_MATRIX, VEK_SYMMETRIC_MATRIX, true},
                          {VEK_DIAGONAL_MATRIX, VEK_DIAGONAL_MATRIX, true},
                          {VEK_DIAGONAL_MATRIX, VEK_SYMMETRIC_MATRIX, true},
                          {VEK_LOWER_TRI_MATRIX, VEK_LOWER_TRI_MATRIX, false},
                          {VEK_UPPER_TRI_MATRIX, VEK_UPPER_TRI_MATRIX, true},
                          {VEK_SCALED_IDENTITY_MATRIX, VEK_SCALED_IDENTITY_MATRIX, true}};
    for (const Case& c : cases)
        for (int result : {0, 1, 2}) { // separate, A, B
            SquPtr sa = squ_from(c.kind_a, a), sb = squ_from(c.kind_b, 2 * a), sc = squ(VEK_DIAGONAL_MATRIX, 1, {0});
            const Eigen::MatrixXd want = c.subtract ? (eig(sa.get()) - eig(sb.get())).eval()
                                                    : (eig(sa.get()) + eig(sb.get())).eval();
            Vek_SquMatrix* out = result == 0 ? sc.get() : result == 1 ? sa.get() : sb.get();
            Vek_SquMatrix* r = c.subtract ? sa->funcs->sub(sa.get(), 0, sb.get(), 0, out)
                                          : sa->funcs->add(sa.get(), 0, sb.get(), 0, out);
            ASSERT_EQ(r, out) << c.kind_a << c.kind_b << c.subtract << result;
            EXPECT_EQ(eig(r), want) << c.kind_a << c.kind_b << c.subtract << result;
        }

    TraceOn trace;
    SquPtr sym = squ_from(VEK_SYMMETRIC_MATRIX, a), lt = squ_from(VEK_LOWER_TRI_MATRIX, a),
           diag = squ_from(VEK_DIAGONAL_MATRIX, a), small = squ(VEK_SYMMETRIC_MATRIX, 2, {1, 2, 3});
    SquPtr out = squ(VEK_DIAGONAL_MATRIX, 1, {5});
    EXPECT_EQ(sym->funcs->add(sym.get(), 0, lt.get(), 0, out.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_TYPE, "symmetric_matrix_add"));
    EXPECT_EQ(lt->funcs->sub(lt.get(), 0, sym.get(), 0, out.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_TYPE, "lower_tri_matrix_sub"));
    EXPECT_EQ(diag->funcs->sub(diag.get(), 0, lt.get(), 0, out.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_TYPE, "diagonal_matrix_sub()"));
    EXPECT_EQ(sym->funcs->sub(sym.get(), 0, small.get(), 0, out.get()), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "symmetric_matrix_sub"));
    EXPECT_EQ(out->type, VEK_DIAGONAL_MATRIX);
    EXPECT_EQ(out->size, 1u);
}

TEST(SquareMatrix, SymmetricInserts) {
    SquPtr s(vek_symmat_fill_const_q(nullptr, 4, 0.0));
    MatPtr m = mat(2, 2, {1, 2, 3, 4});
    ASSERT_EQ(vek_symmat_insert(s.get(), 2, 0, m.get(), 0, 0, 0, 2, 2), s.get());
    EXPECT_EQ(eig(s.get()).block(2, 0, 2, 2), eig(m.get()));
    EXPECT_EQ(eig(s.get()).block(0, 2, 2, 2), eig(m.get()).transpose());
    ASSERT_EQ(vek_symmat_insert(s.get(), 0, 2, m.get(), 1, 0, 0, 2, 2), s.get()); // M' above the diagonal
    EXPECT_EQ(eig(s.get()).block(0, 2, 2, 2), eig(m.get()).transpose());
    // The flagged block is that of M' at (rM, cM): the 1x2 block of M' at (0, 1) is M(1, 0), M(2, 0).
    MatPtr tall = mat(3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(vek_symmat_insert(s.get(), 3, 0, tall.get(), 1, 0, 1, 1, 2), s.get());
    EXPECT_EQ(s->funcs->get_el(s.get(), 3, 0), 3); // M'(0, 1) = M(1, 0)
    EXPECT_EQ(s->funcs->get_el(s.get(), 3, 1), 5); // M'(0, 2) = M(2, 0)
    VecPtr x = vec({7, 8});
    ASSERT_EQ(vek_symmat_insertv(s.get(), 0, 1, x.get(), 1, 0, 2), s.get()); // along row 0
    EXPECT_EQ(s->funcs->get_el(s.get(), 0, 2), 8);
    ASSERT_EQ(vek_symmat_insertv(s.get(), 2, 1, x.get(), 0, 0, 2), s.get()); // down column 1
    EXPECT_EQ(s->funcs->get_el(s.get(), 1, 3), 8);
    SquPtr d = squ(VEK_DIAGONAL_MATRIX, 2, {5, 6});
    ASSERT_EQ(vek_symmat_insertsym(s.get(), 2, d.get(), 0, 2), s.get());
    EXPECT_EQ(eig(s.get()).block(2, 2, 2, 2), (Eigen::Matrix2d() << 5, 0, 0, 6).finished());
    SquPtr t = squ(VEK_SYMMETRIC_MATRIX, 3, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(vek_symmat_insert_block(s.get(), 3, 0, t.get(), 2, 0, 1, 2), s.get());
    EXPECT_EQ(s->funcs->get_el(s.get(), 3, 1), 5);

    TraceOn trace;
    const std::vector<double> before = stored(s.get());
    EXPECT_EQ(vek_symmat_insert(s.get(), 0, 0, m.get(), 0, 0, 0, 2, 2), nullptr); // crosses the diagonal
    EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE, "vek_symmat_insert"));
    EXPECT_EQ(vek_symmat_insertv(s.get(), 3, 3, x.get(), 0, 0, 2), nullptr); // leaves S
    SquPtr lt = squ(VEK_LOWER_TRI_MATRIX, 2, {1, 2, 3});
    EXPECT_EQ(vek_symmat_insertsym(s.get(), 0, lt.get(), 0, 2), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_ILLEGAL_TYPE, "vek_symmat_insertsym"));
    EXPECT_EQ(stored(s.get()), before);
}

TEST(SquareMatrix, PackedFileForm) {
    SquPtr lt(vek_ltmat_fill_va(nullptr, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0));
    Stream f;
    ASSERT_EQ(vek_squmat_fwrite(f, lt.get(), 7), 1);
    const std::string bytes = f.contents();
    EXPECT_EQ(bytes.size(), 57u);
    EXPECT_EQ(bytes, linalg_test::le_word(7) + "L" + linalg_test::le_word(3) +
                         linalg_test::le_values<double>({1, 2, 3, 4, 5, 6}));
    uint32_t word = 0;
    SquPtr back(vek_squmat_fread_q(f, nullptr, &word));
    ASSERT_TRUE(back);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(back->type, VEK_LOWER_TRI_MATRIX);
    EXPECT_EQ(stored(back.get()), stored(lt.get()));

    SquPtr scal = squ(VEK_SCALED_IDENTITY_MATRIX, 40, {3});
    Stream g;
    vek_squmat_fwrite(g, scal.get(), 1);
    EXPECT_EQ(g.contents().size(), 17u);
    SquPtr ut = squ(VEK_UPPER_TRI_MATRIX, 2, {1, 2, 3});
    Stream h;
    vek_squmat_fwrite(h, ut.get(), 0);
    std::rewind(h);
    SquPtr into = squ(VEK_SYMMETRIC_MATRIX, 1, {0});
    ASSERT_EQ(vek_squmat_fread_q(h, into.get(), &word), into.get());
    EXPECT_EQ(into->type, VEK_UPPER_TRI_MATRIX);
    EXPECT_EQ(eig(into.get()), eig(ut.get()));

    TraceOn trace;
    Stream cut(bytes.substr(0, 3));
    EXPECT_EQ(vek_squmat_fread_q(cut, nullptr, &word), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FILE_DATA, "vek_squmat_fread_q"));
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_READ);
    for (const std::string& bad : {linalg_test::le_word(0) + "X" + linalg_test::le_word(1),
                                   linalg_test::le_word(0) + "S" + linalg_test::le_word(0xffffffffu),
                                   bytes.substr(0, 50)}) {
        Stream b(bad);
        SquPtr keep = squ(VEK_DIAGONAL_MATRIX, 1, {4});
        EXPECT_EQ(vek_squmat_fread_q(b, keep.get(), &word), nullptr);
        EXPECT_TRUE(registered(VEK_ERR_FILE_DATA, "vek_squmat_fread_q"));
        EXPECT_EQ(trace_count(), 1);
        EXPECT_EQ(keep->type, VEK_DIAGONAL_MATRIX);
    }
}

TEST(SquareMatrix, TextFormReadsWhatEachKindPrints) {
    std::mt19937_64 rng(4);
    for (uint32_t kind : kAllKinds) {
        SquPtr a = squ_from(kind, random_spd(rng, 3));
        Stream s;
        a->funcs->fprint(s, a.get(), "M", 2, "%.17g");
        std::rewind(s);
        char prefix[8];
        SquPtr back(vek_squmat_fscanf_q(s, nullptr, prefix, sizeof prefix));
        ASSERT_TRUE(back) << kind;
        EXPECT_EQ(back->type, kind);
        EXPECT_EQ(stored(back.get()), stored(a.get()));
        EXPECT_STREQ(prefix, "M");
    }
    Stream u("U (3x3 upper triangular matrix)\n 1 2 3\n 0 4 5\n 0 0 6\n");
    SquPtr up(vek_squmat_fscanf_q(u, nullptr, nullptr, 0));
    ASSERT_TRUE(up);
    EXPECT_EQ(eig(up.get()), (Eigen::Matrix3d() << 1, 2, 3, 0, 4, 5, 0, 0, 6).finished());
    Stream v("S (2x2 symmetric matrix)\n 1 2\n 2.0 3\n");
    SquPtr sym(vek_squmat_fscanf_q(v, nullptr, nullptr, 0));
    ASSERT_TRUE(sym);
    EXPECT_EQ(stored(sym.get()), (std::vector<double>{1, 2, 3}));

    TraceOn trace;
    for (const char* text : {"M (2x2 diagonal matrix)\n 1 0.5\n 0 2\n", "S (2x2 symmetric matrix)\n 1 2\n 2.5 3\n",
                             "A (2x3 lower triangular matrix)\n", "A (2x2 lower triangle)\n 1 0\n 2 3\n",
                             "A (2x2 scaled identity matrix)\n 1 0\n 0 2\n", "A (99999x99999 diagonal matrix)\n 1\n"}) {
        Stream t(text);
        EXPECT_EQ(vek_squmat_fscanf_q(t, nullptr, nullptr, 0), nullptr) << text;
        EXPECT_TRUE(registered(VEK_ERR_FILE_DATA, "vek_squmat_fscanf_q")) << text;
    }
}

} // namespace
