// 2x3 affine matrices: the named operations that register errors or do I/O.
#include "vekmath/linalg/mat23.h"

VEK_MAT23_NAMES(VEK_FIXED_DEFINE)
