// The generic family of the fixed-size records: traits of every record, the operations that every matrix shape
// shares (element-wise arithmetic, norms, products, text and file forms), and the macros that turn a shape's
// name table into its named functions of both precisions.
//
// How a shape module instantiates it:
//  1. Traits<R> of all fourteen records are below; a shape specialises nothing.
//  2. Write one name table, an X-macro whose rows spell every name out (the twins' names are irregular):
//       #define VEK_MAT22_NAMES(X) (backslash-newline)
//           X(scale, Vek_Matrix22, vek_mat22_scale_s, Vek_Matrix22_f, vek_mat22f_scale_s) ...
//     The first column is the family: it selects VEK_FIXED_DECL_<family> and VEK_FIXED_DEF_<family>, each
//     taking (Record, name). The record is the one the operation is about: the matrix A for products (the
//     other operand's type follows from A's shape as the family's comment says), the result for `outer`.
//  3. In the shape header: VEK_MAT22_NAMES(VEK_FIXED_DECLARE). By-value and per-pixel operations become inline
//     definitions; operations that register errors or do I/O become declarations.
//     In the shape source: VEK_MAT22_NAMES(VEK_FIXED_DEFINE), which defines exactly the declared ones.
//  4. A shape's own families (inversion, fill, ...) follow the same pattern: define VEK_FIXED_DECL_<family>
//     and VEK_FIXED_DEF_<family> (empty for inline ones) in the shape header and use them in the same table.
//     vek_fixed::shape_module<R, Reading>() gives the module text a shape's own registrations carry.
//     Families that the 2x2 and 3x3 square shapes share (identity, trace, transpose, adjugate, inversions)
//     are in fixed_square.h.
//
// Every sum runs left to right in increasing index, each product rounded before it is added (the build has
// -ffp-contract=off); single-precision records compute in float except square roots (see root()).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/fixed_io.h"
#include "vekmath/linalg/fixed_records.h"

// Every loop of the family runs over compile-time bounds of at most nine; unrolled, each element access
// becomes a fixed offset and the operations are straight-line code.
#define VEK_FIXED_UNROLL _Pragma("GCC unroll 16")

