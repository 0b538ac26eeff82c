// The lenshost program: finds the module through its property list, answers with its exit status whether every
// frame rendered, and refuses what it cannot use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/picture_file.h"
#include "tests/host/lenshost_runner.h"
#include "tests/host/picture_reader.h"


TEST(Lenshost, ExitStatusTellsWhetherEveryFrameRendered) {
    const Outcome about = lenshost("--about");
    EXPECT_EQ(about.status, 0);
    EXPECT_EQ(about.output, "tervo Lens 1.0.0 build 5681\n");

    const Outcome refused = lenshost("--chart smooth --size 32x24 --frames 3 --threads 2 --fail checkout-output:2:7");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("render answered 7"), std::string::npos) << refused.output;

    for (const char* bad : {"--depth 12", "--set Nope=1", "--set Type=7", "--fail print", "--size 0x4", "--pad 3",
                            "--chart coords --depth 8", "--frobnicate"})
        EXPECT_EQ(lenshost(bad).status, 64) << bad;
    EXPECT_EQ(lenshost("--input /nonexistent.png").status, 1);
}

TEST(Lenshost, RendersAPictureThatOtherToolsRead) {
    const std::string path = "/tmp/tervo_lenshost_render.png";
    const Outcome rendered = lenshost("--chart grid --size 64x48 --depth 16 --set Type=1-Parameter --set RadialK1=-0.1 "
                                      "--set FilmBackWidth=36 --set FilmBackHeight=24 --set \"Size mode=Comp size\" "
                                      "--threads 2 --frames 2 --pad 16 --quiet --output " + path);
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    EXPECT_EQ(rendered.output, path + "\n");
    EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
    FILE* identify = popen(("identify-im6.q16 -format '%w %h %z' " + path).c_str(), "r");
    ASSERT_NE(identify, nullptr);
    char line[64] = {};
    EXPECT_NE(fgets(line, sizeof line, identify), nullptr);
    EXPECT_EQ(pclose(identify), 0);
    EXPECT_STREQ(line, "64 48 16");
    std::remove(path.c_str());
}

namespace {

const char kIdentityLens[] = "--set Type=1-Parameter --set RadialK1=0 --set FilmBackWidth=36 --set FilmBackHeight=24 "
                             "--set \"Size mode=Comp size\" ";

} // namespace

TEST(Lenshost, RendersATenBitDpxPlateToFilesOtherToolsRead) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string plate = scratch.path + "/plate.dpx";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 37x23 gradient:red-blue -depth 10 " + plate).c_str()), 0);

    // A 16-bit world keeps its type; a float world goes to the nearest layout the writer takes: RGBA before
    // RGB, float to 16 to 8 bits. The alpha the host adds is kept wherever the file takes it.
    const struct {
        const char* name;
        int depth;
        const char* info;
    } kOutputs[] = {{"out.dpx", 16, "4 channel, uint16 dpx"}, {"out.tif", 16, "4 channel, uint16 tiff"},
                    {"out.png", 16, "4 channel, uint16 png"},  {"f.dpx", 32, "4 channel, float dpx"},
                    {"f.sgi", 32, "4 channel, uint16 sgi"},    {"f.jpg", 32, "3 channel, uint8 jpeg"},
                    {"f.ppm", 32, "3 channel, uint8 pnm"}};
    std::string infoCommand = "oiiotool --info " + plate;
    for (const auto& out : kOutputs) {
        const std::string path = scratch.path + "/" + out.name;
        const Outcome rendered = lenshost("--input " + plate + " --depth " + std::to_string(out.depth) + " " +
                                          kIdentityLens + "--output " + path);
        ASSERT_EQ(rendered.status, 0) << out.name << ": " << rendered.output;
        EXPECT_EQ(rendered.output, path + "\n");
        infoCommand += " " + path;
    }
    // One oiiotool run for every file: it starts slowly.
    const std::string info = capture(infoCommand);
    EXPECT_NE(info.find("37 x   23, 3 channel, uint10 dpx"), std::string::npos) << info;
    for (const auto& out : kOutputs) {
        const size_t at = info.find("/" + std::string(out.name) + " ");
        const std::string line = at == std::string::npos ? "" : info.substr(at, info.find('\n', at) - at);
        EXPECT_NE(line.find(std::string(":   37 x   23, ") + out.info), std::string::npos) << out.name << "\n" << info;
    }

    // The identity lens gives the plate back within a 10-bit code (the outermost column and row are the
    // effect's edge, not the file layer's business).
    for (const char* name : {"out.dpx", "out.tif", "out.png"}) {
        const std::string diff = capture("oiiotool --fail 0.0015 " + plate + " --cut 36x22+0+0 " + scratch.path +
                                         "/" + name + " --ch R,G,B --cut 36x22+0+0 --diff");
        EXPECT_NE(diff.find("\n  0 pixels (0%) over 0.0015"), std::string::npos) << name << "\n" << diff;
    }
}

