// 2x2 general matrices in both precisions: the generic family's 2x2 instance, and the shape's own operations
// (text form, fill, identity, transpose, inverse, adjugate and cofactors, rows, columns, determinant, trace).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_records.h"

namespace vek_fixed {

// Inverse by adjugate over determinant: each element divided by det, the sign changed first. Every element
// of A is read before B is written, so B may be A. A determinant of exactly zero stores
// VEK_ERR_SINGULAR_MATRIX through `error` when given, otherwise clears the trace and registers it; B is
// then untouched.
template <class M> M* mat22_invert(const M& a, M* b, int* error) {
    using S = ScalarOf<M>;
    const S xx = a.xx, xy = a.xy, yx = a.yx, yy = a.yy;
    const S det = xx * yy - yx * xy;
    if (det == S(0)) {
        report_failure(error, VEK_ERR_SINGULAR_MATRIX, by_precision<M>("vek_mat22_invert", "vek_mat22f_invert_q"),
                       shape_module<M, Reading::general>(), __LINE__);
        return nullptr;
    }
    b->xx = yy / det;
    b->xy = -xy / det;
    b->yx = -yx / det;
    b->yy = xx / det;
    return b;
}

} // namespace vek_fixed

// Shape families of the 2x2 general matrix (R is Vek_Matrix22 or its twin).
#define VEK_FIXED_DECL_m22_fill(R, name) \
    inline R name(VEK_FIXED_S(R) xx, VEK_FIXED_S(R) xy, VEK_FIXED_S(R) yx, VEK_FIXED_S(R) yy) { return R{xx, xy, yx, yy}; }
#define VEK_FIXED_DEF_m22_fill(R, name)
#define VEK_FIXED_DECL_m22_ident(R, name) inline R name(void) { return R{1, 0, 0, 1}; }
#define VEK_FIXED_DEF_m22_ident(R, name)
#define VEK_FIXED_DECL_m22_tpose_i(R, name) \
    inline R* name(R* a) {                   \
        const VEK_FIXED_S(R) xy = a->xy;     \
        a->xy = a->yx;                       \
        a->yx = xy;                          \
        return a;                            \
    }
#define VEK_FIXED_DEF_m22_tpose_i(R, name)
#define VEK_FIXED_DECL_m22_tpose_s(R, name) inline R name(const R* a) { return R{a->xx, a->yx, a->xy, a->yy}; }
#define VEK_FIXED_DEF_m22_tpose_s(R, name)
#define VEK_FIXED_DECL_m22_invert(R, name) R* name(const R* a, R* b, int* error);
#define VEK_FIXED_DEF_m22_invert(R, name) \
    R* name(const R* a, R* b, int* error) { return vek_fixed::mat22_invert(*a, b, error); }
// The zero matrix when A is singular (the inversion has registered the error).
#define VEK_FIXED_DECL_m22_invert_s(R, name) \
    inline R name(const R* a) { return vek_fixed::value_or_zero(*a, vek_fixed::mat22_invert<R>); }
#define VEK_FIXED_DEF_m22_invert_s(R, name)
// Adjugate and cofactor matrix; formed whole before B is written, so even a B that is A comes out right.
#define VEK_FIXED_DECL_m22_adjoint_s(R, name) inline R name(const R* a) { return R{a->yy, -a->xy, -a->yx, a->xx}; }
#define VEK_FIXED_DEF_m22_adjoint_s(R, name)
#define VEK_FIXED_DECL_m22_adjointT_s(R, name) inline R name(const R* a) { return R{a->yy, -a->yx, -a->xy, a->xx}; }
#define VEK_FIXED_DEF_m22_adjointT_s(R, name)
#define VEK_FIXED_DECL_m22_adjoint_q(R, name) \
    inline R* name(const R* a, R* b) {         \
        *b = R{a->yy, -a->xy, -a->yx, a->xx};  \
        return b;                              \
    }
#define VEK_FIXED_DEF_m22_adjoint_q(R, name)
#define VEK_FIXED_DECL_m22_adjointT_q(R, name) \
    inline R* name(const R* a, R* b) {          \
        *b = R{a->yy, -a->yx, -a->xy, a->xx};   \
        return b;                               \
    }
#define VEK_FIXED_DEF_m22_adjointT_q(R, name)
#define VEK_FIXED_DECL_m22_get_rows_q(R, name)                         \
    inline void name(const R* a, vek_fixed::Vec2Of<R>* r0, vek_fixed::Vec2Of<R>* r1) { \
        const R m = *a;                                                \
        *r0 = {m.xx, m.xy};                                            \
        *r1 = {m.yx, m.yy};                                            \
    }
#define VEK_FIXED_DEF_m22_get_rows_q(R, name)
#define VEK_FIXED_DECL_m22_get_cols_q(R, name)                         \
    inline void name(const R* a, vek_fixed::Vec2Of<R>* c0, vek_fixed::Vec2Of<R>* c1) { \
        const R m = *a;                                                \
        *c0 = {m.xx, m.yx};                                            \
        *c1 = {m.xy, m.yy};                                            \
    }
