// lenshost's plates: damaged files refused rather than rendered, refusals that say why, output depths that follow
// every plate kind, and Cineon and DPX files that other tools read as lenshost meant them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "host/picture_file.h"
#include "tests/host/lenshost_runner.h"
#include "tests/host/picture_reader.h"

namespace {

const std::string kIdentityLens = "--quiet --set Type=1-Parameter --set RadialK1=0 --set FilmBackWidth=36 "
                                  "--set FilmBackHeight=24 --set \"Size mode=Comp size\" ";

// Writes `to` as a copy of `from` changed by `edit`.
void editCopy(const std::string& from, const std::string& to, const std::function<void(std::string&)>& edit) {
    std::string bytes = contents(from);
    ASSERT_FALSE(bytes.empty()) << from;
    edit(bytes);
    putFile(to, bytes);
}

bool make(const std::string& commands) { return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0; }

// The samples of the 4x4 grey TIFF below: 0, 16, .. 240.
std::string greySamples() {
    std::string samples;
    for (int k = 0; k < 16; ++k) samples += char(k * 16);
    return samples;
}

// A 4x4 grey TIFF of one strip, `strip` in `compression` (by default the samples 0, 16, .. 240 as they stand), in
// its photometric interpretation (0: min-is-white, 1: min-is-black), carrying a private tag libtiff does not know
// (65000).
std::string greyTiff(uint32_t photometric, uint32_t compression = 1, const std::string& strip = greySamples()) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = {{256, 3, 4},           {257, 3, 4},           {258, 3, 8},
                             {259, 3, compression}, {262, 3, photometric}, {273, 4, 0},
                             {277, 3, 1},           {278, 3, 4},           {279, 4, uint32_t(strip.size())},
                             {65000, 3, 7}};
    const uint32_t count = sizeof entries / sizeof entries[0], pixels = 8 + 2 + 12 * count + 4;
    std::string b = "II*";
    auto put = [&b](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b += char((v >> (8 * k)) & 0xff);
    };
    b += '\0';
    put(8, 4), put(count, 2);
    for (const Entry& e : entries) put(e.tag, 2), put(e.type, 2), put(1, 4), put(e.tag == 273 ? pixels : e.value, 4);
    put(0, 4);
    return b + strip;
}

// A zlib stream of the grey samples and one byte more, whose check fails: libtiff stops inflating at the rows' end
// and says nothing; the reader's check of the stream refuses it.
std::string deflateFailingItsCheck() {
    const std::string rows = greySamples() + '\x01';
    uLongf size = compressBound(uLong(rows.size()));
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&stream[0]), &size, reinterpret_cast<const Bytef*>(rows.data()),
              uLong(rows.size()), 9);
    stream.resize(size);
    stream.back() = char(stream.back() ^ 1);
    return stream;
}

} // namespace

