// Power-law tables: codes raised to 1/Gamma, working values to Gamma, half floats, and the float encoders
// with their two-segment index maps.
#include <Imath/half.h>

#include "ek/lookup_table_detail.h"

namespace ek_lut {
namespace {

// Entry i of max + 1 is i^p scaled so that entry max is `top`.
template <typename Out> void integerPowers(Out* table, int maxIndex, double p, double top)
{
    table[0] = 0;
    const double scale = top / std::pow(double(maxIndex), p);
    for (int i = 1; i <= maxIndex; ++i)
        table[i] = lowBits<Out>(roundHalfUp(std::pow(double(i), p) * scale));
}

void floatPowers(float* table, int maxIndex, double p)
{
    table[0] = 0.0f;
    const double scale = 1.0 / std::pow(double(maxIndex), p);
    for (int i = 1; i <= maxIndex; ++i)
        table[i] = float(std::pow(double(i), p) * scale);
}

// Half floats raised to 1/Gamma; negative values, zeros, infinities and NaNs stay as they are.
void halfPowers(float* table, float gamma)
{
    const float exponent = 1.0f / gamma;
    for (uint32_t h = 0; h < 65536; ++h) {
        Imath::half value;
        value.setBits(uint16_t(h));
        const float v = float(value);
        const bool powered = (h & 0x8000u) == 0 && (h & 0x7C00u) != 0x7C00u && h != 0;
        table[h] = powered ? std::pow(v, exponent) : v;
    }
}

// The samples of a power-law float encoder over decoding table T (last index L, middle M, step factor m):
// one half at the table's finer end step, the other anchored where the table crosses the split.
FloatSamples powerSamples(const float* T, int last, int middle, float m)
{
    FloatSamples s;
    const float d0 = T[1] - T[0];
    const float dL = T[last] - T[last - 1];
    if (d0 > dL) {
        s.highStep = dL * m;
        s.highStart = T[last] - s.highStep * 32767.0f;
        s.split = s.highStart;
        int k = middle;
        while (k < last && !(T[k] > s.split))
            ++k; // a table flat at the top anchors at its last entry
        s.lowStep = (T[k] - T[k - 1]) * m;
        s.lowOffset = T[k] - s.lowStep * 32768.0f;
    } else {
        s.lowStep = d0 * m;
        s.lowOffset = T[0];
        s.split = 32767.0f * s.lowStep + T[0];
        int k = middle;
        while (k > 0 && !(T[k] < s.split))
            --k;
        s.highStep = (T[k + 1] - T[k]) * m;
        s.highStart = T[k];
    }
    return s;
}

template <typename Out> void powerEncoder(const FloatSamples& samples, double p, double top, Out* table)
{
    for (int entry = 0; entry < 65536; ++entry)
        table[entry] = lowBits<Out>(roundHalfUp(std::pow(double(samples.at(entry)), p) * top));
}

} // namespace

void buildPowerLaw(const Ek_ColourspaceParameters& settings, TableSet& tables)
{
    const float inverse = 1.0f / settings.Gamma;
    const double decodeExponent = double(inverse);
    const double encodeExponent = double(1.0f / inverse); // Gamma' : the encoders invert 1/Gamma again

    integerPowers(tables.decode8.get(), 255, decodeExponent, 65535.0);
    integerPowers(tables.encode8.get(), 65535, encodeExponent, 255.0);
    integerPowers(tables.decode16.get(), 65535, decodeExponent, 65535.0);
    integerPowers(tables.encode16.get(), 65535, encodeExponent, 65535.0);
    halfPowers(tables.half.get(), settings.Gamma);

    floatPowers(tables.decode8Float.get(), 255, decodeExponent);
    const FloatSamples samplesB = powerSamples(tables.decode8Float.get(), 255, 128, 1.0f);
    powerEncoder(samplesB, encodeExponent, 255.0, tables.encodeFloat8.get());
    tables.mapB = samplesB.map();

    floatPowers(tables.decode16Float.get(), 65535, decodeExponent);
    const FloatSamples samplesA = powerSamples(tables.decode16Float.get(), 65535, 32768, 8.0f);
    powerEncoder(samplesA, encodeExponent, 65535.0, tables.encodeFloat16.get());
    tables.mapA = samplesA.map();
}

} // namespace ek_lut
