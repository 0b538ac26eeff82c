// What the DPX reader and writer share: the module's name in the register, where the pixels begin, and a header
// section in memory in the file's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vekmath/image/io/image_file_byte_order.h"
#include "vekmath/image/io/image_file_records.h"

namespace vek_dpx {

inline const char* const kModule = "dpx_io";
constexpr uint32_t kDataOffset = 8192;

inline bool machine_is_big_endian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

// A number or text that the file's header and the header record (Vek_DPXHeader) both hold as it stands: its file
// offset, where the record keeps it and its size there, and the width of each number in it (0: text, copied as it
// is; else numbers of that many bytes, each in the file's byte order). The fields the reader and writer judge or
// derive (descriptor's format, transfer, colorimetric, bit size, packing, offsets, sizes) are not here.
struct HeaderField {
    uint32_t at, member, size, width;
};

#define VEK_DPX_FIELD(at, name)                                                                                   \
    HeaderField {                                                                                                 \
        at, uint32_t(offsetof(Vek_DPXHeader, name)), uint32_t(sizeof(Vek_DPXHeader::name)),                       \
            uint32_t(std::is_same_v<std::remove_all_extents_t<decltype(Vek_DPXHeader::name)>, char>               \
                         ? 0                                                                                      \
                         : sizeof(std::remove_all_extents_t<decltype(Vek_DPXHeader::name)>))                      \
    }
inline constexpr HeaderField kHeaderFields[] = {
    // generic file information
    VEK_DPX_FIELD(8, version), VEK_DPX_FIELD(20, ditto_key), VEK_DPX_FIELD(36, file_name),
    VEK_DPX_FIELD(136, creation_time), VEK_DPX_FIELD(160, creator), VEK_DPX_FIELD(260, project),
    VEK_DPX_FIELD(460, rights_statement), VEK_DPX_FIELD(660, encryption_key),
    // image information: the first element's
    VEK_DPX_FIELD(780, data_sign), VEK_DPX_FIELD(784, ref_low_data), VEK_DPX_FIELD(788, ref_low_quantity),
    VEK_DPX_FIELD(792, ref_high_data), VEK_DPX_FIELD(796, ref_high_quantity), VEK_DPX_FIELD(800, descriptor),
    VEK_DPX_FIELD(806, encoding), VEK_DPX_FIELD(820, description),
    // orientation
    VEK_DPX_FIELD(1408, x_offset), VEK_DPX_FIELD(1412, y_offset), VEK_DPX_FIELD(1416, x_centre),
    VEK_DPX_FIELD(1420, y_centre), VEK_DPX_FIELD(1424, x_source_size), VEK_DPX_FIELD(1428, y_source_size),
    VEK_DPX_FIELD(1432, source_file_name), VEK_DPX_FIELD(1532, source_creation_time),
    VEK_DPX_FIELD(1556, input_device_name), VEK_DPX_FIELD(1588, input_device_serial), VEK_DPX_FIELD(1620, border),
    VEK_DPX_FIELD(1628, aspect_ratio),
    // film information
    VEK_DPX_FIELD(1664, film_manufacturer_id), VEK_DPX_FIELD(1666, film_type), VEK_DPX_FIELD(1668, perf_offset),
    VEK_DPX_FIELD(1670, film_prefix), VEK_DPX_FIELD(1676, film_count), VEK_DPX_FIELD(1680, film_format),
    VEK_DPX_FIELD(1712, frame_position), VEK_DPX_FIELD(1716, sequence_length), VEK_DPX_FIELD(1720, held_count),
    VEK_DPX_FIELD(1724, frame_rate), VEK_DPX_FIELD(1728, shutter_angle), VEK_DPX_FIELD(1732, frame_id),
    VEK_DPX_FIELD(1764, slate_info),
    // television information (the time code and interlace are the file header record's own)
    VEK_DPX_FIELD(1929, field_number), VEK_DPX_FIELD(1930, video_signal), VEK_DPX_FIELD(1932, horizontal_sample_rate),
    VEK_DPX_FIELD(1936, vertical_sample_rate), VEK_DPX_FIELD(1940, temporal_sample_rate),
    VEK_DPX_FIELD(1944, time_offset), VEK_DPX_FIELD(1948, gamma), VEK_DPX_FIELD(1952, black_level),
    VEK_DPX_FIELD(1956, black_gain), VEK_DPX_FIELD(1960, break_point), VEK_DPX_FIELD(1964, white_level),
    VEK_DPX_FIELD(1968, integration_time),
};
#undef VEK_DPX_FIELD

// One header section in memory, its numbers in the file's byte order; offsets are the file's.
class Section {
public:
    Section(unsigned char* bytes, uint32_t base, bool swap) : bytes_(bytes), base_(base), swap_(swap) {}
    uint16_t u16(uint32_t at) const {
        uint16_t v;
        std::memcpy(&v, bytes_ + at - base_, 2);
        return swap_ ? vek_swap_bytes_ui16(v) : v;
    }
    uint32_t u32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes_ + at - base_, 4);
        return swap_ ? vek_swap_bytes_ui32(v) : v;
    }
    float f32(uint32_t at) const {
        const uint32_t bits = u32(at);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    uint8_t u8(uint32_t at) const { return bytes_[at - base_]; }
    template <size_t N>
    void text(uint32_t at, char (&to)[N]) const {
        std::memcpy(to, bytes_ + at - base_, N);
    }
    void put16(uint32_t at, uint16_t v) {
        if (swap_) v = vek_swap_bytes_ui16(v);
        std::memcpy(bytes_ + at - base_, &v, 2);
    }
    void put32(uint32_t at, uint32_t v) {
        if (swap_) v = vek_swap_bytes_ui32(v);
        std::memcpy(bytes_ + at - base_, &v, 4);
    }
    void putf(uint32_t at, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(at, bits);
    }
    void put8(uint32_t at, uint8_t v) { bytes_[at - base_] = v; }
    // Every field of kHeaderFields in this section of `size` bytes, into the record.
    void get_fields(uint32_t size, Vek_DPXHeader* header) const {
        for (const HeaderField& f : kHeaderFields) {
            if (f.at < base_ || f.at + f.size > base_ + size) continue;
            unsigned char* to = reinterpret_cast<unsigned char*>(header) + f.member;
            for (uint32_t k = 0; k < f.size; k += f.width ? f.width : f.size) {
                if (f.width == 2) {
                    const uint16_t v = u16(f.at + k);
                    std::memcpy(to + k, &v, 2);
                } else if (f.width == 4) {
                    const uint32_t v = u32(f.at + k);
                    std::memcpy(to + k, &v, 4);
                } else {
                    std::memcpy(to + k, bytes_ + f.at + k - base_, f.width ? f.width : f.size);
                }
            }
        }
    }
    template <size_t N>
    void put_text(uint32_t at, const char (&from)[N]) {
        std::memcpy(bytes_ + at - base_, from, N);
    }

private:
    unsigned char* bytes_;
    uint32_t base_;
    bool swap_;
};

} // namespace vek_dpx
