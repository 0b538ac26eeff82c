// Products, inverses and factorisations of the packed square matrices over the scalar: the multv, rmult,
// lmult, rmult_squ, lrmult, invert and cholesky slots of every kind, the symmetric eigen-decomposition with
// its sort, and the diagonal pseudo-inverse helpers. An upper-triangular U is stored as the lower-triangular
// U', so its operations are the lower ones with the transpose flag inverted.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "vekmath/linalg/lapack_port_impl.h"
#include "vekmath/linalg/squmat_impl.h"
#include "vekmath/linalg/symmetric_eigen_impl.h"

namespace vek_gen {

// Computes each result inside the block of the result record. A typical routine picks its error
// name by kind, refuses bad arguments, sizes or forms the result, then fills it by loops or by
// copying the operand in and letting a port routine overwrite it there. Refusals made before the
// sizing leave a given result as it was. Loop directions are chosen so that result and operand may
// be the same record where that is allowed. The eigen path expands the packed input to a dense
// block, solves and then sorts, while the pseudo-inverse helpers count on a diagonal in descending
// order.
template <class T> int clapack_pptrf(Square<T>* s, int* code);

// Callers here pass i >= j, so they address the stored half; a transposed element is reached by
// swapping the indices, not by a flag.
template <class T> inline T lower_el(const Square<T>* a, uint64_t i, uint64_t j) { return a->data[packed_at(i, j)]; }

// Whether the kind's transpose flag reaches the shared lower-triangle code inverted.
inline int stored_transpose(uint32_t kind, int tr) { return (tr != 0) != (kind == kUpper); }

template <class T> bool zero_on_diagonal(const Square<T>* a) {
    for (uint32_t i = 0; i < a->size; ++i) {
        // A scaled identity has one stored factor, so data[0] stands for every diagonal element.
        // With size 0 the loop does not run and nothing is read.
        const T d = a->type == kDiagonal ? a->data[i] : a->type == kScaledIdentity ? a->data[0] : lower_el(a, i, i);
        // The comparison is exact: -0.0 counts as zero, while tiny values and NaN pass.
        if (d == T(0)) return true;
    }
    return false;
}

// Stores the code through the pointer, or registers it as a new error.
inline void report_code(int* code, int value, const char* name, const char* module, int line,
                        const char* message = "") {
    if (code) *code = value;
    else raise(name, value, module, line, message);
}

// ---- multv ----

template <class T> Vector<T>* square_multv(const Square<T>* a, int tr, int inv, const Vector<T>* x, Vector<T>* y) {
    typedef Names<T> N;
    const uint32_t kind = a->type, n = a->size;
    const char* name = N::multv[kind];
    const char* module = N::kind_module[kind];
    if (kind == kSymmetric && inv) {
        raise(name, VEK_ERR_NOT_IMPLEMENTED, module, __LINE__, "inverse of a symmetric matrix");
        return nullptr;
    }
    // The symmetric branch clears y before it reads x, so a shared record would lose its input.
    // The other kinds may work in place.
    if (kind == kSymmetric && y && y == x) {
        raise(name, VEK_ERR_FAILURE, module, __LINE__, "can't multiply in-place");
        return nullptr;
    }
    // A longer x is accepted, and only its first n elements are used.
    if (x->rows < n) {
        raise(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "vector too short");
        return nullptr;
    }
    if (inv && kind != kScaledIdentity && zero_on_diagonal(a)) {
        raise(name, VEK_ERR_DIVISION_BY_ZERO, module, __LINE__);
        return nullptr;
    }
    Vector<T>* z = vec_size_or_form(y, n);
    if (!z) {
        if (kind != kDiagonal && kind != kScaledIdentity) pass(name, module, __LINE__);
        return nullptr;
    }
    const T* xs = x->data;
    T* ys = z->data;
    switch (kind) {
    case kSymmetric:
        // spmv is called with a factor of 1 on y and so adds to it, which is why y has to start at
        // zero.
        for (uint32_t i = 0; i < n; ++i) ys[i] = T(0);
        vek_port::spmv(1, int(n), T(1), a->data, xs, 1, T(1), ys, 1);
        break;
    case kDiagonal:
        for (uint32_t i = n; i-- > 0;) ys[i] = inv ? xs[i] / a->data[i] : xs[i] * a->data[i];
        break;
    case kScaledIdentity:
        for (uint32_t i = n; i-- > 0;) ys[i] = inv ? xs[i] / a->data[0] : xs[i] * a->data[0];
        break;
    default: {
        const int t = stored_transpose(kind, tr);
        if (inv) {
            // tpsv solves in place, so the right-hand side must be in y first; when y is x it is
            // there already.
            if (z != x) vek_port::copy(int(n), xs, 1, ys, 1);
            // The port reads the packed block as L', so the flag is inverted: t = 0 passes 1 and
            // solves L y = x.
            vek_port::tpsv(1, !t, 0, int(n), a->data, ys, 1);
        } else if (!t) {
            // Row i of L needs x[0..i], so going downwards keeps the elements that later rows read
            // when y is x. With L = [2 0; 3 4] and x = (1, 2), y[1] = 3 + 8 = 11 is stored first,
            // then y[0] = 2.
            for (uint32_t i = n; i-- > 0;) {
                T s = T(0);
                for (uint32_t j = 0; j <= i; ++j) s = s + lower_el(a, i, j) * xs[j];
                ys[i] = s;
            }
        } else {
            // Row i of L' needs x[i..n-1], so the order is the reverse of the branch above. The
            // same L and x give y[0] = 2 + 6 = 8, then y[1] = 8.
            for (uint32_t i = 0; i < n; ++i) {
                T s = T(0);
                for (uint32_t j = i; j < n; ++j) s = s + lower_el(a, j, i) * xs[j];
                ys[i] = s;
            }
        }
    }
    }
    return z;
}

// ---- rmult (C = op(A) op(B)) and lmult (C = op(B) op(A)) ----

template <class T>
Matrix<T>* square_product(const Square<T>* a, int tr, int inv, const Matrix<T>* b, int fb, Matrix<T>* c, bool left) {
    // Serves both sides: `left` selects which dimension of op(B) must equal n, the other one, m,
    // being free. With a 3x3 A on the right and a 5x3 B, inner is 3, m is 5 and C is 5x3.
    typedef Names<T> N;
    const uint32_t kind = a->type, n = a->size;
    const char* name = left ? N::rmult[kind] : N::lmult[kind];
    const char* module = N::kind_module[kind];
    // left: C (n x m) = op(A) op(B); right: C (m x n) = op(B) op(A).
    const uint32_t inner = left ? op_rows(b, fb) : op_cols(b, fb);
    const uint32_t m = left ? op_cols(b, fb) : op_rows(b, fb);
    if (kind == kSymmetric && inv) {
        raise(name, VEK_ERR_NOT_IMPLEMENTED, module, __LINE__, "inverse of a symmetric matrix");
        return nullptr;
    }
    // With B transposed, writing element (j, i) would destroy an input still to be read at (i, j).
    // The symmetric branch clears C before reading B. Both therefore need a separate result.
    if (c && c == b && (fb || kind == kSymmetric)) {
        raise(name, VEK_ERR_FAILURE, module, __LINE__, "can't multiply in-place");
        return nullptr;
    }
    if (inner != n) {
        raise(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "matrix dimensions differ");
        return nullptr;
    }
    if (inv && kind != kScaledIdentity && zero_on_diagonal(a)) {
        raise(name, VEK_ERR_DIVISION_BY_ZERO, module, __LINE__);
        return nullptr;
    }
    Matrix<T>* z = left ? mat_size_or_form(c, n, m) : mat_size_or_form(c, m, n);
    if (!z) {
        pass(name, module, __LINE__);
        return nullptr;
    }
    // An empty operand leaves an empty product: nothing to compute and no block to address.
    if (count_of(z) == 0) return z;
    const uint32_t zr = z->rows, zc = z->cols;
    switch (kind) {
    case kSymmetric: {
        // The spmv calls below add to C, so it has to be zero beforehand.
        for (uint64_t q = 0; q < count_of(z); ++q) z->data[q] = T(0);
        const int ldb = leading(b->rows), ldz = leading(z->rows);
        for (uint32_t i = 0; i < m; ++i) {
            // left: column i of C from column i of op(B); right: row i of C from row i of op(B).
            const bool along_row = left == (fb != 0);
            // Column i of B' is row i of B, and row i of B' is column i of B. A row is walked with
            // the stride ldb, a column with stride 1.
            const T* x = along_row ? el_ptr(b, i, 0) : el_ptr(b, 0, i);
            if (left) vek_port::spmv(1, int(n), T(1), a->data, x, along_row ? ldb : 1, T(1), &el(z, 0, i), 1);
            else vek_port::spmv(1, int(n), T(1), a->data, x, along_row ? ldb : 1, T(1), &el(z, i, 0), ldz);
        }
        return z;
    }
    case kDiagonal:
    case kScaledIdentity:
        for (uint32_t i = 0; i < zc; ++i)
            for (uint32_t j = 0; j < zr; ++j) {
                // From the left, element j of the diagonal scales row j; from the right, element i
                // scales column i. diag(2, 3) on the left therefore triples row 1 of B.
                const T d = kind == kScaledIdentity ? a->data[0] : a->data[left ? j : i];
                const T v = op_el(b, fb, j, i);
                el(z, j, i) = inv ? v / d : v * d;
            }
        return z;
    default: break;
    }
    const int t = stored_transpose(kind, tr);
    if (inv) {
        // The solves below overwrite their right-hand sides, so op(B) is first written to z. A
        // transposed B is never z itself, because that case was refused above.
        if (fb) mat_tpose(b, z);
        else if (z != b) vek_port::copy(int(count_of(b)), b->data, 1, z->data, 1);
        if (left) {
            // Each column of z is a separate right-hand side, with the flag inverted as in
            // square_multv.
            for (uint32_t i = 0; i < zc; ++i) vek_port::tpsv(1, !t, 0, int(n), a->data, &el(z, 0, i), 1);
        } else {
            // r L^-1 solves L' x' = r'; r L^-T solves L x' = r'.
            for (uint32_t j = 0; j < zr; ++j) vek_port::tpsv(1, t, 0, int(n), a->data, &el(z, j, 0), leading(zr));
        }
        return z;
    }
    if (left) {
        for (uint32_t i = 0; i < m; ++i) {
            if (!t) {
                // Element j of the column needs elements 0..j of op(B), so the bottom row is
                // written first; this keeps the inputs intact when C is B.
                for (uint32_t j = n; j-- > 0;) {
                    T s = T(0);
                    for (uint32_t k = 0; k <= j; ++k) s = s + lower_el(a, j, k) * op_el(b, fb, k, i);
                    el(z, j, i) = s;
                }
            } else {
                // With L' the element needs rows j..n-1, so the top row has to go first.
                for (uint32_t j = 0; j < n; ++j) {
                    T s = T(0);
                    for (uint32_t k = j; k < n; ++k) s = s + lower_el(a, k, j) * op_el(b, fb, k, i);
                    el(z, j, i) = s;
                }
            }
        }
    } else if (!t) {
        // Column i of op(B) L combines columns i..n-1 of op(B), so columns are finished from left
        // to right and none is overwritten before its last use.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < m; ++j) {
                T s = T(0);
                for (uint32_t k = i; k < n; ++k) s = s + op_el(b, fb, j, k) * lower_el(a, k, i);
                el(z, j, i) = s;
            }
    } else {
        // Column i of op(B) L' combines columns 0..i, which calls for the opposite order, from
        // right to left.
        for (uint32_t i = n; i-- > 0;)
            for (uint32_t j = 0; j < m; ++j) {
                T s = T(0);
                for (uint32_t k = 0; k <= i; ++k) s = s + op_el(b, fb, j, k) * lower_el(a, i, k);
                el(z, j, i) = s;
            }
    }
    return z;
}

