// Guarded host memory.
#include "host/guarded_block.h"

#include <cstring>
#include <new>

namespace hostsim {

GuardedBlock::GuardedBlock(uint64_t size) : m_size(size) {
    if (size > (uint64_t(1) << 40)) return; // no host has that much: refused like an allocation failure
    m_storage.reset(new (std::nothrow) uint8_t[size + 2 * kGuardBytes]);
    if (!m_storage) return;
    std::memset(m_storage.get(), kGuardValue, kGuardBytes);
    std::memset(m_storage.get() + kGuardBytes, 0, size);
    std::memset(m_storage.get() + kGuardBytes + size, kGuardValue, kGuardBytes);
}

bool GuardedBlock::intact() const {
    if (!m_storage) return true;
    const uint8_t* front = m_storage.get();
    const uint8_t* rear = front + kGuardBytes + m_size;
    for (size_t i = 0; i < kGuardBytes; ++i)
        if (front[i] != kGuardValue || rear[i] != kGuardValue) return false;
    return true;
}

} // namespace hostsim
