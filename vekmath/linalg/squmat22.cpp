// Packed 2x2 symmetric and lower-triangular matrices: the named operations that register errors or do I/O.
#include "vekmath/linalg/squmat22.h"

VEK_SYMMAT22_NAMES(VEK_FIXED_DEFINE)
VEK_LTMAT22_NAMES(VEK_FIXED_DEFINE)
