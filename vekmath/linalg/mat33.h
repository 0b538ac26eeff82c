// 3x3 general matrices in both precisions: the generic family's 3x3 instance, and the shape's own operations
// (text form, fill, homogeneous point transform, cross-product matrix, transpose, inverse, adjugate,
// determinant, trace, rows, columns and blocks).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_square.h"
#include "vekmath/linalg/fixed_records.h"
#include "vekmath/linalg/squmat33.h"
#include "vekmath/linalg/vec.h"

namespace vek_fixed {

// Expands along the first row. The middle cofactor has its two products swapped, which absorbs the
// minus sign and lets all three terms be added. For rows (1, 2, 3), (4, 5, 6), (7, 8, 10) the
// terms are 1 * 2, 2 * 2 and 3 * -3, giving -3. A zero result is returned like any other value and
// registers no error.
template <class M> inline ScalarOf<M> mat33_det(const M& a) {
    // The parentheses fix the order of the additions. Floating-point addition is not associative,
    // so regrouping the terms can change the last bits, and with them any result compared exactly.
    return (a.xx * (a.yy * a.zz - a.zy * a.yz) + a.xy * (a.yz * a.zx - a.zz * a.yx)) +
           a.xz * (a.yx * a.zy - a.zx * a.yy);
}

// (h X / Z, h Y / Z) for (X, Y, Z) = A (p.x, p.y, h): the product with h first, then the division.
template <class M> inline Vec2Of<M> mat33_multv2h(const M& a, const Vec2Of<M>& p, ScalarOf<M> h) {
    Vec3Of<M> v;
    // The branch is chosen at compile time because the two helpers are separate functions for the
    // two precisions, each working with its own vector type. With a plain if, both calls would
    // have to compile for every M.
    if constexpr (is_float_v<M>) v = vek_vec3f_set_parts_s(&p, h);
    else v = vek_vec3_set_parts_s(&p, h);
    // Holds the complete (X, Y, Z) before any division, so both output coordinates use the same Z.
    const Vec3Of<M> w = multv(a, v);
    // Scales the image so that its third coordinate is h again. For diag(1, 1, 2), p = (4, 6) and
    // h = 1, w is (4, 6, 2) and the result is (2, 3). Z is not tested: a point that maps to Z = 0
    // has no finite image, and the IEEE division then yields infinity or NaN without registering
    // an error. With h = 0 the numerators are zero, so a finite w with nonzero Z gives a zero
    // result.
    return Vec2Of<M>{(h * w.x) / w.z, (h * w.y) / w.z};
}

// Builds the matrix K for which K q equals the cross product p x q. It is antisymmetric, so its
// transpose is its negation and yields q x p. It is also singular, since p x p = 0, and therefore
// has no inverse.
template <class M> inline M mat33_cross(const Vec3Of<M>& p) {
    using S = ScalarOf<M>;
    // For p = (1, 2, 3) the rows are (0, -3, 2), (3, 0, -1), (-2, 1, 0). Applied to q = (4, 5, 6)
    // they give (-3, 6, -3), which is p x q. Flipping the signs would silently reverse the operand
    // order of the product.
    return M{S(0), -p.z, p.y, p.z, S(0), -p.x, -p.y, p.x, S(0)};
}

// The arguments become the rows from top to bottom, which is the arrangement that the get_rows
// family takes apart.
template <class M> inline M mat33_set_rows(const Vec3Of<M>& p, const Vec3Of<M>& q, const Vec3Of<M>& r) {
    return M{p.x, p.y, p.z, q.x, q.y, q.z, r.x, r.y, r.z};
}

// A null b or c counts as a zero vector.
template <class M>
inline M mat33_set_blocks(const Mat22Of<M>& m, const Vec2Of<M>* b, const Vec2Of<M>* c, ScalarOf<M> s) {
    const Vec2Of<M> zero{};
    // Only the local pointer is redirected, so the caller's pointer is unaffected. The two vectors
    // are checked separately, and either one can be omitted alone.
    if (!b) b = &zero;
    if (!c) c = &zero;
    // Lays the parts out as (M b; c s), with b as the right column and c as the bottom row. An
    // identity block, b = (5, 7), a null c and s = 1 give rows (1, 0, 5), (0, 1, 7), (0, 0, 1).
    // The homogeneous transform with h = 1 then moves (2, 3) to (7, 10).
    return M{m.xx, m.xy, b->x, m.yx, m.yy, b->y, c->x, c->y, s};
}

} // namespace vek_fixed

