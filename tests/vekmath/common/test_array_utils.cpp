// Typed minimum and maximum, strided fill and copy, and vek_free_va.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "vekmath/common/array_utils.h"
#include "vekmath/common/vek_alloc.h"

namespace {

// ---- minimum and maximum ----

template <class T> struct MinMaxFns {
    const char* tag;
    T (*max2)(T, T);
    T (*min2)(T, T);
    T (*max3)(T, T, T);
    T (*min3)(T, T, T);
    T (*max4)(T, T, T, T);
    T (*min4)(T, T, T, T);
    T (*max5)(T, T, T, T, T);
    T (*min5)(T, T, T, T, T);
    T (*max6)(T, T, T, T, T, T);
    T (*min6)(T, T, T, T, T, T);

    // Calls the max (or min) member of the given arity on v[0..arity-1].
    T call(bool want_max, int arity, const T* v) const {
        switch (arity) {
        case 2: return want_max ? max2(v[0], v[1]) : min2(v[0], v[1]);
        case 3: return want_max ? max3(v[0], v[1], v[2]) : min3(v[0], v[1], v[2]);
        case 4: return want_max ? max4(v[0], v[1], v[2], v[3]) : min4(v[0], v[1], v[2], v[3]);
        case 5: return want_max ? max5(v[0], v[1], v[2], v[3], v[4]) : min5(v[0], v[1], v[2], v[3], v[4]);
        default: return want_max ? max6(v[0], v[1], v[2], v[3], v[4], v[5]) : min6(v[0], v[1], v[2], v[3], v[4], v[5]);
        }
    }
};

#define MINMAX_FNS(tag)                                                                                        \
    {#tag,           vek_max2_##tag, vek_min2_##tag, vek_max3_##tag, vek_min3_##tag, vek_max4_##tag,           \
     vek_min4_##tag, vek_max5_##tag, vek_min5_##tag, vek_max6_##tag, vek_min6_##tag}

// Every argument slot of every member reaches the result: the extreme value is placed in each position in turn.
template <class T> void check_every_position(const MinMaxFns<T>& fns, T low, T mid, T high) {
    for (int arity = 2; arity <= 6; ++arity) {
        for (int at = 0; at < arity; ++at) {
            T v[6];
            for (T& x : v) x = mid;
            v[at] = high;
            EXPECT_EQ(fns.call(true, arity, v), high) << fns.tag << " max" << arity << " extreme at " << at;
            v[at] = low;
            EXPECT_EQ(fns.call(false, arity, v), low) << fns.tag << " min" << arity << " extreme at " << at;
        }
    }
}

TEST(ArrayUtilsMinMax, EveryArgumentPositionCounts) {
    check_every_position<unsigned char>(MINMAX_FNS(uc), 0, 100, 200);
    check_every_position<int>(MINMAX_FNS(i), -7, 3, 9);
    check_every_position<unsigned int>(MINMAX_FNS(ui), 1, 2, 0xFFFFFFFFu);
    check_every_position<vek_long>(MINMAX_FNS(l), INT32_MIN, 0, INT32_MAX);
    check_every_position<vek_ulong>(MINMAX_FNS(ul), 0, 0x7FFFFFFFu, 0x80000000u);
    check_every_position<double>(MINMAX_FNS(d), -1.5, 0.25, 1e300);
    check_every_position<float>(MINMAX_FNS(f), -1.5f, 0.25f, 3e38f);
}

TEST(ArrayUtilsMinMax, SignedAndUnsignedComparisons) {
    EXPECT_EQ(vek_max2_uc(200, 100), 200);
    EXPECT_EQ(vek_min2_uc(200, 100), 100);
    EXPECT_EQ(vek_max2_i(-1, 1), 1);
    EXPECT_EQ(vek_min2_l(-1, 1), -1);
    EXPECT_EQ(vek_max2_ui(static_cast<unsigned int>(-1), 1u), 0xFFFFFFFFu);
    EXPECT_EQ(vek_max2_ul(static_cast<vek_ulong>(-1), 1u), 0xFFFFFFFFu);
    EXPECT_EQ(vek_max5_i(1, 5, 2, 9, 3), 9);
    EXPECT_EQ(vek_min6_ui(7, 3, 9, 1, 4, 8), 1u);
    static_assert(sizeof(vek_long) == 4 && sizeof(vek_ulong) == 4, "the library's long is 32 bits");
}

// Same value including the sign of zero; any NaN matches any NaN.
template <class T> bool same_value(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// Floating-point results depend on the fixed pairing order; several rows tell it apart from a left fold.
struct FloatCase {
    bool want_max;
    int arity;
    double v[6];
    double expected;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const FloatCase kFloatCases[] = {
    {true, 2, {0.0, -0.0}, -0.0},
    {true, 2, {-0.0, 0.0}, 0.0},
    {true, 2, {kNaN, 1}, 1},
    {true, 2, {1, kNaN}, kNaN},
    {false, 2, {0.0, -0.0}, -0.0},
    {false, 2, {kNaN, 1}, 1},
    {false, 2, {1, kNaN}, kNaN},
    {true, 3, {kNaN, 1, 2}, 2},
    {true, 3, {1, 2, kNaN}, kNaN},
    {true, 3, {2, kNaN, 1}, 1},
    {true, 3, {0.0, -0.0, 0.0}, 0.0},
    {true, 4, {2, 1, kNaN, 0}, 2},     // left fold: 0
    {false, 4, {-2, -1, kNaN, 0}, -2}, // left fold: 0
    {true, 4, {kNaN, 1, 3, 2}, 3},
    {true, 4, {1, kNaN, -0.0, 0.0}, 0.0},
    {true, 5, {4, 1, 2, kNaN, 0}, 4},  // left fold: 0
    {false, 5, {-4, 1, 2, kNaN, 0}, -4},
    {true, 5, {4, 1, kNaN, 3, 0}, 3},
    {true, 5, {1, 2, 3, 0, kNaN}, kNaN},
    {true, 6, {4, 1, 2, kNaN, 0, 0}, 4}, // left fold: 0
    {true, 6, {1, 2, kNaN, 3, 0, 1}, 3},
    {false, 6, {-4, 1, 2, kNaN, 0, 0}, -4},
    {true, 6, {0.0, 0.0, -0.0, -0.0, 0.0, 0.0}, 0.0},
    {true, 6, {0.0, 0.0, 0.0, 0.0, 0.0, -0.0}, -0.0},
};

TEST(ArrayUtilsMinMax, FloatingPointPairingOrder) {
    const MinMaxFns<double> fd = MINMAX_FNS(d);
    const MinMaxFns<float> ff = MINMAX_FNS(f);
    for (const FloatCase& c : kFloatCases) {
        float vf[6];
        for (int k = 0; k < 6; ++k) vf[k] = static_cast<float>(c.v[k]);
        double got_d = fd.call(c.want_max, c.arity, c.v);
        float got_f = ff.call(c.want_max, c.arity, vf);
        SCOPED_TRACE(testing::Message() << (c.want_max ? "max" : "min") << c.arity << "(" << c.v[0] << ", "
                                        << c.v[1] << ", " << c.v[2] << ", ...)");
        EXPECT_TRUE(same_value(got_d, c.expected)) << "d: " << got_d;
        EXPECT_TRUE(same_value(got_f, static_cast<float>(c.expected))) << "f: " << got_f;
    }
}

// ---- strided fill and copy ----

// The elements have distinct, recognisable values for each type.
template <class T> T element(int k) {
    if constexpr (std::is_pointer_v<T>) {
        static char anchor[256];
        return &anchor[k & 255];
    } else {
        return static_cast<T>(k & 0x7F);
    }
}

struct FillCase {
    int n;
    int stride;
    int start; // index in the buffer of the array's first element
    std::vector<int> written;
};

const FillCase kFillCases[] = {
    {3, 2, 0, {0, 2, 4}},
    {0, 1, 0, {}},
    {-1, 1, 0, {}},
    {-5, 2, 0, {}},
    {4, 0, 3, {3}},
    {3, -2, 6, {6, 4, 2}},
    {4, 3, 1, {1, 4, 7, 10}},
    {1, 1, 5, {5}},
};

template <class T> void check_fill(const char* tag, void (*fill)(T*, int, int, T)) {
    const T blank = element<T>(1);
    const T value = element<T>(90);
    for (const FillCase& c : kFillCases) {
        std::vector<T> buffer(12, blank);
        fill(buffer.data() + c.start, c.n, c.stride, value);
        std::vector<T> expected(12, blank);
        for (int k : c.written) expected[k] = value;
        EXPECT_EQ(buffer, expected) << tag << " n " << c.n << " stride " << c.stride;
    }
    // Stride 1 across lengths around the vector block sizes, untouched on both sides.
    for (int n = 0; n <= 70; ++n) {
        std::vector<T> buffer(n + 2, blank);
        fill(buffer.data() + 1, n, 1, value);
        std::vector<T> expected(n + 2, value);
        expected.front() = expected.back() = blank;
        EXPECT_EQ(buffer, expected) << tag << " stride 1, n " << n;
    }
}

struct CopyCase {
    int source_stride;
    uint32_t count;
    int destination_stride;
    int destination_start;
    std::vector<int> expected; // destination after the copy; -1 is untouched
};

// The source holds 10, 11, 12, ... in a buffer exactly count elements long.
const CopyCase kCopyCases[] = {
    {1, 5, 1, 0, {10, 11, 12, 13, 14, -1, -1}},
    {1, 3, 2, 0, {10, -1, 11, -1, 12, -1, -1}},
    {2, 6, 1, 0, {10, 12, 14, -1, -1, -1, -1}},
    {1, 0, 1, 0, {-1, -1, -1, -1, -1, -1, -1}},
    {2, 0, 1, 0, {-1, -1, -1, -1, -1, -1, -1}},
    {1, 4, 0, 1, {-1, 13, -1, -1, -1, -1, -1}},
    {1, 3, -1, 4, {-1, -1, 12, 11, 10, -1, -1}},
    {3, 9, 2, 0, {10, -1, 13, -1, 16, -1, -1}},
    // A source stride that does not divide count takes the positions below count and stops.
    {3, 7, 1, 0, {10, 13, 16, -1, -1, -1, -1}},
    {3, 8, 1, 0, {10, 13, 16, -1, -1, -1, -1}},
    {4, 3, 1, 0, {10, -1, -1, -1, -1, -1, -1}},
    {5, 1, 1, 0, {10, -1, -1, -1, -1, -1, -1}},
    // A source stride below 1 copies nothing.
    {0, 4, 1, 0, {-1, -1, -1, -1, -1, -1, -1}},
    {-1, 4, 1, 0, {-1, -1, -1, -1, -1, -1, -1}},
    {-3, 1, 1, 0, {-1, -1, -1, -1, -1, -1, -1}},
};

template <class T, class CopyFn> void check_copy(const char* tag, CopyFn copy) {
    for (const CopyCase& c : kCopyCases) {
        // Exactly count elements: the sanitizer build catches any read at or beyond count.
        std::vector<T> source(c.count);
        for (uint32_t k = 0; k < c.count; ++k) source[k] = element<T>(10 + static_cast<int>(k));
        std::vector<T> destination(c.expected.size(), element<T>(1));
        std::vector<T> expected(c.expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            expected[k] = c.expected[k] < 0 ? element<T>(1) : element<T>(c.expected[k]);
        copy(static_cast<T const*>(source.data()), c.source_stride, c.count,
             destination.data() + c.destination_start, c.destination_stride);
        EXPECT_EQ(destination, expected) << tag << " source stride " << c.source_stride << " count " << c.count
                                         << " destination stride " << c.destination_stride;
    }
}

TEST(ArrayUtilsFillCopy, FillWritesExactlyTheStridedPositions) {
#define CHECK_FILL(tag, T) check_fill<T>(#tag, vek_fill_array_##tag);
    VEK_ARRAY_TYPES(CHECK_FILL)
#undef CHECK_FILL
}

TEST(ArrayUtilsFillCopy, CopyTakesSourcePositionsBelowCount) {
#define CHECK_COPY(tag, T) check_copy<T>(#tag, vek_copy_array_##tag);
    VEK_ARRAY_TYPES(CHECK_COPY)
#undef CHECK_COPY
}

TEST(ArrayUtilsFillCopy, FullWidthValuesSurvive) {
    // Element widths: no narrowing through the fill value or the block copy.
    std::vector<double> d(5);
    vek_fill_array_d(d.data(), 5, 1, -1.0e-300);
    EXPECT_EQ(d, std::vector<double>(5, -1.0e-300));
    std::vector<vek_ulong> ul(4);
    vek_fill_array_ul(ul.data(), 2, 2, 0xFEDCBA98u);
    EXPECT_EQ(ul, (std::vector<vek_ulong>{0xFEDCBA98u, 0, 0xFEDCBA98u, 0}));
    const short s_src[3] = {-32768, 32767, -1};
    short s_dst[3] = {};
    vek_copy_array_s(s_src, 1, 3, s_dst, 1);
    EXPECT_EQ(std::vector<short>(s_dst, s_dst + 3), std::vector<short>(s_src, s_src + 3));
    const unsigned short us_src[4] = {65535, 1, 40000, 2};
    unsigned short us_dst[2] = {};
    vek_copy_array_us(us_src, 2, 4, us_dst, 1);
    EXPECT_EQ(us_dst[0], 65535);
    EXPECT_EQ(us_dst[1], 40000);
}

// ---- release of a block list ----

TEST(ArrayUtilsFreeVa, ReleasesUpToTheFirstNull) {
    vek_free_va(nullptr); // nothing, and no further argument read
    void* a = vek_alloc(16);
    void* b = vek_alloc(32);
    void* c = vek_alloc(8);
    void* d = vek_alloc(8);
    ASSERT_TRUE(a && b && c && d);
    vek_free_va(a, b, c, nullptr);
    // d stands after the null, so it must still be ours: a second release would show up in the sanitizer build.
    vek_free_va(d, nullptr, d);
    // Leaks of a, b or c would be reported by the sanitizer build at exit.
}

} // namespace