TEST(Lenshost, RefusesUnreadablePlatesAndUnknownOutputs) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string plate = scratch.path + "/plate.dpx", junk = scratch.path + "/junk.dpx";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 8x6 xc:gray -depth 10 " + plate).c_str()), 0);
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture, only words long enough to be looked at", f);
    std::fclose(f);

    const std::string notDirectory = std::strerror(ENOTDIR);
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } kCases[] = {
        {"--input " + junk, 1, "cannot read " + junk + ": not an image file"},
        {"--input " + scratch.path + "/missing.dpx", 1, "missing.dpx: no such file"},
        // A name ending in a slash names a folder, as open() takes it.
        {"--input " + plate + "/", 1, "cannot read " + plate + "/: " + notDirectory},
        {"--input " + scratch.path + "/", 1, "cannot read " + scratch.path + "/: it is a folder"},
        // The same names as outputs are refused in the same words, before any extension is asked for; a file
        // where a folder should be is not a missing folder.
        {"--input " + plate + " --output " + plate + "/", 1, "cannot write " + plate + "/: " + notDirectory},
        {"--input " + plate + " --output " + scratch.path + "/", 1,
         "cannot write " + scratch.path + "/: it is a folder"},
        {"--input " + plate + " --save-input " + plate + "/", 1, "cannot write " + plate + "/: " + notDirectory},
        {"--input " + plate + " --output " + plate + "/out.png", 1,
         "cannot write " + plate + "/out.png: " + notDirectory},
        {"--input " + plate + " --output " + scratch.path + "/out.xyz", 64, "unknown output extension \"xyz\""},
        {"--input " + plate + " --output " + scratch.path + "/png.d/out", 64, "unknown output extension \"\""},
        {"--chart grid --output " + scratch.path + "/out.pgm", 64, "writer takes no RGBA or RGB"},
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost(std::string(kIdentityLens) + c.arguments);
        EXPECT_EQ(o.status, c.status) << c.arguments << ": " << o.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << c.arguments << ": " << o.output;
    }
    // Nothing is written on a refusal.
    EXPECT_EQ(capture("ls " + scratch.path), "junk.dpx\nplate.dpx\n");
}

TEST(Lenshost, TakesOneBitAndSixteenBitNetpbmPlates) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    // PBM stores ink (a set bit is black); 16-bit PGM is the host's own reader's, the library refusing it.
    // Sized past the 18 bytes that detection looks at.
    const struct {
        const char* name;
        const char* make;
        float grey;
    } kPlates[] = {{"black.pbm", "xc:black", 0.0f}, {"white.pbm", "xc:white", 1.0f},
                   {"grey.pgm", "'xc:#800080008000' -depth 16", 32768 / 65535.0f}};
    for (const auto& p : kPlates) {
        const std::string plate = scratch.path + "/" + p.name, world = plate + ".png";
        ASSERT_EQ(std::system(("convert-im6.q16 -size 16x8 " + std::string(p.make) + " " + plate).c_str()), 0);
        const Outcome o = lenshost("--input " + plate + " --depth 16 " + kIdentityLens + "--save-input " + world);
        ASSERT_EQ(o.status, 0) << p.name << ": " << o.output;
        hostsim::Picture picture;
        std::string error;
        ASSERT_TRUE(checker::readPicture(world, &picture, &error)) << error;
        EXPECT_EQ(picture.width * 100 + picture.height, 1608) << p.name;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(picture.channel(3, 2, c), p.grey, 1e-5f) << p.name;
        EXPECT_EQ(picture.channel(3, 2, 3), 1.0f) << p.name;
    }
}
