// The fixed logarithmic curve over the code values 64 to 1019: working values 0 to 6.
#include <algorithm>

#include "ek/lookup_table_detail.h"

namespace ek_lut {
namespace {

// With a about 141.25, c6 is about 0.0428, chosen so that value(64) = (6 + c6) / a - c6 = 0 and
// value(1019) = 6. code() is the inverse of value(). a must stay declared before c6, which is
// computed from it.
struct FixedCurve {
    double a = std::pow(10.0, 2.15);
    double c6 = 6.0 / (a - 1.0);

    double value(double code) const { return std::pow(10.0, (code - 64.0) / 955.0 * 2.15) / a * (6.0 + c6) - c6; }
    double clippedValue(double code) const { return code <= 64.0 ? 0.0 : (code > 1019.0 ? 6.0 : value(code)); }
    double code(double v) const { return std::log10((v + c6) / (6.0 + c6) * a) / 2.15 * 955.0 + 64.0; }
};

// The factor 10922.5 takes 6 to 65535. For 8 bits the step is 4, so entry 16 is code 64 and gives
// 0, and entry 255 is code 1020 and clips to 65535.
void decode16(const FixedCurve& curve, int bits, uint16_t* table)
{
    const float s = codeStep(bits);
    for (int i = 0; i < (1 << bits); ++i)
        table[i] = lowBits<uint16_t>(roundHalfUp(curve.clippedValue(double(i) * double(s)) * 10922.5));
}

// Uses the unclipped curve, so codes below 64 give negative values; the factor of about one sixth
// brings code 1019 to about 1.
void decodeFloat(const FixedCurve& curve, int bits, float* table)
{
    const float s = codeStep(bits);
    for (int i = 0; i < (1 << bits); ++i)
        table[i] = float(curve.value(double(i) * double(s)) * 0.1666666716337204);
}

template <typename Out> void encode16(const FixedCurve& curve, double scale, Out* table)
{
    const float u = 6.0f / 65535.0f;
    for (int i = 0; i < 65536; ++i) {
        // The clamp bounds the output: with scale 0.25, codes 64 and 1019 give 16 and 255; with
        // 64, they give 4096 and 65216.
        const double code = std::min(std::max(curve.code(double(float(i) * u)), 64.0), 1019.0);
        table[i] = lowBits<Out>(roundHalfUp(code * scale));
    }
}

// Truncated without the half and not clamped.
template <typename Out> void encodeFloat(const FixedCurve& curve, const FloatSamples& samples, double scale, Out* table)
{
    // The factor 6 undoes the one-sixth scaling of the float decoding table from which the samples
    // were taken.
    for (int entry = 0; entry < 65536; ++entry)
        table[entry] = lowBits<Out>(toInt64(curve.code(6.0 * double(samples.at(entry))) * scale));
}

} // namespace

void buildFixedCurve(TableSet& tables)
{
    const FixedCurve curve;
    decode16(curve, 8, tables.decode8.get());
    encode16(curve, 0.25, tables.encode8.get());
    decode16(curve, 16, tables.decode16.get());
    encode16(curve, 64.0, tables.encode16.get());

    decodeFloat(curve, 8, tables.decode8Float.get());
    // The samples are read from the decoding table, so it must be filled first.
    const FloatSamples samplesB = decodingTableSamples(tables.decode8Float.get(), false);
    encodeFloat(curve, samplesB, 0.25, tables.encodeFloat8.get());
    tables.mapB = samplesB.map();

    decodeFloat(curve, 16, tables.decode16Float.get());
    const FloatSamples samplesA = decodingTableSamples(tables.decode16Float.get(), true);
    encodeFloat(curve, samplesA, 64.0, tables.encodeFloat16.get());
    tables.mapA = samplesA.map();
}

} // namespace ek_lut