#define VEK_FIXED_DEF_m22_get_cols_q(R, name)
#define VEK_FIXED_DECL_m22_addT_self_sym(R, name)                                    \
    inline vek_fixed::Packed2Of<R> name(const R* a) {                    \
        return {VEK_FIXED_S(R)(2) * a->xx, a->xy + a->yx, VEK_FIXED_S(R)(2) * a->yy}; \
    }
#define VEK_FIXED_DEF_m22_addT_self_sym(R, name)
#define VEK_FIXED_DECL_m22_det(R, name) inline VEK_FIXED_S(R) name(const R* a) { return a->xx * a->yy - a->xy * a->yx; }
#define VEK_FIXED_DEF_m22_det(R, name)
#define VEK_FIXED_DECL_m22_trace(R, name) inline VEK_FIXED_S(R) name(const R* a) { return a->xx + a->yy; }
#define VEK_FIXED_DEF_m22_trace(R, name)

// X(family, Vek_Matrix22, double name, Vek_Matrix22_f, float name)
#define VEK_MAT22_NAMES(X)                                                                                      \
    X(fprint, Vek_Matrix22, vek_mat22_fprint, Vek_Matrix22_f, vek_mat22f_fprint)                                \
    X(print, Vek_Matrix22, vek_mat22_print, Vek_Matrix22_f, vek_mat22f_print)                                   \
    X(fscanf, Vek_Matrix22, vek_mat22_fscanf, Vek_Matrix22_f, vek_mat22f_fscanf)                                \
    X(m22_fill, Vek_Matrix22, vek_mat22_fill_s, Vek_Matrix22_f, vek_mat22f_fill_s)                              \
    X(m22_ident, Vek_Matrix22, vek_mat22_ident_s, Vek_Matrix22_f, vek_mat22f_ident_s)                           \
    X(m22_tpose_i, Vek_Matrix22, vek_mat22_tpose_i, Vek_Matrix22_f, vek_mat22f_tpose_i)                         \
    X(m22_tpose_s, Vek_Matrix22, vek_mat22_tpose_s, Vek_Matrix22_f, vek_mat22f_tpose_s)                         \
    X(m22_invert, Vek_Matrix22, vek_mat22_invert, Vek_Matrix22_f, vek_mat22f_invert_q)                          \
    X(m22_invert_s, Vek_Matrix22, vek_mat22_invert_s, Vek_Matrix22_f, vek_mat22f_invert_s)                      \
    X(m22_adjoint_q, Vek_Matrix22, vek_mat22_adjoint_q, Vek_Matrix22_f, vek_mat22f_adjoint_q)                   \
    X(m22_adjointT_q, Vek_Matrix22, vek_mat22_adjointT_q, Vek_Matrix22_f, vek_mat22f_adjointT_q)                \
    X(m22_adjoint_s, Vek_Matrix22, vek_mat22_adjoint_s, Vek_Matrix22_f, vek_mat22f_adjoint_s)                   \
    X(m22_adjointT_s, Vek_Matrix22, vek_mat22_adjointT_s, Vek_Matrix22_f, vek_mat22f_adjointT_s)                \
    X(m22_get_rows_q, Vek_Matrix22, vek_mat22_get_rows_q, Vek_Matrix22_f, vek_mat22f_get_rows_q)                \
    X(m22_get_cols_q, Vek_Matrix22, vek_mat22_get_cols_q, Vek_Matrix22_f, vek_mat22f_get_cols_q)                \
    X(m22_addT_self_sym, Vek_Matrix22, vek_mat22_addT_self_sym_s, Vek_Matrix22_f, vek_mat22f_addT_self_sym_s)   \
    X(m22_det, Vek_Matrix22, vek_mat22_det_s, Vek_Matrix22_f, vek_mat22f_det_s)                                 \
    X(m22_trace, Vek_Matrix22, vek_mat22_trace_s, Vek_Matrix22_f, vek_mat22f_trace_s)                           \
    X(fwrite, Vek_Matrix22, vek_mat22_fwrite, Vek_Matrix22_f, vek_mat22f_fwrite)                                \
    X(fread, Vek_Matrix22, vek_mat22_fread, Vek_Matrix22_f, vek_mat22f_fread)                                   \
    X(zero, Vek_Matrix22, vek_mat22_zero_s, Vek_Matrix22_f, vek_mat22f_zero_s)                                  \
    X(copy, Vek_Matrix22, vek_mat22_copy_s, Vek_Matrix22_f, vek_mat22f_copy_s)                                  \
    X(scale, Vek_Matrix22, vek_mat22_scale_s, Vek_Matrix22_f, vek_mat22f_scale_s)                               \
    X(divide, Vek_Matrix22, vek_mat22_divide_s, Vek_Matrix22_f, vek_mat22f_divide_s)                            \
    X(negate, Vek_Matrix22, vek_mat22_negate_s, Vek_Matrix22_f, vek_mat22f_negate_s)                            \
    X(unit_q, Vek_Matrix22, vek_mat22_unit_q, Vek_Matrix22_f, vek_mat22f_unit_q)                                \
    X(unit_s, Vek_Matrix22, vek_mat22_unit_s, Vek_Matrix22_f, vek_mat22f_unit_s)                                \
    X(add, Vek_Matrix22, vek_mat22_add_s, Vek_Matrix22_f, vek_mat22f_add_s)                                     \
    X(sub, Vek_Matrix22, vek_mat22_sub_s, Vek_Matrix22_f, vek_mat22f_sub_s)                                     \
    X(outer, Vek_Matrix22, vek_vec2_outer_s, Vek_Matrix22_f, vek_vec2f_outer_s)                                 \
    X(multv, Vek_Matrix22, vek_mat22_multv2_s, Vek_Matrix22_f, vek_mat22f_multv2_s)                             \
    X(multvT, Vek_Matrix22, vek_mat22T_multv2_s, Vek_Matrix22_f, vek_mat22Tf_multv2_s)                          \
    X(lmultT, Vek_Matrix22, vek_mat22_lmult22T_s, Vek_Matrix22_f, vek_mat22f_lmult22T_s)                        \
    X(rmult, Vek_Matrix22, vek_mat22_rmult22_s, Vek_Matrix22_f, vek_mat22f_rmult22_s)                           \
    X(rmultT, Vek_Matrix22, vek_mat22_rmult22T_s, Vek_Matrix22_f, vek_mat22f_rmult22T_s)                        \
    X(lmultT_sym, Vek_Matrix22, vek_mat22_lmult22T_sym_s, Vek_Matrix22_f, vek_mat22f_lmult22T_sym_s)            \
    X(rmultT_sym, Vek_Matrix22, vek_mat22_rmult22T_sym_s, Vek_Matrix22_f, vek_mat22f_rmult22T_sym_s)            \
    X(lmultT_self_sym, Vek_Matrix22, vek_mat22_lmultT_self_sym_s, Vek_Matrix22_f, vek_mat22f_lmultT_self_sym_s) \
    X(rmultT_self_sym, Vek_Matrix22, vek_mat22_rmultT_self_sym_s, Vek_Matrix22_f, vek_mat22f_rmultT_self_sym_s) \
    X(lmultsym, Vek_Matrix22, vek_mat22_lmultsym22_s, Vek_Matrix22_f, vek_mat22f_lmultsym22_s)                  \
    X(rmultsym, Vek_Matrix22, vek_mat22_rmultsym22_s, Vek_Matrix22_f, vek_mat22f_rmultsym22_s)                  \
    X(tsandwich_sym, Vek_Matrix22, vek_mat22_tsandwich_sym22_s, Vek_Matrix22_f, vek_mat22f_tsandwich_sym22_s)   \
    X(sandwich_sym, Vek_Matrix22, vek_mat22_sandwich_sym22_s, Vek_Matrix22_f, vek_mat22f_sandwich_sym22_s)      \
    X(lmultlt, Vek_Matrix22, vek_mat22_lmultlt22_s, Vek_Matrix22_f, vek_mat22f_lmultlt22_s)                     \
    X(lmultltI, Vek_Matrix22, vek_mat22_lmultlt22I_s, Vek_Matrix22_f, vek_mat22f_lmultlt22I_s)                  \
    X(lmultltT, Vek_Matrix22, vek_mat22_lmultlt22T_s, Vek_Matrix22_f, vek_mat22f_lmultlt22T_s)                  \
    X(lmultltIT, Vek_Matrix22, vek_mat22_lmultlt22IT_s, Vek_Matrix22_f, vek_mat22f_lmultlt22IT_s)               \
    X(rmultlt, Vek_Matrix22, vek_mat22_rmultlt22_s, Vek_Matrix22_f, vek_mat22f_rmultlt22_s)                     \
    X(rmultltI, Vek_Matrix22, vek_mat22_rmultlt22I_s, Vek_Matrix22_f, vek_mat22f_rmultlt22I_s)                  \
    X(rmultltT, Vek_Matrix22, vek_mat22_rmultlt22T_s, Vek_Matrix22_f, vek_mat22f_rmultlt22T_s)                  \
    X(rmultltIT, Vek_Matrix22, vek_mat22_rmultlt22IT_s, Vek_Matrix22_f, vek_mat22f_rmultlt22IT_s)               \
    X(sumsqr, Vek_Matrix22, vek_mat22_sumsqr_s, Vek_Matrix22_f, vek_mat22f_sumsqr_s)                            \
    X(Fnorm, Vek_Matrix22, vek_mat22_Fnorm_s, Vek_Matrix22_f, vek_mat22f_Fnorm_s)

VEK_MAT22_NAMES(VEK_FIXED_DECLARE)
