// The memory stack: pieces with a two-word header cut from fixed-size heap blocks, freed by moving the
// top back.
#include "vekmath/common/memory_stack.h"

#include <cstdarg>
#include <cstring>
#include <limits>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {

const char* const kModule = "common/memory_stack";

constexpr uint64_t kWordBytes = 8;
constexpr uint64_t kHeaderWords = 2;

// The number field of a registration is 32 bits wide.
int byte_count_for_report(uint64_t bytes) {
    return bytes > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(bytes);
}

uint64_t* word_at(void* block, uint64_t words) { return static_cast<uint64_t*>(block) + words; }

// Words a request of `bytes` (at least 1) takes, header included.
uint64_t request_words(uint64_t bytes) { return ((bytes - 1) >> 3) + 1 + kHeaderWords; }

void* fail_malloc(int code, int line, const char* message, int number) {
    vek_err_raise("vek_ms_malloc", code, kModule, line, message, number);
    return nullptr;
}

Vek_MemoryStack* fail_form(Vek_MemoryStack* owned_record, int code, int line, int number) {
    if (owned_record) vek_release(owned_record);
    vek_err_raise("vek_memory_stack_form", code, kModule, line, "", number);
    return nullptr;
}

} // namespace

Vek_MemoryStack* vek_memory_stack_form(Vek_MemoryStack* stack, int max_blocks, uint64_t block_size_bytes) {
    // Arguments are checked before anything is allocated, so a refusal leaves nothing behind. The used
    // count of a block is a 32-bit word count, which bounds the block size.
    const uint64_t block_words = block_size_bytes == 0 ? 0 : ((block_size_bytes - 1) >> 3) + 1;
    if (max_blocks < 1 || block_words == 0 || block_words > uint64_t(std::numeric_limits<int32_t>::max()))
        return fail_form(nullptr, VEK_ERR_ILLEGAL_ARGUMENT, __LINE__, 0);

    Vek_MemoryStack* owned = nullptr;
    if (stack) {
        stack->record_owned = 0;
    } else {
        owned = static_cast<Vek_MemoryStack*>(vek_alloc(sizeof(Vek_MemoryStack)));
        if (!owned) return fail_form(nullptr, VEK_ERR_NO_MEMORY, __LINE__, int(sizeof(Vek_MemoryStack)));
        owned->record_owned = 1;
        stack = owned;
    }

    const uint64_t pointer_bytes = uint64_t(max_blocks) * sizeof(void*);
    const uint64_t marks_bytes = uint64_t(max_blocks) * sizeof(int32_t);
    void** blocks = nullptr;
    int32_t* marks = nullptr;
    if (pointer_bytes <= std::numeric_limits<size_t>::max()) {
        blocks = static_cast<void**>(vek_alloc(size_t(pointer_bytes)));
        if (blocks) marks = static_cast<int32_t*>(vek_alloc(size_t(marks_bytes)));
    }
    if (!blocks || !marks) {
        vek_release(blocks);
        return fail_form(owned, VEK_ERR_NO_MEMORY, __LINE__, byte_count_for_report(pointer_bytes));
    }

    stack->blocks = blocks;
    stack->marks = marks;
    stack->last_free = nullptr;
    stack->block_size = block_words;
    stack->total = 0;
    stack->current_block = 0;
    stack->used = 0;
    stack->blocks_allocated = 0;
    stack->max_blocks = max_blocks;
    stack->header_mode = 0;
    return stack;
}

