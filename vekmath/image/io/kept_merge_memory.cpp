// The frame and the block a merge keeps for the next one, under one lock that every fork leaves free.
#include "vekmath/image/io/kept_merge_memory.h"

#include <pthread.h>

#include <mutex>
#include <utility>

#include "vekmath/common/vek_alloc.h"

namespace vek_io {

namespace {

struct Kept {
    std::mutex mutex;
    Vek_Image* frame = nullptr;
    KeptBlock block;
};

Kept& kept() {
    static Kept* kept = new Kept; // never destroyed: a merge may run while the process exits
    return *kept;
}

// Made as the program starts, and held by the forking thread across every fork: a child made by fork finds it free.
const bool g_kept_held_across_forks =
    (kept(), pthread_atfork([] { kept().mutex.lock(); }, [] { kept().mutex.unlock(); },
                            [] { kept().mutex.unlock(); }) == 0);

} // namespace

Vek_Image* take_kept_frame() {
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.mutex);
    return std::exchange(k.frame, nullptr);
}

void keep_frame(Vek_Image* frame) {
    if (!frame) return;
    if (uint64_t(frame->stride) * frame->height <= kKeptAtMost) {
        Kept& k = kept();
        const std::lock_guard<std::mutex> hold(k.mutex);
        std::swap(k.frame, frame);
    }
    vek_image_free(frame);
}

KeptBlock take_kept_block() {
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.mutex);
    return std::exchange(k.block, KeptBlock{});
}

void keep_block(KeptBlock block) {
    {
        Kept& k = kept();
        const std::lock_guard<std::mutex> hold(k.mutex);
        if (block.room > k.block.room && block.room <= kKeptAtMost) std::swap(block, k.block);
    }
    vek_release(block.bytes);
}

} // namespace vek_io
