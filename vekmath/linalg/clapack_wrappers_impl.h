// The kernel wrappers over the records, written once over the scalar: the factorisation wrappers turn a
// kernel's result and info into the library's errors (or a code through the caller's pointer); the product
// wrappers call one kernel and refuse operands whose dimensions do not fit.
#pragma once

#include "vekmath/linalg/lapack_port_impl.h"
#include "vekmath/linalg/squmat_products_impl.h"

namespace vek_gen {

// Factors s in place. The type of s is not tested here, so the caller must pass a packed symmetric
// record.
template <class T> int clapack_pptrf(Square<T>* s, int* code) {
    typedef Names<T> N;
    int info = 0;
    if (!vek_port::pptrf(1, int(s->size), s->data, &info)) {
        // By LAPACK convention a negative info points at a bad argument and a positive one gives
        // the order of the leading minor that fails. For the rows (1 2), (2 1) the second pivot is
        // 1 - 4 = -3, so info is 2.
        if (info < 0)
            report_code(code, VEK_ERR_LAPACK_ARGUMENT, N::clapack_pptrf, N::clapack_module, __LINE__, N::to_pptrf);
        else
            report_code(code, VEK_ERR_NOT_POSITIVE_DEFINITE, N::clapack_pptrf, N::clapack_module, __LINE__,
                        N::in_pptrf);
        return 0;
    }
    // Retyping waits until the kernel has succeeded, so a failed factorisation is never labelled
    // as a factor. The size stays the same, and the step relies on the values in s->data being
    // kept.
    if (!square_set_size(s, kLower, s->size)) {
        if (code) *code = VEK_ERR_FAILURE;
        else pass(N::clapack_pptrf, N::clapack_module, __LINE__);
        return 0;
    }
    return 1;
}

// Takes the factor left by clapack_pptrf and overwrites it with the inverse of the matrix that was
// factored. The type field is not touched, so a caller wanting a symmetric record has to set that
// itself.
template <class T> int clapack_pptri(Square<T>* l) {
    typedef Names<T> N;
    int info = 0;
    if (vek_port::pptri(1, int(l->size), l->data, &info)) return 1;
    // A positive info means a zero on the factor's diagonal, hence the division-by-zero code.
    // There is no code pointer here, so a failure is raised directly.
    raise(N::clapack_pptri, info < 0 ? VEK_ERR_LAPACK_ARGUMENT : VEK_ERR_DIVISION_BY_ZERO, N::clapack_module,
          __LINE__, N::in_pptri);
    return 0;
}

// The LU wrappers share their reporting: 14 for an argument error, 21 for a zero pivot.
template <class T>
int report_lu(int ok, int info, int* code, const char* name, const char* to_msg, const char* in_msg) {
    if (ok) return 1;
    // Only the sign of info counts, and only after ok is zero: anything not negative takes the
    // singular branch.
    if (info < 0) report_code(code, VEK_ERR_LAPACK_ARGUMENT, name, Names<T>::clapack_module, __LINE__, to_msg);
    else report_code(code, VEK_ERR_SINGULAR_MATRIX, name, Names<T>::clapack_module, __LINE__, in_msg);
    return 0;
}

// LU with row interchanges, in place. The caller supplies pivots with room for the smaller
// dimension, so a 3 x 5 matrix needs 3 entries.
template <class T> int clapack_getf2(Matrix<T>* a, int* pivots, int* code) {
    typedef Names<T> N;
    int info = 0;
    const int ok = vek_port::getf2(int(a->rows), int(a->cols), a->data, leading(a->rows), pivots, &info);
    return report_lu<T>(ok, info, code, N::clapack_getf2, N::to_getf2, N::in_getf2);
}

template <class T> int clapack_getrf(Matrix<T>* a, int* pivots, int* code) {
    typedef Names<T> N;
    int info = 0;
    // Same contract as clapack_getf2, but this kernel also takes a routine name, the one
    // clapack_gesv passes too.
    const int ok =
        vek_port::getrf(int(a->rows), int(a->cols), a->data, leading(a->rows), pivots, &info, N::getrf_routine);
    return report_lu<T>(ok, info, code, N::clapack_getrf, N::to_getrf, N::in_getrf);
}

// Expects a and pivots as clapack_getrf or clapack_getf2 left them and replaces the factors with
// the inverse.
template <class T> int clapack_getri(Matrix<T>* a, const int* pivots, T* work, int length) {
    typedef Names<T> N;
    if (a->rows != a->cols) {
        raise(N::clapack_getri, VEK_ERR_INCOMPATIBLE, N::clapack_module, __LINE__, "matrix not square");
        return 0;
    }
    int info = 0;
    const int ok = vek_port::getri(int(a->rows), a->data, leading(a->rows), pivots, work, length, &info);
    // The null code means there is no caller variable to fill, and one message serves both kinds
    // of failure.
    return report_lu<T>(ok, info, nullptr, N::clapack_getri, N::in_getri, N::in_getri);
}

// QR (lq false) or LQ factorisation in place; the workspace must hold cols (rows) scalars.
template <class T> int clapack_factor(Matrix<T>* a, Vector<T>* tau, T* work, int length, bool lq) {
    typedef Names<T> N;
    const char* name = lq ? N::clapack_gelqf : N::clapack_geqrf;
    const uint32_t needed = lq ? a->rows : a->cols;
    // A negative length is clamped to 0 before widening; cast directly to uint64_t, -1 would
    // become a huge value and pass the test.
    if (!work || uint64_t(length < 0 ? 0 : length) < needed) {
        raise(name, VEK_ERR_LAPACK_ARGUMENT, N::clapack_module, __LINE__, "workspace too short");
        return 0;
    }
    // One scalar per reflector: a 5 x 3 matrix gives tau 3 entries, whether QR or LQ.
    if (!vec_set_size(tau, a->rows < a->cols ? a->rows : a->cols)) {
        pass(name, N::clapack_module, __LINE__);
        return 0;
    }
    int info = 0;
    const int ok = lq ? vek_port::gelqf(int(a->rows), int(a->cols), a->data, leading(a->rows), tau->data, work, &info)
                      : vek_port::geqrf(int(a->rows), int(a->cols), a->data, leading(a->rows), tau->data, work, &info);
    if (!ok) {
        raise(name, VEK_ERR_FAILURE, N::clapack_module, __LINE__);
        return 0;
    }
    return 1;
}

// A (m x k reflectors of geqrf) becomes the m x m orthogonal Q; the workspace must hold m scalars.
template <class T> int clapack_orgqr(Matrix<T>* a, const Vector<T>* tau, T* work, int length) {
    typedef Names<T> N;
    // Both sizes are copied out first because mat_set_dims below changes the column count of a
    // from k to m.
    const uint32_t m = a->rows, k = a->cols;
    if (!work || uint64_t(length < 0 ? 0 : length) < m) {
        raise(N::clapack_orgqr, VEK_ERR_LAPACK_ARGUMENT, N::clapack_module, __LINE__, "workspace too short");
        return 0;
    }
    // The smaller of k and m matches the length clapack_factor gives tau. With m = 3 and k = 5, a
    // tau of 3 passes here and the wide matrix is refused by the next test.
    if (tau->rows < (k < m ? k : m)) {
        raise(N::clapack_orgqr, VEK_ERR_INCOMPATIBLE, N::clapack_module, __LINE__, "too few reflectors");
        return 0;
    }
    if (k > m) {
        raise(N::clapack_orgqr, VEK_ERR_FAILURE, N::clapack_module, __LINE__);
        return 0;
    }
    // Widening keeps the leading dimension m, so column j still starts at j * m: the reflectors of
    // a 4 x 2 matrix stay in the first 8 of 16 values. The kernel depends on finding them there.
    if (!mat_set_dims(a, m, m)) {
        pass(N::clapack_orgqr, N::clapack_module, __LINE__);
        return 0;
    }
    int info = 0;
    if (!vek_port::orgqr(int(m), int(m), int(k), a->data, leading(m), tau->data, work, &info)) {
        raise(N::clapack_orgqr, VEK_ERR_FAILURE, N::clapack_module, __LINE__);
        return 0;
    }
    return 1;
}

// A (k x n reflectors of gelqf) becomes the n x n orthogonal Q; the workspace must hold n scalars.
template <class T> int clapack_orglq(Matrix<T>* a, const Vector<T>* tau, T* work, int length) {
    typedef Names<T> N;
    const uint32_t k = a->rows, n = a->cols;
    if (!work || uint64_t(length < 0 ? 0 : length) < n) {
        raise(N::clapack_orglq, VEK_ERR_LAPACK_ARGUMENT, N::clapack_module, __LINE__, "workspace too short");
        return 0;
    }
    if (tau->rows < (k < n ? k : n)) {
        raise(N::clapack_orglq, VEK_ERR_INCOMPATIBLE, N::clapack_module, __LINE__, "too few reflectors");
        return 0;
    }
    if (k > n) {
        raise(N::clapack_orglq, VEK_ERR_FAILURE, N::clapack_module, __LINE__);
        return 0;
    }
    // Here the row count grows, which moves the columns: element (0, 1) of a 2 x 3 matrix is at
    // index 2, but at index 3 once there are 3 rows. The reflectors are therefore placed in an n x
    // n temporary and copied back, instead of resizing a as clapack_orgqr does.
    Matrix<T>* r = mat_form<T>(nullptr, n, n, nullptr, 0);
    const bool ok = r && mat_insert(r, 0, 0, a, 0, 0, 0, k, n) && mat_copy(r, a);
    // Released before ok is tested, so the temporary goes away on both paths.
    mat_free(r);
    if (!ok) {
        pass(N::clapack_orglq, N::clapack_module, __LINE__);
        return 0;
    }
    int info = 0;
    if (!vek_port::orglq(int(n), int(n), int(k), a->data, leading(n), tau->data, work, &info)) {
        raise(N::clapack_orglq, VEK_ERR_FAILURE, N::clapack_module, __LINE__);
        return 0;
    }
    return 1;
}

// Solves a * X = b for all columns of b at once. On success a holds the LU factors, b holds X and
// pivots the row interchanges, so a caller needing the original a or b must keep a copy.
template <class T> int clapack_gesv(Matrix<T>* a, Matrix<T>* b, int* pivots) {
    typedef Names<T> N;
    if (a->rows != a->cols || b->rows != a->rows) {
        raise(N::clapack_gesv, VEK_ERR_INCOMPATIBLE, N::clapack_module, __LINE__, "matrix dimensions differ");
        return 0;
    }
    // Leading dimensions at least 1, as every wrapper passes them: an empty system then solves.
    int info = 0;
    if (vek_port::gesv(int(a->rows), int(b->cols), a->data, leading(a->rows), pivots, b->data, leading(b->rows),
                       &info, N::getrf_routine))
        return 1;
    // A zero pivot is reported as a division by zero here, whereas the LU wrappers report a
    // singular matrix; callers that compare codes must allow for both.
    raise(N::clapack_gesv, info < 0 ? VEK_ERR_LAPACK_ARGUMENT : VEK_ERR_DIVISION_BY_ZERO, N::clapack_module, __LINE__);
    return 0;
}

// ---- product wrappers ----

inline void refuse_dimensions(const char* name, const char* module, int line) {
    // The line number comes from the calling wrapper, so the report points at the check that
    // refused.
    raise(name, VEK_ERR_INCOMPATIBLE, module, line, "dimensions do not fit");
}

template <class T> Vector<T>* blas_axpy(Vector<T>* y, T a, const Vector<T>* x) {
    // y may be longer than x: with 5 and 3 rows, only the first 3 elements of y are updated.
    if (y->rows < x->rows) {
        refuse_dimensions(Names<T>::blas_axpy, Names<T>::clapack_module, __LINE__);
        return nullptr;
    }
    vek_port::axpy(int(x->rows), a, x->data, 1, y->data, 1);
    return y;
}

template <class T>
Vector<T>* blas_gemv(Vector<T>* y, T alpha, const Matrix<T>* a, int flag, const Vector<T>* x, T beta) {
    // The sizes compared are those after the flag is applied: a transposed 2 x 3 matrix needs at
    // least 3 rows in y and 2 in x.
    if (y->rows < op_rows(a, flag) || x->rows < op_cols(a, flag)) {
        refuse_dimensions(Names<T>::blas_gemv, Names<T>::clapack_module, __LINE__);
        return nullptr;
    }
    // The stored rows and cols are passed, not the flagged ones, because the kernel applies the
    // flag itself.
    vek_port::gemv(flag, int(a->rows), int(a->cols), alpha, a->data, leading(a->rows), x->data, 1, beta, y->data, 1);
    return y;
}

template <class T> Matrix<T>* blas_ger(Matrix<T>* a, const Vector<T>* x, const Vector<T>* y, T alpha) {
    // Adds alpha * x * y' to a, so x must cover the rows and y the columns; surplus elements are
    // ignored.
    if (x->rows < a->rows || y->rows < a->cols) {
        refuse_dimensions(Names<T>::blas_ger, Names<T>::clapack_module, __LINE__);
        return nullptr;
    }
    vek_port::ger(int(a->rows), int(a->cols), alpha, x->data, 1, y->data, 1, a->data, leading(a->rows));
    return a;
}

template <class T> Square<T>* blas_spr(Square<T>* s, const Vector<T>* x, T alpha) {
    // The kernel walks a packed triangle, 6 values for size 3, so a record in another layout is
    // refused too, with the same dimension error.
    if (x->rows < s->size || !is_packed(s->type)) {
        refuse_dimensions(Names<T>::blas_spr, Names<T>::clapack_module, __LINE__);
        return nullptr;
    }
    // The leading 1 is the same triangle choice that clapack_pptrf makes, so a matrix updated here
    // can be factored there.
    vek_port::spr(1, int(s->size), alpha, x->data, 1, s->data);
    return s;
}

template <class T> Vector<T>* blas_scal(Vector<T>* x, T a) {
    vek_port::scal(int(x->rows), a, x->data, 1);
    return x;
}

template <class T>
Matrix<T>* blas_gemm(Matrix<T>* c, T alpha, const Matrix<T>* a, int fa, const Matrix<T>* b, int fb, T beta) {
    // Sizes must match exactly, unlike in the vector wrappers. Without transposes, a 2 x 3 by 3 x
    // 4 product needs a 2 x 4 c. As in BLAS generally, c must not share storage with a or b.
    if (op_rows(a, fa) != c->rows || op_cols(b, fb) != c->cols || op_cols(a, fa) != op_rows(b, fb)) {
        refuse_dimensions(Names<T>::blas_gemm, Names<T>::clapack_module, __LINE__);
        return nullptr;
    }
    vek_port::gemm(fa, fb, int(c->rows), int(c->cols), int(op_cols(a, fa)), alpha, a->data, leading(a->rows), b->data,
                   leading(b->rows), beta, c->data, leading(c->rows));
    return c;
}

} // namespace vek_gen