// A is the left factor here: the name refers to B, which multiplies from the right.
template <class T>
Matrix<T>* square_rmult(const Square<T>* a, int tr, int inv, const Matrix<T>* b, int fb, Matrix<T>* c) {
    return square_product(a, tr, inv, b, fb, c, true);
}
template <class T>
Matrix<T>* square_lmult(const Square<T>* a, int tr, int inv, const Matrix<T>* b, int fb, Matrix<T>* c) {
    return square_product(a, tr, inv, b, fb, c, false);
}

// ---- invert ----

template <class T> Square<T>* square_invert(const Square<T>* a, Square<T>* b) {
    typedef Names<T> N;
    const uint32_t kind = a->type, n = a->size;
    const char* name = N::invert[kind];
    const char* module = N::kind_module[kind];
    // Only the two diagonal kinds are tested up front, before b is touched. The other kinds learn
    // of a failure from the port routines, after z has been written.
    if ((kind == kDiagonal || kind == kScaledIdentity) && zero_on_diagonal(a)) {
        raise(name, VEK_ERR_DIVISION_BY_ZERO, module, __LINE__);
        return nullptr;
    }
    Square<T>* z = square_size_or_form(b, kind, n);
    if (!z) {
        if (is_packed(kind)) pass(name, module, __LINE__);
        return nullptr;
    }
    // All the work below is done on z, so `a` keeps its values unless b is the same record.
    if (z != a) vek_port::copy(int(kind_count(kind, n)), a->data, 1, z->data, 1);
    int info = 0;
    switch (kind) {
    case kDiagonal:
        for (uint32_t i = n; i-- > 0;) z->data[i] = T(1) / z->data[i];
        return z;
    case kScaledIdentity:
        z->data[0] = T(1) / z->data[0];
        return z;
    case kSymmetric:
        // The symmetric inverse goes through the Cholesky factor: pptrf replaces z by the factor
        // and pptri turns that into the inverse. An indefinite matrix is thus refused even when it
        // has an inverse. A failure here leaves z overwritten, and with b == a the input too.
        if (!vek_port::pptrf(1, int(n), z->data, &info)) {
            if (info < 0) raise(name, VEK_ERR_LAPACK_ARGUMENT, module, __LINE__, N::invert_in_pptrf);
            else raise(name, VEK_ERR_NOT_POSITIVE_DEFINITE, module, __LINE__, N::invert_in_pptrf);
            return square_fail(z, b);
        }
        if (!vek_port::pptri(1, int(n), z->data, &info)) {
            if (info < 0) raise(name, VEK_ERR_LAPACK_ARGUMENT, module, __LINE__, N::in_pptri);
            else raise(name, VEK_ERR_DIVISION_BY_ZERO, module, __LINE__, N::in_pptri);
            return square_fail(z, b);
        }
        return z;
    default:
        // Inverting the transpose gives the transpose of the inverse, so one call on the stored
        // triangle serves both the lower and the upper kind.
        if (!vek_port::tptri(1, 0, int(n), z->data, &info)) {
            raise(name, info < 0 ? VEK_ERR_LAPACK_ARGUMENT : VEK_ERR_FAILURE, module, __LINE__);
            return square_fail(z, b);
        }
        return z;
    }
}

