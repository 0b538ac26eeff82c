// A failed write is told once, with its reason, for --output and --save-input alike: the file-size limit, a full
// disk, and the limit on a disk with less room than the frame, which is still the limit.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/lenshost_runner.h"

namespace {

const std::string kLens = "--quiet --set FilmBackWidth=36 --set FilmBackHeight=24 --chart smooth --size 1024x768 ";

const char* const kTooLarge = "the file is larger than this system allows";
const char* const kFull = "the disk is full";

// Whether a mount namespace of our own can hold a small tmpfs here (root, and unshare allowed).
bool tmpfsAvailable(const std::string& folder) {
    return runCommand("unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs " + folder + "'").status == 0;
}

} // namespace

TEST(LenshostWriteFailures, EachIsToldOnceWithItsReason) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string folder = scratch.path + "/disk";
    ASSERT_EQ(runCommand("mkdir " + folder).status, 0);
    const bool tmpfs = tmpfsAvailable(folder);
    const struct {
        const char* option;
        const char* name;
    } kTargets[] = {
        {"--output", "x.png"},       {"--output", "x.tif"},       {"--output", "x.jpg"}, {"--output", "x.dpx"},
        {"--output", "x.cin"},       {"--output", "x.ppm"},       {"--output", "x.sgi"}, {"--output", "x.tga"},
        {"--save-input", "s.png"}, {"--save-input", "s.ppm"}, {"--save-input", "s.pgm"},
    };
    const struct {
        bool fullDisk;  // on a 16 KiB tmpfs
        bool sizeLimit; // under ulimit -f 4 (4 KiB)
        const char* reason;
    } kConditions[] = {{false, true, kTooLarge}, {true, false, kFull}, {true, true, kTooLarge}};
    for (const auto& condition : kConditions) {
        if (condition.fullDisk && !tmpfs) continue;
        for (const auto& target : kTargets) {
            const std::string path = folder + "/" + target.name;
            std::string command = std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE + " " + kLens +
                                  target.option + " " + path;
            if (condition.sizeLimit) command = "(ulimit -f 4; " + command + ")";
            if (condition.fullDisk)
                command = "unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs " + folder + " && " + command + "; " +
                          "ls -A " + folder + "'";
            const Outcome o = runCommand(command);
            // One line, and nothing left in the folder: no file libraries' words, no temporary file.
            EXPECT_EQ(o.output, "lenshost: cannot write " + path + ": " + condition.reason + "\n")
                << target.name << (condition.fullDisk ? " on a full disk" : "")
                << (condition.sizeLimit ? " under the size limit" : "");
        }
    }
    if (!tmpfs) GTEST_SKIP() << "no tmpfs could be mounted: the full disk was not tried";
}
