// lenshost with the smallest netpbm plates (recognised from their magic number, however short), with short
// files it cannot recognise, and with grey plates written back out as PGM.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "host/picture_file.h"
#include "tests/host/lenshost_runner.h"
#include "tests/host/picture_reader.h"

namespace {

const std::string kIdentityLens = "--quiet --set Type=1-Parameter --set RadialK1=0 --set FilmBackWidth=36 "
                                  "--set FilmBackHeight=24 --set \"Size mode=Comp size\" ";

TEST(LenshostSmallFiles, OnePixelNetpbmPlatesAreRead) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const struct {
        const char* name;
        std::string bytes;
        float red, green; // the plate pixel as the input world holds it
    } kPlates[] = {
        {"one.ppm", std::string("P6\n1 1\n255\n\x33\x66\x99", 14), 0.2f, 0.4f},
        {"one.pgm", std::string("P5\n1 1\n255\n\x66", 12), 0.4f, 0.4f},
        {"eight.pbm", std::string("P4 1 1\n\x80", 8), 0.0f, 0.0f}, // PBM stores ink: a set bit is black
        {"nine.pbm", std::string("P4\n1\n1\n\x00", 9), 1.0f, 1.0f},
    };
    for (const auto& p : kPlates) {
        const std::string plate = scratch.path + "/" + p.name, world = plate + ".png";
        putFile(plate, p.bytes);
        const Outcome o = lenshost(kIdentityLens + "--input " + plate + " --save-input " + world);
        ASSERT_EQ(o.status, 0) << p.name << ": " << o.output;
        hostsim::Picture picture;
        std::string error;
        ASSERT_TRUE(checker::readPicture(world, &picture, &error)) << error;
        EXPECT_EQ(picture.width * 10 + picture.height, 11) << p.name;
        EXPECT_NEAR(picture.channel(0, 0, 0), p.red, 1e-6f) << p.name;
        EXPECT_NEAR(picture.channel(0, 0, 1), p.green, 1e-6f) << p.name;
    }
}

TEST(LenshostSmallFiles, ShortFilesItCannotRecogniseSayWhy) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } kCases[] = {
        {"five.bin", "hello", "the file is 5 bytes long and begins with no known magic number (and a Targa header "
                              "takes 18 bytes)"},
        {"plain.pbm", "P1\n1 1\n1\n", "plain-text netpbm files (P1, P2, P3) are not supported"},
    };
    for (const auto& c : kCases) {
        const std::string plate = scratch.path + "/" + c.name;
        putFile(plate, c.bytes);
        const Outcome o = lenshost(kIdentityLens + "--input " + plate);
        EXPECT_EQ(o.status, 1) << c.name << ": " << o.output;
        EXPECT_NE(o.output.find("cannot read " + plate + ": " + c.reason), std::string::npos) << o.output;
    }
}

// A grey plate renders grey, and a PGM output takes it as the plate's own levels at every world depth; a colour
// plate or a chart still finds no picture the PGM writer takes.
TEST(LenshostSmallFiles, GreyPlatesGoBackOutAsPgm) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const int kWidth = 32, kHeight = 9;
    std::string levels;
    for (int k = 0; k < kWidth * kHeight; ++k) levels += char(k % 256 == 0 ? 255 : (k * 7) % 256);
    const std::string plate = scratch.path + "/levels.pgm", out = scratch.path + "/out.pgm";
    putFile(plate, "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n" + levels);
    for (const char* depth : {"", "--depth 8 ", "--depth 16 ", "--depth 32 "}) {
        SCOPED_TRACE(depth);
        const Outcome o = lenshost(kIdentityLens + depth + "--input " + plate + " --output " + out);
        ASSERT_EQ(o.status, 0) << o.output;
        const std::string written = contents(out);
        ASSERT_EQ(written.compare(0, 3, "P5\n"), 0);
        ASSERT_GE(written.size(), levels.size());
        const std::string raster = written.substr(written.size() - levels.size());
        // The last column and row are the render's edge, transparent black.
        for (int y = 0; y + 1 < kHeight; ++y)
            for (int x = 0; x + 1 < kWidth; ++x)
                ASSERT_EQ(uint8_t(raster[y * kWidth + x]), uint8_t(levels[y * kWidth + x])) << x << "," << y;
    }
    const std::string colour = scratch.path + "/colour.ppm";
    putFile(colour, "P6\n2 2\n255\n" + std::string(12, '\x40'));
    for (const std::string& input : {"--input " + colour, std::string("--chart grid --size 8x8")}) {
        const Outcome o = lenshost(kIdentityLens + input + " --output " + out);
        EXPECT_EQ(o.status, 64) << input;
        EXPECT_NE(o.output.find("the PGM writer takes no RGBA or RGB picture"), std::string::npos) << o.output;
    }
}

// A pipe, a FIFO or a device has no length to bound a read by: each is refused as no regular file, not read as
// an empty one, and a FIFO without a writer does not hold lenshost up.
TEST(LenshostSmallFiles, InputsThatAreNoRegularFilesSayWhy) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(lenshost(kIdentityLens + "--chart grid --size 8x8 --save-input " + s + "plate.png").status, 0);
    ASSERT_EQ(mkfifo((s + "fifo").c_str(), 0600), 0);
    const struct {
        std::string command, name, kind;
    } kCases[] = {
        {"cat " + s + "plate.png | ", "/dev/stdin", "a pipe"},
        {"", s + "fifo", "a pipe"},
        {"", "/dev/zero", "a device"},
    };
    for (const auto& c : kCases) {
        // A reader that opened the FIFO would wait for a writer: the time limit turns that into a failure.
        const Outcome o = runCommand(c.command + "timeout 60 " + LENSHOST + " --module " + TERVO_LENS_MODULE + " " +
                                     kIdentityLens + "--input " + c.name + " --output " + s + "out.png");
        EXPECT_EQ(o.status, 1) << c.name << ": " << o.output;
        EXPECT_NE(o.output.find("cannot read " + c.name + ": it is " + c.kind + ", and the input must be a regular "
                                "file"),
                  std::string::npos)
            << o.output;
        EXPECT_FALSE(exists(s + "out.png")) << c.name;
    }
}

} // namespace