// ---- rmult_squ: op(A) op(A) for the one pairing each kind supports ----

template <class T>
Square<T>* square_rmult_squ(const Square<T>* a, int tr, int inv, const Square<T>* b, int tr_b, int inv_b,
                            Square<T>* c) {
    typedef Names<T> N;
    const uint32_t kind = a->type, n = a->size;
    const char* name = N::rmult_squ[kind];
    const char* module = N::kind_module[kind];
    // A triangular pairing needs the same record twice, opposite transpose flags and equal inverse
    // flags; anything else would not give a symmetric product.
    if (kind == kSymmetric ||
        (is_triangular(kind) && (b != a || (tr != 0) == (tr_b != 0) || (inv != 0) != (inv_b != 0)))) {
        raise(name, VEK_ERR_NOT_IMPLEMENTED, module, __LINE__, "only op(A) times its own transpose");
        return nullptr;
    }
    // Refused before the result is touched: nothing formed is left behind, a given result stays as it was.
    if (!is_triangular(kind) && (b != a || (inv != 0) != (inv_b != 0))) {
        if (N::rmult_squ_refused[kind]) raise(N::rmult_squ_refused[kind], VEK_ERR_NOT_IMPLEMENTED, module, __LINE__);
        return nullptr;
    }
    if (kind == kDiagonal && inv && zero_on_diagonal(a)) {
        raise(name, VEK_ERR_DIVISION_BY_ZERO, module, __LINE__);
        return nullptr;
    }
    Square<T>* z = square_size_or_form(c, kind, n);
    if (!z) {
        pass(name, module, __LINE__);
        return nullptr;
    }
    // An empty scaled identity returns before its factor is read or written.
    if (kind == kScaledIdentity && n == 0) return z;
    if (z != a) vek_port::copy(int(kind_count(kind, n)), a->data, 1, z->data, 1);
    if (kind == kDiagonal) {
        for (uint32_t i = n; i-- > 0;) z->data[i] = inv ? T(1) / (z->data[i] * z->data[i]) : z->data[i] * z->data[i];
        return z;
    }
    if (kind == kScaledIdentity) {
        z->data[0] = inv ? T(1) / (z->data[0] * z->data[0]) : z->data[0] * z->data[0];
        return z;
    }
    T* p = z->data;
    auto C = [&](uint64_t i, uint64_t j) -> T& { return p[packed_at(i, j)]; };
    // For the stored L the flags select one of four products: L L', its counterpart L^-1 L^-T, L'
    // L, or L^-T L^-1. For an upper kind with tr = 0, t is 1 and U U' is computed as L' L.
    const int t = stored_transpose(kind, tr);
    if (!t) {
        // The inverse must be taken while z still has its triangular kind, as square_invert
        // branches on the type. The loops below then form M M' from M = L^-1.
        if (inv && !square_invert(z, z)) {
            pass(name, module, __LINE__);
            return square_fail(z, c);
        }
        // Element (r, i) needs columns 0..i of rows r and i, so both indices run downwards and
        // overwrite only what is finished with. L = [1 0; 2 3] gives 4 + 9 = 13 at (1, 1), then 2
        // at (1, 0), then 1 at (0, 0).
        for (uint32_t r = n; r-- > 0;)
            for (uint32_t i = r + 1; i-- > 0;) {
                T s = T(0);
                for (uint32_t j = 0; j <= i; ++j) s = s + C(r, j) * C(i, j);
                C(r, i) = s;
            }
    } else if (!inv) {
        // Element (i, j) of L' L needs rows i..n-1 only, so rows go upwards in index, and (i, i)
        // is written last in its row because every sum of that row uses it. The same L gives 5,
        // then 3 * 2 = 6, then 9.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j <= i; ++j) {
                T s = T(0);
                for (uint32_t k = i; k < n; ++k) s = s + C(k, i) * C(k, j);
                C(i, j) = s;
            }
    } else {
        int info = 0;
        // L^-T L^-1 is the inverse of L L', which is what pptri computes from a Cholesky factor,
        // so no separate triangular inverse is needed.
        if (!vek_port::pptri(1, int(n), p, &info)) {
            raise(name, info < 0 ? VEK_ERR_LAPACK_ARGUMENT : VEK_ERR_DIVISION_BY_ZERO, module, __LINE__);
            return square_fail(z, c);
        }
    }
    // The kind changes only after the values are in place, and the packed values must survive the
    // call. When c is `a`, the operand itself becomes symmetric.
    if (!square_set_size(z, kSymmetric, n)) {
        pass(name, module, __LINE__);
        return square_fail(z, c);
    }
    return z;
}

