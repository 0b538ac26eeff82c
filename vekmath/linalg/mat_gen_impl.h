// General matrices written once over the scalar: forming and sizing, fills, element-wise operations,
// transposition, sums and products with transpose flags (two of them with a packed symmetric result),
// inversion, blocks, and the text and file forms. Operands are checked before the result is touched.
#pragma once

#include <cstdarg>
#include <cstring>

#include "vekmath/common/array_utils.h"
#include "vekmath/linalg/blas_port_impl.h"
#include "vekmath/linalg/fixed_io.h"
#include "vekmath/linalg/general_support.h"
#include "vekmath/linalg/vec_gen_impl.h"

namespace vek_gen {

// Defined with the square matrices and the wrappers; declared here for the operations that reach them.
template <class T> Square<T>* square_size_or_form(Square<T>* s, uint32_t kind, uint64_t n);
// Nonzero means success: mat_invert goes on to clapack_getri only when this returns nonzero, and
// hands it the same matrix and pivots.
template <class T> int clapack_getrf(Matrix<T>* a, int* pivots, int* code);
template <class T> int clapack_getri(Matrix<T>* a, const int* pivots, T* work, int length);

// Storage runs down the columns with a stride of exactly rows, so in a 3-row matrix element (1, 2)
// sits at 1 + 2 * 3 = 7. The indices are 64-bit, which keeps the product from wrapping, and
// nothing here checks them against the dimensions.
template <class T> inline T& el(Matrix<T>* a, uint64_t i, uint64_t j) { return a->data[i + j * a->rows]; }
template <class T> inline T el(const Matrix<T>* a, uint64_t i, uint64_t j) { return a->data[i + j * a->rows]; }
template <class T>
inline const T* el_ptr(const Matrix<T>* a, uint64_t i, uint64_t j) {
    return a->data + i + j * a->rows;
}
// Element (i, j) of op(A).
template <class T> inline T op_el(const Matrix<T>* a, int flag, uint64_t i, uint64_t j) {
    return flag ? el(a, j, i) : el(a, i, j);
}
// Dimensions of op(A): a nonzero flag swaps the stored rows and columns, so the callers can check
// shapes without forming a transpose.
template <class T> inline uint32_t op_rows(const Matrix<T>* a, int flag) { return flag ? a->cols : a->rows; }
template <class T> inline uint32_t op_cols(const Matrix<T>* a, int flag) { return flag ? a->rows : a->cols; }
// Widened before the multiplication, so the product is formed in 64 bits.
template <class T> inline uint64_t count_of(const Matrix<T>* a) { return uint64_t(a->rows) * a->cols; }
// BLAS wants a leading dimension of at least 1 even for a matrix with no rows.
inline int leading(uint32_t rows) { return rows ? int(rows) : 1; }

// Dimensions a record can take: each, and their product (one kernel call runs over it), within an int.
inline bool dims_ok(uint64_t rows, uint64_t cols) {
    // Each side is bounded first, so the product is formed only from small values and can't wrap
    // around 64 bits.
    return rows <= kMaxDimension && cols <= kMaxDimension && rows * cols <= kMaxDimension;
}

// Forms a matrix in a given record or a new one, over a given block or a new one; the two choices
// are independent, and the two ownership flags record them for mat_free. The elements are not
// initialised. Nothing is written to a given record until every step that can fail has passed.
template <class T> Matrix<T>* mat_form(Matrix<T>* a, uint64_t rows, uint64_t cols, T* block, uint64_t capacity) {
    typedef Names<T> N;
    if (!dims_ok(rows, cols)) {
        raise(N::mat_form_gen, VEK_ERR_ILLEGAL_ARGUMENT, N::mat_module, __LINE__, "requested size too big");
        return nullptr;
    }
    const uint64_t count = rows * cols;
    if (block && capacity < count) {
        raise(N::mat_form_gen, VEK_ERR_INCOMPATIBLE, N::mat_module, __LINE__, "given block too small");
        return nullptr;
    }
    // With no block, a capacity of 0 means exactly the elements needed, so 2 x 3 allocates 6. A
    // capacity above the count leaves room that mat_set_dims can later use without reallocating.
    const uint64_t wanted = block ? capacity : capacity ? capacity : count;
    T* data = block;
    // An empty matrix with no capacity allocates nothing and carries a null data pointer.
    if (!block && wanted) {
        data = alloc_block<T>(wanted);
        if (!data) {
            raise(N::mat_form_gen, VEK_ERR_NO_MEMORY, N::mat_module, __LINE__, "", wanted * sizeof(T));
            return nullptr;
        }
    }
    // Must be noted before a is replaced by the new record below, since afterwards the two cases
    // look alike.
    const int record_owned = a == nullptr;
    if (!a) {
        a = static_cast<Matrix<T>*>(vek_alloc(sizeof(Matrix<T>)));
        if (!a) {
            // Only a block allocated above is given back; the caller's block stays the caller's.
            if (!block) vek_release(data);
            raise(N::mat_form_gen, VEK_ERR_NO_MEMORY, N::mat_module, __LINE__, "", sizeof(Matrix<T>));
            return nullptr;
        }
    }
    a->data = data;
    a->data_size = size_t(wanted);
    // Set even when no data was allocated, so an empty matrix still passes the ownership check in
    // mat_realloc and can grow later.
    a->data_owned = block ? 0 : 1;
    a->record_owned = record_owned;
    a->rows = uint32_t(rows);
    a->cols = uint32_t(cols);
    return a;
}

// Resizes the data block to exactly rows * cols and returns 1, or 0 with the record unchanged.
// Elements are not moved to fit the new stride: in a 2 x 2 matrix (0, 1) is at index 2, but after
// growing to 3 x 2 it is at index 3. Callers must treat the contents as lost.
template <class T> int mat_realloc(Matrix<T>* a, uint64_t rows, uint64_t cols) {
    typedef Names<T> N;
    if (!dims_ok(rows, cols)) {
        raise(N::mat_realloc_gen, VEK_ERR_ILLEGAL_ARGUMENT, N::mat_module, __LINE__, "requested size too big");
        return 0;
    }
    // A block supplied by the caller can't be resized here, as the caller still holds its address.
    if (!a->data_owned) {
        raise(N::mat_realloc_gen, VEK_ERR_NOT_OWNED, N::mat_module, __LINE__);
        return 0;
    }
    const uint64_t count = rows * cols;
    // The result goes to a separate variable, so that on failure the record still points at its
    // old block.
    T* grown = static_cast<T*>(vek_realloc(a->data, size_t(count) * sizeof(T)));
    if (!grown) {
        raise(N::mat_realloc_gen, VEK_ERR_NO_MEMORY, N::mat_module, __LINE__, "", count * sizeof(T));
        return 0;
    }
    a->data = grown;
    a->data_size = size_t(count);
    a->rows = uint32_t(rows);
    a->cols = uint32_t(cols);
    return 1;
}

// Gives an existing record new dimensions, reallocating only when its capacity is too small. A
// matrix over a caller's block can therefore change shape within that block but fails beyond it.
// As in mat_realloc, old elements do not keep their (i, j) places unless the row count stays the
// same.
template <class T> Matrix<T>* mat_set_dims(Matrix<T>* a, uint64_t rows, uint64_t cols) {
    typedef Names<T> N;
    if (!dims_ok(rows, cols)) {
        raise(N::mat_set_dims, VEK_ERR_ILLEGAL_ARGUMENT, N::mat_module, __LINE__, "requested size too big");
        return nullptr;
    }
    if (a->data_size < rows * cols) {
        if (!mat_realloc(a, rows, cols)) {
            pass(N::mat_set_dims, N::mat_module, __LINE__);
            return nullptr;
        }
        return a;
    }
    // data_size is left as it is: a 4 x 4 matrix cut to 2 x 3 keeps its capacity of 16 and can
    // return to 4 x 4 without reallocating.
    a->rows = uint32_t(rows);
    a->cols = uint32_t(cols);
    return a;
}

// The common way for operations here to get their result: a null a yields a new matrix that the
// caller must free, otherwise a itself is resized and returned. When the result is also an operand
// of the same shape, its data stays where it is, which the in-place cases rely on.
template <class T> Matrix<T>* mat_size_or_form(Matrix<T>* a, uint64_t rows, uint64_t cols) {
    return a ? mat_set_dims(a, rows, cols) : mat_form<T>(nullptr, rows, cols, nullptr, 0);
}

// Data and record are released separately, each only if owned. The data goes first, because its
// pointer is read from the record. A record that is not owned keeps its old pointer and must be
// formed again before it is used.
template <class T> void mat_free(Matrix<T>* a) {
    if (!a) return;
    if (a->data_owned && a->data) vek_release(a->data);
    if (a->record_owned) vek_release(a);
}

// A result formed here is released again when the operation fails after forming it.
template <class T> Matrix<T>* mat_fail(Matrix<T>* formed, const Matrix<T>* given) {
    // With a null given, the formed matrix is new and is freed here. A matrix supplied by the
    // caller is never freed, though it may already have been resized or partly overwritten.
    if (formed && formed != given) mat_free(formed);
    return nullptr;
}

// Takes the values in row order although storage runs by columns: 1, 2, 3, 4 into a 2 x 2 matrix
// is stored as 1, 3, 2, 4. Every argument is read as a double, since floats are promoted in a
// variable argument list, so an integer constant such as 1 must be passed as 1.0. The list comes
// by pointer, so the caller's list advances.
template <class T>
Matrix<T>* mat_fill_list(Matrix<T>* a, uint32_t rows, uint32_t cols, va_list* list, const char* name) {
    Matrix<T>* z = mat_size_or_form(a, rows, cols);
    if (!z) {
        pass(name, Names<T>::mat_module, __LINE__);
        return nullptr;
    }
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j) el(z, i, j) = T(va_arg(*list, double));
    return z;
}

