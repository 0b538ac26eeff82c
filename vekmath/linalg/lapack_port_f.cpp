// The single-precision names of the kernel port.
#include "vekmath/linalg/lapack_port_f.h"

#include "vekmath/linalg/lapack_port_impl.h"

VEK_PORT_ROUTINES(float, VEK_PORT_FLOAT_NAME, VEK_PORT_DEFINITION)
