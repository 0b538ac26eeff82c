// Scale factors between element types, pixel offset, scale and division, the zero pixel, and the format
// queries.
#include "vekmath/image/pixel_utils.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "vekmath/common/vek_err.h"
#include "vekmath/image/pixel_convert.h"
#include "vekmath/image/pixel_convert_detail.h"

namespace {

using vek_pixel::kModule;

// Row: source type, column: target type, both in the order uc, us, ui, f, d; NaN marks a pair without a
// factor (ui to f, f and d to us).
constexpr Vek_Type kScaledTypes[] = {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_UI, VEK_TYPE_F, VEK_TYPE_D};
// The compiler builtin gives a quiet NaN usable in a constexpr table. NaN compares unequal even to
// itself, so the lookup has to use std::isnan; an == test against this constant would never match.
constexpr double kNoFactor = __builtin_nan("");
// Indexed by positions in kScaledTypes, so reordering that array means reordering both rows and
// columns here. The integer factors map maximum onto maximum: 255 * 257 = 65535 and 65535 * 65537
// = 4294967295. They are plain ratios and differ from convert_element, which takes floating point
// to uc by 256 with truncation, where this table has 255.
constexpr double kScaleFactors[5][5] = {
    {1, 257, 16843009, 1 / 255.0, 1 / 255.0},
    {1 / 257.0, 1, 65537, 1 / 65535.0, 1 / 65535.0},
    {1 / 16843009.0, 1 / 65537.0, 1, kNoFactor, 1 / 4294967295.0},
    {255, kNoFactor, 4294967295.0, 1, 1},
    {255, kNoFactor, 4294967295.0, 1, 1},
};

// Gives the position used for both rows and columns of kScaleFactors. Types outside the five, such
// as s, i or b, give -1, which callers must test before indexing.
int scaled_index(uint32_t type) {
    for (int k = 0; k < 5; ++k)
        if (kScaledTypes[k] == type) return k;
    return -1;
}

// The channels that offset, scale and division change: all but alpha.
int colour_channels(uint32_t format) {
    switch (format) {
    case VEK_FORMAT_GL:
    case VEK_FORMAT_GLA: return 1;
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_RGBA:
    case VEK_FORMAT_BGR:
    case VEK_FORMAT_BGRA:
    case VEK_FORMAT_VFIELD3D: return 3;
    case VEK_FORMAT_VFIELD2D: return 2;
    // Zero doubles as the refusal signal for change_pixel: the padded and YUV formats end up here.
    default: return 0;
    }
}

// Works on the pixel in double precision of its own format and converts the result back.
template <class Change>
int change_pixel(const char* name, const Vek_Pixel* pixel, Vek_Pixel* result, Change change) {
    const uint32_t format = pixel->format;
    const uint32_t type = pixel->type;
    Vek_Pixel work;
    // The copy in work keeps result unwritten until the last conversion, which is why result may
    // be the same object as pixel. A uc value 100 becomes 100/255 = 0.39216 here; offset 0.1 makes
    // it 0.49216, and the way back gives 0.49216 * 256 = 125.99, truncated to 125.
    if (!vek_image_convert_pixel(pixel, format, VEK_TYPE_D, &work, nullptr)) {
        vek_err_pass(name, kModule, __LINE__);
        return 0;
    }
    const int count = colour_channels(format);
    if (count == 0) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__, "image format");
        return 0;
    }
    // Alpha lies behind the colour channels, at d[1] or d[3], so stopping at count carries it
    // through unchanged. Results are not clamped here; for unsigned types the conversion back
    // saturates, below 0 to 0 and from 1 upwards to the maximum.
    for (int k = 0; k < count; ++k) work.value.d[k] = change(work.value.d[k]);
    if (!vek_image_convert_pixel(&work, format, type, result, nullptr)) {
        vek_err_pass(name, kModule, __LINE__);
        return 0;
    }
    return 1;
}

struct AlphaPair {
    Vek_ImageFormat without, with;
};

constexpr AlphaPair kAlphaPairs[] = {{VEK_FORMAT_GL, VEK_FORMAT_GLA},
                                     {VEK_FORMAT_RGB, VEK_FORMAT_RGBA},
                                     {VEK_FORMAT_BGR, VEK_FORMAT_BGRA},
                                     {VEK_FORMAT_RGBX, VEK_FORMAT_RGBAS},
                                     {VEK_FORMAT_YUVX444, VEK_FORMAT_YUVA444}};

