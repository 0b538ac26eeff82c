// The typed writers of the warp's sampler: float channels into the result row by the element rule of its type,
// in lanes where the type allows; and the generic pixel conversion they must equal byte for byte.
#pragma once

#include <cstring>
#include <type_traits>

#include "image/projective_warp/warp_lanes.h"
#include "vekmath/image/image_access.h"
#include "vekmath/image/pixel_rules.h"

namespace warp_detail {


// Writes float channels straight into the result row, by the element rule of the result's type.
template <Vek_Type Dst, int N> struct FastWriter {
    using E = vek_detail::Element<Dst>;
    static WARP_INLINE unsigned char* at(const RunContext& x, int32_t c) {
        return x.result_row + uint64_t(int64_t(c) - x.result_col) * x.result_pixel;
    }
    static WARP_INLINE bool put(const RunContext& x, int32_t c, const float* v) {
        E out[N];
        for (int ch = 0; ch < N; ++ch) out[ch] = vek_detail::convert_element<Dst, VEK_TYPE_F>(v[ch]);
        std::memcpy(at(x, c), out, sizeof out);
        return true;
    }
#if defined(__SSE2__)
    // Four neighbouring four-channel pixels at once, for a source of element T.
    static constexpr bool quads = N == 4 && (Dst == VEK_TYPE_UC || Dst == VEK_TYPE_US || Dst == VEK_TYPE_F);
    template <class T> static WARP_INLINE void put_quad(const RunContext& x, int32_t c, const __m128 v[4]) {
        unsigned char* p = at(x, c);
        if constexpr (Dst == VEK_TYPE_F) {
            #pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) _mm_storeu_ps(reinterpret_cast<float*>(p) + 4 * l, v[l]);
        } else {
            constexpr bool unit8 = Dst == VEK_TYPE_UC;
            const float two_to_n = unit8 ? 256.0f : 65536.0f;
            const int maximum = unit8 ? 255 : 65535;
            __m128i t[4];
            #pragma GCC unroll 4
            for (int l = 0; l < 4; ++l) {
                if constexpr (std::is_integral_v<T>) {
                    // Interpolated integer values are finite and lie in [-1e-6, 4]: truncation, then the
                    // saturating packs, give the clamp rule's result (negatives 0, from 1 up the maximum).
                    t[l] = _mm_cvttps_epi32(_mm_mul_ps(v[l], _mm_set1_ps(two_to_n)));
                } else {
                    t[l] = clamp_lanes(v[l], two_to_n, maximum);
                }
            }
            if constexpr (unit8) {
                const __m128i w01 = _mm_packs_epi32(t[0], t[1]), w23 = _mm_packs_epi32(t[2], t[3]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w01, w23));
            } else {
                // Signed saturation cannot pack 16-bit unsigned values: pack them shifted down by 32768.
                const __m128i shift = _mm_set1_epi32(32768), flip = _mm_set1_epi16(int16_t(0x8000));
                #pragma GCC unroll 4
                for (int l = 0; l < 4; ++l) t[l] = _mm_sub_epi32(t[l], shift);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_xor_si128(_mm_packs_epi32(t[0], t[1]), flip));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p) + 1, _mm_xor_si128(_mm_packs_epi32(t[2], t[3]), flip));
            }
        }
    }
    static WARP_INLINE bool put4(const RunContext& x, int32_t c, __m128 v) {
        unsigned char* p = at(x, c);
        if constexpr (Dst == VEK_TYPE_F) {
            _mm_storeu_ps(reinterpret_cast<float*>(p), v);
        } else if constexpr (Dst == VEK_TYPE_D) {
            _mm_storeu_pd(reinterpret_cast<double*>(p), _mm_cvtps_pd(v));
            _mm_storeu_pd(reinterpret_cast<double*>(p) + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
        } else if constexpr (Dst == VEK_TYPE_UC) {
            const __m128i t = clamp_lanes(v, 256.0f, 255);
            const __m128i w = _mm_packs_epi32(t, t);
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
            std::memcpy(p, &bytes, 4);
        } else if constexpr (Dst == VEK_TYPE_US) {
            // Signed saturation cannot pack 16-bit unsigned values: pack them shifted down by 32768.
            const __m128i t = _mm_sub_epi32(clamp_lanes(v, 65536.0f, 65535), _mm_set1_epi32(32768));
            const __m128i w = _mm_xor_si128(_mm_packs_epi32(t, t), _mm_set1_epi16(int16_t(0x8000)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), w);
        } else {
            float f[4];
            _mm_storeu_ps(f, v);
            return put(x, c, f);
        }
        return true;
    }
#endif
};

// The generic pixel conversion and write; also the reference that the fast writers must equal.
template <int N> struct GenericWriter {
    static bool put(const RunContext& x, int32_t c, const float* v) {
        const Warp& w = *x.w;
        Vek_Pixel p;
        p.format = w.source->format;
        p.type = VEK_TYPE_F;
        for (int ch = 0; ch < N; ++ch) p.value.f[ch] = v[ch];
        if (!vek_image_convert_pixel(&p, w.result->format, w.result->type, &p, nullptr) ||
            !vek_image_set_pix(w.result, uint32_t(x.result_r), uint32_t(int64_t(c) - x.result_col), &p)) {
            vek_err_pass(kWarp, kModule, __LINE__);
            return false;
        }
        return true;
    }
#if defined(__SSE2__)
    static bool put4(const RunContext& x, int32_t c, __m128 v) {
        float f[4];
        _mm_storeu_ps(f, v);
        return put(x, c, f);
    }
    static constexpr bool quads = false;
    template <class T> static void put_quad(const RunContext&, int32_t, const __m128*) {}
#endif
};

} // namespace warp_detail
