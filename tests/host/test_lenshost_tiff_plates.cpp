// TIFF plates lenshost misjudged: a JPEG strip whose harmless first note hid its cut end rendered wrong rows as
// success; YCbCr JPEG strips were refused as a kind and BigTIFF as no known format.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/tiff_strip_copy.h"
#include "tests/host/lenshost_runner.h"

namespace {

const std::string kIdentityLens = "--quiet --set Type=1-Parameter --set RadialK1=0 --set FilmBackWidth=36 "
                                  "--set FilmBackHeight=36 --set \"Size mode=Comp size\" ";

// A copy of a TIFF file of JPEG strips whose first strip gets 4 zero bytes after its start of image (a harmless
// note of its own) and is then cut in half, its byte count saying so.
bool copyWithFirstStripCut(const std::string& from, const std::string& to) {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    const bool copied = test_support::copy_tiff_strips(from, to, [](uint32_t strip, std::vector<uint8_t>* bytes) {
        if (strip != 0) return;
        bytes->insert(bytes->begin() + 2, 4, 0);
        bytes->resize(bytes->size() / 2);
    });
    TIFFSetWarningHandler(warnings);
    return copied;
}

} // namespace

TEST(LenshostTiffPlates, JpegStripsAndBigTiff) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(std::system(("cd " + s + " && (convert-im6.q16 -size 64x64 xc: +noise Random -depth 8 -compress None "
                           "noise.tif && tiffcp -c jpeg:r -r 16 noise.tif rgb.tif && tiffcp -c jpeg -r 16 noise.tif "
                           "ycbcr.tif && tiffcp -8 noise.tif big.tif) >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(copyWithFirstStripCut(s + "rgb.tif", s + "cut.tif"));
    const struct {
        const char* plate;
        int status;
        const char* said;
    } kCases[] = {
        {"rgb.tif", 0, ""},
        {"ycbcr.tif", 0, ""},
        {"big.tif", 0, ""},
        {"cut.tif", 1, "cut.tif: the file is truncated"},
    };
    for (const auto& c : kCases) {
        const std::string output = s + c.plate + ".png";
        const Outcome o = lenshost(kIdentityLens + "--input " + s + c.plate + " --output " + output);
        EXPECT_EQ(o.status, c.status) << c.plate << ": " << o.output;
        EXPECT_NE(o.output.find(c.said), std::string::npos) << c.plate << ": " << o.output;
        EXPECT_EQ(exists(output), c.status == 0) << c.plate;
    }
}
