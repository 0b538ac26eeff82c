// The LQ decomposition over the factorisation wrappers: tau lies at the front of the work block and the
// reflections' workspace behind it.
#include "vekmath/linalg/mat_lq.h"

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/clapack_wrappers.h"
#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/squmat.h"
#include "vekmath/linalg/vec_gen.h"

namespace {
const char* const kModule = "linalg\\mat_lq";
const char* const kName = "vek_mat_lq";

int factor(const Vek_Matrix* a, Vek_SquMatrix* l, Vek_Matrix* q, double* work, int work_length) {
    const uint32_t r = a->rows;
    Vek_Vector tau{};
    if (!vek_mat_copy_q(a, q) || !vek_vec_form_gen(&tau, r, work, r)) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    const int rest = work_length - int(r);
    if (!vek_clapack_gelqf(q, &tau, work + r, rest)) {
        vek_err_pass(kName, kModule, __LINE__, "LQ decomposition failed");
        return 0;
    }
    if (l) {
        if (!vek_ltmat_set_size(l, r)) {
            vek_err_pass(kName, kModule, __LINE__);
            return 0;
        }
        for (uint32_t i = 0; i < r; ++i)
            for (uint32_t j = 0; j <= i; ++j) l->funcs->set_el(l, i, j, q->data[i + uint64_t(j) * r]);
    }
    if (!vek_clapack_orglq(q, &tau, work + r, rest)) {
        vek_err_pass(kName, kModule, __LINE__, "extracting orthogonal factor failed");
        return 0;
    }
    return 1;
}
} // namespace

int vek_mat_lq(const Vek_Matrix* a, Vek_SquMatrix* l, Vek_Matrix* q, double* work, int work_length) {
    if (!a || !q) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "no matrix");
        return 0;
    }
    // More rows than columns has no LQ form here; refuse before Q or L is touched.
    if (a->rows > a->cols) {
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "more rows than columns");
        return 0;
    }
    const uint64_t needed = uint64_t(a->rows) + (a->cols > 1 ? a->cols : 1);
    if (work) {
        // tau is laid on the block before any check of the wrappers could catch a short one.
        if (work_length < 0 || uint64_t(work_length) < needed) {
            vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "workspace too short");
            return 0;
        }
        return factor(a, l, q, work, work_length);
    }
    if (needed > uint64_t(INT32_MAX)) {
        vek_err_raise(kName, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "requested size too big");
        return 0;
    }
    double* block = static_cast<double*>(vek_alloc(size_t(needed) * sizeof(double)));
    if (!block) {
        vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(needed));
        return 0;
    }
    const int ok = factor(a, l, q, block, int(needed));
    vek_release(block);
    return ok;
}
