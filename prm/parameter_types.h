// The value types of the typed parameters, listed once for declarations and instantiations.
#pragma once

#include "ek/enumerations.h"

// Every value type of `Prm::Parameter<T>`.
#define PRM_VALUE_TYPES(X) X(double) X(float) X(unsigned int) X(bool) X(Vek_CameraType) X(_DISTORTION_ALGORITHM)
// The value types of `Prm::NumericParameter<T>`.
#define PRM_NUMERIC_TYPES(X) X(double) X(float) X(unsigned int)
