// The library's linear algebra against the reference BLAS/LAPACK and Eigen on the same data, one thread:
// matrix product, general inverse, symmetric inverse, QR with its orthogonal factor, and the symmetric
// eigen-decomposition with vectors, at sizes from 3 to 200.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <random>
#include <vector>

#include "vekmath/linalg/clapack_wrappers.h"
#include "vekmath/linalg/lapack_port.h"
#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/squmat.h"
#include "vekmath/linalg/vec_gen.h"

extern "C" {
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*, size_t, size_t);
void dgetrf_(const int*, const int*, double*, const int*, int*, int*);
void dgetri_(const int*, double*, const int*, const int*, double*, const int*, int*);
void dpptrf_(const char*, const int*, double*, int*, size_t);
void dpptri_(const char*, const int*, double*, int*, size_t);
void dgeqrf_(const int*, const int*, double*, const int*, double*, double*, const int*, int*);
void dorgqr_(const int*, const int*, const int*, double*, const int*, const double*, double*, const int*, int*);
void dspev_(const char*, const char*, const int*, double*, double*, double*, const int*, double*, int*, size_t, size_t);
}

namespace {

enum class Peer { library, reference, eigen };

Eigen::MatrixXd spd(int n) {
    std::mt19937_64 rng{uint64_t(n)};
    std::uniform_real_distribution<double> u(-1, 1);
    Eigen::MatrixXd b(n, n);
    for (int k = 0; k < n * n; ++k) b.data()[k] = u(rng);
    return b * b.transpose() + double(n) * Eigen::MatrixXd::Identity(n, n);
}

Vek_Matrix* record(const Eigen::MatrixXd& a) {
    Vek_Matrix* m = vek_mat_form_gen(nullptr, uint32_t(a.rows()), uint32_t(a.cols()), nullptr, 0);
    std::copy(a.data(), a.data() + a.size(), m->data);
    return m;
}

std::vector<double> packed(const Eigen::MatrixXd& a) {
    std::vector<double> p;
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j <= i; ++j) p.push_back(a(i, j));
    return p;
}

