// lenshost's values as the peers read them: a 10-bit plate's codes in the 16-bit world as ImageMagick reads them,
// a pass that moves nothing giving every code back, and a DPX plate's labels and Cineon's channels in the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "tests/host/lenshost_runner.h"
#include "vekmath/image/image_defs.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/image/io/image_io.h"

namespace {

// A lens of zero: every pixel on its own centre. The last row and column stay transparent (the edge rule).
const std::string kStill = "--quiet --set Type=1-Parameter --set RadialK1=0 --set FilmBackWidth=36 "
                           "--set FilmBackHeight=20.25 --set FocalDistance=25 --set \"Size mode=Comp size\" ";

bool make(const std::string& commands) { return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0; }

// A 16-bit grey PPM of `codes` over every pixel but the last row and column, which hold 0.
std::string greyPlate(uint32_t width, uint32_t height, const std::vector<uint16_t>& codes) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
    size_t next = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool inner = x + 1 < width && y + 1 < height && next < codes.size();
            const uint16_t v = inner ? codes[next++] : 0;
            for (int c = 0; c < 3; ++c) bytes += {char(v >> 8), char(v & 0xFF)};
        }
    return bytes;
}

// A file's RGB samples in the library's reading: 16-bit codes, or floats for a float file.
template <class T>
std::vector<T> samples(const std::string& path, uint32_t type, uint32_t* width = nullptr) {
    std::vector<T> out;
    Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    Vek_Image* rgb =
        read ? vek_image_extract_q(read, 0, 0, read->height, read->width, VEK_FORMAT_RGB, type, 1, nullptr) : nullptr;
    if (rgb) {
        if (width) *width = rgb->width;
        for (uint32_t y = 0; y < rgb->height; ++y) {
            const T* row = reinterpret_cast<const T*>(static_cast<const uint8_t*>(rgb->pix_data) + y * rgb->stride);
            out.insert(out.end(), row, row + 3 * rgb->width);
        }
    }
    if (rgb) vek_image_free(rgb);
    if (read) vek_image_free(read);
    return out;
}

// Whether sample k of an RGB picture `width` x `height` lies off its last row and column.
bool inner(size_t k, uint32_t width, uint32_t height) {
    const size_t pixel = k / 3;
    return pixel % width + 1 < width && pixel / width + 1 < height;
}

// Every 10-bit code of a DPX plate: the world holds ImageMagick's own 16-bit reading (code * 65535
// / 1023, rounded: 1023 is 65535), a pass at --bits 10 gives every code back, and white is 255 at 8 bits and 1.0
// in float.
TEST(LenshostValues, TenBitPlateReadsAsThePeersReadIt) {
    ScratchDirectory dir;
    const std::string s = dir.path + "/";
    std::vector<uint16_t> codes;
    for (uint32_t c = 0; c < 1024; ++c) codes.push_back(uint16_t((c * 131070 + 1023) / 2046)); // c / 1023
    putFile(s + "plate.ppm", greyPlate(65, 17, codes));
    ASSERT_EQ(lenshost(kStill + "--input " + s + "plate.ppm --bits 10 --output " + s + "plate.dpx").status, 0);
    ASSERT_TRUE(make("cd " + s + " && convert-im6.q16 plate.dpx -set colorspace sRGB -depth 16 peer.ppm"));
    const Outcome o = lenshost(kStill + "--input " + s + "plate.dpx --save-input " + s + "world.ppm --output " + s +
                               "out.dpx --bits 10");
    ASSERT_EQ(o.status, 0) << o.output;
    // Byte for byte, counted as differing bytes (the files are large to print).
    const std::string world = contents(s + "world.ppm"), peer = contents(s + "peer.ppm");
    ASSERT_EQ(world.size(), peer.size());
    EXPECT_EQ(
        std::inner_product(world.begin(), world.end(), peer.begin(), size_t(0), std::plus<>(), std::not_equal_to<>()),
        0u);

    const std::vector<uint16_t> plate = samples<uint16_t>(s + "plate.dpx", VEK_TYPE_US);
    const std::vector<uint16_t> out = samples<uint16_t>(s + "out.dpx", VEK_TYPE_US);
    ASSERT_EQ(plate.size(), 65u * 17u * 3u);
    ASSERT_EQ(out.size(), plate.size());
    std::vector<bool> seen(1024);
    for (size_t k = 0; k < plate.size(); ++k) {
        if (!inner(k, 65, 17)) continue;
        seen[plate[k] >> 6] = true;
        ASSERT_EQ(out[k], plate[k]) << "sample " << k;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1024);

    // White (1023, the 1023rd inner pixel) at 8 bits and in float.
    ASSERT_EQ(lenshost(kStill + "--input " + s + "plate.dpx --output " + s + "out8.ppm").status, 0);
    ASSERT_EQ(lenshost(kStill + "--input " + s + "plate.dpx --depth 32 --bits 32 --output " + s + "outf.dpx").status,
              0);
    const size_t white = 3 * (1023 / 64 * 65 + 1023 % 64);
    ASSERT_EQ(plate[white], 1023u << 6);
    const std::vector<uint16_t> eight = samples<uint16_t>(s + "out8.ppm", VEK_TYPE_US);
    const std::vector<float> floats = samples<float>(s + "outf.dpx", VEK_TYPE_F);
    ASSERT_EQ(eight.size(), plate.size());
    ASSERT_EQ(floats.size(), plate.size());
    EXPECT_EQ(eight[white], 65535u); // 255, as the library widens 8 bits
    EXPECT_EQ(floats[white], 1.0f);
}

