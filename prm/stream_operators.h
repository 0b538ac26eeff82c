// Text-stream operators of the framework's own value types: bool and byte as numbers, string lists, vectors of
// doubles and 64-bit integers, bit arrays.
#pragma once

#include <QBitArray>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include "bsc/export.h"

// 1 or 0.
TERVO_EXPORT QTextStream& operator<<(QTextStream& stream, const bool& value);
// A 32-bit integer; true when not 0.
TERVO_EXPORT QTextStream& operator>>(QTextStream& stream, bool& value);
// Unsigned decimal, not a character.
TERVO_EXPORT QTextStream& operator<<(QTextStream& stream, const unsigned char& value);
// A 32-bit integer, its low 8 bits.
TERVO_EXPORT QTextStream& operator>>(QTextStream& stream, unsigned char& value);
// Every string in order, nothing between.
TERVO_EXPORT QTextStream& operator<<(QTextStream& stream, QStringList list);
// One word into each element the list already holds.
TERVO_EXPORT QTextStream& operator>>(QTextStream& stream, QStringList& list);
TERVO_EXPORT QTextStream& operator<<(QTextStream& stream, QVector<double> values);
TERVO_EXPORT QTextStream& operator>>(QTextStream& stream, QVector<double>& values);
TERVO_EXPORT QTextStream& operator<<(QTextStream& stream, QVector<qint64> values);
TERVO_EXPORT QTextStream& operator>>(QTextStream& stream, QVector<qint64>& values);
// Bits as the characters 1 and 0. The reader takes its array by value: it consumes one word and changes no
// caller's array.
TERVO_EXPORT QTextStream& operator<<(QTextStream& stream, QBitArray bits);
TERVO_EXPORT QTextStream& operator>>(QTextStream& stream, QBitArray bits);
