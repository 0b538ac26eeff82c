// The layout of TIFF files: the files the writer makes, and where a file's first directory lies.
#include "vekmath/image/io/tiff_layout.h"

#include <algorithm>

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

namespace vek_tiff_layout {

namespace {

// A file's byte order and offset size, as its header gives them.
struct Form {
    bool little = true;
    bool big = false; // BigTIFF: 8-byte counts and offsets, 20-byte entries
    uint64_t number(const unsigned char* bytes, int count) const {
        uint64_t value = 0;
        for (int k = 0; k < count; ++k) value |= uint64_t(bytes[little ? k : count - 1 - k]) << (8 * k);
        return value;
    }
    int offset_bytes() const { return big ? 8 : 4; }
    uint64_t entry_bytes() const { return big ? 20 : 12; }
};

// The bytes of one value of each TIFF field type, 0 for a type no reader knows (libtiff passes such entries over).
uint64_t type_bytes(uint64_t type) {
    // BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD; BigTIFF's
    // LONG8, SLONG8 and IFD8 from 16.
    static const uint8_t kBytes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < 19 ? kBytes[type] : 0;
}

// Whether bytes [at, at + count) reach past a file of `file_bytes` bytes.
bool past_end(uint64_t at, uint64_t count, uint64_t file_bytes) {
    return at > file_bytes || count > file_bytes - at;
}

// A tag no entry has: every value is judged.
constexpr uint32_t kEveryTag = 0x10000;

bool cut(uint64_t file_bytes, uint32_t tag, ReadAt read, void* source) {
    unsigned char head[16] = {};
    const size_t wanted = size_t(std::min<uint64_t>(file_bytes, sizeof head));
    if (read(source, 0, head, wanted) != wanted) return false;
    Form form;
    form.little = head[0] == 'I';
    form.big = wanted >= 4 && form.number(head + 2, 2) == 43;
    if (file_bytes < (form.big ? 16u : 8u)) return true;
    if (head[0] != head[1] || (head[0] != 'I' && head[0] != 'M')) return false;
    const uint64_t directory = form.number(head + (form.big ? 8 : 4), form.offset_bytes());
    const int count_bytes = form.big ? 8 : 2;
    if (past_end(directory, uint64_t(count_bytes), file_bytes)) return true;
    unsigned char count_field[8];
    if (read(source, directory, count_field, size_t(count_bytes)) != size_t(count_bytes)) return false;
    const uint64_t entries = form.number(count_field, count_bytes);
    const uint64_t first_entry = directory + uint64_t(count_bytes);
    if (entries > (file_bytes - first_entry) / form.entry_bytes()) return true;
    // The entries, read a block at a time: a value longer than its entry's value field lies at the offset there.
    constexpr uint64_t kBlock = 64;
    unsigned char block[kBlock * 20];
    for (uint64_t done = 0; done < entries;) {
        const uint64_t now = std::min(kBlock, entries - done);
        const size_t bytes = size_t(now * form.entry_bytes());
        if (read(source, first_entry + done * form.entry_bytes(), block, bytes) != bytes) return false;
        for (uint64_t k = 0; k < now; ++k) {
            const unsigned char* entry = block + k * form.entry_bytes();
            if (tag != kEveryTag && form.number(entry, 2) != tag) continue;
            const uint64_t one = type_bytes(form.number(entry + 2, 2));
            const uint64_t count = form.number(entry + 4, form.offset_bytes());
            const uint64_t value_bytes = one != 0 && count > UINT64_MAX / one ? UINT64_MAX : count * one;
            if (value_bytes <= uint64_t(form.offset_bytes())) continue;
            const uint64_t at = form.number(entry + 4 + form.offset_bytes(), form.offset_bytes());
            if (past_end(at, value_bytes, file_bytes)) return true;
        }
        done += now;
    }
    return false;
}

} // namespace

bool first_directory_cut(uint64_t file_bytes, ReadAt read, void* source) {
    return cut(file_bytes, kEveryTag, read, source);
}

bool first_directory_cut_in(uint64_t file_bytes, uint16_t tag, ReadAt read, void* source) {
    return cut(file_bytes, tag, read, source);
}

} // namespace vek_tiff_layout
