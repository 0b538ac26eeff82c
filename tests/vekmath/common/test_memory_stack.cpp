// Memory stack: block boundaries, headers, reuse after free, stepping back a block, cleaning and the
// refusals of forming and allocating.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/vek_trace.h"
#include "vekmath/common/memory_stack.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {

// Errors are kept in the trace instead of printed; injected allocation failures never outlive a test.
class MemoryStack : public testing::Test {
protected:
    void TearDown() override {
        vek_detail::set_allocation_failure(0);
        vek_memory_stack_free(stack_);
    }
    Vek_MemoryStack* make(int max_blocks, uint64_t block_bytes) {
        stack_ = vek_memory_stack_form(nullptr, max_blocks, block_bytes);
        EXPECT_NE(stack_, nullptr);
        return stack_;
    }
    void expect_single_error(const char* func, int code, const char* message, int number = 0) {
        ASSERT_EQ(vek_err_get_error_count(), 1);
        const vek_test::TraceEntry r = vek_test::trace_entry(1);
        EXPECT_EQ(r.name, func);
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.file, "common/memory_stack");
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(r.number, number);
    }
    static char* at(void* p, long bytes) { return static_cast<char*>(p) + bytes; }

    vek_test::TraceOn trace_on_;
    Vek_MemoryStack* stack_ = nullptr;
};

// The observable state that a refused allocation must leave alone.
struct Snapshot {
    int32_t current, used, allocated;
    uint64_t total;
    explicit Snapshot(const Vek_MemoryStack* s)
        : current(s->current_block), used(s->used), allocated(s->blocks_allocated), total(s->total) {}
    bool operator==(const Snapshot& o) const {
        return current == o.current && used == o.used && allocated == o.allocated && total == o.total;
    }
};

TEST_F(MemoryStack, FormsWithoutTakingBlocks) {
    Vek_MemoryStack* s = make(3, 100);
    EXPECT_EQ(s->block_size, 13u);
    EXPECT_EQ(s->max_blocks, 3);
    EXPECT_EQ(s->blocks_allocated, 0);
    EXPECT_EQ(s->total, 0u);
    EXPECT_EQ(s->header_mode, 0);
    EXPECT_EQ(s->record_owned, 1);

    Vek_MemoryStack record;
    ASSERT_EQ(vek_memory_stack_form(&record, 1, 8), &record);
    EXPECT_EQ(record.record_owned, 0);
    EXPECT_EQ(record.block_size, 1u);
    vek_memory_stack_free(&record);
    EXPECT_EQ(record.blocks, nullptr);

    // The largest block whose word count the 32-bit used counter can hold is accepted (and not allocated).
    Vek_MemoryStack* largest = vek_memory_stack_form(nullptr, 1, uint64_t(INT32_MAX) * 8);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->block_size, uint64_t(INT32_MAX));
    vek_memory_stack_free(largest);
}

// Arguments are checked before anything is allocated: with or without a record, nothing leaks.
TEST_F(MemoryStack, FormRefusesIllegalArguments) {
    struct Case {
        int max_blocks;
        uint64_t block_bytes;
    } const cases[] = {{0, 100}, {-1, 100}, {INT_MIN, 100}, {2, 0}, {2, (uint64_t(INT32_MAX) + 1) * 8},
                       {2, UINT64_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_blocks << " blocks of " << c.block_bytes << " bytes");
        Vek_MemoryStack record;
        EXPECT_EQ(vek_memory_stack_form(nullptr, c.max_blocks, c.block_bytes), nullptr);
        expect_single_error("vek_memory_stack_form", VEK_ERR_ILLEGAL_ARGUMENT, "");
        EXPECT_EQ(vek_memory_stack_form(&record, c.max_blocks, c.block_bytes), nullptr);
        expect_single_error("vek_memory_stack_form", VEK_ERR_ILLEGAL_ARGUMENT, "");
    }
}

TEST_F(MemoryStack, FormOutOfMemoryReleasesWhatItTook) {
    // Allocations in order: the record, the block-pointer array, the marks array.
    const int numbers[] = {int(sizeof(Vek_MemoryStack)), 5 * 8, 5 * 8};
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        vek_detail::set_allocation_failure(n);
        EXPECT_EQ(vek_memory_stack_form(nullptr, 5, 64), nullptr);
        vek_detail::set_allocation_failure(0);
        expect_single_error("vek_memory_stack_form", VEK_ERR_NO_MEMORY, "", numbers[n - 1]);
    }
}

TEST_F(MemoryStack, PieceWithHeaderMustFitABlock) {
    Vek_MemoryStack* s = make(2, 100); // 13 words
    // Nothing allocated yet: the refusal comes before the first block.
    EXPECT_EQ(vek_ms_malloc(s, 89), nullptr);
    expect_single_error("vek_ms_malloc", VEK_ERR_FAILURE, "requested size too big");
    EXPECT_EQ(s->blocks_allocated, 0);

    void* p = vek_ms_malloc(s, 88);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, at(s->blocks[0], 16));
    EXPECT_EQ(s->used, 13);
    EXPECT_EQ(vek_memory_stack_total(s), 13u);

    // With the block full, the same refusal comes from the next-block path and changes nothing.
    const Snapshot before(s);
    EXPECT_EQ(vek_ms_malloc(s, 89), nullptr);
    expect_single_error("vek_ms_malloc", VEK_ERR_FAILURE, "requested size too big");
    EXPECT_TRUE(Snapshot(s) == before);
}

