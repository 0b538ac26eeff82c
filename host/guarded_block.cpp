// Guarded host memory.
#include "host/guarded_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace hostsim {

namespace {

// Frame-sized blocks come straight from the kernel: already zero, and in huge pages where the system gives
// them, so that their first touch (the dearest part of a fresh world) takes fewer faults. Under the address
// sanitizer every block stays on its heap, where it sees a write past the guards (gcc names the sanitizer in a
// macro, clang answers __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define HOSTSIM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTSIM_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef HOSTSIM_ADDRESS_SANITIZER
constexpr uint64_t kMappedFrom = UINT64_MAX;
#else
constexpr uint64_t kMappedFrom = uint64_t(4) << 20;
#endif

} // namespace

void GuardedBlock::Release::operator()(uint8_t* storage) const {
    if (mapped) munmap(storage, bytes);
    else std::free(storage);
}

GuardedBlock::GuardedBlock(uint64_t size) : m_size(size) {
    if (size > (uint64_t(1) << 40)) return; // no host has that much: refused like an allocation failure
    const uint64_t bytes = size + 2 * kGuardBytes;
    uint8_t* storage = nullptr;
    const bool mapped = bytes >= kMappedFrom;
    if (mapped) {
        void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) return;
        madvise(at, bytes, MADV_HUGEPAGE);
        storage = static_cast<uint8_t*>(at);
    } else {
        storage = static_cast<uint8_t*>(std::calloc(1, bytes));
        if (!storage) return;
    }
    m_storage = std::unique_ptr<uint8_t, Release>(storage, Release{mapped, bytes});
    std::memset(storage, kGuardValue, kGuardBytes);
    std::memset(storage + kGuardBytes + size, kGuardValue, kGuardBytes);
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
