// Enumerations: numeric-limits maxima, decimal writers and the one signed reader, the callback record.
#include <cstring>

#include <gtest/gtest.h>

#include "ek/callback_struct.h"
#include "ek/enum_text.h"

namespace {

// Passes enumeration values through QTextStream on in-memory strings and compares the text or the
// value that results. Two small templates do the writing and reading, and a macro applies the same
// checks to each entry of the signed and unsigned lists. The last test is separate: it inspects a
// table of 80 function pointers and calls some of the installed ones.
template <typename E> QString written(E value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    stream.flush();
    return text;
}

template <typename E> E readFrom(const QString& text, QTextStream::Status* status = nullptr)
{
    // The stream takes a pointer to a non-const QString, so the const argument is copied first.
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    // A starting value that no test expects back, so a reader that stored nothing would be
    // noticed.
    E value = E(99);
    stream >> value;
    if (status)
        *status = stream.status();
    return value;
}

TEST(Enumerations, EveryOneRoundTripsAndPublishesItsMaximum)
{
// The list macros supply the enumeration and its largest value. The blank before the 7 also checks
// that the reader skips leading white space.
#define CHECK_ENUMERATION(Enumeration, Largest)                                                                   \
    {                                                                                                             \
        SCOPED_TRACE(#Enumeration);                                                                               \
        EXPECT_EQ(sizeof(Enumeration), 4u);                                                                       \
        EXPECT_TRUE(std::numeric_limits<Enumeration>::is_specialized);                                            \
        EXPECT_EQ(static_cast<int64_t>(std::numeric_limits<Enumeration>::max()), Largest);                        \
        EXPECT_EQ(written(Enumeration(Largest)), QString::number(Largest));                                       \
        EXPECT_EQ(readFrom<Enumeration>(" 7"), Enumeration(7));                                                   \
    }
    // Each list macro expands the checker once per entry, so an enumeration added to a list is
    // tested without a change here.
    EK_SIGNED_ENUMERATIONS(CHECK_ENUMERATION)
    EK_UNSIGNED_ENUMERATIONS(CHECK_ENUMERATION)
#undef CHECK_ENUMERATION
}

TEST(Enumerations, WritersTakeThe32BitsSignedOrUnsigned)
{
    EXPECT_EQ(written(static_cast<_EK_CLIP_MODE>(-3)), QString("-3"));
    EXPECT_EQ(written(static_cast<_DISTORTION_ALGORITHM>(-1)), QString("-1"));
    // All 32 bits set print as 4294967295 for an unsigned enumeration, where a signed one prints
    // -1.
    const Vek_CameraType allBits = static_cast<Vek_CameraType>(-1);
    EXPECT_EQ(written(allBits), QString("4294967295"));
    EXPECT_EQ(written(static_cast<_EK_COLORSPACE>(0xffffffffu)), QString("4294967295"));

    // The unsigned text reads back through the signed reader as the same 32 bits.
    EXPECT_EQ(readFrom<Vek_CameraType>("4294967295"), allBits);
    // 4294967295 does not fit a signed 32-bit integer, so the reader has to keep the bit pattern
    // and not clamp or reject the number.
    EXPECT_EQ(readFrom<_EK_COLORSPACE>("4294967295"), static_cast<_EK_COLORSPACE>(0xffffffffu));
}

TEST(Enumerations, ReaderStoresOutOfRangeValuesAndZeroForNoNumber)
{
    EXPECT_EQ(readFrom<_EK_CLIP_MODE>("7"), static_cast<_EK_CLIP_MODE>(7));
    // The value 2 must survive as it is, not be reduced to 0 or 1.
    const _EK_BOOL two = readFrom<_EK_BOOL>("2");
    EXPECT_NE(two, static_cast<_EK_BOOL>(0));
    EXPECT_NE(two, static_cast<_EK_BOOL>(1));
    EXPECT_EQ(readFrom<_EK_INTERLACE_MODE>("0x0d"), static_cast<_EK_INTERLACE_MODE>(13));

    QTextStream::Status status;
    // The stored 0 replaces the initial 99, so a failed read still writes its target; only the
    // status tells it from a real 0.
    EXPECT_EQ(readFrom<_EK_PROXY_SCALE>("abc", &status), static_cast<_EK_PROXY_SCALE>(0));
    EXPECT_EQ(status, QTextStream::ReadCorruptData);
    EXPECT_EQ(readFrom<Vek_Type>("", &status), static_cast<Vek_Type>(0));
}

TEST(CallbackStruct, DefaultsInTheirSlots)
{
    Ek_CallbackStruct callbacks;
    EXPECT_EQ(sizeof(callbacks), 80 * sizeof(void*));
    // Slots count from 1 and the array from 0, so slot 19 is callbacks[18] and slot 72 is
    // callbacks[71]. Nine slots are filled; the rest must be null.
    for (int slot = 1; slot <= 80; ++slot) {
        const bool installed = slot == 19 || slot == 72 || (slot >= 27 && slot <= 33);
        EXPECT_EQ(callbacks.callbacks[slot - 1] != nullptr, installed) << "slot " << slot;
    }
    EXPECT_EQ(reinterpret_cast<int (*)()>(callbacks.callbacks[18])(), 1);
    EXPECT_EQ(reinterpret_cast<int (*)()>(callbacks.callbacks[71])(), 1);
    // A stored pointer has to be cast back to the function's real signature before the call, since
    // calling through another type is undefined. This is slot 29, which returns its pair by value.
    const Ek_CallbackPair pair = reinterpret_cast<Ek_CallbackPair (*)()>(callbacks.callbacks[28])();
    EXPECT_EQ(pair.first, 0u);
    EXPECT_EQ(pair.second, 0u);
    reinterpret_cast<void (*)()>(callbacks.callbacks[32])();
}

} // namespace
