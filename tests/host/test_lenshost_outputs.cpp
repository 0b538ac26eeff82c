// lenshost as a user meets it: outputs that never destroy what stood under their name, memory that stays flat
// and ends cleanly when short, help, the parameter list and messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/picture_file.h"
#include "host/replacing_file.h"
#include "tests/host/lenshost_runner.h"
#include "tests/host/picture_reader.h"

namespace {

const std::string kLens = "--set Type=1-Parameter --set RadialK1=-0.05 --set FilmBackWidth=36 --set FilmBackHeight=24 "
                          "--set FocalDistance=25 --set \"Size mode=Comp size\" ";

} // namespace

// Whatever makes a run fail, an existing output keeps its bytes, and no temporary file is left beside it.
TEST(LenshostOutputs, AFailedRunLeavesTheOldFileAsItWas) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string old = "the picture that was here before";
    const struct {
        const char* name;
        std::string arguments;
        int status;
        const char* message;
    } kCases[] = {
        {"refused.png", "--downsample 0/1", 1, "the downsample factor is not a positive fraction"},
        {"failed.tif", "--fail checkout-output:1:7", 1, "render answered 7"},
        {"unwritable.pgm", "", 64, "writer takes no RGBA or RGB"},
        {"lens-defaults.png", "--set FilmBackWidth=1 --set FilmBackHeight=0", 64, "FilmBackHeight: 0 is not"},
    };
    for (const auto& c : kCases) {
        const std::string path = scratch.path + "/" + c.name;
        putFile(path, old);
        const Outcome o = lenshost("--chart grid --size 48x32 " + kLens + c.arguments + " --output " + path);
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << c.name << ": " << o.output;
        EXPECT_EQ(contents(path), old) << c.name;
    }
    // The film back left at 0 is named as the likely cause, and the effect's refusal says it is 0, in either size
    // mode, where it once gave the focal lengths it made of it (inf x -nan).
    for (const char* mode : {"Comp size", "Footage size"}) {
        const Outcome defaults =
            lenshost("--chart grid --size 48x32 --set Type=1-Parameter --set \"Size mode=" + std::string(mode) + "\"");
        EXPECT_EQ(defaults.status, 1);
        EXPECT_NE(defaults.output.find("likely cause: the film back is 0 x 0"), std::string::npos) << defaults.output;
        EXPECT_NE(defaults.output.find("FilmBackWidth = 0, FilmBackHeight = 0 is 0: a lens with distortion needs a "
                                       "film back above 0"),
                  std::string::npos)
            << defaults.output;
        for (const char* word : {"nan", "(inf", " inf"})
            EXPECT_EQ(defaults.output.find(word), std::string::npos) << mode;
    }
    const Outcome high = lenshost("--chart grid --size 48x32 --set Type=1-Parameter --set FilmBackWidth=36");
    EXPECT_NE(high.output.find("FilmBackWidth = 36, FilmBackHeight = 0 is 0 high"), std::string::npos) << high.output;
    EXPECT_EQ(capture("ls -A " + scratch.path).find("lenshost"), std::string::npos);
}

// A reason that repeats frame after frame is told once, with the frames it covers, on one thread or several;
// frames that fail for reasons of their own are told apart.
TEST(LenshostOutputs, AFailureRepeatedForEveryFrameIsToldOnce) {
    const std::string filmBack = "likely cause: the film back is 0 x 0";
    const struct {
        std::string arguments;
        std::vector<std::string> lines; // every "not rendered" line, in order, up to its reason's first words
    } kCases[] = {
        {"--set Type=1-Parameter --frames 20", {"frames at times 0 to 19 not rendered: the effect reported an error"}},
        {"--set Type=1-Parameter --frames 20 --threads 3",
         {"frames at times 0 to 19 not rendered: the effect reported an error"}},
        {"--set Type=1-Parameter --frames 1", {"frame at time 0 not rendered: the effect reported an error"}},
        {kLens + "--frames 12 --fail checkout-output:3:7 --fail checkout-output:5:7 --fail checkout-output:6:7 "
                 "--fail checkout-output:10:3",
         {"frames at times 2, 4 to 5 not rendered: render answered 7",
          "frame at time 9 not rendered: render answered 3"}},
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost("--quiet --chart grid --size 16x16 " + c.arguments);
        EXPECT_EQ(o.status, 1) << c.arguments << ": " << o.output;
        std::vector<std::string> lines;
        std::istringstream said(o.output);
        for (std::string line; std::getline(said, line);)
            if (line.find("not rendered") != std::string::npos) lines.push_back(line);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.arguments << ": " << o.output;
        for (size_t k = 0; k < lines.size(); ++k)
            EXPECT_EQ(lines[k].rfind("lenshost: " + c.lines[k], 0), 0u) << c.arguments << ": " << lines[k];
        if (c.arguments.find("fail") == std::string::npos) {
            EXPECT_NE(lines[0].find(filmBack), std::string::npos) << lines[0];
        }
    }
}

