// Real numbers of the parameter text lines.
#include "prm/real_text.h"

#include <charconv>

namespace Prm {

QString realText(double value)
{
    // to_chars with a precision is printf's conversion in the "C" locale; 32 characters hold any "%.6g".
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return QString::fromLatin1(text, int(end.ptr - text));
}

} // namespace Prm
