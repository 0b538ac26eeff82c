// Shared steps of the look-up table builders: defined integer conversions and the two-segment float samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "ek/colourspace_parameters.h"

namespace ek_lut {

// Truncation toward zero that is defined for every double: NaN gives 0, values beyond 64 bits saturate.
inline int64_t toInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// "Round": add one half, truncate toward zero.
inline int64_t roundHalfUp(double value) { return toInt64(value + 0.5); }

// An out-of-range value keeps its low bits.
template <typename Out> Out lowBits(int64_t value) { return static_cast<Out>(static_cast<uint64_t>(value)); }

// The float values sampled by the entries of a float encoding table, all in single precision.
struct FloatSamples {
    float lowStep;
    float lowOffset;
    float split;
    float highStep;
    float highStart;

    float at(int entry) const
    {
        return entry < 32768 ? float(entry) * lowStep + lowOffset : float(entry - 32768) * highStep + highStart;
    }
    Ek_FloatIndexMap map() const
    {
        return Ek_FloatIndexMap{1.0f / lowStep, lowOffset, split, 1.0f / highStep, highStart - highStep * 32768.0f};
    }
};

// The samples of the log and fixed-curve float encoders, from the float decoding table of the same code size.
inline FloatSamples decodingTableSamples(const float* decoded, bool sixteenBit)
{
    FloatSamples s;
    s.lowOffset = decoded[0];
    s.lowStep = (sixteenBit ? decoded[64] : decoded[1]) - decoded[0];
    s.highStart = sixteenBit ? decoded[32768] : decoded[128];
    s.highStep = sixteenBit ? decoded[32832] - decoded[32768] : decoded[129] - decoded[128];
    s.split = 32767.0f * s.lowStep + s.lowOffset;
    return s;
}

// The nine tables of one build, moved into the settings only when all could be allocated.
struct TableSet {
    std::unique_ptr<uint16_t[]> decode16, encode16, decode8, encodeFloat16;
    std::unique_ptr<uint8_t[]> encode8, encodeFloat8;
    std::unique_ptr<float[]> decode16Float, decode8Float, half;
    Ek_FloatIndexMap mapA, mapB;
};

// Code step of n-bit codes in 10-bit code units: 4 for 8-bit codes, 1/64 for 16-bit codes.
inline float codeStep(int bits) { return 1024.0f / float(1u << bits); }

void buildPowerLaw(const Ek_ColourspaceParameters& settings, TableSet& tables);
void buildLog(const Ek_ColourspaceParameters& settings, TableSet& tables);
void buildFixedCurve(TableSet& tables);

} // namespace ek_lut
