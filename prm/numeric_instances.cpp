// The numeric parameter for each numeric value type, with the bases of the custom methods.
#include "prm/numeric_parameter_impl.h"

namespace Prm {

InterpolatorBase::~InterpolatorBase() = default;
CustomExtrapolationMethodWithoutType::~CustomExtrapolationMethodWithoutType() = default;
NumericParameterWithoutType::~NumericParameterWithoutType() = default;

#define PRM_INSTANTIATE_NUMERIC_PARAMETER(T) template class NumericParameter<T>;
PRM_NUMERIC_TYPES(PRM_INSTANTIATE_NUMERIC_PARAMETER)
#undef PRM_INSTANTIATE_NUMERIC_PARAMETER

} // namespace Prm
