// Reading and writing arrays of 16/32-bit integers and 32/64-bit floats in little-endian byte order,
// the order of the library's data files whatever the host.
#pragma once

#include <cstdint>
#include <cstdio>

// vek_fread_lendian_<tag> and vek_fwrite_lendian_<tag>: transfer `count` packed items; 1 on success,
// 0 on a short transfer (VEK_ERR_READ / VEK_ERR_WRITE) or a null stream or array
// (VEK_ERR_ILLEGAL_ARGUMENT). Items moved before a failure stay moved.
#define VEK_LENDIAN_TYPES(X) \
    X(i16, int16_t) X(ui16, uint16_t) X(i32, int32_t) X(ui32, uint32_t) X(f32, float) X(f64, double)

#define VEK_DECLARE_LENDIAN(tag, T)                                              \
    int vek_fread_lendian_##tag(FILE* stream, T* items, uint64_t count);         \
    int vek_fwrite_lendian_##tag(FILE* stream, const T* items, uint64_t count);
VEK_LENDIAN_TYPES(VEK_DECLARE_LENDIAN)
#undef VEK_DECLARE_LENDIAN
