// Cineon film-scan files.
#include "vekmath/image/io/cineon_io.h"

#include <cstring>

void vek_cineon_header_defaults(Vek_CineonHeader* header, uint32_t, uint32_t type) {
    switch (type) {
    case VEK_TYPE_UC: header->bit_size = 8; break;
    case VEK_TYPE_F: header->bit_size = 32; break;
    case VEK_TYPE_B: header->bit_size = 1; break;
    default: header->bit_size = 10; break;
    }
    header->packing = 0;
}

int vek_cineon_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 4 &&
           (std::memcmp(bytes, "\x80\x2A\x5F\xD7", 4) == 0 || std::memcmp(bytes, "\xD7\x5F\x2A\x80", 4) == 0);
}
