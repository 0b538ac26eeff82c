// The names of the symmetric eigen solver in both precisions, over the solver templates.
#include "vekmath/linalg/symmetric_eigen.h"
#include "vekmath/linalg/symmetric_eigen_f.h"

#include "vekmath/common/vek_alloc.h"
#include "vekmath/linalg/general_support.h"
#include "vekmath/linalg/symmetric_eigen_impl.h"

namespace vg = vek_gen;

namespace vek_eigen_entry {

// Runs `solve` with 3n scalars of workspace: the stack up to n = 8, the heap beyond.
template <class T, class Solve> int with_workspace(int n, Solve solve) {
    // 24 is 3 * 8, the workspace for the largest n served without allocation.
    T stack[24];
    if (n <= 8) return solve(stack);
    T* work = vg::alloc_block<T>(3 * uint64_t(n < 0 ? 0 : n));
    if (!work) return VEK_EIGEN_NO_WORKSPACE;
    const int status = solve(work);
    vek_release(work);
    return status;
}

template <class T> int vectors(T* a, T* d, int n) {
    return with_workspace<T>(n, [&](T* w) { return vg::symmetric_eigen_vectors(a, d, n, w); });
}
template <class T> int values(T* a, T* d, int n) {
    return with_workspace<T>(n, [&](T* w) { return vg::symmetric_eigen_values(a, d, n, w); });
}
template <class T> void reduce_accumulate(T* a, T* d, T* e, int n) {
    with_workspace<T>(n, [&](T* w) {
        // The reduction has to run first, as the accumulation works on what it leaves in `a`.
        vg::tridiagonal_reduce(a, d, e, w, n);
        vg::tridiagonal_accumulate(a, n);
        return 0;
    });
}
template <class T> void reduce_values(T* a, T* d, T* e, int n) {
    with_workspace<T>(n, [&](T* w) {
        // The second n scalars keep the original diagonal, so the reduction must stay within the
        // first n.
        T* diagonal = w + n;
        // The wider type keeps products such as i * ld from overflowing int.
        const long long ld = n;
        for (int i = 0; i < n; ++i) diagonal[i] = a[i + i * ld];
        vg::tridiagonal_reduce(a, d, e, w, n);
        for (int j = 0; j < n; ++j) {
            a[j + j * ld] = diagonal[j];
            // Restores the input after the reduction by mirroring the other triangle, which must
            // have come through unchanged. For n = 3, a[1] comes from a[3], a[2] from a[6] and
            // a[5] from a[7].
            for (int i = j + 1; i < n; ++i) a[i + j * ld] = a[j + i * ld];
        }
        return 0;
    });
}
template <class T> int ql_vectors(T* d, T* z, T* e, int n) { return vg::tridiagonal_ql(d, e, z, n, false); }
template <class T>
int ql_values(T* d, T* e, int n) {
    // No vectors are wanted, so the matrix is null, cast so that T can be deduced.
    return vg::tridiagonal_ql(d, e, static_cast<T*>(nullptr), n, true);
}
template <class T> void transpose(T* a, int n) { vg::transpose_square_in_place(a, n); }

} // namespace vek_eigen_entry

VEK_EIGEN_ROUTINES(double, VEK_EIGEN_DOUBLE_NAME, VEK_EIGEN_DEFINITION)
VEK_EIGEN_ROUTINES(float, VEK_EIGEN_FLOAT_NAME, VEK_EIGEN_DEFINITION)
