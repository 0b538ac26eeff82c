// What the DPX reader and writer share: the module's name in the register, where the pixels begin, a header
// section in memory in the file's byte order, and the header fields that the per-file settings hold as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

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

// A number or text that the file's header and the per-file settings (Vek_ImageFileHeader) both hold as it stands:
// its offset in the file, and the member's place in the settings as `count` numbers of `element` bytes each (text:
// bytes of one), each number in the file's byte order. A read reports every one as the file has it. A write puts
// the settings' value in each but where `writer_derives` is set: there the writer puts its own (the version, the
// settings' or its default; the descriptor, from the image format; the encoding, none, since written rows are
// never encoded). The fields reader and writer each judge or derive (transfer, colorimetric, bit size, packing,
// offsets, sizes, interlace) are not here, and a read judges the time code it took from here.
struct HeaderField {
    uint32_t at;
    uint32_t member;
    uint16_t element, count;
    bool writer_derives;
};

// The field at `at` of a member of type T at byte `member` of the settings.
template <class T>
constexpr HeaderField field_of(uint32_t at, size_t member, bool writer_derives) {
    using Element = std::remove_all_extents_t<T>;
    static_assert(sizeof(Element) == 1 || sizeof(Element) == 2 || sizeof(Element) == 4, "a header number's size");
    return {at, uint32_t(member), uint16_t(sizeof(Element)), uint16_t(sizeof(T) / sizeof(Element)), writer_derives};
}

#define VEK_DPX_FIELD_OF(at, member, writer_derives)                                                              \
    vek_dpx::field_of<decltype(std::declval<Vek_ImageFileHeader&>().member)>(                                     \
        at, offsetof(Vek_ImageFileHeader, member), writer_derives)
#define VEK_DPX_FIELD(at, member) VEK_DPX_FIELD_OF(at, member, false)
#define VEK_DPX_DERIVED_FIELD(at, member) VEK_DPX_FIELD_OF(at, member, true)

// Every such field of the five sections, by offset.
inline constexpr HeaderField kHeaderFields[] = {
    // generic file information
    VEK_DPX_DERIVED_FIELD(8, dpx.version), VEK_DPX_FIELD(20, dpx.ditto_key), VEK_DPX_FIELD(36, dpx.file_name),
    VEK_DPX_FIELD(136, dpx.creation_time), VEK_DPX_FIELD(160, dpx.creator), VEK_DPX_FIELD(260, dpx.project),
    VEK_DPX_FIELD(460, dpx.rights_statement), VEK_DPX_FIELD(660, dpx.encryption_key),
    // image information: the first element's
    VEK_DPX_FIELD(780, dpx.data_sign), VEK_DPX_FIELD(784, dpx.ref_low_data), VEK_DPX_FIELD(788, dpx.ref_low_quantity),
    VEK_DPX_FIELD(792, dpx.ref_high_data), VEK_DPX_FIELD(796, dpx.ref_high_quantity),
    VEK_DPX_DERIVED_FIELD(800, dpx.descriptor), VEK_DPX_DERIVED_FIELD(806, dpx.encoding),
    VEK_DPX_FIELD(820, dpx.description),
    // orientation
    VEK_DPX_FIELD(1408, dpx.x_offset), VEK_DPX_FIELD(1412, dpx.y_offset), VEK_DPX_FIELD(1416, dpx.x_centre),
    VEK_DPX_FIELD(1420, dpx.y_centre), VEK_DPX_FIELD(1424, dpx.x_source_size), VEK_DPX_FIELD(1428, dpx.y_source_size),
    VEK_DPX_FIELD(1432, dpx.source_file_name), VEK_DPX_FIELD(1532, dpx.source_creation_time),
    VEK_DPX_FIELD(1556, dpx.input_device_name), VEK_DPX_FIELD(1588, dpx.input_device_serial),
    VEK_DPX_FIELD(1620, dpx.border), VEK_DPX_FIELD(1628, dpx.aspect_ratio),
    // film information
    VEK_DPX_FIELD(1664, dpx.film_manufacturer_id), VEK_DPX_FIELD(1666, dpx.film_type),
    VEK_DPX_FIELD(1668, dpx.perf_offset), VEK_DPX_FIELD(1670, dpx.film_prefix), VEK_DPX_FIELD(1676, dpx.film_count),
    VEK_DPX_FIELD(1680, dpx.film_format), VEK_DPX_FIELD(1712, dpx.frame_position),
    VEK_DPX_FIELD(1716, dpx.sequence_length), VEK_DPX_FIELD(1720, dpx.held_count), VEK_DPX_FIELD(1724, dpx.frame_rate),
    VEK_DPX_FIELD(1728, dpx.shutter_angle), VEK_DPX_FIELD(1732, dpx.frame_id), VEK_DPX_FIELD(1764, dpx.slate_info),
    // television information
    VEK_DPX_FIELD(1920, time_code), VEK_DPX_FIELD(1924, user_bits), VEK_DPX_FIELD(1929, dpx.field_number),
    VEK_DPX_FIELD(1930, dpx.video_signal), VEK_DPX_FIELD(1932, dpx.horizontal_sample_rate),
    VEK_DPX_FIELD(1936, dpx.vertical_sample_rate), VEK_DPX_FIELD(1940, dpx.temporal_sample_rate),
    VEK_DPX_FIELD(1944, dpx.time_offset), VEK_DPX_FIELD(1948, dpx.gamma), VEK_DPX_FIELD(1952, dpx.black_level),
    VEK_DPX_FIELD(1956, dpx.black_gain), VEK_DPX_FIELD(1960, dpx.break_point), VEK_DPX_FIELD(1964, dpx.white_level),
    VEK_DPX_FIELD(1968, dpx.integration_time)};

