// The memory a field merge lets go of, kept for the next merge: the frame it read, and the block its merged file was
// made in. Memory already touched costs a fraction of fresh pages (a 3840 x 2160 16-bit RGB TIFF frame read into a
// kept frame: 8 ms against 220 ms). One of each for the process, each of up to kKeptAtMost bytes.
#pragma once

#include <cstdint>

#include "vekmath/image/image_defs.h"

namespace vek_io {

// The most memory kept for the next merge in each kept block: one huge frame does not hold its memory for the life
// of the process.
constexpr uint64_t kKeptAtMost = uint64_t(256) << 20;

// The frame the last merge read, now the caller's; null when none is kept.
Vek_Image* take_kept_frame();
// Keeps `frame` (may be null) for the next merge in place of the one kept, which is freed; a frame whose rows hold
// more than kKeptAtMost bytes is freed instead.
void keep_frame(Vek_Image* frame);

// A block of memory (vek_alloc's) and the bytes it holds room for.
struct KeptBlock {
    unsigned char* bytes = nullptr;
    uint64_t room = 0;
};
// The block the last merge let go of, now the caller's; empty when none is kept.
KeptBlock take_kept_block();
// Keeps the larger of `block` and the one kept, up to kKeptAtMost bytes of room, and frees the other.
void keep_block(KeptBlock block);

} // namespace vek_io
