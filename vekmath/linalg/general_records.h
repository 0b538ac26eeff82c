// Records of the general vectors, general matrices and packed square matrices, written once over the scalar
// (double here; the single-precision twins instantiate the same templates), with the size limits they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vek_gen {

// A column of scalars; element i at data[i].
template <class T> struct Vector {
    uint32_t rows;
    T* data;
    size_t data_size;
    int data_owned;
    int record_owned;
};

// Column-major; element (i, j) at data[i + j*rows].
template <class T> struct Matrix {
    uint32_t rows;
    uint32_t cols;
    T* data;
    size_t data_size;
    int data_owned;
    int record_owned;
};

template <class T> struct SquareFuncs;

// A packed square matrix of one of five kinds; `funcs` is the kind's table and changes with `type`.
template <class T> struct Square {
    uint32_t type;
    uint32_t size;
    T* data;
    size_t data_size;
    const SquareFuncs<T>* funcs;
    int data_owned;
    int record_owned;
};

// The 19 operations of a kind, in this order.
template <class T> struct SquareFuncs {
    typedef Square<T> Sq;
    typedef Matrix<T> Mat;
    typedef Vector<T> Vec;
    int (*set_el)(Sq* a, uint32_t i, uint32_t j, T value);
    T (*get_el)(const Sq* a, uint32_t i, uint32_t j);
    int (*inc_el)(Sq* a, uint32_t i, uint32_t j, T value);
    int (*dec_el)(Sq* a, uint32_t i, uint32_t j, T value);
    int (*fprint)(FILE* stream, const Sq* a, const char* prefix, int indent, const char* format);
    Sq* (*copy)(const Sq* a, Sq* b);
    Sq* (*scale)(const Sq* a, T factor, Sq* b);
    Sq* (*add)(const Sq* a, int flag_a, const Sq* b, int flag_b, Sq* c);
    Sq* (*sub)(const Sq* a, int flag_a, const Sq* b, int flag_b, Sq* c);
    Vec* (*multv)(const Sq* a, int tr, int inv, const Vec* x, Vec* y);
    Mat* (*rmult)(const Sq* a, int tr, int inv, const Mat* b, int flag_b, Mat* c);
    Mat* (*lmult)(const Sq* a, int tr, int inv, const Mat* b, int flag_b, Mat* c);
    Sq* (*rmult_squ)(const Sq* a, int tr, int inv, const Sq* b, int tr_b, int inv_b, Sq* c);
    Sq* (*lrmult)(const Sq* a, const Mat* b, int flag_b, Mat* work, Sq* s);
    Sq* (*invert)(const Sq* a, Sq* b);
    Sq* (*cholesky)(const Sq* a, Sq* b, int* code);
    T (*sumsqr)(const Sq* a);
    T (*Fnorm)(const Sq* a);
    Mat* (*matrix)(const Sq* a, Mat* m);
};

// Kinds of square matrix, the value of `type`.
enum SquareKind : uint32_t { kSymmetric = 0, kDiagonal = 1, kScaledIdentity = 2, kLower = 3, kUpper = 4 };
constexpr int kKindCount = 5;

// Limits shared by every record: a dimension must fit a signed 32-bit int (the kernels' sizes), so must an
// element count handed to one kernel call; a square side keeps n(n+1) below 2^31.
constexpr uint64_t kMaxDimension = 0x7fffffffu;
constexpr uint32_t kMaxSquareSize = 46340;

inline uint64_t packed_count(uint64_t n) { return n * (n + 1) / 2; }
// Stored elements of a kind of side n (0 for an unknown kind).
inline uint64_t kind_count(uint32_t kind, uint64_t n) {
    switch (kind) {
    case kSymmetric: case kLower: case kUpper: return packed_count(n);
    case kDiagonal: return n;
    case kScaledIdentity: return 1;
    default: return 0;
    }
}
// Position of (i, j), j <= i, in the packed lower triangle.
inline uint64_t packed_at(uint64_t i, uint64_t j) { return j + i * (i + 1) / 2; }

} // namespace vek_gen

typedef vek_gen::Vector<double> Vek_Vector;
typedef vek_gen::Matrix<double> Vek_Matrix;
typedef vek_gen::Square<double> Vek_SquMatrix;
typedef vek_gen::SquareFuncs<double> Vek_SquMatrixFuncs;
typedef uint32_t Vek_SquMatrixType;

// The single-precision twins; the float table is its own type, its slots taking float records.
typedef vek_gen::Vector<float> Vek_Vector_f;
typedef vek_gen::Matrix<float> Vek_Matrix_f;
typedef vek_gen::Square<float> Vek_SquMatrix_f;
typedef vek_gen::SquareFuncs<float> Vek_SquMatrixFuncs_f;

enum : uint32_t {
    VEK_SYMMETRIC_MATRIX = vek_gen::kSymmetric,
    VEK_DIAGONAL_MATRIX = vek_gen::kDiagonal,
    VEK_SCALED_IDENTITY_MATRIX = vek_gen::kScaledIdentity,
    VEK_LOWER_TRI_MATRIX = vek_gen::kLower,
    VEK_UPPER_TRI_MATRIX = vek_gen::kUpper
};
