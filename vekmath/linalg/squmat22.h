// Packed 2x2 matrices in both precisions, read as symmetric or as lower-triangular: the generic family's two
// instances, and the shapes' own operations (text forms, fill, identity, Cholesky factor, inverses,
// determinant, trace, expansion to a full matrix, substitution with a 2-vector).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_square.h"
#include "vekmath/linalg/fixed_records.h"

namespace vek_fixed {

// L with L L^T = S. A first pivot that is not positive, or L.yx^2 not below S.yy, fails with
// VEK_ERR_NOT_POSITIVE_DEFINITE (a NaN fails neither test). L may be S: each element of S is read before
// its place is written; a failure at the second test leaves L.xx and L.yx written.
template <class P> P* sym22_cholesky(const P& s, P* l, int* error) {
    using S = ScalarOf<P>;
    // The name depends on the precision alone, so a failure met through the by-value form, which
    // runs this same template, is reported under the pointer form's name.
    const char* name = by_precision<P>("vek_symmat22_cholesky", "vek_symmat22f_cholesky");
    const char* module = shape_module<P, Reading::symmetric>();
    // All three are taken before the first write, so the tests and roots below work on S even
    // where l and s are one matrix.
    const S xx = s.xx, yx = s.yx, yy = s.yy;
    // A zero or negative first pivot stops here with l untouched, which also keeps the division by
    // L.xx away from zero. A NaN compares false and goes on, so it comes out as NaN in L with a
    // non-null return.
    if (xx <= S(0)) {
        report_failure(error, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
        return nullptr;
    }
    // With S = (xx 4, yx 2, yy 5), L.xx = 2, L.yx = 2 / 2 = 1 and L.yy = root(5 - 1) = 2;
    // multiplied back, L L^T gives 4, 2 and 1 + 4 = 5.
    l->xx = root(xx);
    l->yx = yx / l->xx;
    // This is the second pivot's test, yy - L.yx^2 <= 0, put as a comparison. Equality means a
    // singular matrix and fails too: S = (4, 2, 1) gives L.yx = 1 and 1 >= 1. A square that
    // overflows to infinity fails as well.
    if (l->yx * l->yx >= yy) {
        // Code, name and module are the same as for the first pivot, so only the line passed on
        // tells the two failures apart. A caller factoring in place has lost the xx and yx of S by
        // now.
        report_failure(error, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
        return nullptr;
    }
    // The test above leaves a positive radicand, NaN aside, so the root is real and the diagonal
    // of L is positive.
    l->yy = root(yy - l->yx * l->yx);
    return l;
}

} // namespace vek_fixed

// Shape families of the packed 2x2 matrix (R is Vek_SquMatrix22 or its twin); s22_ read it as symmetric,
// l22_ as lower-triangular, p22_ either way.
#define VEK_FIXED_DECL_p22_fill(R, name) \
    inline R name(VEK_FIXED_S(R) xx, VEK_FIXED_S(R) yx, VEK_FIXED_S(R) yy) { return R{xx, yx, yy}; }
// Empty because the DECL macro holds the whole inline body, and a second body would be a
// redefinition. The macro must still exist, since squmat22.cpp runs the same name list through
// VEK_FIXED_DEFINE.
#define VEK_FIXED_DEF_p22_fill(R, name)
// Only a prototype: the body comes from the DEF macro and is compiled once per precision in
// squmat22.cpp, so each user of the header links to that copy.
#define VEK_FIXED_DECL_s22_cholesky(R, name) R* name(const R* s, R* l, int* error);
// s is dereferenced without a test and l is written through, so both must point to a matrix. The
// result is l itself on success and null on failure, which lets a call be tested or chained.
#define VEK_FIXED_DEF_s22_cholesky(R, name) \
    R* name(const R* s, R* l, int* error) { return vek_fixed::sym22_cholesky(*s, l, error); }
// The template is handed over as a function, so both forms share one factorisation. This one
// returns a matrix and takes no error pointer, so its caller gets neither a null result nor a code
// to test.
#define VEK_FIXED_DECL_s22_cholesky_s(R, name) \
    inline R name(const R* s) { return vek_fixed::value_or_zero(*s, vek_fixed::sym22_cholesky<R>); }
#define VEK_FIXED_DEF_s22_cholesky_s(R, name)
// The stored yx stands for both off-diagonal elements, hence its square. S = (4, 2, 5) gives 20 -
// 4 = 16. The products are not scaled: with every element at 1e200 both overflow, and infinity
// less infinity is NaN.
#define VEK_FIXED_DECL_s22_det(R, name) inline VEK_FIXED_S(R) name(const R* s) { return s->xx * s->yy - s->yx * s->yx; }
#define VEK_FIXED_DEF_s22_det(R, name)
// A triangular determinant is the product of the diagonal, so yx plays no part. The factor (2, 1,
// 2) of the matrix (4, 2, 5) gives 4, whose square is that matrix's determinant, 16.
#define VEK_FIXED_DECL_l22_det(R, name) inline VEK_FIXED_S(R) name(const R* l) { return l->xx * l->yy; }
#define VEK_FIXED_DEF_l22_det(R, name)

// X(family, Vek_SquMatrix22, double name, Vek_SquMatrix22_f, float name)
#define VEK_SYMMAT22_NAMES(X)                                                                                 \
    X(sym_fprint, Vek_SquMatrix22, vek_symmat22_fprint, Vek_SquMatrix22_f, vek_symmat22f_fprint)              \
    X(sym_print, Vek_SquMatrix22, vek_symmat22_print, Vek_SquMatrix22_f, vek_symmat22f_print)                 \
    X(sym_fscanf, Vek_SquMatrix22, vek_symmat22_fscanf, Vek_SquMatrix22_f, vek_symmat22f_fscanf)              \
    X(p22_fill, Vek_SquMatrix22, vek_symmat22_fill_s, Vek_SquMatrix22_f, vek_symmat22f_fill_s)                \
    X(ident, Vek_SquMatrix22, vek_symmat22_ident_s, Vek_SquMatrix22_f, vek_symmat22f_ident_s)                 \
    X(s22_cholesky, Vek_SquMatrix22, vek_symmat22_cholesky, Vek_SquMatrix22_f, vek_symmat22f_cholesky)        \
    X(s22_cholesky_s, Vek_SquMatrix22, vek_symmat22_cholesky_s, Vek_SquMatrix22_f, vek_symmat22f_cholesky_s)  \
    X(invert, Vek_SquMatrix22, vek_symmat22_invert_q, Vek_SquMatrix22_f, vek_symmat22f_invert)                \
    X(invert_s, Vek_SquMatrix22, vek_symmat22_invert_s, Vek_SquMatrix22_f, vek_symmat22f_invert_s)            \
    X(sym_full_q, Vek_SquMatrix22, vek_mat22_from_symmat22_q, Vek_SquMatrix22_f, vek_mat22f_from_symmat22f_q) \
    X(sym_full_s, Vek_SquMatrix22, vek_mat22_from_symmat22_s, Vek_SquMatrix22_f, vek_mat22f_from_symmat22f_s) \
    X(s22_det, Vek_SquMatrix22, vek_symmat22_det_s, Vek_SquMatrix22_f, vek_symmat22f_det_s)                   \
    X(trace, Vek_SquMatrix22, vek_symmat22_trace_s, Vek_SquMatrix22_f, vek_symmat22f_trace_s)                 \
    X(outer_sym, Vek_SquMatrix22, vek_vec2_outer_sym_s, Vek_SquMatrix22_f, vek_vec2f_outer_sym_s)             \
    X(fwrite, Vek_SquMatrix22, vek_symmat22_fwrite, Vek_SquMatrix22_f, vek_symmat22f_fwrite)                  \
    X(fread, Vek_SquMatrix22, vek_symmat22_fread, Vek_SquMatrix22_f, vek_symmat22f_fread)                     \
    X(zero, Vek_SquMatrix22, vek_symmat22_zero_s, Vek_SquMatrix22_f, vek_symmat22f_zero_s)                    \
    X(copy, Vek_SquMatrix22, vek_symmat22_copy_s, Vek_SquMatrix22_f, vek_symmat22f_copy_s)                    \
    X(scale, Vek_SquMatrix22, vek_symmat22_scale_s, Vek_SquMatrix22_f, vek_symmat22f_scale_s)                 \
    X(divide, Vek_SquMatrix22, vek_symmat22_divide_s, Vek_SquMatrix22_f, vek_symmat22f_divide_s)              \
    X(negate, Vek_SquMatrix22, vek_symmat22_negate_s, Vek_SquMatrix22_f, vek_symmat22f_negate_s)              \
    X(sym_unit_q, Vek_SquMatrix22, vek_symmat22_unit_q, Vek_SquMatrix22_f, vek_symmat22f_unit_q)              \
    X(sym_unit_s, Vek_SquMatrix22, vek_symmat22_unit_s, Vek_SquMatrix22_f, vek_symmat22f_unit_s)              \
    X(add, Vek_SquMatrix22, vek_symmat22_add_s, Vek_SquMatrix22_f, vek_symmat22f_add_s)                       \
    X(sub, Vek_SquMatrix22, vek_symmat22_sub_s, Vek_SquMatrix22_f, vek_symmat22f_sub_s)                       \
    X(sym_multv, Vek_SquMatrix22, vek_symmat22_multv2_s, Vek_SquMatrix22_f, vek_symmat22f_multv2_s)           \
    X(sym_sumsqr, Vek_SquMatrix22, vek_symmat22_sumsqr_s, Vek_SquMatrix22_f, vek_symmat22f_sumsqr_s)          \
    X(sym_Fnorm, Vek_SquMatrix22, vek_symmat22_Fnorm_s, Vek_SquMatrix22_f, vek_symmat22f_Fnorm_s)

// These names take the same record as the symmetric ones, so the compiler cannot catch a matrix
// passed to the wrong reading; the name called decides it. Fill, ident, trace, copy, add and
// others use one family in both lists, while the sum of squares, the norm and the unit forms have
// a sym_ family for the symmetric reading. A new operation needs one row here, which gives it both
// precisions.
#define VEK_LTMAT22_NAMES(X)                                                                                           \
    X(lt_fprint, Vek_SquMatrix22, vek_ltmat22_fprint, Vek_SquMatrix22_f, vek_ltmat22f_fprint)                          \
    X(ltT_fprint, Vek_SquMatrix22, vek_ltmat22T_fprint, Vek_SquMatrix22_f, vek_ltmat22Tf_fprint)                       \
    X(lt_print, Vek_SquMatrix22, vek_ltmat22_print, Vek_SquMatrix22_f, vek_ltmat22f_print)                             \
    X(ltT_print, Vek_SquMatrix22, vek_ltmat22T_print, Vek_SquMatrix22_f, vek_ltmat22Tf_print)                          \
    X(lt_fscanf, Vek_SquMatrix22, vek_ltmat22_fscanf, Vek_SquMatrix22_f, vek_ltmat22f_fscanf)                          \
    X(ltT_fscanf, Vek_SquMatrix22, vek_ltmat22T_fscanf, Vek_SquMatrix22_f, vek_ltmat22Tf_fscanf)                       \
    X(p22_fill, Vek_SquMatrix22, vek_ltmat22_fill_s, Vek_SquMatrix22_f, vek_ltmat22f_fill_s)                           \
    X(ident, Vek_SquMatrix22, vek_ltmat22_ident_s, Vek_SquMatrix22_f, vek_ltmat22f_ident_s)                            \
    X(lt_invert, Vek_SquMatrix22, vek_ltmat22_invert, Vek_SquMatrix22_f, vek_ltmat22f_invert)                          \
    X(lt_invert_s, Vek_SquMatrix22, vek_ltmat22_invert_s, Vek_SquMatrix22_f, vek_ltmat22f_invert_s)                    \
    X(ltI_multv, Vek_SquMatrix22, vek_ltmat22I_multv2_s, Vek_SquMatrix22_f, vek_ltmat22If_multv2_s)                    \
    X(ltIT_multv, Vek_SquMatrix22, vek_ltmat22IT_multv2_s, Vek_SquMatrix22_f, vek_ltmat22ITf_multv2_s)                 \
    X(l22_det, Vek_SquMatrix22, vek_ltmat22_det_s, Vek_SquMatrix22_f, vek_ltmat22f_det_s)                              \
    X(trace, Vek_SquMatrix22, vek_ltmat22_trace_s, Vek_SquMatrix22_f, vek_ltmat22f_trace_s)                            \
    X(fwrite, Vek_SquMatrix22, vek_ltmat22_fwrite, Vek_SquMatrix22_f, vek_ltmat22f_fwrite)                             \
    X(fread, Vek_SquMatrix22, vek_ltmat22_fread, Vek_SquMatrix22_f, vek_ltmat22f_fread)                                \
    X(zero, Vek_SquMatrix22, vek_ltmat22_zero_s, Vek_SquMatrix22_f, vek_ltmat22f_zero_s)                               \
    X(copy, Vek_SquMatrix22, vek_ltmat22_copy_s, Vek_SquMatrix22_f, vek_ltmat22f_copy_s)                               \
    X(scale, Vek_SquMatrix22, vek_ltmat22_scale_s, Vek_SquMatrix22_f, vek_ltmat22f_scale_s)                            \
    X(divide, Vek_SquMatrix22, vek_ltmat22_divide_s, Vek_SquMatrix22_f, vek_ltmat22f_divide_s)                         \
    X(negate, Vek_SquMatrix22, vek_ltmat22_negate_s, Vek_SquMatrix22_f, vek_ltmat22f_negate_s)                         \
    X(unit_q, Vek_SquMatrix22, vek_ltmat22_unit_q, Vek_SquMatrix22_f, vek_ltmat22f_unit_q)                             \
    X(unit_s, Vek_SquMatrix22, vek_ltmat22_unit_s, Vek_SquMatrix22_f, vek_ltmat22f_unit_s)                             \
    X(add, Vek_SquMatrix22, vek_ltmat22_add_s, Vek_SquMatrix22_f, vek_ltmat22f_add_s)                                  \
    X(sub, Vek_SquMatrix22, vek_ltmat22_sub_s, Vek_SquMatrix22_f, vek_ltmat22f_sub_s)                                  \
    X(lt_multv, Vek_SquMatrix22, vek_ltmat22_multv2_s, Vek_SquMatrix22_f, vek_ltmat22f_multv2_s)                       \
    X(ltT_multv, Vek_SquMatrix22, vek_ltmat22T_multv2_s, Vek_SquMatrix22_f, vek_ltmat22Tf_multv2_s)                    \
    X(lt_lmultT_self_sym, Vek_SquMatrix22, vek_ltmat22_lmultT_self_sym_s, Vek_SquMatrix22_f,                           \
      vek_ltmat22f_lmultT_self_sym_s)                                                                                  \
    X(lt_rmultT_self_sym, Vek_SquMatrix22, vek_ltmat22_rmultT_self_sym_s, Vek_SquMatrix22_f,                           \
      vek_ltmat22f_rmultT_self_sym_s)                                                                                  \
    X(sumsqr, Vek_SquMatrix22, vek_ltmat22_sumsqr_s, Vek_SquMatrix22_f, vek_ltmat22f_sumsqr_s)                         \
    X(Fnorm, Vek_SquMatrix22, vek_ltmat22_Fnorm_s, Vek_SquMatrix22_f, vek_ltmat22f_Fnorm_s)

// The lists expand here, so the DECL macro of each family they name must be defined by this point,
// in this header or in one it includes. squmat22.cpp expands the same lists for the definitions,
// which keeps the two sets of names in step.
VEK_SYMMAT22_NAMES(VEK_FIXED_DECLARE)
VEK_LTMAT22_NAMES(VEK_FIXED_DECLARE)
