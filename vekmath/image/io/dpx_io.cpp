// DPX files: the five header sections and the read and write entry points.
#include "vekmath/image/io/dpx_io.h"

#include <cstring>

void vek_dpx_header_defaults(Vek_DPXHeader* header, uint32_t image_format, uint32_t type) {
    std::memset(header, 0, sizeof *header);
    header->encryption_key = 0xFFFFFFFFu;
    header->transfer = 13;     // not set: the writer chooses
    header->colorimetric = 11; // not set: the writer chooses
    header->packing = 0;
    switch (type) {
    case VEK_TYPE_UC: header->bit_size = 8; break;
    case VEK_TYPE_F: header->bit_size = 32; break;
    case VEK_TYPE_B: header->bit_size = 1; break;
    default: header->bit_size = image_format == VEK_FORMAT_RGB ? 10 : 16; break;
    }
}

int vek_dpx_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 4 && (std::memcmp(bytes, "SDPX", 4) == 0 || std::memcmp(bytes, "XPDS", 4) == 0);
}
