// 2x2 general matrices in both precisions: the generic family's 2x2 instance, and the shape's own operations
// (text form, fill, identity, transpose, inverse, adjugate and cofactors, rows, columns, determinant, trace).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_square.h"
#include "vekmath/linalg/fixed_records.h"

// Shape families of the 2x2 general matrix (R is Vek_Matrix22 or its twin).
#define VEK_FIXED_DECL_m22_fill(R, name)                                                    \
    inline R name(VEK_FIXED_S(R) xx, VEK_FIXED_S(R) xy, VEK_FIXED_S(R) yx, VEK_FIXED_S(R) yy) { \
        return R{xx, xy, yx, yy};                                                               \
    }
// Empty because the inline body in the DECL macro is already the whole function. The source file
// sees this header and then expands the same table for definitions, so a body here would define
// the function twice. The macro must still exist, since a table row names one family for both
// passes.
#define VEK_FIXED_DEF_m22_fill(R, name)
// Copies the matrix to m before the first write, so both rows come from the matrix as it was on
// entry even if a destination overlaps it. For rows (1, 2) and (3, 4), r0 receives (1, 2) and r1
// receives (3, 4). Neither destination is tested for null, so the caller must supply both. If r0
// and r1 are the same pointer, the second row is what remains.
#define VEK_FIXED_DECL_m22_get_rows_q(R, name)                         \
    inline void name(const R* a, vek_fixed::Vec2Of<R>* r0, vek_fixed::Vec2Of<R>* r1) { \
        const R m = *a;                                                \
        *r0 = {m.xx, m.xy};                                            \
        *r1 = {m.yx, m.yy};                                            \
    }
// Nothing to emit for the source file: splitting into rows cannot fail and registers no error, so
// it stays inline.
#define VEK_FIXED_DEF_m22_get_rows_q(R, name)
// The local copy matters more here than for rows, because a column gathers elements from both
// rows. Take rows (1, 2) and (3, 4), with c0 laid over the first row: storing (1, 3) there turns
// xy from 2 into 3. Reading from m still gives c1 = (2, 4), where a direct read of *a would give
// (3, 4). Both destinations must be non-null.
#define VEK_FIXED_DECL_m22_get_cols_q(R, name)                         \
    inline void name(const R* a, vek_fixed::Vec2Of<R>* c0, vek_fixed::Vec2Of<R>* c1) { \
        const R m = *a;                                                \
        *c0 = {m.xx, m.yx};                                            \
        *c1 = {m.xy, m.yy};                                            \
    }
#define VEK_FIXED_DEF_m22_get_cols_q(R, name)
// For rows (1, 2) and (3, 4) this gives 1 * 4 - 2 * 3 = -2. A zero result is an ordinary return
// value: no error is registered and no tolerance is applied. When the two products nearly cancel,
// the difference keeps few correct digits, so a singular matrix with rounded elements can yield a
// small nonzero value. The elements are not converted to a wider type first, so the float version
// works from float operands. The pointer must be non-null.
#define VEK_FIXED_DECL_m22_det(R, name) inline VEK_FIXED_S(R) name(const R* a) { return a->xx * a->yy - a->xy * a->yx; }
// The determinant is complete in its inline form, so the definition pass adds nothing for either
// precision.
#define VEK_FIXED_DEF_m22_det(R, name)

// X(family, Vek_Matrix22, double name, Vek_Matrix22_f, float name)
#define VEK_MAT22_NAMES(X)                                                                                      \
    X(fprint, Vek_Matrix22, vek_mat22_fprint, Vek_Matrix22_f, vek_mat22f_fprint)                                \
    X(print, Vek_Matrix22, vek_mat22_print, Vek_Matrix22_f, vek_mat22f_print)                                   \
    X(fscanf, Vek_Matrix22, vek_mat22_fscanf, Vek_Matrix22_f, vek_mat22f_fscanf)                                \
    X(m22_fill, Vek_Matrix22, vek_mat22_fill_s, Vek_Matrix22_f, vek_mat22f_fill_s)                              \
    X(ident, Vek_Matrix22, vek_mat22_ident_s, Vek_Matrix22_f, vek_mat22f_ident_s)                               \
    X(tpose_i, Vek_Matrix22, vek_mat22_tpose_i, Vek_Matrix22_f, vek_mat22f_tpose_i)                             \
    X(tpose_s, Vek_Matrix22, vek_mat22_tpose_s, Vek_Matrix22_f, vek_mat22f_tpose_s)                             \
    X(invert, Vek_Matrix22, vek_mat22_invert, Vek_Matrix22_f, vek_mat22f_invert_q)                              \
    X(invert_s, Vek_Matrix22, vek_mat22_invert_s, Vek_Matrix22_f, vek_mat22f_invert_s)                          \
    X(adjoint_q, Vek_Matrix22, vek_mat22_adjoint_q, Vek_Matrix22_f, vek_mat22f_adjoint_q)                       \
    X(adjointT_q, Vek_Matrix22, vek_mat22_adjointT_q, Vek_Matrix22_f, vek_mat22f_adjointT_q)                    \
    X(adjoint_s, Vek_Matrix22, vek_mat22_adjoint_s, Vek_Matrix22_f, vek_mat22f_adjoint_s)                       \
    X(adjointT_s, Vek_Matrix22, vek_mat22_adjointT_s, Vek_Matrix22_f, vek_mat22f_adjointT_s)                    \
    X(m22_get_rows_q, Vek_Matrix22, vek_mat22_get_rows_q, Vek_Matrix22_f, vek_mat22f_get_rows_q)                \
    X(m22_get_cols_q, Vek_Matrix22, vek_mat22_get_cols_q, Vek_Matrix22_f, vek_mat22f_get_cols_q)                \
    X(addT_self_sym, Vek_Matrix22, vek_mat22_addT_self_sym_s, Vek_Matrix22_f, vek_mat22f_addT_self_sym_s)       \
    X(m22_det, Vek_Matrix22, vek_mat22_det_s, Vek_Matrix22_f, vek_mat22f_det_s)                                 \
    X(trace, Vek_Matrix22, vek_mat22_trace_s, Vek_Matrix22_f, vek_mat22f_trace_s)                               \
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

// Expands the table into declarations for both precisions. The family macros used by its rows must
// be defined by this point, because the expansion happens here and not where the table is written.
// The .cpp file replays the same table for definitions, which keeps the two in step: a new
// operation needs one row plus a DECL and a DEF macro for its family, even if the DEF is empty.
// Both names are spelled out in each row because they do not follow one pattern; vek_mat22_invert,
// for example, is paired with vek_mat22f_invert_q.
VEK_MAT22_NAMES(VEK_FIXED_DECLARE)