// The unknown-extension hint names every extension an output is written under, and only those: each one named
// writes a file (from a grey plate, which PGM takes too), and the names its table takes besides (rgb, bw, targa and
// the long forms) are among them.
TEST(LenshostOutputs, TheExtensionHintNamesWhatIsWritten) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const Outcome refused = lenshost("--chart grid --size 16x16 " + kLens + "--output " + s + "out.xyz");
    const size_t use = refused.output.find("(use ");
    ASSERT_NE(use, std::string::npos) << refused.output;
    std::string hint = refused.output.substr(use + 5, refused.output.find(')', use) - use - 5);
    for (const char* join : {", ", " or "})
        for (size_t at; (at = hint.find(join)) != std::string::npos;) hint.replace(at, std::strlen(join), " ");
    std::istringstream words(hint);
    std::vector<std::string> named;
    for (std::string w; words >> w;) named.push_back(w);
    for (const char* taken : {"png", "jpeg", "tiff", "dpx", "cin", "sgi", "rgb", "bw", "tga", "targa"})
        EXPECT_NE(std::find(named.begin(), named.end(), taken), named.end()) << taken << " in " << hint;
    ASSERT_EQ(std::system(("convert-im6.q16 -size 16x16 gradient: -colorspace Gray -depth 8 " + s + "grey.pgm")
                              .c_str()),
              0);
    for (const std::string& extension : named) {
        const Outcome o = lenshost("--quiet --input " + s + "grey.pgm " + kLens + "--output " + s + "out." + extension);
        EXPECT_EQ(o.status, 0) << extension << ": " << o.output;
        EXPECT_TRUE(exists(s + "out." + extension)) << extension;
    }
}

TEST(LenshostOutputs, RefusesOutputsThatCannotBeWrittenBeforeRendering) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(mkdir((scratch.path + "/folder.png").c_str(), 0755), 0);
    const struct {
        std::string output;
        std::string message;
    } kCases[] = {
        {scratch.path + "/missing/out.png", "the folder " + scratch.path + "/missing does not exist"},
        {scratch.path + "/folder.png", "it is a folder"},
        // The hint lists every extension taken that a rendered frame can be written as: no PBM.
        {scratch.path + "/out.xpng", "unknown output extension \"xpng\" (use png, jpg, jpeg, tif, tiff, pgm, ppm, dpx, "
                                     "cin, sgi, iris, rgba, rgb, bw, tga or targa)"},
        {scratch.path + "/out.pbm", "the PBM writer takes no RGBA or RGB picture of any depth"},
    };
    for (const auto& c : kCases) {
        // The failing knob would make the render fail: a refusal comes before it.
        const Outcome o = lenshost("--chart grid --size 16x16 " + kLens + "--output " + c.output);
        EXPECT_NE(o.status, 0) << c.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << c.output << ": " << o.output;
        EXPECT_EQ(o.output.find("frame"), std::string::npos) << o.output;
    }
    if (geteuid() != 0) { // the superuser writes anywhere
        const std::string locked = scratch.path + "/locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
        const Outcome o = lenshost("--chart grid --size 16x16 " + kLens + "--output " + locked + "/out.png");
        EXPECT_NE(o.output.find("is not writable"), std::string::npos) << o.output;
    }
}