template <class T> Matrix<T>* mat_fill_const(Matrix<T>* a, uint32_t rows, uint32_t cols, T value) {
    Matrix<T>* z = mat_size_or_form(a, rows, cols);
    if (!z) {
        pass(Names<T>::mat_fill_const_q, Names<T>::mat_module, __LINE__);
        return nullptr;
    }
    const uint64_t n = count_of(z);
    for (uint64_t k = 0; k < n; ++k) z->data[k] = value;
    return z;
}

// The reverse of mat_fill_list: each argument is a T* that receives one element, in row order. The
// requested block may be smaller than the matrix, in which case its upper left corner is read.
template <class T> int mat_read_list(const Matrix<T>* a, uint32_t rows, uint32_t cols, va_list* list) {
    if (rows > a->rows || cols > a->cols) {
        raise(Names<T>::mat_read_va, VEK_ERR_INCOMPATIBLE, Names<T>::mat_module, __LINE__,
              "more elements than the matrix holds");
        return 0;
    }
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j) *va_arg(*list, T*) = el(a, i, j);
    return 1;
}

// An empty matrix counts as zero, and so does negative zero. A NaN compares unequal to everything
// and so makes the answer 0.
template <class T> int mat_all_zero(const Matrix<T>* a) {
    const uint64_t n = count_of(a);
    for (uint64_t k = 0; k < n; ++k)
        if (!(a->data[k] == T(0))) return 0;
    return 1;
}

