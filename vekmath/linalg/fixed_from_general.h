// Conversions from the general vectors, matrices and packed square matrices into the fixed-size records,
// through the general records' read functions: the family over the record and its source, and the name
// table of the double conversions (rows X(family, Source, Record, into-record name, by-value name)).
#pragma once

#include <cstddef>
#include <utility>

#include "vekmath/linalg/fixed_generic.h"
#include "vekmath/linalg/general_records.h"

namespace vek_fixed {

// The read functions of the general records, over arrays of destinations (a fixed count per call).
int read_general(const Vek_Vector* v, double* const* places, int count);
int read_general(const Vek_Matrix* m, double* const* places, int rows, int cols);
int read_general(const Vek_SquMatrix* s, uint32_t kind, double* const* places, int n);
int read_general(const Vek_Vector_f* v, float* const* places, int count);
int read_general(const Vek_Matrix_f* m, float* const* places, int rows, int cols);
int read_general(const Vek_SquMatrix_f* s, uint32_t kind, float* const* places, int n);

// Element (i, j) of a fixed matrix, and of a packed one, as a place to write.
template <class R> ScalarOf<R>* place(R& r, int i, int j) {
    if constexpr (Traits<R>::kind == Kind::packed) return &at(r, j + i * (i + 1) / 2);
    else return &at(r, i * Traits<R>::cols + j);
}

// Registers the failed conversion on top of the read's report, in its record's module.
template <class R> void conversion_failed(const char* name) {
    vek_err_register(name, VEK_ERR_FAILURE, shape_module<R, Reading::general>(), __LINE__, "", 0);
}

template <class R, class Source> R* vec_from_vec(const Source* v, R* out, const char* name) {
    ScalarOf<R>* places[Traits<R>::count];
    for (int k = 0; k < Traits<R>::count; ++k) places[k] = &at(*out, k);
    if (read_general(v, places, Traits<R>::count)) return out;
    conversion_failed<R>(name);
    return nullptr;
}

template <class R, class Source> R* mat_from_mat(const Source* m, R* out, const char* name) {
    ScalarOf<R>* places[Traits<R>::count];
    for (int k = 0; k < Traits<R>::count; ++k) places[k] = &at(*out, k); // row order
    if (read_general(m, places, Traits<R>::rows, Traits<R>::cols)) return out;
    conversion_failed<R>(name);
    return nullptr;
}

// The places a kind's read fills, in its read order: lower triangle row by row (symmetric, lower), the
// diagonal, the one scale, or the upper triangle in storage order (column by column down to the diagonal).
template <class R> int kind_places(R& r, uint32_t kind, ScalarOf<R>** places) {
    constexpr int n = Traits<R>::rows;
    int count = 0;
    switch (kind) {
    case VEK_SYMMETRIC_MATRIX:
    case VEK_LOWER_TRI_MATRIX:
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) places[count++] = place(r, i, j);
        break;
    case VEK_DIAGONAL_MATRIX:
        for (int i = 0; i < n; ++i) places[count++] = place(r, i, i);
        break;
    case VEK_SCALED_IDENTITY_MATRIX: places[count++] = place(r, 0, 0); break;
    default:
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) places[count++] = place(r, i, j);
    }
    return count;
}

// Into a full fixed matrix: every kind, the elements the kind does not store set from it (0, mirror, scale).
template <class R, class Source> R* mat_from_squmat(const Source* s, R* out, const char* name) {
    constexpr int n = Traits<R>::rows;
    const uint32_t kind = s->type;
    if (kind > VEK_UPPER_TRI_MATRIX) {
        vek_err_raise(name, VEK_ERR_FAILURE, shape_module<R, Reading::general>(), __LINE__);
        return nullptr;
    }
    R r{};
    ScalarOf<R>* places[Traits<R>::count];
    kind_places(r, kind, places);
    if (!read_general(s, kind, places, n)) {
        conversion_failed<R>(name);
        return nullptr;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (kind == VEK_SYMMETRIC_MATRIX && j > i) *place(r, i, j) = *place(r, j, i);
            if (kind == VEK_SCALED_IDENTITY_MATRIX && i == j) *place(r, i, j) = *place(r, 0, 0);
        }
    *out = r;
    return out;
}

