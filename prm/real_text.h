// Real numbers of the parameter text lines: printf's "%g" with precision 6, whatever the process locale.
#pragma once

#include <QString>

namespace Prm {

// At most six significant digits, exact ties rounded to even as printf does (Qt's own formatting rounds them
// away from zero), and always '.' as the decimal point.
QString realText(double value);

} // namespace Prm
