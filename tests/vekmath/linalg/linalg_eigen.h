// Eigen views of the fixed-size records for the tests that compare with Eigen: general, symmetric and
// lower-triangular readings as full Eigen matrices, and the tolerance checks on them.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>

#include "linalg_test_support.h"

namespace linalg_test {

// The full matrix of a general record, a packed one read as symmetric or as lower-triangular, a vector.
template <class R> auto eig(const R& a) {
    constexpr int rows = Traits<R>::rows, cols = Traits<R>::cols;
    Eigen::Matrix<double, rows, cols> m;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m(i, j) = vek_fixed::ge(a, i, j);
    return m;
}
template <class P> auto eig_sym(const P& p) {
    constexpr int n = Traits<P>::rows;
    Eigen::Matrix<double, n, n> m;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m(i, j) = vek_fixed::sym(p, i, j);
    return m;
}
template <class P> auto eig_lt(const P& p) {
    constexpr int n = Traits<P>::rows;
    Eigen::Matrix<double, n, n> m = Eigen::Matrix<double, n, n>::Zero();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) m(i, j) = vek_fixed::lo(p, i, j);
    return m;
}
template <class V> auto eig_vec(const V& v) {
    Eigen::Matrix<double, Traits<V>::rows, 1> m;
    for (int i = 0; i < Traits<V>::rows; ++i) m(i) = at(v, i);
    return m;
}
// The stored lower triangle of a packed result against a full matrix.
template <class P, class E> testing::AssertionResult packed_near(const P& p, const E& want, double tol) {
    for (int i = 0; i < Traits<P>::rows; ++i)
        for (int j = 0; j <= i; ++j)
            if (!(std::fabs(vek_fixed::lo(p, i, j) - want(i, j)) <= tol))
                return testing::AssertionFailure() << "(" << i << ", " << j << "): " << vek_fixed::lo(p, i, j)
                                                   << " vs " << want(i, j);
    return testing::AssertionSuccess();
}
template <class R, class E> testing::AssertionResult full_near(const R& r, const E& want, double tol) {
    const auto got = eig(r);
    if ((got - want).cwiseAbs().maxCoeff() <= tol) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\n" << got << "\nvs\n" << want;
}
template <class V, class E> testing::AssertionResult vec_near(const V& v, const E& want, double tol) {
    if ((eig_vec(v) - want).cwiseAbs().maxCoeff() <= tol) return testing::AssertionSuccess();
    return testing::AssertionFailure() << eig_vec(v).transpose() << " vs " << want.transpose();
}

} // namespace linalg_test
