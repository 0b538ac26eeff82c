// A Deflate strip's scanline turned back into the bytes it inflated from: libtiff's horizontal differencing and
// byte swap, or its floating-point prediction, made again, so that the rows can be summed against the stream's check.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek_tiff_deflate {

// Each of `count` samples of T (unsigned, 1, 2 or 4 bytes) less the one `distance` samples before it, modulo the
// sample's size, in `to`, as the writer's horizontal predictor made them; the first `distance` as they stand.
template <class T>
void differenced(const unsigned char* __restrict scanline, unsigned char* __restrict to, uint64_t count,
                 uint32_t distance) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "samples of 8, 16 or 32 bits");
    uint64_t i = std::min<uint64_t>(distance, count);
    std::memcpy(to, scanline, size_t(i) * sizeof(T));
#if defined(__SSE2__)
    const size_t back = size_t(distance) * sizeof(T);
    for (; i + 16 / sizeof(T) <= count; i += 16 / sizeof(T)) {
        const size_t at = size_t(i) * sizeof(T);
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanline + at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanline + at - back));
        __m128i difference;
        if constexpr (sizeof(T) == 1)
            difference = _mm_sub_epi8(value, before);
        else if constexpr (sizeof(T) == 2)
            difference = _mm_sub_epi16(value, before);
        else
            difference = _mm_sub_epi32(value, before);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), difference);
    }
#endif
    for (; i < count; ++i) {
        T value, before;
        std::memcpy(&value, scanline + i * sizeof(T), sizeof(T));
        std::memcpy(&before, scanline + (i - distance) * sizeof(T), sizeof(T));
        value = T(value - before);
        std::memcpy(to + i * sizeof(T), &value, sizeof(T));
    }
}

// Swaps the bytes of each of `count` samples of T (2 or 4 bytes) of `to` in place.
template <class T>
void swapped_samples(unsigned char* to, uint64_t count) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4, "samples of 16 or 32 bits");
    uint64_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 / sizeof(T) <= count; i += 16 / sizeof(T)) {
        __m128i* at = reinterpret_cast<__m128i*>(to + i * sizeof(T));
        __m128i v = _mm_loadu_si128(at);
        if constexpr (sizeof(T) == 4) v = _mm_shufflelo_epi16(_mm_shufflehi_epi16(v, 0xB1), 0xB1); // the halves
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(at, v);
    }
#endif
    for (; i < count; ++i) std::reverse(to + i * sizeof(T), to + (i + 1) * sizeof(T));
}

// The scanline of `bytes` bytes of T samples as it inflated, in `to`: differenced back where `distance` is not 0,
// then swapped to the file's byte order where `swapped` (libtiff swaps before it adds the differences back).
template <class T>
void inflated_form(const unsigned char* scanline, unsigned char* to, uint64_t bytes, uint32_t distance, bool swapped) {
    const uint64_t count = bytes / sizeof(T);
    if (distance == 0)
        std::memcpy(to, scanline, size_t(bytes));
    else
        differenced<T>(scanline, to, count, distance);
    if constexpr (sizeof(T) > 1)
        if (swapped) swapped_samples<T>(to, count);
}

// A scanline of 32-bit floats as libtiff's floating-point predictor stored it, in `to`: the bytes of each
// significance together, the most significant first, each less the one `distance` bytes before it.
void float_predicted_form(const unsigned char* __restrict scanline, unsigned char* __restrict to, uint64_t bytes,
                          uint32_t distance);

} // namespace vek_tiff_deflate