// Matches either member of a pair, so asking for the alpha variant of RGBA gives RGBA again. The
// pointer refers to the static table and is not to be freed; name makes the error appear under the
// public caller.
const AlphaPair* alpha_pair(const char* name, uint32_t format) {
    for (const AlphaPair& pair : kAlphaPairs)
        if (pair.without == format || pair.with == format) return &pair;
    vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__);
    return nullptr;
}

// One past the last valid format, so it can't be mistaken for a real one, and
// vek_image_format_string refuses it.
constexpr Vek_ImageFormat kNoFormat = Vek_ImageFormat(VEK_FORMAT_COUNT);

} // namespace

double vek_image_convert_scale(uint32_t source_type, uint32_t target_type) {
    const char* const name = "vek_image_convert_scale";
    // Comes before the table lookup, so equal types outside the table, such as s to s, also give 1
    // without an error.
    if (source_type == target_type) return 1.0;
    const int row = scaled_index(source_type);
    if (row < 0) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__);
        return DBL_MAX;
    }
    const int column = scaled_index(target_type);
    // The order matters: a column of -1 must end the test before the table is indexed with it.
    if (column < 0 || std::isnan(kScaleFactors[row][column])) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_TYPE, kModule, __LINE__);
        return DBL_MAX;
    }
    return kScaleFactors[row][column];
}

int vek_image_offset_pixel_q(const Vek_Pixel* pixel, double offset, Vek_Pixel* result) {
    return change_pixel("vek_image_offset_pixel_q", pixel, result, [offset](double v) { return v + offset; });
}

int vek_image_scale_pixel_q(const Vek_Pixel* pixel, double factor, Vek_Pixel* result) {
    return change_pixel("vek_image_scale_pixel_q", pixel, result, [factor](double v) { return v * factor; });
}

int vek_image_divide_pixel_q(const Vek_Pixel* pixel, double divisor, Vek_Pixel* result) {
    const char* const name = "vek_image_divide_pixel_q";
    // Tested before change_pixel runs, so a zero divisor leaves result untouched.
    if (divisor == 0.0) { // -0.0 too; a NaN divisor passes on into the channels
        vek_err_raise(name, VEK_ERR_DIVISION_BY_ZERO, kModule, __LINE__);
        return 0;
    }
    return change_pixel(name, pixel, result, [divisor](double v) { return v / divisor; });
}

int vek_image_fill_zero_pixel(Vek_Pixel* pixel) {
    const char* const name = "vek_image_fill_zero_pixel";
    // Channel counts indexed by format value, from grey level up to the 3D vector field; the range
    // check below must come before its use.
    static const uint32_t kChannels[] = {1, 2, 3, 4, 3, 4, 2, 3};
    const uint32_t format = pixel->format;
    const uint32_t type = pixel->type;
    if (format > VEK_FORMAT_VFIELD3D) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__, "image format");
        return 0;
    }
    const bool vector_field = format == VEK_FORMAT_VFIELD2D || format == VEK_FORMAT_VFIELD3D;
    // Zero means the type is not allowed for this format. Vector fields refuse the unsigned types
    // but take s, i, f and d.
    size_t element = 0;
    switch (type) {
    case VEK_TYPE_UC: element = vector_field ? 0 : 1; break;
    case VEK_TYPE_US: element = vector_field ? 0 : 2; break;
    case VEK_TYPE_UI: element = vector_field ? 0 : 4; break;
    case VEK_TYPE_S: element = 2; break;
    case VEK_TYPE_I:
    case VEK_TYPE_F: element = 4; break;
    case VEK_TYPE_D: element = 8; break;
    case VEK_TYPE_P:
        // A pointer pixel must be single-channel; for other formats the break leaves element at 0
        // and ends in the type error.
        if (format != VEK_FORMAT_GL) break;
        pixel->value.p = nullptr;
        return 1;
    default: break;
    }
    if (element == 0) {
        vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_TYPE, kModule, __LINE__);
        return 0;
    }
    // Clears just the bytes in use: an RGBA pixel of type us has 4 * 2 = 8.
    std::memset(&pixel->value, 0, kChannels[format] * element); // +0.0 for floating point
    return 1;
}