#undef VEK_DPX_DERIVED_FIELD
#undef VEK_DPX_FIELD
#undef VEK_DPX_FIELD_OF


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
    void put_bytes(uint32_t at, const void* from, size_t size) { std::memcpy(bytes_ + at - base_, from, size); }
    uint32_t base() const { return base_; }
    template <size_t N>
    void put_text(uint32_t at, const char (&from)[N]) {
        std::memcpy(bytes_ + at - base_, from, N);
    }

private:
    unsigned char* bytes_;
    uint32_t base_;
    bool swap_;
};

// Whether the field lies whole in the section of `size` bytes from the section's base.
inline bool lies_in(const HeaderField& f, const Section& s, uint32_t size) {
    return f.at >= s.base() && f.at - s.base() + uint32_t(f.element) * f.count <= size;
}

// Takes every field that lies in the section of `size` bytes into the settings.
inline void get_fields(const Section& s, uint32_t size, Vek_ImageFileHeader* header) {
    auto* bytes = reinterpret_cast<unsigned char*>(header);
    for (const HeaderField& f : kHeaderFields) {
        if (!lies_in(f, s, size)) continue;
        for (uint32_t k = 0; k < f.count; ++k) {
            const uint32_t at = f.at + k * f.element;
            unsigned char* member = bytes + f.member + k * f.element;
            uint16_t half;
            uint32_t word;
            switch (f.element) {
            case 1: *member = s.u8(at); break;
            case 2: half = s.u16(at), std::memcpy(member, &half, 2); break;
            default: word = s.u32(at), std::memcpy(member, &word, 4); break;
            }
        }
    }
}

// Puts every field that lies in the section of `size` bytes and that the writer does not derive into it, from the
// settings.
inline void put_fields(Section& s, uint32_t size, const Vek_ImageFileHeader& header) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    for (const HeaderField& f : kHeaderFields) {
        if (f.writer_derives || !lies_in(f, s, size)) continue;
        for (uint32_t k = 0; k < f.count; ++k) {
            const uint32_t at = f.at + k * f.element;
            const unsigned char* member = bytes + f.member + k * f.element;
            uint16_t half;
            uint32_t word;
            switch (f.element) {
            case 1: s.put8(at, *member); break;
            case 2: std::memcpy(&half, member, 2), s.put16(at, half); break;
            default: std::memcpy(&word, member, 4), s.put32(at, word); break;
            }
        }
    }
}

} // namespace vek_dpx