// Shape families of the 3x3 general matrix (R is Vek_Matrix33 or its twin).
#define VEK_FIXED_DECL_m33_fill(R, name)                                                                       \
    inline R name(VEK_FIXED_S(R) xx, VEK_FIXED_S(R) xy, VEK_FIXED_S(R) xz, VEK_FIXED_S(R) yx, VEK_FIXED_S(R) yy, \
                  VEK_FIXED_S(R) yz, VEK_FIXED_S(R) zx, VEK_FIXED_S(R) zy, VEK_FIXED_S(R) zz) {                \
        return R{xx, xy, xz, yx, yy, yz, zx, zy, zz};                                                          \
    }
// The nine arguments of the inline fill are in row order, so passing a matrix listed by columns
// would store its transpose.
#define VEK_FIXED_DEF_m33_fill(R, name)
// The transform returns a finished value before *out is assigned, so out may be the same pointer
// as p. Returning out lets the call be used directly as a pointer argument. All three pointers
// must be non-null.
#define VEK_FIXED_DECL_m33_multv2h_q(R, name)                                                                  \
    inline vek_fixed::Vec2Of<R>* name(const R* a, const vek_fixed::Vec2Of<R>* p, VEK_FIXED_S(R) h,              \
                                      vek_fixed::Vec2Of<R>* out) {                                             \
        *out = vek_fixed::mat33_multv2h(*a, *p, h);                                                           \
        return out;                                                                                            \
    }
#define VEK_FIXED_DEF_m33_multv2h_q(R, name)
// Same computation as the pointer-returning form, with the result handed back by value, so there
// is no destination to supply.
#define VEK_FIXED_DECL_m33_multv2h_s(R, name)                                                                  \
    inline vek_fixed::Vec2Of<R> name(const R* a, const vek_fixed::Vec2Of<R>* p, VEK_FIXED_S(R) h) {             \
        return vek_fixed::mat33_multv2h(*a, *p, h);                                                           \
    }
#define VEK_FIXED_DEF_m33_multv2h_s(R, name)
// R is named explicitly in the call because the vector argument does not say which matrix type to
// return. The vector pointer must be non-null.
#define VEK_FIXED_DECL_m33_cross(R, name) \
    inline R name(const vek_fixed::Vec3Of<R>* p) { return vek_fixed::mat33_cross<R>(*p); }
#define VEK_FIXED_DEF_m33_cross(R, name)
// Passes the matrix by reference to the shared template, so both precisions use the same expansion
// and the same order of additions.
#define VEK_FIXED_DECL_m33_det(R, name) inline VEK_FIXED_S(R) name(const R* a) { return vek_fixed::mat33_det(*a); }
#define VEK_FIXED_DEF_m33_det(R, name)
// Null destinations are skipped.
#define VEK_FIXED_DECL_m33_get_rows_q(R, name)                                                                  \
    inline void name(const R* a, vek_fixed::Vec3Of<R>* p, vek_fixed::Vec3Of<R>* q, vek_fixed::Vec3Of<R>* r) {  \
        const R m = *a;                                                                                         \
        if (p) *p = {m.xx, m.xy, m.xz};                                                                         \
        if (q) *q = {m.yx, m.yy, m.yz};                                                                         \
        if (r) *r = {m.zx, m.zy, m.zz};                                                                         \
    }
// The row getter is finished inline. Its null tests let a caller fetch a single row by passing
// null for the other two.
#define VEK_FIXED_DEF_m33_get_rows_q(R, name)
// For rows (1, 2, 3), (4, 5, 6), (7, 8, 9) the destinations receive (1, 4, 7), (2, 5, 8) and (3,
// 6, 9). Each destination is optional. The copy is taken first because a column spans all three
// rows, and a store into overlapping storage would otherwise change elements needed for the next
// column.
#define VEK_FIXED_DECL_m33_get_cols_q(R, name)                                                                  \
    inline void name(const R* a, vek_fixed::Vec3Of<R>* p, vek_fixed::Vec3Of<R>* q, vek_fixed::Vec3Of<R>* r) {  \
        const R m = *a;                                                                                         \
        if (p) *p = {m.xx, m.yx, m.zx};                                                                         \
        if (q) *q = {m.xy, m.yy, m.zy};                                                                         \
        if (r) *r = {m.xz, m.yz, m.zz};                                                                         \
    }
#define VEK_FIXED_DEF_m33_get_cols_q(R, name)
// Returns the leading 2x2 block by value; for the matrix holding 1 to 9 in row order it has rows
// (1, 2) and (4, 5).
#define VEK_FIXED_DECL_m33_get_m22tl(R, name) \
    inline vek_fixed::Mat22Of<R> name(const R* a) { return {a->xx, a->xy, a->yx, a->yy}; }
