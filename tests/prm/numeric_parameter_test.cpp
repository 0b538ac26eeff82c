// Numeric parameters: range, the built-in interpolation and extrapolation against a Python transcription, the
// cubic solver, custom kinds and the untyped interface.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "prm/cuberoots.h"
#include "prm/numeric_parameter.h"

namespace {

using Prm::NumericParameter;

// Keys of 0 at time 0 and 10 at time 10 make the linear value equal to the time. The default range
// is wide enough that it clamps nothing.
NumericParameter<double> ramp(Prm::Interpolation kind, double minimum = -1e9, double maximum = 1e9)
{
    NumericParameter<double> p(true, "Ramp", 0.0, kind, Prm::EXTRAPOLATION_CONSTANT, minimum, maximum);
    p.setValue(0.0, 0.0f);
    p.setValue(10.0, 10.0f);
    return p;
}

TEST(NumericParameter, RangeAppliesOnReadAndWrite)
{
    NumericParameter<double> p(false, "R", 5.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT, 0.0, 10.0);
    p.setValue(12.0, 0.0f);
    EXPECT_EQ(p.staticValue(), 10.0);
    // NaN compares false with both limits, yet it must not be stored; it comes out as 0.0, the low
    // end of this range.
    p.setValue(std::nan(""), 0.0f);
    EXPECT_EQ(p.staticValue(), 0.0);

    NumericParameter<double> k = ramp(Prm::INTERPOLATION_LINEAR, 0.0, 10.0);
    k.changeKey(15.0, 10.0f, 10.0f); // changeKey does not clamp
    // The key keeps its 15 and only the evaluated value is limited to 10. Index -1 reads the last
    // key, here the same as index 1.
    EXPECT_EQ(k.valueAt(10.0f), 10.0);
    EXPECT_EQ(k.numericKeyValue(1), 15.0);
    EXPECT_EQ(k.numericKeyValue(-1), 15.0);

    // With the minimum above the maximum the minimum wins: both 3 and 0 come out as 5.
    NumericParameter<double> inverted(false, "I", 3.0, 1, 1, 5.0, 1.0);
    EXPECT_EQ(inverted.valueAt(0.0f), 5.0);
    inverted.setValue(0.0, 0.0f);
    EXPECT_EQ(inverted.staticValue(), 5.0);

    // The typed range in T, the untyped one in double.
    NumericParameter<float> f(false, "F", 0.5f, 1, 1, 0.0f, 1.0f);
    const NumericParameter<float>& constF = f;
    EXPECT_EQ(f.maximum(), 1.0f);
    EXPECT_EQ(constF.maximum(), 1.0);
    EXPECT_FALSE(f.isIntegral());
    f.setNumericValue(2.7, 0.0f);
    EXPECT_EQ(f.staticValue(), 1.0f);
    // The limit is applied when a value is set, so the value is given again after raising the
    // maximum; this time 2.7 passes.
    f.setMaximum(5.0f);
    f.setNumericValue(2.7, 0.0f);
    EXPECT_EQ(f.staticValue(), 2.7f);

    NumericParameter<unsigned int> u;
    EXPECT_TRUE(u.isIntegral());
    EXPECT_EQ(u.maximum(), 4294967295u);
    EXPECT_EQ(u.displayName(), QString("Not Set"));
    // The fraction is cut off, not rounded.
    u.setNumericValue(2.7, 0.0f);
    EXPECT_EQ(u.keyValue(0), 2u);
    NumericParameter<double> d;
    EXPECT_EQ(d.minimum(), -1.7976931348623157e308);
}

// Doubles that an unsigned int cannot hold: NaN gives 0, the rest saturate before the range applies.
TEST(NumericParameter, ConversionToUnsignedSaturates)
{
    // In C++ casting a double outside the target's range is undefined, so these values have to be
    // caught before the cast.
    const struct {
        double value;
        unsigned int expected;
    } cases[] = {{std::nan(""), 0u},
                 {-1.0, 0u},
                 {-1e30, 0u},
                 {4294967295.5, 4294967295u},
                 {1e20, 4294967295u},
                 {HUGE_VAL, 4294967295u},
                 {-HUGE_VAL, 0u},
                 {3.99, 3u}};
    for (const auto& c : cases) {
        // The range spans the whole type, so the result shows the conversion and not the clamping.
        NumericParameter<unsigned int> p(false, "U", 0u, 1, 1, 0u, 4294967295u);
        p.setNumericValue(c.value, 0.0f);
        EXPECT_EQ(p.staticValue(), c.expected) << c.value;
    }
    // A linear extrapolation below zero.
    NumericParameter<unsigned int> down(true, "D", 0u, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR, 0u, 100u);
    down.setValue(10u, 0.0f);
    down.setValue(0u, 1.0f);
    // The slope is (0 - 10) / (1 - 0) = -10, which unsigned subtraction would turn into a huge
    // number. At 5 the line gives 0 - 10 * 4 = -40, raised to 0; at -2 it gives 10 + 10 * 2 = 30.
    EXPECT_EQ(down.valueAt(5.0f), 0u);
    EXPECT_EQ(down.valueAt(-2.0f), 30u);
}

TEST(NumericParameter, SegmentsAndExtrapolation)
{
    EXPECT_EQ(ramp(Prm::INTERPOLATION_LINEAR).valueAt(2.5f), 2.5);
    NumericParameter<double> bezier = ramp(Prm::INTERPOLATION_BEZIER);
    // The handles are offsets from their keys, giving control points (1, 1) and (9, 9). They lie
    // on the straight line, so the value again equals the time, up to the rounding of the root
    // search.
    bezier.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 1, -1, -1}, 0);
    EXPECT_NEAR(bezier.valueAt(2.5f), 2.5, 1e-12);
    EXPECT_NEAR(bezier.valueAt(5.0f), 5.0, 1e-12);
    // A constant segment holds its left key's value right up to the next key.
    EXPECT_EQ(ramp(Prm::INTERPOLATION_CONSTANT).valueAt(9.0f), 0.0);
    EXPECT_EQ(ramp(Prm::Interpolation(0)).valueAt(5.0f), 0.0); // kinds 0 and below evaluate to 0
    EXPECT_EQ(ramp(Prm::Interpolation(-3)).valueAt(5.0f), 0.0);
    // Bezier handles a tenth along the chord by default.
    EXPECT_EQ(bezier.defaultInterpolationData({0.0f, 0.0}, {10.0f, 20.0}, Prm::INTERPOLATION_BEZIER),
              (Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1.0, 2.0, -1.0, -2.0}));
    NumericParameter<unsigned int> u;
    // A tenth of 0 - 10 is -1; the difference has to be formed in a signed or floating type,
    // because 0u - 10u wraps.
    EXPECT_EQ(u.defaultInterpolationData({0.0f, 10u}, {1.0f, 0u}, Prm::INTERPOLATION_BEZIER).b, -1.0);

    // A Bezier time curve without its cubic term: keys at 0 and 3 with a = 1, c = -1.
    NumericParameter<double> flat(true, "F", 0.0, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_CONSTANT, -100, 100);
    flat.setValue(0.0, 0.0f);
    flat.setValue(3.0, 3.0f);
    // The control times are 0, 1, 2 and 3, so the cubic coefficient is 3 - 3 * 2 + 3 * 1 - 0 = 0,
    // and dividing by it would fail. At 1.5 the curve is halfway, with value 1.5.
    flat.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 1, -1, -1}, 0);
    EXPECT_EQ(flat.valueAt(1.5f), 1.5);
    // Only a quadratic term left: a = 0, c = 0 still crosses the segment.
    flat.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0.5, 0, -0.5, 0}, 0);
    EXPECT_GT(flat.valueAt(1.0f), 0.0);

    // Linear extrapolation follows the end segment.
    NumericParameter<double> e(true, "E", 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR, -100, 100);
    e.setValue(0.0, 0.0f);
    e.setValue(10.0, 5.0f);
    // The slope is 10 / 5 = 2, so two time units past the last key add 4 to 10.
    EXPECT_EQ(e.valueAt(7.0f), 14.0);
    // A segment's kind belongs to its left key, so changing the key at 0 also changes what follows
    // the key at 5: a constant end segment has no slope and the last value holds.
    e.setKeyInterpolation(Prm::INTERPOLATION_CONSTANT, 0.0f);
    EXPECT_EQ(e.valueAt(7.0f), 10.0);
    e.setKeyInterpolation(Prm::INTERPOLATION_BEZIER, 0.0f);
    e.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 2, -1, -2}, 0);
    // A Bezier segment continues along its handle: the slope is 2 / 1, and one unit before the
    // first key gives 0 - 2.
    EXPECT_EQ(e.valueAt(-1.0f), -2.0);
    NumericParameter<double> single(true, "S", 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR, -100, 100);
    single.setValue(4.0, 1.0f);
    // One key forms no segment and so has no slope to follow.
    EXPECT_EQ(single.valueAt(9.0f), 4.0);

    // Zero time differences take the first point's value instead of dividing by zero.
    NumericParameter<double> shared(true, "Z", 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_LINEAR, -100, 100);
    shared.setValue(1.0, 0.0f);
    shared.setValue(2.0, 5.0f);
    shared.setValue(3.0, 10.0f);
    // The arguments are the value, the old time and the new time. The last segment now runs from 2
    // to 3 without any length in time.
    shared.changeKey(2.0, 5.0f, 10.0f); // two keys at 10
    EXPECT_EQ(shared.valueAt(12.0f), 3.0);
    EXPECT_EQ(shared.valueAt(10.0f), 3.0);
    shared.changeKey(1.0, 0.0f, 10.0f); // stays in place: three keys at 10
    // Time 7 now lies before every key, and the first two share one time, so the first key's value
    // is the answer.
    EXPECT_EQ(shared.valueAt(7.0f), 1.0);
    NumericParameter<double> handle(true, "H", 0.0, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_LINEAR, -100, 100);
    handle.setValue(1.0, 0.0f);
    handle.setValue(2.0, 5.0f);
    // Both handles have a time offset of 0, which would be the divisor of the slope on either
    // side; the end keys' own values are used instead.
    handle.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0, 1, 0, 1}, 0);
    EXPECT_EQ(handle.valueAt(-3.0f), 1.0);
    EXPECT_EQ(handle.valueAt(8.0f), 2.0);
}