// Into a packed fixed record (read as symmetric or lower-triangular): every kind but the upper triangle.
template <class P, class Source> P* squmat_from_squmat(const Source* s, P* out, const char* name) {
    constexpr int n = Traits<P>::rows;
    const uint32_t kind = s->type;
    if (kind >= VEK_UPPER_TRI_MATRIX) {
        vek_err_raise(name, VEK_ERR_FAILURE, shape_module<P, Reading::symmetric>(), __LINE__);
        return nullptr;
    }
    P r{};
    ScalarOf<P>* places[Traits<P>::count];
    kind_places(r, kind, places);
    if (!read_general(s, kind, places, n)) {
        vek_err_register(name, VEK_ERR_FAILURE, shape_module<P, Reading::symmetric>(), __LINE__, "", 0);
        return nullptr;
    }
    if (kind == VEK_SCALED_IDENTITY_MATRIX)
        for (int i = 1; i < n; ++i) *place(r, i, i) = *place(r, 0, 0);
    *out = r;
    return out;
}

} // namespace vek_fixed

#define VEK_FROM_GENERAL_NAMES(X)                                                                         \
    X(vec_from_vec, Vek_Vector, Vek_Vector2, vek_vec2_from_vec_q, vek_vec2_from_vec_s)                   \
    X(vec_from_vec, Vek_Vector, Vek_Vector3, vek_vec3_from_vec_q, vek_vec3_from_vec_s)                   \
    X(mat_from_mat, Vek_Matrix, Vek_Matrix22, vek_mat22_from_mat_q, vek_mat22_from_mat_s)                \
    X(mat_from_mat, Vek_Matrix, Vek_Matrix23, vek_mat23_from_mat_q, vek_mat23_from_mat_s)                \
    X(mat_from_mat, Vek_Matrix, Vek_Matrix33, vek_mat33_from_mat_q, vek_mat33_from_mat_s)                \
    X(mat_from_squmat, Vek_SquMatrix, Vek_Matrix22, vek_mat22_from_squmat_q, vek_mat22_from_squmat_s)    \
    X(mat_from_squmat, Vek_SquMatrix, Vek_Matrix33, vek_mat33_from_squmat_q, vek_mat33_from_squmat_s)    \
    X(squmat_from_squmat, Vek_SquMatrix, Vek_SquMatrix22, vek_squmat22_from_squmat_q,                    \
      vek_squmat22_from_squmat_s)                                                                         \
    X(squmat_from_squmat, Vek_SquMatrix, Vek_SquMatrix33, vek_squmat33_from_squmat_q,                    \
      vek_squmat33_from_squmat_s)

// The single-precision conversions: float general records into the float fixed records.
#define VEK_FROM_GENERAL_FLOAT_NAMES(X)                                                                    \
    X(vec_from_vec, Vek_Vector_f, Vek_Vector2_f, vek_vec2f_from_vecf_q, vek_vec2f_from_vecf_s)            \
    X(vec_from_vec, Vek_Vector_f, Vek_Vector3_f, vek_vec3f_from_vecf_q, vek_vec3f_from_vecf_s)            \
    X(mat_from_mat, Vek_Matrix_f, Vek_Matrix22_f, vek_mat22f_from_matf_q, vek_mat22f_from_matf_s)         \
    X(mat_from_mat, Vek_Matrix_f, Vek_Matrix23_f, vek_mat23f_from_matf_q, vek_mat23f_from_matf_s)         \
    X(mat_from_mat, Vek_Matrix_f, Vek_Matrix33_f, vek_mat33f_from_matf_q, vek_mat33f_from_matf_s)         \
    X(mat_from_squmat, Vek_SquMatrix_f, Vek_Matrix22_f, vek_mat22f_from_squmatf_q, vek_mat22f_from_squmatf_s) \
    X(mat_from_squmat, Vek_SquMatrix_f, Vek_Matrix33_f, vek_mat33f_from_squmatf_q, vek_mat33f_from_squmatf_s) \
    X(squmat_from_squmat, Vek_SquMatrix_f, Vek_SquMatrix22_f, vek_squmat22f_from_squmatf_q,               \
      vek_squmat22f_from_squmatf_s)                                                                        \
    X(squmat_from_squmat, Vek_SquMatrix_f, Vek_SquMatrix33_f, vek_squmat33f_from_squmatf_q,               \
      vek_squmat33f_from_squmatf_s)

// Into a given record (null on failure), and by value (the zero record on failure).
#define VEK_FROM_GENERAL_DECLARE(family, Source, R, q_name, s_name) \
    R* q_name(const Source* source, R* out);                        \
    R s_name(const Source* source);
VEK_FROM_GENERAL_NAMES(VEK_FROM_GENERAL_DECLARE)
VEK_FROM_GENERAL_FLOAT_NAMES(VEK_FROM_GENERAL_DECLARE)
#undef VEK_FROM_GENERAL_DECLARE
