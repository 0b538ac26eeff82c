// TIFF files through libtiff, by path only.
#include "vekmath/image/io/tiff_io.h"

void vek_tiff_header_defaults(Vek_ImageFileHeader*, uint32_t, uint32_t) {}