TEST_F(MemoryStack, PiecesCarryHeadersAndReuseFreedSpace) {
    Vek_MemoryStack* s = make(1, 100);
    char* first = static_cast<char*>(vek_ms_malloc(s, 8));
    char* second = static_cast<char*>(vek_ms_malloc(s, 8));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second - first, 24);
    EXPECT_EQ(vek_memory_stack_total(s), 6u);

    uint32_t marker;
    uint64_t words;
    std::memcpy(&marker, second - 16, 4);
    std::memcpy(&words, second - 8, 8);
    EXPECT_EQ(marker, VEK_MEMORY_STACK_MARKER);
    EXPECT_EQ(words, 3u);

    // Size 0 hands back the top and changes nothing.
    EXPECT_EQ(vek_ms_malloc(s, 0), second + 8);
    EXPECT_EQ(s->used, 6);
    EXPECT_EQ(vek_memory_stack_total(s), 6u);

    vek_ms_free(s, second);
    EXPECT_EQ(s->last_free, second - 16);
    EXPECT_EQ(vek_memory_stack_total(s), 3u);
    EXPECT_EQ(vek_ms_malloc(s, 8), second);
    EXPECT_EQ(s->last_free, nullptr);

    vek_ms_free(s, nullptr);
    EXPECT_EQ(vek_memory_stack_total(s), 6u);
    vek_ms_free_va(s, second, first, nullptr);
    EXPECT_EQ(vek_memory_stack_total(s), 0u);
    EXPECT_EQ(s->used, 0);
    EXPECT_EQ(s->last_free, first - 16);
    vek_ms_free_va(s, nullptr, first); // a null first argument reads no further
    EXPECT_EQ(vek_memory_stack_total(s), 0u);
    EXPECT_EQ(vek_err_get_error_count(), 0);
}

TEST_F(MemoryStack, SizeZeroBeforeAnyBlockIsNullWithoutError) {
    Vek_MemoryStack* s = make(1, 100);
    EXPECT_EQ(vek_ms_malloc(s, 0), nullptr);
    EXPECT_EQ(vek_err_get_error_count(), 0);
    EXPECT_EQ(s->blocks_allocated, 0);
}

TEST_F(MemoryStack, RefusesBlocksBeyondTheMaximum) {
    Vek_MemoryStack* s = make(2, 80); // 10 words; a 40-byte piece takes 7
    char* a = static_cast<char*>(vek_ms_malloc(s, 40));
    char* b = static_cast<char*>(vek_ms_malloc(s, 40));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b, at(s->blocks[1], 16));
    EXPECT_EQ(s->marks[0], 7);

    const Snapshot before(s);
    EXPECT_EQ(vek_ms_malloc(s, 40), nullptr);
    expect_single_error("vek_ms_malloc", VEK_ERR_FAILURE, "too many blocks allocated");
    EXPECT_TRUE(Snapshot(s) == before);
    EXPECT_EQ(vek_ms_malloc(s, 8), b + 56); // still fits in the second block
}

TEST_F(MemoryStack, FreeingFirstPieceOfABlockStepsBack) {
    Vek_MemoryStack* s = make(3, 80);
    char* a = static_cast<char*>(vek_ms_malloc(s, 40));
    char* b = static_cast<char*>(vek_ms_malloc(s, 40));
    ASSERT_TRUE(a && b);
    vek_ms_free(s, b);
    EXPECT_EQ(s->current_block, 0);
    EXPECT_EQ(s->used, 7);
    EXPECT_EQ(s->last_free, nullptr);
    EXPECT_EQ(vek_memory_stack_total(s), 7u);

    EXPECT_EQ(vek_ms_malloc(s, 8), a + 56); // fills block 0 to its end
    // Block 1 is reused, not taken from the heap again: an allocation would fail here.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_ms_malloc(s, 40), b);
    vek_detail::set_allocation_failure(0);
    EXPECT_EQ(s->blocks_allocated, 2);
    EXPECT_EQ(s->marks[0], 10);
    EXPECT_EQ(vek_memory_stack_total(s), 17u);
}

TEST_F(MemoryStack, BlockRefusedByHeapLeavesStackAsItWas) {
    Vek_MemoryStack* s = make(2, 80);
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_ms_malloc(s, 8), nullptr);
    vek_detail::set_allocation_failure(0);
    expect_single_error("vek_ms_malloc", VEK_ERR_NO_MEMORY, "", 80);
    EXPECT_EQ(s->blocks_allocated, 0);

    ASSERT_NE(vek_ms_malloc(s, 40), nullptr);
    const Snapshot before(s);
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_ms_malloc(s, 40), nullptr);
    vek_detail::set_allocation_failure(0);
    expect_single_error("vek_ms_malloc", VEK_ERR_NO_MEMORY, "", 80);
    EXPECT_TRUE(Snapshot(s) == before);
}

TEST_F(MemoryStack, CleanReleasesBlocksAboveTheTop) {
    Vek_MemoryStack* s = make(4, 80);
    // Cleaning before any block exists must not count a block that was never taken.
    vek_memory_stack_clean(s);
    EXPECT_EQ(s->blocks_allocated, 0);

    void* a = vek_ms_malloc(s, 40);
    void* b = vek_ms_malloc(s, 40);
    void* c = vek_ms_malloc(s, 40);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(s->blocks_allocated, 3);
    vek_ms_free_va(s, c, b, nullptr);
    EXPECT_EQ(s->current_block, 0);
    vek_memory_stack_clean(s);
    EXPECT_EQ(s->blocks_allocated, 1);

    // Moving past block 0 takes a block from the heap again.
    vek_detail::set_allocation_failure(1);
    EXPECT_EQ(vek_ms_malloc(s, 40), nullptr);
    vek_detail::set_allocation_failure(0);
    expect_single_error("vek_ms_malloc", VEK_ERR_NO_MEMORY, "", 80);
    EXPECT_NE(vek_ms_malloc(s, 40), nullptr);
    EXPECT_EQ(s->blocks_allocated, 2);
}

} // namespace
