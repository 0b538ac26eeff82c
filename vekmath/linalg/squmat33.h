// Packed 3x3 matrices (Vek_SquMatrix33 and twin) read as symmetric or lower-triangular: text forms, fill,
// blocks, Cholesky factor, inverses, determinant and trace, products with 3-vectors, the generic family's
// instances for both readings, and the full 3x3 identity, transpose and symmetric sum A + A^T.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_square.h"
#include "vekmath/linalg/fixed_records.h"

namespace vek_fixed {

// S = L L^T. Every element of S is read before its place in L is written, so L may be S. A pivot that is not
// positive (a NaN passes) fails with VEK_ERR_NOT_POSITIVE_DEFINITE, leaving the elements computed so far.
template <class P> P* symmat33_cholesky(const P& s, P* l, int* error) {
    using S = ScalarOf<P>;
    // Chosen by the element precision only; the by-value form runs this template as well, so its
    // failures carry the pointer form's name.
    const char* name = by_precision<P>("vek_symmat33_cholesky", "vek_symmat33f_cholesky");
    const char* module = shape_module<P, Reading::symmetric>();
    // The first of three pivot tests. It fails before anything is written, and past it L.xx is
    // above zero, NaN aside, so the two divisions by it further down are defined.
    if (s.xx <= S(0)) {
        report_failure(error, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
        return nullptr;
    }
    // A worked case for the steps below: S = (xx 4, yx 2, yy 5, zx 2, zy 3, zz 6) gives L.xx = 2
    // and L.yx = 2 / 2 = 1.
    l->xx = root(s.xx);
    l->yx = s.yx / l->xx;
    // The second pivot is what remains of yy once the first column's share is taken off: 5 - 1 = 4
    // in the worked case. s.yy is still unwritten here, even when l is s.
    S t = s.yy - l->yx * l->yx;
    // Zero fails along with the negatives, since it means that the leading 2x2 block is singular:
    // yy = 1 in the worked case gives 1 - 1 = 0. L.xx and L.yx are already written, so an in-place
    // caller has lost those two elements of S.
    if (t <= S(0)) {
        report_failure(error, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
        return nullptr;
    }
    // The root is taken of a t already tested, so L.yy is above zero, NaN aside, and can divide in
    // the zy step.
    l->yy = root(t);
    // zx has to come before zy, which uses L.zx. In place, this write replaces the zx of S, and
    // from here on only L.zx is read.
    l->zx = s.zx / l->xx;
    // The first column's share L.yx L.zx comes off before the division: (3 - 1 * 1) / 2 = 1 in the
    // worked case.
    l->zy = (s.zy - l->yx * l->zx) / l->yy;
    // The last pivot is zz less the squares of the two elements to its left in L, taken off one
    // after the other: 6 - 1 - 1 = 4, so L.zz = 2. Adding the squares first could round
    // differently.
    t = (s.zz - l->zx * l->zx) - l->zy * l->zy;
    // With zz = 2 in the worked case the pivot would be 2 - 1 - 1 = 0 and the matrix is refused as
    // singular. Five elements of L are written by now and only zz is untouched, so after a failure
    // in place S cannot be read back from the same record.
    if (t <= S(0)) {
        // The three failures share code, name and module; the line passed on is what tells which
        // pivot was at fault.
        report_failure(error, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
        return nullptr;
    }
    l->zz = root(t);
    // Returning l makes a non-null result the sign of success. It does not rule out NaN, which
    // passes all three tests and spreads into the elements computed from it.
    return l;
}

// Expansion along the first column, with each stored element below the diagonal standing for its
// mirror above it. The minus sign of the middle cofactor is folded into the order of its
// difference, so the three terms are simply added. It needs no factorisation and so also serves
// matrices that the Cholesky factor refuses.
template <class P> inline ScalarOf<P> symmat33_det(const P& s) {
    // For S = (4, 2, 5, 2, 3, 6) the terms are 4 * (30 - 9) = 84, 2 * (6 - 12) = -12 and 2 * (6 -
    // 10) = -8, in all 64. That is the square of 2 * 2 * 2, the product of its Cholesky factor's
    // diagonal.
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
// Nothing is left to define after the inline fill. Its arguments run along the rows of the lower
// triangle and go into the record by position, so changing the order of either the parameters or
// the record's members would compile and misplace elements.
#define VEK_FIXED_DEF_p33_fill(R, name)
// Null destinations are skipped.
#define VEK_FIXED_DECL_p33_get_blocks_q(R, name)                                                               \
    inline void name(const R* p, vek_fixed::Packed2Of<R>* block, vek_fixed::Vec2Of<R>* v, VEK_FIXED_S(R)* s) { \
        const R t = *p;                                                                                        \
        if (block) *block = {t.xx, t.yx, t.yy};                                                                \
        if (v) *v = {t.zx, t.zy};                                                                              \
        if (s) *s = t.zz;                                                                                      \
    }
// The inline body above copies *p before it writes, so a destination that lies inside *p cannot
// alter the parts still to be handed out.
#define VEK_FIXED_DEF_p33_get_blocks_q(R, name)
// A null vector stands for (0, 0).
#define VEK_FIXED_DECL_p33_set_blocks(R, name)                                                                  \
    inline R name(const vek_fixed::Packed2Of<R>* block, const vek_fixed::Vec2Of<R>* v, VEK_FIXED_S(R) s) {     \
        const vek_fixed::Vec2Of<R> w = v ? *v : vek_fixed::Vec2Of<R>{};                                         \
        return R{block->xx, block->yx, block->yy, w.x, w.y, s};                                                 \
    }
// Block, unlike the vector, is dereferenced without a test and must not be null. Block (1, 2, 3),
// vector (4, 5) and s = 6 give (1, 2, 3, 4, 5, 6), and get_blocks takes that apart into the same
// pieces; a null vector gives (1, 2, 3, 0, 0, 6).
#define VEK_FIXED_DEF_p33_set_blocks(R, name)

// A prototype alone, as the body belongs to squmat33.cpp, where the DEF macro below is expanded.
#define VEK_FIXED_DECL_sym33_cholesky(R, name) R* name(const R* s, R* l, int* error);
// s and l must both point to a matrix, since neither is tested; they may be the same one. The
// error pointer goes on to the template as it came.
#define VEK_FIXED_DEF_sym33_cholesky(R, name) \
    R* name(const R* s, R* l, int* error) { return vek_fixed::symmat33_cholesky(*s, l, error); }
// With no error pointer and a matrix for a result, this form gives its caller no direct sign of
// failure; code that must tell a refused matrix apart should call the pointer form.
#define VEK_FIXED_DECL_sym33_cholesky_s(R, name) \
    inline R name(const R* s) { return vek_fixed::value_or_zero(*s, vek_fixed::symmat33_cholesky<R>); }
#define VEK_FIXED_DEF_sym33_cholesky_s(R, name)
// The elements are multiplied unscaled, three to a term, so large or tiny matrices can overflow or
// underflow here even where their elements are ordinary doubles.
#define VEK_FIXED_DECL_sym33_det(R, name) inline VEK_FIXED_S(R) name(const R* s) { return vek_fixed::symmat33_det(*s); }
#define VEK_FIXED_DEF_sym33_det(R, name)
// The elements below the diagonal do not enter. The grouping matters at the ends of the range: a
// diagonal of 1e200, 1e200 and 1e-200 overflows in the first product and gives infinity, although
// the full product would be 1e200.
#define VEK_FIXED_DECL_lt33_det(R, name) inline VEK_FIXED_S(R) name(const R* l) { return (l->xx * l->yy) * l->zz; }
#define VEK_FIXED_DEF_lt33_det(R, name)

// X(family, double record, double name, float record, float name)
#define VEK_SQUMAT33_NAMES(X)                                                                                      \
    X(sym_fprint, Vek_SquMatrix33, vek_symmat33_fprint, Vek_SquMatrix33_f, vek_symmat33f_fprint)                   \
    X(sym_print, Vek_SquMatrix33, vek_symmat33_print, Vek_SquMatrix33_f, vek_symmat33f_print)                      \
    X(sym_fscanf, Vek_SquMatrix33, vek_symmat33_fscanf, Vek_SquMatrix33_f, vek_symmat33f_fscanf)                   \
    X(p33_fill, Vek_SquMatrix33, vek_symmat33_fill_s, Vek_SquMatrix33_f, vek_symmat33f_fill_s)                     \
    X(sym33_cholesky, Vek_SquMatrix33, vek_symmat33_cholesky, Vek_SquMatrix33_f, vek_symmat33f_cholesky)           \
    X(invert, Vek_SquMatrix33, vek_symmat33_invert, Vek_SquMatrix33_f, vek_symmat33f_invert)                       \
    X(p33_get_blocks_q, Vek_SquMatrix33, vek_symmat33_get_blocks_q, Vek_SquMatrix33_f, vek_symmat33f_get_blocks_q) \
    X(p33_set_blocks, Vek_SquMatrix33, vek_symmat33_set_blocks_s, Vek_SquMatrix33_f, vek_symmat33f_set_blocks_s)   \
    X(sym_full_q, Vek_SquMatrix33, vek_mat33_from_symmat33_q, Vek_SquMatrix33_f, vek_mat33f_from_symmat33f_q)      \
    X(sym_full_s, Vek_SquMatrix33, vek_mat33_from_symmat33_s, Vek_SquMatrix33_f, vek_mat33f_from_symmat33f_s)      \
    X(sym33_det, Vek_SquMatrix33, vek_symmat33_det_s, Vek_SquMatrix33_f, vek_symmat33f_det_s)                      \
    X(trace, Vek_SquMatrix33, vek_symmat33_trace_s, Vek_SquMatrix33_f, vek_symmat33f_trace_s)                      \
    X(sym_multv, Vek_SquMatrix33, vek_symmat33_multv3_s, Vek_SquMatrix33_f, vek_symmat33f_multv3_s)                \
    X(lt_fprint, Vek_SquMatrix33, vek_ltmat33_fprint, Vek_SquMatrix33_f, vek_ltmat33f_fprint)                      \
    X(ltT_fprint, Vek_SquMatrix33, vek_ltmat33T_fprint, Vek_SquMatrix33_f, vek_ltmat33Tf_fprint)                   \
    X(lt_print, Vek_SquMatrix33, vek_ltmat33_print, Vek_SquMatrix33_f, vek_ltmat33f_print)                         \
    X(ltT_print, Vek_SquMatrix33, vek_ltmat33T_print, Vek_SquMatrix33_f, vek_ltmat33Tf_print)                      \
    X(lt_fscanf, Vek_SquMatrix33, vek_ltmat33_fscanf, Vek_SquMatrix33_f, vek_ltmat33f_fscanf)                      \
    X(ltT_fscanf, Vek_SquMatrix33, vek_ltmat33T_fscanf, Vek_SquMatrix33_f, vek_ltmat33Tf_fscanf)                   \
    X(p33_fill, Vek_SquMatrix33, vek_ltmat33_fill_s, Vek_SquMatrix33_f, vek_ltmat33f_fill_s)                       \
    X(ident, Vek_SquMatrix33, vek_ltmat33_ident_s, Vek_SquMatrix33_f, vek_ltmat33f_ident_s)                        \
    X(lt_invert, Vek_SquMatrix33, vek_ltmat33_invert, Vek_SquMatrix33_f, vek_ltmat33f_invert)                      \
    X(lt_invert_s, Vek_SquMatrix33, vek_ltmat33_invert_s, Vek_SquMatrix33_f, vek_ltmat33f_invert_s)                \
    X(p33_get_blocks_q, Vek_SquMatrix33, vek_ltmat33_get_blocks_q, Vek_SquMatrix33_f, vek_ltmat33f_get_blocks_q)   \
    X(p33_set_blocks, Vek_SquMatrix33, vek_ltmat33_set_blocks_s, Vek_SquMatrix33_f, vek_ltmat33f_set_blocks_s)     \
    X(lt33_det, Vek_SquMatrix33, vek_ltmat33_det_s, Vek_SquMatrix33_f, vek_ltmat33f_det_s)                         \
    X(trace, Vek_SquMatrix33, vek_ltmat33_trace_s, Vek_SquMatrix33_f, vek_ltmat33f_trace_s)                        \
    X(lt_multv, Vek_SquMatrix33, vek_ltmat33_multv3_s, Vek_SquMatrix33_f, vek_ltmat33f_multv3_s)                   \
    X(ltT_multv, Vek_SquMatrix33, vek_ltmat33T_multv3_s, Vek_SquMatrix33_f, vek_ltmat33Tf_multv3_s)                \
    X(ltI_multv, Vek_SquMatrix33, vek_ltmat33I_multv3_s, Vek_SquMatrix33_f, vek_ltmat33If_multv3_s)                \
    X(ltIT_multv, Vek_SquMatrix33, vek_ltmat33IT_multv3_s, Vek_SquMatrix33_f, vek_ltmat33ITf_multv3_s)             \
    X(lt_lmultT_self_sym, Vek_SquMatrix33, vek_ltmat33_lmultT_self_sym_s, Vek_SquMatrix33_f,                       \
      vek_ltmat33f_lmultT_self_sym_s)                                                                              \
    X(lt_rmultT_self_sym, Vek_SquMatrix33, vek_ltmat33_rmultT_self_sym_s, Vek_SquMatrix33_f,                       \
      vek_ltmat33f_rmultT_self_sym_s)                                                                              \
    X(ident, Vek_Matrix33, vek_mat33_ident_s, Vek_Matrix33_f, vek_mat33f_ident_s)                                  \
    X(tpose_s, Vek_Matrix33, vek_mat33_tpose_s, Vek_Matrix33_f, vek_mat33f_tpose_s)                                \
    X(addT_self_sym, Vek_Matrix33, vek_mat33_addT_self_sym_s, Vek_Matrix33_f, vek_mat33f_addT_self_sym_s)          \
    X(outer_sym, Vek_SquMatrix33, vek_vec3_outer_sym_s, Vek_SquMatrix33_f, vek_vec3f_outer_sym_s)                  \
    X(ident, Vek_SquMatrix33, vek_symmat33_ident_s, Vek_SquMatrix33_f, vek_symmat33f_ident_s)                      \
    X(sym33_cholesky_s, Vek_SquMatrix33, vek_symmat33_cholesky_s, Vek_SquMatrix33_f, vek_symmat33f_cholesky_s)     \
    X(invert_s, Vek_SquMatrix33, vek_symmat33_invert_s, Vek_SquMatrix33_f, vek_symmat33f_invert_s)                 \
    X(fwrite, Vek_SquMatrix33, vek_symmat33_fwrite, Vek_SquMatrix33_f, vek_symmat33f_fwrite)                       \
    X(fread, Vek_SquMatrix33, vek_symmat33_fread, Vek_SquMatrix33_f, vek_symmat33f_fread)                          \
    X(zero, Vek_SquMatrix33, vek_symmat33_zero_s, Vek_SquMatrix33_f, vek_symmat33f_zero_s)                         \
    X(copy, Vek_SquMatrix33, vek_symmat33_copy_s, Vek_SquMatrix33_f, vek_symmat33f_copy_s)                         \
    X(scale, Vek_SquMatrix33, vek_symmat33_scale_s, Vek_SquMatrix33_f, vek_symmat33f_scale_s)                      \
    X(divide, Vek_SquMatrix33, vek_symmat33_divide_s, Vek_SquMatrix33_f, vek_symmat33f_divide_s)                   \
    X(negate, Vek_SquMatrix33, vek_symmat33_negate_s, Vek_SquMatrix33_f, vek_symmat33f_negate_s)                   \
    X(sym_unit_q, Vek_SquMatrix33, vek_symmat33_unit_q, Vek_SquMatrix33_f, vek_symmat33f_unit_q)                   \
    X(sym_unit_s, Vek_SquMatrix33, vek_symmat33_unit_s, Vek_SquMatrix33_f, vek_symmat33f_unit_s)                   \
    X(add, Vek_SquMatrix33, vek_symmat33_add_s, Vek_SquMatrix33_f, vek_symmat33f_add_s)                            \
    X(sub, Vek_SquMatrix33, vek_symmat33_sub_s, Vek_SquMatrix33_f, vek_symmat33f_sub_s)                            \
    X(sym_sumsqr, Vek_SquMatrix33, vek_symmat33_sumsqr_s, Vek_SquMatrix33_f, vek_symmat33f_sumsqr_s)               \
    X(sym_Fnorm, Vek_SquMatrix33, vek_symmat33_Fnorm_s, Vek_SquMatrix33_f, vek_symmat33f_Fnorm_s)                  \
    X(fwrite, Vek_SquMatrix33, vek_ltmat33_fwrite, Vek_SquMatrix33_f, vek_ltmat33f_fwrite)                         \
    X(fread, Vek_SquMatrix33, vek_ltmat33_fread, Vek_SquMatrix33_f, vek_ltmat33f_fread)                            \
    X(zero, Vek_SquMatrix33, vek_ltmat33_zero_s, Vek_SquMatrix33_f, vek_ltmat33f_zero_s)                           \
    X(copy, Vek_SquMatrix33, vek_ltmat33_copy_s, Vek_SquMatrix33_f, vek_ltmat33f_copy_s)                           \
    X(scale, Vek_SquMatrix33, vek_ltmat33_scale_s, Vek_SquMatrix33_f, vek_ltmat33f_scale_s)                        \
    X(divide, Vek_SquMatrix33, vek_ltmat33_divide_s, Vek_SquMatrix33_f, vek_ltmat33f_divide_s)                     \
    X(negate, Vek_SquMatrix33, vek_ltmat33_negate_s, Vek_SquMatrix33_f, vek_ltmat33f_negate_s)                     \
    X(unit_q, Vek_SquMatrix33, vek_ltmat33_unit_q, Vek_SquMatrix33_f, vek_ltmat33f_unit_q)                         \
    X(unit_s, Vek_SquMatrix33, vek_ltmat33_unit_s, Vek_SquMatrix33_f, vek_ltmat33f_unit_s)                         \
    X(add, Vek_SquMatrix33, vek_ltmat33_add_s, Vek_SquMatrix33_f, vek_ltmat33f_add_s)                              \
    X(sub, Vek_SquMatrix33, vek_ltmat33_sub_s, Vek_SquMatrix33_f, vek_ltmat33f_sub_s)                              \
    X(sumsqr, Vek_SquMatrix33, vek_ltmat33_sumsqr_s, Vek_SquMatrix33_f, vek_ltmat33f_sumsqr_s)                     \
    X(Fnorm, Vek_SquMatrix33, vek_ltmat33_Fnorm_s, Vek_SquMatrix33_f, vek_ltmat33f_Fnorm_s)

// One list serves both readings of the packed record and, in three rows, the full Vek_Matrix33;
// ident appears once for each of these. Every row declares a double and a float function here, and
// squmat33.cpp expands the same rows for the definitions, so a family needs both a DECL and a DEF
// macro, even if the latter is empty.
VEK_SQUMAT33_NAMES(VEK_FIXED_DECLARE)
