// Cineon files: 8 and 10 bits in both byte orders written and read back, orientation, the header as written,
// fields in place, refusals, and ImageMagick as the other side.
#include "io_test_support.h"
#include "vekmath/image/io/cineon_io.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

// A random image whose samples survive the file's bit depth unchanged. For 10 bits it holds 16-bit
// samples with the low six bits cleared, so 0x1234 becomes 0x1200 and an exact comparison after
// reading back is fair. The caller frees it.
Vek_Image* image_for_bits(uint32_t format, uint32_t bits, uint32_t height, uint32_t width, unsigned seed) {
    Vek_Image* image = random_image(format, bits == 8 ? VEK_TYPE_UC : VEK_TYPE_US, height, width, seed);
    if (bits == 10)
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t k = 0; k < image->stride / 2; ++k) reinterpret_cast<uint16_t*>(image->rows[r])[k] &= 0xFFC0;
    return image;
}

// Five layouts, three widths and two byte orders make 30 files, each read back exactly. The bytes
// of each are then patched in memory, so the orientation check needs no writer of bottom-up files.
TEST(CineonFiles, BothBitSizesAndByteOrders) {
    ScratchFolder folder;
    const std::string path = folder.file("image.cin");
    const struct {
        uint32_t bits, format;
    } layouts[] = {
        {8, VEK_FORMAT_GL}, {8, VEK_FORMAT_RGB}, {8, VEK_FORMAT_RGBA}, {10, VEK_FORMAT_RGB}, {10, VEK_FORMAT_RGBA}};
    // Width 4 gives 8-bit rows that are a multiple of four bytes; widths 1 and 5 give rows that
    // are not, so row padding is passed over too.
    for (const auto& layout : layouts)
        for (uint32_t width : {1u, 4u, 5u})
            for (int reverse : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << layout.bits << "/" << layout.format << " width " << width << " reverse " << reverse);
                Vek_Image* image = image_for_bits(layout.format, layout.bits, 4, width, width);
                Vek_ImageWriteControl control = write_control(image, 0); // the defaults give 8 or 10 bits
                control.reverse_bytes = reverse;
                ASSERT_EQ(vek_image_write(path.c_str(), VEK_CINEON_FORMAT, image, &control), 1);
                const Bytes file = read_bytes(path);
                // The magic number is 0x802A5FD7, so its first byte on disk tells the byte order:
                // 0x80 for big-endian, 0xD7 for little-endian.
                EXPECT_EQ(file[0], reverse ? 0x80 : 0xD7);
                Vek_ImageHeaderInfo info;
                Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, &info);
                expect_same(read, image);
                EXPECT_EQ(info.header.cineon.bit_size, layout.bits);
                // Upper field of a bottom-up copy of the same file: the picture's rows 0 and 2.
                Bytes bottom_up = file;
                // Byte 192 is the orientation, a single byte, so the patch holds in both byte
                // orders. The file's last row becomes the picture's top: picture rows 0 and 2 are
                // the written image's rows 3 and 1.
                bottom_up[192] = 1;
                const Vek_ImageReadControl upper = read_control(0, 1, 1);
                Vek_Image* field = read_from_bytes(bottom_up, VEK_CINEON_FORMAT, &upper);
                expect_rows(field, image, {3, 1});
                vek_image_free_va(field, read, image, nullptr);
            }
}

