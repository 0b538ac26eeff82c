// The double-precision general matrices: the named entry points over the matrix templates.
#include "vekmath/linalg/mat_gen.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;
typedef vg::Names<double> N;

#include "vekmath/linalg/precision_begin_double.inc"
#include "vekmath/linalg/mat_gen_def.inc"
#include "vekmath/linalg/precision_end.inc"
