// Operations that the 2x2 and 3x3 square records share: identity, trace, transpose, adjugate, inversion by
// adjugate and determinant, the lower-triangular inverse, the full matrix of a symmetric record, p p^T and
// A + A^T packed; and the name-table families that publish them (see fixed_generic.h for the pattern).
#pragma once

#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/fixed_records.h"

namespace vek_fixed {

template <class R> constexpr bool is_packed_v = Traits<R>::kind == Kind::packed;

// Diagonal element k of a square general or packed record.
template <class R> constexpr const ScalarOf<R>& diag(const R& r, int k) {
    if constexpr (is_packed_v<R>) return lo(r, k, k);
    else return ge(r, k, k);
}

template <class R> inline R identity() {
    R r{};
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::rows; ++k) {
        if constexpr (is_packed_v<R>) lo(r, k, k) = ScalarOf<R>(1);
        else ge(r, k, k) = ScalarOf<R>(1);
    }
    return r;
}

template <class R> inline ScalarOf<R> trace(const R& a) {
    return sum<ScalarOf<R>>(0, Traits<R>::rows, [&](int k) { return diag(a, k); });
}

template <class M> inline M transpose(const M& a) {
    M r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j) ge(r, i, j) = ge(a, j, i);
    return r;
}

// The adjugate (the transposed cofactors): the numerators of the inverse, in each shape's own expressions.
// A packed record is read as symmetric; its adjugate is symmetric too and comes packed.
template <class R> inline R adjugate(const R& a) {
    if constexpr (!is_packed_v<R> && Traits<R>::rows == 2) {
        return R{a.yy, -a.xy, -a.yx, a.xx};
    } else if constexpr (!is_packed_v<R>) {
        R r;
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
    } else if constexpr (Traits<R>::rows == 2) {
        return R{a.yy, -a.yx, a.xx};
    } else {
        R r;
        r.xx = a.yy * a.zz - a.zy * a.zy;
        r.yx = a.zy * a.zx - a.yx * a.zz;
        r.yy = a.zz * a.xx - a.zx * a.zx;
        r.zx = a.yx * a.zy - a.yy * a.zx;
        r.zy = a.zx * a.yx - a.zy * a.xx;
        r.zz = a.xx * a.yy - a.yx * a.yx;
        return r;
    }
}

// The determinant that an inversion tests and divides by: the 2x2 shapes form it directly, the 3x3 shapes
// along the first row with the adjugate's first column.
template <class R> inline ScalarOf<R> inversion_det(const R& a, const R& adj) {
    if constexpr (!is_packed_v<R> && Traits<R>::rows == 2) return a.xx * a.yy - a.yx * a.xy;
    else if constexpr (!is_packed_v<R>) return (a.xx * adj.xx + a.xy * adj.yx) + a.xz * adj.zx;
    else if constexpr (Traits<R>::rows == 2) return a.xx * a.yy - a.yx * a.yx;
    else return (a.xx * adj.xx + a.yx * adj.yx) + a.zx * adj.zx;
}

template <class R> constexpr const char* inversion_name() {
    constexpr bool two = Traits<R>::rows == 2;
    if constexpr (!is_packed_v<R>)
        return two ? by_precision<R>("vek_mat22_invert", "vek_mat22f_invert_q")
                   : by_precision<R>("vek_mat33_invert_q", "vek_mat33f_invert_q");
    else
        return two ? by_precision<R>("vek_symmat22_invert_q", "vek_symmat22f_invert")
                   : by_precision<R>("vek_symmat33_invert", "vek_symmat33f_invert");
}

// A^-1 of a general or a packed symmetric record: each numerator divided by the determinant (not multiplied
// by its reciprocal). All of A is read before B is written, so B may be A. A determinant of exactly zero (a
// NaN is not) fails with VEK_ERR_SINGULAR_MATRIX, B untouched.
template <class R> R* invert(const R& a, R* b, int* error) {
    using S = ScalarOf<R>;
    constexpr Reading reading = is_packed_v<R> ? Reading::symmetric : Reading::general;
    const R adj = adjugate(a);
    const S det = inversion_det(a, adj);
    if (det == S(0)) {
        report_failure(error, VEK_ERR_SINGULAR_MATRIX, inversion_name<R>(), shape_module<R, reading>(), __LINE__);
        return nullptr;
    }
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(*b, k) = at(adj, k) / det;
    return b;
}

// L^-1 of a packed lower-triangular L. A diagonal element of exactly zero fails with VEK_ERR_SINGULAR_MATRIX,
// B untouched. Each element of L is read before its place in B is written, so B may be L.
template <class P> P* lt_invert(const P& l, P* b, int* error) {
    using S = ScalarOf<P>;
    bool singular = false;
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<P>::rows; ++k) singular = singular || diag(l, k) == S(0);
    if (singular) {
        const char* name = Traits<P>::rows == 2 ? by_precision<P>("vek_ltmat22_invert", "vek_ltmat22f_invert")
                                                : by_precision<P>("vek_ltmat33_invert", "vek_ltmat33f_invert");
        report_failure(error, VEK_ERR_SINGULAR_MATRIX, name, shape_module<P, Reading::lower>(), __LINE__);
        return nullptr;
    }
    b->xx = S(1) / l.xx;
    b->yx = (-l.yx * b->xx) / l.yy;
    b->yy = S(1) / l.yy;
    if constexpr (Traits<P>::rows == 3) {
        b->zx = -(l.zx * b->xx + l.zy * b->yx) / l.zz;
        b->zy = (-l.zy * b->yy) / l.zz;
        b->zz = S(1) / l.zz;
    }
    return b;
}

