// The untyped base of the non-animated parameters.
#include "prm/basic_parameter.h"

namespace Prm {

BasicParameter::BasicParameter() : QObject(nullptr) {}

BasicParameter::~BasicParameter() = default;

} // namespace Prm
