// Heap allocation of the Vekmath library and its failure-injection switch.
#include "vekmath/common/vek_alloc.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int64_t> g_countdown{0};
std::atomic<bool> g_sticky{false};

bool injected_failure() {
    int64_t armed = g_countdown.load(std::memory_order_relaxed);
    if (armed == 0) return false;
    if (armed < 0) return true; // a sticky failure that has already struck
    if (g_countdown.fetch_sub(1) - 1 != 0) return false;
    if (g_sticky.load()) g_countdown.store(-1);
    return true;
}
} // namespace

void* vek_alloc(size_t bytes) {
    if (injected_failure()) return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* vek_realloc(void* block, size_t bytes) {
    if (injected_failure()) return nullptr;
    return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void vek_release(void* block) { std::free(block); }

namespace vek_detail {
void set_allocation_failure(int64_t countdown, bool sticky) {
    g_sticky.store(sticky);
    g_countdown.store(countdown < 0 ? 0 : countdown);
}
} // namespace vek_detail
