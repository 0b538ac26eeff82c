// 3x3 general matrices in both precisions: the generic family's 3x3 instance, and the shape's own operations
// (text form, fill, homogeneous point transform, cross-product matrix, transpose, inverse, adjugate,
// determinant, trace, rows, columns and blocks).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_records.h"
#include "vekmath/linalg/squmat33.h"
#include "vekmath/linalg/vec.h"

namespace vek_fixed {

// Inverse by adjugate and determinant; every element of A is read before B is written, so B may be A.
// A determinant of exactly zero stores VEK_ERR_SINGULAR_MATRIX through `error` when given, otherwise clears
// the trace and registers it; B is then untouched.
template <class M> M* mat33_invert(const M& a, M* b, int* error) {
    using S = ScalarOf<M>;
    const S xx = a.xx, xy = a.xy, xz = a.xz, yx = a.yx, yy = a.yy, yz = a.yz, zx = a.zx, zy = a.zy, zz = a.zz;
    const S c0 = yy * zz - yz * zy, c1 = yz * zx - yx * zz, c2 = yx * zy - yy * zx;
    const S det = (xx * c0 + xy * c1) + xz * c2;
    if (det == S(0)) {
        report_failure(error, VEK_ERR_SINGULAR_MATRIX, by_precision<M>("vek_mat33_invert_q", "vek_mat33f_invert_q"),
                       shape_module<M, Reading::general>(), __LINE__);
        return nullptr;
    }
    M r;
    r.xx = c0 / det;
    r.xy = (zy * xz - zz * xy) / det;
    r.xz = (xy * yz - xz * yy) / det;
    r.yx = c1 / det;
    r.yy = (zz * xx - zx * xz) / det;
    r.yz = (xz * yx - xx * yz) / det;
    r.zx = c2 / det;
    r.zy = (zx * xy - zy * xx) / det;
    r.zz = (xx * yy - xy * yx) / det;
    *b = r;
    return b;
}

// The adjugate (transposed cofactors): the numerators of the inverse.
template <class M> inline M mat33_adjoint(const M& a) {
    M r;
    r.xx = a.yy * a.zz - a.yz * a.zy;
    r.xy = a.zy * a.xz - a.zz * a.xy;
    r.xz = a.xy * a.yz - a.xz * a.yy;
    r.yx = a.yz * a.zx - a.yx * a.zz;
    r.yy = a.zz * a.xx - a.zx * a.xz;
    r.yz = a.xz * a.yx - a.xx * a.yz;
    r.zx = a.yx * a.zy - a.yy * a.zx;
    r.zy = a.zx * a.xy - a.zy * a.xx;
    r.zz = a.xx * a.yy - a.xy * a.yx;
    return r;
}

// The cofactor matrix.
template <class M> inline M mat33_adjointT(const M& a) {
    M r;
    r.xx = a.yy * a.zz - a.yz * a.zy;
    r.xy = a.yz * a.zx - a.yx * a.zz;
    r.xz = a.yx * a.zy - a.yy * a.zx;
    r.yx = a.zy * a.xz - a.zz * a.xy;
    r.yy = a.zz * a.xx - a.zx * a.xz;
    r.yz = a.zx * a.xy - a.zy * a.xx;
    r.zx = a.xy * a.yz - a.xz * a.yy;
    r.zy = a.xz * a.yx - a.xx * a.yz;
    r.zz = a.xx * a.yy - a.xy * a.yx;
    return r;
}

template <class M> inline ScalarOf<M> mat33_det(const M& a) {
    return (a.xx * (a.yy * a.zz - a.zy * a.yz) + a.xy * (a.yz * a.zx - a.zz * a.yx)) +
           a.xz * (a.yx * a.zy - a.zx * a.yy);
}

// (h X / Z, h Y / Z) for (X, Y, Z) = A (p.x, p.y, h): the product with h first, then the division.
template <class M> inline Vec2Of<M> mat33_multv2h(const M& a, const Vec2Of<M>& p, ScalarOf<M> h) {
    Vec3Of<M> v;
    if constexpr (is_float_v<M>) v = vek_vec3f_set_parts_s(&p, h);
    else v = vek_vec3_set_parts_s(&p, h);
    const Vec3Of<M> w = multv(a, v);
    return Vec2Of<M>{(h * w.x) / w.z, (h * w.y) / w.z};
}

template <class M> inline M mat33_cross(const Vec3Of<M>& p) {
    using S = ScalarOf<M>;
    return M{S(0), -p.z, p.y, p.z, S(0), -p.x, -p.y, p.x, S(0)};
}

template <class M> inline M mat33_set_rows(const Vec3Of<M>& p, const Vec3Of<M>& q, const Vec3Of<M>& r) {
    return M{p.x, p.y, p.z, q.x, q.y, q.z, r.x, r.y, r.z};
}

// A null b or c counts as a zero vector.
template <class M>
inline M mat33_set_blocks(const Mat22Of<M>& m, const Vec2Of<M>* b, const Vec2Of<M>* c, ScalarOf<M> s) {
    const Vec2Of<M> zero{};
    if (!b) b = &zero;
    if (!c) c = &zero;
    return M{m.xx, m.xy, b->x, m.yx, m.yy, b->y, c->x, c->y, s};
}

} // namespace vek_fixed

