// Packed 3x3 matrices: the named operations that register errors or do I/O.
#include "vekmath/linalg/squmat33.h"

VEK_SQUMAT33_NAMES(VEK_FIXED_DEFINE)
