// JPEG files: our reader against djpeg, our writer against cjpeg, conversions, fields, and libjpeg's errors
// failing the call instead of the process.
#include "io_test_support.h"
#include "vekmath/image/io/jpeg_io.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

// A smooth picture, so the compressed file is small and the comparisons mean something.
Vek_Image* smooth_image(uint32_t format, uint32_t height, uint32_t width) {
    Vek_Image* image = random_image(format, VEK_TYPE_UC, height, width, 1);
    const uint32_t channels = format == VEK_FORMAT_GL ? 1 : 3;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c) image->rows[r][x * channels + c] = uint8_t(r * 5 + x * 3 + c * 40);
    return image;
}

TEST(JpegFiles, AgreesWithCjpegAndDjpeg) {
    ScratchFolder folder;
    for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB}) {
        SCOPED_TRACE(format);
        Vek_Image* image = smooth_image(format, 24, 40);
        const std::string pnm = folder.file("source.pnm"), ours = folder.file("ours.jpg"),
                          theirs = folder.file("theirs.jpg"), decoded = folder.file("decoded.pnm");
        ASSERT_EQ(vek_image_write(pnm.c_str(), format == VEK_FORMAT_GL ? VEK_PGM_FORMAT : VEK_PPM_FORMAT, image,
                                  nullptr),
                  1);
        Vek_ImageWriteControl control = write_control(image, 0); // quality 75
        ASSERT_EQ(vek_image_write(ours.c_str(), VEK_JPEG_FORMAT, image, &control), 1);
        int status = -1;
        run("cjpeg -quality 75 '" + pnm + "' > '" + theirs + "'", &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(read_bytes(ours), read_bytes(theirs)); // same library, same settings, same bytes
        run("djpeg -pnm '" + ours + "' > '" + decoded + "'", &status);
        ASSERT_EQ(status, 0);
        Vek_Image* by_djpeg = vek_image_read(decoded.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
        Vek_Image* by_us = vek_image_read(ours.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
        expect_same(by_us, by_djpeg);
        const Vek_ImageReadControl upper_flipped = read_control(1, 1, 1);
        Vek_Image* field = vek_image_read(ours.c_str(), VEK_JPEG_FORMAT, nullptr, &upper_flipped, nullptr);
        std::vector<uint32_t> rows;
        for (uint32_t r = 22;; r -= 2) {
            rows.push_back(r);
            if (r == 0) break;
        }
        expect_rows(field, by_djpeg, rows);
        vek_image_free_va(field, by_us, by_djpeg, image, nullptr);
    }
}

TEST(JpegFiles, OtherTypesProgressiveTruncatedAndCmyk) {
    TraceOn trace_on;
    ScratchFolder folder;
    // 16-bit RGB goes through the 8-bit conversion; the high bytes carry the picture.
    Vek_Image* rgb8 = smooth_image(VEK_FORMAT_RGB, 16, 16);
    Vek_Image* rgb16 = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_US, 16, 16, 96, 1, nullptr, 0, nullptr, 0);
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t k = 0; k < 48; ++k)
            reinterpret_cast<uint16_t*>(rgb16->rows[r])[k] = uint16_t(rgb8->rows[r][k] * 257);
    const std::string a = folder.file("a.jpg"), b = folder.file("b.jpg");
    ASSERT_EQ(vek_image_write(a.c_str(), VEK_JPEG_FORMAT, rgb8, nullptr), 1);
    ASSERT_EQ(vek_image_write(b.c_str(), VEK_JPEG_FORMAT, rgb16, nullptr), 1);
    EXPECT_EQ(read_bytes(a), read_bytes(b));
    EXPECT_EQ(vek_image_format_type_supported(VEK_JPEG_FORMAT, VEK_FORMAT_GL, VEK_TYPE_F, nullptr), 1);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_format_type_supported(VEK_JPEG_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC, nullptr), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);

    // Progressive files read like baseline ones; a cut file is padded by libjpeg and still read.
    const std::string ppm = folder.file("p.ppm"), progressive = folder.file("p.jpg");
    ASSERT_EQ(vek_image_write(ppm.c_str(), VEK_PPM_FORMAT, rgb8, nullptr), 1);
    int status = -1;
    run("cjpeg -progressive '" + ppm + "' > '" + progressive + "'", &status);
    ASSERT_EQ(status, 0);
    Vek_Image* read = vek_image_read(progressive.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->width, 16u);
    vek_image_free(read);
    const Bytes whole = read_bytes(a);
    read = read_from_bytes(Bytes(whole.begin(), whole.end() - 12), VEK_JPEG_FORMAT); // inside the scan
    EXPECT_NE(read, nullptr);
    vek_image_free(read);
    // A CMYK file cannot be turned into RGB by libjpeg: the read fails, the process goes on.
    const std::string cmyk = folder.file("cmyk.jpg");
    run("convert-im6.q16 '" + ppm + "' -colorspace CMYK 'jpg:" + cmyk + "'", &status);
    ASSERT_EQ(status, 0);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_read(cmyk.c_str(), VEK_JPEG_FORMAT, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_FAILURE);
    vek_image_free_va(rgb16, rgb8, nullptr);
}