// A read the file library reports as lost or corrupt data is a failed read, named with the library's words and
// writing nothing; notes that leave the pixels whole are printed and the render goes on.
TEST(LenshostPlates, DamagedDataIsAFailedRead) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_TRUE(make("cd " + s + " && convert-im6.q16 -size 320x240 gradient:red-blue -quality 90 full.jpg && "
                     "convert-im6.q16 -size 64x48 gradient:red-blue -depth 8 -compress RLE packbits.tif && "
                     "convert-im6.q16 -size 64x48 gradient:red-blue -depth 8 -compress JPEG jpeg.tif"));
    editCopy(s + "full.jpg", s + "cut.jpg", [](std::string& b) { b.resize(b.size() / 2); });
    // A restart marker where the file declares none: the decoder loses its place in the entropy-coded data.
    editCopy(s + "full.jpg", s + "marker.jpg", [](std::string& b) { b.insert(b.size() / 2, "\xff\xd0"); });
    editCopy(s + "full.jpg", s + "jfif.jpg", [](std::string& b) { b[11] = 2; }); // JFIF version 2.01
    editCopy(s + "packbits.tif", s + "packbits-damaged.tif", [](std::string& b) {
        for (size_t i = 100; i < 400; ++i) b[i] = char((uint8_t(b[i]) * 7 + 13) & 0xff);
    });
    editCopy(s + "jpeg.tif", s + "jpeg-damaged.tif", [](std::string& b) {
        for (size_t i = 300; i < 400; ++i) b[i] = 0;
    });
    putFile(s + "tag.tif", greyTiff(1));
    putFile(s + "deflate-check.tif", greyTiff(1, 8, deflateFailingItsCheck()));

    const struct {
        const char* plate;
        int status;
        const char* library; // the file library's own words, kept
        const char* reason;
    } kCases[] = {
        {"cut.jpg", 1, "the file library said: Premature end of JPEG file", "cut.jpg: the file is truncated"},
        {"marker.jpg", 1, "the file library said: Corrupt JPEG data", "marker.jpg: the file is damaged"},
        {"packbits-damaged.tif", 1, "to avoid buffer overrun", "packbits-damaged.tif: the file is damaged"},
        {"jpeg-damaged.tif", 1, "the file library said: Corrupt JPEG data", "jpeg-damaged.tif: the file is damaged"},
        // The strip that failed is named, not a source file of the reader's.
        {"deflate-check.tif", 1, "the file library said: Deflate strip 0: incorrect data check\n",
         "deflate-check.tif: the file is damaged"},
        {"jfif.jpg", 0, "warning: " /* path */, "unknown JFIF revision number 2.01"},
        {"tag.tif", 0, "warning: ", "Unknown field with tag 65000"},
    };
    for (const auto& c : kCases) {
        const std::string output = s + c.plate + ".png";
        const Outcome o = lenshost(kIdentityLens + "--input " + s + c.plate + " --output " + output);
        EXPECT_EQ(o.status, c.status) << c.plate << ": " << o.output;
        EXPECT_NE(o.output.find(c.library), std::string::npos) << c.plate << ": " << o.output;
        EXPECT_NE(o.output.find(c.reason), std::string::npos) << c.plate << ": " << o.output;
        EXPECT_EQ(exists(output), c.status == 0) << c.plate;
    }
}

// Each kind of file the readers refuse is named, in place of "damaged" or "not a known format".
TEST(LenshostPlates, RefusedFilesSayWhy) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const std::string im = "convert-im6.q16 -size 64x48 ", colours = im + "gradient:red-blue -depth 8 ";
    const std::string blocks = "convert-im6.q16 -size 64x8 xc:red +antialias -depth 8 -fill blue -draw "
                               "'rectangle 0,0 15,7' ";
    for (const std::string& command : {
             colours + "-compress None strips.tif && tiffcp -t -w 16 -l 16 strips.tif tiled.tif",
             colours + "-colorspace CMYK cmyk.tif",
             colours + "-type Grayscale grey.tga",
             colours + "-depth 10 ten.cin",
             im + "gradient: -colorspace Gray -depth 2 grey2.png",
             im + "gradient: -colorspace Gray -depth 4 grey4.png",
             // pnmtopng writes a palette of the fewest bits that hold the colours.
             blocks + "two.ppm && pnmtopng two.ppm > palette1.png",
             blocks + "-fill lime -draw 'rectangle 16,0 31,7' -fill white -draw 'rectangle 32,0 47,7' four.ppm && "
                      "pnmtopng four.ppm > palette2.png",
             colours + "-colors 16 sixteen.ppm && pnmtopng sixteen.ppm > palette4.png",
             colours + "-compress none plain.ppm",
             colours + "-colorspace Gray -compress none plain.pgm",
             colours + "-monochrome -compress none plain.pbm",
             colours + "-depth 16 deep.ppm",
         })
        ASSERT_TRUE(make("cd " + s + " && " + command)) << command;
    editCopy(s + "ten.cin", s + "float.cin", [](std::string& b) { b[198] = 32; }); // the first channel's bit size
    editCopy(s + "deep.ppm", s + "deep-cut.ppm", [](std::string& b) { b.resize(b.size() - 100); });
    ASSERT_EQ(capture("cd " + s + " && pngcheck -v grey2.png grey4.png palette1.png palette2.png palette4.png | "
                      "grep -c -E '(2|4)-bit grayscale|(1|2|4)-bit palette'"),
              "5\n");

    const std::string pngKinds =
        " PNG files are not supported (grey of 1, 8 and 16 bits, palettes of 8 bits and colour of 8 and 16 bits are)";
    const std::string plainText = "plain-text netpbm files (P1, P2, P3) are not supported (binary P4, P5 and P6 are)";
    const struct {
        const char* plate;
        std::string reason;
    } kCases[] = {
        {"tiled.tif", "tiled TIFF files are not supported (strips are)"},
        {"cmyk.tif", "CMYK TIFF files are not supported (grey and RGB are)"},
        {"float.cin", "Cineon files of 32 bits per sample are not supported (8 and 10 bits are)"},
        {"grey.tga", "grey Targa files are not supported (24 and 32-bit colour are)"},
        {"grey2.png", "2-bit grey" + pngKinds},
        {"grey4.png", "4-bit grey" + pngKinds},
        {"palette1.png", "1-bit palette" + pngKinds},
        {"palette2.png", "2-bit palette" + pngKinds},
        {"palette4.png", "4-bit palette" + pngKinds},
        {"plain.ppm", plainText},
        {"plain.pgm", plainText},
        {"plain.pbm", plainText},
        {"deep-cut.ppm", "the file is truncated"},
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost(kIdentityLens + "--input " + s + c.plate);
        EXPECT_EQ(o.status, 1) << c.plate << ": " << o.output;
        EXPECT_NE(o.output.find("cannot read " + s + c.plate + ": " + c.reason), std::string::npos)
            << c.plate << ": " << o.output;
    }
}