// Custom kinds: an interpolator or method present is asked; a kind outside its list holds the key's value.
class Midpoint : public Prm::Interpolator<double> {
public:
    QString description() const override { return "mid"; }
    double interpolate(const NumericParameter<double>& p, float, int index, Prm::Cache*) const override
    {
        return (p.numericKeyValue(index) + p.numericKeyValue(index + 1)) / 2.0;
    }
};
class Fixed : public Prm::CustomExtrapolationMethod<double> {
public:
    // Sets the inherited flag that lets the method answer for a keyframed parameter that has no
    // keys yet.
    explicit Fixed(bool keyless) { _keyless = keyless; }
    QString description() const override { return "fixed"; }
    double extrapolate(const NumericParameter<double>&, float, bool before, Prm::Cache*) const override
    {
        return before ? -42.0 : 42.0;
    }
};
// Starts with kinds 4 and 3, the numbers that belong to the first entries of the two custom lists.
// The extrapolation method comes as a plain pointer to the caller's object and must outlive the
// parameter.
class WithMethods : public NumericParameter<double> {
public:
    WithMethods(Fixed* method) : NumericParameter<double>(true, "W", 0.0, 4, 3, -100.0, 100.0)
    {
        _customInterpolators.append(boost::make_shared<Midpoint>());
        _customExtrapolationMethods.append(method);
    }
};

