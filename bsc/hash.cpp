// SHA-1 through libcrypto's one-shot-state interface, kept as a plain value in the record.
#include "bsc/hash.h"

#include <cstring>

#include <QByteArray>
#include <QTextStream>

namespace Bsc {

// Accumulates SHA-1 input until finish freezes the digest, after which further input is ignored
// and the hash can be compared, printed or copied as a result.
Hash::Hash() : _finished(false)
{
    std::memset(_digest, 0, sizeof _digest);
    SHA1_Init(&_state);
}

Hash::Hash(const Hash& other) : _finished(other._finished)
{
    std::memcpy(_digest, other._digest, sizeof _digest);
    SHA1_Init(&_state);
}

Hash& Hash::operator=(const Hash& other)
{
    if (&other != this) {
        _finished = other._finished;
        std::memcpy(_digest, other._digest, sizeof _digest);
    }
    return *this;
}

void Hash::update(const void* bytes, size_t length)
{
    if (!_finished && length > 0)
        SHA1_Update(&_state, bytes, length);
}

void Hash::update(const QString& text)
{
    // Explicit byte order so the digest is the same on every host.
    const QChar* units = text.constData();
    // The bytes start uninitialized because the loop writes both halves of every code unit; 0x20AC
    // becomes AC 20.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        const ushort unit = units[i].unicode();
        bytes[2 * i] = static_cast<char>(unit & 0xff);
        bytes[2 * i + 1] = static_cast<char>(unit >> 8);
    }
    update(bytes.constData(), static_cast<size_t>(bytes.size()));
}

unsigned char* Hash::finish()
{
    // SHA1_Final uses up the running state, so it must run only once; the flag guards that and
    // also closes update.
    if (!_finished) {
        SHA1_Final(_digest, &_state);
        _finished = true;
    }
    return _digest;
}

bool Hash::getInitialized() const { return _finished; }

QString Hash::toString()
{
    finish();
    QString text;
    QTextStream stream(&text);
    stream.setIntegerBase(16);
    // Without the cast the stream would write a character instead of a number. Byte 0x0a prints as
    // "a", so the text can be shorter than 40 digits.
    for (unsigned char byte : _digest)
        stream << static_cast<unsigned int>(byte);
    stream.flush();
    return text;
}

bool Hash::operator==(const Hash& other) const
{
    // An unfinished hash equals nothing, not even itself.
    return _finished && other._finished && std::memcmp(_digest, other._digest, sizeof _digest) == 0;
}

} // namespace Bsc
