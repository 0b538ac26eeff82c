// Helpers of the general vector, matrix and square-matrix tests: owners that free records, builders from
// values, Eigen views of the records, and the error checks.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "linalg_test_support.h"
#include "vekmath/linalg/clapack_wrappers.h"
#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/squmat.h"
#include "vekmath/linalg/vec_gen.h"

namespace general_test {

using linalg_test::Stream;
using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

struct VecFree { void operator()(Vek_Vector* v) const { vek_vec_free(v); } };
struct MatFree { void operator()(Vek_Matrix* m) const { vek_mat_free(m); } };
struct SquFree { void operator()(Vek_SquMatrix* s) const { vek_squmat_free(s); } };
typedef std::unique_ptr<Vek_Vector, VecFree> VecPtr;
typedef std::unique_ptr<Vek_Matrix, MatFree> MatPtr;
typedef std::unique_ptr<Vek_SquMatrix, SquFree> SquPtr;

inline VecPtr vec(std::initializer_list<double> values) {
    Vek_Vector* v = vek_vec_form_gen(nullptr, uint32_t(values.size()), nullptr, 0);
    std::copy(values.begin(), values.end(), v->data);
    return VecPtr(v);
}
inline VecPtr vec(const Eigen::VectorXd& x) {
    Vek_Vector* v = vek_vec_form_gen(nullptr, uint32_t(x.size()), nullptr, 0);
    for (int i = 0; i < x.size(); ++i) v->data[i] = x(i);
    return VecPtr(v);
}
// Row order values.
inline MatPtr mat(uint32_t rows, uint32_t cols, std::initializer_list<double> values) {
    Vek_Matrix* m = vek_mat_form_gen(nullptr, rows, cols, nullptr, 0);
    auto it = values.begin();
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j) m->data[i + j * rows] = *it++;
    return MatPtr(m);
}
inline MatPtr mat(const Eigen::MatrixXd& a) {
    Vek_Matrix* m = vek_mat_form_gen(nullptr, uint32_t(a.rows()), uint32_t(a.cols()), nullptr, 0);
    std::copy(a.data(), a.data() + a.size(), m->data);
    return MatPtr(m);
}
// A square matrix of a kind from its stored elements.
inline SquPtr squ(uint32_t kind, uint32_t n, std::initializer_list<double> stored) {
    Vek_SquMatrix* s = vek_squmat_form_gen(nullptr, kind, n, nullptr, 0);
    std::copy(stored.begin(), stored.end(), s->data);
    return SquPtr(s);
}

inline Eigen::VectorXd eig(const Vek_Vector* v) { return Eigen::Map<const Eigen::VectorXd>(v->data, v->rows); }
inline Eigen::MatrixXd eig(const Vek_Matrix* m) {
    return Eigen::Map<const Eigen::MatrixXd>(m->data, m->rows, m->cols);
}
// The full matrix a square record stands for.
inline Eigen::MatrixXd eig(const Vek_SquMatrix* s) {
    Eigen::MatrixXd a(s->size, s->size);
    for (uint32_t i = 0; i < s->size; ++i)
        for (uint32_t j = 0; j < s->size; ++j) a(i, j) = s->funcs->get_el(s, i, j);
    return a;
}
inline std::vector<double> stored(const Vek_SquMatrix* s) {
    return std::vector<double>(s->data, s->data + vek_squmat_data_size(s->type, s->size));
}

// The newest registration has this code (and name, when given).
inline testing::AssertionResult registered(int code, const char* name = nullptr) {
    if (trace_count() == 0) return testing::AssertionFailure() << "nothing registered";
    const vek_test::TraceEntry e = trace_entry(1);
    if (e.code != code || (name && e.name != name))
        return testing::AssertionFailure() << "newest is " << e.name << " " << e.code;
    return testing::AssertionSuccess();
}

inline double unit_roundoff() { return std::ldexp(1.0, -53); }

// A well-conditioned random matrix: entries in [-1, 1] with `boost` added to the diagonal.
inline Eigen::MatrixXd random_matrix(std::mt19937_64& rng, int rows, int cols, double boost = 0) {
    std::uniform_real_distribution<double> u(-1, 1);
    Eigen::MatrixXd a(rows, cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) a(i, j) = u(rng) + (i == j ? boost : 0);
    return a;
}
inline Eigen::MatrixXd random_spd(std::mt19937_64& rng, int n) {
    const Eigen::MatrixXd b = random_matrix(rng, n, n);
    return b * b.transpose() + double(n) * Eigen::MatrixXd::Identity(n, n);
}
// A square record of a kind holding the matching part of `a`.
inline SquPtr squ_from(uint32_t kind, const Eigen::MatrixXd& a) {
    const uint32_t n = uint32_t(a.rows());
    Vek_SquMatrix* s = vek_squmat_form_gen(nullptr, kind, n, nullptr, 0);
    if (kind == VEK_SCALED_IDENTITY_MATRIX) s->data[0] = a(0, 0);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) s->funcs->set_el(s, i, j, a(i, j));
    return SquPtr(s);
}

} // namespace general_test