namespace vek_fixed {

enum class Kind { vector, matrix, packed };

// How a record's elements are read: a general matrix or vector; a packed record as symmetric, as
// lower-triangular, or as the upper-triangular transpose of a lower-triangular one.
enum class Reading { general, symmetric, lower, upper };

// Traits<R>: Scalar, Twin (the record of the other precision), kind, rows and cols (vectors: n x 1; packed:
// n x n), count (stored elements) and member[] (pointers to the stored elements in storage order).
template <class R> struct Traits;

#define VEK_FIXED_TRAITS(R, S, TWIN, KIND, ROWS, COLS, ...)                                       \
    template <> struct Traits<R> {                                                                \
        using Scalar = S;                                                                         \
        using Twin = TWIN;                                                                        \
        static constexpr Kind kind = Kind::KIND;                                                  \
        static constexpr int rows = ROWS, cols = COLS;                                            \
        static constexpr int count = int(sizeof(R) / sizeof(S));                                  \
        static constexpr S R::*member[count] = {__VA_ARGS__};                                     \
    };
#define VEK_FIXED_TRAITS_PAIR(R, RF, KIND, ROWS, COLS, M)                                          \
    VEK_FIXED_TRAITS(R, double, RF, KIND, ROWS, COLS, M(R))                                       \
    VEK_FIXED_TRAITS(RF, float, R, KIND, ROWS, COLS, M(RF))
#define VEK_FIXED_M_V2(R) &R::x, &R::y
#define VEK_FIXED_M_V3(R) &R::x, &R::y, &R::z
#define VEK_FIXED_M_22(R) &R::xx, &R::xy, &R::yx, &R::yy
#define VEK_FIXED_M_23(R) &R::xx, &R::xy, &R::xz, &R::yx, &R::yy, &R::yz
#define VEK_FIXED_M_33(R) &R::xx, &R::xy, &R::xz, &R::yx, &R::yy, &R::yz, &R::zx, &R::zy, &R::zz
#define VEK_FIXED_M_P2(R) &R::xx, &R::yx, &R::yy
#define VEK_FIXED_M_P3(R) &R::xx, &R::yx, &R::yy, &R::zx, &R::zy, &R::zz
VEK_FIXED_TRAITS_PAIR(Vek_Vector2, Vek_Vector2_f, vector, 2, 1, VEK_FIXED_M_V2)
VEK_FIXED_TRAITS_PAIR(Vek_Vector3, Vek_Vector3_f, vector, 3, 1, VEK_FIXED_M_V3)
VEK_FIXED_TRAITS_PAIR(Vek_Matrix22, Vek_Matrix22_f, matrix, 2, 2, VEK_FIXED_M_22)
VEK_FIXED_TRAITS_PAIR(Vek_Matrix23, Vek_Matrix23_f, matrix, 2, 3, VEK_FIXED_M_23)
VEK_FIXED_TRAITS_PAIR(Vek_Matrix33, Vek_Matrix33_f, matrix, 3, 3, VEK_FIXED_M_33)
VEK_FIXED_TRAITS_PAIR(Vek_SquMatrix22, Vek_SquMatrix22_f, packed, 2, 2, VEK_FIXED_M_P2)
VEK_FIXED_TRAITS_PAIR(Vek_SquMatrix33, Vek_SquMatrix33_f, packed, 3, 3, VEK_FIXED_M_P3)
#undef VEK_FIXED_M_V2
#undef VEK_FIXED_M_V3
#undef VEK_FIXED_M_22
#undef VEK_FIXED_M_23
#undef VEK_FIXED_M_33
#undef VEK_FIXED_M_P2
#undef VEK_FIXED_M_P3
#undef VEK_FIXED_TRAITS_PAIR
#undef VEK_FIXED_TRAITS

template <class R> using ScalarOf = typename Traits<R>::Scalar;
template <class R> using TwinOf = typename Traits<R>::Twin;

// The record of a given scalar and shape.
template <class S, int N> struct VectorOf;
template <> struct VectorOf<double, 2> { using type = Vek_Vector2; };
template <> struct VectorOf<double, 3> { using type = Vek_Vector3; };
template <> struct VectorOf<float, 2> { using type = Vek_Vector2_f; };
template <> struct VectorOf<float, 3> { using type = Vek_Vector3_f; };
template <class S, int R, int C> struct MatrixOf;
template <> struct MatrixOf<double, 2, 2> { using type = Vek_Matrix22; };
template <> struct MatrixOf<double, 2, 3> { using type = Vek_Matrix23; };
template <> struct MatrixOf<double, 3, 3> { using type = Vek_Matrix33; };
template <> struct MatrixOf<float, 2, 2> { using type = Vek_Matrix22_f; };
template <> struct MatrixOf<float, 2, 3> { using type = Vek_Matrix23_f; };
template <> struct MatrixOf<float, 3, 3> { using type = Vek_Matrix33_f; };
template <class S, int N> struct PackedOf;
template <> struct PackedOf<double, 2> { using type = Vek_SquMatrix22; };
template <> struct PackedOf<double, 3> { using type = Vek_SquMatrix33; };
template <> struct PackedOf<float, 2> { using type = Vek_SquMatrix22_f; };
template <> struct PackedOf<float, 3> { using type = Vek_SquMatrix33_f; };
template <class S, int N> using Vec = typename VectorOf<S, N>::type;
template <class S, int R, int C> using Mat = typename MatrixOf<S, R, C>::type;
template <class S, int N> using Packed = typename PackedOf<S, N>::type;

// Operand and result shapes of a general matrix M (rows r, cols c).
template <class M> using VecIn = Vec<ScalarOf<M>, Traits<M>::cols>;             // x in M x
template <class M> using VecOut = Vec<ScalarOf<M>, Traits<M>::rows>;            // M x
template <class M> using SquareLeft = Mat<ScalarOf<M>, Traits<M>::rows, Traits<M>::rows>;
template <class M> using SquareRight = Mat<ScalarOf<M>, Traits<M>::cols, Traits<M>::cols>;
template <class M> using PackedLeft = Packed<ScalarOf<M>, Traits<M>::rows>;     // r x r packed
template <class M> using PackedRight = Packed<ScalarOf<M>, Traits<M>::cols>;    // c x c packed
template <class P> using VecOfPacked = Vec<ScalarOf<P>, Traits<P>::rows>;

// Records of R's precision in the other shapes.
template <class R> using Vec2Of = Vec<ScalarOf<R>, 2>;
template <class R> using Vec3Of = Vec<ScalarOf<R>, 3>;
template <class R> using Mat22Of = Mat<ScalarOf<R>, 2, 2>;
template <class R> using Mat33Of = Mat<ScalarOf<R>, 3, 3>;
template <class R> using Packed2Of = Packed<ScalarOf<R>, 2>;
template <class R> using Packed3Of = Packed<ScalarOf<R>, 3>;

template <class R> constexpr bool is_float_v = std::is_same_v<ScalarOf<R>, float>;

// A routine's name in R's precision; both are spelled out, since the twins' names are irregular.
template <class R> constexpr const char* by_precision(const char* double_name, const char* float_name) {
    return is_float_v<R> ? float_name : double_name;
}

// Element access through the member pointers.
template <class R> constexpr ScalarOf<R>& at(R& r, int k) { return r.*(Traits<R>::member[k]); }
template <class R> constexpr const ScalarOf<R>& at(const R& r, int k) { return r.*(Traits<R>::member[k]); }
// Element (i, j) of a general matrix.
template <class M> constexpr const ScalarOf<M>& ge(const M& m, int i, int j) { return at(m, i * Traits<M>::cols + j); }
template <class M> constexpr ScalarOf<M>& ge(M& m, int i, int j) { return at(m, i * Traits<M>::cols + j); }
// Position of the stored (i, j), j <= i, of a packed record.
constexpr int packed_index(int i, int j) { return j + i * (i + 1) / 2; }
template <class P> constexpr const ScalarOf<P>& lo(const P& p, int i, int j) { return at(p, packed_index(i, j)); }
template <class P> constexpr ScalarOf<P>& lo(P& p, int i, int j) { return at(p, packed_index(i, j)); }
// Position of the stored element that stands at (i, j) of a symmetric matrix (the 2x2 block serves n = 2).
constexpr int kSymmetricIndex[3][3] = {{0, 1, 3}, {1, 2, 4}, {3, 4, 5}};
template <class P> constexpr ScalarOf<P> sym(const P& p, int i, int j) { return at(p, kSymmetricIndex[i][j]); }

// term(begin) + term(begin + 1) + ... + term(end - 1), left to right; end > begin.
template <class S, class Term> inline S sum(int begin, int end, Term term) {
    S s = term(begin);
    VEK_FIXED_UNROLL for (int k = begin + 1; k < end; ++k) s = s + term(k);
    return s;
}

// Square root: a float is widened, rooted in double and rounded back.
inline double root(double v) { return std::sqrt(v); }
inline float root(float v) { return float(std::sqrt(double(v))); }

// A failure of a routine with an optional error-code slot: the code goes there when it is given (the register
// is left alone), otherwise the trace is cleared and the code registered.
inline void report_failure(int* error, int code, const char* name, const char* module, int line) {
    if (error) *error = code;
    else vek_err_raise(name, code, module, line);
}

// The by-value form of a routine (source, destination, error slot): the zero record when the routine fails,
// having registered its error.
template <class R, class Routine> inline R value_or_zero(const R& a, Routine routine) {
    R b{};
    if (!routine(a, &b, nullptr)) return R{};
    return b;
}

// ---- element-wise operations, any record ----

template <class R> inline R copy(const R& a) {
    R r;
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(r, k) = at(a, k);
    return r;
}

template <class R> inline R scale(const R& a, ScalarOf<R> s) {
    R r;
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(r, k) = at(a, k) * s;
    return r;
}

// A divisor of exactly zero (either sign; a NaN is not) gives the zero record and registers nothing.
template <class R> inline R divide(const R& a, ScalarOf<R> s) {
    R r{};
    if (s == ScalarOf<R>(0)) return r;
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(r, k) = at(a, k) / s;
    return r;
}

template <class R> inline R negate(const R& a) {
    R r;
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(r, k) = -at(a, k);
    return r;
}

template <class R> inline R add(const R& a, const R& b) {
    R r;
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(r, k) = at(a, k) + at(b, k);
    return r;
}

template <class R> inline R sub(const R& a, const R& b) {
    R r;
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(r, k) = at(a, k) - at(b, k);
    return r;
}

template <class R> inline ScalarOf<R> dot(const R& a, const R& b) {
    return sum<ScalarOf<R>>(0, Traits<R>::count, [&](int k) { return at(a, k) * at(b, k); });
}

// ---- sums of squares, norms, unit scaling ----

// The symmetric sum over the full matrix, kept wide: a float record adds its diagonal and off-diagonal
// squares in float and forms the total in double (the 2x2 shape also forms its off-diagonal term in double).
template <class P> inline double symmetric_sumsqr_wide(const P& p) {
    using S = ScalarOf<P>;
    if constexpr (Traits<P>::rows == 2) {
        const S xx = lo(p, 0, 0), yx = lo(p, 1, 0), yy = lo(p, 1, 1);
        return (double(S(xx * xx)) + (2.0 * double(yx)) * double(yx)) + double(S(yy * yy));
    } else {
        const S diagonal = sum<S>(0, 3, [&](int k) { return lo(p, k, k) * lo(p, k, k); });
        const S off = (lo(p, 1, 0) * lo(p, 1, 0) + lo(p, 2, 0) * lo(p, 2, 0)) + lo(p, 2, 1) * lo(p, 2, 1);
        return double(diagonal) + 2.0 * double(off);
    }
}

// Sum of squares: the symmetric reading counts the full matrix; every other record adds its stored elements
// in storage order.
template <Reading K, class R> inline ScalarOf<R> sumsqr(const R& a) {
    if constexpr (K == Reading::symmetric) {
        return ScalarOf<R>(symmetric_sumsqr_wide(a));
    } else {
        return sum<ScalarOf<R>>(0, Traits<R>::count, [&](int k) { return at(a, k) * at(a, k); });
    }
}

// Frobenius norm (vectors: length).
template <Reading K, class R> inline ScalarOf<R> norm(const R& a) {
    if constexpr (K == Reading::symmetric) {
        return ScalarOf<R>(std::sqrt(symmetric_sumsqr_wide(a)));
    } else {
        return root(sumsqr<K>(a));
    }
}

// b = a / norm(a), element by element (b may be a). A norm of exactly zero clears the trace, registers
// VEK_ERR_DIVISION_BY_ZERO under VEK_MAT_UNIT_Q (vectors VEK_VEC_UNIT_Q) and returns null, b untouched.
template <Reading K, class R> inline R* unit_into(const R& a, R* b) {
    const ScalarOf<R> n = norm<K>(a);
    if (n == ScalarOf<R>(0)) {
        const bool vector = Traits<R>::kind == Kind::vector;
        vek_err_raise(vector ? kVecUnitName : kMatUnitName, VEK_ERR_DIVISION_BY_ZERO, vector ? kVecModule : kMatModule,
                      __LINE__);
        return nullptr;
    }
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(*b, k) = at(a, k) / n;
    return b;
}

template <Reading K, class R> inline R unit(const R& a) {
    R b{};
    if (!unit_into<K>(a, &b)) return R{};
    return b;
}

// ---- file form ----

template <class R> int write_file(FILE* stream, const R& a, uint32_t word) {
    const bool vector = Traits<R>::kind == Kind::vector;
    ScalarOf<R> e[Traits<R>::count];
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) e[k] = at(a, k);
    return write_file_form(stream, word, e, Traits<R>::count, vector ? kVecWriteName : kMatWriteName,
                           vector ? kVecModule : kMatModule);
}

