// Extraction to and from the YUV layouts (padded 4-4-4, 4-4-4 with alpha, 4-2-2) in fixed-point integer
// arithmetic (limited-range coefficients), and copies or views within each of them.
#include <algorithm>
#include <cstdint>

#include "vekmath/image/extract_detail.h"

namespace vek_extract {
namespace {

// YUV into RGB. 8-bit: R = (116430 Y + 159596 V - 22428800) / 100000 and so on, truncated toward zero and
// limited to 0..255; 16-bit: coefficients / 10, offsets x 25.6, divisor 10000, limit 65535. No sum leaves the
// signed 32-bit range for components up to 65535.
template <Vek_Type T>
struct YuvDecode {
    static constexpr bool wide = T == VEK_TYPE_US;
    static constexpr int32_t kY = wide ? 11643 : 116430;
    static constexpr int32_t kRV = wide ? 15960 : 159596;
    static constexpr int32_t kGU = wide ? 3917 : 39171;
    static constexpr int32_t kGV = wide ? 8130 : 81301;
    static constexpr int32_t kBU = wide ? 20173 : 201726;
    static constexpr int32_t kR0 = wide ? 574177280 : 22428800;
    static constexpr int32_t kG0 = wide ? 347125760 : 13559600;
    static constexpr int32_t kB0 = wide ? 712711680 : 27840300;
    static constexpr int32_t kDivisor = wide ? 10000 : 100000;
    static constexpr int32_t kMax = wide ? 65535 : 255;

    static Element<T> limit(int32_t sum) { return Element<T>(std::clamp(sum / kDivisor, 0, kMax)); }

    // Writes R, G, B of (y, u, v) at `out`.
    static void pixel(int32_t y, int32_t u, int32_t v, unsigned char* out) {
        store_element<T>(out, 0, limit(kY * y + kRV * v - kR0));
        store_element<T>(out, 1, limit(kY * y - kGU * u - kGV * v + kG0));
        store_element<T>(out, 2, limit(kY * y + kBU * u - kB0));
    }
};

// RGB into YUV: sums shifted right by 13 (rounded down), limited from above only (nothing goes below the
// limits' lower ends). 16-bit components take the 8-bit offsets and limits times 256.
template <Vek_Type T>
struct YuvEncode {
    static constexpr bool wide = T == VEK_TYPE_US;
    static constexpr int32_t kY0 = wide ? 34603008 : 135168;      // (16 + 0.5) x 8192, x 256 when wide
    static constexpr int32_t kC0 = wide ? 269484032 : 1052672;    // (128 + 0.5) x 8192, x 256 when wide
    static constexpr int32_t kYMax = wide ? 60160 : 235;
    static constexpr int32_t kCMax = wide ? 61440 : 240;

    static int32_t luma_sum(int32_t r, int32_t g, int32_t b) { return 2104 * r + 4130 * g + 802 * b; }
    static int32_t u_sum(int32_t r, int32_t g, int32_t b) { return -1214 * r - 2384 * g + 3598 * b; }
    static int32_t v_sum(int32_t r, int32_t g, int32_t b) { return 3598 * r - 3013 * g - 585 * b; }

