// The library's linear algebra against the reference BLAS/LAPACK and Eigen on the same data, one thread, in
// both precisions: matrix product, general inverse, symmetric inverse, QR with its orthogonal factor, and the
// symmetric eigen-decomposition with vectors, at sizes from 3 to 200; then the 3x3 symmetric
// eigen-decomposition per call, and the pseudo-inverse solver's increment and its two solve paths.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vekmath/linalg/clapack_wrappers.h"
#include "vekmath/linalg/clapack_wrappers_f.h"
#include "vekmath/linalg/lapack_port.h"
#include "vekmath/linalg/lapack_port_f.h"
#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/matf_gen.h"
#include "vekmath/linalg/pseudo_inverse.h"
#include "vekmath/linalg/squmat.h"
#include "vekmath/linalg/squmatf.h"
#include "vekmath/linalg/symmat33_eigen.h"
#include "vekmath/linalg/vec_gen.h"
#include "vekmath/linalg/vecf_gen.h"

extern "C" {
// Fortran calling convention: every argument goes by pointer, and the length of each character
// argument follows at the end by value, so two option letters mean two trailing size_t. Matrices
// are stored by columns.
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*, size_t, size_t);
void dgetrf_(const int*, const int*, double*, const int*, int*, int*);
void dgetri_(const int*, double*, const int*, const int*, double*, const int*, int*);
void dpptrf_(const char*, const int*, double*, int*, size_t);
void dpptri_(const char*, const int*, double*, int*, size_t);
void dgeqrf_(const int*, const int*, double*, const int*, double*, double*, const int*, int*);
void dorgqr_(const int*, const int*, const int*, double*, const int*, const double*, double*, const int*, int*);
void dspev_(const char*, const char*, const int*, double*, double*, double*, const int*, double*, int*, size_t, size_t);

void sgemm_(const char*, const char*, const int*, const int*, const int*, const float*, const float*, const int*,
            const float*, const int*, const float*, float*, const int*, size_t, size_t);
void sgetrf_(const int*, const int*, float*, const int*, int*, int*);
void sgetri_(const int*, float*, const int*, const int*, float*, const int*, int*);
void spptrf_(const char*, const int*, float*, int*, size_t);
void spptri_(const char*, const int*, float*, int*, size_t);
void sgeqrf_(const int*, const int*, float*, const int*, float*, float*, const int*, int*);
void sorgqr_(const int*, const int*, const int*, float*, const int*, const float*, float*, const int*, int*);
void sspev_(const char*, const char*, const int*, float*, float*, float*, const int*, float*, int*, size_t, size_t);
}