template <class T> T mat_sumsqr(const Matrix<T>* a) {
    T s = T(0);
    // Summed from the last element to the first; floating-point addition depends on order, so
    // turning the loop round can change the last digits. The test precedes the decrement, which
    // lets an unsigned counter reach index 0 and stop.
    for (uint64_t k = count_of(a); k-- > 0;) s = s + a->data[k] * a->data[k];
    return s;
}

template <class T> Matrix<T>* mat_copy(const Matrix<T>* a, Matrix<T>* b) {
    Matrix<T>* z = mat_size_or_form(b, a->rows, a->cols);
    if (!z) {
        pass(Names<T>::mat_copy_q, Names<T>::mat_module, __LINE__);
        return nullptr;
    }
    // With b equal to a there is nothing to move. The count fits an int because dims_ok bounds the
    // product as well as the sides.
    if (z != a) vek_port::copy(int(count_of(a)), a->data, 1, z->data, 1);
    return z;
}

// Copies first and then scales the copy, so a is left alone unless b is a, in which case it is
// scaled in place.
template <class T> Matrix<T>* mat_scale(const Matrix<T>* a, T factor, Matrix<T>* b) {
    Matrix<T>* z = mat_size_or_form(b, a->rows, a->cols);
    if (!z) {
        pass(Names<T>::mat_scale_q, Names<T>::mat_module, __LINE__);
        return nullptr;
    }
    if (z != a) vek_port::copy(int(count_of(a)), a->data, 1, z->data, 1);
    vek_port::scal(int(count_of(z)), factor, z->data, 1);
    return z;
}

template <class T> Matrix<T>* mat_divide(const Matrix<T>* a, T divisor, Matrix<T>* b) {
    typedef Names<T> N;
    // Refused before the result is sized, so a given b keeps its shape and contents.
    if (divisor == T(0)) {
        raise(N::mat_divide_q, VEK_ERR_DIVISION_BY_ZERO, N::mat_module, __LINE__);
        return nullptr;
    }
    Matrix<T>* z = mat_size_or_form(b, a->rows, a->cols);
    if (!z) {
        pass(N::mat_divide_q, N::mat_module, __LINE__);
        return nullptr;
    }
    const uint64_t n = count_of(a);
    // Divides each element rather than multiplying by 1 / divisor, which would round twice. Each
    // result depends only on its own element, so b may be a.
    for (uint64_t k = 0; k < n; ++k) z->data[k] = a->data[k] / divisor;
    return z;
}

// Transpose of `a` into a distinct `b` already sized cols x rows: min(rows, cols) kernel calls.
template <class T> void transpose_into(const Matrix<T>* a, Matrix<T>* b) {
    // Runs the kernel along the longer side. For 2 x 3, row k of a is read with stride 2 and
    // written as column k of b, starting at k * 3.
    if (a->rows < a->cols) {
        for (uint32_t k = 0; k < a->rows; ++k)
            vek_port::copy(int(a->cols), a->data + k, int(a->rows), b->data + uint64_t(k) * b->rows, 1);
    } else {
        // For 3 x 2, column 1 of a starts at offset 3 and becomes row 1 of the 2 x 3 result, at
        // offsets 1, 3 and 5.
        for (uint32_t k = 0; k < a->cols; ++k)
            vek_port::copy(int(a->rows), a->data + uint64_t(k) * a->rows, 1, b->data + k, leading(b->rows));
    }
}

