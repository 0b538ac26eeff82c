// Targa true-colour files.
#include "vekmath/image/io/targa_io.h"

void vek_targa_header_defaults(Vek_ImageFileHeader*, uint32_t, uint32_t) {}
