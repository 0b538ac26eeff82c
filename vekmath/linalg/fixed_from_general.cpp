// The double and single-precision conversions from general records into the fixed-size records, and the read
// calls they use.
#include "vekmath/linalg/fixed_from_general.h"

#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/matf_gen.h"
#include "vekmath/linalg/squmat.h"
#include "vekmath/linalg/squmatf.h"
#include "vekmath/linalg/vec_gen.h"
#include "vekmath/linalg/vecf_gen.h"

namespace vek_fixed {

namespace {
// The read functions of each precision, for the helpers below.
struct DoubleReads {
    // The pack holds one destination pointer per element, so its length has to agree with n.
    template <class... P>
    static int vec(const Vek_Vector* v, uint32_t n, P... p) {
        return vek_vec_read_va(v, n, p...);
    }
    // Needs r * c pointers in the pack.
    template <class... P> static int mat(const Vek_Matrix* m, uint32_t r, uint32_t c, P... p) {
        return vek_mat_read_va(m, r, c, p...);
    }
    // The kind picks the read function, while the number of pointers depends on both kind and n;
    // square_read keeps the two in step.
    template <class... P> static int kind(const Vek_SquMatrix* s, uint32_t kind, uint32_t n, P... p) {
        switch (kind) {
        case VEK_SYMMETRIC_MATRIX: return vek_symmat_read_va(s, n, p...);
        case VEK_DIAGONAL_MATRIX: return vek_diagmat_read_va(s, n, p...);
        case VEK_SCALED_IDENTITY_MATRIX: return vek_scalImat_read_va(s, n, p...);
        case VEK_LOWER_TRI_MATRIX: return vek_ltmat_read_va(s, n, p...);
        // Any kind not listed above is read as upper triangular.
        default: return vek_utmat_read_va(s, n, p...);
        }
    }
};
// Has the same member names as DoubleReads, so the helpers below can take either one as their
// Reads parameter.
struct FloatReads {
    template <class... P>
    static int vec(const Vek_Vector_f* v, uint32_t n, P... p) {
        return vek_vecf_read_va(v, n, p...);
    }
    template <class... P> static int mat(const Vek_Matrix_f* m, uint32_t r, uint32_t c, P... p) {
        return vek_matf_read_va(m, r, c, p...);
    }
    template <class... P> static int kind(const Vek_SquMatrix_f* s, uint32_t kind, uint32_t n, P... p) {
        switch (kind) {
        case VEK_SYMMETRIC_MATRIX: return vek_symmatf_read_va(s, n, p...);
        case VEK_DIAGONAL_MATRIX: return vek_diagmatf_read_va(s, n, p...);
        case VEK_SCALED_IDENTITY_MATRIX: return vek_scalImatf_read_va(s, n, p...);
        case VEK_LOWER_TRI_MATRIX: return vek_ltmatf_read_va(s, n, p...);
        default: return vek_utmatf_read_va(s, n, p...);
        }
    }
};

// Turns an array of pointers into separate arguments: indices 0, 1, 2 expand to p[0], p[1], p[2],
// and the length of the sequence doubles as the vector size.
template <class Reads, class V, class T, size_t... I> int read_vec(const V* v, T* const* p, std::index_sequence<I...>) {
    return Reads::vec(v, uint32_t(sizeof...(I)), p[I]...);
}
// The shape is passed separately because the sequence gives only the element count.
template <class Reads, class M, class T, size_t... I>
int read_mat(const M* m, uint32_t r, uint32_t c, T* const* p, std::index_sequence<I...>) {
    return Reads::mat(m, r, c, p[I]...);
}
// n is the matrix dimension, not the pack length: a symmetric matrix of size 3 is read through 6
// pointers.
template <class Reads, class S, class T, size_t... I>
int read_kind(const S* s, uint32_t kind, uint32_t n, T* const* p, std::index_sequence<I...>) {
    return Reads::kind(s, kind, n, p[I]...);
}

// The argument count must be fixed at compile time, so the run-time count selects one of two
// instantiations. Anything other than 2 is read as 3, and places must then hold 3 pointers.
template <class Reads, class V, class T> int vector_read(const V* v, T* const* places, int count) {
    return count == 2 ? read_vec<Reads>(v, places, std::make_index_sequence<2>())
                      : read_vec<Reads>(v, places, std::make_index_sequence<3>());
}
template <class Reads, class M, class T> int matrix_read(const M* m, T* const* places, int rows, int cols) {
    // The product alone selects the shape, so 6 always means 2 x 3 and a caller must not pass 3 x
    // 2. Products other than 4 and 6 are read as 3 x 3.
    switch (rows * cols) {
    case 4: return read_mat<Reads>(m, 2, 2, places, std::make_index_sequence<4>());
    case 6: return read_mat<Reads>(m, 2, 3, places, std::make_index_sequence<6>());
    default: return read_mat<Reads>(m, 3, 3, places, std::make_index_sequence<9>());
    }
}
template <class Reads, class S, class T> int square_read(const S* s, uint32_t kind, T* const* places, int n) {
    // Branches on the number of stored values. A scaled identity has 1, a diagonal has n, and a
    // triangle has n(n + 1) / 2, which is 3 for n = 2 and 6 for n = 3. Case 3 thus serves both a
    // diagonal of size 3 and a triangle of size 2; the kind passed along tells them apart.
    switch (vek_gen::kind_count(kind, uint64_t(n))) {
    case 1: return read_kind<Reads>(s, kind, uint32_t(n), places, std::make_index_sequence<1>());
    case 2: return read_kind<Reads>(s, kind, uint32_t(n), places, std::make_index_sequence<2>());
    case 3: return read_kind<Reads>(s, kind, uint32_t(n), places, std::make_index_sequence<3>());
    default: return read_kind<Reads>(s, kind, uint32_t(n), places, std::make_index_sequence<6>());
    }
}
} // namespace

// The overloads fix the precision from the record type and hand back the read call's own result.
int read_general(const Vek_Vector* v, double* const* places, int count) {
    return vector_read<DoubleReads>(v, places, count);
}
int read_general(const Vek_Matrix* m, double* const* places, int rows, int cols) {
    return matrix_read<DoubleReads>(m, places, rows, cols);
}
int read_general(const Vek_SquMatrix* s, uint32_t kind, double* const* places, int n) {
    return square_read<DoubleReads>(s, kind, places, n);
}
// The single-precision overloads differ only in using FloatReads, so the selection of shapes stays
// common to both precisions.
int read_general(const Vek_Vector_f* v, float* const* places, int count) {
    return vector_read<FloatReads>(v, places, count);
}
int read_general(const Vek_Matrix_f* m, float* const* places, int rows, int cols) {
    return matrix_read<FloatReads>(m, places, rows, cols);
}
int read_general(const Vek_SquMatrix_f* s, uint32_t kind, float* const* places, int n) {
    return square_read<FloatReads>(s, kind, places, n);
}

} // namespace vek_fixed

// Each entry defines a pair of functions. The pointer form passes its own name as text to the
// shared conversion. The value form calls the pointer form and, on a null result, returns a fresh
// zeroed record, dropping anything partly written to r. A zero record can also be a genuine
// result, so callers that must detect failure need the pointer form.
#define VEK_FROM_GENERAL_DEFINE(family, Source, R, q_name, s_name)                   \
    R* q_name(const Source* source, R* out) { return vek_fixed::family(source, out, #q_name); } \
    R s_name(const Source* source) {                                                  \
        R r{};                                                                        \
        if (!q_name(source, &r)) return R{};                                          \
        return r;                                                                     \
    }
// The name lists apply the macro once per entry, which is why it must be defined before them and
// can be dropped straight after.
VEK_FROM_GENERAL_NAMES(VEK_FROM_GENERAL_DEFINE)
VEK_FROM_GENERAL_FLOAT_NAMES(VEK_FROM_GENERAL_DEFINE)
#undef VEK_FROM_GENERAL_DEFINE