namespace {

enum class Peer { library, reference, eigen };

// The library's and the reference's routines of one precision.
template <class T> struct Kit;
// Gives both precisions the same member names so that each kernel below is written once. A new
// member has to be added to both specialisations; the primary template has no body, so any other T
// fails to compile.
template <> struct Kit<double> {
    typedef Vek_Matrix Mat;
    typedef Vek_Vector Vec;
    typedef Vek_SquMatrix Squ;
    static constexpr auto gemm = dgemm;
    static constexpr auto ref_gemm = dgemm_;
    static constexpr auto ref_getrf = dgetrf_;
    static constexpr auto ref_getri = dgetri_;
    static constexpr auto ref_pptrf = dpptrf_;
    static constexpr auto ref_pptri = dpptri_;
    static constexpr auto ref_geqrf = dgeqrf_;
    static constexpr auto ref_orgqr = dorgqr_;
    static constexpr auto ref_spev = dspev_;
    static constexpr auto mat_form = vek_mat_form_gen;
    static constexpr auto mat_set_dims = vek_mat_set_dims;
    static constexpr auto mat_invert = vek_mat_invert_q;
    static constexpr auto mat_free = vek_mat_free;
    static constexpr auto vec_form = vek_vec_form_gen;
    static constexpr auto vec_free = vek_vec_free;
    static constexpr auto symmat_form = vek_symmat_form_gen;
    static constexpr auto diagmat_form = vek_diagmat_form_gen;
    static constexpr auto symmat_eigen = vek_symmat_eigen;
    static constexpr auto geqrf = vek_clapack_geqrf;
    static constexpr auto orgqr = vek_clapack_orgqr;
    // A call instead of a stored function pointer, since the same name takes the records of both
    // precisions. Symmetric and diagonal records are both released through it.
    static void squ_free(Squ* s) { vek_squmat_free(s); }
};
template <> struct Kit<float> {
    typedef Vek_Matrix_f Mat;
    typedef Vek_Vector_f Vec;
    typedef Vek_SquMatrix_f Squ;
    static constexpr auto gemm = sgemm;
    static constexpr auto ref_gemm = sgemm_;
    static constexpr auto ref_getrf = sgetrf_;
    static constexpr auto ref_getri = sgetri_;
    static constexpr auto ref_pptrf = spptrf_;
    static constexpr auto ref_pptri = spptri_;
    static constexpr auto ref_geqrf = sgeqrf_;
    static constexpr auto ref_orgqr = sorgqr_;
    static constexpr auto ref_spev = sspev_;
    static constexpr auto mat_form = vek_matf_form_gen;
    static constexpr auto mat_set_dims = vek_matf_set_dims;
    static constexpr auto mat_invert = vek_matf_invert_q;
    static constexpr auto mat_free = vek_matf_free;
    static constexpr auto vec_form = vek_vecf_form_gen;
    static constexpr auto vec_free = vek_vecf_free;
    static constexpr auto symmat_form = vek_symmatf_form_gen;
    static constexpr auto diagmat_form = vek_diagmatf_form_gen;
    static constexpr auto symmat_eigen = vek_symmatf_eigen;
    static constexpr auto geqrf = vek_clapackf_geqrf;
    static constexpr auto orgqr = vek_clapackf_orgqr;
    static void squ_free(Squ* s) { vek_squmat_free(s); }
};

template <class T> using MatrixX = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

template <class T> MatrixX<T> spd(int n) {
    std::mt19937_64 rng{uint64_t(n)};
    std::uniform_real_distribution<double> u(-1, 1);
    Eigen::MatrixXd b(n, n);
    for (int k = 0; k < n * n; ++k) b.data()[k] = u(rng);
    return (b * b.transpose() + double(n) * Eigen::MatrixXd::Identity(n, n)).cast<T>();
}

// Eigen stores by columns and the data are copied in that order unchanged. The inputs given here
// are symmetric, so reading them by rows would yield the same matrix. The caller frees the record.
template <class T> typename Kit<T>::Mat* record(const MatrixX<T>& a) {
    auto* m = Kit<T>::mat_form(nullptr, uint32_t(a.rows()), uint32_t(a.cols()), nullptr, 0);
    std::copy(a.data(), a.data() + a.size(), m->data);
    return m;
}

// Writes the lower triangle by rows, for n = 3: a00, a10, a11, a20, a21, a22. For a symmetric
// matrix that equals the upper triangle by columns, which is why the packed LAPACK calls below
// pass "U".
template <class T> std::vector<T> packed(const MatrixX<T>& a) {
    std::vector<T> p;
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j <= i; ++j) p.push_back(a(i, j));
    return p;
}

