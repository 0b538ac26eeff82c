// lenshost tells damage from harmless notes by the file libraries' own codes: stray header bytes render, stray bytes
// where a scan ends and damage under a flood of notes are refused; TIFF samples the reader would misread are refused
// when the plate is probed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/lenshost_runner.h"

namespace {

const std::string kIdentityLens = "--quiet --set Type=1-Parameter --set RadialK1=0 --set FilmBackWidth=36 "
                                  "--set FilmBackHeight=24 --set \"Size mode=Comp size\" ";

bool make(const std::string& commands) { return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0; }

// Offset of the `nth` (from 0) marker `marker` of a JPEG stream, segments skipped by their lengths and scans'
// entropy-coded data byte by byte.
size_t markerAt(const std::string& b, unsigned char marker, int nth = 0) {
    const auto at = [&b](size_t i) { return static_cast<unsigned char>(b[i]); };
    size_t i = 2;
    while (i + 3 < b.size()) {
        if (at(i) != 0xFF || at(i + 1) == 0xFF) {
            ++i;
            continue;
        }
        const unsigned char m = at(i + 1);
        if (m == marker && nth-- == 0) return i;
        i += 2 + size_t(at(i + 2)) * 256 + at(i + 3);
        if (m != 0xDA) continue;
        while (i + 1 < b.size() && !(at(i) == 0xFF && at(i + 1) != 0 && (at(i + 1) < 0xD0 || at(i + 1) > 0xD7))) ++i;
    }
    return b.size() - 2; // the end-of-image marker closes the file
}

std::string inserted(std::string b, size_t at, size_t count, char value) { return b.insert(at, count, value); }

// A classic little-endian TIFF file (ImageMagick's) with `count` private tags libtiff does not know added.
std::string withUnknownTags(std::string b, int count) {
    const auto get = [&b](size_t at, int bytes) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v |= uint32_t(static_cast<unsigned char>(b[at + k])) << (8 * k);
        return v;
    };
    const auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int k = 0; k < bytes; ++k) s += char((v >> (8 * k)) & 0xff);
        return s;
    };
    const uint32_t directory = get(4, 4);
    std::vector<std::string> entries;
    for (uint32_t k = 0; k < get(directory, 2); ++k) entries.push_back(b.substr(directory + 2 + 12 * k, 12));
    for (int k = 0; k < count; ++k) entries.push_back(le(40000 + k, 2) + le(3, 2) + le(1, 4) + le(7, 4));
    std::sort(entries.begin(), entries.end(), [](const std::string& x, const std::string& y) {
        return (uint8_t(x[1]) << 8 | uint8_t(x[0])) < (uint8_t(y[1]) << 8 | uint8_t(y[0]));
    });
    if (b.size() % 2) b += '\0';
    const uint32_t moved = uint32_t(b.size());
    b += le(uint32_t(entries.size()), 2);
    for (const std::string& e : entries) b += e;
    b += le(0, 4);
    b.replace(4, 4, le(moved, 4));
    return b;
}

size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

} // namespace

TEST(LenshostDamage, StrayBytesRenderBeforeTheFirstScanAndAreRefusedWhereAScanEnds) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_TRUE(make("cd " + s + " && oiiotool --pattern noise:type=gaussian:mean=0.5:stddev=0.25:seed=2 64x48 3 "
                     "--blur 5x5 -d uint8 -o noise.ppm && "
                     "convert-im6.q16 noise.ppm -quality 90 magick.jpg && oiiotool noise.ppm -o oiio.jpg && "
                     "cjpeg -progressive noise.ppm > progressive.jpg && cjpeg -restart 1 noise.ppm > restart.jpg"));
    const std::string magick = contents(s + "magick.jpg"), oiio = contents(s + "oiio.jpg");
    const std::string progressive = contents(s + "progressive.jpg"), restart = contents(s + "restart.jpg");
    const size_t restartMarker = restart.find("\xff\xd0", markerAt(restart, 0xDA));
    ASSERT_NE(restartMarker, std::string::npos);
    const std::string stray = " after the picture data: the file is damaged, or was written with padding; re-save "
                              "it to read it";
    const struct {
        const char* plate;
        std::string bytes;
        const char* said; // "" for a plate that renders
    } kCases[] = {
        {"dqt.jpg", inserted(magick, markerAt(magick, 0xDB), 2, 0), ""},
        {"dht.jpg", inserted(oiio, markerAt(oiio, 0xC4), 2, 0), ""},
        {"sos.jpg", inserted(progressive, markerAt(progressive, 0xDA), 1, 0), ""},
        {"eoi.jpg", inserted(magick, markerAt(magick, 0xD9), 16, 0x55), " stray bytes"},
        {"between-scans.jpg", inserted(progressive, markerAt(progressive, 0xDA, 1), 16, 0x55), " stray bytes"},
        {"restart.jpg", inserted(restart, restartMarker, 16, 0x55), " stray bytes"},
    };
    for (const auto& c : kCases) {
        putFile(s + c.plate, c.bytes);
        const std::string output = s + c.plate + ".png";
        const Outcome o = lenshost(kIdentityLens + "--input " + s + c.plate + " --output " + output);
        const bool refused = *c.said != '\0';
        EXPECT_EQ(o.status, refused ? 1 : 0) << c.plate << ": " << o.output;
        EXPECT_EQ(exists(output), !refused) << c.plate;
        if (refused) {
            EXPECT_NE(o.output.find("cannot read " + s + c.plate + ": "), std::string::npos) << o.output;
            EXPECT_NE(o.output.find(c.said + stray), std::string::npos) << c.plate << ": " << o.output;
        } else {
            EXPECT_NE(o.output.find("warning: " + s + c.plate + ": Corrupt JPEG data: "), std::string::npos)
                << c.plate << ": " << o.output;
        }
    }
}

