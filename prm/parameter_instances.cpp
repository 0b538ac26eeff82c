// The typed parameter for each of its value types.
#include "prm/parameter_impl.h"

namespace Prm {
#define PRM_INSTANTIATE_PARAMETER(T) template class Parameter<T>;
PRM_VALUE_TYPES(PRM_INSTANTIATE_PARAMETER)
#undef PRM_INSTANTIATE_PARAMETER
} // namespace Prm