const char* vek_image_format_string(uint32_t format) {
    // Ordered by format value; a new format needs its name at the matching position.
    static const char* const kNames[VEK_FORMAT_COUNT] = {
        "grey level", "grey level with alpha channel", "RGB", "RGBA", "BGR", "BGRA", "2D vector field",
        "3D vector field", "padded RGB", "RGB with small alpha channel", "padded YUV 4-4-4",
        "YUV with alpha channel", "YUV 4-2-2"};
    if (format >= VEK_FORMAT_COUNT) {
        vek_err_raise("vek_image_format_string", VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__);
        return "";
    }
    return kNames[format];
}

const char* vek_detail::element_type_words(uint32_t type) {
    switch (type) {
    case VEK_TYPE_C: return "8-bit character";
    case VEK_TYPE_UC: return "unsigned 8-bit";
    case VEK_TYPE_S: return "signed 16-bit";
    case VEK_TYPE_US: return "unsigned 16-bit";
    case VEK_TYPE_I: return "signed 32-bit";
    case VEK_TYPE_UI: return "unsigned 32-bit";
    case VEK_TYPE_L: return "long";
    case VEK_TYPE_UL: return "unsigned long";
    case VEK_TYPE_F: return "32-bit float";
    case VEK_TYPE_D: return "64-bit float";
    case VEK_TYPE_B: return "one-bit";
    case VEK_TYPE_P: return "pointer";
    case VEK_TYPE_UI10: return "10-bit unsigned";
    case VEK_TYPE_UI12: return "12-bit unsigned";
    default: return nullptr;
    }
}

Vek_ImageFormat vek_image_format_with_alpha(uint32_t format) {
    const AlphaPair* pair = alpha_pair("vek_image_format_with_alpha", format);
    return pair ? pair->with : kNoFormat;
}

Vek_ImageFormat vek_image_format_without_alpha(uint32_t format) {
    const AlphaPair* pair = alpha_pair("vek_image_format_without_alpha", format);
    return pair ? pair->without : kNoFormat;
}

uint32_t vek_image_bits_per_pixel(uint32_t format, uint32_t type) {
    const char* const name = "vek_image_bits_per_pixel";
    // Cannot collide with a real answer, as the largest is 4 * 64 = 256.
    const uint32_t kFailed = 4294967295u;
    uint32_t bits = 0;
    // The type is resolved first, so when both arguments are bad the type error is the one
    // registered.
    switch (type) {
    case VEK_TYPE_C:
    case VEK_TYPE_UC: bits = 8; break;
    case VEK_TYPE_S:
    case VEK_TYPE_US: bits = 16; break;
    case VEK_TYPE_I:
    case VEK_TYPE_UI:
    case VEK_TYPE_F: bits = 32; break;
    case VEK_TYPE_D: bits = 64; break;
    case VEK_TYPE_B: bits = 1; break;
    case VEK_TYPE_UI10: bits = 10; break;
    case VEK_TYPE_UI12: bits = 12; break;
    default:
        vek_err_raise(name, VEK_ERR_ILLEGAL_TYPE, kModule, __LINE__);
        return kFailed;
    }
    switch (format) {
    case VEK_FORMAT_GL: return bits;
    case VEK_FORMAT_GLA:
    case VEK_FORMAT_VFIELD2D:
    case VEK_FORMAT_YUV422: return 2 * bits;
    case VEK_FORMAT_RGB:
    case VEK_FORMAT_BGR:
    case VEK_FORMAT_VFIELD3D: return 3 * bits;
    case VEK_FORMAT_RGBA:
    case VEK_FORMAT_BGRA: return 4 * bits;
    case VEK_FORMAT_RGBX:
    case VEK_FORMAT_RGBAS:
    case VEK_FORMAT_YUVX444:
    case VEK_FORMAT_YUVA444:
        if (type == VEK_TYPE_UI10) return 32; // three 10-bit fields and two bits in one word
        // With another element type these formats drop to the format error below, although the
        // format value itself is valid.
        break;
    default: break;
    }
    vek_err_raise(name, VEK_ERR_ILLEGAL_IMAGE_FORMAT, kModule, __LINE__);
    return kFailed;
}
