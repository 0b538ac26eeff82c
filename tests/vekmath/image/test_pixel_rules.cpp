// Tests of the element-type rules: the 8-bit-to-float table, exhaustive round trips, the clamping
// conversions at their edges and the set of pairs that grey-level extraction accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "vekmath/image/pixel_rules.h"

namespace {

using namespace vek_detail;

// Comparing bit patterns makes a difference of one unit in the last place visible, and it also
// tells 0 from -0, which == treats as equal. memcpy reads the representation without breaking the
// aliasing rules.
uint32_t bits_of(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

TEST(PixelRules, UcToFloatTableEntryByEntry) {
    // Independent derivation: accumulate the single-precision 1/255, rounding after every step.
    const float step = 1.0f / 255.0f;
    float accumulated = 0.0f;
    for (int i = 0; i < 256; ++i) {
        // Entry 0 stays at zero, so entry i is the sum of i steps.
        if (i > 0) accumulated = accumulated + step;
        EXPECT_EQ(bits_of(vek_uc_to_float_table[i]), bits_of(accumulated)) << "entry " << i;
        // The volatile variable makes the quotient pass through a stored float, so that no extra
        // precision survives into the comparison.
        volatile float quotient = float(i) / 255.0f;
        // Entry 3 is the one place where sum and quotient part. The step is 0x3B808081, and three
        // of them fall exactly half way between 0x3C40C0C1 and 0x3C40C0C2. The tie goes to the
        // even pattern, C2, while 3/255 rounded directly gives C1. Filling the table by division
        // would therefore change this entry.
        if (i == 3) {
            EXPECT_EQ(bits_of(quotient), 0x3C40C0C1u);
            EXPECT_EQ(bits_of(vek_uc_to_float_table[i]), 0x3C40C0C2u);
        } else {
            EXPECT_EQ(bits_of(vek_uc_to_float_table[i]), bits_of(quotient)) << "entry " << i;
        }
    }
    EXPECT_EQ(vek_uc_to_float_table[0], 0.0f);
    EXPECT_EQ(vek_uc_to_float_table[255], 1.0f);
    EXPECT_EQ(&uc_to_f_table, &vek_uc_to_float_table); // one table, two names
}

// The first template argument of convert_element is the destination and the second the source, so
// in each nested call the inner conversion leaves the integer type and the outer one comes back to
// it.
TEST(PixelRules, EveryUcAndUsValueSurvivesFloatAndDouble) {
    for (uint32_t v = 0; v < 256; ++v) {
        const uint8_t x = uint8_t(v);
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's argument.
        EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_F>(convert_element<VEK_TYPE_F, VEK_TYPE_UC>(x))), x) << v;
        EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_D>(convert_element<VEK_TYPE_D, VEK_TYPE_UC>(x))), x) << v;
        // Widening repeats the byte and narrowing undoes it.
        EXPECT_EQ((convert_element<VEK_TYPE_US, VEK_TYPE_UC>(x)), v * 0x101u);
        // Multiplying by 0x01010101 copies the byte into all four positions: 0xAB becomes
        // 0xABABABAB.
        EXPECT_EQ((convert_element<VEK_TYPE_UI, VEK_TYPE_UC>(x)), v * 0x01010101u);
        EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_US>(convert_element<VEK_TYPE_US, VEK_TYPE_UC>(x))), x);
        EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_UI>(convert_element<VEK_TYPE_UI, VEK_TYPE_UC>(x))), x);
    }
    // This loop uses ASSERT, so that a broken rule stops at the first bad value instead of
    // reporting up to 65536 of them.
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint16_t x = uint16_t(v);
        // Through single precision x + x/65535 rounds up to the next integer from 65408 to 65534.
        const uint32_t via_float = v >= 65408 && v < 65535 ? v + 1 : v;
        // For 65408 the scaled value is about 65408.99806, and floats of that size are 1/256
        // apart. The nearest one is 65409, so truncation yields v + 1. For 65407 the nearest is
        // 65407 + 255/256, which truncates back to 65407. The value 65535 becomes 1.0 and is held
        // at the maximum.
        ASSERT_EQ((convert_element<VEK_TYPE_US, VEK_TYPE_F>(convert_element<VEK_TYPE_F, VEK_TYPE_US>(x))), via_float)
            << v;
        // Double precision has enough spare bits that the product does not round up to the next
        // integer, so this round trip has no exception.
        ASSERT_EQ((convert_element<VEK_TYPE_US, VEK_TYPE_D>(convert_element<VEK_TYPE_D, VEK_TYPE_US>(x))), x) << v;
        ASSERT_EQ((convert_element<VEK_TYPE_US, VEK_TYPE_UI>(convert_element<VEK_TYPE_UI, VEK_TYPE_US>(x))), x) << v;
        // Narrowing to 8 bits truncates: 257 k to 257 k + 256 all give k.
        ASSERT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_US>(x)), v / 257) << v;
    }
}