    static Element<T> y(int32_t sum) { return Element<T>(std::min((sum + kY0) >> 13, kYMax)); }
    static Element<T> chroma(int32_t sum) { return Element<T>(std::min((sum + kC0) >> 13, kCMax)); }
};

template <Vek_Type S>
struct Rgb {
    int32_t r, g, b;
    static Rgb at(const unsigned char* p) {
        return {int32_t(load_element<S>(p, 0)), int32_t(load_element<S>(p, 1)), int32_t(load_element<S>(p, 2))};
    }
};

constexpr bool is_uc(uint32_t s, uint32_t d) { return s == VEK_TYPE_UC && d == VEK_TYPE_UC; }
constexpr bool is_uc_or_us(uint32_t s, uint32_t d) { return s == d && is_8_or_16(s); }

// Every converting route checks the source type first.
template <Vek_ImageFormat From, Vek_ImageFormat To>
using YuvRoute = Route<From, To, Refusal::source_then_destination>;

// A YUV 4-4-4 layout (X or A as fourth component) into RGB or RGBA; the alpha is copied.
template <Vek_ImageFormat From, Vek_ImageFormat To>
struct Yuv444ToRgb : YuvRoute<From, To> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_uc_or_us(s, d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr int N = channel_count(To);
        for (uint32_t j = 0; j < width; ++j) {
            const unsigned char* p = in.pixels + 4 * sizeof(Element<S>) * uint64_t(j);
            unsigned char* q = out.pixels + N * sizeof(Element<D>) * uint64_t(j);
            YuvDecode<D>::pixel(load_element<S>(p, 0), load_element<S>(p, 1), load_element<S>(p, 2), q);
            if constexpr (N == 4) store_element<D>(q, 3, load_element<S>(p, 3));
        }
    }
};

// The 4-2-2 walk: pairs of columns (j, j + 1) counted from the window's first column, then a last column
// left without a partner inside the window, if the width is odd.
template <class Pair, class Single>
inline void walk_pairs(uint32_t width, Pair pair, Single single) {
    uint64_t j = 0;
    for (; j + 1 < width; j += 2) pair(j);
    if (j < width) single(j);
}

// 4-2-2 into RGB: pair k of the window (columns 2k, 2k + 1) shares the U of its first and the V of its second
// pixel. A last column without a partner inside the window takes the V of the pair before it (neutral
// chroma in a window one column wide), so nothing outside the window is read.
struct Yuv422ToRgb : YuvRoute<VEK_FORMAT_YUV422, VEK_FORMAT_RGB> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_uc_or_us(s, d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr uint64_t rgb = 3 * sizeof(Element<D>);
        const auto at = [&](uint64_t k) { return int32_t(load_element<S>(in.pixels, k)); };
        walk_pairs(
            width,
            [&](uint64_t j) {
                const int32_t u = at(2 * j), v = at(2 * j + 2);
                YuvDecode<D>::pixel(at(2 * j + 1), u, v, out.pixels + j * rgb);
                YuvDecode<D>::pixel(at(2 * j + 3), u, v, out.pixels + (j + 1) * rgb);
            },
            [&](uint64_t j) {
                const int32_t neutral = S == VEK_TYPE_US ? 32768 : 128;
                YuvDecode<D>::pixel(at(2 * j + 1), at(2 * j), j >= 2 ? at(2 * j - 2) : neutral, out.pixels + j * rgb);
            });
    }
};

// RGB or RGBA into a YUV 4-4-4 layout. Fourth component: 0 into yuvx444; into yuva444 255 from RGB and the
// source alpha from RGBA.
template <Vek_ImageFormat From, Vek_ImageFormat To>
struct RgbToYuv444 : YuvRoute<From, To> {
    static constexpr bool accepts(uint32_t s, uint32_t d) {
        return From == VEK_FORMAT_RGBA && To == VEK_FORMAT_YUVA444 ? is_uc_or_us(s, d) : is_uc(s, d);
    }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr int N = channel_count(From);
        using E = YuvEncode<D>;
        for (uint32_t j = 0; j < width; ++j) {
            const unsigned char* p = in.pixels + N * sizeof(Element<S>) * uint64_t(j);
            unsigned char* q = out.pixels + 4 * sizeof(Element<D>) * uint64_t(j);
            const Rgb<S> c = Rgb<S>::at(p);
            Element<D> fourth = 0;
            if constexpr (To == VEK_FORMAT_YUVA444) fourth = N == 4 ? load_element<S>(p, 3) : Element<D>(255);
            store_element<D>(q, 0, E::y(E::luma_sum(c.r, c.g, c.b)));
            store_element<D>(q, 1, E::chroma(E::u_sum(c.r, c.g, c.b)));
            store_element<D>(q, 2, E::chroma(E::v_sum(c.r, c.g, c.b)));
            store_element<D>(q, 3, fourth);
        }
    }
};

