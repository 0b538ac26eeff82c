// The layout of the TIFF files the writer makes.
#include "vekmath/image/io/tiff_layout.h"

namespace vek_tiff_layout {

namespace {

constexpr uint64_t kHeaderBytes = 8;
constexpr uint64_t kEntryBytes = 12;
// A directory holds its entry count (2 bytes) and the offset of the next directory (4 bytes).
constexpr uint64_t kDirectoryFrame = 2 + 4;

// The entries the writer's tags give: ImageWidth, ImageLength, BitsPerSample, Compression, Photometric,
// StripOffsets, Orientation, SamplesPerPixel, StripByteCounts, PlanarConfiguration and SampleFormat; ExtraSamples
// with alpha; MinSampleValue and MaxSampleValue for floats. The per-sample ones are arrays of 16-bit values.
uint64_t entries(uint16_t samples, uint16_t bits) {
    return 11 + (samples == 2 || samples == 4 ? 1 : 0) + (bits == 32 ? 2 : 0);
}

uint64_t per_sample_arrays(uint16_t bits) { return bits == 32 ? 4 : 2; }

} // namespace

uint64_t classic_file_bytes(uint64_t pixel_bytes, uint16_t samples, uint16_t bits) {
    const uint64_t pixels_end = kHeaderBytes + pixel_bytes;
    const uint64_t directory = pixels_end + pixels_end % 2;
    // An entry holds up to 4 bytes of value itself.
    const uint64_t array_bytes = uint64_t(samples) * 2;
    const uint64_t outside = array_bytes > 4 ? per_sample_arrays(bits) * array_bytes : 0;
    return directory + kDirectoryFrame + kEntryBytes * entries(samples, bits) + outside;
}

bool classic_file_holds(uint64_t pixel_bytes, uint16_t samples, uint16_t bits) {
    return pixel_bytes <= UINT32_MAX && classic_file_bytes(pixel_bytes, samples, bits) <= UINT32_MAX;
}

} // namespace vek_tiff_layout