// Elements read before a short read stay in the record.
template <class R> int read_file(FILE* stream, R* a, uint32_t* word) {
    const bool vector = Traits<R>::kind == Kind::vector;
    ScalarOf<R> e[Traits<R>::count];
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) e[k] = at(*a, k);
    const int ok = read_file_form(stream, word, e, Traits<R>::count, vector ? kVecReadName : kMatReadName,
                                  vector ? kVecModule : kMatModule);
    VEK_FIXED_UNROLL for (int k = 0; k < Traits<R>::count; ++k) at(*a, k) = e[k];
    return ok;
}

// ---- text form of the matrices ----

// The module text that a shape's own registrations carry (text readers, inversions, factorisations).
template <class R, Reading K> constexpr const char* shape_module() {
    constexpr bool f = is_float_v<R>;
    constexpr int n = Traits<R>::rows;
    if constexpr (Traits<R>::kind == Kind::matrix) {
        if constexpr (Traits<R>::cols == 3 && n == 2) return f ? "linalg\\2x3matrixf" : "linalg\\2x3matrix";
        else if constexpr (n == 3) return f ? "vekmath/linalg/3x3matf_noc" : "vekmath/linalg/3x3mat_noc";
        else return f ? "vekmath/linalg/2x2matf_noc" : "vekmath/linalg/2x2mat_noc";
    } else if constexpr (Traits<R>::kind == Kind::packed && K == Reading::symmetric) {
        if constexpr (n == 3) return f ? "vekmath/linalg/3x3symmatf_noc" : "vekmath/linalg/3x3symmat_noc";
        else return f ? "vekmath/linalg/2x2symmatf_noc" : "vekmath/linalg/2x2symmat_noc";
    } else if constexpr (Traits<R>::kind == Kind::packed) {
        if constexpr (n == 3) return f ? "vekmath/linalg/3x3ltmatf_noc" : "vekmath/linalg/3x3ltmat_noc";
        else return f ? "vekmath/linalg/2x2ltmatf_noc" : "vekmath/linalg/2x2ltmat_noc";
    } else {
        if constexpr (n == 3) return f ? "linalg/3vectorf" : "linalg/3vector";
        else return f ? "linalg/2vectorf" : "linalg/2vector";
    }
}

// Element (i, j) of the full matrix that a record stands for under a reading.
template <Reading K, class R> inline ScalarOf<R> full_element(const R& a, int i, int j) {
    if constexpr (K == Reading::general) return ge(a, i, j);
    else if constexpr (K == Reading::symmetric) return sym(a, i, j);
    else if constexpr (K == Reading::lower) return i >= j ? lo(a, i, j) : ScalarOf<R>(0);
    else return i <= j ? lo(a, j, i) : ScalarOf<R>(0);
}

