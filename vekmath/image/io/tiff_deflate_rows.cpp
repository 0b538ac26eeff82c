// A Deflate strip's scanline of floats turned back into the bytes libtiff's floating-point predictor stored, and the
// Adler-32 of bytes as they stand.
#include "vekmath/image/io/tiff_deflate_rows.h"

namespace vek_tiff_deflate {

uLong adler32_of(uLong sum, const unsigned char* bytes, size_t count) {
#if defined(__SSE2__)
    const size_t blocks = count / 32;
    sum = adler32_blocks(sum, blocks, [bytes](size_t k, __m128i* low, __m128i* high) {
        *low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32 * k));
        *high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32 * k + 16));
    });
    bytes += blocks * 32;
    count -= blocks * 32;
#endif
    return adler32_z(sum, bytes, count);
}

void float_predicted_form(const unsigned char* __restrict scanline, unsigned char* __restrict to, uint64_t bytes,
                          uint32_t distance) {
    const uint64_t count = bytes / 4;
    unsigned char* plane[4] = {to, to + count, to + 2 * count, to + 3 * count};
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t value;
        std::memcpy(&value, scanline + i * 4, 4);
        plane[0][i] = uint8_t(value >> 24);
        plane[1][i] = uint8_t(value >> 16);
        plane[2][i] = uint8_t(value >> 8);
        plane[3][i] = uint8_t(value);
    }
    // Backwards, in place: each byte less one not yet changed.
    uint64_t j = bytes;
#if defined(__SSE2__)
    for (; j >= distance + 16; j -= 16) {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + j - 16));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + j - 16 - distance));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j - 16), _mm_sub_epi8(value, before));
    }
#endif
    for (; j > distance; --j) to[j - 1] = uint8_t(to[j - 1] - to[j - 1 - distance]);
}

} // namespace vek_tiff_deflate
