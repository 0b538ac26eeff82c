// The TIFF and PNG readers refuse kinds of file with their reason in words a user can be shown as they stand,
// keeping each refusal's error code.
#include <gtest/gtest.h>

#include <string>

#include "tests/vekmath/io/io_test_support.h"

TEST(RefusalReasons, TiffAndPngReadersSayWhyInWords) {
    vek_test::TraceOn trace_on;
    io_test::ScratchFolder folder;
    const std::string im = "convert-im6.q16 -size 32x16 gradient:red-blue ";
    int status = -1;
    io_test::run("cd '" + folder.file("") + "' && " + im + "-depth 8 -compress None strips.tif && " +
                     "tiffcp -t -w 16 -l 16 strips.tif tiled.tif && " + im + "-depth 8 -colorspace CMYK cmyk.tif && " +
                     "cp strips.tif white-rgb.tif && tiffset -s 262 0 white-rgb.tif && " + im +
                     "-alpha set -depth 8 -compress None white-rgba.tif && tiffset -s 262 0 white-rgba.tif && " +
                     "convert-im6.q16 -size 32x16 plasma:fractal -colors 100 -type Palette -depth 8 palette.tif && " + im + "-depth 4 four.tif && " + im +
                     "-colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 grey2.png && " +
                     im + "-colors 8 -define png:bit-depth=4 -define png:color-type=3 palette4.png 2>&1",
                 &status);
    ASSERT_EQ(status, 0);
    const std::string png = " PNG files are not supported (grey of 1, 8 and 16 bits, palettes of 8 bits and colour of "
                            "8 and 16 bits are)";
    const struct {
        const char* file;
        int code;
        std::string message;
    } kCases[] = {
        {"tiled.tif", VEK_ERR_NOT_IMPLEMENTED, "tiled TIFF files are not supported (strips are)"},
        {"cmyk.tif", VEK_ERR_NOT_IMPLEMENTED, "CMYK TIFF files are not supported (grey and RGB are)"},
        {"palette.tif", VEK_ERR_NOT_IMPLEMENTED, "palette TIFF files are not supported (grey and RGB are)"},
        {"white-rgb.tif", VEK_ERR_NOT_IMPLEMENTED,
         "min-is-white TIFF files of 3 samples per pixel are not supported (grey and grey-alpha are)"},
        {"white-rgba.tif", VEK_ERR_NOT_IMPLEMENTED,
         "min-is-white TIFF files of 4 samples per pixel are not supported (grey and grey-alpha are)"},
        {"four.tif", VEK_ERR_ILLEGAL_TYPE, "TIFF files of 4 bits per sample are not supported (8, 16 and 32 are)"},
        {"grey2.png", VEK_ERR_ILLEGAL_TYPE, "2-bit grey" + png},
        {"palette4.png", VEK_ERR_ILLEGAL_TYPE, "4-bit palette" + png},
    };
    for (const auto& c : kCases) {
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_read(folder.file(c.file).c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr), nullptr)
            << c.file;
        const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
        ASSERT_FALSE(entries.empty()) << c.file;
        EXPECT_EQ(entries.back().code, c.code) << c.file;
        EXPECT_EQ(entries.back().message, c.message) << c.file;
    }
}
