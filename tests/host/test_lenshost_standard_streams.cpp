// lenshost's standard descriptors: one closed at the start is never given to a file lenshost opens, so nothing it
// prints lands in an output; and what is lost on standard output or error fails the run, as in coreutils.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/lenshost_runner.h"

namespace {

// A render that warns on standard error (a 1x1 footage under "Footage size" shrinks the lens) and names the file it
// saves on standard output: both standard outputs are written, and a descriptor for the output file is opened.
std::string warningRender(const std::string& saved) {
    return std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE +
           " --size 64x36 --set FilmBackWidth=36 --set FilmBackHeight=20.25 --set Type=1-Parameter"
           " --set RadialK1=0.1 --save-input " +
           saved;
}

} // namespace

// With any of descriptors 0-2 closed, the saved file is byte for byte the ordinary run's, for PPM and PNG: the
// warning never lands in it. What cannot be printed is lost and fails the run (1), said where a stream is left.
TEST(LenshostStandardStreams, ClosedDescriptorsAreNeverGivenToAFile) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string badDescriptor = "lenshost: cannot write standard output: Bad file descriptor\n";
    for (const char* extension : {"ppm", "png"}) {
        const std::string ordinary = scratch.path + "/ordinary." + extension, saved = scratch.path + "/saved." +
                                                                                       extension;
        const std::string warning = runCommand("{ " + warningRender(ordinary) + " >/dev/null; }").output;
        ASSERT_NE(warning.find("lenshost: warning: "), std::string::npos) << warning;
        ASSERT_FALSE(contents(ordinary).empty());
        const struct {
            const char* redirections;
            int status;
            std::string said; // on the standard output and error left open
        } kCases[] = {
            {"<&-", 0, warning + saved + "\n"},
            {"2>&-", 1, saved + "\n"},
            {">&-", 1, warning + badDescriptor},
            {"<&- 2>&-", 1, saved + "\n"},
            {">&- 2>&-", 1, ""},
            {"<&- >&-", 1, warning + badDescriptor},
            {"<&- >&- 2>&-", 1, ""},
            {"2>/dev/full", 1, saved + "\n"},
        };
        for (const auto& c : kCases) {
            const std::string label = std::string(extension) + " " + c.redirections;
            std::remove(saved.c_str());
            const Outcome o = runCommand("{ " + warningRender(saved) + " " + c.redirections + "; }");
            EXPECT_EQ(o.status, c.status) << label << ": " << o.output;
            EXPECT_EQ(o.output, c.said) << label;
            EXPECT_TRUE(contents(saved) == contents(ordinary)) << label;
        }
    }
    // Standard error full with nothing to say there is no failure.
    const Outcome quiet = runCommand("{ " + warningRender(scratch.path + "/quiet.png") +
                                     " --set 'Size mode=Comp size' 2>/dev/full; }");
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_EQ(quiet.output, scratch.path + "/quiet.png\n");
}

// Standard input closed at the start is said to be closed when the input names it, not taken for the /dev/null
// lenshost put in its place; a device the user gave is still a device.
TEST(LenshostStandardStreams, AClosedStandardInputIsToldAsClosed) {
    const struct {
        const char* input;
        const char* redirection;
        const char* reason; // after "lenshost: cannot read INPUT: "
    } kCases[] = {
        {"/dev/stdin", "<&-", "standard input was closed"},
        {"/dev/fd/0", "<&-", "standard input was closed"},
        {"/proc/self/fd/0", "<&-", "standard input was closed"},
        {"/dev/stdin", "</dev/null", "it is a device, and the input must be a regular file"},
        {"/dev/null", "<&-", "it is a device, and the input must be a regular file"},
    };
    for (const auto& c : kCases) {
        const std::string label = std::string(c.input) + " " + c.redirection;
        const Outcome o = runCommand("{ " + std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE +
                                     " --quiet --set FilmBackWidth=36 --set FilmBackHeight=20.25 --input " + c.input +
                                     " " + c.redirection + "; }");
        EXPECT_EQ(o.status, 1) << label << ": " << o.output;
        EXPECT_EQ(o.output, "lenshost: cannot read " + std::string(c.input) + ": " + c.reason + "\n") << label;
    }
}
