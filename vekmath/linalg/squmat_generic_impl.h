// Square-matrix operations that take the kind as an argument or read it from a file, over the scalar:
// setting kind and size, forming, fills, the stored count, the printed text form read back, the packed file
// form (word, kind letter, size, elements), and release.
#pragma once

#include <cstring>

#include "vekmath/linalg/squmat_tables_impl.h"

namespace vek_gen {

// The position of a letter is the kind's number, used in both directions by squmat_write and
// kind_of_letter. Reordering the letters would change the meaning of files already written.
constexpr char kKindLetters[kKindCount + 1] = "SDILU";

// Returns the kind's number, so 'D' gives 1, or -1 for a letter outside the table. The test for
// letter > 0 keeps out EOF and also 0, since strchr would match 0 at the terminator and return a
// number past the last kind.
inline int kind_of_letter(int letter) {
    const char* p = letter > 0 ? std::strchr(kKindLetters, letter) : nullptr;
    return p ? int(p - kKindLetters) : -1;
}

// True means refused, with the error already raised. Callers test this first because the kind then
// indexes tables such as N::fill_vap and kKindLetters without another check.
template <class T> bool refuse_unknown_kind(uint32_t kind, const char* name, const char* message) {
    if (known_kind(kind)) return false;
    raise(name, VEK_ERR_ILLEGAL_TYPE, Names<T>::squmat_module, __LINE__, message);
    return true;
}

// The record must exist, as square_set_size reads it directly. Element values are neither cleared
// nor rearranged for the new kind.
template <class T> Square<T>* squmat_set_type_size(Square<T>* a, uint32_t kind, uint32_t n) {
    typedef Names<T> N;
    if (refuse_unknown_kind<T>(kind, N::squmat_set_type_size, "square matrix")) return nullptr;
    if (!square_set_size(a, kind, n)) {
        pass(N::squmat_set_type_size, N::squmat_module, __LINE__);
        return nullptr;
    }
    return a;
}

template <class T> Square<T>* squmat_form(Square<T>* a, uint32_t kind, uint32_t n, T* data, uint64_t capacity) {
    if (refuse_unknown_kind<T>(kind, Names<T>::squmat_form_gen, "matrix")) return nullptr;
    return square_form(a, kind, n, data, capacity);
}

// Takes one double from the list per stored element. An upper triangle is given row by row but
// stored by columns: with n = 3 the third value, element (0, 2), goes to position 3 and the
// fourth, element (1, 1), to position 2.
template <class T> Square<T>* squmat_fill_list(Square<T>* a, uint32_t kind, uint32_t n, va_list* list) {
    typedef Names<T> N;
    if (refuse_unknown_kind<T>(kind, N::squmat_fill_vap, "square matrix")) return nullptr;
    Square<T>* z = square_fill_list(a, kind, n, list, N::fill_vap[kind]);
    if (!z) pass(N::squmat_fill_vap, N::squmat_module, __LINE__);
    return z;
}

template <class T> Square<T>* squmat_fill_const(Square<T>* a, uint32_t kind, uint32_t n, T value) {
    typedef Names<T> N;
    if (refuse_unknown_kind<T>(kind, N::squmat_fill_const, "square matrix")) return nullptr;
    Square<T>* z = square_fill_const(a, kind, n, value);
    if (!z) pass(N::squmat_fill_const, N::squmat_module, __LINE__);
    return z;
}

// An unknown kind gives -1, so a count of 0 stays a valid answer.
template <class T> int64_t squmat_data_size(uint32_t kind, uint32_t n) {
    if (refuse_unknown_kind<T>(kind, Names<T>::squmat_data_size, "matrix")) return -1;
    return int64_t(kind_count(kind, n));
}

// Returns 1 on success and 0 on failure. A failure part way leaves the bytes already written in
// the stream. The field order must stay the one squmat_read expects.
template <class T> int squmat_write(FILE* stream, const Square<T>* a, uint32_t word) {
    typedef Names<T> N;
    if (refuse_unknown_kind<T>(a->type, N::squmat_fwrite, "square matrix")) return 0;
    if (!vek_fwrite_lendian_ui32(stream, &word, 1)) {
        pass(N::squmat_fwrite, N::squmat_module, __LINE__);
        return 0;
    }
    if (std::fputc(kKindLetters[a->type], stream) == EOF) {
        raise(N::squmat_fwrite, VEK_ERR_FAILURE, N::squmat_module, __LINE__);
        return 0;
    }
    const uint32_t n = a->size;
    if (!vek_fwrite_lendian_ui32(stream, &n, 1) || !write_scalars(stream, a->data, kind_count(a->type, n))) {
        pass(N::squmat_fwrite, N::squmat_module, __LINE__);
        return 0;
    }
    return 1;
}

template <class T> Square<T>* squmat_read(FILE* stream, Square<T>* a, uint32_t* word) {
    typedef Names<T> N;
    const char* module = N::squmat_module;
    uint32_t dropped = 0, n = 0;
    // The word is read even when the caller passes null for it, because the kind letter comes
    // after it.
    if (!vek_fread_lendian_ui32(stream, word ? word : &dropped, 1)) {
        vek_err_register(N::squmat_fread_q, VEK_ERR_FILE_DATA, module, __LINE__, "", 0);
        return nullptr;
    }
    const int kind = kind_of_letter(std::fgetc(stream));
    if (kind < 0) {
        raise(N::squmat_fread_q, VEK_ERR_FILE_DATA, module, __LINE__, "unknown kind");
        return nullptr;
    }
    if (!vek_fread_lendian_ui32(stream, &n, 1)) {
        vek_err_register(N::squmat_fread_q, VEK_ERR_FILE_DATA, module, __LINE__, "", 0);
        return nullptr;
    }
    const uint64_t count = kind_count(uint32_t(kind), n);
    // The size comes from the file, so it is checked against the limit and the bytes left before
    // anything is allocated for it.
    if (n > kMaxSquareSize || !fits_rest(stream, count, sizeof(T))) {
        raise(N::squmat_fread_q, VEK_ERR_FILE_DATA, module, __LINE__, "size beyond the file");
        return nullptr;
    }
    Square<T>* z =
        a ? squmat_set_type_size(a, uint32_t(kind), n) : squmat_form<T>(nullptr, uint32_t(kind), n, nullptr, 0);
    if (!z) {
        pass(N::squmat_fread_q, module, __LINE__);
        return nullptr;
    }
    if (!read_scalars(stream, z->data, count)) {
        vek_err_register(N::squmat_fread_q, VEK_ERR_FILE_DATA, module, __LINE__, "", 0);
        // Only a record formed here is released. A record the caller gave survives, but already
        // has the new kind and size.
        return square_fail(z, a);
    }
    return z;
}

// The kind from the rest of a header line: one of the kind texts with ")" and a newline within 50 characters.
template <class T> int scan_kind_text(FILE* stream) {
    char text[51];
    int len = 0, c = 0;
    while (len < 50 && (c = std::fgetc(stream)) != EOF && c != '\n') text[len++] = char(c);
    // Reached without a newline at end of file or after 50 other characters, so the text itself
    // can have at most 49.
    if (c != '\n') return -1;
    text[len] = '\0';
    for (int k = 0; k < kKindCount; ++k) {
        const char* want = Names<T>::kind_text[k];
        const size_t wl = std::strlen(want);
        // The length must match too, so a text that merely begins with a kind's text is not taken
        // for it.
        if (size_t(len) == wl + 1 && std::strncmp(text, want, wl) == 0 && text[wl] == ')') return k;
    }
    return -1;
}

// Reads all n x n printed elements, including those the kind does not store, and fails when an
// unstored one contradicts the kind.
template <class T> Square<T>* squmat_scan(FILE* stream, Square<T>* a, char* prefix, int size) {
    typedef Names<T> N;
    const char* module = N::squmat_module;
    vek_fixed::CLocaleScope c_numbers;
    uint64_t rows = 0, cols = 0;
    int kind = -1;
    // The order matters: each read continues where the last stopped, and rows is limited before it
    // is squared. An element takes at least two characters, a space and a digit, so a 3x3 matrix
    // needs 18 more bytes.
    if (!read_text_prefix(stream, prefix, size) || !scan_two_sizes(stream, "%lldx%lld ", &rows, &cols) ||
        rows != cols || rows > kMaxSquareSize || !fits_rest(stream, rows * rows, 2) ||
        (kind = scan_kind_text<T>(stream)) < 0) {
        raise(N::squmat_fscanf_q, VEK_ERR_FILE_DATA, module, __LINE__);
        return nullptr;
    }
    const uint32_t n = uint32_t(rows);
    Square<T>* z =
        a ? squmat_set_type_size(a, uint32_t(kind), n) : squmat_form<T>(nullptr, uint32_t(kind), n, nullptr, 0);
    if (!z) {
        pass(N::squmat_fscanf_q, module, __LINE__);
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            T v;
            bool ok = std::fscanf(stream, ScanFormat<T>::element, &v) == 1;
            if (ok) {
                switch (kind) {
                case kSymmetric:
                    // Below the diagonal the value must equal its mirror, stored from an earlier
                    // row: (2, 0) is compared with position 3, filled when (0, 2) was read.
                    if (j < i) ok = v == z->data[packed_at(i, j)];
                    else z->data[packed_at(j, i)] = v;
                    break;
                case kDiagonal:
                    if (j != i) ok = v == T(0);
                    else z->data[i] = v;
                    break;
                case kScaledIdentity:
                    // The first diagonal element sets the scale, and later ones must equal it.
                    if (j != i) ok = v == T(0);
                    else if (i == 0) z->data[0] = v;
                    else ok = v == z->data[0];
                    break;
                case kLower:
                    if (j > i) ok = v == T(0);
                    else z->data[packed_at(i, j)] = v;
                    break;
                // Only the upper triangle is left here, as scan_kind_text returns known kinds
                // only.
                default:
                    if (j < i) ok = v == T(0);
                    else z->data[packed_at(j, i)] = v;
                }
            }
            if (!ok) {
                raise(N::squmat_fscanf_q, VEK_ERR_FILE_DATA, module, __LINE__);
                return square_fail(z, a);
            }
        }
        // Takes the newline that ends a printed row, so after the last row the stream stands just
        // past the matrix.
        std::fgetc(stream);
    }
    return z;
}

} // namespace vek_gen