template <Reading K, class R>
int print_text(FILE* stream, const R& a, const char* prefix, int indent, const char* format) {
    constexpr int rows = Traits<R>::rows, cols = Traits<R>::cols;
    double values[rows * cols];
    VEK_FIXED_UNROLL for (int i = 0; i < rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < cols; ++j) values[i * cols + j] = double(full_element<K>(a, i, j));
    return print_matrix_text(stream, prefix, indent, format, values, rows, cols);
}

// Numbers at places that the reading does not store are read and dropped.
template <Reading K, class R> int scan_text(FILE* stream, R* a, char* prefix, int size, const char* name) {
    constexpr int rows = Traits<R>::rows, cols = Traits<R>::cols;
    ScalarOf<R>* places[rows * cols];
    VEK_FIXED_UNROLL for (int i = 0; i < rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < cols; ++j) {
            ScalarOf<R>* p = nullptr;
            if constexpr (K == Reading::general) p = &ge(*a, i, j);
            else if constexpr (K == Reading::upper) p = i <= j ? &lo(*a, j, i) : nullptr;
            else p = i >= j ? &lo(*a, i, j) : nullptr;
            places[i * cols + j] = p;
        }
    return read_matrix_text(stream, prefix, size, places, rows, cols, name, shape_module<R, K>());
}

// ---- products of a general matrix A (r x c) ----

// p q^T: p has r elements, q has c.
template <class M> inline M outer(const VecOut<M>& p, const VecIn<M>& q) {
    M m;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j) ge(m, i, j) = at(p, i) * at(q, j);
    return m;
}

// A x
template <class M> inline VecOut<M> multv(const M& a, const VecIn<M>& x) {
    using S = ScalarOf<M>;
    VecOut<M> y;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        at(y, i) = sum<S>(0, Traits<M>::cols, [&](int k) { return ge(a, i, k) * at(x, k); });
    return y;
}

// A^T x
template <class M> inline VecIn<M> multvT(const M& a, const VecOut<M>& x) {
    using S = ScalarOf<M>;
    VecIn<M> y;
    VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
        at(y, j) = sum<S>(0, Traits<M>::rows, [&](int k) { return ge(a, k, j) * at(x, k); });
    return y;
}

// A B, B c x c
template <class M> inline M rmult(const M& a, const SquareRight<M>& b) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(0, Traits<M>::cols, [&](int k) { return ge(a, i, k) * ge(b, k, j); });
    return c;
}

// A B^T for any B with c columns (n rows): an r x n result.
template <class M, class B> inline Mat<ScalarOf<M>, Traits<M>::rows, Traits<B>::rows> rmultT(const M& a, const B& b) {
    using S = ScalarOf<M>;
    Mat<S, Traits<M>::rows, Traits<B>::rows> c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<B>::rows; ++j)
            ge(c, i, j) = sum<S>(0, Traits<M>::cols, [&](int k) { return ge(a, i, k) * ge(b, j, k); });
    return c;
}

// B A, B r x r
template <class M> inline M lmult(const M& a, const SquareLeft<M>& b) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(0, Traits<M>::rows, [&](int k) { return ge(b, i, k) * ge(a, k, j); });
    return c;
}

// B^T A, B r x r
template <class M> inline M lmultT(const M& a, const SquareLeft<M>& b) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(0, Traits<M>::rows, [&](int k) { return ge(b, k, i) * ge(a, k, j); });
    return c;
}

// The packed results of products assumed symmetric take stored place (2, 1) from element (1, 2) of the
// product: the two agree only when the product is in fact symmetric.
constexpr int sym_row(int i, int j) { return i == 2 && j == 1 ? 1 : i; }
constexpr int sym_col(int i, int j) { return i == 2 && j == 1 ? 2 : j; }

// B^T A packed (c x c), B with A's shape.
template <class M> inline PackedRight<M> lmultT_sym(const M& a, const M& b) {
    using S = ScalarOf<M>;
    PackedRight<M> r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::cols; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j) {
            const int u = sym_row(i, j), v = sym_col(i, j);
            lo(r, i, j) = sum<S>(0, Traits<M>::rows, [&](int k) { return ge(b, k, u) * ge(a, k, v); });
        }
    return r;
}

// A B^T packed (r x r), B with A's shape.
template <class M> inline PackedLeft<M> rmultT_sym(const M& a, const M& b) {
    using S = ScalarOf<M>;
    PackedLeft<M> r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j)
            lo(r, i, j) = sum<S>(0, Traits<M>::cols, [&](int k) { return ge(a, i, k) * ge(b, j, k); });
    return r;
}

// A^T A packed
template <class M> inline PackedRight<M> lmultT_self_sym(const M& a) {
    using S = ScalarOf<M>;
    PackedRight<M> r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::cols; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j)
            lo(r, i, j) = sum<S>(0, Traits<M>::rows, [&](int k) { return ge(a, k, i) * ge(a, k, j); });
    return r;
}

// A A^T packed
template <class M> inline PackedLeft<M> rmultT_self_sym(const M& a) {
    using S = ScalarOf<M>;
    PackedLeft<M> r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j)
            lo(r, i, j) = sum<S>(0, Traits<M>::cols, [&](int k) { return ge(a, i, k) * ge(a, j, k); });
    return r;
}

// S A, S packed symmetric r x r
template <class M> inline M lmultsym(const M& a, const PackedLeft<M>& s) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(0, Traits<M>::rows, [&](int k) { return sym(s, i, k) * ge(a, k, j); });
    return c;
}

// A S, S packed symmetric c x c
template <class M> inline M rmultsym(const M& a, const PackedRight<M>& s) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(0, Traits<M>::cols, [&](int k) { return ge(a, i, k) * sym(s, k, j); });
    return c;
}

// A^T S A packed; the intermediate S A is complete before the result, and goes to *t when given. *t is
// written last, so even a t that is A leaves the result right.
template <class M> inline PackedRight<M> tsandwich_sym(const PackedLeft<M>& s, const M& a, M* t) {
    using S = ScalarOf<M>;
    const M p = lmultsym(a, s);
    PackedRight<M> r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::cols; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j) {
            const int u = sym_row(i, j), v = sym_col(i, j);
            lo(r, i, j) = sum<S>(0, Traits<M>::rows, [&](int k) { return ge(a, k, u) * ge(p, k, v); });
        }
    if (t) *t = p;
    return r;
}