// 1,100 unknown tags make libtiff warn 1,100 times: the damage of zeroed JPEG strip bytes is still refused and
// shown, the tags alone still render, and neither run prints the flood.
TEST(LenshostDamage, AFloodOfNotesHidesNoDamage) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    // Blurred noise stands for a photo; ImageMagick's plasma is not the same from run to run.
    ASSERT_TRUE(make("cd " + s + " && oiiotool --pattern noise:type=gaussian:mean=0.5:stddev=0.25:seed=3 320x240 3 "
                     "--blur 5x5 -d uint8 -o noise.ppm && convert-im6.q16 noise.ppm -compress JPEG strips.tif"));
    const std::string clean = contents(s + "strips.tif");
    std::string zeroed = clean;
    zeroed.replace(zeroed.size() / 2, 40, 40, '\0');
    putFile(s + "tags.tif", withUnknownTags(clean, 1100));
    putFile(s + "damaged-tags.tif", withUnknownTags(zeroed, 1100));

    const Outcome damaged = lenshost(kIdentityLens + "--input " + s + "damaged-tags.tif --output " + s + "d.png");
    EXPECT_EQ(damaged.status, 1) << damaged.output;
    EXPECT_NE(damaged.output.find("cannot read " + s + "damaged-tags.tif: the file is damaged"), std::string::npos)
        << damaged.output;
    EXPECT_NE(damaged.output.find("the file library said: Corrupt JPEG data"), std::string::npos)
        << damaged.output;
    EXPECT_NE(damaged.output.find("more notes not shown"), std::string::npos) << damaged.output;
    EXPECT_LT(lines(damaged.output), 30u) << damaged.output;
    EXPECT_FALSE(exists(s + "d.png"));

    const Outcome tags = lenshost(kIdentityLens + "--input " + s + "tags.tif --output " + s + "t.png");
    EXPECT_EQ(tags.status, 0) << tags.output;
    EXPECT_NE(tags.output.find("Unknown field with tag 40000"), std::string::npos) << tags.output;
    EXPECT_LT(lines(tags.output), 30u) << tags.output;
    EXPECT_TRUE(exists(s + "t.png"));
}

// The TIFF reader takes samples by their size alone: signed, 32-bit integer and 16-bit float samples would be
// misread, so the plate is refused when it is probed, before anything is rendered or written.
TEST(LenshostDamage, TiffSamplesTheReaderWouldMisreadAreRefused) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const std::string pattern = "oiiotool --pattern fill:topleft=0,0.25,0.5:topright=1,0.75,0.5:bottomleft=0,0,0:"
                                "bottomright=1,1,1 32x24 3 ";
    // ImageMagick writes the 16-bit float file and then fails on a predictor tag it cannot set.
    ASSERT_TRUE(make(
        "cd " + s + " && " + pattern + "-d uint32 -o uint32.tif && " + pattern + "-d int16 -o int16.tif && " + pattern +
        "-d int8 -o int8.tif && " + pattern + "-d float -o float.tif && " + pattern + "-d uint16 -o uint16.tif && " +
        pattern +
        "-d uint8 -o plain.ppm && convert-im6.q16 plain.ppm -depth 32 magick32.tif && "
        "(convert-im6.q16 plain.ppm -define quantum:format=floating-point -depth 16 half.tif || test -s half.tif)"));
    const std::string kinds = " TIFF samples are not supported (8 and 16-bit unsigned integer and 32-bit float are)";
    const struct {
        const char* plate;
        std::string reason; // "" for a plate that renders
    } kCases[] = {
        {"uint32.tif", "32-bit integer" + kinds},
        {"magick32.tif", "32-bit integer" + kinds}, // no SampleFormat tag: unsigned integer
        {"int16.tif", "signed integer" + kinds},
        {"int8.tif", "signed integer" + kinds},
        {"half.tif", "16-bit float" + kinds},
        {"float.tif", ""},
        {"uint16.tif", ""},
    };
    for (const auto& c : kCases) {
        const std::string output = s + c.plate + ".png";
        const Outcome o = lenshost(kIdentityLens + "--input " + s + c.plate + " --output " + output);
        EXPECT_EQ(o.status, c.reason.empty() ? 0 : 1) << c.plate << ": " << o.output;
        EXPECT_EQ(exists(output), c.reason.empty()) << c.plate;
        if (!c.reason.empty()) {
            EXPECT_EQ(o.output, "lenshost: cannot read " + s + c.plate + ": " + c.reason + "\n") << c.plate;
        }
    }
}

// A cut TIFF file is named truncated from its layout, not from libtiff's words: strips that reach past the end
// (OpenImageIO writes the directory first), or a directory past the end (ImageMagick writes it last).
TEST(LenshostDamage, CutTiffFilesAreTruncated) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_TRUE(make("cd " + s + " && oiiotool --pattern checker 64x48 3 -d uint8 -o oiio.tif && "
                     "convert-im6.q16 -size 64x48 plasma:fractal -depth 8 -compress LZW magick.tif"));
    for (const char* plate : {"oiio.tif", "magick.tif"}) {
        const std::string whole = contents(s + plate);
        putFile(s + "cut-" + plate, whole.substr(0, whole.size() * 2 / 3));
        const Outcome o = lenshost(kIdentityLens + "--input " + s + "cut-" + plate);
        EXPECT_EQ(o.status, 1) << plate << ": " << o.output;
        EXPECT_NE(o.output.find("cannot read " + s + "cut-" + plate + ": the file is truncated"), std::string::npos)
            << plate << ": " << o.output;
    }
}