// A frame the output's writer cannot hold, and a --save-input name the host's writer does not take, are refused
// before the worlds are made, naming the user's file and the limit; the temporary file's name is never shown.
TEST(LenshostOutputs, RefusesSizesAndNamesBeforeRenderingInTheUsersWords) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const struct {
        const char* arguments;
        const char* file;
        const char* message; // follows "cannot write <file>: "
    } kCases[] = {
        {"--size 65536x1 --output", "wide.tga", "the TGA writer takes frames up to 65535 pixels wide, and this "
                                                "frame is 65536x1 pixels"},
        {"--size 1x65536 --output", "tall.sgi", "the SGI writer takes frames up to 65535 pixels high"},
        {"--size 65501x1 --output", "wide.jpg", "the JPEG writer takes frames up to 65500 pixels wide"},
        {"--size 1000001x1 --output", "wide.png", "the PNG writer takes frames up to 1000000 pixels wide"},
        {"--size 8x8 --save-input", "keep.tif", "the host's own writer takes .png, .ppm and .pgm names only"},
        {"--size 1x1000001 --save-input", "tall.png", "the host's PNG writer takes pictures up to 1000000 pixels "
                                                      "wide and 1000000 high, and this one is 1x1000001 pixels"},
    };
    for (const auto& c : kCases) {
        const std::string file = scratch.path + "/" + c.file;
        // Two frames would print progress lines: none may appear.
        const Outcome o = lenshost("--chart grid --frames 2 " + kLens + c.arguments + " " + file);
        EXPECT_EQ(o.status, 64) << c.file << ": " << o.output;
        EXPECT_NE(o.output.find("cannot write " + file + ": " + c.message), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find("frame 1/2"), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find("lenshost-"), std::string::npos) << o.output;
    }
    EXPECT_EQ(capture("ls -A " + scratch.path), "");
    // The sides a writer does take still render.
    const Outcome taken = lenshost("--quiet --chart grid --size 65535x1 " + kLens + "--output " + scratch.path +
                                   "/widest.tga");
    EXPECT_EQ(taken.status, 0) << taken.output;
}

// Two writes aimed at one file are a bad command line, as `cp a a` and `sort -o a -o b` refuse theirs: the same
// file however it is named (a link, another hard link, a roundabout path), or a second name for one option, which
// would leave the first unwritten. Nothing is rendered or written.
TEST(LenshostOutputs, TwoWritesAimedAtOneFileAreRefused) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const struct {
        const char* setup; // a shell command run in the folder first
        std::string arguments;
        std::string message; // after "lenshost: "
    } kCases[] = {
        {"echo old > x.png", "--save-input x.png --output x.png",
         "--save-input x.png and --output x.png are the same file"},
        {":", "--save-input x.png --output x.png", "--save-input x.png and --output x.png are the same file"},
        {"mkdir sub", "--save-input sub/../x.png --output ./x.png",
         "--save-input sub/../x.png and --output ./x.png are the same file"},
        {"echo old > real.png && ln -s real.png link.png", "--save-input real.png --output link.png",
         "--save-input real.png and --output link.png are the same file"},
        {"echo old > real.png && ln real.png hard.png", "--save-input hard.png --output real.png",
         "--save-input hard.png and --output real.png are the same file"},
        {":", "--output a.png --output b.png", "multiple output files specified: --output a.png and --output b.png"},
        {":", "--save-input a.png --save-input a.png",
         "multiple output files specified: --save-input a.png and --save-input a.png"},
    };
    for (const auto& c : kCases) {
        ASSERT_EQ(std::system(("rm -rf " + s + "* && cd " + s + " && " + c.setup).c_str()), 0);
        const std::string before = capture("cd " + s + " && ls -lAi --time-style=+ && cat *.png");
        const Outcome o = runCommand("cd " + s + " && " + LENSHOST + " --module " + TERVO_LENS_MODULE +
                                     " --chart grid --size 16x16 " + kLens + c.arguments);
        EXPECT_EQ(o.status, 64) << c.arguments << ": " << o.output;
        EXPECT_EQ(o.output.substr(0, o.output.find('\n')), "lenshost: " + c.message) << c.arguments;
        EXPECT_EQ(capture("cd " + s + " && ls -lAi --time-style=+ && cat *.png"), before) << c.arguments;
    }
    // Two names for two files are both written.
    ASSERT_EQ(std::system(("rm -rf " + s + "*").c_str()), 0);
    const Outcome two = lenshost("--quiet --chart grid --size 16x16 " + kLens + "--save-input " + s + "in.png " +
                                 "--output " + s + "out.png");
    EXPECT_EQ(two.status, 0) << two.output;
    EXPECT_EQ(capture("ls -A " + s), "in.png\nout.png\n");
}

// A write that fails part way (here at the file-size limit) leaves the old file and says why.
TEST(LenshostOutputs, AFailedWriteKeepsTheOldFile) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string path = scratch.path + "/big.tif";
    putFile(path, "old");
    const Outcome o = runCommand("ulimit -f 64; " + std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE +
                                 " --verbose --chart smooth --size 256x256 --depth 16 " + kLens + "--output " + path);
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("cannot write " + path + ": the file is larger than this system allows"),
              std::string::npos)
        << o.output;
    // The library's trace names the file it wrote, said as the user's own.
    const size_t code = o.output.find("code 36: ");
    ASSERT_NE(code, std::string::npos) << o.output;
    const std::string line = o.output.substr(code, o.output.find('\n', code) - code);
    EXPECT_NE(line.find(path), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("lenshost-"), std::string::npos) << o.output;
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(capture("ls -A " + scratch.path), "big.tif\n");
}

