// The constrained solve of the pseudo-inverse solver: C X = D met by a null-space method, with the constraint's
// part at the solution's held scales or, where those would leave the range, at scales of its own.
#include "vekmath/linalg/pseudo_inverse_detail.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/mat_lq.h"
#include "vekmath/linalg/squmat.h"

namespace vek_pinv {
namespace {

struct ReleaseBlock { void operator()(void* b) const { vek_release(b); } };
using IntBlock = std::unique_ptr<int, ReleaseBlock>;

// A block of `count` ints; without memory VEK_ERR_NO_MEMORY is registered (with its byte count), as every other
// allocation of the solve registers it.
IntBlock int_block(uint32_t count, int line) {
    const size_t bytes = sizeof(int) * size_t(count);
    IntBlock block(static_cast<int*>(vek_alloc(bytes)));
    if (!block) vek_err_raise(kConstrained, VEK_ERR_NO_MEMORY, kModule, line, "", int(bytes));
    return block;
}

// The bound on N Q1' Y in a constrained solve that joins Y to R: the products keep within LAPACK's
// [2^-969, 2^969], clear of overflow and of the subnormal range.
const int kProductBound = 969;

// A row of C whose largest element lies in [2^-kRowNear, 2^kRowNear) is factored as it is. Any other is brought,
// with its row of D (inside the scale its columns are held at, below), to a largest element in [0.5, 1) by a power
// of two, which leaves the solution exactly as it was: L_C^-1 D then runs near the solution's scale, where rows far
// from 1 overflowed or underflowed on the way.
const int kRowNear = 4;

// The power of two that brings row i of C near 1, or 0 where it is near 1 already (or zero); C is finite.
int row_scale(const Vek_Matrix* c, uint32_t i) {
    double largest = 0.0;
    for (uint32_t j = 0; j < c->cols; ++j) {
        const double v = std::fabs(c->data[i + uint64_t(j) * c->rows]);
        largest = v > largest ? v : largest;
    }
    if (largest == 0.0 || (largest >= std::ldexp(1.0, -kRowNear) && largest < std::ldexp(1.0, kRowNear))) return 0;
    return -exponent_of(largest);
}

// Each column j of D goes with its rows, brought near 1 or not, at 2^-held(j) of its value: held(j) is 0 unless
// an element of the column would lie beyond 2^kProductBound, and then the least power that keeps it there. A row
// raised takes its value up with it, and a value near the top of the range would pass the largest double though
// Y = L_C^-1 D does not (Y is about the value over the row's norm, and the row's norm may be below 1); the held
// column keeps D and Y finite with room for L_C^-1 to grow them. Y's column j is 2^held(j) times the one worked
// out, and the solve takes it at that scale. Returns whether every held(j) is 0.
bool hold_value_columns(const Vek_Matrix* c, const Vek_Matrix* d, int* held) {
    for (uint32_t j = 0; j < d->cols; ++j) held[j] = INT_MIN;
    for (uint32_t i = 0; i < c->rows; ++i) {
        const int k = row_scale(c, i);
        for (uint32_t j = 0; j < d->cols; ++j) {
            const double v = d->data[i + uint64_t(j) * d->rows];
            if (v != 0.0 && exponent_of(v) + k > held[j]) held[j] = exponent_of(v) + k;
        }
    }
    bool none = true;
    for (uint32_t j = 0; j < d->cols; ++j) {
        held[j] = held[j] > kProductBound ? held[j] - kProductBound : 0;
        none = none && held[j] == 0;
    }
    return none;
}

// C = L_C Q1 into lc and q, and Y = L_C^-1 D, returned, its column j at 2^-held(j) of its value (held has an entry
// for each column of D). Where a row of C is far from 1 or a column of D is held lower, C is factored in Q's own
// block and Y solved in a copy of D, the rows of both brought near 1 first and D's columns held. Null, with an
// error registered, on failure.
Vek_Matrix* factor_constraint(const Vek_PseudoInverse* p, Vek_SquMatrix* lc, Vek_Matrix* q, int* held) {
    const Vek_Matrix* c = p->constraint;
    const Vek_Matrix* d = p->constraint_values;
    bool as_given = hold_value_columns(c, d, held);
    for (uint32_t i = 0; as_given && i < c->rows; ++i) as_given = row_scale(c, i) == 0;
    if (as_given) return vek_mat_lq(c, lc, q, nullptr, 0) ? lc->funcs->rmult(lc, 0, 1, d, 0, nullptr) : nullptr;
    MatHold y(vek_mat_copy_q(c, q) ? vek_mat_copy_q(d, nullptr) : nullptr);
    if (!y) return nullptr;
    for (uint32_t i = 0; i < c->rows; ++i) {
        const int k = row_scale(c, i);
        for (uint32_t j = 0; k != 0 && j < q->cols; ++j) scale_block(&q->data[i + uint64_t(j) * q->rows], 1, k);
        for (uint32_t j = 0; j < y->cols; ++j)
            if (k != held[j]) scale_block(&y->data[i + uint64_t(j) * y->rows], 1, k - held[j]);
    }
    if (!vek_mat_lq(q, lc, q, nullptr, 0) || !lc->funcs->rmult(lc, 0, 1, y.get(), 0, y.get())) return nullptr;
    return y.release();
}

// The parts of the null-space method that every right side shares: C = L_C Q1, Q2 the rest of the orthogonal
// factor, M = N Q2' and L_S the Cholesky factor of Q2 N Q2'.
struct NullSpace {
    MatHold q1, q2, m;
    SquHold ls;
};

// t = (Q2 N Q2')^-1 t in place, then x = Q2' t.
bool through_null_space(const NullSpace& ns, Vek_Matrix* t, Vek_Matrix* x) {
    const Vek_SquMatrix* ls = ns.ls.get();
    return ls->funcs->rmult(ls, 0, 1, t, 0, t) && ls->funcs->rmult(ls, 1, 1, t, 0, t) &&
           vek_mat_rmult_gen(ns.q2.get(), 1, t, 0, x);
}

// x = Q1' Y + Q2' (Q2 N Q2')^-1 Q2 (R - N Q1' Y), with R and Y at one scale.
bool joint_solution(const NullSpace& ns, const Vek_Matrix* right, const Vek_Matrix* y, Vek_Matrix* x) {
    MatHold t1(vek_mat_rmult_gen(ns.q2.get(), 0, right, 0, nullptr));
    MatHold t2(t1 ? vek_mat_rmult_gen(ns.q1.get(), 1, y, 0, nullptr) : nullptr);
    MatHold t3(t2 ? vek_mat_rmult_gen(ns.m.get(), 1, t2.get(), 0, nullptr) : nullptr);
    return t3 && vek_mat_sub_gen(t1.get(), 0, t3.get(), 0, t1.get()) && through_null_space(ns, t1.get(), x) &&
           vek_mat_add_gen(x, 0, t2.get(), 0, x);
}

// The same in two parts, for R and Y at scales of their own: x = Q2' (Q2 N Q2')^-1 Q2 R, and
// x_y = Q1' Y - Q2' (Q2 N Q2')^-1 Q2 N Q1' Y.
bool right_part(const NullSpace& ns, const Vek_Matrix* right, Vek_Matrix* x) {
    MatHold t1(vek_mat_rmult_gen(ns.q2.get(), 0, right, 0, nullptr));
    return t1 && through_null_space(ns, t1.get(), x);
}
bool constraint_part(const NullSpace& ns, const Vek_Matrix* y, Vek_Matrix* x_y) {
    MatHold t2(vek_mat_rmult_gen(ns.q1.get(), 1, y, 0, nullptr));
    MatHold t3(t2 ? vek_mat_rmult_gen(ns.m.get(), 1, t2.get(), 0, nullptr) : nullptr);
    return t3 && through_null_space(ns, t3.get(), x_y) && vek_mat_sub_gen(t2.get(), 0, x_y, 0, x_y);
}

// Y joins R at each column's solution scale where the held Y and N Q1' Y stay within their bounds there. Y is
// L_C^-1 D, so its scale owes nothing to the one chosen from the equations; its column j is 2^held(j) times y's.
bool y_joins_right(const Vek_PseudoInverse* p, const Vek_Matrix* y, const int* held) {
    const double ln = largest_magnitude(p->normal.data, uint64_t(p->normal.size) * (p->normal.size + 1) / 2);
    const int en = exponent_of(ln);
    for (uint32_t j = 0; j < y->cols; ++j) {
        const double ly = largest_magnitude(y->data + uint64_t(j) * y->rows, y->rows);
        if (!(ly > 0.0)) continue; // zero, or not finite: that fails at any scale
        const int at = exponent_of(ly) + held[j] + solution_exponent(p, j);
        if (std::abs(at) > kContributionBound || std::abs(en + at) > kProductBound) return false;
    }
    return true;
}

// x = 2^kx x + 2^ky y, each element summed at its larger part's scale, so that neither part overflows or
// underflows on the way where the sum is a double.
void sum_at_common_scale(double* x, int kx, const double* y, int ky, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const int ex = x[i] != 0.0 ? kx + exponent_of(x[i]) : INT_MIN;
        const int ey = y[i] != 0.0 ? ky + exponent_of(y[i]) : INT_MIN;
        const int top = ex > ey ? ex : ey;
        if (top != INT_MIN) x[i] = std::ldexp(std::ldexp(x[i], kx - top) + std::ldexp(y[i], ky - top), top);
    }
}

// The two parts apart: each column of Y brought near 1 by its own power of two, and summed with R's part at
// that column of the solution's own scale (Y's column j is 2^held(j) times y's).
bool solve_apart(Vek_PseudoInverse* p, const NullSpace& ns, Vek_Matrix* y, const int* held) {
    const uint32_t m = y->cols;
    const IntBlock ey = int_block(m, __LINE__);
    MatHold x_y(ey ? vek_mat_form_gen(nullptr, p->normal.size, m, nullptr, 0) : nullptr);
    if (!x_y) return false;
    for (uint32_t j = 0; j < m; ++j) {
        double* yj = column(y, j);
        const double ly = largest_magnitude(yj, y->rows);
        ey.get()[j] = ly > 0.0 ? exponent_of(ly) : 0;
        scale_block(yj, y->rows, -ey.get()[j]);
    }
    if (!constraint_part(ns, y, x_y.get()) || !right_part(ns, &p->right, &p->solution)) return false;
    for (uint32_t j = 0; j < m; ++j)
        sum_at_common_scale(column(&p->solution, j), -solution_exponent(p, j), column(x_y.get(), j),
                            ey.get()[j] + held[j], p->solution.rows);
    return true;
}

int constrained_not_finite(int line) {
    vek_err_raise(kConstrained, VEK_ERR_FAILURE, kModule, line, "solution not finite");
    return 0;
}

} // namespace

