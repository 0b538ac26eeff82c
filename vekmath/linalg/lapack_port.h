// The library's own BLAS subset and LAPACK routines in double precision, on plain column-major arrays.
// Conventions (see blas_port_impl.h and lapack_port_impl.h): every size and flag by value, indices, pivots
// and failure positions from 0, an int result of 1 for success, `info` for the LAPACK-level routines;
// packed triangles are the library's lower triangle row after row. Nothing here registers an error.
#pragma once

#include "vekmath/linalg/lapack_port_family.h"

// The routines (the list and the argument order are in lapack_port_family.h).
VEK_PORT_ROUTINES(double, VEK_PORT_DOUBLE_NAME, VEK_PORT_DECLARATION)
double dsign(double a, double b);

// Tuning parameters by routine name, shared by both precisions. ispec 1-3 (block size, minimum block size,
// crossover) read the name: "xGETRF" gives 64, 2 and 0; other names the defaults 1, 2 and 0; a first letter
// other than S, D, C or Z gives 1. ispec 4-8: 6, 2, min(n1, n2)*1.6 in single precision, 1, 50; others -1.
int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4, int name_len,
           int opts_len = 1);