// Without --depth the world takes every plate kind's own depth, and a plate of the output's format gives its
// bit size and channels where the writer takes them, else the nearest depth it does; --depth still chooses.
TEST(LenshostPlates, DepthFollowsEveryPlateKind) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const std::string oiio = "oiiotool --pattern checker:width=4:height=4 40x30 ";
    const std::string im = "convert-im6.q16 -size 40x30 gradient:red-blue ";
    const struct {
        const char* plate;
        std::string make; // the command that writes the plate, given its path
        const char* depth;
        const char* output;
        const char* info;
    } kCases[] = {
        {"grey16.pgm", im + "-colorspace Gray -depth 16", "", "grey16-pgm.tif", "4 channel, uint16 tiff"},
        {"rgb16.ppm", im + "-depth 16", "", "rgb16-ppm.tif", "4 channel, uint16 tiff"},
        {"grey16.png", im + "-colorspace Gray -depth 16", "", "grey16-png.png", "4 channel, uint16 png"},
        {"p16.png", oiio + "3 -d uint16 -o", "", "o16.png", "3 channel, uint16 png"},
        {"p16b.png", oiio + "3 -d uint16 -o", "", "o16.TIF", "4 channel, uint16 tiff"},
        {"p8.png", oiio + "3 -d uint8 -o", "", "o8.Png", "3 channel, uint8 png"},
        {"p16c.png", oiio + "3 -d uint16 -o", "--depth 8", "o8.tif", "4 channel, uint8 tiff"},
        {"grey16.tif", im + "-colorspace Gray -depth 16", "", "grey16-tif.tif", "4 channel, uint16 tiff"},
        {"pf.tif", oiio + "4 -d float -o", "", "of.tif", "4 channel, float tiff"},
        {"pf2.tif", oiio + "4 -d float -o", "", "of.cin", "3 channel, uint10 cineon"},
        {"one.dpx", im + "-monochrome -depth 1", "", "one-out.dpx", "4 channel, uint8 dpx"},
        {"eight.dpx", im + "-depth 8", "", "eight-out.dpx", "3 channel, uint8 dpx"},
        {"p10.dpx", oiio + "3 -d uint10 -o", "", "o10.dpx", "3 channel, uint10 dpx"},
        {"p10b.dpx", oiio + "3 -d uint10 -o", "--depth 16", "o16.dpx", "4 channel, uint16 dpx"},
        {"sixteen.dpx", im + "-depth 16", "", "sixteen-out.dpx", "3 channel, uint16 dpx"},
        {"ten.cin", im + "-depth 10", "", "ten-out.cin", "3 channel, uint10 cineon"},
        {"eight.cin", im + "-depth 8", "", "eight-out.cin", "3 channel, uint8 cineon"},
        {"eight.png", im + "-depth 8", "", "eight.cin", "3 channel, uint10 cineon"},
        {"sixteen.sgi", im + "-depth 16", "", "sixteen-out.sgi", "3 channel, uint16 sgi"},
    };
    std::string info = "oiiotool --info";
    for (const auto& c : kCases) {
        ASSERT_TRUE(make(c.make + " " + s + c.plate)) << c.plate;
        const Outcome o = lenshost(kIdentityLens + "--input " + s + c.plate + " " + c.depth + " --output " + s +
                                   c.output);
        EXPECT_EQ(o.status, 0) << c.plate << " -> " << c.output << ": " << o.output;
        info += " " + s + c.output;
    }
    const std::string text = capture(info);
    for (const auto& c : kCases) {
        const size_t at = text.find("/" + std::string(c.output) + " ");
        const std::string line = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find(c.info), std::string::npos) << c.plate << " -> " << c.output << "\n" << text;
    }

    // Every level of a 16-bit PGM reaches the world, and a maxval under 255 is scaled to the full range.
    putFile(s + "levels.pgm", std::string("P5\n4 1\n65535\n\x80\x01\x12\x34\0\0\0\0", 21));
    putFile(s + "fifteen.ppm", std::string("P6\n4 1\n15\n\x0f\x0f\x0f\x05\x05\x05\0\0\0\0\0\0", 22));
    const struct {
        const char* plate;
        float left, right;
    } kLevels[] = {{"levels.pgm", 0x8001 / 65535.0f, 0x1234 / 65535.0f}, {"fifteen.ppm", 1.0f, 5 / 15.0f}};
    for (const auto& l : kLevels) {
        const std::string world = s + l.plate + ".png";
        const Outcome o = lenshost(kIdentityLens + "--input " + s + l.plate + " --save-input " + world);
        ASSERT_EQ(o.status, 0) << l.plate << ": " << o.output;
        hostsim::Picture picture;
        std::string error;
        ASSERT_TRUE(checker::readPicture(world, &picture, &error)) << error;
        EXPECT_EQ(picture.channel(0, 0, 0), l.left) << l.plate;
        EXPECT_NEAR(picture.channel(1, 0, 0), l.right, 0.5f / (picture.depth == 8 ? 255 : 65535)) << l.plate;
    }
}

