// General matrices of doubles (Vek_Matrix, column-major): forming and sizing, fills, element-wise operations,
// transposition, sums and products with transpose flags, inversion, blocks, and the text and file forms.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vekmath/linalg/general_records.h"

#include "vekmath/linalg/precision_begin_double.inc"
#include "vekmath/linalg/mat_gen_decl.inc"
#include "vekmath/linalg/precision_end.inc"