// A name as long as a folder holds is written: its temporary name, longer by its marker, is cut to fit.
TEST(LenshostOutputs, WritesTheLongestNamesAFolderHolds) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const size_t length : {size_t(200), size_t(NAME_MAX)}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        const Outcome o = lenshost("--quiet --chart grid --size 16x16 " + kLens + "--output " + scratch.path + "/" +
                                   name);
        EXPECT_EQ(o.status, 0) << length << ": " << o.output;
        EXPECT_EQ(contents(scratch.path + "/" + name).substr(0, 4), "\x89PNG") << length;
        EXPECT_EQ(capture("ls -A " + scratch.path), name + "\n") << length;
        std::remove((scratch.path + "/" + name).c_str());
    }
    // One byte more is the name's fault, said of the name wherever it lies, never of its folder.
    const std::string tooLong = std::string(NAME_MAX - 3, 'n') + ".png";
    for (const std::string& folder : {scratch.path + "/", std::string()}) {
        const Outcome o = runCommand("cd " + scratch.path + " && " + LENSHOST + " --module " + TERVO_LENS_MODULE +
                                     " --quiet --chart grid --size 16x16 " + kLens + "--output " + folder + tooLong);
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_EQ(o.output, "lenshost: cannot write " + folder + tooLong + ": " + std::strerror(ENAMETOOLONG) + "\n");
    }
    EXPECT_EQ(capture("ls -A " + scratch.path), "");
}

// A temporary file that is never committed is removed, by its owner or by an interrupt, and the final name
// only ever holds a whole file.
TEST(LenshostOutputs, TemporaryFilesGoOnInterruptAndFailure) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string path = scratch.path + "/out.tif";
    putFile(path, "old");
    {
        hostsim::ReplacingFile file;
        std::string error;
        ASSERT_TRUE(file.open(path, &error)) << error;
        EXPECT_NE(file.temporaryPath().find(".tif"), std::string::npos);
        putFile(file.temporaryPath(), "half a pict");
    }
    EXPECT_EQ(contents(path), "old");
    std::string said;
    const int status = childStatus(
        [&](std::string* text) {
            hostsim::ReplacingFile::removeOnInterrupt("test");
            hostsim::ReplacingFile file;
            if (!file.open(path, text)) return false;
            putFile(file.temporaryPath(), "half a pict");
            raise(SIGTERM);
            return *text = "outlived SIGTERM", false;
        },
        &said);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << ": " << said;
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(capture("ls -A " + scratch.path), "out.tif\n");

    hostsim::ReplacingFile file;
    std::string error;
    ASSERT_TRUE(chmod(path.c_str(), 0640) == 0);
    ASSERT_TRUE(file.open(path, &error)) << error;
    putFile(file.temporaryPath(), "new");
    ASSERT_TRUE(file.commit(&error)) << error;
    EXPECT_EQ(contents(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file's permissions stay
}

// Out of memory is a message and exit code 3, never an abort, and no output file.
TEST(LenshostOutputs, EndsCleanlyWhenMemoryRunsOut) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string output = scratch.path + "/big.tif";
    const Outcome o = runCommand("ulimit -v 1500000; " + std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE +
                                 " --chart smooth --size 16000x16000 --depth 32 " + kLens + "--output " + output);
    EXPECT_EQ(o.status, 3) << o.output;
    EXPECT_NE(o.output.find("not enough memory for a 16000x16000 float world"), std::string::npos) << o.output;
    EXPECT_FALSE(exists(output));
    EXPECT_EQ(capture("ls -A " + scratch.path), "");
}

// The worlds are made once per thread and reused: six frames take no more memory than one.
TEST(LenshostOutputs, MemoryStaysFlatOverFrames) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers' quarantine keeps released blocks";
    auto peakKiB = [](const std::string& frames) {
        const pid_t child = fork();
        if (child == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1), dup2(devnull, 2);
            execl(LENSHOST, LENSHOST, "--module", TERVO_LENS_MODULE, "--chart", "smooth", "--size", "1024x1024",
                  "--depth", "32", "--set", "Type=1-Parameter", "--set", "RadialK1=-0.05", "--set",
                  "FilmBackWidth=36", "--set", "FilmBackHeight=36", "--set", "Size mode=Comp size", "--frames",
                  frames.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1L;
        return long(usage.ru_maxrss);
    };
    const long one = peakKiB("1"), six = peakKiB("6");
    ASSERT_GT(one, 0);
    ASSERT_GT(six, 0);
    // A 1024x1024 float world is 16 MiB; each frame prepared afresh would add two.
    EXPECT_LT(six, one + 4 * 1024) << one << " KiB for one frame, " << six << " for six";
}