// Cineon files are big-endian, as the format is: ImageMagick and OpenImageIO read them, and lenshost's DPX
// files, back as rendered. The writers keep the top bits of 16-bit samples, so a 10-bit file is within one code
// of the render; 8 and 16-bit files are exact. ImageMagick misreads float DPX files (OpenImageIO's own as well),
// so float is left out.
TEST(LenshostPlates, CineonAndDpxFilesEveryPeerReadsAsRendered) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_TRUE(make("convert-im6.q16 -size 40x30 gradient:red-blue -depth 10 " + s + "ten.dpx"));
    const float kTenBits = 1.05f / 1023; // a code, and the peers' own rounding to 16 bits
    const struct {
        const char* output;
        std::string arguments;
        const char* info;
        float tolerance;
    } kCases[] = {
        {"chart.cin", "--chart smooth --size 40x30", "3 channel, uint10 cineon", kTenBits},
        {"chart8.cin", "--chart smooth --size 40x30 --depth 8", "3 channel, uint8 cineon", 1e-6f},
        {"chart8.dpx", "--chart smooth --size 40x30 --depth 8", "4 channel, uint8 dpx", 1e-6f},
        {"chart16.dpx", "--chart smooth --size 40x30 --depth 16", "4 channel, uint16 dpx", 1e-6f},
        {"ten-out.dpx", "--input " + s + "ten.dpx", "3 channel, uint10 dpx", kTenBits},
    };
    // OpenImageIO starts slowly: one run reads every file.
    std::string info = "oiiotool --info", oiio = "oiiotool";
    for (const auto& c : kCases) {
        const std::string output = s + c.output;
        // The same render as a PNG, which keeps 8 and 16-bit worlds as they are.
        for (const std::string& name : {output, output + ".png"}) {
            const Outcome o = lenshost(kIdentityLens + c.arguments + " --output " + name);
            ASSERT_EQ(o.status, 0) << name << ": " << o.output;
        }
        // ImageMagick takes Cineon codes for log values and would convert them: it is told to keep them.
        ASSERT_TRUE(make("convert-im6.q16 " + output + " -set colorspace sRGB -depth 16 " + output + ".magick.png"))
            << c.output << " is refused by ImageMagick";
        info += " " + output;
        oiio += " " + output + " -d uint16 -o " + output + ".oiio.png";
    }
    const std::string text = capture(info);
    ASSERT_TRUE(make(oiio));
    for (const auto& c : kCases) {
        const std::string output = s + c.output;
        EXPECT_NE(text.find(c.output + std::string(" ")), std::string::npos) << text;
        EXPECT_NE(text.find(c.info), std::string::npos) << c.output << "\n" << text;
        if (std::string(c.output).find(".cin") != std::string::npos) {
            EXPECT_EQ(contents(output).substr(0, 4), "\x80\x2a\x5f\xd7") << c.output;
        }
        hostsim::Picture rendered;
        std::string error;
        ASSERT_TRUE(checker::readPicture(output + ".png", &rendered, &error)) << error;
        for (const char* peer : {".magick.png", ".oiio.png"}) {
            hostsim::Picture read;
            ASSERT_TRUE(checker::readPicture(output + peer, &read, &error)) << error;
            ASSERT_EQ(read.width * 1000 + read.height, rendered.width * 1000 + rendered.height) << c.output << peer;
            float worst = 0;
            for (int32_t y = 0; y < read.height; ++y)
                for (int32_t x = 0; x < read.width; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        worst = std::max(worst, std::fabs(read.channel(x, y, ch) - rendered.channel(x, y, ch)));
            EXPECT_LE(worst, c.tolerance) << c.output << peer;
        }
    }
}

