// Conversions from the general records into the fixed-size ones: every kind of square source, top-left
// blocks of larger sources, refused kinds and undersized sources, by value and into a record.
#include "general_test_support.h"
#include "vekmath/linalg/fixed_from_general.h"
#include "vekmath/linalg/matf_gen.h"
#include "vekmath/linalg/squmatf.h"
#include "vekmath/linalg/vecf_gen.h"

namespace {

using namespace general_test;
using linalg_test::elements;

// The _q forms fill the caller's record and return its address, or null on failure. The _s forms
// return the record by value, so a failure can only show as zeros and in the error trace.
TEST(FixedFromGeneral, VectorsAndMatrices) {
    VecPtr v = vec({1, 2, 3, 4, 5});
    Vek_Vector3 p{};
    ASSERT_EQ(vek_vec3_from_vec_q(v.get(), &p), &p);
    EXPECT_EQ(elements(p), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(elements(vek_vec2_from_vec_s(v.get())), (std::vector<double>{1, 2}));

    // The source is written row by row, so its second row starts at 5. The 2x2 block is therefore
    // 1, 2, 5, 6 and not the first four values, which a conversion that ignored the source's row
    // length would give.
    MatPtr m = mat(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(elements(vek_mat22_from_mat_s(m.get())), (std::vector<double>{1, 2, 5, 6}));
    EXPECT_EQ(elements(vek_mat23_from_mat_s(m.get())), (std::vector<double>{1, 2, 3, 5, 6, 7}));
    Vek_Matrix33 a{};
    ASSERT_EQ(vek_mat33_from_mat_q(m.get(), &a), &a);
    EXPECT_EQ(elements(a), (std::vector<double>{1, 2, 3, 5, 6, 7, 9, 10, 11}));

    TraceOn trace;
    VecPtr shorter = vec({1, 2});
    // The sevens tell a record left untouched from one that was cleared, which zeros could not do.
    Vek_Vector3 q{7, 7, 7};
    EXPECT_EQ(vek_vec3_from_vec_q(shorter.get(), &q), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_vec3_from_vec_q"));
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(elements(q), (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(elements(vek_vec3_from_vec_s(shorter.get())), (std::vector<double>{0, 0, 0}));
    // This source holds six values, as many as a 2x3 record needs, but has only two columns. It
    // must be refused for its shape, so comparing element counts would not be enough.
    MatPtr narrow = mat(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(elements(vek_mat23_from_mat_s(narrow.get())), std::vector<double>(6, 0.0));
    // The call was to the _s form, yet the error stands under the _q name.
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat23_from_mat_q"));
}

TEST(FixedFromGeneral, SquareSourcesOfEveryKind) {
    struct Case {
        uint32_t kind;
        // Values in storage order, as many as the kind keeps: six for symmetric and triangular,
        // three for diagonal, one for scaled identity.
        std::vector<double> stored;
        std::vector<double> full33;   // row order
        std::vector<double> packed33; // empty: refused
    };
    // Symmetric and lower kinds store the lower triangle by rows, so 4 is element (2,0). The upper
    // kind stores its triangle by columns, so the same 4 is element (0,2). The packed results hold
    // the lower triangle by rows, with the zeros of the diagonal kinds written out.
    const Case cases[] = {
        {VEK_SYMMETRIC_MATRIX, {1, 2, 3, 4, 5, 6}, {1, 2, 4, 2, 3, 5, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {VEK_DIAGONAL_MATRIX, {1, 2, 3}, {1, 0, 0, 0, 2, 0, 0, 0, 3}, {1, 0, 2, 0, 0, 3}},
        {VEK_SCALED_IDENTITY_MATRIX, {2}, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {2, 0, 2, 0, 0, 2}},
        {VEK_LOWER_TRI_MATRIX, {1, 2, 3, 4, 5, 6}, {1, 0, 0, 2, 3, 0, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {VEK_UPPER_TRI_MATRIX, {1, 2, 3, 4, 5, 6}, {1, 2, 4, 0, 3, 5, 0, 0, 6}, {}},
    };
    TraceOn quiet;
    for (const Case& c : cases) {
        SquPtr s(vek_squmat_fill_const(nullptr, c.kind, 3, 0.0));
        // The copy relies on the record having been created with the same kind and size, since
        // these decide how many elements its data holds.
        std::copy(c.stored.begin(), c.stored.end(), s->data);
        EXPECT_EQ(elements(vek_mat33_from_squmat_s(s.get())), c.full33) << c.kind;
        Vek_SquMatrix33 p{};
        const bool ok = vek_squmat33_from_squmat_q(s.get(), &p) != nullptr;
        EXPECT_EQ(ok, !c.packed33.empty()) << c.kind;
        if (ok) {
            EXPECT_EQ(elements(p), c.packed33) << c.kind;
        }
        // 2x2: the top-left block of the same source.
        const Eigen::MatrixXd full = eig(s.get());
        // The expected block comes from the dense expansion of the source, so one check serves
        // every kind.
        EXPECT_EQ(elements(vek_mat22_from_squmat_s(s.get())),
                  (std::vector<double>{full(0, 0), full(0, 1), full(1, 0), full(1, 1)}))
            << c.kind;
        // An upper triangle has no packed 2x2 result; its refusal is checked after the loop.
        if (c.kind != VEK_UPPER_TRI_MATRIX) {
            EXPECT_EQ(elements(vek_squmat22_from_squmat_s(s.get())),
                      (std::vector<double>{full(0, 0), full(1, 0), full(1, 1)}))
                << c.kind;
        }
    }
    // The loop's refused upper conversion has left entries behind; without the flush the count of
    // one below would include them.
    vek_err_flush_trace();
    SquPtr up = squ(VEK_UPPER_TRI_MATRIX, 2, {1, 2, 3});
    Vek_SquMatrix22 p{};
    EXPECT_EQ(vek_squmat22_from_squmat_q(up.get(), &p), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_squmat22_from_squmat_q"));
    EXPECT_EQ(trace_count(), 1);
    SquPtr odd = squ(VEK_SYMMETRIC_MATRIX, 2, {1, 2, 3});
    // Only the type is altered. The size still fits a 2x2 result, so the failure can come from the
    // kind alone.
    odd->type = 9;
    EXPECT_EQ(elements(vek_mat22_from_squmat_s(odd.get())), std::vector<double>(4, 0.0));
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat22_from_squmat_q"));
    SquPtr small = squ(VEK_SYMMETRIC_MATRIX, 2, {1, 2, 3});
    Vek_Matrix33 a{};
    EXPECT_EQ(vek_mat33_from_squmat_q(small.get(), &a), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat33_from_squmat_q"));
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_INCOMPATIBLE);
}

// The single-precision conversions read float general records into the float fixed ones.
TEST(FixedFromGeneral, FloatSources) {
    std::vector<const void*> names;
// Taking both addresses makes the build depend on each listed function being defined, even one
// that is not called below. The other macro parameters are ignored.
#define VEK_TAKE_CONVERSION(family, Source, R, q_name, s_name) \
    names.insert(names.end(), {(const void*)&q_name, (const void*)&s_name});
    VEK_FROM_GENERAL_FLOAT_NAMES(VEK_TAKE_CONVERSION)
#undef VEK_TAKE_CONVERSION
    EXPECT_EQ(names.size(), 18u);

    Vek_Vector_f* v = vek_vecf_fill_va(nullptr, 4, 1.5, 2.0, 3.0, 4.0);
    Vek_Vector3_f p{};
    ASSERT_EQ(vek_vec3f_from_vecf_q(v, &p), &p);
    EXPECT_EQ(elements(p), (std::vector<double>{1.5, 2, 3}));
    EXPECT_EQ(elements(vek_vec2f_from_vecf_s(v)), (std::vector<double>{1.5, 2}));
    Vek_Matrix_f* m = vek_matf_fill_va(nullptr, 3, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);
    ASSERT_TRUE(m);
    // The expected rows are read from the column-major data, element (i, j) at i + 3j, so the
    // checks hold whichever order the fill takes its arguments in. Entries 0, 1, 3 and 4 form the
    // top-left 2x2 block.
    std::vector<double> rows33;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rows33.push_back(m->data[i + 3 * j]);
    EXPECT_EQ(elements(vek_mat33f_from_matf_s(m)), rows33);
    EXPECT_EQ(elements(vek_mat22f_from_matf_s(m)), (std::vector<double>{rows33[0], rows33[1], rows33[3], rows33[4]}));
    EXPECT_EQ(elements(vek_mat23f_from_matf_s(m)),
              (std::vector<double>{rows33[0], rows33[1], rows33[2], rows33[3], rows33[4], rows33[5]}));
    Vek_SquMatrix_f* s = vek_symmatf_fill_va(nullptr, 3, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
    EXPECT_EQ(elements(vek_mat33f_from_squmatf_s(s)), (std::vector<double>{1, 2, 4, 2, 3, 5, 4, 5, 6}));
    EXPECT_EQ(elements(vek_mat22f_from_squmatf_s(s)), (std::vector<double>{1, 2, 2, 3}));
    EXPECT_EQ(elements(vek_squmat33f_from_squmatf_s(s)), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // With the lower triangle packed by rows, the 2x2 block is simply the first three stored
    // values.
    EXPECT_EQ(elements(vek_squmat22f_from_squmatf_s(s)), (std::vector<double>{1, 2, 3}));

    // Undersized sources fail with 1 under the float names and leave the record alone.
    TraceOn trace;
    Vek_Vector_f* shorter = vek_vecf_fill_va(nullptr, 2, 1.0, 2.0);
    Vek_Vector3_f q{7, 7, 7};
    EXPECT_EQ(vek_vec3f_from_vecf_q(shorter, &q), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_vec3f_from_vecf_q"));
    EXPECT_EQ(elements(q), (std::vector<double>{7, 7, 7}));
    Vek_Matrix_f* narrow = vek_matf_fill_const_q(nullptr, 3, 2, 1.0f);
    Vek_Matrix23_f b{};
    EXPECT_EQ(vek_mat23f_from_matf_q(narrow, &b), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat23f_from_matf_q"));
    Vek_SquMatrix_f* small = vek_symmatf_fill_const_q(nullptr, 2, 1.0f);
    Vek_Matrix33_f a{};
    EXPECT_EQ(vek_mat33f_from_squmatf_q(small, &a), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat33f_from_squmatf_q"));
    // These records are plain pointers, unlike the owning ones in the tests above, and are
    // released by hand after their last use. The closing null is cast because a variadic call does
    // not convert it to the record's pointer type.
    vek_vecf_free_va(v, shorter, static_cast<Vek_Vector_f*>(nullptr));
    vek_matf_free_va(m, narrow, static_cast<Vek_Matrix_f*>(nullptr));
    vek_squmat_free_va(s, small, static_cast<Vek_SquMatrix_f*>(nullptr));
}

} // namespace
