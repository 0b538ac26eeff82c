// PNG files through libpng.
#include "vekmath/image/io/png_io.h"

#include <cstring>

// Fills the PNG settings with gamma 1 and compression level 0 whatever the format and type, and
// tests for PNG's eight-byte signature.
void vek_png_header_defaults(Vek_PNGHeader* header, uint32_t, uint32_t) {
    header->gamma = 1.0f;
    header->compression_level = 0;
}

int vek_png_magic_test(const unsigned char* bytes, uint32_t length) {
    static const unsigned char kMagic[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return length >= 8 && std::memcmp(bytes, kMagic, 8) == 0;
}