// Shape families of the 3x3 general matrix (R is Vek_Matrix33 or its twin).
#define VEK_FIXED_DECL_m33_fill(R, name)                                                                       \
    inline R name(VEK_FIXED_S(R) xx, VEK_FIXED_S(R) xy, VEK_FIXED_S(R) xz, VEK_FIXED_S(R) yx, VEK_FIXED_S(R) yy, \
                  VEK_FIXED_S(R) yz, VEK_FIXED_S(R) zx, VEK_FIXED_S(R) zy, VEK_FIXED_S(R) zz) {                \
        return R{xx, xy, xz, yx, yy, yz, zx, zy, zz};                                                          \
    }
#define VEK_FIXED_DEF_m33_fill(R, name)
#define VEK_FIXED_DECL_m33_multv2h_q(R, name)                                                                  \
    inline vek_fixed::Vec2Of<R>* name(const R* a, const vek_fixed::Vec2Of<R>* p, VEK_FIXED_S(R) h,              \
                                      vek_fixed::Vec2Of<R>* out) {                                             \
        *out = vek_fixed::mat33_multv2h(*a, *p, h);                                                           \
        return out;                                                                                            \
    }
#define VEK_FIXED_DEF_m33_multv2h_q(R, name)
#define VEK_FIXED_DECL_m33_multv2h_s(R, name)                                                                  \
    inline vek_fixed::Vec2Of<R> name(const R* a, const vek_fixed::Vec2Of<R>* p, VEK_FIXED_S(R) h) {             \
        return vek_fixed::mat33_multv2h(*a, *p, h);                                                           \
    }
#define VEK_FIXED_DEF_m33_multv2h_s(R, name)
#define VEK_FIXED_DECL_m33_cross(R, name) \
    inline R name(const vek_fixed::Vec3Of<R>* p) { return vek_fixed::mat33_cross<R>(*p); }
#define VEK_FIXED_DEF_m33_cross(R, name)
#define VEK_FIXED_DECL_m33_tpose_i(R, name)                                                                    \
    inline R* name(R* a) {                                                                                     \
        const R t = *a;                                                                                        \
        a->xy = t.yx, a->yx = t.xy, a->xz = t.zx, a->zx = t.xz, a->yz = t.zy, a->zy = t.yz;                    \
        return a;                                                                                              \
    }
#define VEK_FIXED_DEF_m33_tpose_i(R, name)
#define VEK_FIXED_DECL_m33_invert_q(R, name) R* name(const R* a, R* b, int* error);
#define VEK_FIXED_DEF_m33_invert_q(R, name) \
    R* name(const R* a, R* b, int* error) { return vek_fixed::mat33_invert(*a, b, error); }
// The zero matrix when A is singular (the inversion has registered the error).
#define VEK_FIXED_DECL_m33_invert_s(R, name) \
    inline R name(const R* a) { return vek_fixed::value_or_zero(*a, vek_fixed::mat33_invert<R>); }
#define VEK_FIXED_DEF_m33_invert_s(R, name)
// The adjugate and cofactor forms are computed whole before B is written, so B may even be A.
#define VEK_FIXED_DECL_m33_adjoint_q(R, name) \
    inline R* name(const R* a, R* b) { *b = vek_fixed::mat33_adjoint(*a); return b; }
#define VEK_FIXED_DEF_m33_adjoint_q(R, name)
#define VEK_FIXED_DECL_m33_adjoint_s(R, name) inline R name(const R* a) { return vek_fixed::mat33_adjoint(*a); }
#define VEK_FIXED_DEF_m33_adjoint_s(R, name)
#define VEK_FIXED_DECL_m33_adjointT_q(R, name) \
    inline R* name(const R* a, R* b) { *b = vek_fixed::mat33_adjointT(*a); return b; }
