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

// lenshost names each file it wrote on standard output, with --quiet too, and checks that stream at the end as
// coreutils' close_stdout does: a write that fails there fails the run, in words, though the file was written. The
// reason is the first failed write's, one that flushed on its own (a text longer than the buffer) among them. A
// standard output closed before the start, with nothing written to it, is no failure.
TEST(LenshostWriteFailures, StandardOutputIsCheckedAtTheEnd) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const std::string lenshost = std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE + " ";
    const std::string render = lenshost + "--quiet --set FilmBackWidth=36 --set FilmBackHeight=24 --chart grid "
                                          "--size 16x16 ";
    const struct {
        std::string command; // run with its standard output where `to` says, its standard error kept
        std::string to;
        int status;
        std::string said;    // on standard error
    } kCases[] = {
        {render + "--output " + s + "full.png", ">/dev/full", 1,
         "lenshost: cannot write standard output: " + std::string(kFull) + "\n"},
        {lenshost + "--list", ">/dev/full", 1, "lenshost: cannot write standard output: " + std::string(kFull) + "\n"},
        {lenshost + "--help", ">/dev/full", 1, "lenshost: cannot write standard output: " + std::string(kFull) + "\n"},
        {render + "--output " + s + "closed.png", ">&-", 1, "lenshost: cannot write standard output: Bad file "
                                                            "descriptor\n"},
        {render + "--output " + s + "named.png --save-input " + s + "saved.png", ">" + s + "names", 0, ""},
        {render, ">&-", 0, ""},
    };
    for (const auto& c : kCases) {
        const Outcome o = runCommand("{ " + c.command + " " + c.to + "; }");
        EXPECT_EQ(o.status, c.status) << c.command << " " << c.to << ": " << o.output;
        EXPECT_EQ(o.output, c.said) << c.command << " " << c.to;
    }
    EXPECT_EQ(contents(s + "names"), s + "saved.png\n" + s + "named.png\n");
    EXPECT_EQ(contents(s + "full.png").substr(1, 3), "PNG");
}
