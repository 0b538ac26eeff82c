// The halving members' code: the block arithmetic of each element kind and the five masking rules, written
// once over (arithmetic, elements per pixel).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vekmath/common/unaligned_access.h"
#include "vekmath/image/image_defs.h"

namespace vek_halve {

using vek_detail::load;
using vek_detail::store;

// A block's four values in the order top-left, top-right, bottom-left, bottom-right; `valid` has bit k set
// for a valid pixel k, `weights` are the four mask weights. Every sum runs in that order.

// 8-bit and 16-bit unsigned: rounded means, sums in 32 bits (the 8-bit count-rule sum in 16).
template <class E, class CountSum>
struct RoundedUnsigned {
    using Element = E;
    using Total = uint32_t;
    static E mean(const E* v) { return E((uint32_t(v[0]) + v[1] + v[2] + v[3] + 2u) / 4u); }
    static E bit_value(const E* v, unsigned valid) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            if (valid >> k & 1u) sum += v[k];
        return E((sum + 2u) / 4u);
    }
    static E valid_mean(const E* v, unsigned valid, uint32_t count) {
        CountSum sum = 0;
        for (int k = 0; k < 4; ++k)
            if (valid >> k & 1u) sum = CountSum(sum + v[k]);
        const auto k16 = uint16_t(count);
        return E((uint32_t(sum) + k16 / 2u) / k16);
    }
    static E weighted_mean(const E* v, const uint16_t* weights, Total total) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            if (weights[k] != 0) sum += uint32_t(weights[k]) * v[k];
        return E((sum + total / 2u) / total);
    }
};

// 32-bit unsigned: quarters are added so that nothing overflows; the weighted mean keeps the top 14 bits.
struct Quarters {
    using Element = uint32_t;
    using Total = uint32_t;
    static uint32_t mean(const uint32_t* v) { return v[0] / 4u + v[1] / 4u + v[2] / 4u + v[3] / 4u; }
    static uint32_t quarter_sum(const uint32_t* v, unsigned valid) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            if (valid >> k & 1u) sum += v[k] / 4u;
        return sum;
    }
    static uint32_t bit_value(const uint32_t* v, unsigned valid) { return quarter_sum(v, valid); }
    static uint32_t valid_mean(const uint32_t* v, unsigned valid, uint32_t count) {
        return 4u * (quarter_sum(v, valid) / count);
    }
    static uint32_t weighted_mean(const uint32_t* v, const uint16_t* weights, Total total) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            if (weights[k] != 0) sum += uint32_t(weights[k]) * (v[k] >> 18);
        return (sum / total) << 18;
    }
};

// Float and double: one operation of the element's precision at a time, sums begun from 0; the weight
// total is held in 16 bits.
template <class F>
struct Floating {
    using Element = F;
    using Total = uint16_t;
    static F mean(const F* v) { return F(0.25) * (((v[0] + v[1]) + v[2]) + v[3]); }
    static F valid_sum(const F* v, unsigned valid) {
        F sum = 0;
        for (int k = 0; k < 4; ++k)
            if (valid >> k & 1u) sum += v[k];
        return sum;
    }
    static F bit_value(const F* v, unsigned valid) { return F(0.25) * valid_sum(v, valid); }
    static F valid_mean(const F* v, unsigned valid, uint32_t count) {
        return valid_sum(v, valid) / F(uint16_t(count));
    }
    static F weighted_mean(const F* v, const uint16_t* weights, Total total) {
        F sum = 0;
        for (int k = 0; k < 4; ++k) {
            if (weights[k] == 0) continue;
            const F term = F(weights[k]) * v[k];
            sum += term;
        }
        return sum / F(total);
    }
};