// The file `plain`, 5 x 2 in 8-bit RGB, is the base for what follows: its header bytes are
// checked, then copies with one byte changed are read.
TEST(CineonFiles, HeaderAndRefusals) {
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("h.cin");
    Vek_Image* rgb8 = image_for_bits(VEK_FORMAT_RGB, 8, 2, 5, 1);
    ASSERT_EQ(vek_write_cineon_image(path.c_str(), rgb8, nullptr), 1);
    const Bytes plain = read_bytes(path);
    // A row of 5 RGB pixels is 15 bytes, padded to 16; two such rows follow the 32256 bytes ahead
    // of the pixels.
    EXPECT_EQ(plain.size(), 32256u + 16 * 2);
    Vek_ImageWriteControl control = write_control(rgb8, 0);
    ASSERT_EQ(vek_write_cineon_image(path.c_str(), rgb8, &control), 1);
    EXPECT_EQ(read_bytes(path), plain); // with or without a control, the same file
    EXPECT_EQ(plain[681], 5);
    EXPECT_EQ(plain[684], 1); // end-of-line padding, little-endian
    EXPECT_EQ(std::string(plain.begin() + 24, plain.begin() + 28), "V4.5");

    Vek_Image* rgb16 = image_for_bits(VEK_FORMAT_RGB, 10, 2, 3, 1);
    // Emptied before the write, so that the last entry looked at below comes from this refusal.
    vek_err_flush_trace();
    EXPECT_EQ(vek_write_cineon_image(path.c_str(), rgb16, nullptr), 0); // 16 bits: no pixel writer
    EXPECT_EQ(vek_test::trace().back().message, "unsupported Cineon bit depth");
    vek_err_flush_trace();
    // Asking about an unsupported type is a plain question: the answer is 0 and the trace stays
    // empty, unlike a refused write.
    EXPECT_EQ(vek_image_format_type_supported(VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_F, nullptr), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);
    EXPECT_EQ(vek_image_format_type_supported(VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, nullptr), 1);

    Vek_ImageHeaderInfo info;
    const Vek_ImageReadControl header = read_control(0, 1, 0, 0, 1);
    Bytes odd = plain;
    // Byte 204 is the low byte of the row count in this little-endian file. The pixels still cover
    // two rows, which a header-only read does not mind.
    odd[204] = 3; // three rows
    EXPECT_EQ(read_from_bytes(odd, VEK_CINEON_FORMAT, &header, &info), VEK_HEADER_ONLY_RESULT);
    // The control asks for the lower field, and of rows 0, 1 and 2 only row 1 belongs to it.
    EXPECT_EQ(info.height, 1u);
    EXPECT_EQ(info.header.cineon.packing, 0u);
    // Each case spoils one byte of a good file, so the message can be put down to that byte.
    // Offset 198 appears twice because 9 is refused as a bit size, while 16 gets past that check
    // and is refused as a depth.
    struct Case {
        size_t at;
        uint8_t value;
        const char* message;
    } const cases[] = {{192, 2, "unsupported Cineon image orientation"}, {193, 2, "unsupported Cineon descriptor"},
                       {680, 1, "unsupported Cineon data interleave"},   {681, 3, "unsupported Cineon packing type"},
                       {198, 9, "unsupported Cineon bit size"},          {198, 16, "unsupported Cineon bit depth"},
                       {0, 0, "corrupted Cineon file header (illegal magic number)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Bytes file = plain;
        file[c.at] = c.value;
        vek_err_flush_trace();
        // The format is named, so the file with a spoilt magic number reaches the Cineon reader's
        // own check instead of depending on detection.
        EXPECT_EQ(read_from_bytes(file, VEK_CINEON_FORMAT), nullptr);
        EXPECT_EQ(vek_test::trace().back().message, c.message);
    }
    for (size_t cut = 0; cut < plain.size(); cut += cut < 32000 ? 1009 : 3)
        EXPECT_EQ(read_from_bytes(Bytes(plain.begin(), plain.begin() + long(cut)), VEK_CINEON_FORMAT), nullptr) << cut;
    vek_image_free_va(rgb16, rgb8, nullptr);
}

TEST(CineonFiles, FieldInPlace) {
    ScratchFolder folder;
    const std::string path = folder.file("f.cin");
    Vek_Image* frame = image_for_bits(VEK_FORMAT_RGB, 10, 4, 3, 1);
    // A seed other than the frame's gives the field different samples, so a matching row shows
    // that the second write reached the file.
    Vek_Image* field = image_for_bits(VEK_FORMAT_RGB, 10, 2, 3, 2);
    Vek_ImageWriteControl lower = write_control(field, 0, 1, 0);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_CINEON_FORMAT, frame, &lower), 1);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_CINEON_FORMAT, field, &lower), 1);
    Vek_Image* read = vek_image_read(path.c_str(), VEK_CINEON_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    // Row r of a lower field is row 2r + 1 of the frame, so the field's row 0 is found in row 1.
    EXPECT_EQ(row_bytes(read, 1), row_bytes(field, 0));
    vek_image_free_va(read, field, frame, nullptr);
}

// ImageMagick reads our 8-bit big-endian files (it refuses little-endian ones and misreads 10-bit rows), and we
// read its 10-bit files written as log codes. Its 10-bit quantisation is up to two codes low.
TEST(CineonFiles, ImageMagickAgrees) {
    ScratchFolder folder;
    const std::string ours = folder.file("ours.cin"), ppm = folder.file("p.ppm"), theirs = folder.file("theirs.cin");
    Vek_Image* rgb8 = image_for_bits(VEK_FORMAT_RGB, 8, 3, 4, 5);
    Vek_ImageWriteControl control = write_control(rgb8, 0);
    // Selects big-endian, the order ImageMagick accepts.
    control.reverse_bytes = 1;
    ASSERT_EQ(vek_image_write(ours.c_str(), VEK_CINEON_FORMAT, rgb8, &control), 1);
    int status = -1;
    // With -set the colour space is only relabelled and the samples stay as they are, which the
    // exact comparison below depends on.
    run("convert-im6.q16 '" + ours + "' -set colorspace sRGB -depth 8 'ppm:" + ppm + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    Vek_Image* read = vek_image_read(ppm.c_str(), VEK_PPM_FORMAT, nullptr, nullptr, nullptr);
    expect_same(read, rgb8);
    vek_image_free_va(read, rgb8, nullptr);

    Vek_Image* image = image_for_bits(VEK_FORMAT_RGB, 10, 3, 4, 5);
    // With a maximum of 65535, a binary PPM stores two bytes per sample, high byte first.
    Bytes pnm = text_bytes("P6\n4 3\n65535\n");
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t k = 0; k < 12; ++k) {
            const uint32_t code = reinterpret_cast<const uint16_t*>(image->rows[r])[k] / 64;
            // Scales a code of 0 to 1023 to 0 to 65535, rounded to nearest: 512 gives 32800,
            // pushed as 0x80 and 0x20, and 1023 gives 65535. The product stays within 32 bits.
            const uint32_t value = (code * 65535 + 511) / 1023;
            pnm.push_back(uint8_t(value >> 8));
            pnm.push_back(uint8_t(value));
        }
    write_bytes(ppm, pnm);
    // Labelling the samples as Log makes ImageMagick store them as codes without a conversion from
    // sRGB.
    run("convert-im6.q16 '" + ppm + "' -set colorspace Log -depth 10 'cin:" + theirs + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    read = vek_image_read(theirs.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    // Twelve samples a row are 4 pixels of 3 channels. Dividing by 64.0 puts both sides in units
    // of 10-bit codes, so the tolerance is two codes.
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t k = 0; k < 12; ++k)
            EXPECT_NEAR(reinterpret_cast<const uint16_t*>(read->rows[r])[k] / 64.0,
                        reinterpret_cast<const uint16_t*>(image->rows[r])[k] / 64.0, 2.0);
    vek_image_free_va(read, image, nullptr);
}

} // namespace
