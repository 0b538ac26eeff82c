// The layout of the TIFF files the writer makes, and so whether a classic file (32-bit offsets) holds one: the
// writer turns to BigTIFF only where the classic file would pass 4 GiB.
#pragma once

#include <cstdint>

namespace vek_tiff_layout {

// The bytes of the classic file the writer makes of `pixel_bytes` bytes of pixels of `samples` samples of `bits`
// bits each: the 8-byte header, the pixels as one strip, a byte that puts the directory on an even offset where
// the pixels leave it odd, the directory (a count, 12 bytes an entry, the next directory's offset) and the values
// too long for their entries (per-sample arrays of more than two 16-bit values).
uint64_t classic_file_bytes(uint64_t pixel_bytes, uint16_t samples, uint16_t bits);

// Whether a classic file holds these pixels: the file ends within 32-bit offsets (libtiff refuses to write past).
bool classic_file_holds(uint64_t pixel_bytes, uint16_t samples, uint16_t bits);

} // namespace vek_tiff_layout
