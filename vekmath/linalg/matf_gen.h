// General matrices of floats (Vek_Matrix_f, column-major): the single-precision twin of mat_gen.h, over the
// same templates.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"

#include "vekmath/linalg/precision_begin_float.inc"
#include "vekmath/linalg/mat_gen_decl.inc"
#include "vekmath/linalg/precision_end.inc"