template <class T> Matrix<T>* mat_tpose(const Matrix<T>* a, Matrix<T>* b) {
    typedef Names<T> N;
    if (b == a) {
        Matrix<T>* m = b;
        // A square matrix needs no extra memory: each pair across the diagonal is swapped once,
        // with i starting at j + 1 so that no pair is swapped back.
        if (m->rows == m->cols) {
            for (uint32_t j = 0; j < m->cols; ++j)
                for (uint32_t i = j + 1; i < m->rows; ++i) {
                    const T t = el(m, i, j);
                    el(m, i, j) = el(m, j, i);
                    el(m, j, i) = t;
                }
            return m;
        }
        // Not square: through a copy, so the result is the true transpose.
        const uint64_t n = count_of(m);
        T* copy = alloc_block<T>(n);
        if (!copy) {
            raise(N::mat_tpose_q, VEK_ERR_NO_MEMORY, N::mat_module, __LINE__, "", n * sizeof(T));
            return nullptr;
        }
        if (n) std::memcpy(copy, m->data, size_t(n) * sizeof(T));
        // A temporary view of the copied values in the old shape. It owns neither record nor data,
        // so the copy is released by hand below.
        const Matrix<T> old{m->rows, m->cols, copy, size_t(n), 0, 0};
        // The element count is unchanged, so the matrix keeps its block and only swaps its
        // dimensions. This has to come before transpose_into, which takes the stride of its target
        // from them.
        m->rows = old.cols;
        m->cols = old.rows;
        transpose_into(&old, m);
        vek_release(copy);
        return m;
    }
    Matrix<T>* z = mat_size_or_form(b, a->cols, a->rows);
    if (!z) {
        pass(N::mat_tpose_q, N::mat_module, __LINE__);
        return nullptr;
    }
    transpose_into(a, z);
    return z;
}

// C = op(A) +- op(B). flag_A is refused; op(B) must have op(A)'s dimensions; with flag_B, C may be A and
// B may be A (then each pair is formed from the values before either is written), but C = B != A is refused.
template <class T>
Matrix<T>* mat_sum(const Matrix<T>* a, int flag_a, const Matrix<T>* b, int flag_b, Matrix<T>* c, bool subtract) {
    typedef Names<T> N;
    const char* name = subtract ? N::mat_sub_gen : N::mat_add_gen;
    if (flag_a) {
        raise(name, VEK_ERR_FAILURE, N::mat_module, __LINE__, "illegal flag combination");
        return nullptr;
    }
    if (op_rows(b, flag_b) != a->rows || op_cols(b, flag_b) != a->cols) {
        raise(name, VEK_ERR_INCOMPATIBLE, N::mat_module, __LINE__, "matrix dimensions differ");
        return nullptr;
    }
    if (flag_b && c == b && b != a) {
        raise(name, VEK_ERR_FAILURE, N::mat_module, __LINE__, "can't add a transpose in-place");
        return nullptr;
    }
    // Any operand allowed as the result already has these dimensions, so sizing doesn't disturb
    // values still to be read.
    Matrix<T>* z = mat_size_or_form(c, a->rows, a->cols);
    if (!z) {
        pass(name, N::mat_module, __LINE__);
        return nullptr;
    }
    const T f = subtract ? T(-1) : T(1);
    const int n = int(count_of(a));
    if (!flag_b) {
        if (z == a) {
            vek_port::axpy(n, f, b->data, 1, z->data, 1);
        } else if (z == b) {
            // For C = B the result is A - B, so B is negated first and A added after: with a = 5
            // and b = 3, the element goes to -3 and then to 2.
            if (subtract) vek_port::scal(n, T(-1), z->data, 1);
            vek_port::axpy(n, T(1), a->data, 1, z->data, 1);
        } else {
            vek_port::copy(n, a->data, 1, z->data, 1);
            vek_port::axpy(n, f, b->data, 1, z->data, 1);
        }
        return z;
    }
    // The dimension check has already made A square here. Visiting i from j downwards meets each
    // pair once, and both values are read before either is written, so C may be A.
    if (b == a) {
        for (uint32_t j = 0; j < a->cols; ++j)
            for (uint32_t i = j; i < a->rows; ++i) {
                const T aij = el(a, i, j), aji = el(a, j, i);
                el(z, i, j) = subtract ? aij - aji : aij + aji;
                el(z, j, i) = subtract ? aji - aij : aji + aij;
            }
        return z;
    }
    // The result can't be B at this point. It may be A, because each element of A is read only for
    // the position it is then written to.
    for (uint32_t j = 0; j < a->cols; ++j)
        for (uint32_t i = 0; i < a->rows; ++i)
            el(z, i, j) = subtract ? el(a, i, j) - el(b, j, i) : el(a, i, j) + el(b, j, i);
    return z;
}