// A S A^T packed; the intermediate A S as in tsandwich_sym.
template <class M> inline PackedLeft<M> sandwich_sym(const PackedRight<M>& s, const M& a, M* t) {
    const M p = rmultsym(a, s);
    const PackedLeft<M> r = rmultT_sym(p, a);
    if (t) *t = p;
    return r;
}

// Products with a packed lower-triangular L: only its stored terms take part, in increasing k. The solving
// forms divide by L's diagonal without a test.

// L A, L r x r
template <class M> inline M lmultlt(const M& a, const PackedLeft<M>& l) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(0, i + 1, [&](int k) { return lo(l, i, k) * ge(a, k, j); });
    return c;
}

// L^T A
template <class M> inline M lmultltT(const M& a, const PackedLeft<M>& l) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(i, Traits<M>::rows, [&](int k) { return lo(l, k, i) * ge(a, k, j); });
    return c;
}

// L^-1 A: forward substitution, column by column.
template <class M> inline M lmultltI(const M& a, const PackedLeft<M>& l) {
    using S = ScalarOf<M>;
    M x;
    VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
        VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i) {
            S v = ge(a, i, j);
            VEK_FIXED_UNROLL for (int k = 0; k < i; ++k) v = v - lo(l, i, k) * ge(x, k, j);
            ge(x, i, j) = v / lo(l, i, i);
        }
    return x;
}

// L^-T A: back substitution, column by column.
template <class M> inline M lmultltIT(const M& a, const PackedLeft<M>& l) {
    using S = ScalarOf<M>;
    M x;
    VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
        VEK_FIXED_UNROLL for (int i = Traits<M>::rows - 1; i >= 0; --i) {
            S v = ge(a, i, j);
            VEK_FIXED_UNROLL for (int k = i + 1; k < Traits<M>::rows; ++k) v = v - lo(l, k, i) * ge(x, k, j);
            ge(x, i, j) = v / lo(l, i, i);
        }
    return x;
}

// A L, L c x c
template <class M> inline M rmultlt(const M& a, const PackedRight<M>& l) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(j, Traits<M>::cols, [&](int k) { return ge(a, i, k) * lo(l, k, j); });
    return c;
}

// A L^T
template <class M> inline M rmultltT(const M& a, const PackedRight<M>& l) {
    using S = ScalarOf<M>;
    M c;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j)
            ge(c, i, j) = sum<S>(0, j + 1, [&](int k) { return ge(a, i, k) * lo(l, j, k); });
    return c;
}

// A L^-1: row by row, last column first.
template <class M> inline M rmultltI(const M& a, const PackedRight<M>& l) {
    using S = ScalarOf<M>;
    M x;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = Traits<M>::cols - 1; j >= 0; --j) {
            S v = ge(a, i, j);
            VEK_FIXED_UNROLL for (int k = j + 1; k < Traits<M>::cols; ++k) v = v - lo(l, k, j) * ge(x, i, k);
            ge(x, i, j) = v / lo(l, j, j);
        }
    return x;
}

// A L^-T: row by row, first column first.
template <class M> inline M rmultltIT(const M& a, const PackedRight<M>& l) {
    using S = ScalarOf<M>;
    M x;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<M>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j < Traits<M>::cols; ++j) {
            S v = ge(a, i, j);
            VEK_FIXED_UNROLL for (int k = 0; k < j; ++k) v = v - lo(l, j, k) * ge(x, i, k);
            ge(x, i, j) = v / lo(l, j, j);
        }
    return x;
}

// ---- packed records with vectors and with themselves ----

// S x
template <class P> inline VecOfPacked<P> sym_multv(const P& s, const VecOfPacked<P>& x) {
    using S = ScalarOf<P>;
    VecOfPacked<P> y;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<P>::rows; ++i)
        at(y, i) = sum<S>(0, Traits<P>::rows, [&](int k) { return sym(s, i, k) * at(x, k); });
    return y;
}

// L x
template <class P> inline VecOfPacked<P> lt_multv(const P& l, const VecOfPacked<P>& x) {
    using S = ScalarOf<P>;
    VecOfPacked<P> y;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<P>::rows; ++i)
        at(y, i) = sum<S>(0, i + 1, [&](int k) { return lo(l, i, k) * at(x, k); });
    return y;
}

// L^T x
template <class P> inline VecOfPacked<P> ltT_multv(const P& l, const VecOfPacked<P>& x) {
    using S = ScalarOf<P>;
    VecOfPacked<P> y;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<P>::rows; ++i)
        at(y, i) = sum<S>(i, Traits<P>::rows, [&](int k) { return lo(l, k, i) * at(x, k); });
    return y;
}

// L^-1 x, forward substitution
template <class P> inline VecOfPacked<P> ltI_multv(const P& l, const VecOfPacked<P>& x) {
    using S = ScalarOf<P>;
    VecOfPacked<P> y;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<P>::rows; ++i) {
        S v = at(x, i);
        VEK_FIXED_UNROLL for (int k = 0; k < i; ++k) v = v - lo(l, i, k) * at(y, k);
        at(y, i) = v / lo(l, i, i);
    }
    return y;
}

// L^-T x, back substitution
template <class P> inline VecOfPacked<P> ltIT_multv(const P& l, const VecOfPacked<P>& x) {
    using S = ScalarOf<P>;
    VecOfPacked<P> y;
    VEK_FIXED_UNROLL for (int i = Traits<P>::rows - 1; i >= 0; --i) {
        S v = at(x, i);
        VEK_FIXED_UNROLL for (int k = i + 1; k < Traits<P>::rows; ++k) v = v - lo(l, k, i) * at(y, k);
        at(y, i) = v / lo(l, i, i);
    }
    return y;
}

// L^T L packed symmetric
template <class P> inline P lt_lmultT_self_sym(const P& l) {
    using S = ScalarOf<P>;
    P r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<P>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j)
            lo(r, i, j) = sum<S>(i, Traits<P>::rows, [&](int k) { return lo(l, k, i) * lo(l, k, j); });
    return r;
}

// L L^T packed symmetric
template <class P> inline P lt_rmultT_self_sym(const P& l) {
    using S = ScalarOf<P>;
    P r;
    VEK_FIXED_UNROLL for (int i = 0; i < Traits<P>::rows; ++i)
        VEK_FIXED_UNROLL for (int j = 0; j <= i; ++j)
            lo(r, i, j) = sum<S>(0, j + 1, [&](int k) { return lo(l, i, k) * lo(l, j, k); });
    return r;
}

} // namespace vek_fixed

