// The single-precision kernel wrappers: the named entry points over the wrapper templates.
#include "vekmath/linalg/clapack_wrappers_f.h"

#include "vekmath/linalg/general_names.h"
#include "vekmath/linalg/squmat_tables_impl.h"

namespace vg = vek_gen;

#include "vekmath/linalg/precision_begin_float.inc"
#include "vekmath/linalg/clapack_wrappers_def.inc"
#include "vekmath/linalg/precision_end.inc"