// X = Q1' Y + Q2' (Q2 N Q2')^-1 Q2 (R - N Q1' Y), with C = L_C Q1 and Y = L_C^-1 D, the rows of C and D far from 1
// brought near it first and a column of D near the top of the range held lower. Y joins R at the solution's held
// scales where that keeps every product in range; otherwise the two parts are solved at their own scales and
// summed at the solution's. C or D holding NaN or an infinity has no solution.
int solve_constrained(Vek_PseudoInverse* p) {
    if (!std::isfinite(largest_magnitude(p->constraint->data, count_of(p->constraint))) ||
        !std::isfinite(largest_magnitude(p->constraint_values->data, count_of(p->constraint_values))))
        return constrained_not_finite(__LINE__);
    const uint32_t n = p->normal.size, c = p->constraint->rows;
    const Vek_SquMatrix* normal = &p->normal;
    const IntBlock held = int_block(p->constraint_values->cols, __LINE__);
    MatHold q(held ? vek_mat_form_gen(nullptr, n, n, nullptr, 0) : nullptr);
    SquHold lc(q ? vek_ltmat_form_gen(nullptr, c, nullptr, 0) : nullptr);
    MatHold y(lc ? factor_constraint(p, lc.get(), q.get(), held.get()) : nullptr);
    if (!y) {
        vek_err_pass(kConstrained, kModule, __LINE__);
        return 0;
    }
    NullSpace ns;
    ns.q1.reset(vek_mat_extract_q(q.get(), 0, 0, c, n, nullptr));
    ns.q2.reset(ns.q1 ? vek_mat_extract_q(q.get(), c, 0, n - c, n, nullptr) : nullptr);
    ns.m.reset(ns.q2 ? vek_mat_form_gen(nullptr, n, n - c, nullptr, 0) : nullptr);
    ns.ls.reset(ns.m ? normal->funcs->lrmult(normal, ns.q2.get(), 0, ns.m.get(), nullptr) : nullptr);
    if (!ns.ls || !ns.ls->funcs->cholesky(ns.ls.get(), ns.ls.get(), nullptr)) {
        vek_err_pass(kConstrained, kModule, __LINE__);
        return 0;
    }
    bool solved, finite;
    if (y_joins_right(p, y.get(), held.get())) {
        for (uint32_t j = 0; j < y->cols; ++j) {
            const int k = solution_exponent(p, j) + held.get()[j];
            if (k != 0) scale_block(column(y.get(), j), y->rows, k);
        }
        solved = joint_solution(ns, &p->right, y.get(), &p->solution);
        finite = solved && restore_solution(p);
    } else {
        solved = solve_apart(p, ns, y.get(), held.get());
        finite = solved && solution_finite(p);
    }
    if (!solved) {
        vek_err_pass(kConstrained, kModule, __LINE__);
        return 0;
    }
    if (!finite) return constrained_not_finite(__LINE__);
    return 1;
}

} // namespace vek_pinv