// ---- name tables: rows X(family, DoubleRecord, double_name, FloatRecord, float_name) ----

#define VEK_FIXED_DECLARE(family, R, name, RF, namef) \
    VEK_FIXED_DECL_##family(R, name) VEK_FIXED_DECL_##family(RF, namef)
#define VEK_FIXED_DEFINE(family, R, name, RF, namef) \
    VEK_FIXED_DEF_##family(R, name) VEK_FIXED_DEF_##family(RF, namef)

#define VEK_FIXED_S(R) vek_fixed::ScalarOf<R>
#define VEK_FIXED_READING(K) vek_fixed::Reading::K

// File form, any record: (stream, record, word) and (stream, record, word destination).
#define VEK_FIXED_DECL_fwrite(R, name) int name(FILE* stream, const R* a, uint32_t word);
#define VEK_FIXED_DEF_fwrite(R, name) \
    int name(FILE* stream, const R* a, uint32_t word) { return vek_fixed::write_file(stream, *a, word); }
#define VEK_FIXED_DECL_fread(R, name) int name(FILE* stream, R* a, uint32_t* word);
#define VEK_FIXED_DEF_fread(R, name) \
    int name(FILE* stream, R* a, uint32_t* word) { return vek_fixed::read_file(stream, a, word); }

// Element-wise, any record.
#define VEK_FIXED_DECL_zero(R, name) inline R name(void) { return R{}; }
#define VEK_FIXED_DEF_zero(R, name)
#define VEK_FIXED_DECL_copy(R, name) inline R name(const R* a) { return vek_fixed::copy(*a); }
#define VEK_FIXED_DEF_copy(R, name)
#define VEK_FIXED_DECL_scale(R, name) inline R name(const R* a, VEK_FIXED_S(R) s) { return vek_fixed::scale(*a, s); }
#define VEK_FIXED_DEF_scale(R, name)
#define VEK_FIXED_DECL_divide(R, name) \
    inline R name(const R* a, VEK_FIXED_S(R) s) { return vek_fixed::divide(*a, s); }
#define VEK_FIXED_DEF_divide(R, name)
#define VEK_FIXED_DECL_negate(R, name) inline R name(const R* a) { return vek_fixed::negate(*a); }
#define VEK_FIXED_DEF_negate(R, name)
#define VEK_FIXED_DECL_add(R, name) inline R name(const R* a, const R* b) { return vek_fixed::add(*a, *b); }
#define VEK_FIXED_DEF_add(R, name)
#define VEK_FIXED_DECL_sub(R, name) inline R name(const R* a, const R* b) { return vek_fixed::sub(*a, *b); }
#define VEK_FIXED_DEF_sub(R, name)
#define VEK_FIXED_DECL_dot(R, name) \
    inline VEK_FIXED_S(R) name(const R* a, const R* b) { return vek_fixed::dot(*a, *b); }
#define VEK_FIXED_DEF_dot(R, name)

// Norms and unit scaling: plain families add the stored elements in storage order (general matrices,
// vectors, lower-triangular records); sym_ families count the full symmetric matrix.
#define VEK_FIXED_DECL_sumsqr(R, name) \
    inline VEK_FIXED_S(R) name(const R* a) { return vek_fixed::sumsqr<VEK_FIXED_READING(general)>(*a); }
#define VEK_FIXED_DEF_sumsqr(R, name)
#define VEK_FIXED_DECL_Fnorm(R, name) \
    inline VEK_FIXED_S(R) name(const R* a) { return vek_fixed::norm<VEK_FIXED_READING(general)>(*a); }
#define VEK_FIXED_DEF_Fnorm(R, name)
#define VEK_FIXED_DECL_unit_q(R, name) R* name(const R* a, R* b);
#define VEK_FIXED_DEF_unit_q(R, name) \
    R* name(const R* a, R* b) { return vek_fixed::unit_into<VEK_FIXED_READING(general)>(*a, b); }
#define VEK_FIXED_DECL_unit_s(R, name) \
    inline R name(const R* a) { return vek_fixed::unit<VEK_FIXED_READING(general)>(*a); }
#define VEK_FIXED_DEF_unit_s(R, name)
#define VEK_FIXED_DECL_sym_sumsqr(R, name) \
    inline VEK_FIXED_S(R) name(const R* a) { return vek_fixed::sumsqr<VEK_FIXED_READING(symmetric)>(*a); }
#define VEK_FIXED_DEF_sym_sumsqr(R, name)
#define VEK_FIXED_DECL_sym_Fnorm(R, name) \
    inline VEK_FIXED_S(R) name(const R* a) { return vek_fixed::norm<VEK_FIXED_READING(symmetric)>(*a); }
#define VEK_FIXED_DEF_sym_Fnorm(R, name)
#define VEK_FIXED_DECL_sym_unit_q(R, name) R* name(const R* a, R* b);
#define VEK_FIXED_DEF_sym_unit_q(R, name) \
    R* name(const R* a, R* b) { return vek_fixed::unit_into<VEK_FIXED_READING(symmetric)>(*a, b); }
#define VEK_FIXED_DECL_sym_unit_s(R, name) \
    inline R name(const R* a) { return vek_fixed::unit<VEK_FIXED_READING(symmetric)>(*a); }
#define VEK_FIXED_DEF_sym_unit_s(R, name)

// Matrix text forms: fprint (stream, record, prefix, indent, format), print (the same without the stream,
// to standard output), fscanf (stream, record, prefix buffer or null, buffer size), registering under its
// own name. Families: fprint/print/fscanf (general), sym_, lt_ and ltT_ (the upper-triangular reading).
#define VEK_FIXED_FPRINT_DECL(R, name) \
    int name(FILE* stream, const R* a, const char* prefix, int indent, const char* format);
#define VEK_FIXED_FPRINT_DEF(R, name, K)                                                   \
    int name(FILE* stream, const R* a, const char* prefix, int indent, const char* format) { \
        return vek_fixed::print_text<VEK_FIXED_READING(K)>(stream, *a, prefix, indent, format); \
    }
