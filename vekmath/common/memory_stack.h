// A stack allocator: word-aligned pieces with a two-word header, taken from fixed-size heap blocks
// and freed in reverse order.
#pragma once

#include <cstdint>

struct Vek_MemoryStack {
    void** blocks;          // start of each heap block; valid below blocks_allocated
    void* last_free;        // header of the most recent free within the current block, or null
    uint64_t block_size;    // words of 8 bytes per block
    uint64_t total;         // words handed out and not freed, headers included
    int32_t current_block;
    int32_t used;           // words used in the current block
    int32_t blocks_allocated;
    int32_t* marks;         // used count of each block below the current one when the stack moved on
    int32_t max_blocks;
    int32_t header_mode;
    int32_t record_owned;
};

constexpr uint32_t VEK_MEMORY_STACK_MARKER = 0x2F3EE7B1u;

Vek_MemoryStack* vek_memory_stack_form(Vek_MemoryStack* stack, int max_blocks, uint64_t block_size_bytes);
void* vek_ms_malloc(Vek_MemoryStack* stack, uint64_t size);
void vek_ms_free(Vek_MemoryStack* stack, void* pointer);
void vek_ms_free_va(Vek_MemoryStack* stack, void* pointer, ...);
void vek_memory_stack_free(Vek_MemoryStack* stack);
void vek_memory_stack_clean(Vek_MemoryStack* stack);
uint64_t vek_memory_stack_total(const Vek_MemoryStack* stack);
