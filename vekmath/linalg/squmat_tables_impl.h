// The operations table of each square-matrix kind over the scalar. The element slots are the kind's own;
// the other slots are shared and branch on the record's kind where it matters.
#pragma once

#include "vekmath/linalg/clapack_wrappers_impl.h"
#include "vekmath/linalg/squmat_products_impl.h"

namespace vek_gen {

template <class T, uint32_t K> constexpr SquareFuncs<T> make_kind_table() {
    return SquareFuncs<T>{el_set<T, K>,       el_get<T, K>,        el_inc<T, K>,        el_dec<T, K>,
                          square_print<T>,    square_copy<T>,      square_scale<T>,     square_add<T>,
                          square_sub<T>,      square_multv<T>,     square_rmult<T>,     square_lmult<T>,
                          square_rmult_squ<T>, square_lrmult<T>,   square_invert<T>,    square_cholesky<T>,
                          square_sumsqr<T>,   square_Fnorm<T>,     square_matrix<T>};
}

template <class T> const SquareFuncs<T>* kind_table(uint32_t kind) {
    static const SquareFuncs<T> tables[kKindCount] = {
        make_kind_table<T, kSymmetric>(), make_kind_table<T, kDiagonal>(), make_kind_table<T, kScaledIdentity>(),
        make_kind_table<T, kLower>(), make_kind_table<T, kUpper>()};
    return known_kind(kind) ? &tables[kind] : nullptr;
}

} // namespace vek_gen