// A cut file whose header claims a frame its bytes cannot hold: the header still reads; the frame is refused as
// truncated, from a file and from a pipe, whose bytes are counted before anything is decoded.
TEST(JpegFiles, FrameLargerThanTheFileCanHold) {
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("small.jpg");
    Vek_Image* image = smooth_image(VEK_FORMAT_RGB, 2, 2);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_JPEG_FORMAT, image, nullptr), 1);
    Bytes cut = read_bytes(path);
    cut.resize(cut.size() - 4); // inside the scan
    ASSERT_LT(cut.size(), 1000u);

    const Vek_ImageReadControl header_only = read_control(0, 0, 0, 0, 1);
    Vek_ImageHeaderInfo info;
    EXPECT_EQ(read_from_bytes(jpeg_with_frame(cut, 65500, 65500), VEK_JPEG_FORMAT, &header_only, &info),
              VEK_HEADER_ONLY_RESULT);
    EXPECT_EQ(info.width, 65500u);
    EXPECT_EQ(info.height, 65500u);

    const Bytes claim = jpeg_with_frame(cut, 2048, 2048);
    vek_err_flush_trace();
    EXPECT_EQ(read_from_bytes(claim, VEK_JPEG_FORMAT), nullptr);
    EXPECT_EQ(reader_error().code, VEK_ERR_TRUNCATED_FILE);
    write_bytes(path, claim);
    FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_read_stream(pipe, VEK_JPEG_FORMAT, nullptr, nullptr, nullptr), nullptr);
    pclose(pipe);
    EXPECT_EQ(reader_error().code, VEK_ERR_TRUNCATED_FILE);
    EXPECT_EQ(vek_read_verdict_get()->kind, VEK_VERDICT_TRUNCATED);
    vek_image_free(image);
}

TEST(JpegFiles, OneBitGreyIsWrittenAsBlackAndWhite) {
    TraceOn trace_on;
    ScratchFolder folder;
    // Query mode takes grey and RGB of every element type whose rows convert to 8 bits, one-bit images included,
    // and no other: a write of signed, pointer or grey 10-bit rows fails.
    for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_UI, VEK_TYPE_F, VEK_TYPE_D, VEK_TYPE_B, VEK_TYPE_UI12})
        EXPECT_EQ(vek_image_format_type_supported(VEK_JPEG_FORMAT, VEK_FORMAT_GL, type, nullptr), 1) << type;
    for (uint32_t type : {VEK_TYPE_S, VEK_TYPE_I, VEK_TYPE_P, VEK_TYPE_UI10})
        EXPECT_EQ(vek_image_format_type_supported(VEK_JPEG_FORMAT, VEK_FORMAT_GL, type, nullptr), 0) << type;
    EXPECT_EQ(vek_image_format_type_supported(VEK_JPEG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_D, nullptr), 1);
    EXPECT_EQ(vek_image_format_type_supported(VEK_JPEG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_S, nullptr), 0);
    // A set bit is 255, a clear one 0: the file equals that of the 8-bit picture, odd width and all.
    Vek_Image* bits = random_image(VEK_FORMAT_GL, VEK_TYPE_B, 9, 37, 3);
    Vek_Image* bytes = random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 9, 37, 3);
    for (uint32_t r = 0; r < 9; ++r)
        for (uint32_t x = 0; x < 37; ++x) bytes->rows[r][x] = bit_at(bits, r, x) ? 255 : 0;
    const std::string a = folder.file("bits.jpg"), b = folder.file("bytes.jpg");
    for (int flip : {0, 1}) {
        Vek_ImageWriteControl control = write_control(bits, flip);
        ASSERT_EQ(vek_image_write(a.c_str(), VEK_JPEG_FORMAT, bits, &control), 1);
        ASSERT_EQ(vek_image_write(b.c_str(), VEK_JPEG_FORMAT, bytes, &control), 1);
        EXPECT_EQ(read_bytes(a), read_bytes(b)) << "flip " << flip;
    }
    // Pointers have no 8-bit value: the row conversion fails the write.
    Vek_Image* pointers = random_image(VEK_FORMAT_GL, VEK_TYPE_P, 2, 3, 1);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_write(a.c_str(), VEK_JPEG_FORMAT, pointers, nullptr), 0);
    EXPECT_EQ(reader_error().code, VEK_ERR_FAILURE);
    vek_image_free_va(pointers, bits, bytes, nullptr);
}

TEST(JpegFiles, WriterErrorsFailTheCall) {
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("x.jpg");
    // Wider than libjpeg takes: its error ends the write, not the process.
    Vek_Image* wide =
        vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 1, 70000, 70000, 1, nullptr, 0, nullptr, 0);
    std::memset(wide->rows[0], 0, 70000);
    EXPECT_EQ(vek_image_write(path.c_str(), VEK_JPEG_FORMAT, wide, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_EXTERNAL_LIBRARY);
    vek_image_free(wide);
    Vek_Image* rgba = random_image(VEK_FORMAT_RGBA, VEK_TYPE_UC, 2, 2, 1);
    EXPECT_EQ(vek_image_write(path.c_str(), VEK_JPEG_FORMAT, rgba, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_ILLEGAL_IMAGE_FORMAT);
    vek_image_free(rgba);

    // A field needs a frame to go into: none there is an error, not a silent false.
    const std::string frame_path = folder.file("frame.jpg");
    Vek_Image* field = smooth_image(VEK_FORMAT_GL, 8, 16);
    Vek_ImageWriteControl lower = write_control(field, 0, 1, 0);
    vek_err_flush_trace();
    EXPECT_EQ(vek_write_jpeg_image(frame_path.c_str(), field, &lower), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_INCOMPATIBLE);
    EXPECT_TRUE(read_bytes(frame_path).empty());
    Vek_Image* frame = smooth_image(VEK_FORMAT_GL, 16, 16);
    ASSERT_EQ(vek_write_jpeg_image(frame_path.c_str(), frame, nullptr), 1);
    ASSERT_EQ(vek_write_jpeg_image(frame_path.c_str(), field, &lower), 1);
    Vek_Image* read = vek_image_read(frame_path.c_str(), VEK_JPEG_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->height, 16u);
    vek_image_free_va(read, frame, field, nullptr);
}

} // namespace
