// Packed 3x3 matrices (Vek_SquMatrix33 and twin) read as symmetric or lower-triangular: text forms, fill,
// blocks, Cholesky factor, inverses, determinant and trace, products with 3-vectors, the generic family's
// instances for both readings, and the full 3x3 identity, transpose and symmetric sum A + A^T.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_records.h"

namespace vek_fixed {

// S = L L^T. Every element of S is read before its place in L is written, so L may be S. A pivot that is not
// positive (a NaN passes) fails with VEK_ERR_NOT_POSITIVE_DEFINITE, leaving the elements computed so far.
template <class P> P* symmat33_cholesky(const P& s, P* l, int* error) {
    using S = ScalarOf<P>;
    const char* name = by_precision<P>("vek_symmat33_cholesky", "vek_symmat33f_cholesky");
    const char* module = shape_module<P, Reading::symmetric>();
    if (s.xx <= S(0)) {
        report_failure(error, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
        return nullptr;
    }
    l->xx = root(s.xx);
    l->yx = s.yx / l->xx;
    S t = s.yy - l->yx * l->yx;
    if (t <= S(0)) {
        report_failure(error, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
        return nullptr;
    }
    l->yy = root(t);
    l->zx = s.zx / l->xx;
    l->zy = (s.zy - l->yx * l->zx) / l->yy;
    t = (s.zz - l->zx * l->zx) - l->zy * l->zy;
    if (t <= S(0)) {
        report_failure(error, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
        return nullptr;
    }
    l->zz = root(t);
    return l;
}

// S^-1 by cofactors; a determinant of exactly zero fails with VEK_ERR_SINGULAR_MATRIX, B untouched.
template <class P> P* symmat33_invert(const P& src, P* b, int* error) {
    using S = ScalarOf<P>;
    const P s = src; // b may be the source
    const S c0 = s.yy * s.zz - s.zy * s.zy, c1 = s.zy * s.zx - s.yx * s.zz, c2 = s.yx * s.zy - s.yy * s.zx;
    const S det = (s.xx * c0 + s.yx * c1) + s.zx * c2;
    if (det == S(0)) {
        report_failure(error, VEK_ERR_SINGULAR_MATRIX, by_precision<P>("vek_symmat33_invert", "vek_symmat33f_invert"),
                       shape_module<P, Reading::symmetric>(), __LINE__);
        return nullptr;
    }
    b->xx = c0 / det;
    b->yx = c1 / det;
    b->yy = (s.zz * s.xx - s.zx * s.zx) / det;
    b->zx = c2 / det;
    b->zy = (s.zx * s.yx - s.zy * s.xx) / det;
    b->zz = (s.xx * s.yy - s.yx * s.yx) / det;
    return b;
}

// L^-1; a diagonal element of exactly zero fails with VEK_ERR_SINGULAR_MATRIX, M untouched. Each element of
// L is read before its place in M is written, so M may be L.
template <class P> P* ltmat33_invert(const P& l, P* m, int* error) {
    using S = ScalarOf<P>;
    if (l.xx == S(0) || l.yy == S(0) || l.zz == S(0)) {
        report_failure(error, VEK_ERR_SINGULAR_MATRIX, by_precision<P>("vek_ltmat33_invert", "vek_ltmat33f_invert"),
                       shape_module<P, Reading::lower>(), __LINE__);
        return nullptr;
    }
    m->xx = S(1) / l.xx;
    m->yx = (-l.yx * m->xx) / l.yy;
    m->yy = S(1) / l.yy;
    m->zx = -(l.zx * m->xx + l.zy * m->yx) / l.zz;
    m->zy = (-l.zy * m->yy) / l.zz;
    m->zz = S(1) / l.zz;
    return m;
}

template <class P> inline ScalarOf<P> symmat33_det(const P& s) {
    return (s.xx * (s.yy * s.zz - s.zy * s.zy) + s.yx * (s.zy * s.zx - s.zz * s.yx)) +
           s.zx * (s.yx * s.zy - s.zx * s.yy);
}

} // namespace vek_fixed

// Families of both readings; R is Vek_SquMatrix33 or its twin unless said otherwise.
#define VEK_FIXED_DECL_p33_fill(R, name)                                                                   \
    inline R name(VEK_FIXED_S(R) xx, VEK_FIXED_S(R) yx, VEK_FIXED_S(R) yy, VEK_FIXED_S(R) zx, VEK_FIXED_S(R) zy, \
                  VEK_FIXED_S(R) zz) {                                                                     \
        return R{xx, yx, yy, zx, zy, zz};                                                                  \
    }
#define VEK_FIXED_DEF_p33_fill(R, name)
#define VEK_FIXED_DECL_p33_ident(R, name) \
    inline R name(void) { return R{1, 0, 1, 0, 0, 1}; }
#define VEK_FIXED_DEF_p33_ident(R, name)
// Null destinations are skipped.
#define VEK_FIXED_DECL_p33_get_blocks_q(R, name)                                                               \
    inline void name(const R* p, vek_fixed::Packed2Of<R>* block, vek_fixed::Vec2Of<R>* v, VEK_FIXED_S(R)* s) { \
        const R t = *p;                                                                                        \
        if (block) *block = {t.xx, t.yx, t.yy};                                                                \
        if (v) *v = {t.zx, t.zy};                                                                              \
        if (s) *s = t.zz;                                                                                      \
    }
#define VEK_FIXED_DEF_p33_get_blocks_q(R, name)
// A null vector stands for (0, 0).
#define VEK_FIXED_DECL_p33_set_blocks(R, name)                                                                  \
    inline R name(const vek_fixed::Packed2Of<R>* block, const vek_fixed::Vec2Of<R>* v, VEK_FIXED_S(R) s) {     \
        const vek_fixed::Vec2Of<R> w = v ? *v : vek_fixed::Vec2Of<R>{};                                         \
        return R{block->xx, block->yx, block->yy, w.x, w.y, s};                                                 \
    }
#define VEK_FIXED_DEF_p33_set_blocks(R, name)
#define VEK_FIXED_DECL_p33_trace(R, name) inline VEK_FIXED_S(R) name(const R* p) { return (p->xx + p->yy) + p->zz; }
#define VEK_FIXED_DEF_p33_trace(R, name)

#define VEK_FIXED_DECL_sym33_cholesky(R, name) R* name(const R* s, R* l, int* error);
#define VEK_FIXED_DEF_sym33_cholesky(R, name) \
    R* name(const R* s, R* l, int* error) { return vek_fixed::symmat33_cholesky(*s, l, error); }
#define VEK_FIXED_DECL_sym33_cholesky_s(R, name) \
    inline R name(const R* s) { return vek_fixed::value_or_zero(*s, vek_fixed::symmat33_cholesky<R>); }
#define VEK_FIXED_DEF_sym33_cholesky_s(R, name)
#define VEK_FIXED_DECL_sym33_invert(R, name) R* name(const R* s, R* b, int* error);
#define VEK_FIXED_DEF_sym33_invert(R, name) \
    R* name(const R* s, R* b, int* error) { return vek_fixed::symmat33_invert(*s, b, error); }
#define VEK_FIXED_DECL_sym33_invert_s(R, name) \
    inline R name(const R* s) { return vek_fixed::value_or_zero(*s, vek_fixed::symmat33_invert<R>); }
#define VEK_FIXED_DEF_sym33_invert_s(R, name)
#define VEK_FIXED_DECL_sym33_det(R, name) inline VEK_FIXED_S(R) name(const R* s) { return vek_fixed::symmat33_det(*s); }
#define VEK_FIXED_DEF_sym33_det(R, name)
#define VEK_FIXED_DECL_lt33_invert(R, name) R* name(const R* l, R* m, int* error);
#define VEK_FIXED_DEF_lt33_invert(R, name) \
    R* name(const R* l, R* m, int* error) { return vek_fixed::ltmat33_invert(*l, m, error); }
#define VEK_FIXED_DECL_lt33_invert_s(R, name) \
    inline R name(const R* l) { return vek_fixed::value_or_zero(*l, vek_fixed::ltmat33_invert<R>); }
#define VEK_FIXED_DEF_lt33_invert_s(R, name)
#define VEK_FIXED_DECL_lt33_det(R, name) inline VEK_FIXED_S(R) name(const R* l) { return (l->xx * l->yy) * l->zz; }
#define VEK_FIXED_DEF_lt33_det(R, name)
#define VEK_FIXED_DECL_m33_from_sym33_q(R, name)                                                                \
    inline vek_fixed::Mat33Of<R>* name(const R* s, vek_fixed::Mat33Of<R>* a) {                                  \
        const R t = *s;                                                                                         \
        *a = {t.xx, t.yx, t.zx, t.yx, t.yy, t.zy, t.zx, t.zy, t.zz};                                            \
        return a;                                                                                               \
    }
#define VEK_FIXED_DEF_m33_from_sym33_q(R, name)
#define VEK_FIXED_DECL_m33_from_sym33_s(R, name)                                                                \
    inline vek_fixed::Mat33Of<R> name(const R* s) {                                                             \
        return {s->xx, s->yx, s->zx, s->yx, s->yy, s->zy, s->zx, s->zy, s->zz};                                 \
    }
#define VEK_FIXED_DEF_m33_from_sym33_s(R, name)
// p p^T packed (R the packed result).
#define VEK_FIXED_DECL_vec3_outer_sym(R, name)                                                                  \
    inline R name(const vek_fixed::Vec3Of<R>* p) {                                                              \
        return R{p->x * p->x, p->y * p->x, p->y * p->y, p->z * p->x, p->z * p->y, p->z * p->z};                 \
    }
#define VEK_FIXED_DEF_vec3_outer_sym(R, name)
// Full 3x3 matrices (R is Vek_Matrix33 or its twin).
#define VEK_FIXED_DECL_m33_ident(R, name) inline R name(void) { return R{1, 0, 0, 0, 1, 0, 0, 0, 1}; }
#define VEK_FIXED_DEF_m33_ident(R, name)
#define VEK_FIXED_DECL_m33_tpose_s(R, name) \
    inline R name(const R* a) { return R{a->xx, a->yx, a->zx, a->xy, a->yy, a->zy, a->xz, a->yz, a->zz}; }
#define VEK_FIXED_DEF_m33_tpose_s(R, name)
#define VEK_FIXED_DECL_m33_addT_self_sym(R, name)                                                               \
    inline vek_fixed::Packed3Of<R> name(const R* a) {                                                           \
        const VEK_FIXED_S(R) two = 2;                                                                           \
        return {two * a->xx, a->xy + a->yx, two * a->yy, a->xz + a->zx, a->yz + a->zy, two * a->zz};            \
    }
#define VEK_FIXED_DEF_m33_addT_self_sym(R, name)

// X(family, double record, double name, float record, float name)
#define VEK_SQUMAT33_NAMES(X)                                                                                        \
    X(sym_fprint, Vek_SquMatrix33, vek_symmat33_fprint, Vek_SquMatrix33_f, vek_symmat33f_fprint)                     \
    X(sym_print, Vek_SquMatrix33, vek_symmat33_print, Vek_SquMatrix33_f, vek_symmat33f_print)                        \
    X(sym_fscanf, Vek_SquMatrix33, vek_symmat33_fscanf, Vek_SquMatrix33_f, vek_symmat33f_fscanf)                     \
    X(p33_fill, Vek_SquMatrix33, vek_symmat33_fill_s, Vek_SquMatrix33_f, vek_symmat33f_fill_s)                       \
    X(sym33_cholesky, Vek_SquMatrix33, vek_symmat33_cholesky, Vek_SquMatrix33_f, vek_symmat33f_cholesky)             \
    X(sym33_invert, Vek_SquMatrix33, vek_symmat33_invert, Vek_SquMatrix33_f, vek_symmat33f_invert)                   \
    X(p33_get_blocks_q, Vek_SquMatrix33, vek_symmat33_get_blocks_q, Vek_SquMatrix33_f, vek_symmat33f_get_blocks_q)   \
    X(p33_set_blocks, Vek_SquMatrix33, vek_symmat33_set_blocks_s, Vek_SquMatrix33_f, vek_symmat33f_set_blocks_s)     \
    X(m33_from_sym33_q, Vek_SquMatrix33, vek_mat33_from_symmat33_q, Vek_SquMatrix33_f, vek_mat33f_from_symmat33f_q)  \
    X(m33_from_sym33_s, Vek_SquMatrix33, vek_mat33_from_symmat33_s, Vek_SquMatrix33_f, vek_mat33f_from_symmat33f_s)  \
    X(sym33_det, Vek_SquMatrix33, vek_symmat33_det_s, Vek_SquMatrix33_f, vek_symmat33f_det_s)                        \
    X(p33_trace, Vek_SquMatrix33, vek_symmat33_trace_s, Vek_SquMatrix33_f, vek_symmat33f_trace_s)                    \
    X(sym_multv, Vek_SquMatrix33, vek_symmat33_multv3_s, Vek_SquMatrix33_f, vek_symmat33f_multv3_s)                  \
    X(lt_fprint, Vek_SquMatrix33, vek_ltmat33_fprint, Vek_SquMatrix33_f, vek_ltmat33f_fprint)                        \
    X(ltT_fprint, Vek_SquMatrix33, vek_ltmat33T_fprint, Vek_SquMatrix33_f, vek_ltmat33Tf_fprint)                     \
    X(lt_print, Vek_SquMatrix33, vek_ltmat33_print, Vek_SquMatrix33_f, vek_ltmat33f_print)                           \
    X(ltT_print, Vek_SquMatrix33, vek_ltmat33T_print, Vek_SquMatrix33_f, vek_ltmat33Tf_print)                        \
    X(lt_fscanf, Vek_SquMatrix33, vek_ltmat33_fscanf, Vek_SquMatrix33_f, vek_ltmat33f_fscanf)                        \
    X(ltT_fscanf, Vek_SquMatrix33, vek_ltmat33T_fscanf, Vek_SquMatrix33_f, vek_ltmat33Tf_fscanf)                     \
    X(p33_fill, Vek_SquMatrix33, vek_ltmat33_fill_s, Vek_SquMatrix33_f, vek_ltmat33f_fill_s)                         \
    X(p33_ident, Vek_SquMatrix33, vek_ltmat33_ident_s, Vek_SquMatrix33_f, vek_ltmat33f_ident_s)                      \
    X(lt33_invert, Vek_SquMatrix33, vek_ltmat33_invert, Vek_SquMatrix33_f, vek_ltmat33f_invert)                      \
    X(lt33_invert_s, Vek_SquMatrix33, vek_ltmat33_invert_s, Vek_SquMatrix33_f, vek_ltmat33f_invert_s)                \
    X(p33_get_blocks_q, Vek_SquMatrix33, vek_ltmat33_get_blocks_q, Vek_SquMatrix33_f, vek_ltmat33f_get_blocks_q)     \
    X(p33_set_blocks, Vek_SquMatrix33, vek_ltmat33_set_blocks_s, Vek_SquMatrix33_f, vek_ltmat33f_set_blocks_s)       \
    X(lt33_det, Vek_SquMatrix33, vek_ltmat33_det_s, Vek_SquMatrix33_f, vek_ltmat33f_det_s)                           \
    X(p33_trace, Vek_SquMatrix33, vek_ltmat33_trace_s, Vek_SquMatrix33_f, vek_ltmat33f_trace_s)                      \
    X(lt_multv, Vek_SquMatrix33, vek_ltmat33_multv3_s, Vek_SquMatrix33_f, vek_ltmat33f_multv3_s)                     \
    X(ltT_multv, Vek_SquMatrix33, vek_ltmat33T_multv3_s, Vek_SquMatrix33_f, vek_ltmat33Tf_multv3_s)                  \
    X(ltI_multv, Vek_SquMatrix33, vek_ltmat33I_multv3_s, Vek_SquMatrix33_f, vek_ltmat33If_multv3_s)                  \
    X(ltIT_multv, Vek_SquMatrix33, vek_ltmat33IT_multv3_s, Vek_SquMatrix33_f, vek_ltmat33ITf_multv3_s)               \
    X(lt_lmultT_self_sym, Vek_SquMatrix33, vek_ltmat33_lmultT_self_sym_s, Vek_SquMatrix33_f,                         \
      vek_ltmat33f_lmultT_self_sym_s)                                                                                \
    X(lt_rmultT_self_sym, Vek_SquMatrix33, vek_ltmat33_rmultT_self_sym_s, Vek_SquMatrix33_f,                         \
      vek_ltmat33f_rmultT_self_sym_s)                                                                                \
    X(m33_ident, Vek_Matrix33, vek_mat33_ident_s, Vek_Matrix33_f, vek_mat33f_ident_s)                                \
    X(m33_tpose_s, Vek_Matrix33, vek_mat33_tpose_s, Vek_Matrix33_f, vek_mat33f_tpose_s)                              \
    X(m33_addT_self_sym, Vek_Matrix33, vek_mat33_addT_self_sym_s, Vek_Matrix33_f, vek_mat33f_addT_self_sym_s)        \
    X(vec3_outer_sym, Vek_SquMatrix33, vek_vec3_outer_sym_s, Vek_SquMatrix33_f, vek_vec3f_outer_sym_s)               \
    X(p33_ident, Vek_SquMatrix33, vek_symmat33_ident_s, Vek_SquMatrix33_f, vek_symmat33f_ident_s)                    \
    X(sym33_cholesky_s, Vek_SquMatrix33, vek_symmat33_cholesky_s, Vek_SquMatrix33_f, vek_symmat33f_cholesky_s)       \
    X(sym33_invert_s, Vek_SquMatrix33, vek_symmat33_invert_s, Vek_SquMatrix33_f, vek_symmat33f_invert_s)             \
    X(fwrite, Vek_SquMatrix33, vek_symmat33_fwrite, Vek_SquMatrix33_f, vek_symmat33f_fwrite)                         \
    X(fread, Vek_SquMatrix33, vek_symmat33_fread, Vek_SquMatrix33_f, vek_symmat33f_fread)                            \
    X(zero, Vek_SquMatrix33, vek_symmat33_zero_s, Vek_SquMatrix33_f, vek_symmat33f_zero_s)                           \
    X(copy, Vek_SquMatrix33, vek_symmat33_copy_s, Vek_SquMatrix33_f, vek_symmat33f_copy_s)                           \
    X(scale, Vek_SquMatrix33, vek_symmat33_scale_s, Vek_SquMatrix33_f, vek_symmat33f_scale_s)                        \
    X(divide, Vek_SquMatrix33, vek_symmat33_divide_s, Vek_SquMatrix33_f, vek_symmat33f_divide_s)                     \
    X(negate, Vek_SquMatrix33, vek_symmat33_negate_s, Vek_SquMatrix33_f, vek_symmat33f_negate_s)                     \
    X(sym_unit_q, Vek_SquMatrix33, vek_symmat33_unit_q, Vek_SquMatrix33_f, vek_symmat33f_unit_q)                     \
    X(sym_unit_s, Vek_SquMatrix33, vek_symmat33_unit_s, Vek_SquMatrix33_f, vek_symmat33f_unit_s)                     \
    X(add, Vek_SquMatrix33, vek_symmat33_add_s, Vek_SquMatrix33_f, vek_symmat33f_add_s)                              \
    X(sub, Vek_SquMatrix33, vek_symmat33_sub_s, Vek_SquMatrix33_f, vek_symmat33f_sub_s)                              \
    X(sym_sumsqr, Vek_SquMatrix33, vek_symmat33_sumsqr_s, Vek_SquMatrix33_f, vek_symmat33f_sumsqr_s)                 \
    X(sym_Fnorm, Vek_SquMatrix33, vek_symmat33_Fnorm_s, Vek_SquMatrix33_f, vek_symmat33f_Fnorm_s)                    \
    X(fwrite, Vek_SquMatrix33, vek_ltmat33_fwrite, Vek_SquMatrix33_f, vek_ltmat33f_fwrite)                           \
    X(fread, Vek_SquMatrix33, vek_ltmat33_fread, Vek_SquMatrix33_f, vek_ltmat33f_fread)                              \
    X(zero, Vek_SquMatrix33, vek_ltmat33_zero_s, Vek_SquMatrix33_f, vek_ltmat33f_zero_s)                             \
    X(copy, Vek_SquMatrix33, vek_ltmat33_copy_s, Vek_SquMatrix33_f, vek_ltmat33f_copy_s)                             \
    X(scale, Vek_SquMatrix33, vek_ltmat33_scale_s, Vek_SquMatrix33_f, vek_ltmat33f_scale_s)                          \
    X(divide, Vek_SquMatrix33, vek_ltmat33_divide_s, Vek_SquMatrix33_f, vek_ltmat33f_divide_s)                       \
    X(negate, Vek_SquMatrix33, vek_ltmat33_negate_s, Vek_SquMatrix33_f, vek_ltmat33f_negate_s)                       \
    X(unit_q, Vek_SquMatrix33, vek_ltmat33_unit_q, Vek_SquMatrix33_f, vek_ltmat33f_unit_q)                           \
    X(unit_s, Vek_SquMatrix33, vek_ltmat33_unit_s, Vek_SquMatrix33_f, vek_ltmat33f_unit_s)                           \
    X(add, Vek_SquMatrix33, vek_ltmat33_add_s, Vek_SquMatrix33_f, vek_ltmat33f_add_s)                                \
    X(sub, Vek_SquMatrix33, vek_ltmat33_sub_s, Vek_SquMatrix33_f, vek_ltmat33f_sub_s)                                \
    X(sumsqr, Vek_SquMatrix33, vek_ltmat33_sumsqr_s, Vek_SquMatrix33_f, vek_ltmat33f_sumsqr_s)                       \
    X(Fnorm, Vek_SquMatrix33, vek_ltmat33_Fnorm_s, Vek_SquMatrix33_f, vek_ltmat33f_Fnorm_s)

VEK_SQUMAT33_NAMES(VEK_FIXED_DECLARE)
