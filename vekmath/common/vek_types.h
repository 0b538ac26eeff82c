// Element types and pixel layouts shared by the whole Vekmath library.
#pragma once

#include <cstdint>

// Element types. The numbers are stable: saved text and image headers hold them.
enum Vek_Type : uint32_t {
    VEK_TYPE_C = 0,     // 8-bit element (no image accepts it)
    VEK_TYPE_UC = 1,    // unsigned 8-bit
    VEK_TYPE_S = 2,     // signed 16-bit
    VEK_TYPE_US = 3,    // unsigned 16-bit
    VEK_TYPE_I = 4,     // signed 32-bit
    VEK_TYPE_UI = 5,    // unsigned 32-bit
    VEK_TYPE_L = 6,     // the library's long (32 bits)
    VEK_TYPE_UL = 7,    // the library's unsigned long (32 bits)
    VEK_TYPE_F = 8,     // 32-bit float
    VEK_TYPE_D = 9,     // 64-bit float
    VEK_TYPE_10 = 10,
    VEK_TYPE_11 = 11,
    VEK_TYPE_B = 12,    // one bit per pixel, 32 pixels per 32-bit word
    VEK_TYPE_P = 13,    // pointer
    VEK_TYPE_14 = 14,
    VEK_TYPE_UI10 = 15, // 10-bit unsigned
    VEK_TYPE_UI12 = 16  // 12-bit unsigned
};

// Pixel layouts 0 to 12; values from 13 on are refused everywhere.
enum Vek_ImageFormat : uint32_t {
    VEK_FORMAT_GL = 0,
    VEK_FORMAT_GLA = 1,
    VEK_FORMAT_RGB = 2,
    VEK_FORMAT_RGBA = 3,
    VEK_FORMAT_BGR = 4,
    VEK_FORMAT_BGRA = 5,
    VEK_FORMAT_VFIELD2D = 6,
    VEK_FORMAT_VFIELD3D = 7,
    VEK_FORMAT_RGBX = 8,
    VEK_FORMAT_RGBAS = 9,
    VEK_FORMAT_YUVX444 = 10,
    VEK_FORMAT_YUVA444 = 11,
    VEK_FORMAT_YUV422 = 12
};

constexpr uint32_t VEK_FORMAT_COUNT = 13;
constexpr uint32_t VEK_TYPE_COUNT = 17;
