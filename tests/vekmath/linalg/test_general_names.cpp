// Every named entry point of the general records links, and every template of the general records, the
// kernel wrappers and the eigen solver compiles and runs for float as well.
#include "general_test_support.h"
#include "vekmath/linalg/fixed_from_general.h"
#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_generic_impl.h"


// Explicit instances for float: each pulls in the templates it calls.
namespace vek_gen {
// An explicit instantiation compiles the whole body for float even when nothing calls it, so an
// expression that only works for double fails here at build time. The signature must match the
// template exactly: after changing a template's parameters, change its line here too. Whatever
// functions the returned table refers to are compiled for float along with it.
template const SquareFuncs<float>* kind_table<float>(uint32_t);
// The count is 64 bits wide, as are the dimensions of mat_form, so a value such as 0x80000000
// arrives unchanged and can be refused instead of wrapping.
template Vector<float>* vec_form<float>(Vector<float>*, uint64_t, float*, uint64_t);
// The list is passed by pointer, so elements taken by the callee also advance the caller's list.
// By the language's promotion rule a float in a variable argument list travels as a double, so
// code reading the list has to fetch double even when the element type is float.
template Vector<float>* vec_fill_list<float>(Vector<float>*, uint32_t, va_list*, const char*);
template Vector<float>* vec_fill_const<float>(Vector<float>*, uint32_t, float);
template int vec_read_list<float>(const Vector<float>*, uint32_t, va_list*);
template Vector<float>* vec_copy<float>(const Vector<float>*, Vector<float>*);
template Vector<float>* vec_scale<float>(const Vector<float>*, float, Vector<float>*);
// The bool and the name are ordinary run-time arguments, so this one instance covers every value
// of them. The same holds for the bool of mat_sum and clapack_factor.
template Vector<float>* vec_sum<float>(const Vector<float>*, const Vector<float>*, Vector<float>*, bool, const char*);
template float vec_dot<float>(const Vector<float>*, const Vector<float>*);
template Vector<float>* vec_insert<float>(Vector<float>*, uint32_t, const Vector<float>*, uint32_t, uint32_t);
template Vector<float>* vec_insert_col<float>(Vector<float>*, uint32_t, const Matrix<float>*, uint32_t, uint32_t,
                                              uint32_t);
template Vector<float>* vec_insert_row<float>(Vector<float>*, uint32_t, const Matrix<float>*, uint32_t, uint32_t,
                                              uint32_t);
template int vec_print<float>(FILE*, const Vector<float>*, const char*, int, const char*);
template Vector<float>* vec_scan<float>(FILE*, Vector<float>*, char*, int);
template int vec_write<float>(FILE*, const Vector<float>*, uint32_t);
template Vector<float>* vec_read<float>(FILE*, Vector<float>*, uint32_t*);
// The outer products return matrix and square records, so the vector templates depend on those
// record types for float as well.
template Matrix<float>* vec_outer<float>(const Vector<float>*, const Vector<float>*, Matrix<float>*);
template Square<float>* vec_outer_sym<float>(const Vector<float>*, Square<float>*);
template Matrix<float>* mat_form<float>(Matrix<float>*, uint64_t, uint64_t, float*, uint64_t);
template Matrix<float>* mat_fill_list<float>(Matrix<float>*, uint32_t, uint32_t, va_list*, const char*);
template Matrix<float>* mat_fill_const<float>(Matrix<float>*, uint32_t, uint32_t, float);
template int mat_read_list<float>(const Matrix<float>*, uint32_t, uint32_t, va_list*);
template int mat_all_zero<float>(const Matrix<float>*);
template float mat_sumsqr<float>(const Matrix<float>*);
template Matrix<float>* mat_scale<float>(const Matrix<float>*, float, Matrix<float>*);
template Matrix<float>* mat_divide<float>(const Matrix<float>*, float, Matrix<float>*);
template Matrix<float>* mat_tpose<float>(const Matrix<float>*, Matrix<float>*);
template Matrix<float>* mat_sum<float>(const Matrix<float>*, int, const Matrix<float>*, int, Matrix<float>*, bool);
template Square<float>* mat_add_sym<float>(const Matrix<float>*, int, const Matrix<float>*, int, Square<float>*);
template Matrix<float>* mat_rmult<float>(const Matrix<float>*, int, const Matrix<float>*, int, Matrix<float>*);
template Vector<float>* mat_multv<float>(const Matrix<float>*, int, const Vector<float>*, Vector<float>*);
// Compiling is only half of the check. The program must also link, so each function that this
// instance calls for float needs a definition somewhere.
template Matrix<float>* mat_invert<float>(const Matrix<float>*, Matrix<float>*);
template Matrix<float>* mat_insertv<float>(Matrix<float>*, uint32_t, uint32_t, const Vector<float>*, int, uint32_t,
                                           uint32_t);
template Matrix<float>* mat_insertsym<float>(Matrix<float>*, uint32_t, uint32_t, const Square<float>*, uint32_t,
                                             uint32_t, uint32_t, uint32_t);
template Matrix<float>* mat_extract<float>(const Matrix<float>*, uint32_t, uint32_t, uint32_t, uint32_t,
                                           Matrix<float>*);
template int mat_print<float>(FILE*, const Matrix<float>*, const char*, int, const char*);
template Matrix<float>* mat_scan<float>(FILE*, Matrix<float>*, char*, int);
template int mat_write<float>(FILE*, const Matrix<float>*, uint32_t);
template Matrix<float>* mat_read<float>(FILE*, Matrix<float>*, uint32_t*);
template Square<float>* square_fill_list<float>(Square<float>*, uint32_t, uint32_t, va_list*, const char*);
template Square<float>* square_fill_const<float>(Square<float>*, uint32_t, uint32_t, float);
template int square_read_list<float>(const Square<float>*, uint32_t, uint32_t, va_list*);
template Square<float>* sym_insert<float>(Square<float>*, uint32_t, uint32_t, const Matrix<float>*, int, uint32_t,
                                          uint32_t, uint32_t, uint32_t);
template Square<float>* sym_insertv<float>(Square<float>*, uint32_t, uint32_t, const Vector<float>*, int, uint32_t,
                                           uint32_t);
template Square<float>* sym_insertsym<float>(Square<float>*, uint32_t, const Square<float>*, uint32_t, uint32_t);
template Square<float>* sym_insert_block<float>(Square<float>*, uint32_t, uint32_t, const Square<float>*, uint32_t,
                                                uint32_t, uint32_t, uint32_t);
// This instance is also run: the second test below compares its eigenvalues with those of the
// double entry point.
template int symmat_eigen<float>(const Square<float>*, Square<float>*, Matrix<float>*, int);
template Square<float>* diag_pseudo_invert<float>(Square<float>*, int, float);
template Matrix<float>* mat_divide_diag<float>(const Square<float>*, const Matrix<float>*, Matrix<float>*);
// From here on the kernel wrappers are instantiated. They take the same record types as the
// templates above, so a change to the layout of a record reaches both groups.
template int clapack_getf2<float>(Matrix<float>*, int*, int*);
template int clapack_pptri<float>(Square<float>*);
template int clapack_factor<float>(Matrix<float>*, Vector<float>*, float*, int, bool);
template int clapack_orgqr<float>(Matrix<float>*, const Vector<float>*, float*, int);
template int clapack_orglq<float>(Matrix<float>*, const Vector<float>*, float*, int);
template int clapack_gesv<float>(Matrix<float>*, Matrix<float>*, int*);
template Vector<float>* blas_axpy<float>(Vector<float>*, float, const Vector<float>*);
template Vector<float>* blas_gemv<float>(Vector<float>*, float, const Matrix<float>*, int, const Vector<float>*, float);
template Matrix<float>* blas_ger<float>(Matrix<float>*, const Vector<float>*, const Vector<float>*, float);
template Square<float>* blas_spr<float>(Square<float>*, const Vector<float>*, float);
template Vector<float>* blas_scal<float>(Vector<float>*, float);
template Matrix<float>* blas_gemm<float>(Matrix<float>*, float, const Matrix<float>*, int, const Matrix<float>*, int,
                                         float);
// As with the others, the body must be visible at this point, not just a declaration, which is why
// the implementation headers are included above.
template Square<float>* squmat_set_type_size<float>(Square<float>*, uint32_t, uint32_t);
template Square<float>* squmat_fill_list<float>(Square<float>*, uint32_t, uint32_t, va_list*);
template Square<float>* squmat_fill_const<float>(Square<float>*, uint32_t, uint32_t, float);
// No parameter mentions the element type, so a call can't deduce it and has to spell out <float>.
// The same is true of kind_table.
template int64_t squmat_data_size<float>(uint32_t, uint32_t);
template int squmat_write<float>(FILE*, const Square<float>*, uint32_t);
template Square<float>* squmat_read<float>(FILE*, Square<float>*, uint32_t*);
template Square<float>* squmat_scan<float>(FILE*, Square<float>*, char*, int);
} // namespace vek_gen

