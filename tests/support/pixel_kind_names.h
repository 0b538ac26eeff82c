// Names of pixel layouts, element types and values for parameterised test cases: letters, digits and underscores
// only, so that each case has a stable name that gtest takes and `ctest -R` can pick out.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vekmath/common/vek_types.h"

namespace test_names {

inline std::string format_name(uint32_t format) {
    static const char* const names[VEK_FORMAT_COUNT] = {"grey", "grey_alpha", "rgb",  "rgba",    "bgr",
                                                        "bgra", "vfield2d",   "vfield3d", "rgbx", "rgbas",
                                                        "yuvx444", "yuva444", "yuv422"};
    return format < VEK_FORMAT_COUNT ? names[format] : "format" + std::to_string(format);
}

inline std::string type_name(uint32_t type) {
    static const char* const names[VEK_TYPE_COUNT] = {"c8",  "u8",     "s16",    "u16", "s32",     "u32",
                                                      "l32", "ul32",   "f32",    "f64", "type10",  "type11",
                                                      "bit", "pointer", "type14", "u10", "u12"};
    return type < VEK_TYPE_COUNT ? names[type] : "type" + std::to_string(type);
}

// A layout with its element type, as in grey_u8.
inline std::string kind_name(uint32_t format, uint32_t type) { return format_name(format) + "_" + type_name(type); }

// A value as text: whole numbers in full, others in the fewest digits that read back as the same value.
inline std::string value_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[40];
    if (value == std::floor(value) && std::fabs(value) < 1e17) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// Values as text, joined by `separator`.
inline std::string values_text(const std::vector<double>& values, const std::string& separator = " ") {
    std::string text;
    for (double value : values) text += (text.empty() ? "" : separator) + value_text(value);
    return text;
}

// Values in name characters, joined by underscores: m5 for -5, 0p25 for 0.25, 1em300 for 1e-300.
inline std::string values_name(const std::vector<double>& values) {
    std::string name;
    for (char ch : values_text(values, "_")) {
        if (ch == '-') name += 'm';
        else if (ch == '.') name += 'p';
        else if (ch != '+') name += ch;
    }
    return name;
}

} // namespace test_names
