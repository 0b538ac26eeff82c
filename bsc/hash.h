// SHA-1 digest over bytes and text, comparable and printable; the key of per-frame caches.
#pragma once

#include <cstddef>

#include <QString>
#include <boost/operators.hpp>
#include <openssl/sha.h>

#include "bsc/export.h"

namespace Bsc {

class TERVO_EXPORT Hash : boost::equality_comparable<Hash> {
public:
    Hash();
    // Copies the finished flag and the digest; the copy starts a fresh running state of its own.
    Hash(const Hash& other);
    Hash& operator=(const Hash& other);

    void update(const void* bytes, size_t length);
    // Feeds the UTF-16 code units, low byte first.
    void update(const QString& text);
    // The 20 digest bytes; finishing again keeps the first digest.
    unsigned char* finish();
    bool getInitialized() const;
    // Lower-case hexadecimal, each byte without leading zero.
    QString toString();

    bool operator==(const Hash& other) const;

private:
    bool _finished;
    unsigned char _digest[SHA_DIGEST_LENGTH];
    SHA_CTX _state;
};

} // namespace Bsc
