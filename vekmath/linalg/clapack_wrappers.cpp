// The double-precision kernel wrappers: the named entry points over the wrapper templates.
#include "vekmath/linalg/clapack_wrappers.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;

int vek_clapack_pptrf(Vek_SquMatrix* s, int* code) { return vg::clapack_pptrf(s, code); }
int vek_clapack_pptri(Vek_SquMatrix* l) { return vg::clapack_pptri(l); }
int vek_clapack_getf2(Vek_Matrix* a, int* pivots, int* code) { return vg::clapack_getf2(a, pivots, code); }
int vek_clapack_getrf(Vek_Matrix* a, int* pivots, int* code) { return vg::clapack_getrf(a, pivots, code); }
int vek_clapack_getri(Vek_Matrix* a, const int* pivots, double* work, int length) {
    return vg::clapack_getri(a, pivots, work, length);
}
int vek_clapack_geqrf(Vek_Matrix* a, Vek_Vector* tau, double* work, int length) {
    return vg::clapack_factor(a, tau, work, length, false);
}
int vek_clapack_gelqf(Vek_Matrix* a, Vek_Vector* tau, double* work, int length) {
    return vg::clapack_factor(a, tau, work, length, true);
}
int vek_clapack_orgqr(Vek_Matrix* a, const Vek_Vector* tau, double* work, int length) {
    return vg::clapack_orgqr(a, tau, work, length);
}
int vek_clapack_orglq(Vek_Matrix* a, const Vek_Vector* tau, double* work, int length) {
    return vg::clapack_orglq(a, tau, work, length);
}
int vek_clapack_gesv(Vek_Matrix* a, Vek_Matrix* b, int* pivots) { return vg::clapack_gesv(a, b, pivots); }

Vek_Vector* vek_blas_axpy(Vek_Vector* y, double a, const Vek_Vector* x) { return vg::blas_axpy(y, a, x); }
Vek_Vector* vek_blas_gemv(Vek_Vector* y, double alpha, const Vek_Matrix* a, int flag, const Vek_Vector* x, double beta) {
    return vg::blas_gemv(y, alpha, a, flag, x, beta);
}
Vek_Matrix* vek_blas_ger(Vek_Matrix* a, const Vek_Vector* x, const Vek_Vector* y, double alpha) {
    return vg::blas_ger(a, x, y, alpha);
}
Vek_Matrix* vek_mat_rank1_update(Vek_Matrix* a, const Vek_Vector* x, const Vek_Vector* y, double alpha) {
    return vek_blas_ger(a, x, y, alpha);
}
Vek_SquMatrix* vek_blas_spr(Vek_SquMatrix* s, const Vek_Vector* x, double alpha) { return vg::blas_spr(s, x, alpha); }
Vek_SquMatrix* vek_symmat_rank1_update(Vek_SquMatrix* s, const Vek_Vector* x, double alpha) {
    return vek_blas_spr(s, x, alpha);
}
Vek_Vector* vek_blas_scal(Vek_Vector* x, double a) { return vg::blas_scal(x, a); }
Vek_Matrix* vek_blas_gemm(Vek_Matrix* c, double alpha, const Vek_Matrix* a, int flag_a, const Vek_Matrix* b, int flag_b,
                          double beta) {
    return vg::blas_gemm(c, alpha, a, flag_a, b, flag_b, beta);
}
