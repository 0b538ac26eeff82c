// The incremental pseudo-inverse solver over the double general and packed square matrices: the sums held at
// their scales, the unconstrained solves (Cholesky, truncated eigen-decomposition) and the entry points.
#include "vekmath/linalg/pseudo_inverse.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/linalg/clapack_wrappers.h"
#include "vekmath/linalg/mat_gen.h"
#include "vekmath/linalg/pseudo_inverse_detail.h"
#include "vekmath/linalg/squmat.h"
#include "vekmath/linalg/vec_gen.h"

namespace vek_pinv {
namespace {

const char* const kUnconstrained = "pseudoinv_solve_no_constraint";

void release_constraint_and_eigen(Vek_PseudoInverse* p) {
    vek_vec_free(p->null_vector);
    vek_mat_free(p->eigenvectors);
    vek_mat_free(p->constraint);
    vek_mat_free(p->constraint_values);
    p->null_vector = nullptr;
    p->eigenvectors = nullptr;
    p->constraint = nullptr;
    p->constraint_values = nullptr;
    p->null_space_dim = 0;
    p->threshold = 0.0;
    p->extra_null_space_dim = 0;
}

void release_members(Vek_PseudoInverse* p) {
    release_constraint_and_eigen(p);
    vek_release(p->later_right_exponents);
    p->later_right_exponents = nullptr;
    p->later_right_capacity = 0;
    vek_vec_free(&p->right_row);
    vek_vec_free(&p->left_row);
    vek_mat_free(&p->solution);
    vek_squmat_free(&p->factor);
    vek_mat_free(&p->right);
    vek_squmat_free(&p->normal);
}

// Column j of R's held exponent and its flag.
struct ColumnScale {
    int* exponent;
    int* set;
};
ColumnScale right_scale(Vek_PseudoInverse* p, uint32_t j) {
    if (j == 0) return {&p->right_exponent, &p->right_exponent_set};
    Vek_HeldExponent* held = &p->later_right_exponents[j - 1];
    return {&held->exponent, &held->set};
}
int right_exponent_of(const Vek_PseudoInverse* p, uint32_t j) {
    return j == 0 ? p->right_exponent : p->later_right_exponents[j - 1].exponent;
}

// A sum is held at 2^(power k) times its value; a share of about 2^c enters it. The first share sets k when it
// lies outside [2^-bound, 2^bound], to bring it near 1; a later share beyond the bound at the k held lowers k,
// only as far as the bound, so that the smaller shares held keep what they can. Returns the power of two the
// held sum must be multiplied by (0: none).
int hold_share(int c, int power, int* k, int* set) {
    if (!*set) {
        *k = c < -kContributionBound || c > kContributionBound ? -c / power : 0;
        *set = 1;
        return 0;
    }
    if (c + power * *k <= kContributionBound) return 0;
    const int drop = (c + power * *k - kContributionBound + power - 1) / power;
    *k -= drop;
    return -power * drop;
}


// Adds w a a' to N at N's held scale 2^(2 equation_exponent): a enters times 2^equation_exponent. largest
// is max|a| (NaN when a is not finite).
bool add_to_normal(Vek_PseudoInverse* p, double weight, double largest) {
    Vek_Vector* a = &p->left_row;
    if (largest > 0.0 && weight != 0.0 && std::isfinite(weight)) {
        const int change = hold_share(2 * exponent_of(largest) + exponent_of(weight), 2, &p->equation_exponent,
                                      &p->equation_exponent_set);
        if (change != 0) scale_block(p->normal.data, uint64_t(p->normal.size) * (p->normal.size + 1) / 2, change);
    }
    if (p->equation_exponent != 0) scale_block(a->data, a->rows, p->equation_exponent);
    return vek_symmat_rank1_update(&p->normal, a, weight) != nullptr;
}

// Sets or lowers the exponent of each column of R for its share, of about 2^(eaw + exponent of b(j)), and
// brings the column to it. Returns whether every column is then held at scale 0.
bool hold_columns(Vek_PseudoInverse* p, int eaw) {
    const Vek_Vector* b = &p->right_row;
    bool held_at_zero = true;
    for (uint32_t j = 0; j < b->rows; ++j) {
        const ColumnScale scale = right_scale(p, j);
        if (b->data[j] != 0.0) {
            const int change = hold_share(eaw + exponent_of(b->data[j]), 1, scale.exponent, scale.set);
            if (change != 0) scale_block(column(&p->right, j), p->right.rows, change);
        }
        held_at_zero = held_at_zero && *scale.exponent == 0;
    }
    return held_at_zero;
}

// Adds w a b' to R, each column j at its own held scale 2^k(j) (la is max|a|, lb max|b|; finite: w, a and b all
// are), chosen from that column's shares alone as dgelss scales B by its own norm: column j of a solution is
// then held at 2^(k(j) - 2 equation_exponent) and fails only where it passes the largest double itself. Where a
// column is held away from scale 0, or w b' would leave the normal range, the share is formed as
// (2^s a)(2^(k(j) - s) w b(j)): a raised until its largest element reaches [0.5, 1) (never lowered, so it is
// given back exactly) and each w b(j) formed from the mantissas, so that no factor overflows or underflows on
// the way.
bool add_to_right(Vek_PseudoInverse* p, double weight, double la, double lb, bool finite) {
    Vek_Vector* a = &p->left_row;
    Vek_Vector* b = &p->right_row;
    if (!finite)
        return vek_mat_rank1_update(&p->right, a, b, weight) != nullptr; // the solve fails on the note
    if (la == 0.0 || lb == 0.0 || weight == 0.0) return true;          // a share of zero
    const int ea = exponent_of(la), eb = exponent_of(lb), ew = exponent_of(weight);
    // The largest share bounds every column's, so the columns look at their own shares only where one is not
    // yet set or could pass the bound.
    const int largest_share = ea + eb + ew;
    bool settled = true;
    int held_at = 0;
    for (uint32_t j = 0; j < b->rows; ++j) {
        const ColumnScale scale = right_scale(p, j);
        settled = settled && *scale.set && largest_share + *scale.exponent <= kContributionBound;
        held_at |= *scale.exponent;
    }
    const bool held_at_zero = settled ? held_at == 0 : hold_columns(p, ea + ew);
    if (held_at_zero && std::abs(ew + eb) <= 1000) return vek_mat_rank1_update(&p->right, a, b, weight) != nullptr;
    const int s = ea > 0 ? 0 : -ea;
    const double wm = std::ldexp(weight, -ew);
    for (uint32_t j = 0; j < b->rows; ++j) {
        int ej = 0;
        const double bm = std::frexp(b->data[j], &ej);
        b->data[j] = std::ldexp(wm * bm, ej + ew + right_exponent_of(p, j) - s);
    }
    scale_block(a->data, a->rows, s);
    const bool added = vek_mat_rank1_update(&p->right, a, b, 1.0) != nullptr;
    scale_block(a->data, a->rows, -s);
    return added;
}

// Reads a and b from the argument list and adds w a b' to R and w a a' to N, each at its held scale (R
// first: it takes a as given). A value that is not finite is noted from the equation itself: the rank-one
// updates skip zero elements, so it need not reach N or R.
int update(Vek_PseudoInverse* p, double weight, va_list* list, const char* name) {
    for (uint32_t i = 0; i < p->left_row.rows; ++i) p->left_row.data[i] = va_arg(*list, double);
    for (uint32_t i = 0; i < p->right_row.rows; ++i) p->right_row.data[i] = va_arg(*list, double);
    const double largest = largest_magnitude(p->left_row.data, p->left_row.rows);
    const double largest_right = largest_magnitude(p->right_row.data, p->right_row.rows);
    const bool finite = std::isfinite(weight) && std::isfinite(largest) && std::isfinite(largest_right);
    if (!finite) p->equation_not_finite = 1;
    if (!add_to_right(p, weight, largest, largest_right, finite) || !add_to_normal(p, weight, largest)) {
        vek_err_pass(name, kModule, __LINE__);
        return 0;
    }
    return 1;
}

// A numerical failure of the unconstrained solution: through the code pointer, or registered.
int numerical_failure(int* code, int value, int line) {
    if (code) *code = value;
    else vek_err_raise(kUnconstrained, value, kModule, line);
    return 0;
}

} // namespace

// Column j of X solved from the held N and R is that column times 2^(its R exponent - 2 equation_exponent).
int solution_exponent(const Vek_PseudoInverse* p, uint32_t j) {
    return right_exponent_of(p, j) - 2 * p->equation_exponent;
}

bool solution_finite(const Vek_PseudoInverse* p) {
    const uint64_t count = count_of(&p->solution);
    for (uint64_t i = 0; i < count; ++i)
        if (!std::isfinite(p->solution.data[i])) return false;
    return true;
}

// X from the held scales back to its own; false when an element is not finite.
bool restore_solution(Vek_PseudoInverse* p) {
    for (uint32_t j = 0; j < p->solution.cols; ++j) {
        const int k = solution_exponent(p, j);
        if (k != 0) scale_block(column(&p->solution, j), p->solution.rows, -k);
    }
    return solution_finite(p);
}

namespace {

int solve_fast(Vek_PseudoInverse* p, int* code) {
    const Vek_SquMatrix* n = &p->normal;
    Vek_SquMatrix* l = &p->factor;
    if (!n->funcs->cholesky(n, l, code) || !l->funcs->rmult(l, 0, 1, &p->right, 0, &p->solution) ||
        !l->funcs->rmult(l, 1, 1, &p->solution, 0, &p->solution)) {
        if (code) *code = VEK_ERR_FAILURE;
        else vek_err_pass(kUnconstrained, kModule, __LINE__);
        return 0;
    }
    if (!restore_solution(p)) return numerical_failure(code, VEK_ERR_ILL_CONDITIONED, __LINE__);
    return 1;
}

int solve_eigen(Vek_PseudoInverse* p, int* code) {
    const uint32_t n = p->normal.size;
    const int k0 = p->null_space_dim, k1 = p->extra_null_space_dim;
    // W(k0 + k1) must exist.
    if (k0 < 0 || k1 < 0 || int64_t(k0) + k1 >= int64_t(n)) {
        vek_err_raise(kUnconstrained, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__,
                      "null-space dimensions out of range");
        return 0;
    }
    if (!p->eigenvectors) p->eigenvectors = vek_mat_form_gen(nullptr, n, n, nullptr, 0);
    else if (!vek_mat_set_dims(p->eigenvectors, n, n)) {
        vek_err_pass(kUnconstrained, kModule, __LINE__);
        return 0;
    }
    Vek_Matrix* v = p->eigenvectors;
    SquHold w(vek_diagmat_form_gen(nullptr, n, nullptr, 0));
    MatHold work(vek_mat_form_gen(nullptr, 3 * n, 1, nullptr, 0));
    SquHold s(p->normal.funcs->copy(&p->normal, nullptr));
    if (!v || !w || !work || !s || !vek_symmat_eigen(s.get(), w.get(), v, 1, work->data, int(3 * n))) {
        vek_err_pass(kUnconstrained, kModule, __LINE__);
        return 0;
    }
    double* values = w->data;
    for (int i = 0; i < k0; ++i) values[i] = 0.0;
    const double floor = p->threshold * values[n - 1];
    if (values[k0 + k1] < floor) return numerical_failure(code, VEK_ERR_ILL_CONDITIONED, __LINE__);
    int kept = k0;
    for (int i = 0; i < k1 && values[k0 + i] < floor; ++i) values[kept++] = 0.0;
    for (uint32_t i = uint32_t(kept); i < n; ++i) {
        if (values[i] == 0.0) return numerical_failure(code, VEK_ERR_DIVISION_BY_ZERO, __LINE__);
        values[i] = 1.0 / values[i];
    }
    if (!w->funcs->lrmult(w.get(), v, 0, work.get(), s.get()) ||
        !s->funcs->rmult(s.get(), 0, 0, &p->right, 0, &p->solution)) {
        vek_err_pass(kUnconstrained, kModule, __LINE__);
        return 0;
    }
    if (!restore_solution(p)) return numerical_failure(code, VEK_ERR_ILL_CONDITIONED, __LINE__);
    return 1;
}

// A system holding an equation that is not finite has no solution, on either path.
int refuse_not_finite(Vek_PseudoInverse* p, int* code) {
    if (!p->constraint) return numerical_failure(code, VEK_ERR_ILL_CONDITIONED, __LINE__);
    vek_err_raise(kConstrained, VEK_ERR_FAILURE, kModule, __LINE__, "equation not finite");
    return 0;
}

} // namespace

} // namespace vek_pinv

