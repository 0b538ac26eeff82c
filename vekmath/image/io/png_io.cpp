// PNG files through libpng.
#include "vekmath/image/io/png_io.h"

void vek_png_header_defaults(Vek_PNGHeader* header, uint32_t, uint32_t) {
    header->gamma = 1.0f;
    header->compression_level = 0;
}