#define VEK_FIXED_DEF_m33_adjointT_q(R, name)
#define VEK_FIXED_DECL_m33_adjointT_s(R, name) inline R name(const R* a) { return vek_fixed::mat33_adjointT(*a); }
#define VEK_FIXED_DEF_m33_adjointT_s(R, name)
#define VEK_FIXED_DECL_m33_det(R, name) inline VEK_FIXED_S(R) name(const R* a) { return vek_fixed::mat33_det(*a); }
#define VEK_FIXED_DEF_m33_det(R, name)
#define VEK_FIXED_DECL_m33_trace(R, name) inline VEK_FIXED_S(R) name(const R* a) { return (a->xx + a->yy) + a->zz; }
#define VEK_FIXED_DEF_m33_trace(R, name)
// Null destinations are skipped.
#define VEK_FIXED_DECL_m33_get_rows_q(R, name)                                                                  \
    inline void name(const R* a, vek_fixed::Vec3Of<R>* p, vek_fixed::Vec3Of<R>* q, vek_fixed::Vec3Of<R>* r) {  \
        const R m = *a;                                                                                         \
        if (p) *p = {m.xx, m.xy, m.xz};                                                                         \
        if (q) *q = {m.yx, m.yy, m.yz};                                                                         \
        if (r) *r = {m.zx, m.zy, m.zz};                                                                         \
    }
#define VEK_FIXED_DEF_m33_get_rows_q(R, name)
#define VEK_FIXED_DECL_m33_get_cols_q(R, name)                                                                  \
    inline void name(const R* a, vek_fixed::Vec3Of<R>* p, vek_fixed::Vec3Of<R>* q, vek_fixed::Vec3Of<R>* r) {  \
        const R m = *a;                                                                                         \
        if (p) *p = {m.xx, m.yx, m.zx};                                                                         \
        if (q) *q = {m.xy, m.yy, m.zy};                                                                         \
        if (r) *r = {m.xz, m.yz, m.zz};                                                                         \
    }
#define VEK_FIXED_DEF_m33_get_cols_q(R, name)
#define VEK_FIXED_DECL_m33_get_m22tl(R, name) \
    inline vek_fixed::Mat22Of<R> name(const R* a) { return {a->xx, a->xy, a->yx, a->yy}; }
#define VEK_FIXED_DEF_m33_get_m22tl(R, name)
#define VEK_FIXED_DECL_m33_get_v2tr(R, name) inline vek_fixed::Vec2Of<R> name(const R* a) { return {a->xz, a->yz}; }
#define VEK_FIXED_DEF_m33_get_v2tr(R, name)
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
#define VEK_FIXED_DECL_m33_set_blocks(R, name)                                                                  \
    inline R name(const vek_fixed::Mat22Of<R>* m, const vek_fixed::Vec2Of<R>* b, const vek_fixed::Vec2Of<R>* c, \
                  VEK_FIXED_S(R) s) {                                                                           \
        return vek_fixed::mat33_set_blocks<R>(*m, b, c, s);                                                     \
    }
#define VEK_FIXED_DEF_m33_set_blocks(R, name)
#define VEK_FIXED_DECL_m33_set_cols(R, name)                                                                   \
    inline R name(const vek_fixed::Vec3Of<R>* p, const vek_fixed::Vec3Of<R>* q, const vek_fixed::Vec3Of<R>* r) { \
        return R{p->x, q->x, r->x, p->y, q->y, r->y, p->z, q->z, r->z};                                        \
    }
#define VEK_FIXED_DEF_m33_set_cols(R, name)
#define VEK_FIXED_DECL_m33_set_rows(R, name)                                                                   \
    inline R name(const vek_fixed::Vec3Of<R>* p, const vek_fixed::Vec3Of<R>* q, const vek_fixed::Vec3Of<R>* r) { \
        return vek_fixed::mat33_set_rows<R>(*p, *q, *r);                                                       \
    }
#define VEK_FIXED_DEF_m33_set_rows(R, name)