TEST(LenshostOutputs, HelpListVersionAndCommandLineMessages) {
    const Outcome help = lenshost("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"--input", "--output", "--frames", "--threads", "--fail", "--downsample", "--pad",
                             "--quiet", "--verbose", "--list", "checkout-layer-pixels", "handle-new", "Exit status",
                             "\"FocalDistance\"", "\"Size mode\""})
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    EXPECT_EQ(lenshost("-h").output, help.output);
    const Outcome version = lenshost("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "tervo Lens 1.0.0 build 5681\n");

    ScratchDirectory scratch;
    const std::string output = scratch.path + "/never.png";
    const Outcome list = lenshost("--list --output " + output);
    EXPECT_EQ(list.status, 0) << list.output;
    for (const char* line : {"\"FocalDistance\"    number   default 25             from 0.001 to 1e+07",
                             "\"ImageCentreX\"     number   default 0.5            from -10 to 10",
                             "\"FilmBackWidth\"    number   default 0              from 1.1754944e-38 to 3.4028235e+38 "
                             "(the default is outside the range: a lens with distortion needs it set; "
                             "\"No distortion\" renders at any value)",
                             "\"Type\"             menu     default \"No distortion\" items 1 \"No distortion\", 2",
                             "\"Footage width\"    integer  default 1              from 1 to 2147483647"})
        EXPECT_NE(list.output.find(line), std::string::npos) << line << "\n" << list.output;
    EXPECT_FALSE(exists(output)); // --list renders nothing
    EXPECT_EQ(list.output.find("to 1e+07 (the default"), std::string::npos) << list.output; // defaults in range

    const struct {
        std::string arguments;
        int status;
        const char* message;
    } kCases[] = {
        {"--frobnicate", 64, "unknown option \"--frobnicate\""},
        {"--output --list", 64, "--output needs a value, not the option --list"},
        {"--pad 1048580", 64, "a multiple of 4 from 0 to 1048576"},
        {"--input x.png --size 10x10", 64, "--size makes a chart and cannot be used with --input"},
        {"--set FilmBackWidth=0", 64, "from 1.1754944e-38 to 3.4028235e+38"},
        {"--set FocalDistance=0.0001", 64, "is not a number from 0.001 to"},
        {"--chart grid --size 8x8 --quiet --set FocalDistance=0.001 --set FilmBackWidth=1.1754944e-38 "
         "--set FilmBackHeight=1 --set \"Size mode=Comp size\"",
         0, ""},
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost(c.arguments);
        EXPECT_EQ(o.status, c.status) << c.arguments << ": " << o.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << c.arguments << ": " << o.output;
    }
    // An empty value is no value: never the chart in place of a file, nor a run that writes nothing.
    for (const char* option : {"--module", "--chart", "--input", "--size", "--depth", "--set", "--downsample",
                               "--origin", "--pad", "--frames", "--threads", "--fail", "--output", "--save-input"}) {
        const Outcome o = lenshost(std::string("--chart grid --size 8x8 ") + kLens + option + " ''");
        EXPECT_EQ(o.status, 64) << option << ": " << o.output;
        EXPECT_NE(o.output.find(std::string(option) + " needs a value, not an empty one"), std::string::npos)
            << option << ": " << o.output;
    }
}

// What --help says of depths holds: a 10-bit file's white is the 16-bit world's (1023 reads as 65535); --save-input
// keeps 16 bits in a PPM, while --output writes PPM at 8 bits.
TEST(LenshostOutputs, WhatTheHelpSaysOfDepthsHolds) {
    const Outcome help = lenshost("--help");
    EXPECT_NE(help.output.find("(10-bit files as 16, code 1023 as 65535; 1-bit files as 8)"), std::string::npos)
        << help.output;
    EXPECT_EQ(help.output.find("12-bit"), std::string::npos) << help.output; // 12-bit DPX and TIFF are refused
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 4x2 xc:white -type TrueColor -depth 10 " + s + "white.dpx").c_str()),
              0);
    const Outcome o = lenshost("--quiet --input " + s + "white.dpx " + kLens + "--save-input " + s +
                               "world.ppm --output " + s + "out.ppm");
    ASSERT_EQ(o.status, 0) << o.output;
    int32_t width = 0, height = 0, maxval = 0;
    ASSERT_TRUE(checker::readNetpbmHeader(s + "world.ppm", &width, &height, &maxval));
    EXPECT_EQ(maxval, 65535);
    hostsim::Picture world;
    std::string error;
    ASSERT_TRUE(checker::readPicture(s + "world.ppm", &world, &error)) << error;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(world.channel(0, 0, c), 1.0f) << c;
    ASSERT_TRUE(checker::readNetpbmHeader(s + "out.ppm", &width, &height, &maxval));
    EXPECT_EQ(maxval, 255);
}

