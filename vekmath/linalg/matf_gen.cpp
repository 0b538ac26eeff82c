// The single-precision general matrices: the named entry points over the matrix templates.
#include "vekmath/linalg/matf_gen.h"

#include <cmath>

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;
typedef vg::Names<float> N;

#include "vekmath/linalg/precision_begin_float.inc"
#include "vekmath/linalg/mat_gen_def.inc"
#include "vekmath/linalg/precision_end.inc"