// Signed 16-bit vector components: signed 32-bit sums, quotients truncated toward zero. Sums wrap as 32-bit
// two's complement instead of overflowing, which only weights beyond 16 bits could reach.
struct SignedRounded {
    using Element = int16_t;
    using Total = uint32_t;
    static int32_t wrap(uint32_t value) {
        int32_t out;
        std::memcpy(&out, &value, sizeof out);
        return out;
    }
    static int16_t mean(const int16_t* v) { return int16_t((int32_t(v[0]) + v[1] + v[2] + v[3] + 2) / 4); }
    static int32_t valid_sum(const int16_t* v, unsigned valid) {
        int32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            if (valid >> k & 1u) sum += v[k];
        return sum;
    }
    static int16_t bit_value(const int16_t* v, unsigned valid) { return int16_t((valid_sum(v, valid) + 2) / 4); }
    static int16_t valid_mean(const int16_t* v, unsigned valid, uint32_t count) {
        const auto k = int32_t(count);
        return int16_t((valid_sum(v, valid) + k / 2) / k);
    }
    static int16_t weighted_mean(const int16_t* v, const uint16_t* weights, Total total) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            if (weights[k] != 0) sum += uint32_t(weights[k]) * uint32_t(int32_t(v[k]));
        const int64_t dividend = int64_t(wrap(sum + total / 2u));
        return int16_t(dividend / int64_t(total));
    }
};

enum class Rule { plain, all_four, bit, count, weight };

// The first rule that fits, in the documented order.
inline Rule choose_rule(const Vek_Image* mask, int32_t mask_mode, uint32_t count_threshold) {
    if (!mask) return Rule::plain;
    if (count_threshold == 4) return Rule::all_four;
    if (mask_mode != 1) return Rule::bit;
    if (mask->type == VEK_TYPE_B) return Rule::count;
    return Rule::weight;
}

// Bits 2c and 2c + 1 of a one-bit row, the two mask pixels of block column c.
inline unsigned bit_pair(const uint32_t* words, uint64_t block_column) {
    const uint64_t column = 2 * block_column;
    return (load<uint32_t>(reinterpret_cast<const unsigned char*>(words + column / 32)) >> (column % 32)) & 3u;
}

inline void set_result_bit(Vek_Image* result_mask, uint32_t row, uint64_t column) {
    auto* word = reinterpret_cast<unsigned char*>(result_mask->bit_rows[row].data + column / 32);
    store<uint32_t>(word, load<uint32_t>(word) | uint32_t(1) << (column % 32));
}

inline void set_result_weight(Vek_Image* result_mask, uint32_t row, uint64_t column, uint32_t weight) {
    store<uint16_t>(result_mask->rows[row] + 2 * column, uint16_t(weight));
}

template <class A, int N>
struct Block {
    using E = typename A::Element;
    static constexpr uint64_t kPixel = N * sizeof(E);
    const unsigned char* px[4];

    Block(const unsigned char* top, const unsigned char* bottom, uint64_t column) {
        px[0] = top + 2 * column * kPixel;
        px[1] = px[0] + kPixel;
        px[2] = bottom + 2 * column * kPixel;
        px[3] = px[2] + kPixel;
    }
    void values(int channel, E* v) const {
        for (int k = 0; k < 4; ++k) v[k] = load<E>(px[k] + channel * sizeof(E));
    }
    // Writes every channel of result pixel `column` from one formula of the channel's four values.
    template <class Formula>
    void write(unsigned char* out, uint64_t column, Formula formula) const {
        for (int c = 0; c < N; ++c) {
            E v[4];
            values(c, v);
            store<E>(out + column * kPixel + c * sizeof(E), formula(v));
        }
    }
};

