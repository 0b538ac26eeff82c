// Conversions from the general records into the fixed-size ones: every kind of square source, top-left
// blocks of larger sources, refused kinds and undersized sources, by value and into a record.
#include "general_test_support.h"
#include "vekmath/linalg/fixed_from_general.h"

namespace {

using namespace general_test;
using linalg_test::elements;

TEST(FixedFromGeneral, VectorsAndMatrices) {
    VecPtr v = vec({1, 2, 3, 4, 5});
    Vek_Vector3 p{};
    ASSERT_EQ(vek_vec3_from_vec_q(v.get(), &p), &p);
    EXPECT_EQ(elements(p), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(elements(vek_vec2_from_vec_s(v.get())), (std::vector<double>{1, 2}));

    MatPtr m = mat(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(elements(vek_mat22_from_mat_s(m.get())), (std::vector<double>{1, 2, 5, 6}));
    EXPECT_EQ(elements(vek_mat23_from_mat_s(m.get())), (std::vector<double>{1, 2, 3, 5, 6, 7}));
    Vek_Matrix33 a{};
    ASSERT_EQ(vek_mat33_from_mat_q(m.get(), &a), &a);
    EXPECT_EQ(elements(a), (std::vector<double>{1, 2, 3, 5, 6, 7, 9, 10, 11}));

    TraceOn trace;
    VecPtr shorter = vec({1, 2});
    Vek_Vector3 q{7, 7, 7};
    EXPECT_EQ(vek_vec3_from_vec_q(shorter.get(), &q), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_vec3_from_vec_q"));
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(elements(q), (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(elements(vek_vec3_from_vec_s(shorter.get())), (std::vector<double>{0, 0, 0}));
    MatPtr narrow = mat(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(elements(vek_mat23_from_mat_s(narrow.get())), std::vector<double>(6, 0.0));
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat23_from_mat_q"));
}

TEST(FixedFromGeneral, SquareSourcesOfEveryKind) {
    struct Case {
        uint32_t kind;
        std::vector<double> stored;
        std::vector<double> full33;   // row order
        std::vector<double> packed33; // empty: refused
    };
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
        EXPECT_EQ(elements(vek_mat22_from_squmat_s(s.get())),
                  (std::vector<double>{full(0, 0), full(0, 1), full(1, 0), full(1, 1)}))
            << c.kind;
        if (c.kind != VEK_UPPER_TRI_MATRIX) {
            EXPECT_EQ(elements(vek_squmat22_from_squmat_s(s.get())), (std::vector<double>{full(0, 0), full(1, 0), full(1, 1)}))
                << c.kind;
        }
    }
    vek_err_flush_trace();
    SquPtr up = squ(VEK_UPPER_TRI_MATRIX, 2, {1, 2, 3});
    Vek_SquMatrix22 p{};
    EXPECT_EQ(vek_squmat22_from_squmat_q(up.get(), &p), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_squmat22_from_squmat_q"));
    EXPECT_EQ(trace_count(), 1);
    SquPtr odd = squ(VEK_SYMMETRIC_MATRIX, 2, {1, 2, 3});
    odd->type = 9;
    EXPECT_EQ(elements(vek_mat22_from_squmat_s(odd.get())), std::vector<double>(4, 0.0));
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat22_from_squmat_q"));
    SquPtr small = squ(VEK_SYMMETRIC_MATRIX, 2, {1, 2, 3});
    Vek_Matrix33 a{};
    EXPECT_EQ(vek_mat33_from_squmat_q(small.get(), &a), nullptr);
    EXPECT_TRUE(registered(VEK_ERR_FAILURE, "vek_mat33_from_squmat_q"));
    EXPECT_EQ(trace_entry(2).code, VEK_ERR_INCOMPATIBLE);
}

} // namespace