TEST(NumericParameter, CustomKinds)
{
    Fixed keyless(true);
    WithMethods p(&keyless);
    EXPECT_EQ(p.valueAt(3.0f), 42.0); // keyframed without keys: the keyless method answers
    p.setValue(0.0, 0.0f);
    p.setValue(10.0, 10.0f);
    // (0 + 10) / 2 = 5, where a linear segment would give 3.
    EXPECT_EQ(p.valueAt(3.0f), 5.0);
    EXPECT_EQ(p.valueAt(-3.0f), -42.0);
    EXPECT_TRUE(p.hasCustomInterpolators());
    EXPECT_EQ(p.customInterpolationType(0), 4);
    EXPECT_EQ(p.customExtrapolationType(0), 3);
    EXPECT_NE(p.customInterpolator(4), nullptr);
    EXPECT_EQ(p.customInterpolator(5), nullptr);

    // Copies drop the custom lists.
    NumericParameter<double> copy(p);
    EXPECT_FALSE(copy.hasCustomInterpolators());
    // Without the lists the segment holds its left key's 0 instead of the midpoint 5, and the ends
    // hold 0 and 10 instead of -42 and 42.
    EXPECT_EQ(copy.valueAt(3.0f), 0.0);
    EXPECT_EQ(copy.valueAt(-3.0f), 0.0);
    EXPECT_EQ(copy.valueAt(13.0f), 10.0);
    EXPECT_FALSE(copy.customExtrapolationFlag());

    NumericParameter<double> plain = ramp(Prm::Interpolation(6));
    plain.setExtrapolationAfter(Prm::Extrapolation(5));
    EXPECT_EQ(plain.valueAt(3.0f), 0.0);
    EXPECT_EQ(plain.valueAt(30.0f), 10.0);
    EXPECT_EQ(plain.customInterpolator(4), nullptr);
    // Subtracting the first custom number, 4, from the smallest int would overflow, so the lookup
    // must not rely on that difference for such a kind.
    EXPECT_EQ(plain.customInterpolator(std::numeric_limits<int>::min()), nullptr);
}

