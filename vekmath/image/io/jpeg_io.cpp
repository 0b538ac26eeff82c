// JPEG files through libjpeg.
#include "vekmath/image/io/jpeg_io.h"

void vek_jpeg_header_defaults(Vek_JPEGHeader* header, uint32_t, uint32_t) { header->quality = 75; }