// Every 16-bit code through a pass that moves nothing: kept at 16 bits, its top ten bits at --bits 10.
TEST(LenshostValues, APassThatMovesNothingKeepsEveryCode) {
    ScratchDirectory dir;
    const std::string s = dir.path + "/";
    std::vector<uint16_t> codes;
    for (uint32_t c = 0; c < 65536; ++c) codes.push_back(uint16_t(c));
    const uint32_t width = 257, height = 257;
    putFile(s + "plate.ppm", greyPlate(width, height, codes));
    ASSERT_EQ(lenshost(kStill + "--input " + s + "plate.ppm --bits 16 --output " + s + "out16.dpx").status, 0);
    ASSERT_EQ(lenshost(kStill + "--input " + s + "plate.ppm --bits 10 --output " + s + "out10.dpx").status, 0);
    const std::vector<uint16_t> sixteen = samples<uint16_t>(s + "out16.dpx", VEK_TYPE_US);
    const std::vector<uint16_t> ten = samples<uint16_t>(s + "out10.dpx", VEK_TYPE_US);
    ASSERT_EQ(sixteen.size(), size_t(width) * height * 3);
    ASSERT_EQ(ten.size(), sixteen.size());
    for (size_t k = 0; k < sixteen.size(); ++k) {
        if (!inner(k, width, height)) continue;
        const size_t pixel = k / 3;
        const uint16_t code = codes[pixel / width * (width - 1) + pixel % width];
        ASSERT_EQ(sixteen[k], code) << "sample " << k;
        ASSERT_EQ(ten[k], code & 0xFFC0u) << "sample " << k;
    }
}

// A DPX plate's transfer and colorimetric codes (bytes 801 and 802) reach a DPX output at
// any depth and bits; another plate's output has the writer's own (linear, 2, and 10). An RGBA plate gives Cineon's
// three channels (byte 193) with --bits too.
TEST(LenshostValues, LabelsAndChannelsAsThePlateAndFormatSay) {
    ScratchDirectory dir;
    const std::string s = dir.path + "/";
    ASSERT_TRUE(make("cd " + s +
                     " && convert-im6.q16 -size 8x4 xc:'rgba(200,100,50,0.5)' -depth 8 PNG32:rgba.png && "
                     "convert-im6.q16 -size 8x4 xc:gray40 -type TrueColor -depth 10 linear.dpx"));
    std::string log = contents(s + "linear.dpx");
    ASSERT_GT(log.size(), 802u);
    log[801] = 3, log[802] = 1;
    putFile(s + "log.dpx", log);
    const struct {
        const char* plate;
        const char* options;
        int transfer, colorimetric;
    } kCases[] = {
        {"log.dpx", "", 3, 1},          {"log.dpx", "--bits 16", 3, 1}, {"log.dpx", "--depth 32 --bits 32", 3, 1},
        {"log.dpx", "--depth 8", 3, 1}, {"rgba.png", "", 2, 10},
    };
    for (const auto& c : kCases) {
        const Outcome o = lenshost(kStill + "--input " + s + c.plate + " " + c.options + " --output " + s + "out.dpx");
        ASSERT_EQ(o.status, 0) << c.plate << " " << c.options << ": " << o.output;
        const std::string out = contents(s + "out.dpx");
        ASSERT_GT(out.size(), 802u);
        EXPECT_EQ(uint8_t(out[801]), c.transfer) << c.plate << " " << c.options;
        EXPECT_EQ(uint8_t(out[802]), c.colorimetric) << c.plate << " " << c.options;
    }
    for (const char* bits : {"", "--bits 8", "--bits 10"}) {
        const Outcome o = lenshost(kStill + "--input " + s + "rgba.png " + bits + " --output " + s + "out.cin");
        ASSERT_EQ(o.status, 0) << bits << ": " << o.output;
        const std::string out = contents(s + "out.cin");
        ASSERT_GT(out.size(), 193u);
        EXPECT_EQ(int(out[193]), 3) << bits;
    }
}

} // namespace
