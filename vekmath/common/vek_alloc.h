// Heap allocation used by every Vekmath module, with one switch that lets tests make it fail.
#pragma once

#include <cstddef>
#include <cstdint>

void* vek_alloc(size_t bytes);
void* vek_realloc(void* block, size_t bytes);
void vek_release(void* block);

namespace vek_detail {
// Test switch: the allocation `countdown` calls from now (1 = the next one) fails, and so does every
// one after it while `sticky` is set. A countdown of 0 turns failure injection off.
void set_allocation_failure(int64_t countdown, bool sticky = false);
} // namespace vek_detail
