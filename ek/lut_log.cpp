// Logarithmic film encoding with reference white and black, gamma, offset and soft clip of the highlights.
#include <algorithm>

#include "ek/lookup_table_detail.h"

namespace ek_lut {
namespace {

// The single-precision 0.002, also where the expressions are double.
const double kDensityStep = double(0.002f);
// Index arithmetic stays far from the 64-bit ends whatever offset or soft clip the settings hold.
int64_t bounded(int64_t value) {
    // With each operand limited to 2^60 either way, the sums in decode fit: z combines two such
    // values and 1, so it stays near 2^61 at most, well under 2^63.
    return std::max<int64_t>(-(int64_t(1) << 60), std::min<int64_t>(value, int64_t(1) << 60));
}

// Two segments that meet at the knee: an exponential one below it (lin) and a power curve above it
// (aboveKnee); code() inverts both. Codes are on a scale where white and black lie within 0 to
// 1024, whatever the bit depth of the table.
struct LogCurve {
    float white, black, gamma, softClip;
    float gain, lift;
    float knee;
    double kneeValue, kneeGain;

    // At white the power is 1 and the result is gain - lift, which is the top value; at black the
    // two terms cancel to 0. Codes below black give negative results.
    double lin(double code) const
    {
        return double(gain) * std::pow(10.0, (code - double(white)) * kDensityStep / double(gamma)) - double(lift);
    }
    double aboveKnee(double code) const
    {
        return kneeValue + kneeGain * std::pow(code - double(knee), double(softClip) / 100.0);
    }
    // The code of a working value, taken to single precision.
    float code(double y) const
    {
        // A zero soft clip takes this branch for every y, which also keeps it away from the
        // division by softClip below.
        if (softClip == 0.0f || y <= kneeValue)
            return float(double(white) + std::log((y + double(lift)) / double(gain)) * double(gamma) /
                                             (std::log(10.0) * kDensityStep));
        return float(double(knee) + std::pow((y - kneeValue) / kneeGain, 100.0 / double(softClip)));
    }
};

// The curve for top value `top` (65535 for 16-bit working values, 1 for floats).
LogCurve prepare(const Ek_ColourspaceParameters& settings, float top, bool floatTable)
{
    LogCurve curve;
    float W = settings.RefWhite;
    float B = settings.RefBlack;
    float S = settings.SoftClip;
    if (B + 1.0f > W)
        B = W - 1.0f;
    W = W < 0.0f ? 0.0f : (W > 1024.0f ? 1024.0f : W);
    B = B < 0.0f ? 0.0f : (B > 1024.0f ? 1024.0f : B);
    if (S < 0.0f)
        S = 0.0f;
    // Once more after the clamp, so that black stays below white and the gain finite.
    if (W < 1.0f)
        W = 1.0f;
    // White 2000 and black 1500 pass the first test, but both clamp to 1024; this brings black
    // down to 1023.
    if (B > W - 1.0f)
        B = W - 1.0f;
    curve.white = W;
    curve.black = B;
    curve.gamma = settings.Gamma;
    curve.softClip = S;
    // With white 685, black 95 and gamma 0.6 this is 10^-1.967, about 0.0108, so gain is about
    // 1.0109 times top and lift 0.0109 times top.
    const float blackLevel = std::pow(10.0f, (B - W) * 0.002f / settings.Gamma);
    curve.gain = top / (1.0f - blackLevel);
    curve.lift = curve.gain - top;
    // Integer tables without soft clip go on below instead: the knee falls on white and kneeGain
    // comes to about 0, so codes past white hold the top value.
    if (S == 0.0f && floatTable) {
        curve.knee = 1024.0f; // no knee: the curve continues past white
        curve.kneeValue = 1000000000.0;
        curve.kneeGain = 1000000000.0;
        return curve;
    }
    curve.knee = W - S;
    curve.kneeValue = curve.lin(double(curve.knee));
    // Scaled so that the upper segment reaches top at 5 * S codes past the knee: with white 685
    // and S = 10 the knee is 675 and top is met at 725.
    curve.kneeGain = (double(top) - curve.kneeValue) / std::pow(5.0 * double(S), double(S) / 100.0);
    return curve;
}

template <typename Out, bool Float>
void decode(const Ek_ColourspaceParameters& settings, const LogCurve& curve, int bits, Out* table)
{
    const float s = codeStep(bits);
    const int64_t n = int64_t(1) << bits;
    const int64_t o = bounded(toInt64(settings.Offset / s));
    // First index above black, counted after the offset. With a step of 4, black 96 and no offset,
    // z is 25 and entries 0 to 24 are zero in integer tables.
    const int64_t z = bounded(toInt64(curve.black / s)) + 1 - o;
    const int64_t e = bounded(toInt64(double(curve.knee) / double(s))) - o;
    auto code = [o, s](int64_t i) { return double(i + o) * double(s); };

    for (int64_t i = 0; i < std::min(z, n); ++i)
        table[i] = Out(0);
    if (!(std::max<int64_t>(z, 0) > n - 1 || e < 0)) {
        // Float tables start at 0 and overwrite the zeros just written, so they keep the negative
        // values below black.
        for (int64_t i = Float ? 0 : std::max<int64_t>(z, 0); i <= std::min(e, n - 1); ++i) {
            const double value = curve.lin(code(i));
            if constexpr (Float)
                table[i] = float(value);
            else
                table[i] = lowBits<Out>(roundHalfUp(value));
        }
    }
    // Starting past the knee keeps the base of the power from going negative, which would give
    // NaN. If a large soft clip puts the knee under black, this loop also replaces zeros written
    // above. The curve goes on rising after top, hence the limit to 65535 for integers.
    for (int64_t i = std::max<int64_t>(e + 1, 0); i < n; ++i) {
        const double value = curve.aboveKnee(code(i));
        if constexpr (Float)
            table[i] = float(value);
        else
            table[i] = lowBits<Out>(std::min<int64_t>(roundHalfUp(value), 65535));
    }
}

template <typename Out>
void encode(const Ek_ColourspaceParameters& settings, const LogCurve& curve, bool sixteenBitCodes,
            const FloatSamples* samples, Out* table)
{
    const float q = sixteenBitCodes ? 64.0f : 0.25f;
    // The same offset that decode adds to its index, here in output code units, so that encoding
    // undoes decoding.
    const int64_t oq = bounded(toInt64(settings.Offset * q));
    for (int entry = 0; entry < 65536; ++entry) {
        const double y = samples ? double(samples->at(entry)) : double(entry);
        table[entry] = lowBits<Out>(roundHalfUp(double(curve.code(y)) * double(q) - double(oq)));
    }
}

} // namespace

void buildLog(const Ek_ColourspaceParameters& settings, TableSet& tables)
{
    const LogCurve integer = prepare(settings, 65535.0f, false);
    const LogCurve floats = prepare(settings, 1.0f, true);

    decode<uint16_t, false>(settings, integer, 8, tables.decode8.get());
    encode(settings, integer, false, nullptr, tables.encode8.get());
    decode<uint16_t, false>(settings, integer, 16, tables.decode16.get());
    encode(settings, integer, true, nullptr, tables.encode16.get());

    decode<float, true>(settings, floats, 8, tables.decode8Float.get());
    // The float encoder is sampled from the decoding table, so that table must be filled first;
    // the map stored afterwards has to come from the same samples the encoder was built with.
    const FloatSamples samplesB = decodingTableSamples(tables.decode8Float.get(), false);
    encode(settings, floats, false, &samplesB, tables.encodeFloat8.get());
    tables.mapB = samplesB.map();

    decode<float, true>(settings, floats, 16, tables.decode16Float.get());
    const FloatSamples samplesA = decodingTableSamples(tables.decode16Float.get(), true);
    encode(settings, floats, true, &samplesA, tables.encodeFloat16.get());
    tables.mapA = samplesA.map();
}

} // namespace ek_lut
