// Parameter text lines: the worked examples, round trips for every value type, the reader's edge cases and the
// names of the kinds.
#include <cstdio>
#include <limits>

#include <QStringList>
#include <gtest/gtest.h>

#include "notice_recorder.h"
#include "prm/numeric_parameter.h"
#include "prm/parameter.h"

namespace {

template <typename P> QStringList linesOf(P& parameter, const QString& prefix = QString(), bool withScriptName = false)
{
    QString text;
    QTextStream stream(&text);
    EXPECT_TRUE(parameter.streamOutParameter(stream, prefix, withScriptName));
    return text.split('\n', Qt::SkipEmptyParts);
}

// Feeds each line without the prefix to a fresh parameter, as a parameter set does.
template <typename P> void readBack(P& target, const QStringList& lines, const QString& prefix)
{
    for (const QString& line : lines) {
        // ASSERT leaves readBack alone, not the test that called it; without it mid() would cut a
        // line at the wrong place.
        ASSERT_TRUE(line.startsWith(prefix)) << line.toStdString();
        EXPECT_TRUE(target.streamInValue(line.mid(prefix.size()))) << line.toStdString();
    }
}

Prm::NumericParameter<double> focalDistance(bool keyframed)
{
    return Prm::NumericParameter<double>(keyframed, "FocalDistance", 25.0, Prm::INTERPOLATION_LINEAR,
                                         Prm::EXTRAPOLATION_CONSTANT, 0.0, 1000.0);
}

TEST(ParameterText, WorkedExampleLinesAndReadBack)
{
    auto p = focalDistance(true);
    p.setValue(25.0, 0.0f);
    p.setValue(35.5, 10.0f);
    // Index 1 is the key at time 10. The four handle numbers are written in this order after time
    // and value, while the key at 0 keeps Linear from the constructor.
    p.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 1, 1.05, -1, -1.05}, 1);
    p.setExtrapolationAfter(Prm::EXTRAPOLATION_LINEAR);
    // Keys come first, in time order, and take the place of a "value=" line; the flags and the two
    // extrapolations follow.
    const QStringList expected = {
        "Camera.FocalDistance.keyframes.append( Key( 0, 25, Linear ) )",
        "Camera.FocalDistance.keyframes.append( BezierKey( 10, 35.5, 1, 1.05, -1, -1.05 ) )",
        "Camera.FocalDistance.hidden=0",
        "Camera.FocalDistance.keyframed=1",
        "Camera.FocalDistance.before=Constant",
        "Camera.FocalDistance.after=Linear",
    };
    const QStringList lines = linesOf(p, "Camera.", true);
    EXPECT_EQ(lines, expected);

    auto fresh = focalDistance(true);
    NoticeRecorder recorder(&fresh);
    readBack(fresh, lines, "Camera.FocalDistance.");
    EXPECT_TRUE(recorder.take().isEmpty()); // reading announces nothing
    EXPECT_EQ(linesOf(fresh, "Camera.", true), expected);
    EXPECT_EQ(fresh.keyInterpolationData(1), p.keyInterpolationData(1));

    auto still = focalDistance(false);
    const QStringList five = {
        "Camera.FocalDistance.value=25",           "Camera.FocalDistance.hidden=0",
        "Camera.FocalDistance.keyframed=0",        "Camera.FocalDistance.before=Constant",
        "Camera.FocalDistance.after=Constant",
    };
    EXPECT_EQ(linesOf(still, "Camera.", true), five);
    auto freshStill = focalDistance(false);
    // Moves the value off the default of 25, so that reading "value=25" has to change something
    // for the test to pass.
    freshStill.setValue(3.0, 0.0f);
    readBack(freshStill, five, "Camera.FocalDistance.");
    EXPECT_EQ(linesOf(freshStill, "Camera.", true), five);
}