// ---- lrmult: S = B A B' (flag 0) or B' A B ----

template <class T>
Square<T>* square_lrmult(const Square<T>* a, const Matrix<T>* b, int fb, Matrix<T>* work, Square<T>* s) {
    typedef Names<T> N;
    const uint32_t kind = a->type, n = a->size;
    const char* name = N::lrmult[kind];
    const char* module = N::kind_module[kind];
    if (is_triangular(kind)) {
        raise(name, VEK_ERR_NOT_IMPLEMENTED, module, __LINE__);
        return nullptr;
    }
    if (op_cols(b, fb) != n) {
        raise(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "matrix dimensions differ");
        return nullptr;
    }
    // The intermediate product is written to `work` while B is still being read, and B is read
    // again for the second product.
    if (work && work == b) {
        raise(name, VEK_ERR_FAILURE, module, __LINE__, "work matrix is an operand");
        return nullptr;
    }
    const uint32_t m = op_rows(b, fb);
    // p holds A op(B)', which is n x m. For a 5x5 A and a 2x5 op(B), p is 5x2 and S is 2x2.
    Matrix<T>* p = mat_size_or_form(work, n, m);
    if (!p) {
        if (kind == kSymmetric) pass(name, module, __LINE__);
        return nullptr;
    }
    Square<T>* z = square_size_or_form(s, kSymmetric, m);
    Square<T>* result = nullptr;
    // The inverted flag !fb supplies op(B)' to the first product, and the second multiplies op(B)
    // by p into the symmetric result. The chain stops at the first failure, a missing z included.
    if (z && a->funcs->rmult(a, 0, 0, b, !fb, p) && mat_rmult_sym(b, fb, p, 0, z)) result = z;
    else if (kind == kSymmetric) pass(name, module, __LINE__);
    if (!result) square_fail(z, s);
    // A work matrix given by the caller stays with the caller; only one formed here is freed.
    if (p != work) mat_free(p);
    return result;
}

