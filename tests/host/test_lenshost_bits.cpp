// lenshost --bits: the bits of each sample the output file holds, as another tool reads them back, refused before
// anything is rendered where the output's writer does not take them; 10 bits from the top of the 16-bit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/lenshost_runner.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/image/io/image_io.h"

namespace {

const std::string kLens = "--quiet --set Type=1-Parameter --set RadialK1=-0.1 --set FilmBackWidth=36 "
                          "--set FilmBackHeight=24 --set \"Size mode=Comp size\" ";

bool make(const std::string& commands) { return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0; }

// ImageMagick's bits a sample and channels ("10 rgb"), or "" when it cannot read the file.
std::string identified(const std::string& path) {
    std::string text = capture("identify-im6.q16 -format '%z %[channels]' '" + path + "'");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A file's RGB samples as 16-bit codes, by the library's reader (a 10-bit code in the top bits).
std::vector<uint16_t> rgbCodes(const std::string& path) {
    std::vector<uint16_t> codes;
    Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    Vek_Image* rgb =
        read ? vek_image_extract_q(read, 0, 0, read->height, read->width, VEK_FORMAT_RGB, VEK_TYPE_US, 1, nullptr)
             : nullptr;
    if (rgb)
        for (uint32_t y = 0; y < rgb->height; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(rgb->pix_data) +
                                                                uint64_t(y) * rgb->stride);
            codes.insert(codes.end(), row, row + 3 * rgb->width);
        }
    if (rgb) vek_image_free(rgb);
    if (read) vek_image_free(read);
    return codes;
}

class LenshostBits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDirectory;
        // An RGB and an RGBA 16-bit TIFF plate, as a pass before the last leaves them.
        ASSERT_TRUE(make("cd " + dir->path + " && convert-im6.q16 -size 48x32 gradient:red-blue -depth 16 "
                         "-alpha off rgb16.tif && convert-im6.q16 rgb16.tif -alpha set rgba16.tif"));
        ASSERT_EQ(identified(dir->path + "/rgb16.tif"), "16 srgb");
        ASSERT_EQ(identified(dir->path + "/rgba16.tif"), "16 srgba");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static ScratchDirectory* dir;
};
ScratchDirectory* LenshostBits::dir = nullptr;

// Each output format with the bits asked for: the file ImageMagick reads back, or a refusal in words before
// anything is rendered, naming the sizes the writer takes, with nothing written.
TEST_F(LenshostBits, EachFormatHoldsTheBitsAskedForOrRefusesThem) {
    struct Case {
        const char* extension;
        int bits;
        const char* read; // ImageMagick's bits and channels, or null for a refusal
        const char* taken;
    };
    const Case cases[] = {
        {"dpx", 8, "8 rgb", ""},          {"dpx", 10, "10 rgb", ""},         {"dpx", 16, "16 rgb", ""},
        {"dpx", 32, "32 rgb", ""},        {"dpx", 12, nullptr, "8, 10, 16 or 32"},
        {"dpx", 1, nullptr, "8, 10, 16 or 32"},
        {"cin", 8, "8 log", ""},          {"cin", 10, "10 log", ""},         {"cin", 16, nullptr, "8 or 10"},
        {"tif", 8, "8 srgb", ""},         {"tif", 16, "16 srgb", ""},        {"tif", 32, "32 srgb", ""},
        {"tif", 10, nullptr, "8, 16 or 32"},
        {"png", 8, "8 srgb", ""},         {"png", 16, "16 srgb", ""},        {"png", 10, nullptr, "8 or 16"},
        {"png", 32, nullptr, "8 or 16"},
        {"sgi", 16, "16 srgb", ""},       {"jpg", 8, "8 srgb", ""},          {"jpg", 16, nullptr, "8 bits"},
        {"tga", 8, "8 srgb", ""},         {"tga", 16, nullptr, "8 bits"},    {"ppm", 8, "8 srgb", ""},
    };
    for (const Case& c : cases) {
        const std::string out = dir->path + "/out_" + std::to_string(c.bits) + "." + c.extension;
        const Outcome o = lenshost(kLens + "--input " + dir->path + "/rgb16.tif --bits " + std::to_string(c.bits) +
                                   " --output " + out);
        SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(c.bits) + " bits: " + o.output);
        if (c.read) {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(identified(out), c.read);
        } else {
            EXPECT_EQ(o.status, 64);
            EXPECT_NE(o.output.find(std::string(" writer takes ") + c.taken), std::string::npos);
            EXPECT_NE(o.output.find("not " + std::to_string(c.bits) + " (--bits)"), std::string::npos);
            EXPECT_EQ(o.output.find("rendering error"), std::string::npos);
            EXPECT_FALSE(exists(out));
        }
    }
}

