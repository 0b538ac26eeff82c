// Guarded float-to-index steps shared by the warp and its pixel sampling: a position that is NaN, infinite
// or beyond the 32-bit range never reaches an integer conversion.
#pragma once

#include <cstdint>

namespace warp_detail {

// trunc(x) when x lies strictly inside the 32-bit signed range (NaN fails both tests).
inline bool truncate_in_range(float x, int64_t* out) {
    if (!(x > -2147483648.0f && x < 2147483648.0f)) return false;
    *out = int64_t(int32_t(x));
    return true;
}

// floor(x) under the same guard.
inline bool floor_in_range(float x, int64_t* out) {
    if (!truncate_in_range(x, out)) return false;
    if (x < 0.0f && float(*out) != x) *out -= 1;
    return true;
}

// An index into an image of `size` pixels, or the largest value (which every pixel access refuses) when
// the 64-bit index lies outside it.
inline uint32_t index_or_refused(int64_t index, uint32_t size) {
    return (index >= 0 && index < int64_t(size)) ? uint32_t(index) : UINT32_MAX;
}

} // namespace warp_detail