// A float world's values outside 0 to 1 (the coords chart's coordinates) are clamped in a file of integer samples:
// lenshost says how many pixels were, and which extensions keep floats, and still writes the file. A float file, or
// a float world whose values fit, gives no warning.
TEST(LenshostOutputs, ValuesAnIntegerFileClampsAreTold) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const std::string kept = "(a float file keeps them: tif, tiff or dpx)";
    const struct {
        const char* arguments;
        const char* file;
        const char* warning; // nullptr: none
    } kCases[] = {
        {"--chart coords --size 8x4 --output ", "out.png", "of 32 pixels hold values outside 0 to 1, clamped"},
        {"--chart coords --size 8x4 --output ", "out.jpg", "of 32 pixels hold values outside 0 to 1, clamped"},
        {"--chart coords --size 8x4 --output ", "out.cin", "of 32 pixels hold values outside 0 to 1, clamped"},
        {"--chart coords --size 8x4 --save-input ", "in.png", "31 of 32 pixels hold values outside 0 to 1"},
        {"--chart coords --size 8x4 --output ", "out.tif", nullptr},
        {"--chart coords --size 8x4 --output ", "out.dpx", nullptr},
        {"--chart grid --size 8x4 --depth 32 --output ", "grid.png", nullptr},
        {"--chart coords --size 1x1 --save-input ", "one.png", nullptr}, // its one centre is (0.5, 0.5)
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost("--quiet " + kLens + c.arguments + s + c.file);
        EXPECT_EQ(o.status, 0) << c.file << ": " << o.output;
        EXPECT_TRUE(exists(s + c.file)) << c.file;
        const size_t warned = o.output.find("lenshost: warning: " + s + c.file + ": ");
        if (c.warning) {
            EXPECT_NE(warned, std::string::npos) << c.file << ": " << o.output;
            EXPECT_NE(o.output.find(c.warning), std::string::npos) << c.file << ": " << o.output;
            EXPECT_NE(o.output.find(kept), std::string::npos) << c.file << ": " << o.output;
        } else {
            EXPECT_EQ(o.output.find("warning"), std::string::npos) << c.file << ": " << o.output;
        }
    }
}

TEST(LenshostOutputs, FileProblemsInWordsAndReaderWarnings) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(std::system(("oiiotool --pattern checker 64x48 3 -d uint12 -o " + s + "p12.dpx >/dev/null 2>&1 && "
                           "convert-im6.q16 -size 64x48 xc:orange -colorspace CMYK " + s + "cmyk.jpg && "
                           "convert-im6.q16 -size 320x240 plasma:fractal " + s + "full.png && "
                           "head -c 20000 " + s + "full.png > " + s + "cut.png && "
                           "convert-im6.q16 -size 320x240 plasma:fractal -quality 90 " + s + "full.jpg && "
                           "head -c 6000 " + s + "full.jpg > " + s + "cut.jpg")
                              .c_str()),
              0);
    // A 10-bit DPX file of filled method B, which the reader refuses for its packing, not its bit size.
    ASSERT_EQ(std::system(("oiiotool --pattern checker 64x48 3 -d uint10 -o " + s + "p10.dpx >/dev/null 2>&1").c_str()),
              0);
    std::string methodB = contents(s + "p10.dpx");
    ASSERT_GT(methodB.size(), 806u);
    const bool bigEndian = methodB.compare(0, 4, "SDPX") == 0;
    methodB[804] = bigEndian ? 0 : 2, methodB[805] = bigEndian ? 2 : 0;
    putFile(s + "p10b.dpx", methodB);
    const struct {
        const char* plate;
        int status;
        const char* message;
    } kCases[] = {
        {"p12.dpx", 1, "DPX files of 12 bits per sample are not supported"},
        {"p10b.dpx", 1, "p10b.dpx: 10-bit DPX files of filled method B are not supported (method A is)"},
        {"cmyk.jpg", 1, "CMYK and YCCK JPEG files are not supported"},
        {"cut.png", 1, "cut.png: the file is truncated"},
        {"cut.jpg", 1, "cut.jpg: the file is truncated"},
        {"nothing.png", 1, "nothing.png: no such file"},
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost("--quiet --input " + s + c.plate + " " + kLens);
        EXPECT_EQ(o.status, c.status) << c.plate << ": " << o.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << c.plate << ": " << o.output;
    }
    // --verbose adds the image library's trace.
    const Outcome verbose = lenshost("--verbose --input " + s + "p12.dpx " + kLens);
    EXPECT_NE(verbose.output.find("image library trace"), std::string::npos) << verbose.output;
}

