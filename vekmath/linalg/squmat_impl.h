// Packed square matrices written once over the scalar: setting kind and size, forming, the fills and reads of
// each kind, the element, text, copy, scale, sum and norm slots of the operations tables, and the symmetric
// inserts. The products, inverses and factorisations of the tables are in squmat_products_impl.h.
#pragma once

#include <cmath>
#include <cstdarg>

#include "vekmath/linalg/mat_gen_impl.h"

namespace vek_gen {

template <class T> const SquareFuncs<T>* kind_table(uint32_t kind);

inline bool known_kind(uint32_t kind) { return kind < uint32_t(kKindCount); }
inline bool is_triangular(uint32_t kind) { return kind == kLower || kind == kUpper; }
inline bool is_packed(uint32_t kind) { return kind == kSymmetric || is_triangular(kind); }

// Sets kind and size, growing the block when the kind needs more than its capacity; a failure leaves the
// record as it was.
template <class T> Square<T>* square_set_size(Square<T>* a, uint32_t kind, uint64_t n) {
    typedef Names<T> N;
    const char* name = N::set_size[kind];
    const char* module = N::kind_module[kind];
    if (n > kMaxSquareSize) {
        raise(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__, "requested size too big");
        return nullptr;
    }
    const uint64_t needed = kind_count(kind, n);
    if (a->data_size < needed) {
        if (!a->data_owned) {
            raise(name, VEK_ERR_NOT_OWNED, module, __LINE__);
            return nullptr;
        }
        T* grown = static_cast<T*>(vek_realloc(a->data, size_t(needed) * sizeof(T)));
        if (!grown) {
            raise(name, VEK_ERR_NO_MEMORY, module, __LINE__, "", needed * sizeof(T));
            return nullptr;
        }
        a->data = grown;
        a->data_size = size_t(needed);
    }
    a->type = kind;
    a->size = uint32_t(n);
    a->funcs = kind_table<T>(kind);
    return a;
}

template <class T> void square_free(Square<T>* a) {
    if (!a) return;
    if (a->data_owned && a->data) vek_release(a->data);
    if (a->record_owned) vek_release(a);
}

template <class T> Square<T>* square_form(Square<T>* a, uint32_t kind, uint64_t n, T* block, uint64_t capacity) {
    typedef Names<T> N;
    const char* name = N::form_gen[kind];
    const char* module = N::kind_module[kind];
    if (n > kMaxSquareSize) {
        raise(name, VEK_ERR_ILLEGAL_ARGUMENT, module, __LINE__, "requested size too big");
        return nullptr;
    }
    const uint64_t wanted = block ? capacity : capacity ? capacity : kind_count(kind, n);
    T* data = block;
    if (!block && wanted) {
        data = alloc_block<T>(wanted);
        if (!data) {
            raise(name, VEK_ERR_NO_MEMORY, module, __LINE__, "", wanted * sizeof(T));
            return nullptr;
        }
    }
    const int record_owned = a == nullptr;
    if (!a) {
        a = static_cast<Square<T>*>(vek_alloc(sizeof(Square<T>)));
        if (!a) {
            if (!block) vek_release(data);
            raise(name, VEK_ERR_NO_MEMORY, module, __LINE__, "", sizeof(Square<T>));
            return nullptr;
        }
    }
    a->data = data;
    a->data_size = size_t(wanted);
    a->data_owned = block ? 0 : 1;
    a->record_owned = record_owned;
    a->type = kind;
    a->size = 0;
    a->funcs = kind_table<T>(kind);
    // A given block too small for the kind fails here: it is not the record's to grow. Releasing frees only
    // what this call allocated.
    if (!square_set_size(a, kind, n)) {
        if (N::form_set_size_failed[kind]) pass(N::form_set_size_failed[kind], module, __LINE__);
        square_free(a);
        return nullptr;
    }
    return a;
}

template <class T> Square<T>* square_size_or_form(Square<T>* s, uint32_t kind, uint64_t n) {
    return s ? square_set_size(s, kind, n) : square_form<T>(nullptr, kind, n, nullptr, 0);
}

// A result formed by the failing operation itself is released.
template <class T> Square<T>* square_fail(Square<T>* formed, const Square<T>* given) {
    if (formed && formed != given) square_free(formed);
    return nullptr;
}

// Position of the k-th value in a kind's fill order, and in its read order (the upper triangle is filled
// row after row but read in storage order).
inline uint64_t fill_position(uint32_t kind, uint64_t n, uint64_t k) {
    if (kind != kUpper) return k;
    uint64_t i = 0;
    while (k >= n - i) k -= n - i++;
    const uint64_t j = i + k;
    return i + j * (j + 1) / 2;
}

template <class T>
Square<T>* square_fill_list(Square<T>* a, uint32_t kind, uint32_t n, va_list* list, const char* name) {
    Square<T>* z = square_size_or_form(a, kind, n);
    if (!z) {
        if (name) pass(name, Names<T>::kind_module[kind], __LINE__);
        return nullptr;
    }
    const uint64_t count = kind_count(kind, n);
    for (uint64_t k = 0; k < count; ++k) z->data[fill_position(kind, n, k)] = T(va_arg(*list, double));
    return z;
}

template <class T> Square<T>* square_fill_const(Square<T>* a, uint32_t kind, uint32_t n, T value) {
    Square<T>* z = square_size_or_form(a, kind, n);
    if (!z) {
        pass(Names<T>::fill_const_q[kind], Names<T>::kind_module[kind], __LINE__);
        return nullptr;
    }
    const uint64_t count = kind_count(kind, n);
    for (uint64_t k = 0; k < count; ++k) z->data[k] = value;
    return z;
}

// Reads of an n x n matrix of the kind (the scaled identity ignores n); beyond the record nothing is written.
template <class T> int square_read_list(const Square<T>* a, uint32_t kind, uint32_t n, va_list* list) {
    if (!known_kind(a->type) || kind_count(kind, n) > kind_count(a->type, a->size) ||
        (kind != kScaledIdentity && n > a->size)) {
        raise(Names<T>::read_va[kind], VEK_ERR_INCOMPATIBLE, Names<T>::kind_module[kind], __LINE__,
              "more elements than the matrix holds");
        return 0;
    }
    const uint64_t count = kind_count(kind, n);
    for (uint64_t k = 0; k < count; ++k) *va_arg(*list, T*) = a->data[k];
    return 1;
}

// ---- element slots: outside the stored part (or n) they read 0 and write nothing ----

// Storage position of (i, j) for a kind, or -1 when the kind does not store it.
inline int64_t element_position(uint32_t kind, uint32_t n, uint32_t i, uint32_t j) {
    if (i >= n || j >= n) return -1;
    switch (kind) {
    case kSymmetric: return int64_t(i >= j ? packed_at(i, j) : packed_at(j, i));
    case kDiagonal: return i == j ? int64_t(i) : -1;
    case kLower: return j <= i ? int64_t(packed_at(i, j)) : -1;
    case kUpper: return i <= j ? int64_t(packed_at(j, i)) : -1;
    default: return -1;
    }
}

template <class T, uint32_t K> int el_set(Square<T>* a, uint32_t i, uint32_t j, T v) {
    const int64_t p = element_position(K, a->size, i, j);
    if (p < 0) return 0;
    a->data[p] = v;
    return 1;
}
template <class T, uint32_t K> int el_inc(Square<T>* a, uint32_t i, uint32_t j, T v) {
    const int64_t p = element_position(K, a->size, i, j);
    if (p < 0) return 0;
    a->data[p] = a->data[p] + v;
    return 1;
}
template <class T, uint32_t K> int el_dec(Square<T>* a, uint32_t i, uint32_t j, T v) {
    const int64_t p = element_position(K, a->size, i, j);
    if (p < 0) return 0;
    a->data[p] = a->data[p] - v;
    return 1;
}
template <class T, uint32_t K> T el_get(const Square<T>* a, uint32_t i, uint32_t j) {
    if (K == kScaledIdentity) return i == j && i < a->size ? a->data[0] : T(0);
    const int64_t p = element_position(K, a->size, i, j);
    return p < 0 ? T(0) : a->data[p];
}
// The scaled identity takes no element writes.
template <class T> int el_refuse(Square<T>*, uint32_t, uint32_t, T) { return 0; }

template <class T> T square_get(const Square<T>* a, uint32_t i, uint32_t j) {
    if (a->type == kScaledIdentity) return i == j && i < a->size ? a->data[0] : T(0);
    const int64_t p = element_position(a->type, a->size, i, j);
    return p < 0 ? T(0) : a->data[p];
}

template <class T>
int square_print(FILE* stream, const Square<T>* a, const char* prefix, int indent, const char* format) {
    vek_fixed::CLocaleScope c_numbers;
    write_spaces(stream, indent);
    std::fprintf(stream, "%s (%0ldx%0ld %s)\n", prefix ? prefix : "", long(a->size), long(a->size),
                 Names<T>::kind_text[a->type]);
    for (uint32_t i = 0; i < a->size; ++i) {
        write_spaces(stream, indent);
        for (uint32_t j = 0; j < a->size; ++j) {
            std::fputc(' ', stream);
            std::fprintf(stream, format, double(square_get(a, i, j)));
        }
        std::fputc('\n', stream);
    }
    return 1;
}

// ---- copy, scale, sums ----

template <class T> Square<T>* square_copy(const Square<T>* a, Square<T>* b) {
    Square<T>* z = square_size_or_form(b, a->type, a->size);
    if (!z) {
        if (is_packed(a->type)) pass(Names<T>::copy[a->type], Names<T>::kind_module[a->type], __LINE__);
        return nullptr;
    }
    if (z != a) vek_port::copy(int(kind_count(a->type, a->size)), a->data, 1, z->data, 1);
    return z;
}

template <class T> Square<T>* square_scale(const Square<T>* a, T factor, Square<T>* b) {
    Square<T>* z = square_size_or_form(b, a->type, a->size);
    if (!z) {
        if (is_packed(a->type)) pass(Names<T>::scale[a->type], Names<T>::kind_module[a->type], __LINE__);
        return nullptr;
    }
    const int count = int(kind_count(a->type, a->size));
    if (z != a) vek_port::copy(count, a->data, 1, z->data, 1);
    vek_port::scal(count, factor, z->data, 1);
    return z;
}

// Which kinds of B a sum of A's kind takes: the same kind always; a symmetric A adds a diagonal or scaled
// identity B; a diagonal A subtracts a symmetric B.
inline bool sum_takes(uint32_t kind_a, uint32_t kind_b, bool subtract) {
    if (kind_a == kind_b) return true;
    if (kind_a == kSymmetric && !subtract) return kind_b == kDiagonal || kind_b == kScaledIdentity;
    if (kind_a == kDiagonal && subtract) return kind_b == kSymmetric;
    return false;
}

template <class T> Square<T>* square_sum(const Square<T>* a, const Square<T>* b, Square<T>* c, bool subtract) {
    typedef Names<T> N;
    const uint32_t kind = a->type, n = a->size;
    const char* name = subtract ? N::sub[kind] : N::add[kind];
    const char* module = N::kind_module[kind];
    if (!sum_takes(kind, b->type, subtract)) {
        raise(name, VEK_ERR_ILLEGAL_TYPE, module, __LINE__, "square matrix");
        return nullptr;
    }
    if (b->size != n) {
        raise(name, VEK_ERR_INCOMPATIBLE, module, __LINE__, "matrix sizes differ");
        return nullptr;
    }
    const uint32_t result_kind = kind == kDiagonal && b->type == kSymmetric ? kSymmetric : kind;
    // Values of the operands before the result (which may be either) is written.
    const uint32_t b_kind = b->type;
    const T b_scale = b_kind == kScaledIdentity ? b->data[0] : T(0);
    Square<T>* z = square_size_or_form(c, result_kind, n);
    if (!z) {
        if (is_packed(kind)) pass(name, module, __LINE__);
        return nullptr;
    }
    const T f = subtract ? T(-1) : T(1);
    if (b_kind == kind) {
        const int count = int(kind_count(kind, n));
        if (z == a) {
            vek_port::axpy(count, f, b->data, 1, z->data, 1);
        } else if (z == b) {
            if (subtract) vek_port::scal(count, T(-1), z->data, 1);
            vek_port::axpy(count, T(1), a->data, 1, z->data, 1);
        } else {
            vek_port::copy(count, a->data, 1, z->data, 1);
            vek_port::axpy(count, f, b->data, 1, z->data, 1);
        }
        return z;
    }
    // Mixed kinds: the packed result is written row by row from the last, so a diagonal operand that the
    // result grew from (its values at the first n positions) is read before its positions are reached.
    for (uint32_t i = n; i-- > 0;) {
        if (kind == kSymmetric) { // A symmetric, B diagonal or scaled identity
            const T d = b_kind == kDiagonal ? b->data[i] : b_scale;
            for (uint32_t j = 0; j < i; ++j) z->data[packed_at(i, j)] = a->data[packed_at(i, j)];
            z->data[packed_at(i, i)] = a->data[packed_at(i, i)] + d;
        } else { // A diagonal minus B symmetric
            const T d = a->data[i];
            for (uint32_t j = 0; j < i; ++j) z->data[packed_at(i, j)] = -b->data[packed_at(i, j)];
            z->data[packed_at(i, i)] = d - b->data[packed_at(i, i)];
        }
    }
    return z;
}

template <class T> Square<T>* square_add(const Square<T>* a, int, const Square<T>* b, int, Square<T>* c) {
    return square_sum(a, b, c, false);
}
template <class T> Square<T>* square_sub(const Square<T>* a, int, const Square<T>* b, int, Square<T>* c) {
    return square_sum(a, b, c, true);
}

template <class T> T square_sumsqr(const Square<T>* a) {
    const uint32_t n = a->size;
    T s = T(0);
    switch (a->type) {
    case kSymmetric:
        for (uint32_t i = n; i-- > 0;) {
            for (uint32_t j = 0; j < i; ++j) {
                const T v = a->data[packed_at(i, j)];
                s = s + T(2) * (v * v);
            }
            s = s + a->data[packed_at(i, i)] * a->data[packed_at(i, i)];
        }
        return s;
    case kScaledIdentity: // an empty one has no elements, whatever its stored scale (0 times inf is NaN)
        return n == 0 ? T(0) : T(n) * (a->data[0] * a->data[0]);
    default: {
        const uint64_t count = kind_count(a->type, n);
        for (uint64_t k = 0; k < count; ++k) s = s + a->data[k] * a->data[k];
        return s;
    }
    }
}

template <class T> T square_Fnorm(const Square<T>* a) { return std::sqrt(square_sumsqr(a)); }

template <class T> Matrix<T>* square_matrix(const Square<T>* a, Matrix<T>* m) {
    const uint32_t n = a->size;
    Matrix<T>* z = mat_size_or_form(m, n, n);
    if (!z) {
        pass(Names<T>::matrix[a->type], Names<T>::kind_module[a->type], __LINE__);
        return nullptr;
    }
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) el(z, i, j) = square_get(a, i, j);
    return z;
}

