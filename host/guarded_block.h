// Memory the stand-in host hands out, fenced by guard bytes so that a write past either end is caught later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hostsim {

class GuardedBlock {
public:
    static constexpr size_t kGuardBytes = 64;
    static constexpr uint8_t kGuardValue = 0xA5;

    // Zero-filled data of `size` bytes; a null data() when the memory could not be had.
    explicit GuardedBlock(uint64_t size);
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    uint8_t* data() const { return m_storage ? m_storage.get() + kGuardBytes : nullptr; }
    uint64_t size() const { return m_size; }
    // Both fences still hold their pattern.
    bool intact() const;
    // The last byte of the rear fence: the furthest a clamped host write may reach.
    uint8_t* rearFenceEnd() const { return data() + m_size + kGuardBytes; }

private:
    struct Release {
        Release() : mapped(false), bytes(0) {}
        Release(bool m, uint64_t b) : mapped(m), bytes(b) {}
        bool mapped;
        uint64_t bytes;
        void operator()(uint8_t* storage) const;
    };
    std::unique_ptr<uint8_t, Release> m_storage;
    uint64_t m_size;
};

} // namespace hostsim
