// Helpers of the pseudo-inverse tests: an owner that frees the solver, and Eigen views of its matrices.
#pragma once

#include <Eigen/Dense>

#include <memory>

#include "vekmath/linalg/pseudo_inverse.h"

namespace pinv_test {

struct PinvFree { void operator()(Vek_PseudoInverse* p) const { vek_pseudoinv_free(p); } };
typedef std::unique_ptr<Vek_PseudoInverse, PinvFree> PinvPtr;

inline Eigen::MatrixXd eig_mat(const Vek_Matrix* m) {
    return Eigen::Map<const Eigen::MatrixXd>(m->data, m->rows, m->cols);
}

} // namespace pinv_test
