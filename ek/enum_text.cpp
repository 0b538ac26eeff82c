// The writers take the value's 32 bits as a signed or an unsigned number; the one reader takes a signed 32-bit
// number and stores it without a range check (no number stores 0).
#include "ek/enum_text.h"

#include "ek/enum_text_detail.h"

#define EK_DEFINE_TEXT_OPERATORS(Enumeration, Largest, Integer)                                                   \
    QTextStream& operator<<(QTextStream& stream, const Enumeration& value) {                                     \
        return ek_detail::writeEnumerationAs<Integer>(stream, value);                                             \
    }                                                                                                             \
    QTextStream& operator>>(QTextStream& stream, Enumeration& value) {                                           \
        return ek_detail::readEnumeration(stream, value);                                                         \
    }
#define EK_DEFINE_SIGNED(Enumeration, Largest) EK_DEFINE_TEXT_OPERATORS(Enumeration, Largest, qint32)
#define EK_DEFINE_UNSIGNED(Enumeration, Largest) EK_DEFINE_TEXT_OPERATORS(Enumeration, Largest, quint32)
EK_SIGNED_ENUMERATIONS(EK_DEFINE_SIGNED)
EK_UNSIGNED_ENUMERATIONS(EK_DEFINE_UNSIGNED)
