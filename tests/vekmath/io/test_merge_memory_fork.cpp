// The block a merge keeps in memory for the next one, taken and given back by the threads of a process while it
// forks: each child made by fork takes it too.
#include <gtest/gtest.h>

#include <cstring>

#include "support/fork_amid_threads.h"
#include "vekmath/image/io/reserved_rewrite.h"

namespace {

// A merge's memory: made from the kept block, written, read back, and given back as the merge ends.
bool merge_memory_round_trip(const char* text) {
    vek_io::MemoryFile memory;
    const size_t size = std::strlen(text);
    char back[64] = {};
    return memory.reserve(4096) && memory.put(0, text, size) && memory.get(0, back, sizeof back) == size &&
           std::memcmp(back, text, size) == 0;
}

TEST(ForkAmidThreads, EachChildTakesTheKeptMergeBlock) {
    const test_fork::LockCase cases[] = {
        {"merge memory", nullptr, [] { merge_memory_round_trip("a thread of the parent"); },
         [] { return merge_memory_round_trip("the child"); }},
    };
    EXPECT_EQ(test_fork::children_forked_amid_busy_threads({std::begin(cases), std::end(cases)}), "");
}

} // namespace