#define VEK_FIXED_PRINT_DECL(R, name) int name(const R* a, const char* prefix, int indent, const char* format);
#define VEK_FIXED_PRINT_DEF(R, name, K)                                                    \
    int name(const R* a, const char* prefix, int indent, const char* format) {             \
        return vek_fixed::print_text<VEK_FIXED_READING(K)>(stdout, *a, prefix, indent, format); \
    }
#define VEK_FIXED_FSCANF_DECL(R, name) int name(FILE* stream, R* a, char* prefix, int size);
#define VEK_FIXED_FSCANF_DEF(R, name, K)                                                     \
    int name(FILE* stream, R* a, char* prefix, int size) {                                   \
        return vek_fixed::scan_text<VEK_FIXED_READING(K)>(stream, a, prefix, size, #name);   \
    }
#define VEK_FIXED_DECL_fprint(R, name) VEK_FIXED_FPRINT_DECL(R, name)
#define VEK_FIXED_DEF_fprint(R, name) VEK_FIXED_FPRINT_DEF(R, name, general)
#define VEK_FIXED_DECL_print(R, name) VEK_FIXED_PRINT_DECL(R, name)
#define VEK_FIXED_DEF_print(R, name) VEK_FIXED_PRINT_DEF(R, name, general)
#define VEK_FIXED_DECL_fscanf(R, name) VEK_FIXED_FSCANF_DECL(R, name)
#define VEK_FIXED_DEF_fscanf(R, name) VEK_FIXED_FSCANF_DEF(R, name, general)
#define VEK_FIXED_DECL_sym_fprint(R, name) VEK_FIXED_FPRINT_DECL(R, name)
#define VEK_FIXED_DEF_sym_fprint(R, name) VEK_FIXED_FPRINT_DEF(R, name, symmetric)
#define VEK_FIXED_DECL_sym_print(R, name) VEK_FIXED_PRINT_DECL(R, name)
#define VEK_FIXED_DEF_sym_print(R, name) VEK_FIXED_PRINT_DEF(R, name, symmetric)
#define VEK_FIXED_DECL_sym_fscanf(R, name) VEK_FIXED_FSCANF_DECL(R, name)
#define VEK_FIXED_DEF_sym_fscanf(R, name) VEK_FIXED_FSCANF_DEF(R, name, symmetric)
#define VEK_FIXED_DECL_lt_fprint(R, name) VEK_FIXED_FPRINT_DECL(R, name)
#define VEK_FIXED_DEF_lt_fprint(R, name) VEK_FIXED_FPRINT_DEF(R, name, lower)
#define VEK_FIXED_DECL_lt_print(R, name) VEK_FIXED_PRINT_DECL(R, name)
#define VEK_FIXED_DEF_lt_print(R, name) VEK_FIXED_PRINT_DEF(R, name, lower)
#define VEK_FIXED_DECL_lt_fscanf(R, name) VEK_FIXED_FSCANF_DECL(R, name)
#define VEK_FIXED_DEF_lt_fscanf(R, name) VEK_FIXED_FSCANF_DEF(R, name, lower)
#define VEK_FIXED_DECL_ltT_fprint(R, name) VEK_FIXED_FPRINT_DECL(R, name)
#define VEK_FIXED_DEF_ltT_fprint(R, name) VEK_FIXED_FPRINT_DEF(R, name, upper)
#define VEK_FIXED_DECL_ltT_print(R, name) VEK_FIXED_PRINT_DECL(R, name)
#define VEK_FIXED_DEF_ltT_print(R, name) VEK_FIXED_PRINT_DEF(R, name, upper)
#define VEK_FIXED_DECL_ltT_fscanf(R, name) VEK_FIXED_FSCANF_DECL(R, name)
#define VEK_FIXED_DEF_ltT_fscanf(R, name) VEK_FIXED_FSCANF_DEF(R, name, upper)

// Products; R is the general matrix A (r x c) unless said otherwise, all by value.
//   outer (R = the result): (p r-vector, q c-vector) -> p q^T
//   multv (A, c-vector) -> A x          multvT (A, r-vector) -> A^T x
//   rmult (A, c x c B) -> A B           rmultT (A, c x c B) -> A B^T    rmultT_same (A, B like A) -> A B^T, r x r
//   lmult (A, r x r B) -> B A           lmultT (A, r x r B) -> B^T A
//   lmultT_sym (A, B like A) -> B^T A packed c x c     rmultT_sym (A, B like A) -> A B^T packed r x r
//   lmultT_self_sym (A) -> A^T A packed                rmultT_self_sym (A) -> A A^T packed
//   lmultsym (A, r x r packed S) -> S A                rmultsym (A, c x c packed S) -> A S
//   tsandwich_sym (r x r S, A, A-shaped T or null) -> A^T S A packed, S A into T
//   sandwich_sym (c x c S, A, T or null) -> A S A^T packed, A S into T
//   lmultlt, lmultltI, lmultltT, lmultltIT (A, r x r packed L) -> L A, L^-1 A, L^T A, L^-T A
//   rmultlt, rmultltI, rmultltT, rmultltIT (A, c x c packed L) -> A L, A L^-1, A L^T, A L^-T
#define VEK_FIXED_DECL_outer(R, name)                                                              \
    inline R name(const vek_fixed::VecOut<R>* p, const vek_fixed::VecIn<R>* q) {                   \
        return vek_fixed::outer<R>(*p, *q);                                                       \
    }
#define VEK_FIXED_DEF_outer(R, name)
#define VEK_FIXED_DECL_multv(R, name) \
    inline vek_fixed::VecOut<R> name(const R* a, const vek_fixed::VecIn<R>* x) { return vek_fixed::multv(*a, *x); }
#define VEK_FIXED_DEF_multv(R, name)
#define VEK_FIXED_DECL_multvT(R, name) \
    inline vek_fixed::VecIn<R> name(const R* a, const vek_fixed::VecOut<R>* x) { return vek_fixed::multvT(*a, *x); }
#define VEK_FIXED_DEF_multvT(R, name)
#define VEK_FIXED_BINARY(R, name, Operand, Result, fn) \
    inline Result name(const R* a, const Operand* b) { return vek_fixed::fn(*a, *b); }
#define VEK_FIXED_DECL_rmult(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::SquareRight<R>, R, rmult)
#define VEK_FIXED_DEF_rmult(R, name)
#define VEK_FIXED_DECL_rmultT(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::SquareRight<R>, R, rmultT)
#define VEK_FIXED_DEF_rmultT(R, name)
#define VEK_FIXED_DECL_rmultT_same(R, name) VEK_FIXED_BINARY(R, name, R, vek_fixed::SquareLeft<R>, rmultT)
#define VEK_FIXED_DEF_rmultT_same(R, name)
#define VEK_FIXED_DECL_lmult(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::SquareLeft<R>, R, lmult)
#define VEK_FIXED_DEF_lmult(R, name)
#define VEK_FIXED_DECL_lmultT(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::SquareLeft<R>, R, lmultT)
#define VEK_FIXED_DEF_lmultT(R, name)
#define VEK_FIXED_DECL_lmultT_sym(R, name) VEK_FIXED_BINARY(R, name, R, vek_fixed::PackedRight<R>, lmultT_sym)
#define VEK_FIXED_DEF_lmultT_sym(R, name)
#define VEK_FIXED_DECL_rmultT_sym(R, name) VEK_FIXED_BINARY(R, name, R, vek_fixed::PackedLeft<R>, rmultT_sym)
#define VEK_FIXED_DEF_rmultT_sym(R, name)
#define VEK_FIXED_DECL_lmultT_self_sym(R, name) \
    inline vek_fixed::PackedRight<R> name(const R* a) { return vek_fixed::lmultT_self_sym(*a); }
#define VEK_FIXED_DEF_lmultT_self_sym(R, name)
#define VEK_FIXED_DECL_rmultT_self_sym(R, name) \
    inline vek_fixed::PackedLeft<R> name(const R* a) { return vek_fixed::rmultT_self_sym(*a); }
#define VEK_FIXED_DEF_rmultT_self_sym(R, name)
#define VEK_FIXED_DECL_lmultsym(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedLeft<R>, R, lmultsym)
#define VEK_FIXED_DEF_lmultsym(R, name)
#define VEK_FIXED_DECL_rmultsym(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedRight<R>, R, rmultsym)
#define VEK_FIXED_DEF_rmultsym(R, name)
#define VEK_FIXED_DECL_tsandwich_sym(R, name)                                                              \
    inline vek_fixed::PackedRight<R> name(const vek_fixed::PackedLeft<R>* s, const R* a, R* t) {           \
        return vek_fixed::tsandwich_sym(*s, *a, t);                                                        \
    }
#define VEK_FIXED_DEF_tsandwich_sym(R, name)
#define VEK_FIXED_DECL_sandwich_sym(R, name)                                                               \
    inline vek_fixed::PackedLeft<R> name(const vek_fixed::PackedRight<R>* s, const R* a, R* t) {           \
        return vek_fixed::sandwich_sym(*s, *a, t);                                                         \
    }
#define VEK_FIXED_DEF_sandwich_sym(R, name)
#define VEK_FIXED_DECL_lmultlt(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedLeft<R>, R, lmultlt)
#define VEK_FIXED_DEF_lmultlt(R, name)
#define VEK_FIXED_DECL_lmultltI(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedLeft<R>, R, lmultltI)
#define VEK_FIXED_DEF_lmultltI(R, name)
#define VEK_FIXED_DECL_lmultltT(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedLeft<R>, R, lmultltT)
#define VEK_FIXED_DEF_lmultltT(R, name)
#define VEK_FIXED_DECL_lmultltIT(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedLeft<R>, R, lmultltIT)
#define VEK_FIXED_DEF_lmultltIT(R, name)
#define VEK_FIXED_DECL_rmultlt(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedRight<R>, R, rmultlt)
#define VEK_FIXED_DEF_rmultlt(R, name)
#define VEK_FIXED_DECL_rmultltI(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedRight<R>, R, rmultltI)
#define VEK_FIXED_DEF_rmultltI(R, name)
#define VEK_FIXED_DECL_rmultltT(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedRight<R>, R, rmultltT)
#define VEK_FIXED_DEF_rmultltT(R, name)
#define VEK_FIXED_DECL_rmultltIT(R, name) VEK_FIXED_BINARY(R, name, vek_fixed::PackedRight<R>, R, rmultltIT)
#define VEK_FIXED_DEF_rmultltIT(R, name)

// Packed records (R = the packed record P, n x n) with n-vectors and with themselves, by value:
//   sym_multv (S, x) -> S x;  lt_multv, ltT_multv, ltI_multv, ltIT_multv (L, x) -> L x, L^T x, L^-1 x, L^-T x
//   lt_lmultT_self_sym (L) -> L^T L packed;  lt_rmultT_self_sym (L) -> L L^T packed
#define VEK_FIXED_PACKED_MULTV(R, name, fn) \
    inline vek_fixed::VecOfPacked<R> name(const R* p, const vek_fixed::VecOfPacked<R>* x) { \
        return vek_fixed::fn(*p, *x);                                                         \
    }
#define VEK_FIXED_DECL_sym_multv(R, name) VEK_FIXED_PACKED_MULTV(R, name, sym_multv)
#define VEK_FIXED_DEF_sym_multv(R, name)
#define VEK_FIXED_DECL_lt_multv(R, name) VEK_FIXED_PACKED_MULTV(R, name, lt_multv)
#define VEK_FIXED_DEF_lt_multv(R, name)
#define VEK_FIXED_DECL_ltT_multv(R, name) VEK_FIXED_PACKED_MULTV(R, name, ltT_multv)
#define VEK_FIXED_DEF_ltT_multv(R, name)
#define VEK_FIXED_DECL_ltI_multv(R, name) VEK_FIXED_PACKED_MULTV(R, name, ltI_multv)
#define VEK_FIXED_DEF_ltI_multv(R, name)
#define VEK_FIXED_DECL_ltIT_multv(R, name) VEK_FIXED_PACKED_MULTV(R, name, ltIT_multv)
#define VEK_FIXED_DEF_ltIT_multv(R, name)
#define VEK_FIXED_DECL_lt_lmultT_self_sym(R, name) \
    inline R name(const R* l) { return vek_fixed::lt_lmultT_self_sym(*l); }
#define VEK_FIXED_DEF_lt_lmultT_self_sym(R, name)
#define VEK_FIXED_DECL_lt_rmultT_self_sym(R, name) \
    inline R name(const R* l) { return vek_fixed::lt_rmultT_self_sym(*l); }
#define VEK_FIXED_DEF_lt_rmultT_self_sym(R, name)