// Lower triangle of op(A) + op(B) into a packed symmetric S; op(A) square, op(B) of its dimensions.
template <class T>
Square<T>* mat_add_sym(const Matrix<T>* a, int flag_a, const Matrix<T>* b, int flag_b, Square<T>* s) {
    typedef Names<T> N;
    const uint32_t n = op_rows(a, flag_a);
    if (op_cols(a, flag_a) != n || op_rows(b, flag_b) != n || op_cols(b, flag_b) != n) {
        raise(N::mat_add_sym_gen, VEK_ERR_INCOMPATIBLE, N::mat_module, __LINE__, "matrix dimensions differ");
        return nullptr;
    }
    Square<T>* z = square_size_or_form(s, kSymmetric, n);
    if (!z) {
        pass(N::mat_add_sym_gen, N::mat_module, __LINE__);
        return nullptr;
    }
    // Only positions with j <= i are computed. Whether the full sum is symmetric is not checked,
    // so the upper half is taken on trust from the caller, as with A plus its own transpose.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j <= i; ++j) z->data[packed_at(i, j)] = op_el(a, flag_a, i, j) + op_el(b, flag_b, i, j);
    return z;
}

// Lower triangle of op(A)*op(B) into a packed symmetric S of op(A)'s rows; op(B) must be k x m for op(A) m x k.
template <class T>
Square<T>* mat_rmult_sym(const Matrix<T>* a, int flag_a, const Matrix<T>* b, int flag_b, Square<T>* s) {
    typedef Names<T> N;
    const uint32_t m = op_rows(a, flag_a), k = op_cols(a, flag_a);
    if (op_rows(b, flag_b) != k || op_cols(b, flag_b) != m) {
        raise(N::mat_rmult_sym_gen, VEK_ERR_INCOMPATIBLE, N::mat_module, __LINE__, "matrix dimensions differ");
        return nullptr;
    }
    Square<T>* z = square_size_or_form(s, kSymmetric, m);
    if (!z) {
        pass(N::mat_rmult_sym_gen, N::mat_module, __LINE__);
        return nullptr;
    }
    // Each stored element is a dot product of length k. For a 2 x 3 A times its transpose, m = 2
    // and k = 3, giving three sums instead of four. With k = 0 the elements are zero. As in
    // mat_add_sym, symmetry of the product is the caller's promise.
    for (uint32_t i = 0; i < m; ++i)
        for (uint32_t j = 0; j <= i; ++j) {
            T sum = T(0);
            for (uint32_t l = 0; l < k; ++l) sum = sum + op_el(a, flag_a, i, l) * op_el(b, flag_b, l, j);
            z->data[packed_at(i, j)] = sum;
        }
    return z;
}

template <class T>
Matrix<T>* mat_rmult(const Matrix<T>* a, int flag_a, const Matrix<T>* b, int flag_b, Matrix<T>* c) {
    typedef Names<T> N;
    // The product reads its operands many times over while writing the result, so the result needs
    // storage of its own. A null c is accepted because a new matrix is formed.
    if (c && (c == a || c == b)) {
        raise(N::mat_rmult_gen, VEK_ERR_FAILURE, N::mat_module, __LINE__, "can't do matrix multiplication in-place");
        return nullptr;
    }
    const uint32_t m = op_rows(a, flag_a), k = op_cols(a, flag_a), n = op_cols(b, flag_b);
    if (op_rows(b, flag_b) != k) {
        raise(N::mat_rmult_gen, VEK_ERR_INCOMPATIBLE, N::mat_module, __LINE__, "matrix dimensions differ");
        return nullptr;
    }
    Matrix<T>* z = mat_size_or_form(c, m, n);
    if (!z) {
        pass(N::mat_rmult_gen, N::mat_module, __LINE__);
        return nullptr;
    }
    const uint64_t count = count_of(z);
    // New or reused storage holds arbitrary values. Clearing it keeps them out of the result
    // however the kernel treats a zero factor on the old contents or an inner dimension of 0.
    for (uint64_t q = 0; q < count; ++q) z->data[q] = T(0);
    // m, n and k are the dimensions after the flags are applied, but the leading dimensions are
    // the stored row counts, because they describe the layout in memory.
    vek_port::gemm(flag_a, flag_b, int(m), int(n), int(k), T(1), a->data, leading(a->rows), b->data,
                   leading(b->rows), T(0), z->data, leading(z->rows));
    return z;
}

