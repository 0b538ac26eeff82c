// JPEG files through libjpeg.
#include "vekmath/image/io/jpeg_io.h"

#include <cstring>

void vek_jpeg_header_defaults(Vek_JPEGHeader* header, uint32_t, uint32_t) { header->quality = 75; }

int vek_jpeg_magic_test(const unsigned char* bytes, uint32_t length) {
    return length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}