TEST(LenshostOutputs, ProgressForSeveralFramesUnlessQuiet) {
    const std::string run = "--chart grid --size 32x24 " + kLens + "--frames 3";
    const Outcome shown = lenshost(run);
    EXPECT_EQ(shown.status, 0) << shown.output;
    for (const char* line : {"frame 1/3 (time 0) rendered in", "frame 3/3", "3 frames in", "ms per frame"})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
    EXPECT_EQ(lenshost(run + " --quiet").output, "");

    // A long run prints the first and last frame's lines and about one a second between, on any number of threads.
    for (const char* threads : {"1", "3"}) {
        const Outcome many = lenshost("--chart grid --size 1x1 " + kLens + "--frames 100000 --threads " + threads);
        EXPECT_EQ(many.status, 0) << many.output;
        int lines = 0;
        for (size_t at = many.output.find("lenshost: frame "); at != std::string::npos;
             at = many.output.find("lenshost: frame ", at + 1))
            ++lines;
        const size_t summary = many.output.find("100000 frames in ");
        ASSERT_NE(summary, std::string::npos) << many.output;
        const double seconds = std::atof(many.output.c_str() + summary + 17);
        EXPECT_LE(lines, 3 + int(seconds)) << threads << " threads: " << many.output.substr(0, 2000);
        for (const char* line : {"frame 1/100000 (time ", "frame 100000/100000"})
            EXPECT_NE(many.output.find(line), std::string::npos) << line;
    }
}

// Under "Footage size" a footage of 1x1 shrinks the lens to a dot, which only a lens that distorts shows.
TEST(LenshostOutputs, WarnsOfAOneByOneFootageOnlyWhereTheLensDistorts) {
    const std::string warning = "\"Size mode\" is \"Footage size\" with a footage size of 1x1";
    const struct {
        const char* arguments;
        bool warned;
    } kCases[] = {
        {"", false}, // "No distortion", the default
        {"--set \"Type=Distortion Map\"", false},
        {"--set Type=1-Parameter", true},
        {"--set Type=Anamorphic --set \"Footage width=48\" --set \"Footage height=32\"", false},
        {"--set Type=Anamorphic --set \"Size mode=Comp size\"", false},
        {"--set Type=Anamorphic", true},
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost("--quiet --chart grid --size 48x32 --set FilmBackWidth=36 --set FilmBackHeight=24 " +
                                   std::string(c.arguments));
        EXPECT_EQ(o.status, 0) << c.arguments << ": " << o.output;
        EXPECT_EQ(o.output.find(warning) != std::string::npos, c.warned) << c.arguments << ": " << o.output;
    }
}

// Under "Footage size" one scale serves both axes: a layer padded by another ratio across than down is warned of,
// however slightly they differ, and the render goes on.
TEST(LenshostOutputs, WarnsOfFootageRatiosThatDifferAcrossAndDown) {
    const std::string warning = "\"Size mode\" is \"Footage size\" with a footage size of 1920x1080 on a ";
    const std::string footage = "--set \"Footage width=1920\" --set \"Footage height=1080\" ";
    const struct {
        const char* arguments;
        const char* warned; // the rest of the warning, or nullptr
    } kCases[] = {
        {"--size 2160x1216 --set Type=1-Parameter",
         "2160x1216 layer, 1.125 times it across and 1.12593 times down: the lens takes one scale for both axes, the "
         "mean, and misses along each"},
        {"--size 2120x1280 --set Type=Anamorphic", "2120x1280 layer, 1.10417 times it across and 1.18519 times down"},
        {"--size 2112x1188 --set Type=1-Parameter", nullptr},  // 1.1 both ways
        {"--size 1920x1080 --set Type=2-Parameter", nullptr},  // the footage's own size
        {"--size 2160x1216 --set Type=1-Parameter --set \"Size mode=Comp size\"", nullptr},
        {"--size 2160x1216", nullptr}, // "No distortion": the footage size changes nothing
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost("--quiet --chart grid --downsample 1/16 --set FilmBackWidth=36 "
                                   "--set FilmBackHeight=20.25 --set RadialK1=0.05 --set CXX=0.05 " +
                                   footage + c.arguments);
        EXPECT_EQ(o.status, 0) << c.arguments << ": " << o.output;
        EXPECT_EQ(o.output.find(warning) != std::string::npos, c.warned != nullptr) << c.arguments << ": " << o.output;
        if (c.warned) {
            EXPECT_NE(o.output.find(warning + c.warned), std::string::npos) << o.output;
        }
    }
}

