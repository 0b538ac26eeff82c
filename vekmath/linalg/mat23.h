// 2x3 affine matrices in both precisions: the generic family's 2x3 instance, and the shape's own operations
// (text form, fill, homogeneous point transform, affine inverse, A B^T, rows, columns and blocks).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_records.h"
#include "vekmath/linalg/mat22.h"

namespace vek_fixed {

// A (p.x, p.y, h): with h = 1 the affine map of p, with h = 0 its linear part alone.
template <class M> inline Vec2Of<M> mat23_multv2h(const M& a, const Vec2Of<M>& p, ScalarOf<M> h) {
    // For rows (1, 0, 5) and (0, 1, 7) with p = (2, 3), h = 1 gives (7, 10) and h = 0 gives (2,
    // 3). The linear part is summed before the offset is added; regrouping the terms can change
    // the last bits of the result. The third column is multiplied even when h is zero, so an
    // infinity or NaN in it still reaches the result.
    return {(a.xx * p.x + a.xy * p.y) + a.xz * h, (a.yx * p.x + a.yy * p.y) + a.yz * h};
}

// Top two rows of the inverse of the 3x3 matrix (A; 0 0 s): (N, N t / -s) with N the inverse of the left
// block and t the right column; 1 / s goes to *inv_s when given. B may be A. A singular block fails through
// the 2x2 inversion (registered under its name). A scale s of exactly zero makes the 3x3 matrix singular
// too: it fails with VEK_ERR_SINGULAR_MATRIX under this routine's name. On failure nothing is written.
template <class M> int mat23_invert(const M& a, ScalarOf<M> s, M* b, ScalarOf<M>* inv_s) {
    using S = ScalarOf<M>;
    // The block and the column t are copied out here, and a is not read again afterwards. That is
    // what allows b to point at the same matrix. As a worked case, rows (2, 0, 6) and (0, 4, 8)
    // with s = 2 give the block diag(2, 4) and t = (6, 8).
    const Mat<S, 2, 2> block{a.xx, a.xy, a.yx, a.yy};
    const Vec<S, 2> t{a.xz, a.yz};
    Mat<S, 2, 2> n;
    // The block is tested before s, so when both are singular only the failure of the 2x2
    // inversion is registered. Returning here leaves *b and *inv_s as they were. In the worked
    // case n becomes diag(0.5, 0.25).
    if (!invert(block, &n, nullptr)) return 0;
    // An exact comparison, which also catches negative zero. A tiny nonzero s passes and may
    // produce very large or infinite quotients, and a NaN s passes as well and spreads into the
    // right column.
    if (s == S(0)) {
        // The template serves both precisions, so the reported name is picked by the matrix type.
        // The value-returning family calls the same template, so its failures also appear under
        // the _q names.
        vek_err_raise(by_precision<M>("vek_mat23_invert_q", "vek_mat23f_invert_q"), VEK_ERR_SINGULAR_MATRIX,
                      shape_module<M, Reading::general>(), __LINE__);
        return 0;
    }
    // The inverse's right column must cancel t: block * column + t / s = 0, hence column = -(N t)
    // / s. This step forms N t, which is (3, 2) in the worked case.
    const Vec<S, 2> u = multv(n, t);
    // Putting the sign into the divisor gives each element of the column a single rounded
    // division. Multiplying by a precomputed 1 / s would round twice. With s = 2 the column
    // becomes (-1.5, -1), and the first row checks out as 2 * -1.5 + 6 * 0.5 = 0.
    const S minus_s = -s;
    *b = M{n.xx, n.xy, u.x / minus_s, n.yx, n.yy, u.y / minus_s};
    // The bottom row of the full inverse is (0, 0, 1 / s), which the 2x3 result cannot hold, so a
    // caller working with s other than 1 needs this value to complete it. It is 0.5 in the worked
    // case. Since s is passed by value, inv_s may point at the caller's own scale variable.
    if (inv_s) *inv_s = S(1) / s;
    return 1;
}

} // namespace vek_fixed

// Shape families of the 2x3 matrix (R is Vek_Matrix23 or its twin).
#define VEK_FIXED_DECL_m23_fill(R, name)                                                                       \
    inline R name(VEK_FIXED_S(R) xx, VEK_FIXED_S(R) xy, VEK_FIXED_S(R) xz, VEK_FIXED_S(R) yx, VEK_FIXED_S(R) yy, \
                  VEK_FIXED_S(R) yz) {                                                                         \
        return R{xx, xy, xz, yx, yy, yz};                                                                      \
    }
