// Symmetric float convolution in the shrinking mode, several outputs at a time: each output is computed exactly
// as the array convolution computes it (v[0] s(c), then for k from h down to 1 the pair times v[k]), only
// several outputs side by side, so the results are the same bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace vek_conv_fast {

typedef float Lanes4 __attribute__((vector_size(16)));

inline Lanes4 load4(const float* p) {
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Lanes4 v) { std::memcpy(p, &v, sizeof v); }

// out[e] = v[0] centre[e] + sum over k = h .. 1 of v[k] (above(k)[e] + below(k)[e]) for e in [0, count), where
// Taps gives the pointers of the samples at offsets +k and -k from the centre.
template <class Taps>
void symmetric_outputs(const Taps& taps, const float* v, int64_t h, float* out, int64_t count) {
    int64_t e = 0;
    // Eight independent groups at a time keep the adder busy; each output still adds in its own order.
    for (; e + 32 <= count; e += 32) {
        Lanes4 acc[8];
        for (int g = 0; g < 8; ++g) acc[g] = v[0] * load4(taps.at(0) + e + 4 * g);
        for (int64_t k = h; k >= 1; --k) {
            const float* above = taps.at(k) + e;
            const float* below = taps.at(-k) + e;
            for (int g = 0; g < 8; ++g) acc[g] = acc[g] + v[k] * (load4(above + 4 * g) + load4(below + 4 * g));
        }
        for (int g = 0; g < 8; ++g) store4(out + e + 4 * g, acc[g]);
    }
    for (; e + 4 <= count; e += 4) {
        Lanes4 acc = v[0] * load4(taps.at(0) + e);
        for (int64_t k = h; k >= 1; --k) acc = acc + v[k] * (load4(taps.at(k) + e) + load4(taps.at(-k) + e));
        store4(out + e, acc);
    }
    for (; e < count; ++e) {
        float acc = v[0] * taps.at(0)[e];
        for (int64_t k = h; k >= 1; --k) acc = acc + v[k] * (taps.at(k)[e] + taps.at(-k)[e]);
        out[e] = acc;
    }
}

// Along a row of interleaved pixels: the tap at offset o lies o pixels (o * step elements) away.
struct RowTaps {
    const float* centre;
    int64_t step;
    const float* at(int64_t offset) const { return centre + offset * step; }
};

// Down a column band: the tap at offset o is the row o rows away.
struct ColumnTaps {
    const unsigned char* centre;
    int64_t stride;
    const float* at(int64_t offset) const { return reinterpret_cast<const float*>(centre + offset * stride); }
};

} // namespace vek_conv_fast
