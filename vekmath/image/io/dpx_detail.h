// What the DPX reader and writer share: the module's name in the register, where the pixels begin, and a header
// section in memory in the file's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vekmath/image/io/image_file_byte_order.h"

namespace vek_dpx {

inline const char* const kModule = "dpx_io";
constexpr uint32_t kDataOffset = 8192;

inline bool machine_is_big_endian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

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
