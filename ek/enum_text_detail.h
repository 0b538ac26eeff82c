// The two writers and the one reader that every enumeration's text operators share.
#pragma once

#include <QTextStream>

#include <cstring>

namespace ek_detail {

// Writes the value's 32 bits as the integer type given (signed or unsigned), with the stream's own formatting.
template <typename Integer, typename Enumeration> QTextStream& writeEnumerationAs(QTextStream& stream,
                                                                                 Enumeration value) {
    static_assert(sizeof(Integer) == sizeof(Enumeration), "32-bit enumerations only");
    Integer bits;
    std::memcpy(&bits, &value, sizeof bits);
    return stream << bits;
}

// Reads one signed 32-bit number and stores it unchecked; no number stores 0.
template <typename Enumeration> QTextStream& readEnumeration(QTextStream& stream, Enumeration& value) {
    static_assert(sizeof(qint32) == sizeof(Enumeration), "32-bit enumerations only");
    qint32 number = 0;
    stream >> number;
    std::memcpy(&value, &number, sizeof value);
    return stream;
}

} // namespace ek_detail