using namespace vek_pinv;

Vek_PseudoInverse* vek_pseudoinv_form(Vek_PseudoInverse* p, uint32_t n, uint32_t m) {
    const char* name = "vek_pseudoinv_form";
    const int record_owned = p == nullptr;
    if (!p) {
        p = static_cast<Vek_PseudoInverse*>(vek_alloc(sizeof(Vek_PseudoInverse)));
        if (!p) {
            vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(sizeof(Vek_PseudoInverse)));
            return nullptr;
        }
    }
    *p = Vek_PseudoInverse{};
    p->record_owned = record_owned;
    const bool formed = vek_symmat_form_gen(&p->normal, n, nullptr, 0) &&
                        vek_mat_form_gen(&p->right, n, m, nullptr, 0) &&
                        vek_ltmat_form_gen(&p->factor, n, nullptr, 0) &&
                        vek_mat_form_gen(&p->solution, n, m, nullptr, 0) &&
                        vek_vec_form_gen(&p->left_row, n, nullptr, 0) &&
                        vek_vec_form_gen(&p->right_row, m, nullptr, 0);
    if (!formed || !vek_pseudoinv_reset(p, n, m)) {
        vek_err_pass(name, kModule, __LINE__);
        vek_pseudoinv_free(p);
        return nullptr;
    }
    return p;
}