// ---- symmetric inserts: blocks and runs must lie inside S on one side of its diagonal (or on it for
// diagonal-block copies) ----

inline bool sym_block_ok(uint64_t r, uint64_t c, uint64_t h, uint64_t w, uint64_t n) {
    if (h == 0 || w == 0) return true;
    if (!run_inside(r, h, n) || !run_inside(c, w, n)) return false;
    return r >= c ? c + w - 1 <= r : r + h - 1 <= c; // wholly on one side, the diagonal allowed
}
// Storage of (i, j) with the side chosen by the block's corner.
inline uint64_t sym_position(bool lower_side, uint64_t i, uint64_t j) {
    return lower_side ? packed_at(i, j) : packed_at(j, i);
}

template <class T>
Square<T>* sym_insert(Square<T>* s, uint32_t r, uint32_t c, const Matrix<T>* m, int flag, uint32_t rm, uint32_t cm,
                      uint32_t h, uint32_t w) {
    // With the flag the block is that of M' at (rM, cM): M(cM + b, rM + a).
    const bool src_ok =
        flag ? block_inside(cm, rm, w, h, m->rows, m->cols) : block_inside(rm, cm, h, w, m->rows, m->cols);
    if (!sym_block_ok(r, c, h, w, s->size) || !src_ok) {
        raise(Names<T>::symmat_insert, VEK_ERR_INCOMPATIBLE, Names<T>::kind_module[kSymmetric], __LINE__,
              "block outside one side of the diagonal");
        return nullptr;
    }
    const bool lower_side = r >= c;
    for (uint32_t b = w; b-- > 0;)
        for (uint32_t a = h; a-- > 0;)
            s->data[sym_position(lower_side, r + a, c + b)] = flag ? el(m, cm + b, rm + a) : el(m, rm + a, cm + b);
    return s;
}

