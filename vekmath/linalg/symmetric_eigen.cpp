// The double-precision names of the symmetric eigen solver, over the solver templates.
#include "vekmath/linalg/symmetric_eigen.h"

#include <vector>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/linalg/symmetric_eigen_impl.h"

namespace vg = vek_gen;

namespace {
// Runs `solve` with 3n scalars of workspace: the stack up to n = 8, the heap beyond.
template <class Solve> int with_workspace(int n, Solve solve) {
    double stack[24];
    if (n <= 8) return solve(stack);
    double* work = static_cast<double*>(vek_alloc(sizeof(double) * 3 * size_t(n)));
    if (!work) return -2;
    const int status = solve(work);
    vek_release(work);
    return status;
}
} // namespace

int symmetric_eigen_vectors(double* a, double* d, int n) {
    return with_workspace(n, [&](double* w) { return vg::symmetric_eigen_vectors(a, d, n, w); });
}
int symmetric_eigen_values(double* a, double* d, int n) {
    return with_workspace(n, [&](double* w) { return vg::symmetric_eigen_values(a, d, n, w); });
}

void tridiagonalise_accumulate(double* a, double* d, double* e, int n) {
    with_workspace(n, [&](double* w) {
        vg::tridiagonal_reduce(a, d, e, w, n);
        vg::tridiagonal_accumulate(a, n);
        return 0;
    });
}
void tridiagonalise_values(double* a, double* d, double* e, int n) {
    with_workspace(n, [&](double* w) {
        double* diagonal = w + n;
        const long long ld = n;
        for (int i = 0; i < n; ++i) diagonal[i] = a[i + i * ld];
        vg::tridiagonal_reduce(a, d, e, w, n);
        for (int j = 0; j < n; ++j) {
            a[j + j * ld] = diagonal[j];
            for (int i = j + 1; i < n; ++i) a[i + j * ld] = a[j + i * ld];
        }
        return 0;
    });
}
int tridiagonal_ql_vectors(double* d, double* z, double* e, int n) { return vg::tridiagonal_ql(d, e, z, n, false); }
int tridiagonal_ql_values(double* d, double* e, int n) {
    return vg::tridiagonal_ql(d, e, static_cast<double*>(nullptr), n, true);
}
void transpose_square_in_place(double* a, int n) { vg::transpose_square_in_place(a, n); }