// ---- cholesky: B B' = A ----

template <class T> Square<T>* square_cholesky(const Square<T>* a, Square<T>* b, int* code) {
    typedef Names<T> N;
    const uint32_t kind = a->type, n = a->size;
    const char* name = N::cholesky[kind];
    const char* module = N::kind_module[kind];
    if (is_triangular(kind)) {
        raise(name, VEK_ERR_NOT_IMPLEMENTED, module, __LINE__);
        return nullptr;
    }
    if (kind == kScaledIdentity && a->data[0] < T(0)) {
        raise(name, VEK_ERR_SQRT_OF_NEGATIVE, module, __LINE__);
        return nullptr;
    }
    if (kind == kDiagonal)
        for (uint32_t i = 0; i < n; ++i)
            if (a->data[i] < T(0)) {
                report_code(code, VEK_ERR_NOT_POSITIVE_DEFINITE, name, module, __LINE__);
                return nullptr;
            }
    Square<T>* z = square_size_or_form(b, kind, n);
    if (!z) {
        if (kind == kSymmetric) {
            if (code) *code = VEK_ERR_FAILURE;
            else pass(name, module, __LINE__);
        }
        return nullptr;
    }
    if (z != a) vek_port::copy(int(kind_count(kind, n)), a->data, 1, z->data, 1);
    if (kind == kDiagonal) {
        for (uint32_t i = n; i-- > 0;) z->data[i] = std::sqrt(z->data[i]);
    } else if (kind == kScaledIdentity) {
        z->data[0] = std::sqrt(z->data[0]);
    } else {
        // An all-zero matrix is refused before factorisation. The test on n lets the empty matrix
        // through, whose sum of squares is zero as well.
        if (n > 0 && square_sumsqr(z) == T(0)) {
            report_code(code, VEK_ERR_FAILURE, name, module, __LINE__, "zero matrix");
            return square_fail(z, b);
        }
        if (!clapack_pptrf(z, code)) {
            // With a code pointer the failure is reported through it, so the trace entry is added
            // only without one.
            if (!code) pass(name, module, __LINE__);
            return square_fail(z, b);
        }
    }
    if (code) *code = 0;
    return z;
}

