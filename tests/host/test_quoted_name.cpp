// File names in lenshost's words: one holding a control character is quoted as coreutils' ls and cp quote it
// (shell-escape), so that every message and every written name stays one line; any other name is left as it is.
#include <gtest/gtest.h>

#include <string>

#include "host/quoted_name.h"
#include "tests/host/lenshost_runner.h"

TEST(QuotedName, ControlCharactersAreQuotedAsCoreutilsQuotesThem) {
    const struct {
        std::string name, shown;
    } kCases[] = {
        {"out.png", "out.png"},
        {"it's a name.png", "it's a name.png"}, // no control character: as it is
        {"a\nb.png", "'a'$'\\n''b.png'"},
        {"a\n\nb", "'a'$'\\n\\n''b'"},
        {"it's\t.png", "'it'\\''s'$'\\t''.png'"},
        {std::string("\x01x", 2), "$'\\001''x'"},
        {"x\x7f", "'x'$'\\177'"},
        {"\r'\a", "$'\\r'\\'$'\\a'"},
        {"d\xc3\xa9j\xc3\xa0\n", "'d\xc3\xa9j\xc3\xa0'$'\\n'"}, // UTF-8 letters stay in the quotes
    };
    for (const auto& c : kCases) EXPECT_EQ(hostsim::quotedName(c.name), c.shown) << c.shown;
    // What bash makes of a quoted name is the name.
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const auto& c : kCases) {
        if (c.shown == c.name) continue;
        putFile(scratch.path + "/say", "printf %s " + hostsim::quotedName(c.name));
        EXPECT_EQ(capture("bash " + scratch.path + "/say"), c.name) << c.shown;
    }
}

// lenshost's list of the files it wrote, and its words about them, keep a line each.
TEST(QuotedName, LenshostNamesTheFilesItWritesOneALine) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string run = "cd " + scratch.path + " && " + LENSHOST + " --module " + TERVO_LENS_MODULE +
                            " --quiet --chart grid --size 16x16 --set FilmBackWidth=36 --set FilmBackHeight=24 ";
    const Outcome written =
        runCommand(run + "--save-input \"$(printf 'in\\nput.png')\" --output \"$(printf 'out\\tput.png')\"");
    EXPECT_EQ(written.status, 0) << written.output;
    EXPECT_EQ(written.output, "'in'$'\\n''put.png'\n'out'$'\\t''put.png'\n");
    EXPECT_EQ(capture("ls -A " + scratch.path + " | od -An -c | tr -s ' '"),
              capture("printf 'in\\nput.png\\nout\\tput.png\\n' | od -An -c | tr -s ' '"));
    const Outcome refused = runCommand(run + "--output \"$(printf 'no\\nfolder/out.png')\"");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "lenshost: cannot write 'no'$'\\n''folder/out.png': the folder 'no'$'\\n''folder' does "
                              "not exist\n");
}