void product(benchmark::State& state, Peer peer) {
    const int n = int(state.range(0));
    const Eigen::MatrixXd a = spd(n), b = spd(n + 1).topLeftCorner(n, n);
    Eigen::MatrixXd c(n, n);
    const double one = 1, zero = 0;
    for (auto _ : state) {
        if (peer == Peer::library) dgemm(0, 0, n, n, n, 1, a.data(), n, b.data(), n, 0, c.data(), n);
        else if (peer == Peer::reference) dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
        else c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
}

void general_inverse(benchmark::State& state, Peer peer) {
    const int n = int(state.range(0));
    const Eigen::MatrixXd a = spd(n);
    Vek_Matrix* src = record(a);
    Vek_Matrix* out = vek_mat_form_gen(nullptr, uint32_t(n), uint32_t(n), nullptr, 0);
    Eigen::MatrixXd work = a, inv(n, n);
    std::vector<int> piv(static_cast<size_t>(n));
    std::vector<double> scratch(size_t(n) * 64);
    const int lwork = n * 64;
    int info = 0;
    for (auto _ : state) {
        if (peer == Peer::library) {
            vek_mat_invert_q(src, out);
        } else if (peer == Peer::reference) {
            work = a;
            dgetrf_(&n, &n, work.data(), &n, piv.data(), &info);
            dgetri_(&n, work.data(), &n, piv.data(), scratch.data(), &lwork, &info);
        } else {
            inv = a.partialPivLu().inverse();
        }
        benchmark::ClobberMemory();
    }
    vek_mat_free_va(src, out, nullptr);
}

void symmetric_inverse(benchmark::State& state, Peer peer) {
    const int n = int(state.range(0));
    const Eigen::MatrixXd a = spd(n);
    const std::vector<double> p = packed(a);
    Vek_SquMatrix* s = vek_symmat_form_gen(nullptr, uint32_t(n), nullptr, 0);
    std::copy(p.begin(), p.end(), s->data);
    Vek_SquMatrix* out = vek_symmat_form_gen(nullptr, uint32_t(n), nullptr, 0);
    std::vector<double> ref;
    Eigen::MatrixXd inv(n, n);
    int info = 0;
    for (auto _ : state) {
        if (peer == Peer::library) {
            s->funcs->invert(s, out);
        } else if (peer == Peer::reference) {
            ref = p;
            dpptrf_("U", &n, ref.data(), &info, 1);
            dpptri_("U", &n, ref.data(), &info, 1);
        } else {
            inv = a.llt().solve(Eigen::MatrixXd::Identity(n, n));
        }
        benchmark::ClobberMemory();
    }
    vek_squmat_free_va(s, out, nullptr);
}

void qr(benchmark::State& state, Peer peer) {
    const int n = int(state.range(0));
    const Eigen::MatrixXd a = spd(n);
    Vek_Matrix* m = vek_mat_form_gen(nullptr, uint32_t(n), uint32_t(n), nullptr, 0);
    Vek_Vector* tau = vek_vec_form_gen(nullptr, uint32_t(n), nullptr, 0);
    std::vector<double> work(size_t(n) * 64), rtau(static_cast<size_t>(n));
    Eigen::MatrixXd ref(n, n), q(n, n);
    const int lwork = n * 64;
    int info = 0;
    for (auto _ : state) {
        if (peer == Peer::library) {
            vek_mat_set_dims(m, uint32_t(n), uint32_t(n));
            std::copy(a.data(), a.data() + a.size(), m->data);
            vek_clapack_geqrf(m, tau, work.data(), n);
            vek_clapack_orgqr(m, tau, work.data(), n);
        } else if (peer == Peer::reference) {
            ref = a;
            dgeqrf_(&n, &n, ref.data(), &n, rtau.data(), work.data(), &lwork, &info);
            dorgqr_(&n, &n, &n, ref.data(), &n, rtau.data(), work.data(), &lwork, &info);
        } else {
            q = Eigen::HouseholderQR<Eigen::MatrixXd>(a).householderQ();
        }
        benchmark::ClobberMemory();
    }
    vek_mat_free(m);
    vek_vec_free(tau);
}

void eigen_vectors(benchmark::State& state, Peer peer) {
    const int n = int(state.range(0));
    const Eigen::MatrixXd a = spd(n);
    const std::vector<double> p = packed(a);
    Vek_SquMatrix* s = vek_symmat_form_gen(nullptr, uint32_t(n), nullptr, 0);
    std::copy(p.begin(), p.end(), s->data);
    Vek_SquMatrix* w = vek_diagmat_form_gen(nullptr, uint32_t(n), nullptr, 0);
    Vek_Matrix* e = vek_mat_form_gen(nullptr, uint32_t(n), uint32_t(n), nullptr, 0);
    std::vector<double> ap, values(static_cast<size_t>(n)), z(size_t(n) * size_t(n)), work(3 * size_t(n));
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(n);
    int info = 0;
    for (auto _ : state) {
        if (peer == Peer::library) {
            vek_symmat_eigen(s, w, e, 0);
        } else if (peer == Peer::reference) {
            ap = p;
            dspev_("V", "U", &n, ap.data(), values.data(), z.data(), &n, work.data(), &info, 1, 1);
        } else {
            solver.compute(a);
        }
        benchmark::ClobberMemory();
    }
    vek_squmat_free_va(s, w, nullptr);
    vek_mat_free(e);
}

#define VEK_LINALG_CASE(fn)                                                                                    \
    BENCHMARK_CAPTURE(fn, library, Peer::library)->Arg(3)->Arg(4)->Arg(10)->Arg(32)->Arg(64)->Arg(100)->Arg(200); \
    BENCHMARK_CAPTURE(fn, reference, Peer::reference)->Arg(3)->Arg(4)->Arg(10)->Arg(32)->Arg(64)->Arg(100)->Arg(200); \
    BENCHMARK_CAPTURE(fn, eigen, Peer::eigen)->Arg(3)->Arg(4)->Arg(10)->Arg(32)->Arg(64)->Arg(100)->Arg(200);
VEK_LINALG_CASE(product)
VEK_LINALG_CASE(general_inverse)
VEK_LINALG_CASE(symmetric_inverse)
VEK_LINALG_CASE(qr)
VEK_LINALG_CASE(eigen_vectors)

} // namespace
