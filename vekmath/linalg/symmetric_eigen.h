// The double-precision symmetric eigen solver on plain column-major n x n arrays. The drivers return 0, -1
// when the sweep limit ended the iteration (d then holds the values reached), or -2 when the workspace
// could not be allocated (nothing is changed then).
#pragma once

int symmetric_eigen_vectors(double* a, double* d, int n);
int symmetric_eigen_values(double* a, double* d, int n);
// The steps: reduction with or without the orthogonal factor (e and d receive the tridiagonal matrix, e
// zero-filled by the caller), the QL iteration with or without rotating z, and the in-place transpose.
void tridiagonalise_accumulate(double* a, double* d, double* e, int n);
void tridiagonalise_values(double* a, double* d, double* e, int n);
int tridiagonal_ql_vectors(double* d, double* z, double* e, int n);
int tridiagonal_ql_values(double* d, double* e, int n);
void transpose_square_in_place(double* a, int n);