// X(family, Vek_Matrix33, double name, Vek_Matrix33_f, float name)
#define VEK_MAT33_NAMES(X)                                                                                          \
    X(fwrite, Vek_Matrix33, vek_mat33_fwrite, Vek_Matrix33_f, vek_mat33f_fwrite)                                    \
    X(fread, Vek_Matrix33, vek_mat33_fread, Vek_Matrix33_f, vek_mat33f_fread)                                       \
    X(zero, Vek_Matrix33, vek_mat33_zero_s, Vek_Matrix33_f, vek_mat33f_zero_s)                                      \
    X(copy, Vek_Matrix33, vek_mat33_copy_s, Vek_Matrix33_f, vek_mat33f_copy_s)                                      \
    X(scale, Vek_Matrix33, vek_mat33_scale_s, Vek_Matrix33_f, vek_mat33f_scale_s)                                   \
    X(divide, Vek_Matrix33, vek_mat33_divide_s, Vek_Matrix33_f, vek_mat33f_divide_s)                                \
    X(negate, Vek_Matrix33, vek_mat33_negate_s, Vek_Matrix33_f, vek_mat33f_negate_s)                                \
    X(unit_q, Vek_Matrix33, vek_mat33_unit_q, Vek_Matrix33_f, vek_mat33f_unit_q)                                    \
    X(unit_s, Vek_Matrix33, vek_mat33_unit_s, Vek_Matrix33_f, vek_mat33f_unit_s)                                    \
    X(add, Vek_Matrix33, vek_mat33_add_s, Vek_Matrix33_f, vek_mat33f_add_s)                                         \
    X(sub, Vek_Matrix33, vek_mat33_sub_s, Vek_Matrix33_f, vek_mat33f_sub_s)                                         \
    X(outer, Vek_Matrix33, vek_vec3_outer_s, Vek_Matrix33_f, vek_vec3f_outer_s)                                     \
    X(multv, Vek_Matrix33, vek_mat33_multv3_s, Vek_Matrix33_f, vek_mat33f_multv3_s)                                 \
    X(multvT, Vek_Matrix33, vek_mat33T_multv3_s, Vek_Matrix33_f, vek_mat33Tf_multv3_s)                              \
    X(lmultT, Vek_Matrix33, vek_mat33_lmult33T_s, Vek_Matrix33_f, vek_mat33f_lmult33T_s)                            \
    X(rmult, Vek_Matrix33, vek_mat33_rmult33_s, Vek_Matrix33_f, vek_mat33f_rmult33_s)                               \
    X(rmultT, Vek_Matrix33, vek_mat33_rmult33T_s, Vek_Matrix33_f, vek_mat33f_rmult33T_s)                            \
    X(lmultT_sym, Vek_Matrix33, vek_mat33_lmult33T_sym_s, Vek_Matrix33_f, vek_mat33f_lmult33T_sym_s)                \
    X(rmultT_sym, Vek_Matrix33, vek_mat33_rmult33T_sym_s, Vek_Matrix33_f, vek_mat33f_rmult33T_sym_s)                \
    X(lmultT_self_sym, Vek_Matrix33, vek_mat33_lmultT_self_sym_s, Vek_Matrix33_f, vek_mat33f_lmultT_self_sym_s)     \
    X(rmultT_self_sym, Vek_Matrix33, vek_mat33_rmultT_self_sym_s, Vek_Matrix33_f, vek_mat33f_rmultT_self_sym_s)     \
    X(lmultsym, Vek_Matrix33, vek_mat33_lmultsym33_s, Vek_Matrix33_f, vek_mat33f_lmultsym33_s)                      \
    X(rmultsym, Vek_Matrix33, vek_mat33_rmultsym33_s, Vek_Matrix33_f, vek_mat33f_rmultsym33_s)                      \
    X(tsandwich_sym, Vek_Matrix33, vek_mat33_tsandwich_sym33_s, Vek_Matrix33_f, vek_mat33f_tsandwich_sym33_s)       \
    X(sandwich_sym, Vek_Matrix33, vek_mat33_sandwich_sym33_s, Vek_Matrix33_f, vek_mat33f_sandwich_sym33_s)          \
    X(lmultlt, Vek_Matrix33, vek_mat33_lmultlt33_s, Vek_Matrix33_f, vek_mat33f_lmultlt33_s)                         \
    X(lmultltI, Vek_Matrix33, vek_mat33_lmultlt33I_s, Vek_Matrix33_f, vek_mat33f_lmultlt33I_s)                      \
    X(lmultltT, Vek_Matrix33, vek_mat33_lmultlt33T_s, Vek_Matrix33_f, vek_mat33f_lmultlt33T_s)                      \
    X(lmultltIT, Vek_Matrix33, vek_mat33_lmultlt33IT_s, Vek_Matrix33_f, vek_mat33f_lmultlt33IT_s)                   \
    X(rmultlt, Vek_Matrix33, vek_mat33_rmultlt33_s, Vek_Matrix33_f, vek_mat33f_rmultlt33_s)                         \
    X(rmultltI, Vek_Matrix33, vek_mat33_rmultlt33I_s, Vek_Matrix33_f, vek_mat33f_rmultlt33I_s)                      \
    X(rmultltT, Vek_Matrix33, vek_mat33_rmultlt33T_s, Vek_Matrix33_f, vek_mat33f_rmultlt33T_s)                      \
    X(rmultltIT, Vek_Matrix33, vek_mat33_rmultlt33IT_s, Vek_Matrix33_f, vek_mat33f_rmultlt33IT_s)                   \
    X(sumsqr, Vek_Matrix33, vek_mat33_sumsqr_s, Vek_Matrix33_f, vek_mat33f_sumsqr_s)                                \
    X(Fnorm, Vek_Matrix33, vek_mat33_Fnorm_s, Vek_Matrix33_f, vek_mat33f_Fnorm_s)                                   \
    X(fprint, Vek_Matrix33, vek_mat33_fprint, Vek_Matrix33_f, vek_mat33f_fprint)                                    \
    X(print, Vek_Matrix33, vek_mat33_print, Vek_Matrix33_f, vek_mat33f_print)                                       \
    X(fscanf, Vek_Matrix33, vek_mat33_fscanf, Vek_Matrix33_f, vek_mat33f_fscanf)                                    \
    X(m33_fill, Vek_Matrix33, vek_mat33_fill_s, Vek_Matrix33_f, vek_mat33f_fill_s)                                  \
    X(m33_multv2h_q, Vek_Matrix33, vek_mat33_multv2h_q, Vek_Matrix33_f, vek_mat33f_multv2h_q)                       \
    X(m33_multv2h_s, Vek_Matrix33, vek_mat33_multv2h_s, Vek_Matrix33_f, vek_mat33f_multv2h_s)                       \
    X(m33_cross, Vek_Matrix33, vek_mat33_cross_s, Vek_Matrix33_f, vek_mat33f_cross_s)                               \
    X(m33_tpose_i, Vek_Matrix33, vek_mat33_tpose_i, Vek_Matrix33_f, vek_mat33f_tpose_i)                             \
    X(m33_invert_q, Vek_Matrix33, vek_mat33_invert_q, Vek_Matrix33_f, vek_mat33f_invert_q)                          \
    X(m33_invert_s, Vek_Matrix33, vek_mat33_invert_s, Vek_Matrix33_f, vek_mat33f_invert_s)                          \
    X(m33_adjoint_q, Vek_Matrix33, vek_mat33_adjoint_q, Vek_Matrix33_f, vek_mat33f_adjoint_q)                       \
    X(m33_adjoint_s, Vek_Matrix33, vek_mat33_adjoint_s, Vek_Matrix33_f, vek_mat33f_adjoint_s)                       \
    X(m33_adjointT_q, Vek_Matrix33, vek_mat33_adjointT_q, Vek_Matrix33_f, vek_mat33f_adjointT_q)                    \
    X(m33_adjointT_s, Vek_Matrix33, vek_mat33_adjointT_s, Vek_Matrix33_f, vek_mat33f_adjointT_s)                    \
    X(m33_det, Vek_Matrix33, vek_mat33_det_s, Vek_Matrix33_f, vek_mat33f_det_s)                                     \
    X(m33_trace, Vek_Matrix33, vek_mat33_trace_s, Vek_Matrix33_f, vek_mat33f_trace_s)                               \
    X(m33_get_rows_q, Vek_Matrix33, vek_mat33_get_rows_q, Vek_Matrix33_f, vek_mat33f_get_rows_q)                    \
    X(m33_get_cols_q, Vek_Matrix33, vek_mat33_get_cols_q, Vek_Matrix33_f, vek_mat33f_get_cols_q)                    \
    X(m33_get_m22tl, Vek_Matrix33, vek_mat33_get_m22tl_s, Vek_Matrix33_f, vek_mat33f_get_m22tl_s)                   \
    X(m33_get_v2tr, Vek_Matrix33, vek_mat33_get_v2tr_s, Vek_Matrix33_f, vek_mat33f_get_v2tr_s)                      \
    X(m33_get_blocks_q, Vek_Matrix33, vek_mat33_get_blocks_q, Vek_Matrix33_f, vek_mat33f_get_blocks_q)              \
    X(m33_set_blocks, Vek_Matrix33, vek_mat33_set_blocks_s, Vek_Matrix33_f, vek_mat33f_set_blocks_s)                \
    X(m33_set_cols, Vek_Matrix33, vek_mat33_set_cols_s, Vek_Matrix33_f, vek_mat33f_set_cols_s)                      \
    X(m33_set_rows, Vek_Matrix33, vek_mat33_set_rows_s, Vek_Matrix33_f, vek_mat33f_set_rows_s)

VEK_MAT33_NAMES(VEK_FIXED_DECLARE)
