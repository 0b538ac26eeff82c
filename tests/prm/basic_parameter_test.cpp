// Static and virtual parameters: value lines out and in, per value type; the framework's stream operators.
#include <gtest/gtest.h>

#include "prm/basic_parameter.h"

namespace {

// Binds a short-lived parameter to target and returns what it writes; the type T alone decides the
// text form. The name appears in the line only if withName is true.
template <typename T> QString lineOf(T& target, const QString& prefix, bool withName, const char* name = "Key")
{
    Prm::VirtualParameter<T> parameter(name, &target);
    QString text;
    QTextStream stream(&text);
    EXPECT_TRUE(parameter.streamOut(stream, prefix, withName));
    return text;
}

// The parsed value lands in target through the pointer, so it outlives the parameter made here.
template <typename T> bool readInto(T& target, const QString& line)
{
    Prm::VirtualParameter<T> parameter("Key", &target);
    return parameter.streamIn(line);
}

TEST(VirtualParameter, WritesValueLines)
{
    unsigned int clipLength = 42;
    EXPECT_EQ(lineOf(clipLength, "Core.", true, "ClipLength"), QString("Core.ClipLength.value=42\n"));
    EXPECT_EQ(lineOf(clipLength, "", false), QString("value=42\n"));

    QString name = "plate_";
    EXPECT_EQ(lineOf(name, "", false), QString("value=\"plate_\"\n"));
    double fraction = 0.123456789;
    // QTextStream writes six significant digits by default, so 0.123456789 is rounded, and 1.5e6,
    // with seven digits before the point, switches to an exponent.
    EXPECT_EQ(lineOf(fraction, "", false), QString("value=0.123457\n"));
    float large = 1.5e6f;
    EXPECT_EQ(lineOf(large, "", false), QString("value=1.5e+06\n"));
    bool flag = true;
    EXPECT_EQ(lineOf(flag, "", false), QString("value=1\n"));
    // Written as a number, not as the character with code 200.
    unsigned char byte = 200;
    EXPECT_EQ(lineOf(byte, "", false), QString("value=200\n"));
    _EK_CLIP_MODE mode = static_cast<_EK_CLIP_MODE>(-2);
    EXPECT_EQ(lineOf(mode, "", false), QString("value=-2\n"));
    // Enumerations go out as integers that keep their own signedness: -2 above stays negative,
    // while 32 set bits here print as 4294967295.
    Vek_Type type = static_cast<Vek_Type>(0xffffffffu);
    EXPECT_EQ(lineOf(type, "", false), QString("value=4294967295\n"));
}

TEST(VirtualParameter, ReadsValueLinesAndAnnounces)
{
    int number = 5;
    Prm::VirtualParameter<int> parameter("Key", &number);
    int announced = 0;
    QObject::connect(&parameter, &Prm::BasicParameter::valueChanged, [&announced] { ++announced; });
    // Text that is no number still counts as read: it overwrites the 5 with 0 and sends a notice.
    // Only a line with another key is refused, and that sends none.
    EXPECT_TRUE(parameter.streamIn("value=abc"));
    EXPECT_EQ(number, 0);
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(parameter.streamIn("foo=1"));
    EXPECT_EQ(announced, 1);
    parameter.setValue(3); // silent
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(parameter.streamIn("Value=-7"));
    EXPECT_EQ(number, -7);
    // The key needs only to begin with "value", in either case of the first letter. Without an
    // equals sign the value reads as 0.
    EXPECT_TRUE(parameter.streamIn("valueX=8"));
    EXPECT_EQ(number, 8);
    EXPECT_TRUE(parameter.streamIn("value"));
    EXPECT_EQ(number, 0);

    QString text;
    // Quotes are dropped inside the text as well as around it. The line below is split at its
    // first equals sign, so the second one stays in the value.
    EXPECT_TRUE(readInto(text, "value=\"a\"b\""));
    EXPECT_EQ(text, QString("ab"));
    EXPECT_TRUE(readInto(text, "value=x=y"));
    EXPECT_EQ(text, QString("x=y"));
    unsigned char byte = 0;
    // 300 does not fit in a byte and wraps: 300 - 256 = 44.
    EXPECT_TRUE(readInto(byte, "value=300"));
    EXPECT_EQ(byte, 44);
    bool flag = false;
    EXPECT_TRUE(readInto(flag, "value=2"));
    EXPECT_TRUE(flag);
    EXPECT_EQ(lineOf(flag, "", false), QString("value=1\n"));
    unsigned int count = 0;
    EXPECT_TRUE(readInto(count, "value=4294967295"));
    EXPECT_EQ(count, 4294967295u);
    _EK_COLORSPACE space{};
    EXPECT_TRUE(readInto(space, "value=7"));
    EXPECT_EQ(space, static_cast<_EK_COLORSPACE>(7));
}

TEST(StreamOperators, ListsAndVectors)
{
    QString out;
    QTextStream writer(&out);
    // The operators put nothing between elements: "ab" and "cd" give abcd, 0.5 and 2 give 0.52, -3
    // and 4 give -34, and three set bits give 111.
    writer << QStringList{"ab", "cd"} << QVector<double>{0.5, 2} << QVector<qint64>{-3, 4} << QBitArray(3, true);
    writer.flush();
    EXPECT_EQ(out, QString("abcd0.52-34111"));

    QString in = "x y 1.5 2.5 -9 10";
    QTextStream reader(&in, QIODevice::ReadOnly);
    // The containers need their final size beforehand: reading fills the elements that exist, so
    // two words are taken and 1.5 is left for the next container.
    QStringList words{"", ""};
    QVector<double> reals(2);
    QVector<qint64> integers(2);
    reader >> words >> reals >> integers;
    EXPECT_EQ(words, (QStringList{"x", "y"}));
    EXPECT_EQ(reals, (QVector<double>{1.5, 2.5}));
    EXPECT_EQ(integers, (QVector<qint64>{-9, 10}));
}

} // namespace
