// Typed minimum and maximum, strided fill and copy of arrays, and release of a null-ended block list.
// Each family is one template; the named functions are generated from the lists in array_utils.h.
#include "vekmath/common/array_utils.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "vekmath/common/vek_alloc.h"

namespace {

// The two-value rule returns the second operand on a tie and whenever a NaN makes the comparison false;
// the larger members combine pairs in a fixed order so that which of +0/-0 or which NaN comes back is fixed too.
struct Greater {
    template <class T> static T pick(T a, T b) { return a > b ? a : b; }
};
struct Less {
    template <class T> static T pick(T a, T b) { return a < b ? a : b; }
};

template <class Rule, class T> T pick3(T a, T b, T c) { return Rule::pick(Rule::pick(a, b), c); }
template <class Rule, class T> T pick4(T a, T b, T c, T d) { return Rule::pick(Rule::pick(a, b), Rule::pick(c, d)); }
template <class Rule, class T> T pick5(T a, T b, T c, T d, T e) {
    return Rule::pick(pick3<Rule>(a, b, c), Rule::pick(d, e));
}
template <class Rule, class T> T pick6(T a, T b, T c, T d, T e, T f) {
    return Rule::pick(pick3<Rule>(a, b, c), pick3<Rule>(d, e, f));
}

template <class T> void fill_array(T* array, int n, int stride, T value) {
    if (n <= 0) return;
    if (stride == 1) {
        if constexpr (sizeof(T) == 1) {
            unsigned char byte;
            std::memcpy(&byte, &value, 1);
            std::memset(array, byte, static_cast<size_t>(n));
        } else {
            // Fixed-size blocks let the compiler vectorise the body without a cost model that allows epilogues.
            constexpr int kBlock = 64 / sizeof(T) < 4 ? 4 : static_cast<int>(64 / sizeof(T));
            int i = 0;
            for (; i <= n - kBlock; i += kBlock)
                for (int j = 0; j < kBlock; ++j) array[i + j] = value;
            for (; i < n; ++i) array[i] = value;
        }
        return;
    }
    // 64-bit positions: n times stride can exceed an int, and no pointer is formed past the last store.
    int64_t position = 0;
    for (int k = 0; k < n; ++k) {
        array[position] = value;
        position += stride;
    }
}

// count is the source extent in elements: positions 0, k, 2k, ... below count are copied, and
// nothing at or beyond count is read. A source stride below 1 has no such positions and copies nothing.
template <class T>
void copy_array(const T* source, int source_stride, uint32_t count, T* destination, int destination_stride) {
    if (count == 0) return;
    if (source_stride == 1 && destination_stride == 1) {
        std::memmove(destination, source, static_cast<size_t>(count) * sizeof(T));
        return;
    }
    if (source_stride < 1) return;
    int64_t to = 0;
    for (uint64_t from = 0; from < count; from += static_cast<uint64_t>(source_stride)) {
        destination[to] = source[from];
        to += destination_stride;
    }
}

} // namespace

#define VEK_DEFINE_MINMAX(tag, T)                                                                              \
    T vek_max2_##tag(T a, T b) { return Greater::pick(a, b); }                                                 \
    T vek_min2_##tag(T a, T b) { return Less::pick(a, b); }                                                    \
    T vek_max3_##tag(T a, T b, T c) { return pick3<Greater>(a, b, c); }                                       \
    T vek_min3_##tag(T a, T b, T c) { return pick3<Less>(a, b, c); }                                          \
    T vek_max4_##tag(T a, T b, T c, T d) { return pick4<Greater>(a, b, c, d); }                               \
    T vek_min4_##tag(T a, T b, T c, T d) { return pick4<Less>(a, b, c, d); }                                  \
    T vek_max5_##tag(T a, T b, T c, T d, T e) { return pick5<Greater>(a, b, c, d, e); }                       \
    T vek_min5_##tag(T a, T b, T c, T d, T e) { return pick5<Less>(a, b, c, d, e); }                          \
    T vek_max6_##tag(T a, T b, T c, T d, T e, T f) { return pick6<Greater>(a, b, c, d, e, f); }               \
    T vek_min6_##tag(T a, T b, T c, T d, T e, T f) { return pick6<Less>(a, b, c, d, e, f); }
VEK_MINMAX_TYPES(VEK_DEFINE_MINMAX)
#undef VEK_DEFINE_MINMAX

#define VEK_DEFINE_ARRAY(tag, T)                                                                               \
    void vek_fill_array_##tag(T* array, int n, int stride, T value) { fill_array<T>(array, n, stride, value); } \
    void vek_copy_array_##tag(T const* source, int source_stride, uint32_t count, T* destination,             \
                              int destination_stride) {                                                        \
        copy_array<T>(source, source_stride, count, destination, destination_stride);                          \
    }
VEK_ARRAY_TYPES(VEK_DEFINE_ARRAY)
#undef VEK_DEFINE_ARRAY

void vek_free_va(void* first, ...) {
    if (!first) return; // reads no further argument
    va_list rest;
    va_start(rest, first);
    for (void* block = first; block; block = va_arg(rest, void*)) vek_release(block);
    va_end(rest);
}