// The full matrix that a packed symmetric record stands for.
template <class P> inline SquareLeft<P> symmetric_full(const P& s) {
    SquareLeft<P> a;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<P>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<P>::rows; ++j) ge(a, i, j) = sym(s, i, j);
    return a;
}

// p p^T, packed (P the packed result).
template <class P> inline P outer_sym(const VecOfPacked<P>& p) {
    P r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<P>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j) lo(r, i, j) = at(p, i) * at(p, j);
    return r;
}

// A + A^T, packed: the diagonal doubled, each stored (i, j) the sum A(j, i) + A(i, j).
template <class M> inline PackedLeft<M> add_transpose_sym(const M& a) {
    using S = ScalarOf<M>;
    PackedLeft<M> r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j)
            lo(r, i, j) = i == j ? S(2) * ge(a, i, i) : ge(a, j, i) + ge(a, i, j);
    return r;
}

} // namespace vek_fixed

// Families of the square records; R is the general or packed record the operation is about (for outer_sym
// the packed result). invert and invert_s read a packed record as symmetric; lt_invert and lt_invert_s as
// lower-triangular.
#define VEK_FIXED_DECL_ident(R, name) inline R name(void) { return vek_fixed::identity<R>(); }
#define VEK_FIXED_DEF_ident(R, name)
#define VEK_FIXED_DECL_trace(R, name) inline VEK_FIXED_S(R) name(const R* a) { return vek_fixed::trace(*a); }
#define VEK_FIXED_DEF_trace(R, name)
#define VEK_FIXED_DECL_tpose_s(R, name) inline R name(const R* a) { return vek_fixed::transpose(*a); }
#define VEK_FIXED_DEF_tpose_s(R, name)
#define VEK_FIXED_DECL_tpose_i(R, name) \
    inline R* name(R* a) {               \
        *a = vek_fixed::transpose(*a);   \
        return a;                        \
    }
#define VEK_FIXED_DEF_tpose_i(R, name)
// The adjugate and the cofactor matrix are formed whole before B is written, so even a B that is A comes out
// right.
#define VEK_FIXED_DECL_adjoint_s(R, name) inline R name(const R* a) { return vek_fixed::adjugate(*a); }
#define VEK_FIXED_DEF_adjoint_s(R, name)
#define VEK_FIXED_DECL_adjoint_q(R, name) \
    inline R* name(const R* a, R* b) {     \
        *b = vek_fixed::adjugate(*a);      \
        return b;                          \
    }
#define VEK_FIXED_DEF_adjoint_q(R, name)
#define VEK_FIXED_DECL_adjointT_s(R, name) \
    inline R name(const R* a) { return vek_fixed::transpose(vek_fixed::adjugate(*a)); }
#define VEK_FIXED_DEF_adjointT_s(R, name)
#define VEK_FIXED_DECL_adjointT_q(R, name)                   \
    inline R* name(const R* a, R* b) {                       \
        *b = vek_fixed::transpose(vek_fixed::adjugate(*a));  \
        return b;                                            \
    }
#define VEK_FIXED_DEF_adjointT_q(R, name)
#define VEK_FIXED_DECL_invert(R, name) R* name(const R* a, R* b, int* error);
#define VEK_FIXED_DEF_invert(R, name) \
    R* name(const R* a, R* b, int* error) { return vek_fixed::invert(*a, b, error); }
// The zero record when A is singular (the inversion has registered the error).
#define VEK_FIXED_DECL_invert_s(R, name) \
    inline R name(const R* a) { return vek_fixed::value_or_zero(*a, vek_fixed::invert<R>); }
#define VEK_FIXED_DEF_invert_s(R, name)
#define VEK_FIXED_DECL_lt_invert(R, name) R* name(const R* l, R* b, int* error);
#define VEK_FIXED_DEF_lt_invert(R, name) \
    R* name(const R* l, R* b, int* error) { return vek_fixed::lt_invert(*l, b, error); }
#define VEK_FIXED_DECL_lt_invert_s(R, name) \
    inline R name(const R* l) { return vek_fixed::value_or_zero(*l, vek_fixed::lt_invert<R>); }
#define VEK_FIXED_DEF_lt_invert_s(R, name)
#define VEK_FIXED_DECL_sym_full_q(R, name)                                                    \
    inline vek_fixed::SquareLeft<R>* name(const R* s, vek_fixed::SquareLeft<R>* a) {          \
        *a = vek_fixed::symmetric_full(*s);                                                   \
        return a;                                                                             \
    }
#define VEK_FIXED_DEF_sym_full_q(R, name)
#define VEK_FIXED_DECL_sym_full_s(R, name) \
    inline vek_fixed::SquareLeft<R> name(const R* s) { return vek_fixed::symmetric_full(*s); }
#define VEK_FIXED_DEF_sym_full_s(R, name)
#define VEK_FIXED_DECL_outer_sym(R, name) \
    inline R name(const vek_fixed::VecOfPacked<R>* p) { return vek_fixed::outer_sym<R>(*p); }
#define VEK_FIXED_DEF_outer_sym(R, name)
#define VEK_FIXED_DECL_addT_self_sym(R, name) \
    inline vek_fixed::PackedLeft<R> name(const R* a) { return vek_fixed::add_transpose_sym(*a); }
#define VEK_FIXED_DEF_addT_self_sym(R, name)