void vek_pseudoinv_free(Vek_PseudoInverse* p) {
    if (!p) return;
    release_members(p);
    if (p->record_owned) vek_release(p);
}

int vek_pseudoinv_reset(Vek_PseudoInverse* p, uint32_t n, uint32_t m) {
    const char* name = "vek_pseudoinv_reset";
    // The later columns' exponents only ever grow in room, so that they cover R whatever a failed reset left.
    const uint32_t later = m > 1 ? m - 1 : 0;
    if (later > p->later_right_capacity) {
        const size_t bytes = sizeof(Vek_HeldExponent) * size_t(later);
        void* grown = vek_realloc(p->later_right_exponents, bytes);
        if (!grown) {
            vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(bytes));
            return 0;
        }
        p->later_right_exponents = static_cast<Vek_HeldExponent*>(grown);
        p->later_right_capacity = later;
    }
    if (!vek_symmat_fill_const_q(&p->normal, n, 0.0) || !vek_mat_fill_const_q(&p->right, n, m, 0.0) ||
        !vek_vec_set_size(&p->left_row, n) || !vek_vec_set_size(&p->right_row, m)) {
        vek_err_pass(name, kModule, __LINE__);
        return 0;
    }
    p->solved = 0;
    p->equation_exponent = 0;
    p->equation_exponent_set = 0;
    p->right_exponent = 0;
    p->right_exponent_set = 0;
    if (later) std::memset(p->later_right_exponents, 0, sizeof(Vek_HeldExponent) * later);
    p->equation_not_finite = 0;
    release_constraint_and_eigen(p);
    return 1;
}