TEST(ParameterText, WriterChoices)
{
    Prm::Parameter<double> p(true, "P", 3.14159265, Prm::INTERPOLATION_CONSTANT, Prm::EXTRAPOLATION_CONSTANT);
    EXPECT_EQ(linesOf(p, "X.", true).first(), QString("X.P.value=3.14159")); // keyframed, no keys
    p.setValue(1.5e6, 2.5f);
    // "%g" keeps six significant digits and goes over to an exponent from 1e6 on, so 1500000
    // becomes 1.5e+06.
    EXPECT_EQ(linesOf(p, "X.", true).first(), QString("X.P.keyframes.append( Key( 2.5, 1.5e+06, Constant ) )"));
    EXPECT_EQ(p.keyframeScriptAt(2.5f), QString("keyframes.append( Key( 2.5, 1.5e+06, Constant ) )"));
    // There is no key at 2, and the one at 2.5 does not stand in for it: the result is a null
    // string.
    EXPECT_TRUE(p.keyframeScriptAt(2.0f).isNull());
    EXPECT_EQ(p.valueTextAt(9.0f), QString("1.5e+06"));

    Prm::Parameter<double> nameless(true, "");
    EXPECT_EQ(linesOf(nameless, "Set.", true).first(), QString("Set.value=0"));

    // A master is named while it lives; kinds 0 and below are written as Constant.
    nameless.setValue(1.0, 0.0f);
    EXPECT_EQ(linesOf(nameless).first(), QString("keyframes.append( Key( 0, 1, Constant ) )"));
    {
        // The line names the master by parent descriptor, dot and script name, and comes last. The
        // master dies with this block, and the parameter has to notice: afterwards the line is
        // gone and "after=" is last again.
        Prm::Parameter<double> master(true, "Lens Focal");
        master.setParentDescriptor("Camera");
        nameless.setMaster(&master);
        EXPECT_EQ(linesOf(nameless).last(), QString("MasterParameterId=Camera.Lens_Focal"));
    }
    EXPECT_EQ(linesOf(nameless).last(), QString("after=Constant"));
}

QString printfG(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return QString::fromLatin1(text);
}