// What the README says lenshost does not do, held to: the last column and row of every render are transparent
// (their interpolation neighbourhood reaches outside the plate), a min-is-white grey TIFF reads as maxval - stored, a
// run-length SGI row that ends early reads as zeros, and ImageMagick's 1-bit DPX files read as another picture.
TEST(LenshostPlates, DocumentedLimitsHold) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const Outcome rendered = lenshost(kIdentityLens + "--chart grid --size 40x30 --depth 16 --output " + s + "out.png");
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    hostsim::Picture picture;
    std::string error;
    ASSERT_TRUE(checker::readPicture(s + "out.png", &picture, &error)) << error;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const bool edge = x == picture.width - 1 || y == picture.height - 1;
            ASSERT_EQ(picture.channel(x, y, 3), edge ? 0.0f : 1.0f) << x << "," << y;
        }

    putFile(s + "white.tif", greyTiff(0));
    const Outcome read = lenshost(kIdentityLens + "--input " + s + "white.tif --save-input " + s + "world.png");
    ASSERT_EQ(read.status, 0) << read.output;
    ASSERT_TRUE(checker::readPicture(s + "world.png", &picture, &error)) << error;
    EXPECT_EQ(picture.channel(0, 0, 0), 1.0f);
    EXPECT_EQ(picture.channel(3, 3, 0), 15 / 255.0f);

    // A 4x1 grey SGI row of one packet of two samples, then the end of the row.
    std::string sgi = std::string("\x01\xda\x01\x01\x00\x02\x00\x04\x00\x01\x00\x01", 12);
    sgi += std::string("\0\0\0\0\0\0\0\xff", 8);
    sgi.resize(512, '\0');
    sgi += std::string("\0\0\x02\x08\0\0\0\x04\x82\xc8\x64\0", 12); // row at 520, 4 bytes: 200, 100, end
    putFile(s + "short.sgi", sgi);
    const Outcome shortRow = lenshost(kIdentityLens + "--input " + s + "short.sgi --save-input " + s + "short.pgm");
    ASSERT_EQ(shortRow.status, 0) << shortRow.output;
    EXPECT_EQ(contents(s + "short.pgm"), "P5\n4 1\n255\n\xc8\x64" + std::string(2, '\0'));

    ASSERT_TRUE(make("convert-im6.q16 -size 40x2 pattern:gray50 -monochrome -depth 1 " + s + "one.dpx"));
    const Outcome one = lenshost(kIdentityLens + "--input " + s + "one.dpx --save-input " + s + "one.pgm");
    ASSERT_EQ(one.status, 0) << one.output;
    const std::string magick = capture("convert-im6.q16 " + s + "one.dpx -depth 8 gray:-"),
                      own = contents(s + "one.pgm");
    ASSERT_EQ(magick.size(), 80u);
    ASSERT_GE(own.size(), 80u);
    EXPECT_NE(own.substr(own.size() - 80), magick);
}

