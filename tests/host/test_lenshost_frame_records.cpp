// What lenshost keeps of its frames: memory that does not grow with the frames rendered, and an empty downsampled
// frame named by its own size.
#include <gtest/gtest.h>

#include <string>

#include "lenshost_runner.h"

namespace {

const std::string kChart = "--quiet --set FilmBackWidth=36 --set FilmBackHeight=20.25 --set \"Size mode=Comp size\" ";

// The peak resident size in KB of a lenshost run, written by time(1) to `record`; -1 when the run fails.
long peakKilobytes(const std::string& arguments, const std::string& record) {
    const Outcome o = runCommand("/usr/bin/time -f %M -o " + record + " " + std::string(LENSHOST) + " --module " +
                                 TERVO_LENS_MODULE + " " + arguments);
    const std::string peak = contents(record);
    return o.status == 0 && !peak.empty() ? std::stol(peak) : -1;
}

TEST(LenshostFrameRecords, MemoryDoesNotGrowWithFrames) {
    if (sanitized()) GTEST_SKIP() << "a sanitizer's allocator keeps freed memory";
    ASSERT_TRUE(exists("/usr/bin/time")) << "time(1) is installed by tools/install-deps.sh";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string run = "--chart smooth --size 8x8 " + kChart + "--output " + scratch.path + "/f.ppm --frames ";
    const std::string record = scratch.path + "/peak.txt";
    const long few = peakKilobytes(run + "1000", record), many = peakKilobytes(run + "20000", record);
    ASSERT_GT(few, 0);
    ASSERT_GT(many, 0);
    EXPECT_LE(many - few, 512) << few << " KB at 1,000 frames, " << many << " KB at 20,000";
}

TEST(LenshostFrameRecords, AnEmptyDownsampledFrameIsNamedByItsOwnSize) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const auto& c : {std::make_pair("1/1000,1/1", "0x180"), std::make_pair("1/1,1/1000", "320x0")}) {
        const Outcome o = lenshost("--chart grid --size 320x180 " + kChart + "--downsample " + c.first +
                                   " --output " + scratch.path + "/d.ppm");
        EXPECT_NE(o.status, 0) << o.output;
        EXPECT_NE(o.output.find(std::string("the rendered frame is ") + c.second + " pixels"), std::string::npos)
            << c.first << ": " << o.output;
    }
}

} // namespace