// Every real of the lines (key time, value, handles; "value=" and valueTextAt) is printf's "%g": exact ties
// round to even, where Qt's own formatting would round them away from zero.
TEST(ParameterText, RealsAreWrittenAsPrintfWrites)
{
    // 1234565 lies exactly between 1.23456e+06 and 1.23457e+06, and the even last digit, 6, wins.
    // A failure here points to the C library, not to the parameters.
    EXPECT_EQ(printfG(1234565), QString("1.23456e+06")); // the reference itself
    const double inf = std::numeric_limits<double>::infinity();
    // Values such as 12345.25 and 753442.5 are exact in float as well as in double, so they are
    // true ties. 999999.5 goes up to its even neighbour and turns into 1e+06.
    const struct {
        float time;
        double value;
    } cases[] = {
        {1234565.0f, 1234565.0}, {12345.25f, 12345.25},    {753442.5f, 753442.5},  {0.125f, 2.5e-05},
        {2.5f, 3.14159265},     {-7.0f, -1234565.0},       {1e-05f, 0.0001},       {123456.0f, 1.5e6},
        {0.0f, -0.0},           {3.0f, 1e300},             {4.0f, -inf},           {5.0f, 999999.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Prm::Parameter<double> p(true, "P", c.value, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_CONSTANT);
        EXPECT_EQ(linesOf(p).first(), "value=" + printfG(c.value));
        p.setValue(c.value, c.time);
        p.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, c.value, -c.value, c.time, 0.5}, 0);
        EXPECT_EQ(p.keyframeScriptAt(c.time), QString("keyframes.append( BezierKey( %1, %2, %2, %3, %1, 0.5 ) )")
                                                  .arg(printfG(c.time), printfG(c.value), printfG(-c.value)));
        EXPECT_EQ(p.valueTextAt(c.time), printfG(c.value));
    }
    Prm::Parameter<double> ties(true, "P", 12345.25, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    ties.setValue(1234565.0, 753442.5f);
    // Times are rounded as well: the key at 753442.5 is written as 753442, so reading this line
    // back would put it half a unit earlier.
    EXPECT_EQ(linesOf(ties).first(), QString("keyframes.append( Key( 753442, 1.23456e+06, Linear ) )"));
    EXPECT_EQ(ties.valueTextAt(0.0f), QString("1.23456e+06"));
    Prm::Parameter<float> single(false, "F", 753442.5f, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    EXPECT_EQ(linesOf(single).first(), QString("value=753442"));
    Prm::Parameter<double> quarter(false, "Q", 12345.25, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    EXPECT_EQ(quarter.valueTextAt(0.0f), QString("12345.2"));
}

TEST(ParameterText, ReaderEdgeCases)
{
    Prm::Parameter<double> p(true, "P", 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    EXPECT_FALSE(p.streamInValue("keyframes.append( Key( 1, 2 ) )"));
    EXPECT_EQ(p.keyCount(), 0u);
    // False does not mean unchanged: BezierKey needs six numbers, but with five the key at time 1
    // with value 2 is still added. It counts in the key indexes used below.
    EXPECT_FALSE(p.streamInValue("keyframes.append( BezierKey( 1, 2, 3, 4, 5 ) )"));
    EXPECT_EQ(p.keyValue(0), 2.0); // the value stays, the handles do not
    EXPECT_EQ(p.keyInterpolationData(0).a, 0.0);
    // An unknown kind name does not refuse the line; the key gets Linear, which is here also the
    // kind the parameter was made with.
    EXPECT_TRUE(p.streamInValue("keyframes.append( Key( 3, 4, Wobbly ) )"));
    EXPECT_EQ(p.keyInterpolation(1), Prm::INTERPOLATION_LINEAR);
    EXPECT_FALSE(p.streamInValue("keyframes.append( key( 5, 2, Linear ) )"));
    EXPECT_FALSE(p.streamInValue("nonsense=1"));
    // Property names ignore case, unlike the word Key above and the "name=" line of a set.
    EXPECT_TRUE(p.streamInValue("HIDDEN=1"));
    EXPECT_TRUE(p.bHidden());
    EXPECT_TRUE(p.streamInValue("Value=3"));
    EXPECT_EQ(p.staticValue(), 3.0);
    // Bezier is a kind of interpolation but not of extrapolation; the line is still taken, and the
    // old kind stays.
    EXPECT_TRUE(p.streamInValue("before=Bezier"));
    EXPECT_EQ(p.extrapolationBefore(), Prm::EXTRAPOLATION_CONSTANT);
    EXPECT_TRUE(p.streamInValue("after=Custom"));
    // Custom kinds of extrapolation count from 3: plain Custom is 3 + 0, and Custom2 below is 3 +
    // 2 = 5.
    EXPECT_EQ(p.extrapolationAfter(), 3);
    EXPECT_TRUE(p.streamInValue("before=Custom2"));
    EXPECT_EQ(p.extrapolationBefore(), 5);
    EXPECT_TRUE(p.streamInValue("MasterParameterId=Camera.Focal=x"));
    EXPECT_EQ(p.masterParameterId(), QString("Camera.Focal"));
    // Signals must be on again after taken and refused lines alike, or later changes would go
    // unannounced.
    EXPECT_FALSE(p.signalsBlocked());

    // "value=" is read without clamping; text with a leading number sets it, other text nothing.
    Prm::NumericParameter<double> n(true, "N", 0.0, 2, 1, 0.0, 1.0);
    EXPECT_TRUE(n.streamIn("value=5"));
    EXPECT_EQ(n.staticValue(), 5.0);
    n.setValueFromText("abc", 0.0f);
    EXPECT_EQ(n.keyCount(), 0u);
    n.setValueFromText("0.5xyz", 2.0f);
    EXPECT_EQ(n.keyValue(0), 0.5);
    EXPECT_FALSE(n.streamIn("keyframes( Key )"));
    EXPECT_FALSE(n.signalsBlocked());

    // A converter of an alternative script name sees the value text.
    Prm::Parameter<double> q(true, "K1", 0.0, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    q.addAdditionalScriptName("Radial", [](const QString& text) { return QString::number(text.toDouble() * 2); });
    EXPECT_TRUE(q.setFromScriptString("Radial.keyframes.append( Key( 1, 2, Linear ) )"));
    // The converter turns 2 into 4. It belongs to the name Radial: under the parameter's own name,
    // K1, the 2 below stays 2.
    EXPECT_EQ(q.keyValue(0), 4.0);
    EXPECT_TRUE(q.setFromScriptString("K1.value=2"));
    EXPECT_EQ(q.staticValue(), 2.0);
    EXPECT_FALSE(q.setFromScriptString("k1.value=2"));
    EXPECT_FALSE(q.setFromScriptString("K1value=2"));

    // A key line at a NaN time adds nothing.
    EXPECT_TRUE(q.streamInValue("keyframes.append( Key( nan, 2, Linear ) )"));
    // The one key is from the Radial line. The NaN line still counts as taken, so true does not
    // prove that a key was added.
    EXPECT_EQ(q.keyCount(), 1u);
}

template <typename T> void roundTrip(T first, T second)
{
    Prm::Parameter<T> p(true, "Value Type", first, Prm::INTERPOLATION_BEZIER, Prm::EXTRAPOLATION_LINEAR);
    p.setValue(first, 0.0f);
    p.setValue(second, 12.5f);
    p.setKeyInterpolation(Prm::INTERPOLATION_BEZIER, 0.0f);
    p.setInterpolationData(Prm::InterpolationData{Prm::INTERPOLATION_BEZIER, 0.25, 0.1, -0.25, -0.1}, 0);
    p.hide(true);
    const QStringList lines = linesOf(p, "S.", true);
    Prm::Parameter<T> fresh(true, "Value Type");
    readBack(fresh, lines, "S.Value_Type.");
    EXPECT_EQ(linesOf(fresh, "S.", true), lines);
    // Reals are rounded to six digits in the text, so equal lines alone would not prove equal
    // values; the real numbers passed in below need no more digits than that.
    EXPECT_EQ(fresh.keyValue(0), first);
    EXPECT_EQ(fresh.keyValue(1), second);

    Prm::Parameter<T> still(false, "Still", second, Prm::INTERPOLATION_LINEAR, Prm::EXTRAPOLATION_CONSTANT);
    Prm::Parameter<T> freshStill(false, "Still");
    readBack(freshStill, linesOf(still, "", true), "Still.");
    EXPECT_EQ(freshStill.staticValue(), second);
}

TEST(ParameterText, EveryValueTypeRoundTrips)
{
    roundTrip<double>(-2.5, 123456.0);
    // 0.0001 is the smallest power of ten that "%g" writes without an exponent, and 1e-05 the
    // first that needs one.
    roundTrip<float>(0.0001f, 1e-05f);
    // The largest 32-bit number has ten digits, so it shows that whole numbers are not cut to six.
    roundTrip<unsigned int>(0u, 4294967295u);
    roundTrip<bool>(false, true);
    roundTrip<Vek_CameraType>(Vek_CameraType(3), Vek_CameraType(16));
    roundTrip<_DISTORTION_ALGORITHM>(_DISTORTION_ALGORITHM(-1), _DISTORTION_ALGORITHM(2));
}

TEST(ParameterText, KindNames)
{
    // A custom kind is a base plus its number: base 4 for interpolation, 3 for extrapolation. The
    // largest numbers, 2147483643 and 2147483644, both give 2147483647, the top of a 32-bit int;
    // one more is refused, not wrapped. "Custom" may stand inside other text, and the first one
    // counts: "xCustom7Custom9" is 4 + 7 = 11.
    const struct {
        const char* name;
        bool interpolation;
        int kind;
        bool recognised;
    } cases[] = {
        {"Constant", true, 1, true},
        {"Linear", true, 2, true},
        {"Bezier", true, 3, true},
        {"Custom2", true, 6, true},
        {"Custom", true, 4, true},
        {"xCustom7Custom9", true, 11, true},
        {"Custom2147483643", true, 2147483647, true},
        {"Custom2147483644", true, 0, false},
        {"Custom4294967295", true, 0, false},
        {"Custom99999999999999999999999", true, 0, false},
        {"constant", true, 0, false},
        {"Bezier", false, 0, false},
        {"Custom", false, 3, true},
        {"Custom2147483644", false, 2147483647, true},
        {"Custom2147483645", false, 0, false},
        {"Linear", false, 2, true},
    };
    for (const auto& c : cases) {
        // No name in the table stands for -99, so finding it afterwards proves that a refused name
        // leaves the output untouched.
        int kind = -99;
        bool recognised;
        if (c.interpolation) {
            Prm::Interpolation out = Prm::Interpolation(-99);
            recognised = Prm::bStringToInterpolationType(c.name, out);
            kind = out;
        } else {
            Prm::Extrapolation out = Prm::Extrapolation(-99);
            recognised = Prm::bStringToExtrapolationType(c.name, out);
            kind = out;
        }
        EXPECT_EQ(recognised, c.recognised) << c.name;
        EXPECT_EQ(kind, c.recognised ? c.kind : -99) << c.name;
    }
    // Writing takes the base off again, 4 - 4 = 0 here and 3 - 3 = 0 for extrapolation, and puts
    // the number even when it is 0.
    EXPECT_EQ(Prm::qstrInterpolationTypeString(Prm::Interpolation(4)), QString("Custom0"));
    EXPECT_EQ(Prm::qstrInterpolationTypeString(Prm::Interpolation(-1)), QString("Constant"));
    EXPECT_EQ(Prm::qstrExtrapolationTypeString(Prm::Extrapolation(3)), QString("Custom0"));
    EXPECT_EQ(Prm::qstrExtrapolationTypeString(Prm::Extrapolation(0)), QString("Constant"));
    // Gives the argument texts between the inner brackets, without the spaces around them and not
    // yet converted.
    EXPECT_EQ(Prm::parseKeyframeDeclaration("keyframes.append( Key( 12.5, 3, Linear ) )"),
              (QStringList{"12.5", "3", "Linear"}));
}

} // namespace