template <class T> Vector<T>* mat_multv(const Matrix<T>* a, int flag_a, const Vector<T>* x, Vector<T>* y) {
    typedef Names<T> N;
    if (y && y == x) {
        raise(N::mat_multv_gen, VEK_ERR_FAILURE, N::mat_module, __LINE__, "can't multiply in-place");
        return nullptr;
    }
    // A longer x is accepted; only its first op_cols elements take part.
    if (x->rows < op_cols(a, flag_a)) {
        raise(N::mat_multv_gen, VEK_ERR_INCOMPATIBLE, N::mat_module, __LINE__, "vector too short");
        return nullptr;
    }
    Vector<T>* z = vec_size_or_form(y, op_rows(a, flag_a));
    if (!z) {
        pass(N::mat_multv_gen, N::mat_module, __LINE__);
        return nullptr;
    }
    for (uint32_t i = 0; i < z->rows; ++i) z->data[i] = T(0);
    // Unlike gemm above, gemv takes the stored rows and columns and applies the flag itself, so
    // op_rows and op_cols must not be passed here.
    vek_port::gemv(flag_a, int(a->rows), int(a->cols), T(1), a->data, leading(a->rows), x->data, 1, T(0), z->data, 1);
    return z;
}

// Inverts by LU factorisation with row pivots, followed by the inverse from the factors, both
// carried out in the result's own storage. With b equal to a the input is replaced.
template <class T> Matrix<T>* mat_invert(const Matrix<T>* a, Matrix<T>* b) {
    typedef Names<T> N;
    if (a->rows != a->cols) {
        raise(N::mat_invert_q, VEK_ERR_INCOMPATIBLE, N::mat_module, __LINE__, "matrix not square");
        return nullptr;
    }
    Matrix<T>* z = mat_size_or_form(b, a->rows, a->cols);
    if (!z) {
        pass(N::mat_invert_q, N::mat_module, __LINE__);
        return nullptr;
    }
    const uint32_t n = a->rows;
    if (n == 0) return z;
    // The factorisation overwrites its matrix, so a distinct a is copied first and stays intact.
    if (z != a) vek_port::copy(int(count_of(a)), a->data, 1, z->data, 1);
    // One pivot per row for clapack_getrf, and a workspace of n elements, the least that LAPACK's
    // getri accepts.
    int* pivots = static_cast<int*>(vek_alloc(size_t(n) * sizeof(int)));
    T* work = alloc_block<T>(n);
    if (!pivots || !work) {
        vek_release(pivots); // one by one: either may be the null that would end a list
        vek_release(work);
        raise(N::mat_invert_q, VEK_ERR_NO_MEMORY, N::mat_module, __LINE__, "", uint64_t(n) * 8);
        return mat_fail(z, b);
    }
    // The second call needs the factors and pivots of the first, and is skipped when the
    // factorisation fails, as for a singular matrix.
    const int ok = clapack_getrf(z, pivots, static_cast<int*>(nullptr)) && clapack_getri(z, pivots, work, int(n));
    vek_free_va(pivots, work, nullptr);
    if (!ok) {
        pass(N::mat_invert_q, N::mat_module, __LINE__);
        // A b supplied by the caller survives the failure but no longer holds its former values;
        // if it was a, the input is gone.
        return mat_fail(z, b);
    }
    return z;
}

// A block with no rows or no columns counts as inside wherever it is placed, so the callers then
// do nothing and succeed.
inline bool block_inside(uint64_t r, uint64_t c, uint64_t h, uint64_t w, uint64_t rows, uint64_t cols) {
    return h == 0 || w == 0 || (run_inside(r, h, rows) && run_inside(c, w, cols));
}

template <class T>
Matrix<T>* mat_insert(Matrix<T>* a, uint32_t r, uint32_t c, const Matrix<T>* b, int flag_b, uint32_t rb, uint32_t cb,
                      uint32_t h, uint32_t w) {
    // h and w are the block's size in a. With flag_b the source block is w x h, so filling 2 x 3
    // reads 3 rows and 2 columns of b starting at (rb, cb).
    const bool src_ok =
        flag_b ? block_inside(rb, cb, w, h, b->rows, b->cols) : block_inside(rb, cb, h, w, b->rows, b->cols);
    if (!block_inside(r, c, h, w, a->rows, a->cols) || !src_ok) {
        raise(Names<T>::mat_insert, VEK_ERR_INCOMPATIBLE, Names<T>::mat_module, __LINE__, "block outside its matrix");
        return nullptr;
    }
    // Runs backwards, which matters when a and b are the same matrix: moving rows 0 and 1 to rows
    // 1 and 2 without the flag reads row 1 before overwriting it.
    for (uint32_t j = w; j-- > 0;)
        for (uint32_t i = h; i-- > 0;)
            el(a, r + i, c + j) = flag_b ? el(b, rb + j, cb + i) : el(b, rb + i, cb + j);
    return a;
}

