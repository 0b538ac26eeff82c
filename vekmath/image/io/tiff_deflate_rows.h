// A Deflate strip's scanline turned back into the bytes it inflated from, and their Adler-32: libtiff's horizontal
// differencing and byte swap, or its floating-point prediction, made again, so that the rows can be summed against
// the stream's check without a second inflate.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek_tiff_deflate {

// Sample `i` of T (unsigned, 1, 2 or 4 bytes) less the one `distance` samples before it, modulo the sample's size,
// as the writer's horizontal predictor made it; the first `distance` samples as they stand.
template <class T>
T difference_at(const unsigned char* scanline, uint64_t i, uint32_t distance) {
    T value;
    std::memcpy(&value, scanline + i * sizeof(T), sizeof(T));
    if (i < distance) return value;
    T before;
    std::memcpy(&before, scanline + (i - distance) * sizeof(T), sizeof(T));
    return T(value - before);
}

template <class T>
T swapped(T value) {
    if constexpr (sizeof(T) == 2)
        return T(__builtin_bswap16(value));
    else if constexpr (sizeof(T) == 4)
        return T(__builtin_bswap32(value));
    else
        return value;
}

// zlib's Adler-32 after `sum` of `count` bytes, those of a scanline of `count` / sizeof(T) samples of T from sample
// `first` on, as they inflated: differenced (kDifferenced) by `distance` samples, then swapped to the file's byte
// order (kSwapped), as libtiff swaps before it adds the differences back. A piece at a time, the plain way.
template <class T, bool kDifferenced, bool kSwapped>
uLong inflated_sum_in_pieces(uLong sum, const unsigned char* scanline, uint64_t first, uint64_t count,
                             uint32_t distance) {
    constexpr uint64_t kPiece = 64;
    unsigned char piece[kPiece * sizeof(T)];
    for (uint64_t i = first; i < count;) {
        const uint64_t n = std::min(kPiece, count - i);
        for (uint64_t k = 0; k < n; ++k, ++i) {
            T value;
            if constexpr (kDifferenced)
                value = difference_at<T>(scanline, i, distance);
            else
                std::memcpy(&value, scanline + i * sizeof(T), sizeof(T));
            if constexpr (kSwapped) value = swapped(value);
            std::memcpy(piece + k * sizeof(T), &value, sizeof(T));
        }
        sum = adler32_z(sum, piece, size_t(n * sizeof(T)));
    }
    return sum;
}

#if defined(__SSE2__)
// Sixteen bytes of samples of T as they inflated, from `at`: less the samples `back` bytes before them
// (kDifferenced), in lanes of T, then swapped (kSwapped).
template <class T, bool kDifferenced, bool kSwapped>
__m128i inflated_block(const unsigned char* at, size_t back) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if constexpr (kDifferenced) {
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - back));
        if constexpr (sizeof(T) == 1)
            v = _mm_sub_epi8(v, before);
        else if constexpr (sizeof(T) == 2)
            v = _mm_sub_epi16(v, before);
        else
            v = _mm_sub_epi32(v, before);
    }
    if constexpr (kSwapped && sizeof(T) > 1) {
        if constexpr (sizeof(T) == 4) v = _mm_shufflelo_epi16(_mm_shufflehi_epi16(v, 0xB1), 0xB1); // the halves
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    }
    return v;
}

// zlib's Adler-32 after `sum` of `blocks` blocks of 32 bytes, block k being `block(k, &low, &high)`: of n bytes b_i
// after (a, b), a + sum b_i and b + n a + sum (n - i) b_i, modulo 65521. Each block adds the sum of the bytes
// before it (times 32), and its bytes to a sum of their own column, weighted 32 down to 1 once a chunk: 128 blocks,
// so that no column passes 32767 (_mm_madd_epi16 takes it signed) and no lane overflows.
template <class Blocks>
uLong adler32_blocks(uLong sum, size_t blocks, const Blocks& block) {
    constexpr uint32_t kBase = 65521;
    constexpr size_t kChunk = 128;
    uint64_t a = sum & 0xFFFF, b = sum >> 16;
    const __m128i zero = _mm_setzero_si128();
    const auto lanes = [](__m128i v) {
        uint32_t lane[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), v);
        return uint64_t(lane[0]) + lane[1] + lane[2] + lane[3];
    };
    for (size_t k = 0; k < blocks;) {
        const size_t end = std::min(blocks, k + kChunk), n = (end - k) * 32;
        __m128i sums = zero, prefixes = zero, c0 = zero, c1 = zero, c2 = zero, c3 = zero;
        for (; k < end; ++k) {
            __m128i low, high;
            block(k, &low, &high);
            prefixes = _mm_add_epi32(prefixes, sums);
            sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_sad_epu8(low, zero), _mm_sad_epu8(high, zero)));
            c0 = _mm_add_epi16(c0, _mm_unpacklo_epi8(low, zero));
            c1 = _mm_add_epi16(c1, _mm_unpackhi_epi8(low, zero));
            c2 = _mm_add_epi16(c2, _mm_unpacklo_epi8(high, zero));
            c3 = _mm_add_epi16(c3, _mm_unpackhi_epi8(high, zero));
        }
        __m128i weighted = _mm_madd_epi16(c0, _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(c1, _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17)));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(c2, _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9)));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(c3, _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1)));
        b = (b + n * a + 32 * lanes(prefixes) + lanes(weighted)) % kBase;
        a = (a + lanes(sums)) % kBase;
    }
    return uLong(b << 16 | a);
}
#endif

// zlib's Adler-32 after `sum` of a scanline of `count` samples of T (unsigned, 1, 2 or 4 bytes) as it inflated:
// differenced by `distance` samples (kDifferenced), then swapped to the file's byte order (kSwapped). In one pass,
// nothing stored: the samples with `distance` before them in blocks of 32 bytes, the rest a piece at a time.
template <class T, bool kDifferenced, bool kSwapped>
uLong adler32_of_inflated(uLong sum, const unsigned char* scanline, uint64_t count, uint32_t distance) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "samples of 8, 16 or 32 bits");
    uint64_t done = 0; // samples summed
#if defined(__SSE2__)
    const uint64_t head = kDifferenced ? std::min<uint64_t>(distance, count) : 0;
    sum = inflated_sum_in_pieces<T, kDifferenced, kSwapped>(sum, scanline, 0, head, distance);
    const unsigned char* from = scanline + head * sizeof(T);
    const size_t back = size_t(distance) * sizeof(T);
    const size_t blocks = size_t((count - head) * sizeof(T) / 32);
    sum = adler32_blocks(sum, blocks, [from, back](size_t k, __m128i* low, __m128i* high) {
        *low = inflated_block<T, kDifferenced, kSwapped>(from + 32 * k, back);
        *high = inflated_block<T, kDifferenced, kSwapped>(from + 32 * k + 16, back);
    });
    done = head + blocks * 32 / sizeof(T);
#endif
    return inflated_sum_in_pieces<T, kDifferenced, kSwapped>(sum, scanline, done, count, distance);
}

// zlib's Adler-32 of `count` bytes after `sum`, the same number zlib gives.
uLong adler32_of(uLong sum, const unsigned char* bytes, size_t count);

// A scanline of 32-bit floats as libtiff's floating-point predictor stored it, in `to`: the bytes of each
// significance together, the most significant first, each less the one `distance` bytes before it.
void float_predicted_form(const unsigned char* __restrict scanline, unsigned char* __restrict to, uint64_t bytes,
                          uint32_t distance);

} // namespace vek_tiff_deflate