TEST(Cuberoots, WorkedExamples)
{
    struct Case {
        // The coefficients run from the constant upwards with a leading 1 implied: {0, -1, 0} is
        // x^3 - x, with roots 0, 1 and -1. The count is that of the real roots, and each root is a
        // real and an imaginary part.
        double c[3];
        int real;
        double roots[3][2];
    } cases[] = {
        {{-6, 11, -6}, 3, {{0, 0}, {0, 0}, {0, 0}}}, // 1, 2, 3 in some order
        {{-1, 0, 0}, 1, {{1, 0}, {-0.5, 0.8660254037844386}, {-0.5, -0.8660254037844386}}},
        {{0, -1, 0}, 3, {{0, 0}, {1, 0}, {-1, 0}}},
        {{1, 0, 0}, 1, {{-1, 0}, {0.5, -0.8660254}, {0.5, 0.8660254}}},
        {{8, 0, 0}, 1, {{-2, 0}, {1, -1.7320508}, {1, 1.7320508}}},
    };
    for (const Case& c : cases) {
        double roots[3][2];
        ASSERT_EQ(Prm::cuberoots(c.c, roots), c.real);
        // Only this case leaves the order of its roots open, so they are sorted first. The other
        // cases also check the order, including which of two conjugate roots comes first.
        if (c.c[0] == -6) {
            std::vector<double> found{roots[0][0], roots[1][0], roots[2][0]};
            std::sort(found.begin(), found.end());
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(found[k], k + 1.0, 1e-12);
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(roots[k][0], c.roots[k][0], 1e-7) << c.c[0] << " root " << k;
            EXPECT_NEAR(roots[k][1], c.roots[k][1], 1e-7) << c.c[0] << " root " << k;
            EXPECT_FALSE(std::isnan(roots[k][0]));
        }
    }
}

