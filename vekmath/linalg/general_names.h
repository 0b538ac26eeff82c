// Registered names, source modules and messages of the general vectors, matrices, square matrices and
// kernel wrappers: the double and single-precision instances of Names<T>. Arrays indexed by kind follow the order
// symmetric, diagonal, scaled identity, lower, upper.
#pragma once

#include "vekmath/linalg/general_support.h"

namespace vek_gen {

// Supplies the text under which the general vector and matrix code registers failures, as one full
// specialisation of Names for double and one for float. Both declare the same member names, so a
// template written for T picks the text of its precision through Names<T> at compile time. Text
// about a single routine is a plain string; text that varies with the kind of matrix is a table
// looked up by kind index. Everything is a constant with static storage, so a pointer taken from
// here stays valid for the whole run and is not freed. A member added to one specialisation has to
// be added to the other, or the templates that use it compile for one precision only.
template <> struct Names<double> {
    // An array type of constant pointers, one place per kind. The lists below are positional: one
    // with too many entries does not compile, but one with too few does, and its last places
    // become null. After a change of kKindCount or of the kind order, go through the tables by
    // hand, since the compiler does not point out a short or misordered list.
    typedef const char* const Kinds[kKindCount];

    // The doubled backslash is an escape for one character: the text is linalg\vec_gen. Code that
    // compares or searches module names must expect a single backslash, not a forward slash.
    static constexpr const char* vec_module = "linalg\\vec_gen";
    static constexpr const char* vec_form_gen = "vek_vec_form_gen";
    static constexpr const char* vec_realloc_gen = "vek_vec_realloc_gen";
    static constexpr const char* vec_set_size = "vek_vec_set_size";
    static constexpr const char* vec_fill_va = "vek_vec_fill_va";
    static constexpr const char* vec_fill_vap = "vek_vec_fill_vap";
    static constexpr const char* vec_fill_const_q = "vek_vec_fill_const_q";
    static constexpr const char* vec_read_va = "vek_vec_read_va";
    static constexpr const char* vec_add_q = "vek_vec_add_q";
    static constexpr const char* vec_sub_q = "vek_vec_sub_q";
    static constexpr const char* vec_dot = "vek_vec_dot";
    static constexpr const char* vec_insert = "vek_vec_insert";
    static constexpr const char* vec_insert_col = "vek_vec_insert_col";
    static constexpr const char* vec_insert_row = "vek_vec_insert_row";
    static constexpr const char* vec_outer_q = "vek_vec_outer_q";
    static constexpr const char* vec_outer_sym_q = "vek_vec_outer_sym_q";
    static constexpr const char* vec_fscanf_q = "vek_vec_fscanf_q";
    static constexpr const char* vec_fwrite = "vek_vec_fwrite";
    static constexpr const char* vec_fread_q = "vek_vec_fread_q";

    static constexpr const char* mat_module = "linalg\\mat_gen";
    static constexpr const char* mat_form_gen = "vek_mat_form_gen";
    static constexpr const char* mat_realloc_gen = "vek_mat_realloc_gen";
    // The rectangular matrix uses set_dims where the vector and the kind tables use set_size, so a
    // search for size failures has to cover both spellings.
    static constexpr const char* mat_set_dims = "vek_mat_set_dims";
    static constexpr const char* mat_fill_va = "vek_mat_fill_va";
    static constexpr const char* mat_fill_vap = "vek_mat_fill_vap";
    static constexpr const char* mat_fill_const_q = "vek_mat_fill_const_q";
    static constexpr const char* mat_read_va = "vek_mat_read_va";
    static constexpr const char* mat_copy_q = "vek_mat_copy_q";
    static constexpr const char* mat_scale_q = "vek_mat_scale_q";
    static constexpr const char* mat_divide_q = "vek_mat_divide_q";
    static constexpr const char* mat_tpose_q = "vek_mat_tpose_q";
    static constexpr const char* mat_add_gen = "vek_mat_add_gen";
    static constexpr const char* mat_sub_gen = "vek_mat_sub_gen";
    static constexpr const char* mat_add_sym_gen = "vek_mat_add_sym_gen";
    static constexpr const char* mat_rmult_sym_gen = "vek_mat_rmult_sym_gen";
    static constexpr const char* mat_rmult_gen = "vek_mat_rmult_gen";
    static constexpr const char* mat_multv_gen = "vek_mat_multv_gen";
    static constexpr const char* mat_invert_q = "vek_mat_invert_q";
    static constexpr const char* mat_insert = "vek_mat_insert";
    static constexpr const char* mat_insertv = "vek_mat_insertv";
    static constexpr const char* mat_insertsym = "vek_mat_insertsym";
    static constexpr const char* mat_extract_q = "vek_mat_extract_q";
    static constexpr const char* mat_fscanf_q = "vek_mat_fscanf_q";
    static constexpr const char* mat_fwrite = "vek_mat_fwrite";
    static constexpr const char* mat_fread_q = "vek_mat_fread_q";
    static constexpr const char* mat_divide_diag_q = "vek_mat_divide_diag_q";

    // Lower and upper have the same module text but still need an entry each, because the lookup
    // goes by kind index: places 3 and 4 both give linalg\mat_triangular.
    static constexpr Kinds kind_module = {"linalg\\mat_symmetric", "linalg\\mat_diagonal", "linalg\\mat_scaledI",
                                          "linalg\\mat_triangular", "linalg\\mat_triangular"};
    // Words for a reader, with no precision in them: the float table holds the same five texts. A
    // message that must tell double from float needs the module or a routine name that differs as
    // well.
    static constexpr Kinds kind_text = {"symmetric matrix", "diagonal matrix", "scaled identity matrix",
                                        "lower triangular matrix", "upper triangular matrix"};
    // The names differ by kind here, even for the two triangular kinds that share a module: place
    // 3 gives vek_ltmat_set_size and place 4 gives vek_utmat_set_size.
    static constexpr Kinds set_size = {"vek_symmat_set_size", "vek_diagmat_set_size", "vek_scalImat_set_size",
                                       "vek_ltmat_set_size", "vek_utmat_set_size"};
    // A name is present for all five kinds, but that does not mean a form registers a failed
    // set-size under it. That case is looked up in form_set_size_failed, where in double only the
    // symmetric place is filled.
    static constexpr Kinds form_gen = {"vek_symmat_form_gen", "vek_diagmat_form_gen", "vek_scalImat_form_gen",
                                       "vek_ltmat_form_gen", "vek_utmat_form_gen"};
    // The forms that register a failure on top of their failed set-size; the others add nothing of their own.
    static constexpr Kinds form_set_size_failed = {"vek_symmat_form_gen", nullptr, nullptr, nullptr, nullptr};
    // Null for the two triangular kinds, so there is no name to register at places 3 and 4. Code
    // that indexes by a variable kind has to handle the null before it treats the entry as a
    // string.
    static constexpr Kinds fill_va = {"vek_symmat_fill_va", "vek_diagmat_fill_va", "vek_scalImat_fill_va", nullptr,
                                      nullptr};
    // Null in the same places as fill_va; a triangular name added to one of the two tables does
    // not supply the other.
    static constexpr Kinds fill_vap = {"vek_symmat_fill_vap", "vek_diagmat_fill_vap", "vek_scalImat_fill_vap",
                                       nullptr, nullptr};
    // Filled for the triangular kinds too, unlike fill_va and fill_vap. The symmetric and diagonal
    // entries carry no precision and are the same text in float, while the other three differ
    // between the precisions.
    static constexpr Kinds fill_const_q = {"symmetric_matrix_fill_const_q", "diagonal_matrix_fill_const_q",
                                           "vek_scalImat_fill_const_q", "vek_ltmat_fill_const_q",
                                           "vek_utmat_fill_const_q"};
    // Complete for all five kinds, so a non-null entry here says nothing about fill_va at the same
    // index.
    static constexpr Kinds read_va = {"vek_symmat_read_va", "vek_diagmat_read_va", "vek_scalImat_read_va",
                                      "vek_ltmat_read_va", "vek_utmat_read_va"};
    // From this table through cholesky, the names tell the kind but not the precision: the float
    // specialisation repeats them letter for letter. A failure in a copy of a symmetric matrix is
    // symmetric_matrix_copy either way, and it is kind_module that separates linalg\mat_symmetric
    // from linalg\matf_symmetric. Register these names together with the module, or the precision
    // is lost.
    static constexpr Kinds copy = {"symmetric_matrix_copy", "diagonal_matrix_copy", "scaledI_matrix_copy",
                                   "lower_tri_matrix_copy", "upper_tri_matrix_copy"};
    static constexpr Kinds scale = {"symmetric_matrix_scale", "diagonal_matrix_scale", "scaledI_matrix_scale",
                                    "lower_tri_matrix_scale", "upper_tri_matrix_scale"};
    static constexpr Kinds add = {"symmetric_matrix_add", "diagonal_matrix_add", "scaledI_matrix_add",
                                  "lower_tri_matrix_add", "upper_tri_matrix_add"};
    static constexpr Kinds sub = {"symmetric_matrix_sub", "diagonal_matrix_sub()", "scaledI_matrix_sub",
                                  "lower_tri_matrix_sub", "upper_tri_matrix_sub"};
    static constexpr Kinds matrix = {"symmetric_matrix_matrix", "diagonal_matrix_matrix", "scaledI_matrix_matrix",
                                     "lower_tri_matrix_matrix", "upper_tri_matrix_matrix"};
    static constexpr Kinds multv = {"symmetric_matrix_multv", "diagonal_matrix_multv", "scaledI_matrix_multv",
                                    "lower_tri_matrix_multv", "upper_tri_matrix_multv"};
    static constexpr Kinds rmult = {"symmetric_matrix_rmult", "diagonal_matrix_rmult", "scaledI_matrix_rmult",
                                    "lower_tri_matrix_rmult", "upper_tri_matrix_rmult"};
    static constexpr Kinds lmult = {"symmetric_matrix_lmult", "diagonal_matrix_lmult", "scaledI_matrix_lmult",
                                    "lower_tri_matrix_lmult", "upper_tri_matrix_lmult"};
    // The ordinary names of this operation. A refused operand is looked up in rmult_squ_refused
    // instead, and in double that table is null throughout, so a filled entry here does not mean
    // that a refusal is registered.
    static constexpr Kinds rmult_squ = {"symmetric_matrix_rmult_squ", "diagonal_matrix_rmult_squ",
                                        "scaledI_matrix_rmult_squ", "lower_tri_matrix_rmult_squ",
                                        "upper_tri_matrix_rmult_squ"};
    // The names a refused diagonal or scaled-identity square (another operand, unequal inverse flags) registers
    // under; null where the refusal is quiet.
    static constexpr Kinds rmult_squ_refused = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // From here through cholesky, lower and upper also share the routine name. As they share the
    // module too, only kind_text still tells them apart: place 3 reads "lower triangular matrix"
    // and place 4 "upper triangular matrix".
    static constexpr Kinds lrmult = {"symmetric_matrix_lrmult", "diagonal_matrix_lrmult", "scaledI_matrix_lrmult",
                                     "triangular_matrix_lrmult", "triangular_matrix_lrmult"};
    static constexpr Kinds invert = {"symmetric_matrix_invert", "diagonal_matrix_invert", "scaledI_matrix_invert",
                                     "triangular_matrix_invert", "triangular_matrix_invert"};
    // All five places are filled, so a lookup by a valid kind index gives a non-null name; lower
    // and upper give the same one.
    static constexpr Kinds cholesky = {"symmetric_matrix_cholesky", "diagonal_matrix_cholesky",
                                       "scalidI_matrix_cholesky_q", "triangular_matrix_cholesky",
                                       "triangular_matrix_cholesky"};
    // The names from here through diag_pseudo_invert_i belong to operations of one kind of matrix
    // or to a helper, so they are plain strings and must not be indexed by kind.
    static constexpr const char* symmat_insert = "vek_symmat_insert";
    static constexpr const char* symmat_insertv = "vek_symmat_insertv";
    static constexpr const char* symmat_insertsym = "vek_symmat_insertsym";
    static constexpr const char* symmat_insert_block = "vek_symmat_insert_block";
    static constexpr const char* symmat_eigen = "vek_symmat_eigen";
    // Without prefix or precision, and the same text in the float specialisation; only the module
    // registered with it can show which instance failed.
    static constexpr const char* sort_eigenstuff = "sort_eigenstuff";
    static constexpr const char* diag_threshold = "vek_diagmat_threshold";
    static constexpr const char* diag_pseudo_invert_i = "vek_diagmat_pseudo_invert_i";

    // The square-matrix texts, module included, are identical in both specialisations. They are
    // still declared twice so that a template can name them through Names<T> for either precision,
    // and an edit to one copy has to be repeated in the other.
    static constexpr const char* squmat_module = "linalg\\mat_square";
    static constexpr const char* squmat_set_type_size = "vek_squmat_set_type_size";
    static constexpr const char* squmat_form_gen = "vek_squmat_form_gen";
    static constexpr const char* squmat_fill_vap = "vek_squmat_fill_vap";
    static constexpr const char* squmat_fill_const = "vek_squmat_fill_const";
    static constexpr const char* squmat_data_size = "vek_squmat_data_size";
    static constexpr const char* squmat_fscanf_q = "vek_squmat_fscanf_q";
    static constexpr const char* squmat_fwrite = "vek_squmat_fwrite";
    static constexpr const char* squmat_fread_q = "vek_squmat_fread_q";

    // The kernel wrappers have a module text of their own, apart from the modules of the matrix
    // kinds, so a failure registered under it points at the wrapper and not at the matrix
    // operation that called it.
    static constexpr const char* clapack_module = "linalg\\matvec_clapack";
    // In LAPACK, pptrf forms the Cholesky factor of a symmetric positive definite matrix in packed
    // storage, and pptri computes the inverse from that factor. The factorisation has to succeed
    // first, and separate names show which of the two steps failed.
    static constexpr const char* clapack_pptrf = "vek_clapack_pptrf";
    static constexpr const char* clapack_pptri = "vek_clapack_pptri";
    // LAPACK offers the same LU factorisation with partial pivoting twice: getf2 is the unblocked
    // form and getrf the blocked one. Keeping two names lets a failure show which of them was
    // used.
    static constexpr const char* clapack_getf2 = "vek_clapack_getf2";
    static constexpr const char* clapack_getrf = "vek_clapack_getrf";
    // In LAPACK, getri works from the LU factors and the pivot indices that getrf leaves behind,
    // so it has to follow a successful getrf on the same matrix.
    static constexpr const char* clapack_getri = "vek_clapack_getri";
    // LAPACK's geqrf and gelqf leave the orthogonal factor as a set of reflectors, not as a
    // matrix. orgqr builds the explicit matrix after geqrf, and orglq after gelqf; the pairs are
    // not interchangeable.
    static constexpr const char* clapack_geqrf = "vek_clapack_geqrf";
    static constexpr const char* clapack_gelqf = "vek_clapack_gelqf";
    static constexpr const char* clapack_orgqr = "vek_clapack_orgqr";
    static constexpr const char* clapack_orglq = "vek_clapack_orglq";
    // LAPACK's gesv factors the matrix and solves for the right-hand sides in one call, so no
    // separate getrf has to come before it.
    static constexpr const char* clapack_gesv = "vek_clapack_gesv";
    // The BLAS routines have no status argument, unlike the LAPACK ones, which hand back an info
    // value. The names from here through blas_gemm can therefore not be tied to a code returned by
    // the kernel.
    static constexpr const char* blas_axpy = "vek_blas_axpy";
    static constexpr const char* blas_gemv = "vek_blas_gemv";
    static constexpr const char* blas_ger = "vek_blas_ger";
    static constexpr const char* blas_spr = "vek_blas_spr";
    static constexpr const char* blas_gemm = "vek_blas_gemm";
    // The bare LAPACK name in capitals, without the underscore and parentheses of the fragments
    // below, so the two forms cannot stand in for each other. The leading D is LAPACK's mark for
    // double precision.
    static constexpr const char* getrf_routine = "DGETRF";
    // From here on the strings are fragments that start with "to" or "in" and do not make a
    // message alone. The wording around them has to supply the rest, including the space before
    // the fragment.
    static constexpr const char* to_pptrf = "to dpptrf_()";
    static constexpr const char* in_pptrf = "in dpptrf_()";
    // Equal to in_pptrf in this specialisation, yet a member of its own because the two differ in
    // float. Code for the symmetric inversion should use this one; replacing it by in_pptrf would
    // change the registered float text.
    static constexpr const char* invert_in_pptrf = "in dpptrf_()";
    // pptri has an "in" fragment but no "to" fragment, unlike pptrf, getf2 and getrf; getri below
    // is the same. A template that expects the pair for every routine does not compile.
    static constexpr const char* in_pptri = "in dpptri_()";
    static constexpr const char* to_getf2 = "to dgetf2_()";
    static constexpr const char* in_getf2 = "in dgetf2_()";
    static constexpr const char* to_getrf = "to dgetrf_()";
    static constexpr const char* in_getrf = "in dgetrf_()";
    static constexpr const char* in_getri = "in dgetri_()";
};
// The single-precision texts, under the same member names as for double. They cannot be derived
// from the double ones by a rule: many gain an f after the type part (vek_vec_dot becomes
// vek_vecf_dot), some are unchanged, and a few are worded differently. Which table places are null
// also differs in two tables, form_set_size_failed and rmult_squ_refused, so a registration that
// is quiet in double can appear in float.
template <> struct Names<float> {
    typedef const char* const Kinds[kKindCount];

    static constexpr const char* vec_module = "linalg\\vecf_gen";
    static constexpr const char* vec_form_gen = "vek_vecf_form_gen";
    static constexpr const char* vec_realloc_gen = "vek_vecf_realloc_gen";
    static constexpr const char* vec_set_size = "vek_vecf_set_size";
    static constexpr const char* vec_fill_va = "vek_vecf_fill_va";
    static constexpr const char* vec_fill_vap = "vek_vecf_fill_vap";
    static constexpr const char* vec_fill_const_q = "vek_vecf_fill_const_q";
    static constexpr const char* vec_read_va = "vek_vecf_read_va";
    static constexpr const char* vec_add_q = "vek_vecf_add_q";
    static constexpr const char* vec_sub_q = "vek_vecf_sub_q";
    static constexpr const char* vec_dot = "vek_vecf_dot";
    static constexpr const char* vec_insert = "vek_vecf_insert";
    static constexpr const char* vec_insert_col = "vek_vecf_insert_col";
    static constexpr const char* vec_insert_row = "vek_vecf_insert_row";
    static constexpr const char* vec_outer_q = "vek_vecf_outer_q";
    static constexpr const char* vec_outer_sym_q = "vek_vecf_outer_sym_q";
    static constexpr const char* vec_fscanf_q = "vek_vecf_fscanf_q";
    static constexpr const char* vec_fwrite = "vek_vecf_fwrite";
    static constexpr const char* vec_fread_q = "vek_vecf_fread_q";

    static constexpr const char* mat_module = "linalg\\matf_gen";
    static constexpr const char* mat_form_gen = "vek_matf_form_gen";
    static constexpr const char* mat_realloc_gen = "vek_matf_realloc_gen";
    static constexpr const char* mat_set_dims = "vek_matf_set_dims";
    static constexpr const char* mat_fill_va = "vek_matf_fill_va";
    static constexpr const char* mat_fill_vap = "vek_matf_fill_vap";
    static constexpr const char* mat_fill_const_q = "vek_matf_fill_const_q";
    static constexpr const char* mat_read_va = "vek_matf_read_va";
    static constexpr const char* mat_copy_q = "vek_matf_copy_q";
    static constexpr const char* mat_scale_q = "vek_matf_scale_q";
    static constexpr const char* mat_divide_q = "vek_matf_divide_q";
    static constexpr const char* mat_tpose_q = "vek_matf_tpose_q";
    static constexpr const char* mat_add_gen = "vek_matf_add_gen";
    static constexpr const char* mat_sub_gen = "vek_matf_sub_gen";
    static constexpr const char* mat_add_sym_gen = "vek_matf_add_sym_gen";
    static constexpr const char* mat_rmult_sym_gen = "vek_matf_rmult_sym_gen";
    static constexpr const char* mat_rmult_gen = "vek_matf_rmult_gen";
    static constexpr const char* mat_multv_gen = "vek_matf_multv_gen";
    static constexpr const char* mat_invert_q = "vek_matf_invert_q";
    static constexpr const char* mat_insert = "vek_matf_insert";
    static constexpr const char* mat_insertv = "vek_matf_insertv";
    static constexpr const char* mat_insertsym = "vek_matf_insertsym";
    static constexpr const char* mat_extract_q = "vek_matf_extract_q";
    static constexpr const char* mat_fscanf_q = "vek_matf_fscanf_q";
    static constexpr const char* mat_fwrite = "vek_matf_fwrite";
    static constexpr const char* mat_fread_q = "vek_matf_fread_q";
    // Not the double name with an f added: vek_mat_divide_diag_q has the counterpart
    // vek_matf_rdiv_diagmatf. Anything that matches registered names across the precisions has to
    // treat this pair separately.
    static constexpr const char* mat_divide_diag_q = "vek_matf_rdiv_diagmatf";

    // For the operations whose names are the same in both precisions, this table carries the
    // difference: scaledI_matrix_add comes with linalg\matf_scaledI here and with
    // linalg\mat_scaledI in double.
    static constexpr Kinds kind_module = {"linalg\\matf_symmetric", "linalg\\matf_diagonal", "linalg\\matf_scaledI",
                                          "linalg\\matf_triangular", "linalg\\matf_triangular"};
    static constexpr Kinds kind_text = {"symmetric matrix", "diagonal matrix", "scaled identity matrix",
                                        "lower triangular matrix", "upper triangular matrix"};
    static constexpr Kinds set_size = {"vek_symmatf_set_size", "vek_diagmatf_set_size", "vek_scalImatf_set_size",
                                       "vek_ltmatf_set_size", "vek_utmatf_set_size"};
    // Three of these forms add a failure of their own after a failed set-size, against one in
    // double. For a lower triangular matrix, place 3 of form_set_size_failed is
    // vek_ltmatf_form_gen here, so that name is registered as well; in double the place is null
    // and the form adds nothing.
    static constexpr Kinds form_gen = {"vek_symmatf_form_gen", "vek_diagmatf_form_gen", "vek_scalImatf_form_gen",
                                       "vek_ltmatf_form_gen", "vek_utmatf_form_gen"};
    // The forms that register a failure on top of their failed set-size; the others add nothing of their own.
    static constexpr Kinds form_set_size_failed = {"vek_symmatf_form_gen", nullptr, nullptr, "vek_ltmatf_form_gen",
                                                   "vek_utmatf_form_gen"};
    // The null places are the same as in double, so one null test in a template serves both
    // precisions.
    static constexpr Kinds fill_va = {"vek_symmatf_fill_va", "vek_diagmatf_fill_va", "vek_scalImatf_fill_va", nullptr,
                                      nullptr};
    static constexpr Kinds fill_vap = {"vek_symmatf_fill_vap", "vek_diagmatf_fill_vap", "vek_scalImatf_fill_vap",
                                       nullptr, nullptr};
    // Only the last three entries carry the f; the symmetric and diagonal ones match the double
    // table exactly.
    static constexpr Kinds fill_const_q = {"symmetric_matrix_fill_const_q", "diagonal_matrix_fill_const_q",
                                           "vek_scalImatf_fill_const_q", "vek_ltmatf_fill_const_q",
                                           "vek_utmatf_fill_const_q"};
    static constexpr Kinds read_va = {"vek_symmatf_read_va", "vek_diagmatf_read_va", "vek_scalImatf_read_va",
                                      "vek_ltmatf_read_va", "vek_utmatf_read_va"};
    static constexpr Kinds copy = {"symmetric_matrix_copy", "diagonal_matrix_copy", "scaledI_matrix_copy",
                                   "lower_tri_matrix_copy", "upper_tri_matrix_copy"};
    static constexpr Kinds scale = {"symmetric_matrix_scale", "diagonal_matrix_scale", "scaledI_matrix_scale",
                                    "lower_tri_matrix_scale", "upper_tri_matrix_scale"};
    static constexpr Kinds add = {"symmetric_matrix_add", "diagonal_matrix_add", "scaledI_matrix_add",
                                  "lower_tri_matrix_add", "upper_tri_matrix_add"};
    static constexpr Kinds sub = {"symmetric_matrix_sub", "diagonal_matrix_sub()", "scaledI_matrix_sub",
                                  "lower_tri_matrix_sub", "upper_tri_matrix_sub"};
    static constexpr Kinds matrix = {"symmetric_matrix_matrix", "diagonal_matrix_matrix", "scaledI_matrix_matrix",
                                     "lower_tri_matrix_matrix", "upper_tri_matrix_matrix"};
    static constexpr Kinds multv = {"symmetric_matrix_multv", "diagonal_matrix_multv", "scaledI_matrix_multv",
                                    "lower_tri_matrix_multv", "upper_tri_matrix_multv"};
    static constexpr Kinds rmult = {"symmetric_matrix_rmult", "diagonal_matrix_rmult", "scaledI_matrix_rmult",
                                    "lower_tri_matrix_rmult", "upper_tri_matrix_rmult"};
    static constexpr Kinds lmult = {"symmetric_matrix_lmult", "diagonal_matrix_lmult", "scaledI_matrix_lmult",
                                    "lower_tri_matrix_lmult", "upper_tri_matrix_lmult"};
    // Here a refusal is not quiet for every kind: for a diagonal matrix (place 1)
    // rmult_squ_refused repeats the name in this table, while for a scaled identity (place 2) it
    // is null and nothing is registered. Code shared by both precisions has to test the entry
    // instead of assuming either behaviour.
    static constexpr Kinds rmult_squ = {"symmetric_matrix_rmult_squ", "diagonal_matrix_rmult_squ",
                                        "scaledI_matrix_rmult_squ", "lower_tri_matrix_rmult_squ",
                                        "upper_tri_matrix_rmult_squ"};
    // The names a refused diagonal or scaled-identity square (another operand, unequal inverse flags) registers
    // under; null where the refusal is quiet.
    static constexpr Kinds rmult_squ_refused = {nullptr, "diagonal_matrix_rmult_squ", nullptr, nullptr, nullptr};
    static constexpr Kinds lrmult = {"symmetric_matrix_lrmult", "diagonal_matrix_lrmult", "scaledI_matrix_lrmult",
                                     "triangular_matrix_lrmult", "triangular_matrix_lrmult"};
    static constexpr Kinds invert = {"symmetric_matrix_invert", "diagonal_matrix_invert", "scaledI_matrix_invert",
                                     "triangular_matrix_invert", "triangular_matrix_invert"};
    static constexpr Kinds cholesky = {"symmetric_matrix_cholesky", "diagonal_matrix_cholesky",
                                       "scalidI_matrix_cholesky_q", "triangular_matrix_cholesky",
                                       "triangular_matrix_cholesky"};
    static constexpr const char* symmat_insert = "vek_symmatf_insert";
    static constexpr const char* symmat_insertv = "vek_symmatf_insertv";
    static constexpr const char* symmat_insertsym = "vek_symmatf_insertsym";
    // Worded differently from the double name, which ends in insert_block; this one ends in
    // insert_symblock.
    static constexpr const char* symmat_insert_block = "vek_symmatf_insert_symblock";
    static constexpr const char* symmat_eigen = "vek_symmatf_eigen";
    static constexpr const char* sort_eigenstuff = "sort_eigenstuff";
    static constexpr const char* diag_threshold = "vek_diagmatf_threshold";
    // The member is named after the double routine, but the float text is
    // vek_diagmatf_threshold_invert, with neither "pseudo" nor the _i ending. Search for the text,
    // not for the member name.
    static constexpr const char* diag_pseudo_invert_i = "vek_diagmatf_threshold_invert";

    // No f here: the module and the squmat names below equal the double ones, so a registered
    // square-matrix failure does not show through them which instance raised it.
    static constexpr const char* squmat_module = "linalg\\mat_square";
    static constexpr const char* squmat_set_type_size = "vek_squmat_set_type_size";
    static constexpr const char* squmat_form_gen = "vek_squmat_form_gen";
    static constexpr const char* squmat_fill_vap = "vek_squmat_fill_vap";
    static constexpr const char* squmat_fill_const = "vek_squmat_fill_const";
    static constexpr const char* squmat_data_size = "vek_squmat_data_size";
    static constexpr const char* squmat_fscanf_q = "vek_squmat_fscanf_q";
    static constexpr const char* squmat_fwrite = "vek_squmat_fwrite";
    static constexpr const char* squmat_fread_q = "vek_squmat_fread_q";

    // The f goes after matvec in the module but after clapack or blas in the routine names:
    // linalg\matvecf_clapack goes with vek_clapackf_getrf and vek_blasf_gemm.
    static constexpr const char* clapack_module = "linalg\\matvecf_clapack";
    static constexpr const char* clapack_pptrf = "vek_clapackf_pptrf";
    static constexpr const char* clapack_pptri = "vek_clapackf_pptri";
    static constexpr const char* clapack_getf2 = "vek_clapackf_getf2";
    static constexpr const char* clapack_getrf = "vek_clapackf_getrf";
    static constexpr const char* clapack_getri = "vek_clapackf_getri";
    static constexpr const char* clapack_geqrf = "vek_clapackf_geqrf";
    static constexpr const char* clapack_gelqf = "vek_clapackf_gelqf";
    static constexpr const char* clapack_orgqr = "vek_clapackf_orgqr";
    static constexpr const char* clapack_orglq = "vek_clapackf_orglq";
    static constexpr const char* clapack_gesv = "vek_clapackf_gesv";
    static constexpr const char* blas_axpy = "vek_blasf_axpy";
    static constexpr const char* blas_gemv = "vek_blasf_gemv";
    static constexpr const char* blas_ger = "vek_blasf_ger";
    static constexpr const char* blas_spr = "vek_blasf_spr";
    static constexpr const char* blas_gemm = "vek_blasf_gemm";
    // The leading S is LAPACK's mark for single precision, in place of the D in the double
    // specialisation.
    static constexpr const char* getrf_routine = "SGETRF";
    static constexpr const char* to_pptrf = "to spptrf_()";
    static constexpr const char* in_pptrf = "in spptrf_()";
    // The symmetric invert reports its factorisation under the double routine's name.
    static constexpr const char* invert_in_pptrf = "in dpptrf_()";
    // Follows the single-precision routine, although invert_in_pptrf just above does not. The
    // first letter of the routine in a message is therefore no sure sign of the precision; the
    // module text is the better guide.
    static constexpr const char* in_pptri = "in spptri_()";
    static constexpr const char* to_getf2 = "to sgetf2_()";
    static constexpr const char* in_getf2 = "in sgetf2_()";
    static constexpr const char* to_getrf = "to sgetrf_()";
    static constexpr const char* in_getrf = "in sgetrf_()";
    static constexpr const char* in_getri = "in sgetri_()";
};

} // namespace vek_gen
