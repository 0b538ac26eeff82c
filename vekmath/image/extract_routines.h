// The 39 routines of window extraction, one per (destination format, source format), in one table from
// which both their declarations and the dispatch of vek_image_extract_q are generated.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

// X(destination format, source format, routine, kind): kind `copy` marks the routines that extract within
// one layout and take the copy flag (a view is possible); `plain` marks the converting routines.
// Owners: extract_grey.cpp, extract_to_grey.cpp, extract_yuv.cpp (grey, to-grey, YUV);
// extract_rgb.cpp, extract_rgba.cpp, extract_packed.cpp (into RGB, into RGBA, padded/small-alpha/vector field).
#define VEK_EXTRACT_ROUTINES(X)                                                     \
    X(VEK_FORMAT_GL, VEK_FORMAT_GL, extract_grey, copy)                             \
    X(VEK_FORMAT_GL, VEK_FORMAT_GLA, extract_gla_to_grey, plain)                    \
    X(VEK_FORMAT_GL, VEK_FORMAT_RGB, extract_rgb_to_grey, plain)                    \
    X(VEK_FORMAT_GL, VEK_FORMAT_RGBA, extract_rgba_to_grey, plain)                  \
    X(VEK_FORMAT_GLA, VEK_FORMAT_GL, extract_grey_to_gla, plain)                    \
    X(VEK_FORMAT_GLA, VEK_FORMAT_GLA, extract_gla, copy)                            \
    X(VEK_FORMAT_GLA, VEK_FORMAT_RGB, extract_rgb_to_gla, plain)                    \
    X(VEK_FORMAT_GLA, VEK_FORMAT_RGBA, extract_rgba_to_gla, plain)                  \
    X(VEK_FORMAT_RGB, VEK_FORMAT_GL, extract_grey_to_rgb, plain)                    \
    X(VEK_FORMAT_RGB, VEK_FORMAT_GLA, extract_gla_to_rgb, plain)                    \
    X(VEK_FORMAT_RGB, VEK_FORMAT_RGB, extract_rgb, copy)                            \
    X(VEK_FORMAT_RGB, VEK_FORMAT_RGBA, extract_rgba_to_rgb, plain)                  \
    X(VEK_FORMAT_RGB, VEK_FORMAT_VFIELD2D, extract_vfield2D_to_rgb, plain)          \
    X(VEK_FORMAT_RGB, VEK_FORMAT_RGBX, extract_rgbx_to_rgb, plain)                  \
    X(VEK_FORMAT_RGB, VEK_FORMAT_YUVX444, extract_yuvx444_to_rgb, plain)            \
    X(VEK_FORMAT_RGB, VEK_FORMAT_YUV422, extract_yuv422_to_rgb, plain)              \
    X(VEK_FORMAT_RGBA, VEK_FORMAT_GL, extract_grey_to_rgba, plain)                  \
    X(VEK_FORMAT_RGBA, VEK_FORMAT_GLA, extract_gla_to_rgba, plain)                  \
    X(VEK_FORMAT_RGBA, VEK_FORMAT_RGB, extract_rgb_to_rgba, plain)                  \
    X(VEK_FORMAT_RGBA, VEK_FORMAT_RGBA, extract_rgba, copy)                         \
    X(VEK_FORMAT_RGBA, VEK_FORMAT_RGBAS, extract_rgbas_to_rgba, plain)              \
    X(VEK_FORMAT_RGBA, VEK_FORMAT_YUVA444, extract_yuva444_to_rgba, plain)          \
    X(VEK_FORMAT_VFIELD2D, VEK_FORMAT_RGB, extract_rgb_to_vfield2D, plain)          \
    X(VEK_FORMAT_VFIELD2D, VEK_FORMAT_VFIELD2D, extract_vfield2D, copy)             \
    X(VEK_FORMAT_RGBX, VEK_FORMAT_RGB, extract_rgb_to_rgbx, plain)                  \
    X(VEK_FORMAT_RGBX, VEK_FORMAT_RGBA, extract_rgba_to_rgbx, plain)                \
    X(VEK_FORMAT_RGBX, VEK_FORMAT_RGBX, extract_rgbx, copy)                         \
    X(VEK_FORMAT_RGBAS, VEK_FORMAT_RGB, extract_rgb_to_rgbas, plain)                \
    X(VEK_FORMAT_RGBAS, VEK_FORMAT_RGBA, extract_rgba_to_rgbas, plain)              \
    X(VEK_FORMAT_RGBAS, VEK_FORMAT_RGBAS, extract_rgbas, copy)                      \
    X(VEK_FORMAT_YUVX444, VEK_FORMAT_RGB, extract_rgb_to_yuvx444, plain)            \
    X(VEK_FORMAT_YUVX444, VEK_FORMAT_RGBA, extract_rgba_to_yuvx444, plain)          \
    X(VEK_FORMAT_YUVX444, VEK_FORMAT_YUVX444, extract_yuvx444, copy)                \
    X(VEK_FORMAT_YUVA444, VEK_FORMAT_RGB, extract_rgb_to_yuva444, plain)            \
    X(VEK_FORMAT_YUVA444, VEK_FORMAT_RGBA, extract_rgba_to_yuva444, plain)          \
    X(VEK_FORMAT_YUVA444, VEK_FORMAT_YUVA444, extract_yuva444, copy)                \
    X(VEK_FORMAT_YUV422, VEK_FORMAT_RGB, extract_rgb_to_yuv422, plain)              \
    X(VEK_FORMAT_YUV422, VEK_FORMAT_RGBA, extract_rgba_to_yuv422, plain)            \
    X(VEK_FORMAT_YUV422, VEK_FORMAT_YUV422, extract_yuv422, copy)

constexpr int VEK_EXTRACT_ROUTINE_COUNT = 39;

// Every routine reads source rows r0 .. r0 + height - 1 and columns c0 .. c0 + width - 1 (already clipped, inside
// the source, height and width at least 1) and writes the destination from row dr0 and column dc0; it returns
// the destination, or null after registering its refusal of the element-type pair (nothing written then).
#define VEK_EXTRACT_PARAMS_plain                                                                              \
    const Vek_Image *source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, Vek_Image *destination, \
        uint32_t dr0, uint32_t dc0
// The same-layout routines also take the copy flag: zero with equal types makes the destination a view.
#define VEK_EXTRACT_PARAMS_copy                                                                             \
    const Vek_Image *source, uint32_t r0, uint32_t c0, uint32_t height, uint32_t width, int copy,           \
        Vek_Image *destination, uint32_t dr0, uint32_t dc0

namespace vek_extract {

#define VEK_DECLARE_EXTRACT_ROUTINE(dst_format, src_format, name, kind) \
    Vek_Image* name(VEK_EXTRACT_PARAMS_##kind);
VEK_EXTRACT_ROUTINES(VEK_DECLARE_EXTRACT_ROUTINE)
#undef VEK_DECLARE_EXTRACT_ROUTINE

} // namespace vek_extract
