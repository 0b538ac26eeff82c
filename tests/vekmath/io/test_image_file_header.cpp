// Defaults of the per-file settings record for each image format and type.
#include <gtest/gtest.h>

#include <cstring>

#include "vekmath/image/io/image_io.h"

namespace {

// Runs the initialiser once for each row of the table. Only the two bit sizes differ between rows:
// RGB with unsigned shorts expects 10 bits for both formats, while GL with the same type expects
// 16 for DPX and 10 for Cineon.
TEST(ImageFileHeader, DefaultsFollowTheImageType) {
    struct Case {
        uint32_t format, type, dpx_bits, cineon_bits;
    } const cases[] = {
        {13, 17, 16, 10},                          // no format and no type, as clip descriptions ask
        {VEK_FORMAT_RGB, VEK_TYPE_US, 10, 10},
        {VEK_FORMAT_GL, VEK_TYPE_US, 16, 10},
        {VEK_FORMAT_RGBA, VEK_TYPE_US, 16, 10},
        {VEK_FORMAT_RGB, VEK_TYPE_UC, 8, 8},
        {VEK_FORMAT_RGB, VEK_TYPE_F, 32, 32},
        {VEK_FORMAT_GL, VEK_TYPE_B, 1, 1},
        {VEK_FORMAT_RGB, VEK_TYPE_S, 10, 10},
        {VEK_FORMAT_GL, VEK_TYPE_D, 16, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " type " << c.type);
        Vek_ImageFileHeader header;
        std::memset(&header, 0xA5, sizeof header); // every field the initialiser owns is overwritten
        EXPECT_EQ(vek_image_file_header_init(&header, c.format, c.type), 1);

        // This part is compared with memcmp, so the zero fill is itself an expectation: each DPX
        // field not set below, and any padding, must be zero in the initialised header too. A new
        // nonzero default has to be added here.
        Vek_DPXHeader dpx;
        std::memset(&dpx, 0, sizeof dpx);
        dpx.encryption_key = 0xFFFFFFFFu;
        dpx.transfer = 13;
        dpx.colorimetric = 11;
        dpx.bit_size = c.dpx_bits;
        EXPECT_EQ(std::memcmp(&header.dpx, &dpx, sizeof dpx), 0);

        EXPECT_EQ(header.time_code, 0u);
        EXPECT_EQ(header.user_bits, 0u);
        EXPECT_EQ(header.interlaced, 0);
        EXPECT_EQ(header.png.gamma, 1.0f);
        EXPECT_EQ(header.png.compression_level, 0);
        EXPECT_EQ(header.jpeg.quality, 75);
        EXPECT_EQ(header.cineon.bit_size, c.cineon_bits);
        EXPECT_EQ(header.cineon.packing, 0u);
    }
}

} // namespace