template <class T>
Matrix<T>* mat_insertv(Matrix<T>* a, uint32_t r, uint32_t c, const Vector<T>* x, int flag, uint32_t o, uint32_t n) {
    // The flag picks the direction: set, the run fills part of row r from column c; clear, part of
    // column c from row r. The fixed index is tested on its own, and a run of length 0 passes
    // without any check.
    const bool inside = n == 0 || (run_inside(o, n, x->rows) && (flag ? r < a->rows && run_inside(c, n, a->cols)
                                                                      : c < a->cols && run_inside(r, n, a->rows)));
    if (!inside) {
        raise(Names<T>::mat_insertv, VEK_ERR_INCOMPATIBLE, Names<T>::mat_module, __LINE__, "run outside its record");
        return nullptr;
    }
    for (uint32_t k = n; k-- > 0;) {
        if (flag) el(a, r, c + k) = x->data[o + k];
        else el(a, r + k, c) = x->data[o + k];
    }
    return a;
}

// A block of the packed symmetric S lying wholly on one side of its diagonal; rS = cS copies nothing.
template <class T>
Matrix<T>* mat_insertsym(Matrix<T>* a, uint32_t r, uint32_t c, const Square<T>* s, uint32_t rs, uint32_t cs,
                         uint32_t h, uint32_t w) {
    // This comes before the bounds check, so these cases succeed whatever the other arguments are.
    // It also guarantees that h and w are at least 1 for the subtractions below.
    if (rs == cs || h == 0 || w == 0) return a;
    const bool below = rs > cs;
    // Below the diagonal, the block's last column must come before its first row: with rs = 3 and
    // cs = 0, w = 3 passes as 2 < 3, while w = 4 fails as 3 < 3. Above the diagonal the roles are
    // swapped.
    const bool one_side = below ? uint64_t(cs) + w - 1 < rs : uint64_t(rs) + h - 1 < cs;
    if (!block_inside(r, c, h, w, a->rows, a->cols) || !block_inside(rs, cs, h, w, s->size, s->size) || !one_side) {
        raise(Names<T>::mat_insertsym, VEK_ERR_INCOMPATIBLE, Names<T>::mat_module, __LINE__,
              "block outside its side of the diagonal");
        return nullptr;
    }
    for (uint32_t j = w; j-- > 0;)
        for (uint32_t i = h; i-- > 0;) {
            const uint64_t si = rs + i, sj = cs + j;
            // The packed form stores only the lower triangle, so for a block above the diagonal
            // the indices are exchanged to reach the mirrored element.
            el(a, r + i, c + j) = s->data[below ? packed_at(si, sj) : packed_at(sj, si)];
        }
    return a;
}

template <class T>
Matrix<T>* mat_extract(const Matrix<T>* a, uint32_t r, uint32_t c, uint32_t h, uint32_t w, Matrix<T>* b) {
    typedef Names<T> N;
    if (!block_inside(r, c, h, w, a->rows, a->cols)) {
        raise(N::mat_extract_q, VEK_ERR_INCOMPATIBLE, N::mat_module, __LINE__, "block outside the matrix");
        return nullptr;
    }
    // Sizing the result to h x w would change the stride of the very matrix still to be read.
    if (b == a) {
        raise(N::mat_extract_q, VEK_ERR_FAILURE, N::mat_module, __LINE__, "can't extract in-place");
        return nullptr;
    }
    Matrix<T>* z = mat_size_or_form(b, h, w);
    if (!z) {
        pass(N::mat_extract_q, N::mat_module, __LINE__);
        return nullptr;
    }
    // The block was checked above and the target is exactly h x w, so the checks in mat_insert
    // pass and a newly formed z can't be lost through a null return.
    return mat_insert(z, 0, 0, a, 0, r, c, h, w);
}

template <class T> int mat_print(FILE* stream, const Matrix<T>* a, const char* prefix, int indent, const char* format) {
    vek_fixed::CLocaleScope c_numbers;
    write_spaces(stream, indent);
    std::fprintf(stream, "%s (%0ldx%0ld matrix)\n", prefix ? prefix : "", long(a->rows), long(a->cols));
    // A matrix without columns has a header and no row lines; mat_scan stops at the same point.
    if (a->cols == 0) return 1;
    for (uint32_t i = 0; i < a->rows; ++i) {
        write_spaces(stream, indent);
        for (uint32_t j = 0; j < a->cols; ++j) {
            std::fputc(' ', stream);
            // The caller's format must consume exactly one double, whatever T is.
            std::fprintf(stream, format, double(el(a, i, j)));
        }
        std::fputc('\n', stream);
    }
    return 1;
}

// Scans "%ld<sep>%ld<tail>"; refuses negative or too large values.
bool scan_two_sizes(FILE* stream, const char* format, uint64_t* first, uint64_t* second);

