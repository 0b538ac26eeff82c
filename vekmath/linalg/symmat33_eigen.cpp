// The 3x3 symmetric eigen-decomposition over the general solver, on blocks local to the call.
#include "vekmath/linalg/symmat33_eigen.h"

#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/squmat.h"

namespace {
// Wraps local arrays as general matrix records, fills the symmetric one from the six distinct
// elements, runs the general solver with sorting on, and copies the results out once every step
// has succeeded.
const char* const kModule = "linalg\\3x3matrix_eigsym";
const char* const kName = "vek_symmat33_eigen";
} // namespace

int vek_symmat33_eigen(const Vek_SquMatrix33* a, Vek_Vector3* values, Vek_Matrix33* vectors) {
    double s_block[6], w_block[3], z_block[9];
    Vek_SquMatrix s{}, w{};
    Vek_Matrix z{};
    // The packed block needs 3 * 4 / 2 = 6 elements. Without `vectors`, z is neither formed nor
    // passed on.
    const bool local_ok = vek_symmat_form_gen(&s, 3, s_block, 6) && vek_diagmat_form_gen(&w, 3, w_block, 3) &&
                          (!vectors || vek_mat_form_gen(&z, 3, 3, z_block, 9));
    if (!local_ok || !vek_symmat_fill_va(&s, 3, a->xx, a->yx, a->yy, a->zx, a->zy, a->zz) ||
        !vek_symmat_eigen(&s, &w, vectors ? &z : nullptr, 1, nullptr, 0)) {
        vek_err_pass(kName, kModule, __LINE__);
        return 0;
    }
    // Nothing is written to the caller's records before this point, so a failure leaves them
    // unchanged.
    values->x = w_block[0];
    values->y = w_block[1];
    values->z = w_block[2];
    if (vectors) {
        // z_block is column-major: (i, j) at i + 3j.
        *vectors = Vek_Matrix33{z_block[0], z_block[3], z_block[6], z_block[1], z_block[4],
                                z_block[7], z_block[2], z_block[5], z_block[8]};
    }
    return 1;
}
