// TIFF files through libtiff, by path only.
#include "vekmath/image/io/tiff_io.h"

#include <cstring>

void vek_tiff_header_defaults(Vek_ImageFileHeader*, uint32_t, uint32_t) {}

int vek_tiff_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 4 && (std::memcmp(bytes, "MM\x00\x2A", 4) == 0 || std::memcmp(bytes, "II\x2A\x00", 4) == 0);
}