#define VEK_FIXED_DEF_m33_get_m22tl(R, name)
// The upper two elements of the third column, (3, 6) in the same example. The corner element zz is
// not included; the blocks getter returns it separately.
#define VEK_FIXED_DECL_m33_get_v2tr(R, name) inline vek_fixed::Vec2Of<R> name(const R* a) { return {a->xz, a->yz}; }
#define VEK_FIXED_DEF_m33_get_v2tr(R, name)
// Takes the matrix apart in the arrangement that set_blocks uses, so feeding all four outputs back
// rebuilds it. For 1 to 9 in row order, m has rows (1, 2) and (4, 5), b is (3, 6), c is (7, 8) and
// s is 9. Here a null pointer means that the part is not wanted, whereas in set_blocks a null
// vector stands for zeros.
#define VEK_FIXED_DECL_m33_get_blocks_q(R, name)                                                               \
    inline void name(const R* a, vek_fixed::Mat22Of<R>* m, vek_fixed::Vec2Of<R>* b, vek_fixed::Vec2Of<R>* c,   \
                     VEK_FIXED_S(R)* s) {                                                                      \
        const R t = *a;                                                                                        \
        if (m) *m = {t.xx, t.xy, t.yx, t.yy};                                                                  \
        if (b) *b = {t.xz, t.yz};                                                                              \
        if (c) *c = {t.zx, t.zy};                                                                              \
        if (s) *s = t.zz;                                                                                      \
    }
#define VEK_FIXED_DEF_m33_get_blocks_q(R, name)
// Passes b and c on as pointers so that the template can apply its zero default. The block m is
// dereferenced at once and must be non-null, and s has no default.
#define VEK_FIXED_DECL_m33_set_blocks(R, name)                                                                  \
    inline R name(const vek_fixed::Mat22Of<R>* m, const vek_fixed::Vec2Of<R>* b, const vek_fixed::Vec2Of<R>* c, \
                  VEK_FIXED_S(R) s) {                                                                           \
        return vek_fixed::mat33_set_blocks<R>(*m, b, c, s);                                                     \
    }
#define VEK_FIXED_DEF_m33_set_blocks(R, name)
// Places the vectors side by side, so each row of the result takes one coordinate from all three.
// With p = (1, 4, 7), q = (2, 5, 8) and r = (3, 6, 9) the rows are (1, 2, 3), (4, 5, 6), (7, 8,
// 9). None of the pointers may be null, although the matching getter accepts null destinations.
#define VEK_FIXED_DECL_m33_set_cols(R, name)                                                                   \
    inline R name(const vek_fixed::Vec3Of<R>* p, const vek_fixed::Vec3Of<R>* q, const vek_fixed::Vec3Of<R>* r) { \
        return R{p->x, q->x, r->x, p->y, q->y, r->y, p->z, q->z, r->z};                                        \
    }
#define VEK_FIXED_DEF_m33_set_cols(R, name)
// Given the same three vectors, this produces the transpose of what set_cols returns. All three
// pointers are dereferenced before the call and must be non-null.
#define VEK_FIXED_DECL_m33_set_rows(R, name)                                                                   \
    inline R name(const vek_fixed::Vec3Of<R>* p, const vek_fixed::Vec3Of<R>* q, const vek_fixed::Vec3Of<R>* r) { \
        return vek_fixed::mat33_set_rows<R>(*p, *q, *r);                                                       \
    }
#define VEK_FIXED_DEF_m33_set_rows(R, name)

