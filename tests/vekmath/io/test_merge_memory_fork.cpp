// The memory a merge keeps for the next one (the merged file's block, the frame read), taken and given back by the
// threads of a process while it forks: each child made by fork takes it too.
#include <gtest/gtest.h>

#include <cstring>

#include "support/fork_amid_threads.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/io/kept_merge_memory.h"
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

Vek_Image* small_frame() {
    return vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_UC, 8, 8, 24, 1, nullptr, 0, nullptr, 0);
}

// A merge's frame: the kept one taken, and kept again as the merge ends. The parent's threads pass one frame among
// them without making or freeing any (a fork amid another thread's allocation is the allocator's to survive); a
// child that finds none kept (a thread of the parent held it at the fork) makes its own.
void pass_kept_frame_on() {
    if (Vek_Image* frame = vek_io::take_kept_frame()) vek_io::keep_frame(frame);
}

bool kept_frame_round_trip() {
    Vek_Image* frame = vek_io::take_kept_frame();
    if (!frame) frame = small_frame();
    const bool formed = frame && frame->width == 8;
    vek_io::keep_frame(frame);
    return formed;
}

TEST(ForkAmidThreads, EachChildTakesTheMemoryKeptForTheNextMerge) {
    const test_fork::LockCase cases[] = {
        {"merge memory", nullptr, [] { merge_memory_round_trip("a thread of the parent"); },
         [] { return merge_memory_round_trip("the child"); }},
        {"kept frame", [] { vek_io::keep_frame(small_frame()); }, pass_kept_frame_on, kept_frame_round_trip},
    };
    EXPECT_EQ(test_fork::children_forked_amid_busy_threads({std::begin(cases), std::end(cases)}), "");
}

} // namespace
