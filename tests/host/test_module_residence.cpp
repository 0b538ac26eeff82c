// The effect module stays resident once loaded, by its own link: a host may unload it, with threads that used it
// still running, and load it again.
#include <gtest/gtest.h>

#include <string>

#include "lenshost_runner.h"

namespace {

// In a process of its own, which loads no Qt but through the module, so that a crash as its threads end shows.
TEST(ModuleResidence, UnloadedAndLoadedAgainWhileItsThreadsLive) {
    const Outcome run = runCommand(std::string(RELOAD_ON_THREADS) + " " + TERVO_LENS_MODULE);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

} // namespace