template <class T> Matrix<T>* mat_scan(FILE* stream, Matrix<T>* a, char* prefix, int size) {
    typedef Names<T> N;
    vek_fixed::CLocaleScope c_numbers;
    uint64_t rows = 0, cols = 0;
    // The order matters: the sizes are bounded before their product is formed, and the product is
    // compared with what the stream has left before anything is allocated, so a damaged header
    // fails early.
    if (!read_text_prefix(stream, prefix, size) || !scan_two_sizes(stream, "%lldx%lld matrix)\n", &rows, &cols) ||
        !dims_ok(rows, cols) || !fits_rest(stream, rows * cols, 2)) {
        raise(N::mat_fscanf_q, VEK_ERR_FILE_DATA, N::mat_module, __LINE__);
        return nullptr;
    }
    Matrix<T>* z = mat_size_or_form(a, rows, cols);
    if (!z) {
        pass(N::mat_fscanf_q, N::mat_module, __LINE__);
        return nullptr;
    }
    if (cols == 0) return z;
    for (uint32_t i = 0; i < z->rows; ++i) {
        for (uint32_t j = 0; j < z->cols; ++j)
            if (std::fscanf(stream, ScanFormat<T>::element, &el(z, i, j)) != 1) {
                // A new matrix is freed, while a supplied one keeps its new dimensions and the
                // elements read so far.
                raise(N::mat_fscanf_q, VEK_ERR_FILE_DATA, N::mat_module, __LINE__);
                return mat_fail(z, a);
            }
        // Takes the newline that mat_print puts after each row, so the stream ends up just past
        // the matrix and further reading can go on from there.
        std::fgetc(stream);
    }
    return z;
}

// Writes the caller's word, then rows and columns, then the elements in storage order, column by
// column. mat_read expects the same sequence. A failure part way leaves what was already written
// in the stream.
template <class T> int mat_write(FILE* stream, const Matrix<T>* a, uint32_t word) {
    uint32_t dims[2] = {a->rows, a->cols};
    if (vek_fwrite_lendian_ui32(stream, &word, 1) && vek_fwrite_lendian_ui32(stream, dims, 2) &&
        write_scalars(stream, a->data, count_of(a)))
        return 1;
    pass(Names<T>::mat_fwrite, Names<T>::mat_module, __LINE__);
    return 0;
}

template <class T> Matrix<T>* mat_read(FILE* stream, Matrix<T>* a, uint32_t* word) {
    typedef Names<T> N;
    uint32_t dropped = 0, dims[2] = {0, 0};
    // The word is read even when the caller passes null for it, since the dimensions come after
    // it.
    if (!vek_fread_lendian_ui32(stream, word ? word : &dropped, 1) || !vek_fread_lendian_ui32(stream, dims, 2)) {
        vek_err_register(N::mat_fread_q, VEK_ERR_FILE_DATA, N::mat_module, __LINE__, "", 0);
        return nullptr;
    }
    const uint64_t rows = dims[0], cols = dims[1];
    // The dimensions come from the file, so they are tested against the limits and the remaining
    // data before they decide an allocation.
    if (!dims_ok(rows, cols) || !fits_rest(stream, rows * cols, sizeof(T))) {
        raise(N::mat_fread_q, VEK_ERR_FILE_DATA, N::mat_module, __LINE__, "size beyond the file");
        return nullptr;
    }
    Matrix<T>* z = mat_size_or_form(a, rows, cols);
    if (!z) {
        pass(N::mat_fread_q, N::mat_module, __LINE__);
        return nullptr;
    }
    if (!read_scalars(stream, z->data, rows * cols)) {
        vek_err_register(N::mat_fread_q, VEK_ERR_FILE_DATA, N::mat_module, __LINE__, "", 0);
        return mat_fail(z, a);
    }
    return z;
}

// Outer products of vectors, from the last row and column backwards.
template <class T> Matrix<T>* vec_outer(const Vector<T>* x, const Vector<T>* y, Matrix<T>* a) {
    Matrix<T>* z = mat_size_or_form(a, x->rows, y->rows);
    if (!z) {
        pass(Names<T>::vec_outer_q, Names<T>::vec_module, __LINE__);
        return nullptr;
    }
    for (uint32_t j = y->rows; j-- > 0;)
        for (uint32_t i = x->rows; i-- > 0;) el(z, i, j) = x->data[i] * y->data[j];
    return z;
}

template <class T> Square<T>* vec_outer_sym(const Vector<T>* x, Square<T>* s) {
    Square<T>* z = square_size_or_form(s, kSymmetric, x->rows);
    if (!z) {
        pass(Names<T>::vec_outer_sym_q, Names<T>::vec_module, __LINE__);
        return nullptr;
    }
    // Sets only elements with j <= i, through the record's own set_el. For x = (2, 3) the order is
    // (1, 1) = 9, (1, 0) = 6, (0, 0) = 4.
    for (uint32_t i = x->rows; i-- > 0;)
        for (uint32_t j = i + 1; j-- > 0;) z->funcs->set_el(z, i, j, x->data[i] * x->data[j]);
    return z;
}

} // namespace vek_gen
