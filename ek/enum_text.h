// Text operators of the enumerations: every one is written and read as a plain decimal number.
#pragma once

#include <QTextStream>

#include "bsc/export.h"
#include "ek/enumerations.h"

#define EK_DECLARE_TEXT_OPERATORS(Enumeration, Largest)                                                           \
    TERVO_EXPORT QTextStream& operator<<(QTextStream& stream, const Enumeration& value);                          \
    TERVO_EXPORT QTextStream& operator>>(QTextStream& stream, Enumeration& value);
EK_SIGNED_ENUMERATIONS(EK_DECLARE_TEXT_OPERATORS)
EK_UNSIGNED_ENUMERATIONS(EK_DECLARE_TEXT_OPERATORS)
#undef EK_DECLARE_TEXT_OPERATORS