template <class T> void product(benchmark::State& state, Peer peer) {
    typedef Kit<T> K;
    const int n = int(state.range(0));
    // The second factor is cut from the matrix of size n + 1, whose seed is different, so the
    // product is not simply a squared.
    const MatrixX<T> a = spd<T>(n), b = spd<T>(n + 1).topLeftCorner(n, n);
    MatrixX<T> c(n, n);
    const T one = 1, zero = 0;
    for (auto _ : state) {
        // With beta 0 the old content of c is not used, so c can stay uninitialised. The reference
        // takes the same scalars through pointers, and noalias lets Eigen write into c without a
        // temporary.
        if (peer == Peer::library) K::gemm(0, 0, n, n, n, 1, a.data(), n, b.data(), n, 0, c.data(), n);
        else if (peer == Peer::reference)
            K::ref_gemm("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
        else c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
}

template <class T> void general_inverse(benchmark::State& state, Peer peer) {
    typedef Kit<T> K;
    const int n = int(state.range(0));
    const MatrixX<T> a = spd<T>(n);
    auto* src = record<T>(a);
    auto* out = K::mat_form(nullptr, uint32_t(n), uint32_t(n), nullptr, 0);
    MatrixX<T> work = a, inv(n, n);
    std::vector<int> piv(static_cast<size_t>(n));
    // Workspace of 64 elements per column, 12800 for n = 200. getri needs at least n and can work
    // in blocks when given more.
    std::vector<T> scratch(size_t(n) * 64);
    const int lwork = n * 64;
    int info = 0;
    for (auto _ : state) {
        if (peer == Peer::library) {
            K::mat_invert(src, out);
        } else if (peer == Peer::reference) {
            // getrf and getri overwrite their input, so without this copy the next iteration would
            // invert the previous result. The copy is part of the measured time.
            work = a;
            K::ref_getrf(&n, &n, work.data(), &n, piv.data(), &info);
            // Needs the factors and the pivots exactly as getrf left them, so the two calls form
            // one inversion.
            K::ref_getri(&n, work.data(), &n, piv.data(), scratch.data(), &lwork, &info);
        } else {
            inv = a.partialPivLu().inverse();
        }
        benchmark::ClobberMemory();
    }
    K::mat_free(src);
    K::mat_free(out);
}

template <class T> void symmetric_inverse(benchmark::State& state, Peer peer) {
    typedef Kit<T> K;
    const int n = int(state.range(0));
    const MatrixX<T> a = spd<T>(n);
    const std::vector<T> p = packed<T>(a);
    auto* s = K::symmat_form(nullptr, uint32_t(n), nullptr, 0);
    // The record takes the same packed order that is handed to LAPACK, so p can be copied straight
    // in.
    std::copy(p.begin(), p.end(), s->data);
    auto* out = K::symmat_form(nullptr, uint32_t(n), nullptr, 0);
    std::vector<T> ref;
    MatrixX<T> inv(n, n);
    int info = 0;
    for (auto _ : state) {
        if (peer == Peer::library) {
            s->funcs->invert(s, out);
        } else if (peer == Peer::reference) {
            // The Cholesky factor and then the inverse replace the packed matrix in place, so it
            // is restored each time. pptri works on the factor from pptrf, not on the matrix
            // itself.
            ref = p;
            K::ref_pptrf("U", &n, ref.data(), &info, 1);
            K::ref_pptri("U", &n, ref.data(), &info, 1);
        } else {
            // Eigen solves against the identity and delivers the full square inverse, while the
            // reference leaves only one packed triangle.
            inv = a.llt().solve(MatrixX<T>::Identity(n, n));
        }
        benchmark::ClobberMemory();
    }
    K::squ_free(s);
    K::squ_free(out);
}

template <class T> void qr(benchmark::State& state, Peer peer) {
    typedef Kit<T> K;
    const int n = int(state.range(0));
    const MatrixX<T> a = spd<T>(n);
    auto* m = K::mat_form(nullptr, uint32_t(n), uint32_t(n), nullptr, 0);
    auto* tau = K::vec_form(nullptr, uint32_t(n), nullptr, 0);
    std::vector<T> work(size_t(n) * 64), rtau(static_cast<size_t>(n));
    MatrixX<T> ref(n, n), q(n, n);
    const int lwork = n * 64;
    int info = 0;
    for (auto _ : state) {
        if (peer == Peer::library) {
            // The factorisation works in place, so dimensions and elements are set again for every
            // iteration, just as the reference peer copies a into ref.
            K::mat_set_dims(m, uint32_t(n), uint32_t(n));
            std::copy(a.data(), a.data() + a.size(), m->data);
            K::geqrf(m, tau, work.data(), n);
            // Turns the reflectors left in m, with their factors in tau, into the orthogonal
            // matrix, so it must follow geqrf with both untouched in between.
            K::orgqr(m, tau, work.data(), n);
        } else if (peer == Peer::reference) {
            ref = a;
            K::ref_geqrf(&n, &n, ref.data(), &n, rtau.data(), work.data(), &lwork, &info);
            K::ref_orgqr(&n, &n, &n, ref.data(), &n, rtau.data(), work.data(), &lwork, &info);
        } else {
            // Assigning householderQ() to a plain matrix multiplies the reflectors out, which
            // corresponds to the orgqr step of the other two peers. Without it Eigen would only be
            // timed on the factorisation.
            q = Eigen::HouseholderQR<MatrixX<T>>(a).householderQ();
        }
        benchmark::ClobberMemory();
    }
    K::mat_free(m);
    K::vec_free(tau);
}

template <class T> void eigen_vectors(benchmark::State& state, Peer peer) {
    typedef Kit<T> K;
    const int n = int(state.range(0));
    const MatrixX<T> a = spd<T>(n);
    const std::vector<T> p = packed<T>(a);
    auto* s = K::symmat_form(nullptr, uint32_t(n), nullptr, 0);
    std::copy(p.begin(), p.end(), s->data);
    auto* w = K::diagmat_form(nullptr, uint32_t(n), nullptr, 0);
    auto* e = K::mat_form(nullptr, uint32_t(n), uint32_t(n), nullptr, 0);
    // spev needs 3n elements of work space, 600 for n = 200, and a full n by n array for the
    // vectors.
    std::vector<T> ap, values(static_cast<size_t>(n)), z(size_t(n) * size_t(n)), work(3 * size_t(n));
    Eigen::SelfAdjointEigenSolver<MatrixX<T>> solver(n);
    int info = 0;
    for (auto _ : state) {
        if (peer == Peer::library) {
            K::symmat_eigen(s, w, e, 0, nullptr, 0);
        } else if (peer == Peer::reference) {
            // spev destroys its packed input, so each iteration starts from a fresh copy.
            ap = p;
            K::ref_spev("V", "U", &n, ap.data(), values.data(), z.data(), &n, work.data(), &info, 1, 1);
        } else {
            // compute() finds the vectors as well by default, matching the "V" of the reference
            // call.
            solver.compute(a);
        }
        benchmark::ClobberMemory();
    }
    K::squ_free(s);
    K::squ_free(w);
    K::mat_free(e);
}

// Registers one kernel for each peer at sizes 3 to 200, named kernel/peer_precision/size.
template <class T>
void register_kernel(const std::string& kernel, void (*fn)(benchmark::State&, Peer), const char* precision) {
    // A run is reported as, for example, product/library_double/3: kernel, peer with precision,
    // then the size appended by Arg. The peer travels as an extra argument to fn, so one function
    // serves all three.
    const std::pair<const char*, Peer> peers[] = {
        {"library", Peer::library}, {"reference", Peer::reference}, {"eigen", Peer::eigen}};
    for (const auto& peer : peers) {
        const std::string name = kernel + "/" + peer.first + "_" + precision;
        benchmark::RegisterBenchmark(name.c_str(), fn, peer.second)
            ->Arg(3)
            ->Arg(4)
            ->Arg(10)
            ->Arg(32)
            ->Arg(64)
            ->Arg(100)
            ->Arg(200);
    }
}
template <class T> void register_precision(const char* precision) {
    register_kernel<T>("product", product<T>, precision);
    register_kernel<T>("general_inverse", general_inverse<T>, precision);
    register_kernel<T>("symmetric_inverse", symmetric_inverse<T>, precision);
    register_kernel<T>("qr", qr<T>, precision);
    register_kernel<T>("eigen_vectors", eigen_vectors<T>, precision);
}
// The names are put together at run time, so registration happens while this constant is
// initialised, before main runs the benchmarks. The comma expression calls both precisions and
// ends in 0 to give the int a value.
const int kernels_registered = (register_precision<double>("double"), register_precision<float>("float"), 0);

// ---- the 3x3 symmetric eigen-decomposition, per call over a fixed set of matrices ----

std::vector<Vek_SquMatrix33> small_symmetric(int count) {
    std::mt19937_64 rng{33};
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<Vek_SquMatrix33> v(static_cast<size_t>(count));
    // Elements of a braced list are evaluated from left to right, so the fixed seed gives the same
    // matrices on each run. They are not made positive definite, so eigenvalues of either sign can
    // occur.
    for (auto& a : v) a = Vek_SquMatrix33{u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
    return v;
}

enum class Small { library, eigen_compute, eigen_direct };

void eigen33(benchmark::State& state, Small peer) {
    const std::vector<Vek_SquMatrix33> input = small_symmetric(256);
    std::vector<Eigen::Matrix3d> full(input.size());
    for (size_t k = 0; k < input.size(); ++k) {
        const auto& a = input[k];
        // The record has only the lower triangle, so yx, zx and zy are each used twice to fill
        // Eigen's full matrix row by row.
        full[k] << a.xx, a.yx, a.zx, a.yx, a.yy, a.zy, a.zx, a.zy, a.zz;
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
    Vek_Vector3 w{};
    Vek_Matrix33 z{};
    size_t k = 0;
    for (auto _ : state) {
        if (peer == Small::library) vek_symmat33_eigen(&input[k], &w, &z);
        else if (peer == Small::eigen_compute) solver.compute(full[k]);
        else solver.computeDirect(full[k]);
        // Handing over the addresses makes the compiler treat both results as read, whichever
        // branch ran.
        benchmark::DoNotOptimize(&z);
        benchmark::DoNotOptimize(&solver);
        // Steps through the 256 matrices and returns from 255 to 0, so the time is an average over
        // varied inputs and not that of one matrix the branch predictor could learn.
        k = (k + 1) % input.size();
    }
}
BENCHMARK_CAPTURE(eigen33, library, Small::library);
BENCHMARK_CAPTURE(eigen33, eigen_compute, Small::eigen_compute);
BENCHMARK_CAPTURE(eigen33, eigen_direct, Small::eigen_direct);

// ---- the pseudo-inverse solver: one increment (m = 3), and the two solve paths ----

template <size_t... I>
int increment_row(Vek_PseudoInverse* p, const double* a, const double* b, std::index_sequence<I...>) {
    // The row elements are separate arguments, so the index sequence spells them out at compile
    // time. For three columns the call would be p, 0.5, a[0], a[1], a[2], b[0], b[1], b[2].
    return vek_pseudoinv_increment(p, 0.5, a[I]..., b[0], b[1], b[2]);
}

// N is a template parameter because increment_row has to know the number of arguments when it is
// compiled.
template <int N> void pseudo_increment(benchmark::State& state, bool library) {
    Vek_PseudoInverse* p = vek_pseudoinv_form(nullptr, uint32_t(N), 3);
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(N, N), right = Eigen::MatrixXd::Zero(N, 3);
    const Eigen::VectorXd a = Eigen::VectorXd::LinSpaced(N, -1, 1);
    const Eigen::Vector3d b(1, 2, 3);
    for (auto _ : state) {
        if (library) {
            increment_row(p, a.data(), b.data(), std::make_index_sequence<N>());
        } else {
            // Same step as the library's increment: 0.5 * a * a^T is added to the normal matrix,
            // lower triangle only, and 0.5 * a * b^T to the right side. With |a| at most 1 and b
            // at most 3, an element grows by no more than 1.5 per iteration, so the sums stay
            // finite.
            normal.selfadjointView<Eigen::Lower>().rankUpdate(a, 0.5);
            right.noalias() += 0.5 * a * b.transpose();
        }
        benchmark::ClobberMemory();
    }
    vek_pseudoinv_free(p);
}
// Registered through an initialiser, like the kernels above, with the size written into the name
// because it is a template argument and not an Arg.
const int increments_registered =
    (benchmark::RegisterBenchmark("pseudo_increment/library/10", pseudo_increment<10>, true),
     benchmark::RegisterBenchmark("pseudo_increment/eigen/10", pseudo_increment<10>, false),
     benchmark::RegisterBenchmark("pseudo_increment/library/50", pseudo_increment<50>, true),
     benchmark::RegisterBenchmark("pseudo_increment/eigen/50", pseudo_increment<50>, false), 0);

// Solves of an accumulated full-rank problem: the fast path (threshold 0) against LLT, the eigen path
// (a tiny threshold) against Eigen's self-adjoint solver.
void pseudo_solve(benchmark::State& state, bool library, bool eigen_path) {
    const int n = int(state.range(0));
    const Eigen::MatrixXd a = spd<double>(n);
    Vek_PseudoInverse* p = vek_pseudoinv_form(nullptr, uint32_t(n), 3);
    Eigen::MatrixXd right = Eigen::MatrixXd::Ones(n, 3), x;
    for (int i = 0; i < n; ++i) {
        // Writes the row into the solver's own buffer, since n is known only at run time and
        // increment_row needs it at compile time. Column i of a serves as row i because a is
        // symmetric.
        std::copy(a.data() + i * n, a.data() + (i + 1) * n, p->left_row.data);
        std::fill(p->right_row.data, p->right_row.data + 3, 1.0);
        // Over all n rows with weight 1 this accumulates a * a^T, the matrix that is computed
        // directly for Eigen below.
        vek_symmat_rank1_update(&p->normal, &p->left_row, 1.0);
        vek_mat_rank1_update(&p->right, &p->left_row, &p->right_row, 1.0);
    }
    // The eigenvalues of a are at least n, so those of the normal matrix are at least n * n, 100
    // for n = 10. That is far above 1e-12, so the problem counts as full rank on this path too.
    if (eigen_path) vek_pseudoinv_set_threshold(p, 1e-12);
    const Eigen::MatrixXd normal = a * a.transpose();
    for (auto _ : state) {
        if (library) {
            vek_pseudoinv_solve(p, nullptr);
        } else if (eigen_path) {
            Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(normal);
            // Inverts through V * D^-1 * V^T without any cut-off, which works only because no
            // eigenvalue is near zero here. The product runs from the left, so the n by n inverse
            // is formed before the three right-hand columns are applied.
            x = es.eigenvectors() * es.eigenvalues().cwiseInverse().asDiagonal() * es.eigenvectors().transpose() *
                right;
        } else {
            x = normal.llt().solve(right);
        }
        benchmark::ClobberMemory();
    }
    vek_pseudoinv_free(p);
}
// The two flags are library and eigen_path. Each library line is followed by the Eigen method it
// is measured against, for 10 and 50 unknowns.
BENCHMARK_CAPTURE(pseudo_solve, library_fast, true, false)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(pseudo_solve, eigen_llt, false, false)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(pseudo_solve, library_eigen_path, true, true)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(pseudo_solve, eigen_selfadjoint, false, true)->Arg(10)->Arg(50);

} // namespace