// A lens coefficient set under a type that does not use it changes nothing: lenshost names it and the types that
// use it, and renders on. An OpenCV calibration's k1 and k2 set without its Type render "No distortion".
TEST(LenshostOutputs, WarnsOfACoefficientTheTypeDoesNotUse) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const struct {
        const char* type;
        const char* own;   // the type's own coefficients, so that the lens moves pixels where it has any
        const char* stray; // set, then left out: the two renders must be the same
        const char* warning;
    } kCases[] = {
        {"No distortion", "", "--set RadialK1=-0.12 --set RadialK2=0.03",
         "RadialK1 and RadialK2 are set, but \"Type\" is \"No distortion\", which uses no lens coefficient: they "
         "change nothing (1-Parameter, 2-Parameter and 1-Parameter Inv use RadialK1; 2-Parameter uses RadialK2)"},
        {"Distortion Map", "", "--set CYY=0.1",
         "CYY is set, but \"Type\" is \"Distortion Map\", which uses no lens coefficient: it changes nothing "
         "(Anamorphic uses CYY)"},
        {"1-Parameter", "--set RadialK1=-0.05", "--set RadialK2=0.03",
         "RadialK2 is set, but \"Type\" is \"1-Parameter\", which uses only RadialK1: it changes nothing "
         "(2-Parameter uses RadialK2)"},
        {"1-Parameter Inv", "--set RadialK1=-0.05", "--set CXX=0.1 --set RadialK2=-0.1",
         "RadialK2 and CXX are set, but \"Type\" is \"1-Parameter Inv\", which uses only RadialK1: they change "
         "nothing (2-Parameter uses RadialK2; Anamorphic uses CXX)"},
        {"Anamorphic", "--set CXX=0.05 --set CYY=-0.05", "--set RadialK1=0.1",
         "RadialK1 is set, but \"Type\" is \"Anamorphic\", which uses only CXX, CXY, CYX and CYY: it changes "
         "nothing (1-Parameter, 2-Parameter and 1-Parameter Inv use RadialK1)"},
        {"2-Parameter", "--set RadialK1=-0.05 --set RadialK2=0.02", "--set CXY=0", ""}, // 0 is not set
    };
    for (const auto& c : kCases) {
        const std::string lens = "--quiet --chart grid --size 48x32 --set FilmBackWidth=36 --set FilmBackHeight=24 "
                                 "--set \"Size mode=Comp size\" --set \"Type=" + std::string(c.type) + "\" " + c.own;
        const Outcome with = lenshost(lens + " " + c.stray + " --output " + scratch.path + "/with.png");
        const Outcome without = lenshost(lens + " --output " + scratch.path + "/without.png");
        EXPECT_EQ(with.status, 0) << c.type << ": " << with.output;
        if (*c.warning)
            EXPECT_NE(with.output.find("lenshost: warning: " + std::string(c.warning) + "\n"), std::string::npos)
                << c.type << ": " << with.output;
        else
            EXPECT_EQ(with.output.find("warning"), std::string::npos) << c.type << ": " << with.output;
        EXPECT_EQ(without.output.find("warning"), std::string::npos) << c.type << ": " << without.output;
        EXPECT_EQ(contents(scratch.path + "/with.png"), contents(scratch.path + "/without.png")) << c.type;
    }
}

// make demo renders a 16:9 chart: its film back must have the chart's aspect, or the lens is stretched.
TEST(LenshostOutputs, TheDemoFilmBackHasTheChartsAspect) {
    const std::string commands = capture("make -s -n -C " TERVO_SOURCE_DIR " demo");
    auto number = [&](const std::string& after) {
        const size_t at = commands.find(after);
        return at == std::string::npos ? 0.0 : std::atof(commands.c_str() + at + after.size());
    };
    const size_t size = commands.find("--size ");
    ASSERT_NE(size, std::string::npos) << commands;
    const double width = std::atof(commands.c_str() + size + 7);
    const double height = std::atof(commands.c_str() + commands.find('x', size) + 1);
    ASSERT_GT(number("FilmBackHeight="), 0) << commands;
    EXPECT_NEAR(number("FilmBackWidth=") / number("FilmBackHeight="), width / height, 1e-9) << commands;
}