// RGB or RGBA into 4-2-2: each pixel its own Y; the pair's chroma from the halved sums of both pixels, U on
// the first and V on the second. A last column without a partner takes the U of its own colour.
template <Vek_ImageFormat From>
struct RgbToYuv422 : YuvRoute<From, VEK_FORMAT_YUV422> {
    static constexpr bool accepts(uint32_t s, uint32_t d) { return is_uc(s, d); }
    template <Vek_Type S, Vek_Type D>
    static void row(SourceRow in, DestinationRow out, uint32_t width) {
        constexpr uint64_t pixel = channel_count(From) * sizeof(Element<S>);
        using E = YuvEncode<D>;
        const auto put = [&](uint64_t k, Element<D> value) { store_element<D>(out.pixels, k, value); };
        walk_pairs(
            width,
            [&](uint64_t j) {
                const Rgb<S> a = Rgb<S>::at(in.pixels + j * pixel);
                const Rgb<S> b = Rgb<S>::at(in.pixels + (j + 1) * pixel);
                const int32_t r = a.r + b.r, g = a.g + b.g, bl = a.b + b.b;
                put(2 * j, E::chroma(E::u_sum(r, g, bl) / 2));
                put(2 * j + 1, E::y(E::luma_sum(a.r, a.g, a.b)));
                put(2 * j + 2, E::chroma(E::v_sum(r, g, bl) / 2));
                put(2 * j + 3, E::y(E::luma_sum(b.r, b.g, b.b)));
            },
            [&](uint64_t j) {
                const Rgb<S> a = Rgb<S>::at(in.pixels + j * pixel);
                put(2 * j, E::chroma(E::u_sum(a.r, a.g, a.b)));
                put(2 * j + 1, E::y(E::luma_sum(a.r, a.g, a.b)));
            });
    }
};

// Within one YUV layout only uc into uc and us into us, as a block copy or a view.
template <Vek_ImageFormat F>
using WithinYuv = WithinLayout<F, VEK_TYPE_UC, VEK_TYPE_US>;

} // namespace

VEK_EXTRACT_DEFINE(extract_yuvx444, copy, WithinYuv<VEK_FORMAT_YUVX444>)
VEK_EXTRACT_DEFINE(extract_yuva444, copy, WithinYuv<VEK_FORMAT_YUVA444>)
VEK_EXTRACT_DEFINE(extract_yuv422, copy, WithinYuv<VEK_FORMAT_YUV422>)
VEK_EXTRACT_DEFINE(extract_yuvx444_to_rgb, plain, Yuv444ToRgb<VEK_FORMAT_YUVX444, VEK_FORMAT_RGB>)
VEK_EXTRACT_DEFINE(extract_yuva444_to_rgba, plain, Yuv444ToRgb<VEK_FORMAT_YUVA444, VEK_FORMAT_RGBA>)
VEK_EXTRACT_DEFINE(extract_yuv422_to_rgb, plain, Yuv422ToRgb)
VEK_EXTRACT_DEFINE(extract_rgb_to_yuvx444, plain, RgbToYuv444<VEK_FORMAT_RGB, VEK_FORMAT_YUVX444>)
VEK_EXTRACT_DEFINE(extract_rgba_to_yuvx444, plain, RgbToYuv444<VEK_FORMAT_RGBA, VEK_FORMAT_YUVX444>)
VEK_EXTRACT_DEFINE(extract_rgb_to_yuva444, plain, RgbToYuv444<VEK_FORMAT_RGB, VEK_FORMAT_YUVA444>)
VEK_EXTRACT_DEFINE(extract_rgba_to_yuva444, plain, RgbToYuv444<VEK_FORMAT_RGBA, VEK_FORMAT_YUVA444>)
VEK_EXTRACT_DEFINE(extract_rgb_to_yuv422, plain, RgbToYuv422<VEK_FORMAT_RGB>)
VEK_EXTRACT_DEFINE(extract_rgba_to_yuv422, plain, RgbToYuv422<VEK_FORMAT_RGBA>)

} // namespace vek_extract