// The filled record takes its elements row by row, so the offset elements are the third and sixth
// arguments, not the last two. The inline form is complete and leaves nothing to define here.
#define VEK_FIXED_DEF_m23_fill(R, name)
// Returns the point by value, so the caller may assign the result back to the point it passed in.
// Both pointers are dereferenced without a test.
#define VEK_FIXED_DECL_m23_multv2h(R, name)                                                  \
    inline vek_fixed::Vec2Of<R> name(const R* a, const vek_fixed::Vec2Of<R>* p, VEK_FIXED_S(R) h) {    \
        return vek_fixed::mat23_multv2h(*a, *p, h);                                         \
    }
#define VEK_FIXED_DEF_m23_multv2h(R, name)
// Only a prototype, unlike the inline families around it: the body is emitted by the DEF macro. It
// returns 1 on success and 0 on failure. inv_s may be null, but b must not be, because success
// writes it unconditionally.
#define VEK_FIXED_DECL_m23_invert_q(R, name) int name(const R* a, VEK_FIXED_S(R) s, R* b, VEK_FIXED_S(R)* inv_s);
// An ordinary external definition, so it must be expanded in just one source file. Expanding it
// from the header would give every including source file its own copy of the symbol and break the
// link.
#define VEK_FIXED_DEF_m23_invert_q(R, name)                                     \
    int name(const R* a, VEK_FIXED_S(R) s, R* b, VEK_FIXED_S(R)* inv_s) {       \
        return vek_fixed::mat23_invert(*a, s, b, inv_s);                        \
    }
// The zero matrix when the inversion fails (it has registered the error); *inv_s is then untouched.
#define VEK_FIXED_DECL_m23_invert_s(R, name)                               \
    inline R name(const R* a, VEK_FIXED_S(R) s, VEK_FIXED_S(R)* inv_s) {   \
        R b{};                                                             \
        if (!vek_fixed::mat23_invert(*a, s, &b, inv_s)) return R{};        \
        return b;                                                          \
    }
// The inline wrapper has no status to return, so an all-zero matrix is the only sign of failure in
// its result. This can be told apart from success mathematically, because the inverse of a
// nonsingular block is never the zero matrix. Callers that need an explicit status should use the
// _q family.
#define VEK_FIXED_DEF_m23_invert_s(R, name)
// For rows (1, 2, 3) and (4, 5, 6) the destinations receive exactly those triples, taken from a
// copy made before the first write. Both pointers must be non-null.
#define VEK_FIXED_DECL_m23_get_rows_q(R, name)                              \
    inline void name(const R* a, vek_fixed::Vec3Of<R>* r0, vek_fixed::Vec3Of<R>* r1) { \
        const R m = *a;                                                     \
        *r0 = {m.xx, m.xy, m.xz};                                           \
        *r1 = {m.yx, m.yy, m.yz};                                           \
    }
#define VEK_FIXED_DEF_m23_get_rows_q(R, name)
// Gathers the same example matrix into (1, 4), (2, 5) and (3, 6). Each column draws on both rows,
// so the copy in m keeps an early store from altering elements still to be read when a destination
// overlaps the matrix. All three destinations are required.
#define VEK_FIXED_DECL_m23_get_cols_q(R, name)                                                    \
    inline void name(const R* a, vek_fixed::Vec2Of<R>* c0, vek_fixed::Vec2Of<R>* c1, vek_fixed::Vec2Of<R>* c2) { \
        const R m = *a;                                                                           \
        *c0 = {m.xx, m.yx};                                                                       \
        *c1 = {m.xy, m.yy};                                                                       \
        *c2 = {m.xz, m.yz};                                                                       \
    }
#define VEK_FIXED_DEF_m23_get_cols_q(R, name)
// Takes the four elements of the linear part and skips xz, which lies between the two rows in the
// fill order. The result is an independent 2x2 matrix, so changing it does not affect *a.
#define VEK_FIXED_DECL_m23_get_m22l(R, name) \
    inline vek_fixed::Mat22Of<R> name(const R* a) { return {a->xx, a->xy, a->yx, a->yy}; }