// Below 1 the float is multiplied by 2^8, 2^16, 2^32 or 2^31 and truncated; from 1 upwards the
// type's maximum is expected, and NaN goes there too. Negative input gives 0 for the unsigned
// types, while the signed type keeps the sign down to INT32_MIN. As an example, 0.003 x 256 =
// 0.768 gives 0, and 0.003 x 65536 = 196.6 gives 196.
TEST(PixelRules, FloatToIntegerEdges) {
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    const double nan_d = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        float x;
        uint32_t u8, u16, u32;
        int32_t i32;
    };
    // 0.99999994f is 1 - 2^-24, the largest float below 1. Times 2^32 it is 2^32 - 256 =
    // 4294967040, and times 2^31 it is 2^31 - 128 = 2147483520, so the step to the full maximum at
    // 1.0 is visible in both 32-bit columns.
    const Case cases[] = {
        {0.5f, 128, 32768, 2147483648u, 1073741824},
        {0.99999994f, 255, 65535, 4294967040u, 2147483520},
        {1.0f, 255, 65535, 4294967295u, INT32_MAX},
        {7.0f, 255, 65535, 4294967295u, INT32_MAX},
        {-0.25f, 0, 0, 0, -536870912},
        {-1.0f, 0, 0, 0, INT32_MIN},
        {-1.5f, 0, 0, 0, INT32_MIN},
        {0.0f, 0, 0, 0, 0},
        {-0.0f, 0, 0, 0, 0},
        {nan_f, 255, 65535, 4294967295u, INT32_MAX},
        {0.003f, 0, 196, 12884902, 6442451},
    };
    for (const Case& c : cases) {
        // std::to_string prints six decimals, so a failure in the 0.99999994 row is labelled
        // 1.000000, just like the row for 1.0.
        SCOPED_TRACE(std::to_string(c.x));
        EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_F>(c.x)), c.u8);
        EXPECT_EQ((convert_element<VEK_TYPE_US, VEK_TYPE_F>(c.x)), c.u16);
        EXPECT_EQ((convert_element<VEK_TYPE_UI, VEK_TYPE_F>(c.x)), c.u32);
        EXPECT_EQ((convert_element<VEK_TYPE_I, VEK_TYPE_F>(c.x)), c.i32);
    }
    // The double forms compare and multiply in double precision: 1 - 2^-40 still lies below 1.
    const double below_one = 1.0 - std::ldexp(1.0, -40);
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_D>(below_one)), 255);
    EXPECT_EQ((convert_element<VEK_TYPE_UI, VEK_TYPE_D>(below_one)), 4294967295u);
    EXPECT_EQ((convert_element<VEK_TYPE_I, VEK_TYPE_D>(below_one)), 2147483647);
    // The product is 2147483648.5, so the half is cut off and not rounded up.
    EXPECT_EQ((convert_element<VEK_TYPE_UI, VEK_TYPE_D>(0.5 + std::ldexp(1.0, -33))), 2147483648u);
    EXPECT_EQ((convert_element<VEK_TYPE_UI, VEK_TYPE_D>(nan_d)), 4294967295u);
    EXPECT_EQ((convert_element<VEK_TYPE_I, VEK_TYPE_D>(nan_d)), INT32_MAX);
    EXPECT_EQ((convert_element<VEK_TYPE_I, VEK_TYPE_D>(-1.0)), INT32_MIN);
}