template <class T>
Square<T>* sym_insertv(Square<T>* s, uint32_t r, uint32_t c, const Vector<T>* x, int flag, uint32_t o, uint32_t n) {
    const bool ok = flag ? sym_block_ok(r, c, 1, n, s->size) : sym_block_ok(r, c, n, 1, s->size);
    if (!ok || !run_inside(o, n, x->rows)) {
        raise(Names<T>::symmat_insertv, VEK_ERR_INCOMPATIBLE, Names<T>::kind_module[kSymmetric], __LINE__,
              "run outside one side of the diagonal");
        return nullptr;
    }
    const bool lower_side = r >= c;
    for (uint32_t k = n; k-- > 0;) {
        const uint64_t i = flag ? r : r + k, j = flag ? c + k : c;
        s->data[sym_position(lower_side, i, j)] = x->data[o + k];
    }
    return s;
}

template <class T>
Square<T>* sym_insertsym(Square<T>* s, uint32_t o, const Square<T>* t, uint32_t ot, uint32_t n) {
    typedef Names<T> N;
    if (is_triangular(t->type) || !known_kind(t->type)) {
        raise(N::symmat_insertsym, VEK_ERR_ILLEGAL_TYPE, N::kind_module[kSymmetric], __LINE__, "square matrix");
        return nullptr;
    }
    if (!run_inside(o, n, s->size) || !run_inside(ot, n, t->size)) {
        raise(N::symmat_insertsym, VEK_ERR_INCOMPATIBLE, N::kind_module[kSymmetric], __LINE__,
              "block outside its matrix");
        return nullptr;
    }
    for (uint32_t i = n; i-- > 0;)
        for (uint32_t j = i + 1; j-- > 0;) s->data[packed_at(o + i, o + j)] = square_get(t, ot + i, ot + j);
    return s;
}

template <class T>
Square<T>* sym_insert_block(Square<T>* s, uint32_t r, uint32_t c, const Square<T>* t, uint32_t rt, uint32_t ct,
                            uint32_t h, uint32_t w) {
    typedef Names<T> N;
    if (t->type != kSymmetric) {
        raise(N::symmat_insert_block, VEK_ERR_ILLEGAL_TYPE, N::kind_module[kSymmetric], __LINE__, "square matrix");
        return nullptr;
    }
    if (!sym_block_ok(r, c, h, w, s->size) || !sym_block_ok(rt, ct, h, w, t->size) || ((r >= c) != (rt >= ct))) {
        raise(N::symmat_insert_block, VEK_ERR_INCOMPATIBLE, N::kind_module[kSymmetric], __LINE__,
              "block outside one side of the diagonal");
        return nullptr;
    }
    const bool lower_side = r >= c;
    for (uint32_t b = w; b-- > 0;)
        for (uint32_t a = h; a-- > 0;)
            s->data[sym_position(lower_side, r + a, c + b)] = t->data[sym_position(lower_side, rt + a, ct + b)];
    return s;
}

} // namespace vek_gen