namespace {

using namespace general_test;

// Taking a function's address obliges the linker to find its definition, so a missing entry point
// breaks the build of this test rather than failing at run time. None of the functions is called
// here.
TEST(GeneralNames, EveryEntryPointLinks) {
    // The list written out by hand has 92 names. The two macro expansions below append the ones
    // that follow a pattern, and the size check after them counts each group separately.
    std::vector<const void*> names = {
        (const void*)&vek_vec_form_gen, (const void*)&vek_vec_set_size, (const void*)&vek_vec_realloc_gen,
        (const void*)&vek_vec_free, (const void*)&vek_vec_free_va, (const void*)&vek_vec_fill_va,
        (const void*)&vek_vec_fill_vap, (const void*)&vek_vec_fill_const_q, (const void*)&vek_vec_read_va,
        (const void*)&vek_vec_copy_q, (const void*)&vek_vec_scale_q, (const void*)&vek_vec_add_q,
        (const void*)&vek_vec_sub_q, (const void*)&vek_vec_dot, (const void*)&vek_vec_outer_q,
        (const void*)&vek_vec_outer_sym_q, (const void*)&vek_vec_insert, (const void*)&vek_vec_insert_col,
        (const void*)&vek_vec_insert_mat_col, (const void*)&vek_vec_insert_row, (const void*)&vek_vec_fprint,
        (const void*)&vek_vec_fscanf_q, (const void*)&vek_vec_fwrite, (const void*)&vek_vec_fread_q,
        (const void*)&vek_mat_form_gen, (const void*)&vek_mat_set_dims, (const void*)&vek_mat_realloc_gen,
        (const void*)&vek_mat_free, (const void*)&vek_mat_free_va, (const void*)&vek_mat_fill_va,
        (const void*)&vek_mat_fill_vap, (const void*)&vek_mat_fill_const_q, (const void*)&vek_mat_read_va,
        (const void*)&vek_mat_all_zero, (const void*)&vek_mat_sumsqr, (const void*)&vek_mat_Fnorm,
        (const void*)&vek_mat_copy_q, (const void*)&vek_mat_scale_q, (const void*)&vek_mat_divide_q,
        (const void*)&vek_mat_tpose_q, (const void*)&vek_mat_add_gen, (const void*)&vek_mat_sub_gen,
        (const void*)&vek_mat_add_sym_gen, (const void*)&vek_mat_rmult_gen, (const void*)&vek_mat_rmult_sym_gen,
        (const void*)&vek_mat_multv_gen, (const void*)&vek_mat_invert_q, (const void*)&vek_mat_insert,
        (const void*)&vek_mat_insertv, (const void*)&vek_mat_insertsym, (const void*)&vek_mat_extract_q,
        (const void*)&vek_mat_fprint, (const void*)&vek_mat_fscanf_q, (const void*)&vek_mat_fwrite,
        (const void*)&vek_mat_fread_q, (const void*)&vek_symmat_insert, (const void*)&vek_symmat_insertv,
        (const void*)&vek_symmat_insertsym, (const void*)&vek_symmat_insert_block, (const void*)&vek_symmat_eigen,
        (const void*)&sort_eigenstuff, (const void*)&vek_diagmat_threshold, (const void*)&vek_diagmat_pseudo_invert_i,
        (const void*)&vek_mat_divide_diag_q, (const void*)&vek_squmat_set_type_size, (const void*)&vek_squmat_form_gen,
        (const void*)&vek_squmat_fill_vap, (const void*)&vek_squmat_fill_const, (const void*)&vek_squmat_data_size,
        (const void*)&vek_squmat_fscanf_q, (const void*)&vek_squmat_fwrite, (const void*)&vek_squmat_fread_q,
        (const void*)&vek_squmat_free, (const void*)&vek_squmat_free_va, (const void*)&vek_clapack_pptrf,
        (const void*)&vek_clapack_pptri, (const void*)&vek_clapack_getf2, (const void*)&vek_clapack_getrf,
        (const void*)&vek_clapack_getri, (const void*)&vek_clapack_geqrf, (const void*)&vek_clapack_gelqf,
        (const void*)&vek_clapack_orgqr, (const void*)&vek_clapack_orglq, (const void*)&vek_clapack_gesv,
        (const void*)&vek_blas_axpy, (const void*)&vek_blas_gemv, (const void*)&vek_blas_ger,
        (const void*)&vek_mat_rank1_update, (const void*)&vek_blas_spr, (const void*)&vek_symmat_rank1_update,
        (const void*)&vek_blas_scal, (const void*)&vek_blas_gemm};
// Token pasting builds six names per kind: for a prefix p these are vek_p_set_size, vek_p_form_gen
// and so on. The second parameter goes unused, but must be there because the list macro hands over
// two arguments for each kind.
#define VEK_TAKE_KIND(prefix, kind)                                                                            \
    names.insert(names.end(), {(const void*)&vek_##prefix##_set_size, (const void*)&vek_##prefix##_form_gen,    \
                               (const void*)&vek_##prefix##_fill_va, (const void*)&vek_##prefix##_fill_vap,     \
                               (const void*)&vek_##prefix##_fill_const_q, (const void*)&vek_##prefix##_read_va});
    // Five kinds with six names each give the 30 in the count below, and nine conversions with two
    // names each give the 18, which makes 140 in all. A new kind raises the second term by 6, a
    // new conversion the third by 2, and a new name in the list above the first by 1.
    VEK_SQUMAT_KINDS(VEK_TAKE_KIND)
#undef VEK_TAKE_KIND
#define VEK_TAKE_CONVERSION(family, Source, R, q_name, s_name) \
    names.insert(names.end(), {(const void*)&q_name, (const void*)&s_name});
    VEK_FROM_GENERAL_NAMES(VEK_TAKE_CONVERSION)
#undef VEK_TAKE_CONVERSION
    EXPECT_EQ(names.size(), 92u + 30u + 18u);
    // A function that has been linked has no null address, so the real check is already done once
    // the program exists. The loop uses every collected pointer, whichever of the three groups it
    // came from.
    for (const void* p : names) EXPECT_NE(p, nullptr);
}

// Instantiation proves that the templates compile, not that they compute. This test runs one
// decomposition in float and uses the double version of the same problem as its reference.
TEST(GeneralNames, FloatInstancesWork) {
    // The null record gives no type to deduce from, so <float> must be written out. The zeros only
    // serve to create the record with room for its six packed elements, which are copied in below.
    vek_gen::Square<float>* s = vek_gen::squmat_fill_const<float>(nullptr, VEK_SYMMETRIC_MATRIX, 3, 0.0f);
    ASSERT_NE(s, nullptr);
    // Packed as the lower triangle row by row, this is the matrix with rows 4 1 0.5, 1 3 1 and 0.5
    // 1 2. Every value is exact in float, so the double copy below describes the same matrix and
    // the input adds no difference.
    const float values[] = {4, 1, 3, 0.5f, 1, 2};
    std::copy(values, values + 6, s->data);
    // With no block given, the record gets its own storage for the three diagonal elements that
    // will receive the eigenvalues.
    vek_gen::Square<float>* w = vek_gen::square_form<float>(nullptr, VEK_DIAGONAL_MATRIX, 3, nullptr, 0);
    vek_gen::Matrix<float>* e = vek_gen::mat_form<float>(nullptr, 3, 3, nullptr, 0);
    // Both decompositions get the same last argument, so that their eigenvalues can be compared
    // index by index. This call also asks for the eigenvectors, while the double one passes null
    // and gets the eigenvalues alone.
    ASSERT_EQ(vek_gen::symmat_eigen(s, w, e, 1), 1);
    SquPtr sd = squ(VEK_SYMMETRIC_MATRIX, 3, {4, 1, 3, 0.5, 1, 2});
    SquPtr wd = squ(VEK_DIAGONAL_MATRIX, 3, {0, 0, 0});
    ASSERT_EQ(vek_symmat_eigen(sd.get(), wd.get(), nullptr, 1), 1);
    // No absolute row sum exceeds 5.5, so neither does any eigenvalue in size. Neighbouring floats
    // between 4 and 8 lie about 4.8e-7 apart, which makes 1e-5 roughly twenty such steps: room for
    // float rounding, but not for a wrong eigenvalue.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w->data[k], wd->data[k], 1e-5);
    // The float records are held by plain pointers and have to be released by hand, each with the
    // function for its own type, while sd and wd release themselves.
    vek_gen::square_free(s);
    vek_gen::square_free(w);
    vek_gen::mat_free(e);
}

} // namespace
