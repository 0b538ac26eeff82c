// 3x3 general matrices: the named operations that register errors or do I/O.
#include "vekmath/linalg/mat33.h"

VEK_MAT33_NAMES(VEK_FIXED_DEFINE)
