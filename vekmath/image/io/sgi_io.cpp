// SGI image files, verbatim and run-length encoded.
#include "vekmath/image/io/sgi_io.h"

void vek_sgi_header_defaults(Vek_ImageFileHeader*, uint32_t, uint32_t) {}
