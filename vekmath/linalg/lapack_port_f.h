// The library's own BLAS subset and LAPACK routines in single precision: the same templates as the double
// port (lapack_port.h) under their own names, with the precision's departures in port_traits.h (search
// order of isamax, roots taken in double, the eigen tolerance). QR, LQ and the triangular inverse are the
// unblocked sgeqr2, sgelq2, sorg2r, sorgl2 and strti2.
#pragma once

#include "vekmath/linalg/lapack_port_family.h"

VEK_PORT_ROUTINES(float, VEK_PORT_FLOAT_NAME, VEK_PORT_DECLARATION)