// The channels are the plate's whatever its format and the render's depth; a chart gives RGBA. The last pass of
// a chain from a 16-bit RGB TIFF is a 10-bit RGB DPX of four bytes a pixel.
TEST_F(LenshostBits, TheFileKeepsThePlateChannelsAtEveryDepth) {
    struct Case {
        const char* source;
        const char* depth;
        const char* read;
    };
    const std::string rgb = "--input " + dir->path + "/rgb16.tif", rgba = "--input " + dir->path + "/rgba16.tif";
    const Case cases[] = {
        {rgb.c_str(), "", "10 rgb"},    {rgb.c_str(), "--depth 8", "10 rgb"}, {rgb.c_str(), "--depth 32", "10 rgb"},
        {rgba.c_str(), "", "10 rgba"},  {rgba.c_str(), "--depth 32", "10 rgba"},
        {"--chart smooth --size 48x32", "", "10 rgba"},
    };
    for (const Case& c : cases) {
        const std::string out = dir->path + "/channels.dpx";
        const Outcome o = lenshost(kLens + c.source + " " + c.depth + " --bits 10 --output " + out);
        SCOPED_TRACE(std::string(c.source) + " " + c.depth + ": " + o.output);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(identified(out), c.read);
    }
    const Outcome o = lenshost(kLens + rgb + " --bits 10 --output " + dir->path + "/last.dpx");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(contents(dir->path + "/last.dpx").size(), 8192u + 48u * 32u * 4u);
}

// 10 bits are the top of the 16-bit code the same render writes at 16 bits, from a 16-bit world and from floats
// (which the library's conversion takes to 16 bits first): one rounding, the library's.
TEST_F(LenshostBits, TenBitsAreTheTopOfTheSixteenBitCode) {
    for (const char* depth : {"", "--depth 32"}) {
        SCOPED_TRACE(depth);
        const std::string plate = kLens + "--input " + dir->path + "/rgb16.tif " + depth;
        const std::string ten = dir->path + "/ten.dpx", sixteen = dir->path + "/sixteen.dpx";
        ASSERT_EQ(lenshost(plate + " --bits 10 --output " + ten).status, 0);
        ASSERT_EQ(lenshost(plate + " --bits 16 --output " + sixteen).status, 0);
        const std::vector<uint16_t> high = rgbCodes(sixteen), low = rgbCodes(ten);
        ASSERT_EQ(high.size(), 48u * 32u * 3u);
        ASSERT_EQ(low.size(), high.size());
        size_t differing = 0, rounded = 0;
        for (size_t k = 0; k < high.size(); ++k) {
            differing += low[k] != (high[k] & 0xFFC0u);
            rounded += (high[k] & 0x3Fu) != 0;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(rounded, high.size() / 2); // the render's values fall between 10-bit codes
    }
}

// --bits on the command line, and beside the other outputs and the frame loop.
TEST_F(LenshostBits, CommandLineAndOtherOutputs) {
    const std::string plate = kLens + "--input " + dir->path + "/rgb16.tif ";
    const std::string out = dir->path + "/cl.dpx";
    struct Refused {
        const char* arguments;
        const char* said;
    };
    const Refused refused[] = {
        {"--bits abc --output ", "--bits takes a number of bits from 1 to 32"},
        {"--bits 0 --output ", "--bits takes a number of bits from 1 to 32"},
        {"--bits 10.5 --output ", "--bits takes a number of bits from 1 to 32"},
        {"--bits 10 --bits 16 --output ", "--bits given twice: 10 and 16"},
        {"--bits 10 --save-input ", "no --output is given"},
    };
    for (const Refused& r : refused) {
        const Outcome o = lenshost(plate + r.arguments + out);
        SCOPED_TRACE(std::string(r.arguments) + ": " + o.output);
        EXPECT_EQ(o.status, 64);
        EXPECT_NE(o.output.find(r.said), std::string::npos);
        EXPECT_FALSE(exists(out));
    }
    // The saved input stays the host's own 16-bit PNG; the last of several frames on two threads is written.
    const std::string saved = dir->path + "/saved.png";
    const Outcome o = lenshost(plate + "--frames 3 --threads 2 --save-input " + saved + " --bits 10 --output " + out);
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(identified(saved), "16 srgba");
    EXPECT_EQ(identified(out), "10 rgb");
    // A writer of grey takes 8 bits, but not the render of a colour plate.
    const Outcome grey = lenshost(plate + "--bits 8 --output " + dir->path + "/grey.pgm");
    EXPECT_EQ(grey.status, 64);
    EXPECT_NE(grey.output.find("the PGM writer takes no RGBA or RGB picture"), std::string::npos) << grey.output;
}

} // namespace
