// The kernel wrappers over the single-precision records: the twin of clapack_wrappers.h.
#pragma once

#include "vekmath/linalg/general_records.h"

#include "vekmath/linalg/precision_begin_float.inc"
#include "vekmath/linalg/clapack_wrappers_decl.inc"
#include "vekmath/linalg/precision_end.inc"