// ---- eigen-decomposition ----

// Up to this size the solver and the sort work on the stack (per-pixel callers).
constexpr uint32_t kEigenStackSize = 8;

template <class T> int sort_eigen(Square<T>* w, Matrix<T>* e) {
    // Sorts pairs of old index and eigenvalue in ascending order, then writes the values back to w
    // and moves the columns of E to match. E needs at least n columns.
    typedef Names<T> N;
    const uint32_t n = w->size;
    typedef std::pair<int, T> Pair;
    Pair stack_pairs[kEigenStackSize];
    T stack_copy[kEigenStackSize * kEigenStackSize];
    Pair* pairs = stack_pairs;
    if (n > kEigenStackSize) {
        pairs = static_cast<Pair*>(vek_alloc(sizeof(Pair) * n));
        if (!pairs) {
            vek_err_register(N::sort_eigenstuff, VEK_ERR_NO_MEMORY, N::kind_module[kSymmetric], __LINE__, "",
                             clamp_number(uint64_t(sizeof(Pair)) * n));
            return 0;
        }
    }
    for (uint32_t i = 0; i < n; ++i) pairs[i] = Pair(int(i), w->funcs->get_el(w, i, i));
    // Only the values are compared, so equal eigenvalues may end up in either order. A NaN would
    // break the ordering std::sort requires, so w must hold none.
    std::sort(pairs, pairs + n, [](const Pair& x, const Pair& y) { return x.second < y.second; });
    Matrix<T>* copy = nullptr;
    Matrix<T> stack_matrix{};
    if (e) {
        // E may have a row count other than n, so its element count is tested as well as n.
        if (n <= kEigenStackSize && count_of(e) <= kEigenStackSize * kEigenStackSize) {
            stack_matrix = Matrix<T>{e->rows, e->cols, stack_copy, kEigenStackSize * kEigenStackSize, 0, 0};
            if (count_of(e)) std::memcpy(stack_copy, e->data, sizeof(T) * size_t(count_of(e)));
            copy = &stack_matrix;
        } else {
            copy = mat_copy<T>(e, nullptr);
            if (!copy) {
                if (pairs != stack_pairs) vek_release(pairs);
                pass(N::sort_eigenstuff, N::kind_module[kSymmetric], __LINE__);
                return 0;
            }
        }
    }
    for (uint32_t i = n; i-- > 0;) {
        w->funcs->set_el(w, i, i, pairs[i].second);
        // Columns are read from the copy, since E is being overwritten. Values (5, 1, 3) sort to
        // old indices 1, 2, 0, so new column 0 is old column 1 and new column 2 is old column 0.
        if (e) std::memcpy(&el(e, 0, i), el_ptr(copy, 0, uint32_t(pairs[i].first)), sizeof(T) * e->rows);
    }
    // The stack view owns no heap block and must not reach mat_free.
    if (copy && copy != &stack_matrix) mat_free(copy);
    if (pairs != stack_pairs) vek_release(pairs);
    return 1;
}

