// The single-precision names of the symmetric eigen solver (see symmetric_eigen.h for the contract).
#pragma once

#include "vekmath/linalg/symmetric_eigen_family.h"

VEK_EIGEN_ROUTINES(float, VEK_EIGEN_FLOAT_NAME, VEK_EIGEN_DECLARATION)