// Narrowing between integer types divides by the widening factor and truncates: 65534 / 257 is
// just under 255 and gives 254, and 16843008 is one less than 0x01010101 and gives 0. For ui into
// us the factor is 65537, so 65536 still gives 0, where a shift by 16 would give 1.
TEST(PixelRules, IntegerAndFloatingPointEdges) {
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_US>(65535)), 255);
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_US>(256)), 0);
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_US>(65534)), 254);
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_UI>(16843008u)), 0);
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_UI>(4294967295u)), 255);
    EXPECT_EQ((convert_element<VEK_TYPE_US, VEK_TYPE_UI>(4294967295u)), 65535);
    EXPECT_EQ((convert_element<VEK_TYPE_US, VEK_TYPE_UI>(65536u)), 0);
    EXPECT_EQ((convert_element<VEK_TYPE_UI, VEK_TYPE_US>(65535)), 4294967295u);

    // Into f the divisors are powers of two for ui and i; into d they are the type's maximum.
    EXPECT_EQ((convert_element<VEK_TYPE_F, VEK_TYPE_UI>(4294967295u)), 1.0f);
    // 2^32 - 128 lies half way between the floats 2^32 - 256 and 2^32, and the tie goes to 2^32,
    // hence exactly 1. One less rounds down and stays below 1.
    EXPECT_EQ((convert_element<VEK_TYPE_F, VEK_TYPE_UI>(4294967168u)), 1.0f);
    EXPECT_LT((convert_element<VEK_TYPE_F, VEK_TYPE_UI>(4294967167u)), 1.0f);
    EXPECT_EQ((convert_element<VEK_TYPE_F, VEK_TYPE_UI>(2147483648u)), 0.5f);
    EXPECT_EQ((convert_element<VEK_TYPE_F, VEK_TYPE_I>(INT32_MIN)), -1.0f);
    // INT32_MAX rounds to 2^31 as a float, so the division by 2^31 gives exactly 1.
    EXPECT_EQ((convert_element<VEK_TYPE_F, VEK_TYPE_I>(INT32_MAX)), 1.0f);
    // Dividing by 2147483647 takes the minimum slightly past -1, because its magnitude is one
    // larger than the maximum.
    EXPECT_EQ((convert_element<VEK_TYPE_D, VEK_TYPE_I>(INT32_MIN)), -1.0000000004656613);
    EXPECT_EQ((convert_element<VEK_TYPE_D, VEK_TYPE_I>(INT32_MAX)), 1.0);
    EXPECT_EQ((convert_element<VEK_TYPE_D, VEK_TYPE_UI>(4294967295u)), 1.0);
    EXPECT_EQ((convert_element<VEK_TYPE_D, VEK_TYPE_UC>(51)), 0.2);
    EXPECT_EQ((convert_element<VEK_TYPE_F, VEK_TYPE_US>(65535)), 1.0f);
    EXPECT_EQ((convert_element<VEK_TYPE_F, VEK_TYPE_D>(0.1)), 0.1f);
    EXPECT_EQ((convert_element<VEK_TYPE_D, VEK_TYPE_F>(0.1f)), double(0.1f));

    // Ten- and twelve-bit words keep their value in the top bits.
    EXPECT_EQ((convert_element<VEK_TYPE_UI10, VEK_TYPE_UC>(255)), 0xFF00);
    EXPECT_EQ((convert_element<VEK_TYPE_UI12, VEK_TYPE_UC>(1)), 0x0100);
    // Only the top ten bits survive, so the low six are cleared; for twelve bits the low four are.
    EXPECT_EQ((convert_element<VEK_TYPE_UI10, VEK_TYPE_US>(0xFFFF)), 0xFFC0);
    EXPECT_EQ((convert_element<VEK_TYPE_UI12, VEK_TYPE_US>(0xFFFF)), 0xFFF0);
    EXPECT_EQ((convert_element<VEK_TYPE_UI10, VEK_TYPE_US>(0x003F)), 0);
    // The top byte is taken as it is. Dividing by 257 would give 254 here, since 0xFFF0 is 65520.
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_UI12>(0xFFF0)), 255);
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_UI12>(0x00F0)), 0);
    // Equal types copy the word unchanged, without masking the low six bits.
    EXPECT_EQ((convert_element<VEK_TYPE_UI10, VEK_TYPE_UI10>(0xFFFF)), 0xFFFF);
}

