// lenshost shows the verdict the library's readers give a refused plate, for every format: the kind refused with
// its reason, truncated, damaged, or not enough memory (exit 3, never 1, wherever the memory runs out). Its own
// netpbm reader takes headers by the library's grammar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/host/lenshost_runner.h"

namespace {

const std::string kIdentityLens = "--quiet --set Type=1-Parameter --set RadialK1=0 --set FilmBackWidth=36 "
                                  "--set FilmBackHeight=24 --set \"Size mode=Comp size\" ";

bool make(const std::string& commands) { return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0; }

TEST(LenshostVerdicts, EachRefusedPlateShowsItsReason) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_TRUE(make("cd " + s + " && convert-im6.q16 -size 32x24 gradient:white-black -depth 8 grey.pgm && "
                     "oiiotool grey.pgm -d uint10 -o g10.dpx && convert-im6.q16 grey.pgm -depth 8 grey.sgi && "
                     "convert-im6.q16 grey.pgm grey.pbm && convert-im6.q16 grey.pgm -type Grayscale grey.tga && "
                     "convert-im6.q16 -size 32x24 plasma:fractal -depth 8 colour.png && pnmtoplainpnm grey.pgm > "
                     "plain.pgm && convert-im6.q16 -size 32x24 xc:red -depth 8 -compress None red.tif"));
    const std::string pbm = contents(s + "grey.pbm"), sgi = contents(s + "grey.sgi");
    const std::string png = contents(s + "colour.png"), tif = contents(s + "red.tif");
    putFile(s + "cut.pbm", pbm.substr(0, pbm.size() - 8));
    putFile(s + "cut.sgi", sgi.substr(0, sgi.size() - 40));
    putFile(s + "cut.png", png.substr(0, png.size() - 30));
    std::string crc = png;
    crc[png.size() / 2] ^= 0x5a;
    putFile(s + "crc.png", crc);
    putFile(s + "head.tif", tif.substr(0, 6));
    // Kinds that detection does not hand to a reader end with the formats that are read.
    const std::string formats = "; lenshost reads PNG, PBM, PGM, PPM, TIFF, JPEG, DPX, CIN, SGI and TGA files";
    const struct {
        const char* plate;
        std::string reason;
    } kCases[] = {
        {"g10.dpx", "10-bit grey level DPX files are not supported (10-bit RGB, RGBA and YUV 4-2-2 are)"},
        {"grey.tga", "grey Targa files are not supported (24 and 32-bit colour are)" + formats},
        {"plain.pgm", "plain-text netpbm files (P1, P2, P3) are not supported (binary P4, P5 and P6 are)" + formats},
        {"cut.pbm", "the file is truncated"},
        {"cut.sgi", "the file is truncated"},
        {"cut.png", "the file is truncated"},
        {"head.tif", "the file is truncated"},
        {"crc.png", "the file is damaged"},
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost(kIdentityLens + "--input " + s + c.plate + " --output " + s + c.plate + ".png");
        EXPECT_EQ(o.status, 1) << c.plate << ": " << o.output;
        // The file library's own words may come first; the reason is the last line.
        const std::string last = "lenshost: cannot read " + s + c.plate + ": " + c.reason + "\n";
        const bool endsWithIt =
            o.output.size() >= last.size() && o.output.compare(o.output.size() - last.size(), last.size(), last) == 0;
        EXPECT_TRUE(endsWithIt) << c.plate << ": " << o.output;
        EXPECT_FALSE(exists(s + c.plate + ".png")) << c.plate;
    }
}

// libjpeg running out of memory while it decodes is memory, not damage, at whatever limit it happens.
TEST(LenshostVerdicts, LibjpegOutOfMemoryIsNotEnoughMemory) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_TRUE(make("convert-im6.q16 -size 6000x6000 xc:gray50 ppm:- | cjpeg -progressive > " + s + "big.jpg"));
    int ranOut = 0;
    for (int limit = 300000; limit <= 440000; limit += 20000) {
        const Outcome o = runCommand("ulimit -v " + std::to_string(limit) + "; " + LENSHOST + " --module " +
                                     TERVO_LENS_MODULE + " " + kIdentityLens + "--input " + s + "big.jpg");
        EXPECT_TRUE(o.status == 0 || o.status == 3) << limit << ": " << o.status << " " << o.output;
        if (o.status == 3) {
            ++ranOut;
            EXPECT_NE(o.output.find("not enough memory"), std::string::npos) << limit << ": " << o.output;
        }
    }
    // The limits span the read's need: a range where none runs out shows nothing.
    EXPECT_GT(ranOut, 0) << "no limit from 300000 to 440000 KiB ran out of memory";
}

// Headers netpbm and the library read are read by lenshost's own reader too: a comment that ends a number, and one
// ended by CR.
TEST(LenshostVerdicts, OwnNetpbmReaderTakesTheLibraryHeaderGrammar) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const std::string samples("\x00\x00\xff\xff\x80\x00\xff\xff", 8);
    putFile(s + "comment.pgm", "P5\n2#c\n2\n65535\n" + samples);
    putFile(s + "cr.pgm", "P5\n#made by hand\r2 2\n65535\n" + samples);
    for (const char* plate : {"comment.pgm", "cr.pgm"}) {
        const std::string world = s + plate + ".world.pgm";
        const Outcome o = lenshost(kIdentityLens + "--input " + s + plate + " --save-input " + world);
        EXPECT_EQ(o.status, 0) << plate << ": " << o.output;
        EXPECT_EQ(capture("pnmtoplainpnm " + world + " | tail -n +4 | tr -s ' \\n' ' '"), "0 65535 32768 65535 ")
            << plate;
    }
}

} // namespace