// Every maxval of a binary PGM or PPM reaches the world scaled to the full range as ImageMagick reads it: those
// the library's readers take (a PPM maxval up to 255, PGM 255 and 1) by them, the rest by lenshost's own reader.
// Within one code of the world's depth: the two round a sample scaled twice at different points.
TEST(LenshostPlates, NetpbmPlatesOfEveryMaxval) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_TRUE(make("cd " + s + " && convert-im6.q16 -size 40x30 gradient:red-blue -depth 16 rgb.ppm && "
                     "convert-im6.q16 rgb.ppm -colorspace Gray grey.pgm && convert-im6.q16 rgb.ppm -depth 10 "
                     "rgb1023.ppm && convert-im6.q16 grey.pgm -depth 10 grey1023.pgm && pamdepth 100 rgb.ppm > "
                     "rgb100.ppm && pamdepth 100 grey.pgm > grey100.pgm && pamdepth 15 rgb.ppm > rgb15.ppm && "
                     "convert-im6.q16 rgb.ppm -depth 8 rgb255.ppm && pamdepth 255 grey.pgm > grey255.pgm && "
                     "pamdepth 1 grey.pgm > grey1.pgm"));
    const struct {
        const char* plate;
        int depth; // of the world the plate gives
    } kCases[] = {{"rgb.ppm", 16},   {"grey.pgm", 16},   {"rgb1023.ppm", 16}, {"grey1023.pgm", 16},
                  {"rgb100.ppm", 8}, {"grey100.pgm", 8}, {"rgb15.ppm", 8},    {"rgb255.ppm", 8},
                  {"grey255.pgm", 8}, {"grey1.pgm", 8}};
    for (const auto& c : kCases) {
        const std::string world = s + c.plate + ".world.ppm";
        const Outcome o = lenshost(kIdentityLens + "--input " + s + c.plate + " --save-input " + world);
        ASSERT_EQ(o.status, 0) << c.plate << ": " << o.output;
        const std::string depth = c.depth == 8 ? "8" : "16";
        const std::string header = std::string("P6\n40 30\n") + (c.depth == 8 ? "255\n" : "65535\n");
        EXPECT_EQ(contents(world).substr(0, header.size()), header) << c.plate;
        const std::string ours = capture("convert-im6.q16 " + world + " -depth " + depth + " rgb:-");
        const std::string theirs = capture("convert-im6.q16 " + s + c.plate + " -depth " + depth + " rgb:-");
        ASSERT_EQ(ours.size(), size_t(40 * 30 * 3 * c.depth / 8)) << c.plate;
        ASSERT_EQ(theirs.size(), ours.size()) << c.plate;
        int worst = 0;
        for (size_t k = 0; k < ours.size(); k += c.depth / 8) {
            const auto at = [&k, &c](const std::string& b) {
                return c.depth == 8 ? int(uint8_t(b[k])) : int(uint8_t(b[k])) << 8 | int(uint8_t(b[k + 1]));
            };
            worst = std::max(worst, std::abs(at(ours) - at(theirs)));
        }
        EXPECT_LE(worst, 1) << c.plate;
    }
}