// Plain means of several blocks at once for the common layouts; each block gets exactly the value of its
// rule (integer sums are exact in any order; floats add ((TL + TR) + BL) + BR as the rule does). Returns how
// many result pixels it wrote; the rest of the row goes block by block.
namespace fast {

typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef float F32x4 __attribute__((vector_size(16)));
typedef double F64x2 __attribute__((vector_size(16)));

template <class V>
V get(const unsigned char* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
void put(unsigned char* p, V v) {
    std::memcpy(p, &v, sizeof v);
}
template <class V>
V splat(typename std::remove_reference<decltype(V{}[0])>::type x) {
    V v;
    for (size_t k = 0; k < sizeof(V) / sizeof(x); ++k) v[k] = x;
    return v;
}

// Four-byte pixels: even and odd bytes in the 16-bit halves of 32-bit lanes, where four bytes and the
// rounding term fit.
inline uint64_t rgba_uc(const unsigned char* top, const unsigned char* bottom, unsigned char* out, uint64_t width) {
    const U32x4 mask = splat<U32x4>(0x00FF00FFu), two = splat<U32x4>(0x00020002u);
    uint64_t j = 0;
    for (; j + 4 <= width; j += 4) {
        const U32x4 t0 = get<U32x4>(top + 8 * j), t1 = get<U32x4>(top + 8 * j + 16);
        const U32x4 b0 = get<U32x4>(bottom + 8 * j), b1 = get<U32x4>(bottom + 8 * j + 16);
        const U32x4 tl = __builtin_shufflevector(t0, t1, 0, 2, 4, 6), tr = __builtin_shufflevector(t0, t1, 1, 3, 5, 7);
        const U32x4 bl = __builtin_shufflevector(b0, b1, 0, 2, 4, 6), br = __builtin_shufflevector(b0, b1, 1, 3, 5, 7);
        const U32x4 even = (tl & mask) + (tr & mask) + (bl & mask) + (br & mask) + two;
        const U32x4 odd = ((tl >> 8) & mask) + ((tr >> 8) & mask) + ((bl >> 8) & mask) + ((br >> 8) & mask) + two;
        put(out + 4 * j, ((even >> 2) & mask) | (((odd >> 2) & mask) << 8));
    }
    return j;
}

// Eight-byte pixels of 16-bit elements: each 32-bit lane splits into its two elements.
inline uint64_t rgba_us(const unsigned char* top, const unsigned char* bottom, unsigned char* out, uint64_t width) {
    const U32x4 low = splat<U32x4>(0xFFFFu), two = splat<U32x4>(2u);
    uint64_t j = 0;
    for (; j + 2 <= width; j += 2) {
        const U32x4 t0 = get<U32x4>(top + 16 * j), t1 = get<U32x4>(top + 16 * j + 16);
        const U32x4 b0 = get<U32x4>(bottom + 16 * j), b1 = get<U32x4>(bottom + 16 * j + 16);
        const U32x4 tl = __builtin_shufflevector(t0, t1, 0, 1, 4, 5), tr = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
        const U32x4 bl = __builtin_shufflevector(b0, b1, 0, 1, 4, 5), br = __builtin_shufflevector(b0, b1, 2, 3, 6, 7);
        const U32x4 even = ((tl & low) + (tr & low) + (bl & low) + (br & low) + two) >> 2;
        const U32x4 odd = ((tl >> 16) + (tr >> 16) + (bl >> 16) + (br >> 16) + two) >> 2;
        put(out + 8 * j, even | (odd << 16));
    }
    return j;
}

// Grey bytes: the two pixels of a block row share a 16-bit lane.
inline uint64_t grey_uc(const unsigned char* top, const unsigned char* bottom, unsigned char* out, uint64_t width) {
    const U16x8 mask = splat<U16x8>(0xFF), two = splat<U16x8>(2);
    uint64_t j = 0;
    for (; j + 16 <= width; j += 16) {
        U16x8 sums[2];
        for (int g = 0; g < 2; ++g) {
            const U16x8 t = get<U16x8>(top + 2 * j + 16 * g), b = get<U16x8>(bottom + 2 * j + 16 * g);
            sums[g] = ((t & mask) + (t >> 8) + (b & mask) + (b >> 8) + two) >> 2;
        }
        U8x16 bytes[2];
        std::memcpy(bytes, sums, sizeof bytes);
        const U8x16 packed =
            __builtin_shufflevector(bytes[0], bytes[1], 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        put(out + j, packed);
    }
    return j;
}

// Float and double pixels of one 16-byte vector: whole pixels at a time, in the rule's order.
template <class V>
uint64_t whole_pixels(const unsigned char* top, const unsigned char* bottom, unsigned char* out, uint64_t width,
                      int vectors_per_pixel) {
    using E = typename std::remove_reference<decltype(V{}[0])>::type;
    const V quarter = splat<V>(E(0.25));
    const uint64_t pixel = 16 * uint64_t(vectors_per_pixel);
    for (uint64_t j = 0; j < width; ++j)
        for (int v = 0; v < vectors_per_pixel; ++v) {
            const uint64_t at = 2 * j * pixel + 16 * uint64_t(v);
            const V tl = get<V>(top + at), tr = get<V>(top + at + pixel);
            const V bl = get<V>(bottom + at), br = get<V>(bottom + at + pixel);
            put(out + j * pixel + 16 * uint64_t(v), quarter * (((tl + tr) + bl) + br));
        }
    return width;
}

// Grey floats: even and odd pixels of two vectors.
inline uint64_t grey_f(const unsigned char* top, const unsigned char* bottom, unsigned char* out, uint64_t width) {
    const F32x4 quarter = splat<F32x4>(0.25f);
    uint64_t j = 0;
    for (; j + 4 <= width; j += 4) {
        const F32x4 t0 = get<F32x4>(top + 8 * j), t1 = get<F32x4>(top + 8 * j + 16);
        const F32x4 b0 = get<F32x4>(bottom + 8 * j), b1 = get<F32x4>(bottom + 8 * j + 16);
        const F32x4 tl = __builtin_shufflevector(t0, t1, 0, 2, 4, 6), tr = __builtin_shufflevector(t0, t1, 1, 3, 5, 7);
        const F32x4 bl = __builtin_shufflevector(b0, b1, 0, 2, 4, 6), br = __builtin_shufflevector(b0, b1, 1, 3, 5, 7);
        put(out + 4 * j, quarter * (((tl + tr) + bl) + br));
    }
    return j;
}

} // namespace fast

template <class A, int N>
uint64_t fast_plain_row(const unsigned char* top, const unsigned char* bottom, unsigned char* out, uint32_t width) {
    using E = typename A::Element;
    if constexpr (std::is_same_v<E, uint8_t> && N == 4) return fast::rgba_uc(top, bottom, out, width);
    else if constexpr (std::is_same_v<E, uint8_t> && N == 1) return fast::grey_uc(top, bottom, out, width);
    else if constexpr (std::is_same_v<E, uint16_t> && N == 4) return fast::rgba_us(top, bottom, out, width);
    else if constexpr (std::is_same_v<E, float> && N == 4)
        return fast::whole_pixels<fast::F32x4>(top, bottom, out, width, 1);
    else if constexpr (std::is_same_v<E, float> && N == 1) return fast::grey_f(top, bottom, out, width);
    else if constexpr (std::is_same_v<E, double> && (N == 2 || N == 4))
        return fast::whole_pixels<fast::F64x2>(top, bottom, out, width, N / 2);
    else return 0;
}

template <class A, int N>
void plain_row(const unsigned char* top, const unsigned char* bottom, unsigned char* out, uint32_t width) {
    for (uint64_t j = fast_plain_row<A, N>(top, bottom, out, width); j < width; ++j)
        Block<A, N>(top, bottom, j).write(out, j, A::mean);
}

// The same rows block by block, for the tests of the fast rows.
template <class A, int N>
void plain_row_by_blocks(const unsigned char* top, const unsigned char* bottom, unsigned char* out, uint32_t width) {
    for (uint64_t j = 0; j < width; ++j) Block<A, N>(top, bottom, j).write(out, j, A::mean);
}

// One result row under a masking rule.
template <class A, int N, Rule R>
void masked_row(const unsigned char* top, const unsigned char* bottom, const Vek_Image* mask, uint32_t row,
                uint32_t count_threshold, Vek_Image* result_mask, unsigned char* out, uint32_t width,
                uint32_t weight_threshold) {
    using Total = typename A::Total;
    const uint32_t* bits_top = nullptr;
    const uint32_t* bits_bottom = nullptr;
    if constexpr (R != Rule::weight) {
        bits_top = mask->bit_rows[2 * row].data;
        bits_bottom = mask->bit_rows[2 * row + 1].data;
    }
    for (uint64_t j = 0; j < width; ++j) {
        const Block<A, N> block(top, bottom, j);
        if constexpr (R == Rule::weight) {
            const unsigned char* w_top = mask->rows[2 * row] + 4 * j;
            const unsigned char* w_bottom = mask->rows[2 * row + 1] + 4 * j;
            const uint16_t weights[4] = {load<uint16_t>(w_top), load<uint16_t>(w_top + 2), load<uint16_t>(w_bottom),
                                         load<uint16_t>(w_bottom + 2)};
            const auto total = Total(uint32_t(weights[0]) + weights[1] + weights[2] + weights[3]);
            // A total that is zero (threshold 0, or a 16-bit total that wrapped) has nothing to divide by.
            if (total == 0 || uint32_t(total) < weight_threshold) continue;
            block.write(out, j, [&](const auto* v) { return A::weighted_mean(v, weights, total); });
            set_result_weight(result_mask, row, j, total);
        } else {
            const unsigned valid = bit_pair(bits_top, j) | bit_pair(bits_bottom, j) << 2;
            if (valid == 15u) {
                block.write(out, j, A::mean);
                if constexpr (R == Rule::count)
                    set_result_weight(result_mask, row, j, 4);
                else
                    set_result_bit(result_mask, row, j);
                continue;
            }
            if constexpr (R == Rule::all_four) continue;
            const auto count = uint32_t(__builtin_popcount(valid));
            if constexpr (R == Rule::bit) {
                if (count < count_threshold) continue;
                block.write(out, j, [&](const auto* v) { return A::bit_value(v, valid); });
                set_result_bit(result_mask, row, j);
            } else {
                if (count == 0 || count < weight_threshold) continue;
                block.write(out, j, [&](const auto* v) { return A::valid_mean(v, valid, count); });
                set_result_weight(result_mask, row, j, count);
            }
        }
    }
}

template <class A, int N, Rule R>
void masked_rows(const Vek_Image* image, const Vek_Image* mask, uint32_t count_threshold, Vek_Image* result,
                 Vek_Image* result_mask, uint32_t weight_threshold) {
    const uint32_t height = image->height / 2;
    const uint32_t width = image->width / 2;
    for (uint32_t i = 0; i < height; ++i)
        masked_row<A, N, R>(image->rows[2 * i], image->rows[2 * i + 1], mask, i, count_threshold, result_mask,
                            result->rows[i], width, weight_threshold);
}

// The member body: picks the rule once and runs its row loop.
template <class A, int N>
int halve(const Vek_Image* image, const Vek_Image* mask, int32_t mask_mode, uint32_t count_threshold,
          Vek_Image* result, Vek_Image* result_mask, uint32_t weight_threshold) {
    const uint32_t height = image->height / 2;
    const uint32_t width = image->width / 2;
    if (height == 0 || width == 0) return 1;
    switch (choose_rule(mask, mask_mode, count_threshold)) {
    case Rule::plain:
        for (uint32_t i = 0; i < height; ++i)
            plain_row<A, N>(image->rows[2 * i], image->rows[2 * i + 1], result->rows[i], width);
        break;
    case Rule::all_four:
        masked_rows<A, N, Rule::all_four>(image, mask, count_threshold, result, result_mask, weight_threshold);
        break;
    case Rule::bit:
        masked_rows<A, N, Rule::bit>(image, mask, count_threshold, result, result_mask, weight_threshold);
        break;
    case Rule::count:
        masked_rows<A, N, Rule::count>(image, mask, count_threshold, result, result_mask, weight_threshold);
        break;
    case Rule::weight:
        masked_rows<A, N, Rule::weight>(image, mask, count_threshold, result, result_mask, weight_threshold);
        break;
    }
    return 1;
}

} // namespace vek_halve