void* vek_ms_malloc(Vek_MemoryStack* stack, uint64_t size) {
    if (size == 0) {
        // Before the first block there is no top to hand back.
        if (stack->blocks_allocated == 0) return nullptr;
        return word_at(stack->blocks[stack->current_block], uint64_t(stack->used));
    }

    const uint64_t n = request_words(size);
    const uint64_t block_bytes = stack->block_size * kWordBytes;
    void* piece = nullptr;
    if (stack->blocks_allocated == 0) {
        if (n > stack->block_size) return fail_malloc(VEK_ERR_FAILURE, __LINE__, "requested size too big", 0);
        void* block = vek_alloc(size_t(block_bytes));
        if (!block) return fail_malloc(VEK_ERR_NO_MEMORY, __LINE__, "", byte_count_for_report(block_bytes));
        stack->blocks[0] = block;
        stack->marks[0] = 0;
        stack->current_block = 0;
        stack->blocks_allocated = 1;
        stack->used = int32_t(n);
        piece = block;
    } else if (uint64_t(stack->used) + n <= stack->block_size) {
        piece = word_at(stack->blocks[stack->current_block], uint64_t(stack->used));
        stack->used += int32_t(n);
    } else {
        if (n > stack->block_size) return fail_malloc(VEK_ERR_FAILURE, __LINE__, "requested size too big", 0);
        const int32_t next = stack->current_block + 1;
        if (next == stack->blocks_allocated) {
            if (stack->blocks_allocated >= stack->max_blocks)
                return fail_malloc(VEK_ERR_FAILURE, __LINE__, "too many blocks allocated", 0);
            void* block = vek_alloc(size_t(block_bytes));
            if (!block) return fail_malloc(VEK_ERR_NO_MEMORY, __LINE__, "", byte_count_for_report(block_bytes));
            stack->blocks[next] = block;
            ++stack->blocks_allocated;
        }
        stack->marks[stack->current_block] = stack->used;
        stack->current_block = next;
        stack->used = int32_t(n);
        piece = stack->blocks[next];
    }

    // The marker fills the low half of header word 0 only (little-endian); its upper half is not written.
    uint64_t* header = static_cast<uint64_t*>(piece);
    const uint32_t marker = VEK_MEMORY_STACK_MARKER;
    std::memcpy(header, &marker, sizeof marker);
    header[1] = n;
    stack->total += n;
    stack->last_free = nullptr;
    return header + kHeaderWords;
}

void vek_ms_free(Vek_MemoryStack* stack, void* pointer) {
    if (!pointer) return;
    uint64_t* header = static_cast<uint64_t*>(pointer) - kHeaderWords;
    stack->total -= header[1];

    uint64_t* block_start = static_cast<uint64_t*>(stack->blocks[stack->current_block]);
    if (header == block_start) {
        if (stack->current_block == 0) {
            stack->used = 0;
            stack->last_free = header;
        } else {
            --stack->current_block;
            stack->used = stack->marks[stack->current_block];
            stack->last_free = nullptr;
        }
    } else {
        stack->used = int32_t(header - block_start);
        stack->last_free = header;
    }
}

void vek_ms_free_va(Vek_MemoryStack* stack, void* pointer, ...) {
    if (!pointer) return;
    vek_ms_free(stack, pointer);
    va_list args;
    va_start(args, pointer);
    for (void* next = va_arg(args, void*); next; next = va_arg(args, void*)) vek_ms_free(stack, next);
    va_end(args);
}

void vek_memory_stack_free(Vek_MemoryStack* stack) {
    if (!stack) return;
    for (int32_t i = 0; i < stack->blocks_allocated; ++i) vek_release(stack->blocks[i]);
    vek_release(stack->marks);
    vek_release(stack->blocks);
    if (stack->record_owned) {
        vek_release(stack);
        return;
    }
    // A caller's record stays behind: leave it describing no memory rather than freed memory.
    stack->blocks = nullptr;
    stack->marks = nullptr;
    stack->last_free = nullptr;
    stack->blocks_allocated = 0;
    stack->current_block = 0;
    stack->used = 0;
    stack->total = 0;
}

void vek_memory_stack_clean(Vek_MemoryStack* stack) {
    // A stack that has taken no block yet has nothing above its top; counting block 0 as taken
    // would make the next allocation use a block that does not exist.
    if (stack->blocks_allocated == 0) return;
    for (int32_t i = stack->current_block + 1; i < stack->blocks_allocated; ++i) vek_release(stack->blocks[i]);
    stack->blocks_allocated = stack->current_block + 1;
}

uint64_t vek_memory_stack_total(const Vek_MemoryStack* stack) { return stack->total; }