template <class T> int symmat_eigen(const Square<T>* s, Square<T>* w, Matrix<T>* e, int sort) {
    typedef Names<T> N;
    const char* name = N::symmat_eigen;
    const char* module = N::kind_module[kSymmetric];
    if (s->type != kSymmetric || !w) {
        raise(name, VEK_ERR_FAILURE, module, __LINE__, w ? "not a symmetric matrix" : "no eigenvalue matrix");
        return 0;
    }
    const uint32_t n = s->size;
    // The scan precedes any resizing, so a refused input leaves w and E unchanged.
    for (uint64_t k = 0; k < packed_count(n); ++k)
        if (!std::isfinite(s->data[k])) {
            raise(name, VEK_ERR_FAILURE, module, __LINE__, "matrix holds NaN or infinity");
            return 0;
        }
    // Sizing w makes it diagonal, which would destroy s before it is read if they were one record.
    if (w == s || !square_set_size(w, kDiagonal, n) || (e && !mat_set_dims(e, n, n))) {
        pass(name, module, __LINE__);
        return 0;
    }
    if (n == 0) return 1; // nothing to solve; an empty E may have no block at all
    T stack_work[3 * kEigenStackSize];
    T stack_full[kEigenStackSize * kEigenStackSize];
    const bool small = n <= kEigenStackSize;
    T* work = small ? stack_work : alloc_block<T>(3 * uint64_t(n));
    // When E is given, its own block serves as the solver's matrix, so the vectors arrive without
    // a further copy. Otherwise the dense matrix is only scratch.
    T* full = e ? e->data : small ? stack_full : alloc_block<T>(uint64_t(n) * n);
    auto release = [&] {
        if (small) return;
        vek_release(work);
        // The block of E belongs to the caller and is never released here.
        if (!e) vek_release(full);
    };
    if (!work || !full) {
        release();
        raise(name, VEK_ERR_NO_MEMORY, module, __LINE__, "", uint64_t(n) * n * sizeof(T));
        return 0;
    }
    Matrix<T> full_view{n, n, full, size_t(n) * n, 0, 0};
    square_matrix(s, &full_view);
    int status;
    if (e) {
        // The solver leaves eigenvector k in row k; the columns of E are wanted.
        status = symmetric_eigen_vectors(full, w->data, int(n), work);
        transpose_square_in_place(full, int(n));
    } else {
        status = symmetric_eigen_values(full, w->data, int(n), work);
    }
    // Released ahead of the status test so that the failure path needs no cleanup of its own; the
    // results are already in w and E.
    release();
    if (status != 0) {
        raise(name, VEK_ERR_FAILURE, module, __LINE__, "no convergence within the sweep limit");
        return 0;
    }
    if (sort && !sort_eigen(w, e)) {
        pass(name, module, __LINE__);
        return 0;
    }
    return 1;
}

