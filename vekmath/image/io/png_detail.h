// What the PNG reader and writer share: the module's name in the register, chunk types, and libpng's error handler.
#pragma once

#include <png.h>

namespace vek_png {

inline const char* const kModule = "png_io";

// Chunk types as libpng gives them: their four letters, big-endian.
constexpr png_uint_32 kIdat = 0x49444154;
constexpr png_uint_32 kIend = 0x49454E44;

// libpng's errors end the call through the jump point set around each libpng call; the caller registers what failed.
[[noreturn]] inline void jump_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

} // namespace vek_png