// A few thousand random keys, handles and times, evaluated here and by a plain Python transcription of the rules:
// the doubles must be bit-identical (same operations, same order, same libm); floats after rounding to float.
TEST(NumericParameter, MatchesPythonTranscriptionBitForBit)
{
    // A fixed seed repeats the same cases, so a reported case number can be run again.
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Hexadecimal floating text carries every bit of a double through the file and back.
    auto hex = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%a", v);
        return std::string(text);
    };
    struct Evaluation {
        char precision;
        double value;
    };
    std::vector<Evaluation> ours;
    std::string input;
    for (int c = 0; c < 3000; ++c) {
        const char precision = c % 3 == 0 ? 'f' : 'd';
        const int n = 1 + int(unit(random) * 5);
        std::vector<float> times;
        float t = float(unit(random) * 20.0 - 10.0);
        for (int i = 0; i < n; ++i) {
            times.push_back(t);
            // Each gap is at least 0.25, so the times rise strictly and no key replaces another.
            t = float(t + 0.25 + unit(random) * 8.0);
        }
        // The widest possible ranges keep clamping out of the comparison.
        NumericParameter<double> d(true, "D", 0.0, 1, 1, -std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::max());
        NumericParameter<float> f(true, "F", 0.0f, 1, 1, -std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::max());
        std::string line = std::string(1, precision) + " " + std::to_string(n);
        std::vector<Prm::InterpolationData> handles;
        for (int i = 0; i < n; ++i) {
            double y = unit(random) * 200.0 - 100.0;
            // Rounded before it is written, so the script starts from the same key value as the
            // float parameter.
            if (precision == 'f')
                y = double(float(y));
            const int kind = 1 + int(unit(random) * 4.4); // 1 to 5, custom kinds without interpolators included
            const double span = i + 1 < n ? double(times[i + 1] - times[i]) : 1.0;
            // Handle times stay inside the segment, a from 0 up to the span and c from minus the
            // span to 0, so the time curve never runs backwards. The braces also fix the order of
            // the random draws from left to right.
            Prm::InterpolationData data{Prm::Interpolation(kind), unit(random) * span, unit(random) * 40 - 20,
                                        -unit(random) * span, unit(random) * 40 - 20};
            if (c % 17 == 0)
                data.c = -data.a; // no cubic term when the handles mirror a third of the span
            d.setValue(y, times[i]);
            f.setValue(float(y), times[i]);
            // Seven fields per key, in the order the script has to read them: time, value, kind,
            // then the four handle numbers.
            line += " " + hex(double(times[i])) + " " + hex(y) + " " + std::to_string(kind) + " " + hex(data.a) + " " +
                    hex(data.b) + " " + hex(data.c) + " " + hex(data.d);
            handles.push_back(data);
        }
        // After every key exists: appending a key recomputes the previous one's data.
        for (int i = 0; i < n; ++i) {
            d.setInterpolationData(handles[i], i);
            f.setInterpolationData(handles[i], i);
        }
        // Gives 1, 2 or 3. Kind 3 is the first custom one and has no method here, so its fallback
        // is compared too.
        const int before = 1 + int(unit(random) * 2.99);
        const int after = 1 + int(unit(random) * 2.99);
        d.setExtrapolationBefore(Prm::Extrapolation(before));
        d.setExtrapolationAfter(Prm::Extrapolation(after));
        f.setExtrapolationBefore(Prm::Extrapolation(before));
        f.setExtrapolationAfter(Prm::Extrapolation(after));
        // Reaches from 5 before the first key to 5 after the last, so segments and both
        // extrapolations are sampled.
        const float at = float(times.front() - 5.0 + unit(random) * (times.back() - times.front() + 10.0));
        line += " " + std::to_string(before) + " " + std::to_string(after) + " " + hex(double(at)) + "\n";
        input += line;
        // Widening a float to double is exact, so both precisions can be compared as doubles.
        ours.push_back({precision, precision == 'f' ? double(f.valueAt(at)) : d.valueAt(at)});
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string in = (folder.path() + "/cases.txt").toStdString();
    const std::string out = (folder.path() + "/values.txt").toStdString();
    // The unnamed stream closes at the end of the statement, so the file is complete before Python
    // opens it.
    std::ofstream(in) << input;
    std::string script = __FILE__;
    // The script is looked for beside this source file, through the path the compiler was given.
    script = script.substr(0, script.find_last_of('/')) + "/interpolation_oracle.py";
    ASSERT_EQ(std::system(("python3 " + script + " " + in + " " + out).c_str()), 0);
    std::ifstream values(out);
    std::string text;
    size_t index = 0;
    int mismatches = 0;
    while (values >> text) {
        // Surplus output would otherwise index past the end of the results.
        ASSERT_LT(index, ours.size());
        const double theirs = std::strtod(text.c_str(), nullptr);
        const double mine = ours[index].value;
        // Comparing bytes tells 0.0 from -0.0, which == would not. The counter rises at every
        // mismatch, but only the first five are printed.
        if (std::memcmp(&theirs, &mine, sizeof mine) != 0 && mismatches++ < 5)
            ADD_FAILURE() << "case " << index << ": " << mine << " here, " << theirs << " in Python";
        ++index;
    }
    // Catches output that stops early, which the loop alone would accept.
    EXPECT_EQ(index, ours.size());
    EXPECT_EQ(mismatches, 0);
}

} // namespace