// A source bit counts as set for any nonzero value, so 7 gives the same full value as 1. In the
// other direction any value that differs from zero gives 1.
TEST(PixelRules, OneBitValues) {
    EXPECT_EQ((convert_element<VEK_TYPE_US, VEK_TYPE_B>(1)), 65535);
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_B>(7)), 255);
    EXPECT_EQ((convert_element<VEK_TYPE_UI, VEK_TYPE_B>(1)), 4294967295u);
    EXPECT_EQ((convert_element<VEK_TYPE_F, VEK_TYPE_B>(1)), 1.0f);
    EXPECT_EQ((convert_element<VEK_TYPE_D, VEK_TYPE_B>(0)), 0.0);
    EXPECT_EQ((convert_element<VEK_TYPE_UC, VEK_TYPE_B>(0)), 0);
    EXPECT_EQ((convert_element<VEK_TYPE_B, VEK_TYPE_D>(0.0)), 0u);
    // Negative zero compares equal to zero, so it gives 0 although its sign bit is set.
    EXPECT_EQ((convert_element<VEK_TYPE_B, VEK_TYPE_D>(-0.0)), 0u);
    // 1e-300 would become 0 in single precision, so the comparison has to be made in double.
    EXPECT_EQ((convert_element<VEK_TYPE_B, VEK_TYPE_D>(1e-300)), 1u);
    // NaN differs from every number, zero included, and therefore counts as set.
    EXPECT_EQ((convert_element<VEK_TYPE_B, VEK_TYPE_F>(std::numeric_limits<float>::quiet_NaN())), 1u);
    EXPECT_EQ((convert_element<VEK_TYPE_B, VEK_TYPE_UC>(200)), 1u);
    EXPECT_EQ((convert_element<VEK_TYPE_B, VEK_TYPE_I>(-5)), 1u);
}

// The accepted pairs of grey-level extraction: rows destination, columns source, in the order below.
TEST(PixelRules, PairsOfTheExtractionTable) {
    // One list serves both axes: the position of a type is its row as destination and its column
    // as source. The row for i, for example, accepts only f and d, whereas i as a source is
    // accepted by f and d alone.
    const Vek_Type order[] = {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_UI, VEK_TYPE_I,    VEK_TYPE_F,
                              VEK_TYPE_D,  VEK_TYPE_B,  VEK_TYPE_UI10, VEK_TYPE_UI12};
    const char* const grid[] = {
        // uc us ui i f d b 10 12
        "111011101", // uc
        "111011100", // us
        "111011100", // ui
        "000011000", // i
        "111111100", // f
        "111111100", // d
        "111011100", // bool
        "110000010", // ui10
        "110000001", // ui12
    };
    for (uint32_t dst = 0; dst < VEK_TYPE_COUNT; ++dst)
        for (uint32_t src = 0; src < VEK_TYPE_COUNT; ++src) {
            // Type codes missing from the list, such as s and p, match no row or column, so for
            // them the table must answer no.
            bool expected = false;
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 9; ++c)
                    if (order[r] == dst && order[c] == src) expected = grid[r][c] == '1';
            EXPECT_EQ(element_rule_in_table(Vek_Type(dst), Vek_Type(src)), expected) << dst << " <- " << src;
        }
}

// Every pair of the table has a compiled rule; the only extra rules are i into i and i into bool.
template <Vek_Type Dst, Vek_Type Src>
void expect_rule_covers_table() {
    // i into i and i into bool have compiled rules although the extraction table refuses both
    // pairs.
    constexpr bool extra = Src == VEK_TYPE_I && (Dst == VEK_TYPE_I || Dst == VEK_TYPE_B);
    // This picks out a type converted to itself without being in the table. It holds for s, where
    // a compiled rule is still expected, and for p, which the comparison below excludes.
    constexpr bool same_unlisted = Dst == Src && !element_rule_in_table(Dst, Src);
    EXPECT_EQ((has_element_rule_v<Dst, Src>), element_rule_in_table(Dst, Src) || extra ||
                                                  (same_unlisted && Dst != VEK_TYPE_P))
        << Dst << " <- " << Src;
}

// Dst stays fixed while the fold expression runs the check once for each source type, left to
// right. The types have to be template arguments because has_element_rule_v is evaluated at
// compile time.
template <Vek_Type Dst, Vek_Type... Src>
void expect_row() {
    (expect_rule_covers_table<Dst, Src>(), ...);
}

TEST(PixelRules, CompiledRulesCoverTheTable) {
// The macro supplies the columns of every row below. A new type has to be added here and also
// needs a row of its own, or its pairs go unchecked.
#define VEK_ALL_TYPES VEK_TYPE_UC, VEK_TYPE_S, VEK_TYPE_US, VEK_TYPE_I, VEK_TYPE_UI, VEK_TYPE_F, VEK_TYPE_D, \
                      VEK_TYPE_B, VEK_TYPE_P, VEK_TYPE_UI10, VEK_TYPE_UI12
    expect_row<VEK_TYPE_UC, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_S, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_US, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_I, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_UI, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_F, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_D, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_B, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_P, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_UI10, VEK_ALL_TYPES>();
    expect_row<VEK_TYPE_UI12, VEK_ALL_TYPES>();
#undef VEK_ALL_TYPES
}

} // namespace
