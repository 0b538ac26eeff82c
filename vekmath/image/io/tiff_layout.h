// The layout of TIFF files: the files the writer makes, and so whether a classic file (32-bit offsets) holds one
// (the writer turns to BigTIFF only where the classic file would pass 4 GiB); and where a file's first directory
// lies, so that a file cut short within it is told from one whole but damaged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek_tiff_layout {

// The bytes of the classic file the writer makes of `pixel_bytes` bytes of pixels of `samples` samples of `bits`
// bits each: the 8-byte header, the pixels as one strip, a byte that puts the directory on an even offset where
// the pixels leave it odd, the directory (a count, 12 bytes an entry, the next directory's offset) and the values
// too long for their entries (per-sample arrays of more than two 16-bit values).
uint64_t classic_file_bytes(uint64_t pixel_bytes, uint16_t samples, uint16_t bits);

// Whether a classic file holds these pixels: the file ends within 32-bit offsets (libtiff refuses to write past).
bool classic_file_holds(uint64_t pixel_bytes, uint16_t samples, uint16_t bits);

// Reads up to `size` bytes at file offset `at` into `into`: the count read, short at the file's end or where the
// read failed (the reader notes that failure).
using ReadAt = size_t (*)(void* source, uint64_t at, void* into, size_t size);

// Whether a file of `file_bytes` bytes ends within its header or within its first directory: the directory's entry
// count, its entries, or a value held outside its entry (BitsPerSample, StripOffsets, JPEGTables and the like),
// judged from the file's size against where the header says these lie. A file that holds them all is not cut,
// whatever else is wrong with it; nor is one whose header is not a TIFF header (once it holds a header's bytes), or
// one whose bytes could not be read (the read's failure is its own refusal).
bool first_directory_cut(uint64_t file_bytes, ReadAt read, void* source);

// The same where one value alone is judged, that of the entry for `tag` (a value the read cannot do without, which
// libtiff passes over where it cannot read it): a cut inside any other value is no cut here.
bool first_directory_cut_in(uint64_t file_bytes, uint16_t tag, ReadAt read, void* source);

} // namespace vek_tiff_layout
