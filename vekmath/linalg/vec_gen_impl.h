// General vectors written once over the scalar: forming, sizing, filling, reading out, arithmetic through
// the level-1 kernels, runs between records, and the text and file forms. Failures register under the names
// of Names<T>; every check on sizes and operands comes before anything is allocated or written.
#pragma once

#include <cstdarg>
#include <cstring>

#include "vekmath/linalg/blas_port_impl.h"
#include "vekmath/linalg/fixed_io.h"
#include "vekmath/linalg/general_support.h"

namespace vek_gen {

// Holds the whole life of a vector record: forming or sizing it, filling it, computing on it, and
// moving it through text or binary streams. Functions that take an output record z share one path:
// a null z is formed anew, a given one is sized in place, and its data block is replaced only when
// its capacity is too small. Two ownership flags, one for the record and one for its data, decide
// what may be reallocated or released. Failures return null or 0 after registering an error.
template <class T> Vector<T>* vec_form(Vector<T>* v, uint64_t rows, T* block, uint64_t capacity) {
    typedef Names<T> N;
    if (rows > kMaxDimension) {
        raise(N::vec_form_gen, VEK_ERR_ILLEGAL_ARGUMENT, N::vec_module, __LINE__, "requested size too big");
        return nullptr;
    }
    if (block && capacity < rows) {
        raise(N::vec_form_gen, VEK_ERR_INCOMPATIBLE, N::vec_module, __LINE__, "given block too small");
        return nullptr;
    }
    // A given block counts with its full capacity, not just the rows in use. Without a block,
    // capacity 16 with 10 rows allocates 16 elements, leaving six that vec_set_size can grow into,
    // while capacity 0 allocates exactly the rows.
    const uint64_t wanted = block ? capacity : capacity ? capacity : rows;
    T* data = block;
    if (!block && wanted) {
        data = alloc_block<T>(wanted);
        if (!data) {
            raise(N::vec_form_gen, VEK_ERR_NO_MEMORY, N::vec_module, __LINE__, "", wanted * sizeof(T));
            return nullptr;
        }
    }
    // Taken before v is replaced below. Record and data ownership are separate: a caller's record
    // over allocated data has only its data released by vec_free.
    const int record_owned = v == nullptr;
    if (!v) {
        v = static_cast<Vector<T>*>(vek_alloc(sizeof(Vector<T>)));
        if (!v) {
            // Only a block allocated above is given back; a caller's block stays with the caller.
            if (!block) vek_release(data);
            raise(N::vec_form_gen, VEK_ERR_NO_MEMORY, N::vec_module, __LINE__, "", sizeof(Vector<T>));
            return nullptr;
        }
    }
    v->data = data;
    v->data_size = size_t(wanted);
    v->data_owned = block ? 0 : 1;
    v->record_owned = record_owned;
    v->rows = uint32_t(rows);
    return v;
}

// Makes the capacity exactly rows, and refuses data the record does not own, since a borrowed
// block cannot be resized here.
template <class T> int vec_realloc(Vector<T>* v, uint64_t rows) {
    typedef Names<T> N;
    if (rows > kMaxDimension) {
        raise(N::vec_realloc_gen, VEK_ERR_ILLEGAL_ARGUMENT, N::vec_module, __LINE__, "requested size too big");
        return 0;
    }
    if (!v->data_owned) {
        raise(N::vec_realloc_gen, VEK_ERR_NOT_OWNED, N::vec_module, __LINE__);
        return 0;
    }
    T* grown = static_cast<T*>(vek_realloc(v->data, size_t(rows) * sizeof(T)));
    if (!grown) {
        raise(N::vec_realloc_gen, VEK_ERR_NO_MEMORY, N::vec_module, __LINE__, "", rows * sizeof(T));
        return 0;
    }
    // The fields change only after the allocation succeeded, so a failed call leaves the record
    // with its old pointer and sizes.
    v->data = grown;
    v->data_size = size_t(rows);
    v->rows = uint32_t(rows);
    return 1;
}

// Reallocates only when the capacity is short. Going from 8 rows to 3 keeps data_size at 8, so
// going back to 8 needs no allocation. Growing may move the data, so pointers into it must be
// fetched again.
template <class T> Vector<T>* vec_set_size(Vector<T>* v, uint64_t rows) {
    if (rows > kMaxDimension) {
        raise(Names<T>::vec_set_size, VEK_ERR_ILLEGAL_ARGUMENT, Names<T>::vec_module, __LINE__,
              "requested size too big");
        return nullptr;
    }
    if (v->data_size < rows) return vec_realloc(v, rows) ? v : nullptr;
    v->rows = uint32_t(rows);
    return v;
}

// The _q rule: size the given record, or form a new one.
template <class T> Vector<T>* vec_size_or_form(Vector<T>* v, uint64_t rows) {
    // A newly formed record owns both itself and its data, so it is to be released with vec_free.
    return v ? vec_set_size(v, rows) : vec_form<T>(nullptr, rows, nullptr, 0);
}

template <class T> void vec_free(Vector<T>* v) {
    if (!v) return;
    // The data goes first, because its pointer and flag are read from the record.
    if (v->data_owned && v->data) vek_release(v->data);
    if (v->record_owned) vek_release(v);
}

template <class T> Vector<T>* vec_fill_list(Vector<T>* v, uint32_t rows, va_list* list, const char* name) {
    Vector<T>* z = vec_size_or_form(v, rows);
    if (!z) {
        pass(name, Names<T>::vec_module, __LINE__);
        return nullptr;
    }
    // Variable arguments arrive promoted, so the elements must be passed as double even for a
    // float vector; an int argument would be read wrongly. The list comes by pointer, so the
    // caller's position advances with it.
    for (uint32_t i = 0; i < rows; ++i) z->data[i] = T(va_arg(*list, double));
    return z;
}

template <class T> Vector<T>* vec_fill_const(Vector<T>* v, uint32_t rows, T value) {
    Vector<T>* z = vec_size_or_form(v, rows);
    if (!z) {
        pass(Names<T>::vec_fill_const_q, Names<T>::vec_module, __LINE__);
        return nullptr;
    }
    for (uint32_t i = 0; i < rows; ++i) z->data[i] = value;
    return z;
}

// Reading beyond the record writes nothing and fails.
template <class T> int vec_read_list(const Vector<T>* v, uint32_t n, va_list* list) {
    if (n > v->rows) {
        raise(Names<T>::vec_read_va, VEK_ERR_INCOMPATIBLE, Names<T>::vec_module, __LINE__,
              "more elements than the vector holds");
        return 0;
    }
    // Pointers are not promoted: each argument must point to the vector's own scalar, float for a
    // float vector. n may be less than the rows, and then the leading elements are read.
    for (uint32_t i = 0; i < n; ++i) *va_arg(*list, T*) = v->data[i];
    return 1;
}

template <class T> Vector<T>* vec_copy(const Vector<T>* x, Vector<T>* z) {
    z = vec_size_or_form(z, x->rows);
    if (!z) return nullptr;
    // With z the same record as x the values are already in place.
    if (z != x) vek_port::copy(int(x->rows), x->data, 1, z->data, 1);
    return z;
}

template <class T> Vector<T>* vec_scale(const Vector<T>* x, T a, Vector<T>* z) {
    z = vec_size_or_form(z, x->rows);
    if (!z) return nullptr;
    if (z != x) vek_port::copy(int(x->rows), x->data, 1, z->data, 1);
    // Scaling runs in place on z, so it must follow the copy; when z is x, the input itself is
    // overwritten.
    vek_port::scal(int(z->rows), a, z->data, 1);
    return z;
}

// z = x + sign*y; y must hold at least x's elements.
template <class T> Vector<T>* vec_sum(const Vector<T>* x, const Vector<T>* y, Vector<T>* z, bool subtract,
                                      const char* name) {
    if (y->rows < x->rows) {
        raise(name, VEK_ERR_INCOMPATIBLE, Names<T>::vec_module, __LINE__, "vector sizes differ");
        return nullptr;
    }
    const int n = int(x->rows);
    // Also applies when z is y: a y of 5 rows combined with an x of 3 ends up with 3 rows.
    z = vec_size_or_form(z, x->rows);
    if (!z) return nullptr;
    const T f = subtract ? T(-1) : T(1);
    // This test must come before the one for y. If x, y and z are one record holding 3,
    // subtracting here gives 3 - 3 = 0; the branch for y would negate to -3 and then add the
    // changed x, giving -6.
    if (z == x) {
        vek_port::axpy(n, f, y->data, 1, z->data, 1);
    } else if (z == y) {
        // Forms -y + x without scratch storage: with x = 5 and y = 2, z becomes -2 and then 3.
        if (subtract) vek_port::scal(n, T(-1), z->data, 1);
        vek_port::axpy(n, T(1), x->data, 1, z->data, 1);
    } else {
        vek_port::copy(n, x->data, 1, z->data, 1);
        vek_port::axpy(n, f, y->data, 1, z->data, 1);
    }
    return z;
}

// Runs over x's rows and ignores further elements of y. The 0 returned on a size failure can also
// be a true result, so the registered error tells the two apart.
template <class T> T vec_dot(const Vector<T>* x, const Vector<T>* y) {
    if (y->rows < x->rows) {
        raise(Names<T>::vec_dot, VEK_ERR_INCOMPATIBLE, Names<T>::vec_module, __LINE__, "vector sizes differ");
        return T(0);
    }
    return vek_port::dot(int(x->rows), x->data, 1, y->data, 1);
}

// The offset is tested first so that the subtraction cannot wrap. Offset 4 with n = 3 in 6 rows
// fails, because only 2 remain; an empty run at offset 6 passes.
inline bool run_inside(uint64_t offset, uint64_t n, uint64_t rows) { return offset <= rows && n <= rows - offset; }

template <class T>
Vector<T>* vec_insert(Vector<T>* x, uint32_t ox, const Vector<T>* y, uint32_t oy, uint32_t n) {
    if (!run_inside(ox, n, x->rows) || !run_inside(oy, n, y->rows)) {
        raise(Names<T>::vec_insert, VEK_ERR_INCOMPATIBLE, Names<T>::vec_module, __LINE__, "run outside the vector");
        return nullptr;
    }
    // x and y may be one vector with overlapping runs, which memmove allows. An empty run is
    // skipped because an empty vector may have a null data pointer.
    if (n) std::memmove(x->data + ox, y->data + oy, size_t(n) * sizeof(T));
    return x;
}

template <class T>
Vector<T>* vec_insert_col(Vector<T>* x, uint32_t ox, const Matrix<T>* a, uint32_t r, uint32_t c, uint32_t n) {
    // An empty run passes whatever its offsets are, and leaves x unchanged.
    if (n && (!run_inside(ox, n, x->rows) || !run_inside(r, n, a->rows) || c >= a->cols)) {
        raise(Names<T>::vec_insert_col, VEK_ERR_INCOMPATIBLE, Names<T>::vec_module, __LINE__,
              "run outside its record");
        return nullptr;
    }
    // Matrices are stored column by column: with 4 rows, row 1 of column 2 is element 2 * 4 + 1 =
    // 9. The product is widened to 64 bits before it is formed.
    const T* col = a->data + uint64_t(c) * a->rows + r;
    for (uint32_t k = n; k-- > 0;) x->data[ox + k] = col[k];
    return x;
}

template <class T>
Vector<T>* vec_insert_row(Vector<T>* x, uint32_t ox, const Matrix<T>* a, uint32_t r, uint32_t c, uint32_t n) {
    if (n && (!run_inside(ox, n, x->rows) || !run_inside(c, n, a->cols) || r >= a->rows)) {
        raise(Names<T>::vec_insert_row, VEK_ERR_INCOMPATIBLE, Names<T>::vec_module, __LINE__,
              "run outside its record");
        return nullptr;
    }
    // Neighbours in a row lie a->rows elements apart. The 32-bit sum c + k cannot wrap, since the
    // check above keeps it below a->cols.
    for (uint32_t k = n; k-- > 0;) x->data[ox + k] = a->data[r + uint64_t(c + k) * a->rows];
    return x;
}

template <class T> int vec_print(FILE* stream, const Vector<T>* v, const char* prefix, int indent, const char* format) {
    vek_fixed::CLocaleScope c_numbers;
    write_spaces(stream, indent);
    // A vector of three elements with prefix m gives "m (3-vector):" and then its elements, the
    // header that vec_scan expects.
    std::fprintf(stream, "%s (%0ld-vector):", prefix ? prefix : "", long(v->rows));
    for (uint32_t i = 0; i < v->rows; ++i) {
        std::fputc(' ', stream);
        // The element is widened to double for either precision, so the caller's format must
        // consume exactly one double.
        std::fprintf(stream, format, double(v->data[i]));
    }
    std::fputc('\n', stream);
    return 1;
}

// Scans "%ld<tail>" for a size; a size that is negative, too big, or would need more characters than the
// rest of a seekable stream holds (each element takes at least two) is refused.
bool scan_size(FILE* stream, const char* tail, uint64_t* value);

template <class T> Vector<T>* vec_scan(FILE* stream, Vector<T>* v, char* prefix, int size) {
    typedef Names<T> N;
    vek_fixed::CLocaleScope c_numbers;
    uint64_t rows = 0;
    // The header is read and its size held against the rest of the stream before any sizing, so a
    // bad header leaves a given record untouched.
    if (!read_text_prefix(stream, prefix, size) || !scan_size(stream, "-vector):", &rows) ||
        !fits_rest(stream, rows, 2)) {
        raise(N::vec_fscanf_q, VEK_ERR_FILE_DATA, N::vec_module, __LINE__);
        return nullptr;
    }
    Vector<T>* z = vec_size_or_form(v, rows);
    if (!z) {
        pass(N::vec_fscanf_q, N::vec_module, __LINE__);
        return nullptr;
    }
    for (uint32_t i = 0; i < z->rows; ++i)
        if (std::fscanf(stream, ScanFormat<T>::element, &z->data[i]) != 1) {
            raise(N::vec_fscanf_q, VEK_ERR_FILE_DATA, N::vec_module, __LINE__);
            // Only a record formed here is released. A given one stays with the caller, already
            // resized and with the elements before the failure overwritten.
            if (!v) vec_free(z);
            return nullptr;
        }
    // Takes the single character after the last element, the newline vec_print writes, so that a
    // following read starts on the next line.
    std::fgetc(stream);
    return z;
}

// The order is word, row count, elements, and vec_read depends on it. The chain stops at the first
// part that fails, so earlier parts may already be in the stream.
template <class T> int vec_write(FILE* stream, const Vector<T>* v, uint32_t word) {
    uint32_t rows = v->rows;
    if (vek_fwrite_lendian_ui32(stream, &word, 1) && vek_fwrite_lendian_ui32(stream, &rows, 1) &&
        write_scalars(stream, v->data, rows))
        return 1;
    pass(Names<T>::vec_fwrite, Names<T>::vec_module, __LINE__);
    return 0;
}

template <class T> Vector<T>* vec_read(FILE* stream, Vector<T>* v, uint32_t* word) {
    typedef Names<T> N;
    uint32_t dropped = 0, rows = 0;
    // The leading word is read even when the caller does not want it, because the row count
    // follows it.
    if (!vek_fread_lendian_ui32(stream, word ? word : &dropped, 1) || !vek_fread_lendian_ui32(stream, &rows, 1)) {
        vek_err_register(N::vec_fread_q, VEK_ERR_FILE_DATA, N::vec_module, __LINE__, "", 0);
        return nullptr;
    }
    // The count comes from the file, so it is tested before it can drive an allocation.
    if (rows > kMaxDimension || !fits_rest(stream, rows, sizeof(T))) {
        raise(N::vec_fread_q, VEK_ERR_FILE_DATA, N::vec_module, __LINE__, "size beyond the file");
        return nullptr;
    }
    Vector<T>* z = vec_size_or_form(v, rows);
    if (!z) {
        pass(N::vec_fread_q, N::vec_module, __LINE__);
        return nullptr;
    }
    if (!read_scalars(stream, z->data, rows)) {
        vek_err_register(N::vec_fread_q, VEK_ERR_FILE_DATA, N::vec_module, __LINE__, "", 0);
        // As in vec_scan, a given record is kept, though it has already been resized.
        if (!v) vec_free(z);
        return nullptr;
    }
    return z;
}

} // namespace vek_gen
