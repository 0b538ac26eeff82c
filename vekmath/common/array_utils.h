// Typed minimum and maximum of two to six values, strided fill and copy of arrays, and release of
// a null-ended list of heap blocks.
#pragma once

#include <cstdint>

// The library's long and unsigned long are 32 bits wide on every platform.
typedef int32_t vek_long;
typedef uint32_t vek_ulong;

// Minimum and maximum: vek_max2_<t> .. vek_max6_<t>, vek_min2_<t> .. vek_min6_<t>.
#define VEK_MINMAX_TYPES(X) X(uc, unsigned char) X(i, int) X(ui, unsigned int) X(l, vek_long) \
    X(ul, vek_ulong) X(d, double) X(f, float)

#define VEK_DECLARE_MINMAX(tag, T)                                   \
    T vek_max2_##tag(T a, T b);                                      \
    T vek_min2_##tag(T a, T b);                                      \
    T vek_max3_##tag(T a, T b, T c);                                 \
    T vek_min3_##tag(T a, T b, T c);                                 \
    T vek_max4_##tag(T a, T b, T c, T d);                            \
    T vek_min4_##tag(T a, T b, T c, T d);                            \
    T vek_max5_##tag(T a, T b, T c, T d, T e);                       \
    T vek_min5_##tag(T a, T b, T c, T d, T e);                       \
    T vek_max6_##tag(T a, T b, T c, T d, T e, T f);                  \
    T vek_min6_##tag(T a, T b, T c, T d, T e, T f);
VEK_MINMAX_TYPES(VEK_DECLARE_MINMAX)
#undef VEK_DECLARE_MINMAX

// Strided fill and copy, strides in elements.
#define VEK_ARRAY_TYPES(X) X(uc, unsigned char) X(s, short) X(us, unsigned short) X(i, int) \
    X(ui, unsigned int) X(l, vek_long) X(ul, vek_ulong) X(f, float) X(d, double) X(p, void*)

#define VEK_DECLARE_ARRAY(tag, T)                                                         \
    void vek_fill_array_##tag(T* array, int n, int stride, T value);                      \
    void vek_copy_array_##tag(T const* source, int source_stride, uint32_t count, T* destination, \
                              int destination_stride);
VEK_ARRAY_TYPES(VEK_DECLARE_ARRAY)
#undef VEK_DECLARE_ARRAY

// Releases each heap block in order up to the first null argument.
void vek_free_va(void* first, ...);
