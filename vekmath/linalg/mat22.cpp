// 2x2 general matrices: the named operations that register errors or do I/O.
#include "vekmath/linalg/mat22.h"

VEK_MAT22_NAMES(VEK_FIXED_DEFINE)