#define VEK_FIXED_DEF_m23_get_m22l(R, name)
// The column that h multiplies in the point transform, that is, the translation when h = 1.
// Together with the left block it holds all six elements, so passing the two pieces to the
// set_blocks family rebuilds the matrix.
#define VEK_FIXED_DECL_m23_get_v2r(R, name) inline vek_fixed::Vec2Of<R> name(const R* a) { return {a->xz, a->yz}; }
#define VEK_FIXED_DEF_m23_get_v2r(R, name)
// Weaves the vector in at the end of each row: a block with rows (1, 2) and (4, 5) and v = (3, 6)
// give rows (1, 2, 3) and (4, 5, 6). Both pointers must be non-null; there is no zero default for
// v here, although the 3x3 counterpart has one for its vectors.
#define VEK_FIXED_DECL_m23_set_blocks(R, name)                               \
    inline R name(const vek_fixed::Mat22Of<R>* m, const vek_fixed::Vec2Of<R>* v) {     \
        return R{m->xx, m->xy, v->x, m->yx, m->yy, v->y};                    \
    }
#define VEK_FIXED_DEF_m23_set_blocks(R, name)

// X(family, Vek_Matrix23, double name, Vek_Matrix23_f, float name)
#define VEK_MAT23_NAMES(X)                                                                                      \
    X(fprint, Vek_Matrix23, vek_mat23_fprint, Vek_Matrix23_f, vek_mat23f_fprint)                                \
    X(print, Vek_Matrix23, vek_mat23_print, Vek_Matrix23_f, vek_mat23f_print)                                   \
    X(fscanf, Vek_Matrix23, vek_mat23_fscanf, Vek_Matrix23_f, vek_mat23f_fscanf)                                \
    X(m23_fill, Vek_Matrix23, vek_mat23_fill_s, Vek_Matrix23_f, vek_mat23f_fill_s)                              \
    X(rmultT_same, Vek_Matrix23, vek_mat23_rmult23T_s, Vek_Matrix23_f, vek_mat23f_rmult23T_s)                   \
    X(m23_multv2h, Vek_Matrix23, vek_mat23_multv2h_s, Vek_Matrix23_f, vek_mat23f_multv2h_s)                     \
    X(m23_invert_q, Vek_Matrix23, vek_mat23_invert_q, Vek_Matrix23_f, vek_mat23f_invert_q)                      \
    X(m23_invert_s, Vek_Matrix23, vek_mat23_invert_s, Vek_Matrix23_f, vek_mat23f_invert_s)                      \
    X(m23_get_rows_q, Vek_Matrix23, vek_mat23_get_rows_q, Vek_Matrix23_f, vek_mat23f_get_rows_q)                \
    X(m23_get_cols_q, Vek_Matrix23, vek_mat23_get_cols_q, Vek_Matrix23_f, vek_mat23f_get_cols_q)                \
    X(m23_get_m22l, Vek_Matrix23, vek_mat23_get_m22l_s, Vek_Matrix23_f, vek_mat23f_get_m22l_s)                  \
    X(m23_get_v2r, Vek_Matrix23, vek_mat23_get_v2r_s, Vek_Matrix23_f, vek_mat23f_get_v2r_s)                     \
    X(m23_set_blocks, Vek_Matrix23, vek_mat23_set_blocks_s, Vek_Matrix23_f, vek_mat23f_set_blocks_s)            \
    X(fwrite, Vek_Matrix23, vek_mat23_fwrite, Vek_Matrix23_f, vek_mat23f_fwrite)                                \
    X(fread, Vek_Matrix23, vek_mat23_fread, Vek_Matrix23_f, vek_mat23f_fread)                                   \
    X(zero, Vek_Matrix23, vek_mat23_zero_s, Vek_Matrix23_f, vek_mat23f_zero_s)                                  \
    X(copy, Vek_Matrix23, vek_mat23_copy_s, Vek_Matrix23_f, vek_mat23f_copy_s)                                  \
    X(scale, Vek_Matrix23, vek_mat23_scale_s, Vek_Matrix23_f, vek_mat23f_scale_s)                               \
    X(divide, Vek_Matrix23, vek_mat23_divide_s, Vek_Matrix23_f, vek_mat23f_divide_s)                            \
    X(negate, Vek_Matrix23, vek_mat23_negate_s, Vek_Matrix23_f, vek_mat23f_negate_s)                            \
    X(unit_q, Vek_Matrix23, vek_mat23_unit_q, Vek_Matrix23_f, vek_mat23f_unit_q)                                \
    X(unit_s, Vek_Matrix23, vek_mat23_unit_s, Vek_Matrix23_f, vek_mat23f_unit_s)                                \
    X(add, Vek_Matrix23, vek_mat23_add_s, Vek_Matrix23_f, vek_mat23f_add_s)                                     \
    X(sub, Vek_Matrix23, vek_mat23_sub_s, Vek_Matrix23_f, vek_mat23f_sub_s)                                     \
    X(outer, Vek_Matrix23, vek_vec2_outerv3_s, Vek_Matrix23_f, vek_vec2f_outerv3_s)                             \
    X(multv, Vek_Matrix23, vek_mat23_multv3_s, Vek_Matrix23_f, vek_mat23f_multv3_s)                             \
    X(multvT, Vek_Matrix23, vek_mat23T_multv2_s, Vek_Matrix23_f, vek_mat23Tf_multv2_s)                          \
    X(lmult, Vek_Matrix23, vek_mat23_lmult22_s, Vek_Matrix23_f, vek_mat23f_lmult22_s)                           \
    X(lmultT, Vek_Matrix23, vek_mat23_lmult22T_s, Vek_Matrix23_f, vek_mat23f_lmult22T_s)                        \
    X(rmult, Vek_Matrix23, vek_mat23_rmult33_s, Vek_Matrix23_f, vek_mat23f_rmult33_s)                           \
    X(rmultT, Vek_Matrix23, vek_mat23_rmult33T_s, Vek_Matrix23_f, vek_mat23f_rmult33T_s)                        \
    X(lmultT_sym, Vek_Matrix23, vek_mat23_lmult23T_sym_s, Vek_Matrix23_f, vek_mat23f_lmult23T_sym_s)            \
    X(rmultT_sym, Vek_Matrix23, vek_mat23_rmult23T_sym_s, Vek_Matrix23_f, vek_mat23f_rmult23T_sym_s)            \
    X(lmultT_self_sym, Vek_Matrix23, vek_mat23_lmultT_self_sym_s, Vek_Matrix23_f, vek_mat23f_lmultT_self_sym_s) \
    X(rmultT_self_sym, Vek_Matrix23, vek_mat23_rmultT_self_sym_s, Vek_Matrix23_f, vek_mat23f_rmultT_self_sym_s) \
    X(lmultsym, Vek_Matrix23, vek_mat23_lmultsym22_s, Vek_Matrix23_f, vek_mat23f_lmultsym22_s)                  \
    X(rmultsym, Vek_Matrix23, vek_mat23_rmultsym33_s, Vek_Matrix23_f, vek_mat23f_rmultsym33_s)                  \
    X(tsandwich_sym, Vek_Matrix23, vek_mat23_tsandwich_sym22_s, Vek_Matrix23_f, vek_mat23f_tsandwich_sym22_s)   \
    X(sandwich_sym, Vek_Matrix23, vek_mat23_sandwich_sym33_s, Vek_Matrix23_f, vek_mat23f_sandwich_sym33_s)      \
    X(lmultlt, Vek_Matrix23, vek_mat23_lmultlt22_s, Vek_Matrix23_f, vek_mat23f_lmultlt22_s)                     \
    X(lmultltI, Vek_Matrix23, vek_mat23_lmultlt22I_s, Vek_Matrix23_f, vek_mat23f_lmultlt22I_s)                  \
    X(lmultltT, Vek_Matrix23, vek_mat23_lmultlt22T_s, Vek_Matrix23_f, vek_mat23f_lmultlt22T_s)                  \
    X(lmultltIT, Vek_Matrix23, vek_mat23_lmultlt22IT_s, Vek_Matrix23_f, vek_mat23f_lmultlt22IT_s)               \
    X(rmultlt, Vek_Matrix23, vek_mat23_rmultlt33_s, Vek_Matrix23_f, vek_mat23f_rmultlt33_s)                     \
    X(rmultltI, Vek_Matrix23, vek_mat23_rmultlt33I_s, Vek_Matrix23_f, vek_mat23f_rmultlt33I_s)                  \
    X(rmultltT, Vek_Matrix23, vek_mat23_rmultlt33T_s, Vek_Matrix23_f, vek_mat23f_rmultlt33T_s)                  \
    X(rmultltIT, Vek_Matrix23, vek_mat23_rmultlt33IT_s, Vek_Matrix23_f, vek_mat23f_rmultlt33IT_s)               \
    X(sumsqr, Vek_Matrix23, vek_mat23_sumsqr_s, Vek_Matrix23_f, vek_mat23f_sumsqr_s)                            \
    X(Fnorm, Vek_Matrix23, vek_mat23_Fnorm_s, Vek_Matrix23_f, vek_mat23f_Fnorm_s)

// Declares both precisions from the table above, after the family macros it needs. Rows with an
// m23_ family use the macros in this file, while the others rely on macros from the included
// headers. The inversion has its own family here because it takes the extra scale s.
VEK_MAT23_NAMES(VEK_FIXED_DECLARE)
