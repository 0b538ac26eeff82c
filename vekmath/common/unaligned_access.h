// Loads and stores of values at any byte, and the bits of one-bit rows. Rows of adopted pixel blocks need not be
// aligned to their elements (a caller's stride need not suit the type), so values move through memcpy, which
// compiles to plain loads and stores.
#pragma once

#include <cstdint>
#include <cstring>

namespace vek_detail {

template <class T>
inline T load(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
inline void store(unsigned char* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

// One-bit rows: pixel c is bit c mod 32 of 32-bit word c / 32.
inline bool load_bit(const unsigned char* words, uint64_t column) {
    return (load<uint32_t>(words + 4 * (column / 32)) >> (column % 32)) & 1u;
}

inline void store_bit(unsigned char* words, uint64_t column, bool set) {
    unsigned char* at = words + 4 * (column / 32);
    const uint32_t bit = uint32_t(1) << (column % 32);
    const uint32_t word = load<uint32_t>(at);
    store<uint32_t>(at, set ? word | bit : word & ~bit);
}

} // namespace vek_detail