// ---- diagonal pseudo-inverse helpers ----

// Zeroes the k smallest and then every value not above factor*d(0); `position` gets where it stopped.
template <class T>
Square<T>* diag_threshold(Square<T>* d, int k, T factor, int* position, T** element, const char* name) {
    const int n = int(d->size);
    if (k < 0) {
        raise(name, VEK_ERR_ILLEGAL_ARGUMENT, Names<T>::kind_module[kDiagonal], __LINE__, "negative count");
        return nullptr;
    }
    int i = -1;
    if (n > 0) {
        // The limit is taken before anything is zeroed, because a k of n or more clears d(0) too.
        // The diagonal must be in descending order, so that d(0) is the largest and the smallest
        // stand last.
        const T t = factor * d->data[0];
        const int keep = k > n ? 0 : n - k;
        for (int z = n - 1; z >= keep; --z) d->data[z] = T(0);
        // For d = (8, 4, 1, 0.5), k = 1 and factor 0.2, t is 1.6 and keep is 3: 0.5 goes by count,
        // 1 by the limit, and i stops at 1. The negated comparison also zeroes a NaN.
        i = keep - 1;
        while (i >= 0 && !(d->data[i] > t)) d->data[i--] = T(0);
    }
    // A position of -1 means that no value was kept; the element pointer is then null, and
    // otherwise points into the block of d.
    if (position) *position = i;
    if (element) *element = i >= 0 ? &d->data[i] : nullptr;
    return d;
}

template <class T> Square<T>* diag_pseudo_invert(Square<T>* d, int k, T factor) {
    int stop = -1;
    // The cast gives the null pointer a type from which T can be deduced.
    if (!diag_threshold(d, k, factor, &stop, static_cast<T**>(nullptr), Names<T>::diag_pseudo_invert_i)) return nullptr;
    // Only the value at `stop` was compared with the limit; those before it are taken to be at
    // least as large. After the example above, (8, 4, 0, 0) becomes (0.125, 0.25, 0, 0).
    for (int i = stop; i >= 0; --i) d->data[i] = T(1) / d->data[i];
    return d;
}

template <class T> Matrix<T>* mat_divide_diag(const Square<T>* d, const Matrix<T>* m, Matrix<T>* r) {
    // R must already have the shape of M, as it is not formed here, while D may be larger than the
    // column count.
    if (!r || r->rows != m->rows || r->cols != m->cols || d->size < m->cols) {
        raise(Names<T>::mat_divide_diag_q, VEK_ERR_INCOMPATIBLE, Names<T>::mat_module, __LINE__,
              "matrix dimensions differ");
        return nullptr;
    }
    for (uint32_t j = 0; j < m->cols; ++j) {
        const T dj = square_get(d, j, j);
        // A zero divisor gives a zero column, as a pseudo-inverse requires: the row (6, 5) over d
        // = (2, 0) becomes (3, 0).
        for (uint32_t i = 0; i < m->rows; ++i) el(r, i, j) = dj != T(0) ? el(m, i, j) / dj : T(0);
    }
    return r;
}

} // namespace vek_gen
