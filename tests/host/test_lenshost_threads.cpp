// lenshost rendering frames on several threads at once: every frame renders, and the frame written is the one
// rendered alone. Under ThreadSanitizer the run is checked as well: a report ends lenshost with a failure.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/lenshost_runner.h"

TEST(LenshostThreads, FramesOnThreadsEqualTheFrameRenderedAlone) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string lens = "--chart grid --size 320x240 --depth 16 --set Type=2-Parameter --set RadialK1=-0.08 "
                             "--set RadialK2=0.02 --set FilmBackWidth=36 --set FilmBackHeight=24 "
                             "--set \"Size mode=Comp size\" --pad 12 --quiet ";
    const std::string alone = scratch.path + "/alone.png", together = scratch.path + "/together.png";
    const Outcome one = lenshost(lens + "--frames 1 --threads 1 --output " + alone);
    ASSERT_EQ(one.status, 0) << one.output;
    for (const char* threads : {"2", "6"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const Outcome many = lenshost(lens + "--frames 32 --threads " + threads + " --output " + together);
        ASSERT_EQ(many.status, 0) << many.output;
        EXPECT_EQ(many.output, together + "\n");
        const std::string expected = contents(alone), got = contents(together);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(got == expected) << "the frame rendered on threads differs from the one rendered alone";
    }
}
