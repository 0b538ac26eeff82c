// The double conversions from general records into the fixed-size records, and the read calls they use.
#include "vekmath/linalg/fixed_from_general.h"

#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/squmat.h"
#include "vekmath/linalg/vec_gen.h"

namespace vek_fixed {

namespace {
template <size_t... I> int read_vec(const Vek_Vector* v, double* const* p, std::index_sequence<I...>) {
    return vek_vec_read_va(v, uint32_t(sizeof...(I)), p[I]...);
}
template <size_t... I> int read_mat(const Vek_Matrix* m, uint32_t r, uint32_t c, double* const* p, std::index_sequence<I...>) {
    return vek_mat_read_va(m, r, c, p[I]...);
}
template <size_t... I> int read_kind(const Vek_SquMatrix* s, uint32_t kind, uint32_t n, double* const* p, std::index_sequence<I...>) {
    switch (kind) {
    case VEK_SYMMETRIC_MATRIX: return vek_symmat_read_va(s, n, p[I]...);
    case VEK_DIAGONAL_MATRIX: return vek_diagmat_read_va(s, n, p[I]...);
    case VEK_SCALED_IDENTITY_MATRIX: return vek_scalImat_read_va(s, n, p[I]...);
    case VEK_LOWER_TRI_MATRIX: return vek_ltmat_read_va(s, n, p[I]...);
    default: return vek_utmat_read_va(s, n, p[I]...);
    }
}
} // namespace

int read_general(const Vek_Vector* v, double* const* places, int count) {
    return count == 2 ? read_vec(v, places, std::make_index_sequence<2>()) : read_vec(v, places, std::make_index_sequence<3>());
}

int read_general(const Vek_Matrix* m, double* const* places, int rows, int cols) {
    switch (rows * cols) {
    case 4: return read_mat(m, 2, 2, places, std::make_index_sequence<4>());
    case 6: return read_mat(m, 2, 3, places, std::make_index_sequence<6>());
    default: return read_mat(m, 3, 3, places, std::make_index_sequence<9>());
    }
}

int read_general(const Vek_SquMatrix* s, uint32_t kind, double* const* places, int n) {
    const uint64_t count = vek_gen::kind_count(kind, uint64_t(n));
    switch (count) {
    case 1: return read_kind(s, kind, uint32_t(n), places, std::make_index_sequence<1>());
    case 2: return read_kind(s, kind, uint32_t(n), places, std::make_index_sequence<2>());
    case 3: return read_kind(s, kind, uint32_t(n), places, std::make_index_sequence<3>());
    default: return read_kind(s, kind, uint32_t(n), places, std::make_index_sequence<6>());
    }
}

} // namespace vek_fixed

#define VEK_FROM_GENERAL_DEFINE(family, Source, R, q_name, s_name)                   \
    R* q_name(const Source* source, R* out) { return vek_fixed::family(source, out, #q_name); } \
    R s_name(const Source* source) {                                                  \
        R r{};                                                                        \
        if (!q_name(source, &r)) return R{};                                          \
        return r;                                                                     \
    }
VEK_FROM_GENERAL_NAMES(VEK_FROM_GENERAL_DEFINE)
#undef VEK_FROM_GENERAL_DEFINE