int vek_pseudoinv_increment(Vek_PseudoInverse* p, double weight, ...) {
    va_list list;
    va_start(list, weight);
    const int ok = update(p, weight, &list, "vek_pseudoinv_increment");
    va_end(list);
    return ok;
}

int vek_pseudoinv_decrement(Vek_PseudoInverse* p, double weight, ...) {
    va_list list;
    va_start(list, weight);
    const int ok = update(p, -weight, &list, "vek_pseudoinv_decrement");
    va_end(list);
    return ok;
}

int vek_pseudoinv_set_constraint(Vek_PseudoInverse* p, const Vek_Matrix* c, const Vek_Matrix* d) {
    const char* name = "vek_pseudoinv_set_constraint";
    const uint32_t old_rows = p->constraint ? p->constraint->rows : 0;
    // The null-space method needs fewer constraint rows than variables.
    if (c->cols != p->normal.size || d->cols != p->right.cols || d->rows != c->rows ||
        uint64_t(old_rows) + c->rows >= p->normal.size) {
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__, "constraint does not fit the problem");
        return 0;
    }
    if (!p->constraint) {
        MatHold kept_c(vek_mat_copy_q(c, nullptr));
        MatHold kept_d(kept_c ? vek_mat_copy_q(d, nullptr) : nullptr);
        if (!kept_d) {
            vek_err_pass(name, kModule, __LINE__);
            return 0;
        }
        p->constraint = kept_c.release();
        p->constraint_values = kept_d.release();
        return 1;
    }
    // Append below the kept rows; the kept pair changes only once both new ones are complete.
    const uint32_t rows = old_rows + c->rows;
    MatHold new_c(vek_mat_form_gen(nullptr, rows, c->cols, nullptr, 0));
    MatHold new_d(new_c ? vek_mat_form_gen(nullptr, rows, d->cols, nullptr, 0) : nullptr);
    if (!new_d) {
        vek_err_pass(name, kModule, __LINE__);
        return 0;
    }
    vek_mat_insert(new_c.get(), 0, 0, p->constraint, 0, 0, 0, old_rows, c->cols);
    vek_mat_insert(new_c.get(), old_rows, 0, c, 0, 0, 0, c->rows, c->cols);
    vek_mat_insert(new_d.get(), 0, 0, p->constraint_values, 0, 0, 0, old_rows, d->cols);
    vek_mat_insert(new_d.get(), old_rows, 0, d, 0, 0, 0, d->rows, d->cols);
    vek_mat_free(p->constraint);
    vek_mat_free(p->constraint_values);
    p->constraint = new_c.release();
    p->constraint_values = new_d.release();
    return 1;
}