// X(family, Vek_Matrix33, double name, Vek_Matrix33_f, float name)
#define VEK_MAT33_NAMES(X)                                                                                      \
    X(fwrite, Vek_Matrix33, vek_mat33_fwrite, Vek_Matrix33_f, vek_mat33f_fwrite)                                \
    X(fread, Vek_Matrix33, vek_mat33_fread, Vek_Matrix33_f, vek_mat33f_fread)                                   \
    X(zero, Vek_Matrix33, vek_mat33_zero_s, Vek_Matrix33_f, vek_mat33f_zero_s)                                  \
    X(copy, Vek_Matrix33, vek_mat33_copy_s, Vek_Matrix33_f, vek_mat33f_copy_s)                                  \
    X(scale, Vek_Matrix33, vek_mat33_scale_s, Vek_Matrix33_f, vek_mat33f_scale_s)                               \
    X(divide, Vek_Matrix33, vek_mat33_divide_s, Vek_Matrix33_f, vek_mat33f_divide_s)                            \
    X(negate, Vek_Matrix33, vek_mat33_negate_s, Vek_Matrix33_f, vek_mat33f_negate_s)                            \
    X(unit_q, Vek_Matrix33, vek_mat33_unit_q, Vek_Matrix33_f, vek_mat33f_unit_q)                                \
    X(unit_s, Vek_Matrix33, vek_mat33_unit_s, Vek_Matrix33_f, vek_mat33f_unit_s)                                \
    X(add, Vek_Matrix33, vek_mat33_add_s, Vek_Matrix33_f, vek_mat33f_add_s)                                     \
    X(sub, Vek_Matrix33, vek_mat33_sub_s, Vek_Matrix33_f, vek_mat33f_sub_s)                                     \
    X(outer, Vek_Matrix33, vek_vec3_outer_s, Vek_Matrix33_f, vek_vec3f_outer_s)                                 \
    X(multv, Vek_Matrix33, vek_mat33_multv3_s, Vek_Matrix33_f, vek_mat33f_multv3_s)                             \
    X(multvT, Vek_Matrix33, vek_mat33T_multv3_s, Vek_Matrix33_f, vek_mat33Tf_multv3_s)                          \
    X(lmultT, Vek_Matrix33, vek_mat33_lmult33T_s, Vek_Matrix33_f, vek_mat33f_lmult33T_s)                        \
    X(rmult, Vek_Matrix33, vek_mat33_rmult33_s, Vek_Matrix33_f, vek_mat33f_rmult33_s)                           \
    X(rmultT, Vek_Matrix33, vek_mat33_rmult33T_s, Vek_Matrix33_f, vek_mat33f_rmult33T_s)                        \
    X(lmultT_sym, Vek_Matrix33, vek_mat33_lmult33T_sym_s, Vek_Matrix33_f, vek_mat33f_lmult33T_sym_s)            \
    X(rmultT_sym, Vek_Matrix33, vek_mat33_rmult33T_sym_s, Vek_Matrix33_f, vek_mat33f_rmult33T_sym_s)            \
    X(lmultT_self_sym, Vek_Matrix33, vek_mat33_lmultT_self_sym_s, Vek_Matrix33_f, vek_mat33f_lmultT_self_sym_s) \
    X(rmultT_self_sym, Vek_Matrix33, vek_mat33_rmultT_self_sym_s, Vek_Matrix33_f, vek_mat33f_rmultT_self_sym_s) \
    X(lmultsym, Vek_Matrix33, vek_mat33_lmultsym33_s, Vek_Matrix33_f, vek_mat33f_lmultsym33_s)                  \
    X(rmultsym, Vek_Matrix33, vek_mat33_rmultsym33_s, Vek_Matrix33_f, vek_mat33f_rmultsym33_s)                  \
    X(tsandwich_sym, Vek_Matrix33, vek_mat33_tsandwich_sym33_s, Vek_Matrix33_f, vek_mat33f_tsandwich_sym33_s)   \
    X(sandwich_sym, Vek_Matrix33, vek_mat33_sandwich_sym33_s, Vek_Matrix33_f, vek_mat33f_sandwich_sym33_s)      \
    X(lmultlt, Vek_Matrix33, vek_mat33_lmultlt33_s, Vek_Matrix33_f, vek_mat33f_lmultlt33_s)                     \
    X(lmultltI, Vek_Matrix33, vek_mat33_lmultlt33I_s, Vek_Matrix33_f, vek_mat33f_lmultlt33I_s)                  \
    X(lmultltT, Vek_Matrix33, vek_mat33_lmultlt33T_s, Vek_Matrix33_f, vek_mat33f_lmultlt33T_s)                  \
    X(lmultltIT, Vek_Matrix33, vek_mat33_lmultlt33IT_s, Vek_Matrix33_f, vek_mat33f_lmultlt33IT_s)               \
    X(rmultlt, Vek_Matrix33, vek_mat33_rmultlt33_s, Vek_Matrix33_f, vek_mat33f_rmultlt33_s)                     \
    X(rmultltI, Vek_Matrix33, vek_mat33_rmultlt33I_s, Vek_Matrix33_f, vek_mat33f_rmultlt33I_s)                  \
    X(rmultltT, Vek_Matrix33, vek_mat33_rmultlt33T_s, Vek_Matrix33_f, vek_mat33f_rmultlt33T_s)                  \
    X(rmultltIT, Vek_Matrix33, vek_mat33_rmultlt33IT_s, Vek_Matrix33_f, vek_mat33f_rmultlt33IT_s)               \
    X(sumsqr, Vek_Matrix33, vek_mat33_sumsqr_s, Vek_Matrix33_f, vek_mat33f_sumsqr_s)                            \
    X(Fnorm, Vek_Matrix33, vek_mat33_Fnorm_s, Vek_Matrix33_f, vek_mat33f_Fnorm_s)                               \
    X(fprint, Vek_Matrix33, vek_mat33_fprint, Vek_Matrix33_f, vek_mat33f_fprint)                                \
    X(print, Vek_Matrix33, vek_mat33_print, Vek_Matrix33_f, vek_mat33f_print)                                   \
    X(fscanf, Vek_Matrix33, vek_mat33_fscanf, Vek_Matrix33_f, vek_mat33f_fscanf)                                \
    X(m33_fill, Vek_Matrix33, vek_mat33_fill_s, Vek_Matrix33_f, vek_mat33f_fill_s)                              \
    X(m33_multv2h_q, Vek_Matrix33, vek_mat33_multv2h_q, Vek_Matrix33_f, vek_mat33f_multv2h_q)                   \
    X(m33_multv2h_s, Vek_Matrix33, vek_mat33_multv2h_s, Vek_Matrix33_f, vek_mat33f_multv2h_s)                   \
    X(m33_cross, Vek_Matrix33, vek_mat33_cross_s, Vek_Matrix33_f, vek_mat33f_cross_s)                           \
    X(tpose_i, Vek_Matrix33, vek_mat33_tpose_i, Vek_Matrix33_f, vek_mat33f_tpose_i)                             \
    X(invert, Vek_Matrix33, vek_mat33_invert_q, Vek_Matrix33_f, vek_mat33f_invert_q)                            \
    X(invert_s, Vek_Matrix33, vek_mat33_invert_s, Vek_Matrix33_f, vek_mat33f_invert_s)                          \
    X(adjoint_q, Vek_Matrix33, vek_mat33_adjoint_q, Vek_Matrix33_f, vek_mat33f_adjoint_q)                       \
    X(adjoint_s, Vek_Matrix33, vek_mat33_adjoint_s, Vek_Matrix33_f, vek_mat33f_adjoint_s)                       \
    X(adjointT_q, Vek_Matrix33, vek_mat33_adjointT_q, Vek_Matrix33_f, vek_mat33f_adjointT_q)                    \
    X(adjointT_s, Vek_Matrix33, vek_mat33_adjointT_s, Vek_Matrix33_f, vek_mat33f_adjointT_s)                    \
    X(m33_det, Vek_Matrix33, vek_mat33_det_s, Vek_Matrix33_f, vek_mat33f_det_s)                                 \
    X(trace, Vek_Matrix33, vek_mat33_trace_s, Vek_Matrix33_f, vek_mat33f_trace_s)                               \
    X(m33_get_rows_q, Vek_Matrix33, vek_mat33_get_rows_q, Vek_Matrix33_f, vek_mat33f_get_rows_q)                \
    X(m33_get_cols_q, Vek_Matrix33, vek_mat33_get_cols_q, Vek_Matrix33_f, vek_mat33f_get_cols_q)                \
    X(m33_get_m22tl, Vek_Matrix33, vek_mat33_get_m22tl_s, Vek_Matrix33_f, vek_mat33f_get_m22tl_s)               \
    X(m33_get_v2tr, Vek_Matrix33, vek_mat33_get_v2tr_s, Vek_Matrix33_f, vek_mat33f_get_v2tr_s)                  \
    X(m33_get_blocks_q, Vek_Matrix33, vek_mat33_get_blocks_q, Vek_Matrix33_f, vek_mat33f_get_blocks_q)          \
    X(m33_set_blocks, Vek_Matrix33, vek_mat33_set_blocks_s, Vek_Matrix33_f, vek_mat33f_set_blocks_s)            \
    X(m33_set_cols, Vek_Matrix33, vek_mat33_set_cols_s, Vek_Matrix33_f, vek_mat33f_set_cols_s)                  \
    X(m33_set_rows, Vek_Matrix33, vek_mat33_set_rows_s, Vek_Matrix33_f, vek_mat33f_set_rows_s)

// Expands the table into declarations once the family macros are in place. Here the inversion uses
// the invert family, without the m33_ prefix that marks the macros of this file. A row's types and
// names must stay in the order family, double type, double name, float type, float name, because
// the expanding macro receives them by position.
VEK_MAT33_NAMES(VEK_FIXED_DECLARE)
