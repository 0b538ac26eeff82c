// The symmetric eigen solver's entry points, listed once for both precisions: VEK_EIGEN_ROUTINES(T, N, BODY)
// as VEK_PORT_ROUTINES does for the kernel port (BODY receives a call into vek_eigen_entry).
#pragma once

// What the drivers (vectors, values) return.
enum Vek_EigenStatus {
    VEK_EIGEN_DONE = 0,
    VEK_EIGEN_SWEEP_LIMIT = -1,  // d holds the values reached
    VEK_EIGEN_NO_WORKSPACE = -2, // nothing is changed
    VEK_EIGEN_NOT_FINITE = -3    // NaN or an infinity in the lower triangle; nothing is changed
};

#define VEK_EIGEN_DECLARATION(...) ;
#define VEK_EIGEN_DEFINITION(...) { return vek_eigen_entry::__VA_ARGS__; }

#define VEK_EIGEN_ROUTINES(T, N, BODY)                                                        \
    int N(vectors)(T* a, T* d, int n) BODY(vectors(a, d, n))                                  \
    int N(values)(T* a, T* d, int n) BODY(values(a, d, n))                                    \
    void N(reduce_accumulate)(T* a, T* d, T* e, int n) BODY(reduce_accumulate(a, d, e, n))    \
    void N(reduce_values)(T* a, T* d, T* e, int n) BODY(reduce_values(a, d, e, n))            \
    int N(ql_vectors)(T* d, T* z, T* e, int n) BODY(ql_vectors(d, z, e, n))                   \
    int N(ql_values)(T* d, T* e, int n) BODY(ql_values(d, e, n))                              \
    void N(transpose)(T* a, int n) BODY(transpose(a, n))

#define VEK_EIGEN_DOUBLE_NAME(g) VEK_EIGEN_D_##g
#define VEK_EIGEN_D_vectors symmetric_eigen_vectors
#define VEK_EIGEN_D_values symmetric_eigen_values
#define VEK_EIGEN_D_reduce_accumulate tridiagonalise_accumulate
#define VEK_EIGEN_D_reduce_values tridiagonalise_values
#define VEK_EIGEN_D_ql_vectors tridiagonal_ql_vectors
#define VEK_EIGEN_D_ql_values tridiagonal_ql_values
#define VEK_EIGEN_D_transpose transpose_square_in_place

#define VEK_EIGEN_FLOAT_NAME(g) VEK_EIGEN_S_##g
#define VEK_EIGEN_S_vectors sspev_vectors
#define VEK_EIGEN_S_values sspev_values
#define VEK_EIGEN_S_reduce_accumulate stred_vectors
#define VEK_EIGEN_S_reduce_values stred_values
#define VEK_EIGEN_S_ql_vectors stqr_vectors
#define VEK_EIGEN_S_ql_values stqr_values
#define VEK_EIGEN_S_transpose stranspose
