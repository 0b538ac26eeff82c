// The general records' entry points of one precision under one set of names, so that a test case runs over
// the double and the float twins alike.
#pragma once

#include "general_test_support.h"
#include "vekmath/linalg/clapack_wrappers_f.h"
#include "vekmath/linalg/matf_gen.h"
#include "vekmath/linalg/squmatf.h"
#include "vekmath/linalg/vecf_gen.h"

namespace general_test {

// Records are formed filled with a constant (an empty one has no block) and released by the owners below.
template <class T> struct Twin;
// T is the element type, t the suffix of the record types and f the letter inside the function
// names. Each wrapper only forwards, so a test reaches both precisions by changing T alone. In mat
// the count is widened to 64 bits before multiplying, because rows * cols in uint32_t could wrap:
// 65536 x 65536 would give 0 and fill nothing. In of_kind every kind without its own case ends in
// the upper triangular form. A line comment inside the body would swallow the rest of the macro,
// as the backslashes join the lines first.
#define GENERAL_TEST_TWIN(T, t, f)                                                                            \
    template <> struct Twin<T> {                                                                              \
        typedef Vek_Matrix##t Mat;                                                                            \
        typedef Vek_Vector##t Vec;                                                                            \
        typedef Vek_SquMatrix##t Squ;                                                                         \
        static Mat* mat(uint32_t rows, uint32_t cols, T value) {                                              \
            Mat* m = vek_mat##f##_form_gen(nullptr, rows, cols, nullptr, 0);                                  \
            for (uint64_t k = 0; k < uint64_t(rows) * cols; ++k) m->data[k] = value;                          \
            return m;                                                                                         \
        }                                                                                                     \
        static Vec* vec(uint32_t rows, T value) {                                                             \
            Vec* v = vek_vec##f##_form_gen(nullptr, rows, nullptr, 0);                                        \
            for (uint32_t k = 0; k < rows; ++k) v->data[k] = value;                                           \
            return v;                                                                                         \
        }                                                                                                     \
        static Squ* symmetric(uint32_t n) { return vek_symmat##f##_form_gen(nullptr, n, nullptr, 0); }        \
        static Squ* diagonal() { return vek_diagmat##f##_form_gen(nullptr, 0, nullptr, 0); }                  \
        static Squ* of_kind(Vek_SquMatrixType kind, uint32_t n) {                                             \
            switch (kind) {                                                                                   \
            case VEK_SYMMETRIC_MATRIX: return vek_symmat##f##_form_gen(nullptr, n, nullptr, 0);               \
            case VEK_DIAGONAL_MATRIX: return vek_diagmat##f##_form_gen(nullptr, n, nullptr, 0);               \
            case VEK_SCALED_IDENTITY_MATRIX: return vek_scalImat##f##_form_gen(nullptr, n, nullptr, 0);       \
            case VEK_LOWER_TRI_MATRIX: return vek_ltmat##f##_form_gen(nullptr, n, nullptr, 0);                \
            default: return vek_utmat##f##_form_gen(nullptr, n, nullptr, 0);                                 \
            }                                                                                                 \
        }                                                                                                     \
        static int geqrf(Mat* a, Vec* tau, T* work) { return vek_clapack##f##_geqrf(a, tau, work, 0); }       \
        static int gelqf(Mat* a, Vec* tau, T* work) { return vek_clapack##f##_gelqf(a, tau, work, 0); }       \
        static int orgqr(Mat* a, const Vec* tau, T* work, int length) {                                       \
            return vek_clapack##f##_orgqr(a, tau, work, length);                                              \
        }                                                                                                     \
        static int orglq(Mat* a, const Vec* tau, T* work, int length) {                                       \
            return vek_clapack##f##_orglq(a, tau, work, length);                                              \
        }                                                                                                     \
        static Vec* multv(const Mat* a, int flag, const Vec* x) {                                             \
            return vek_mat##f##_multv_gen(a, flag, x, nullptr);                                               \
        }                                                                                                     \
        static Vec* gemv(Vec* y, T alpha, const Mat* a, int flag, const Vec* x, T beta) {                     \
            return vek_blas##f##_gemv(y, alpha, a, flag, x, beta);                                            \
        }                                                                                                     \
        static Mat* ger(Mat* a, const Vec* x, const Vec* y, T alpha) {                                        \
            return vek_blas##f##_ger(a, x, y, alpha);                                                         \
        }                                                                                                     \
        static Mat* gemm(Mat* c, T alpha, const Mat* a, int fa, const Mat* b, int fb, T beta) {               \
            return vek_blas##f##_gemm(c, alpha, a, fa, b, fb, beta);                                          \
        }                                                                                                     \
        static int gesv(Mat* a, Mat* b, int* pivots) { return vek_clapack##f##_gesv(a, b, pivots); }          \
        static int eigen(const Squ* s, Squ* w, Mat* e, int sort) {                                            \
            return vek_symmat##f##_eigen(s, w, e, sort);                                                      \
        }                                                                                                     \
        static void release(Mat* m) { vek_mat##f##_free(m); }                                                 \
        static void release(Vec* v) { vek_vec##f##_free(v); }                                                 \
        static void release(Squ* s) { vek_squmat_free(s); }                                                   \
    };
// Empty arguments paste to nothing, so double gets Vek_Matrix and vek_mat_form_gen, while float
// gets Vek_Matrix_f and vek_matf_form_gen. These are full specializations, not templates, so every
// member is compiled even if no test calls it: a wrapper added to the macro needs its library
// function in both precisions, named by the same pattern. The exception is vek_squmat_free, which
// is written without the letter and serves both. Any other T fails to compile, because the primary
// template is declared but never defined.
GENERAL_TEST_TWIN(double, , )
GENERAL_TEST_TWIN(float, _f, f)
#undef GENERAL_TEST_TWIN

template <class T> struct TwinFree {
    // The call operator is a template so that one deleter serves all three record types: the
    // pointer's type selects the release overload, and T selects the precision. unique_ptr does
    // not call it for a null pointer, so an owner holding a failed form's null result releases
    // nothing.
    template <class R> void operator()(R* r) const { Twin<T>::release(r); }
};
// Owner for what Twin<T>::mat returns; the wrappers themselves take plain pointers, so tests pass
// get(). T has to be written out, as in TwinMat<float>, because it cannot be deduced from the
// nested Mat type. Give each record a single owner: wrapping a pointer that another owner already
// holds would release it twice.
template <class T> using TwinMat = std::unique_ptr<typename Twin<T>::Mat, TwinFree<T>>;
// The same for vectors: TwinVec<float> holds a Vek_Vector_f and ends in vek_vecf_free,
// TwinVec<double> in vek_vec_free.
template <class T> using TwinVec = std::unique_ptr<typename Twin<T>::Vec, TwinFree<T>>;
// One owner covers symmetric, diagonal, scaled identity and triangular records, since symmetric,
// diagonal and of_kind all return the same Squ type and share one release function.
template <class T> using TwinSqu = std::unique_ptr<typename Twin<T>::Squ, TwinFree<T>>;

} // namespace general_test