int vek_pseudoinv_set_null_space_dim(Vek_PseudoInverse* p, int k0) {
    p->null_space_dim = k0;
    return 1;
}
int vek_pseudoinv_set_threshold(Vek_PseudoInverse* p, double t) {
    p->threshold = t;
    return 1;
}
int vek_pseudoinv_set_extra_null_space_dim(Vek_PseudoInverse* p, int k1) {
    p->extra_null_space_dim = k1;
    return 1;
}

int vek_pseudoinv_solve(Vek_PseudoInverse* p, int* code) {
    int ok;
    if (p->equation_not_finite) ok = refuse_not_finite(p, code);
    else if (p->constraint) ok = solve_constrained(p);
    else if (p->null_space_dim == 0 && p->threshold == 0.0) ok = solve_fast(p, code);
    else ok = solve_eigen(p, code);
    if (!ok) {
        if (!code) vek_err_pass("vek_pseudoinv_solve", kModule, __LINE__);
        return 0;
    }
    p->solved = 1;
    return 1;
}

Vek_Matrix* vek_pseudoinv_get_solution(Vek_PseudoInverse* p) { return &p->solution; }

Vek_Vector* vek_pseudoinv_get_null_vector(Vek_PseudoInverse* p) {
    const char* name = "vek_pseudoinv_get_null_vector";
    const uint32_t n = p->normal.size;
    // Column k0 - 1 of V must exist.
    if (!p->eigenvectors || p->null_space_dim <= 0 || uint32_t(p->null_space_dim) > p->eigenvectors->cols ||
        p->eigenvectors->rows != n) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__, "no null-space vector left");
        return nullptr;
    }
    if (!p->null_vector) p->null_vector = vek_vec_form_gen(nullptr, n, nullptr, 0);
    if (!p->null_vector || !vek_vec_set_size(p->null_vector, n) ||
        !vek_vec_insert_mat_col(p->null_vector, 0, p->eigenvectors, 0, uint32_t(p->null_space_dim - 1), n)) {
        vek_err_pass(name, kModule, __LINE__);
        return nullptr;
    }
    --p->null_space_dim;
    return p->null_vector;
}
