// Text-stream operators of the framework's value types.
#include "prm/stream_operators.h"

// Gives bools, bytes, string lists, number vectors and bit arrays a text form on QTextStream.
// Sequences are written without count or separator, and their readers fill only the elements
// already present, so the caller must size the container before reading.
QTextStream& operator<<(QTextStream& stream, const bool& value) { return stream << (value ? 1 : 0); }

QTextStream& operator>>(QTextStream& stream, bool& value)
{
    qint32 number = 0;
    stream >> number;
    value = number != 0;
    return stream;
}

QTextStream& operator<<(QTextStream& stream, const unsigned char& value)
{
    // Without the cast this call would choose this same operator again and recurse without end.
    return stream << static_cast<unsigned int>(value);
}

QTextStream& operator>>(QTextStream& stream, unsigned char& value)
{
    qint32 number = 0;
    stream >> number;
    // Values outside a byte wrap: 300 becomes 44 and -1 becomes 255.
    value = static_cast<unsigned char>(static_cast<quint32>(number) & 0xffu);
    return stream;
}

QTextStream& operator<<(QTextStream& stream, QStringList list)
{
    for (const QString& text : list)
        stream << text;
    return stream;
}

QTextStream& operator>>(QTextStream& stream, QStringList& list)
{
    // An empty list takes nothing from the stream.
    for (QString& text : list)
        stream >> text;
    return stream;
}

QTextStream& operator<<(QTextStream& stream, QVector<double> values)
{
    for (double value : values)
        stream << value;
    return stream;
}

QTextStream& operator>>(QTextStream& stream, QVector<double>& values)
{
    for (double& value : values)
        stream >> value;
    return stream;
}

QTextStream& operator<<(QTextStream& stream, QVector<qint64> values)
{
    for (qint64 value : values)
        stream << value;
    return stream;
}

QTextStream& operator>>(QTextStream& stream, QVector<qint64>& values)
{
    for (qint64& value : values)
        stream >> value;
    return stream;
}

QTextStream& operator<<(QTextStream& stream, QBitArray bits)
{
    // Bit 0 comes first: three bits with 0 and 1 set give 110.
    for (int i = 0; i < bits.size(); ++i)
        stream << (bits.testBit(i) ? '1' : '0');
    return stream;
}

QTextStream& operator>>(QTextStream& stream, QBitArray bits)
{
    QString word;
    stream >> word;
    for (int i = 0; i < bits.size() && i < word.size(); ++i)
        bits.setBit(i, word[i] == '1');
    return stream;
}
