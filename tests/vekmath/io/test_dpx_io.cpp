// DPX files: every bit size, width and byte order written and read back, the 10-bit word layout, paddings,
// fields, headers, refusals, and ImageMagick as the other side.
#include "io_test_support.h"
#include "memory_headroom.h"
#include "vekmath/image/io/dpx_detail.h"
#include "vekmath/image/io/dpx_io.h"
#include "vekmath/image/io/dpx_pixels.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

// Samples a 10-bit file holds exactly: the low 6 bits of 16-bit values are not stored.
Vek_Image* image_for_bits(uint32_t format, uint32_t bits, uint32_t height, uint32_t width, unsigned seed) {
    const uint32_t type = bits == 1 ? VEK_TYPE_B : bits == 8 ? VEK_TYPE_UC : bits == 32 ? VEK_TYPE_F : VEK_TYPE_US;
    Vek_Image* image = random_image(format, type, height, width, seed);
    if (bits == 10)
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t k = 0; k < image->stride / 2; ++k) reinterpret_cast<uint16_t*>(image->rows[r])[k] &= 0xFFC0;
    return image;
}

Vek_ImageWriteControl control_for_bits(const Vek_Image* image, uint32_t bits, int reverse) {
    Vek_ImageWriteControl control = write_control(image, 0);
    control.header.dpx.bit_size = bits;
    control.reverse_bytes = reverse;
    return control;
}

TEST(DpxFiles, EveryBitSizeWidthAndByteOrder) {
    ScratchFolder folder;
    const std::string path = folder.file("image.dpx");
    const struct {
        uint32_t bits, format;
    } layouts[] = {{1, VEK_FORMAT_GL},  {8, VEK_FORMAT_GL},    {8, VEK_FORMAT_RGB},  {8, VEK_FORMAT_RGBA},
                   {10, VEK_FORMAT_RGB}, {10, VEK_FORMAT_RGBA}, {16, VEK_FORMAT_GL}, {16, VEK_FORMAT_RGB},
                   {16, VEK_FORMAT_RGBA}, {32, VEK_FORMAT_GL},  {32, VEK_FORMAT_RGB}, {32, VEK_FORMAT_RGBA}};
    for (const auto& layout : layouts)
        for (uint32_t width = 1; width <= 7; ++width)
            for (int reverse : {0, 1}) {
                SCOPED_TRACE(testing::Message() << layout.bits << " bits, format " << layout.format << ", width "
                                                << width << (reverse ? ", reversed" : ""));
                Vek_Image* image = image_for_bits(layout.format, layout.bits, 3, width, width);
                Vek_ImageWriteControl control = control_for_bits(image, layout.bits, reverse);
                ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, image, &control), 1);
                uint32_t padding = 0;
                EXPECT_EQ(read_bytes(path).size(),
                          ui32GetDPXFileSize(8192, layout.format, layout.bits, 0, 3, width, &padding));
                Vek_ImageHeaderInfo info;
                Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, &info);
                expect_same(read, image);
                EXPECT_EQ(info.header.dpx.bit_size, layout.bits);
                vek_image_free_va(read, image, nullptr);
            }
}

TEST(DpxFiles, OneBitRowsKeepNoBitsPastTheWidth) {
    ScratchFolder folder;
    const std::string path = folder.file("bits.dpx");
    Vek_Image* image = image_for_bits(VEK_FORMAT_GL, 1, 2, 33, 1);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, image, nullptr), 1);
    Bytes file = read_bytes(path);
    ASSERT_EQ(file.size(), 8192u + 2 * 8); // 5 data bytes and 3 of padding a row
    std::fill(file.begin() + 8192, file.end(), 0xFF); // every bit set, past the width too
    Vek_Image* read = read_from_bytes(file, VEK_DPX_FORMAT);
    ASSERT_NE(read, nullptr);
    for (uint32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(read->bit_rows[r].data[0], 0xFFFFFFFFu);
        EXPECT_EQ(read->bit_rows[r].data[1], 1u); // pixel 32 only
    }
    vek_image_free_va(read, image, nullptr);
}

TEST(DpxFiles, TenBitWordsAndPaddings) {
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("ten.dpx");
    Vek_Image* red = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_US, 1, 1, 6, 1, nullptr, 0, nullptr, 0);
    const uint16_t pixel[3] = {65535, 0, 0};
    std::memcpy(red->rows[0], pixel, 6);
    Vek_ImageWriteControl big = control_for_bits(red, 10, 1);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, red, &big), 1);
    const Bytes file = read_bytes(path);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "SDPX");
    EXPECT_EQ(Bytes(file.begin() + 8192, file.end()), Bytes({0xFF, 0xC0, 0x00, 0x00}));
    Vek_Image* read = vek_image_read(path.c_str(), VEK_DPX_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(read->rows[0])[0], 65472);
    vek_image_free_va(read, red, nullptr);

    // RGBA rows of width 4 take 6 words with two spare samples; other writers pad such rows differently.
    Vek_Image* rgba = image_for_bits(VEK_FORMAT_RGBA, 10, 2, 4, 3);
    Vek_ImageWriteControl control = control_for_bits(rgba, 10, 0);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, rgba, &control), 1);
    Bytes ours = read_bytes(path);
    ASSERT_EQ(ours.size(), 8192u + 2 * 24);
    struct Case {
        uint32_t padding;
        int readable;
    } const cases[] = {{0, 1}, {4, 1}, {6, 1}, {5, 0}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padding);
        // The rows as written, each followed by c.padding bytes; the header's padding says so (little-endian).
        Bytes file(ours.begin(), ours.begin() + 8192);
        const uint32_t skipped = c.padding % 4 == 2 ? c.padding - 2 : c.padding;
        for (int r = 0; r < 2; ++r) {
            file = concat(file, Bytes(ours.begin() + 8192 + 24 * r, ours.begin() + 8192 + 24 * (r + 1)));
            file = concat(file, Bytes(skipped, 0xEE));
        }
        for (int k = 0; k < 4; ++k) file[812 + k] = uint8_t(c.padding >> (8 * k));
        vek_err_flush_trace();
        Vek_Image* padded = read_from_bytes(file, VEK_DPX_FORMAT);
        if (c.readable) {
            expect_same(padded, rgba);
        } else {
            EXPECT_EQ(padded, nullptr);
            EXPECT_EQ(vek_test::trace().back().message, "padding not compatible");
        }
        vek_image_free(padded);
    }
    vek_image_free(rgba);
}

// The packing field: 0 packed, 1 filled method A, 2 filled method B. Samples of 1, 8, 16 and 32 bits fill
// their bytes, so every method lays them out alike and each is read; 10-bit method B words are not ours.
TEST(DpxFiles, PackingMethodsThatLaySamplesOutAlike) {
    TraceOn trace_on;
    const struct {
        uint32_t bits, format;
    } layouts[] = {{1, VEK_FORMAT_GL}, {8, VEK_FORMAT_RGB}, {8, VEK_FORMAT_RGBA}, {16, VEK_FORMAT_GL},
                   {16, VEK_FORMAT_RGB}, {32, VEK_FORMAT_RGBA}, {10, VEK_FORMAT_RGB}};
    ScratchFolder folder;
    const std::string path = folder.file("packed.dpx");
    for (const auto& layout : layouts) {
        Vek_Image* image = image_for_bits(layout.format, layout.bits, 3, 5, layout.bits);
        for (int reverse : {0, 1}) {
            Vek_ImageWriteControl control = control_for_bits(image, layout.bits, reverse);
            ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, image, &control), 1);
            Bytes file = read_bytes(path);
            EXPECT_EQ(file[reverse ? 805 : 804] | file[reverse ? 804 : 805], 1); // written filled, method A
            for (uint8_t method : {0, 1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << layout.bits << " bits, format " << layout.format << ", method "
                                                << int(method) << (reverse ? ", reversed" : ""));
                file[reverse ? 804 : 805] = 0, file[reverse ? 805 : 804] = method; // in the file's byte order
                vek_err_flush_trace();
                Vek_ImageHeaderInfo info;
                Vek_Image* read = read_from_bytes(file, VEK_DPX_FORMAT, nullptr, &info);
                if (method == 3 || (layout.bits == 10 && method != 1)) {
                    EXPECT_EQ(read, nullptr);
                    EXPECT_EQ(vek_test::trace().back().code, VEK_ERR_NOT_IMPLEMENTED);
                    const char* why = method == 3   ? "unsupported DPX descriptor"
                                      : method == 2 ? "unsupported DPX packing (10-bit filled method B)"
                                                    : "only unpacked 10 bit format supported";
                    EXPECT_EQ(vek_test::trace().back().message, why);
                    continue;
                }
                expect_same(read, image);
                EXPECT_EQ(info.header.dpx.packing, method == 0 ? 1u : 0u);
                vek_image_free(read);
                // Written again with the header read, the file is filled method A as before.
                control.header = info.header;
                ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, image, &control), 1);
                const Bytes again = read_bytes(path);
                EXPECT_EQ(again[reverse ? 805 : 804] | again[reverse ? 804 : 805], method == 0 ? 0 : 1);
            }
        }
        vek_image_free(image);
    }
}

// A row buffer that cannot be had is a registered failure, never an exception out of the library. The image is
// given, formed before the address space is held, so only the buffer is new.
TEST(DpxFiles, RowBuffersWithoutMemoryAreReported) {
    if (!kAllocationsCanFail) GTEST_SKIP() << "the sanitizers' allocators do not fail";
    TraceOn trace_on;
    const uint32_t width = 11u << 20; // 66 MB a row of 16-bit RGB
    ScratchFolder folder;
    const std::string path = folder.file("wide.dpx");
    // A one-pixel file made as wide as that: the header's width and row padding (little-endian here), and a
    // sparse file long enough for the row.
    Vek_Image* one = image_for_bits(VEK_FORMAT_RGB, 16, 1, 1, 1);
    Vek_ImageWriteControl control = control_for_bits(one, 16, 0);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, one, &control), 1);
    vek_image_free(one);
    Bytes header = read_bytes(path);
    header.resize(8192);
    for (int k = 0; k < 4; ++k) header[772 + k] = uint8_t(width >> (8 * k)), header[812 + k] = 0;
    write_bytes(path, header);
    ASSERT_EQ(truncate(path.c_str(), off_t(8192 + 6 * uint64_t(width))), 0);
    const uint64_t stride = 6 * uint64_t(width);
    for (int write : {0, 1}) {
        SCOPED_TRACE(write ? "writing" : "reading");
        const int status = status_in_child([&] {
            Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_US, 1, width, uint32_t(stride), 1,
                                                  nullptr, 0, nullptr, 0);
            FILE* file = std::fopen(write ? "/dev/null" : path.c_str(), write ? "wb" : "rb");
            if (!image || !file || !limit_address_space(16 << 20)) return 3;
            const bool done = write ? vek_write_dpx_image_stream(file, image, 1, &control) != 0
                                    : vek_read_dpx_image_stream(file, image, nullptr, nullptr) != nullptr;
            if (done) return 1;
            return vek_test::trace().back().code == VEK_ERR_NO_MEMORY ? 0 : 2;
        });
        EXPECT_EQ(status, 0);
    }
}

TEST(DpxFiles, HeadersWithAndWithoutAControl) {
    ScratchFolder folder;
    const std::string path = folder.file("h.dpx");
    Vek_Image* image = image_for_bits(VEK_FORMAT_RGB, 16, 2, 3, 1);
    ASSERT_EQ(vek_write_dpx_image(path.c_str(), image, nullptr), 1);
    Vek_ImageHeaderInfo info;
    const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
    ASSERT_EQ(vek_read_dpx_image(path.c_str(), nullptr, &header, &info), VEK_HEADER_ONLY_RESULT);
    const Vek_DPXHeader& h = info.header.dpx;
    EXPECT_EQ(std::string(h.version, 4), "V1.0");
    EXPECT_EQ(h.encryption_key, 0xFFFFFFFFu);
    EXPECT_EQ(h.aspect_ratio[0], 1u);
    EXPECT_EQ(h.sequence_length, 1u);
    EXPECT_EQ(h.frame_rate, 24.0f);
    EXPECT_EQ(h.shutter_angle, 25.0f);
    EXPECT_EQ(h.temporal_sample_rate, 30.0f);
    EXPECT_EQ(h.integration_time, 0.01f);
    EXPECT_EQ(h.transfer, 2u);
    EXPECT_EQ(h.colorimetric, 10u);
    EXPECT_EQ(h.bit_size, 16u); // no control: from the type

    // The defaults of an RGB unsigned-short image ask for 10 bits; time codes are kept when valid.
    Vek_ImageWriteControl control = write_control(image, 0);
    control.header.dpx.transfer = 5;
    std::memcpy(control.header.dpx.creator, "tervo", 5);
    for (uint32_t code : {0x12345678u, 0x12645678u, 0xF2345678u}) {
        control.header.time_code = code;
        control.header.user_bits = 7;
        ASSERT_EQ(vek_write_dpx_image(path.c_str(), image, &control), 1);
        ASSERT_EQ(vek_read_dpx_image(path.c_str(), nullptr, &header, &info), VEK_HEADER_ONLY_RESULT);
        const bool valid = code != 0x12645678u; // minute tens 6
        EXPECT_EQ(info.header.time_code, valid ? code : 0u) << std::hex << code;
        EXPECT_EQ(info.header.user_bits, valid ? 7u : 0u);
    }
    EXPECT_EQ(info.header.dpx.bit_size, 10u);
    EXPECT_EQ(info.header.dpx.transfer, 5u);
    EXPECT_EQ(std::string(info.header.dpx.creator, 5), "tervo");
    EXPECT_EQ(info.header.dpx.integration_time, 0.0f); // with a control every value is the record's
    vek_image_free(image);
}

// Every field of the header table comes back from a write as the settings gave it, in both byte orders, but for
// those the writer derives: the version (the settings'), the descriptor (from the image format) and the encoding
// (none).
TEST(DpxFiles, HeaderTableFieldsWrittenAndReadAlike) {
    ScratchFolder folder;
    const std::string path = folder.file("t.dpx");
    Vek_Image* image = image_for_bits(VEK_FORMAT_RGBA, 16, 2, 3, 1);
    for (int reverse : {0, 1}) {
        Vek_ImageWriteControl control = write_control(image, 0);
        control.reverse_bytes = reverse;
        auto* settings = reinterpret_cast<unsigned char*>(&control.header);
        unsigned char next = 1;
        for (const vek_dpx::HeaderField& f : vek_dpx::kHeaderFields)
            for (uint32_t k = 0; k < uint32_t(f.element) * f.count; ++k) settings[f.member + k] = next++;
        control.header.time_code = 0x12345678u; // kept only when its digits are BCD
        std::memcpy(control.header.dpx.version, "V2.0\0\0\0", 8);
        ASSERT_EQ(vek_write_dpx_image(path.c_str(), image, &control), 1);
        Vek_ImageHeaderInfo info;
        const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
        ASSERT_EQ(vek_read_dpx_image(path.c_str(), nullptr, &header, &info), VEK_HEADER_ONLY_RESULT);
        const auto* read = reinterpret_cast<const unsigned char*>(&info.header);
        for (const vek_dpx::HeaderField& f : vek_dpx::kHeaderFields) {
            if (f.writer_derives) continue;
            const uint32_t size = uint32_t(f.element) * f.count;
            EXPECT_EQ(std::memcmp(read + f.member, settings + f.member, size), 0) << "field at " << f.at;
        }
        EXPECT_EQ(std::string(info.header.dpx.version, 4), "V2.0");
        EXPECT_EQ(info.header.dpx.descriptor, 51u);
        EXPECT_EQ(info.header.dpx.encoding, 0u);
    }
    vek_image_free(image);
}

TEST(DpxFiles, FieldsInPlaceOnlyOverTheSameLayout) {
    ScratchFolder folder;
    const std::string path = folder.file("frame.dpx");
    Vek_Image* frame = image_for_bits(VEK_FORMAT_RGB, 10, 6, 5, 1);
    Vek_Image* field = image_for_bits(VEK_FORMAT_RGB, 10, 3, 5, 2);
    Vek_ImageWriteControl whole = control_for_bits(frame, 10, 0);
    Vek_ImageWriteControl upper = control_for_bits(field, 10, 0);
    upper.single_field = upper.upper_field = 1;
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, frame, &whole), 1);
    expect_field_written(path, VEK_DPX_FORMAT, field, upper, frame);
    Vek_ImageReadControl upper_read = read_control(0, 1, 1);
    Vek_Image* field_read = vek_image_read(path.c_str(), VEK_DPX_FORMAT, nullptr, &upper_read, nullptr);
    expect_same(field_read, field);
    vek_image_free(field_read);
    // The same length in the other byte order is another layout, whose rows a field cannot be written into in place:
    // the frame is read, the field merged into it, and the frame written whole in the field's layout.
    Vek_ImageWriteControl reversed = control_for_bits(frame, 10, 1);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, frame, &reversed), 1);
    expect_field_written(path, VEK_DPX_FORMAT, field, upper, frame);
    vek_image_free_va(field, frame, nullptr);
}

TEST(DpxFiles, Refusals) {
    TraceOn trace_on;
    // A file size past the 32-bit field is refused, never written wrapped.
    Vek_Image* huge = vek_image_form_gen(nullptr, VEK_FORMAT_RGBA, VEK_TYPE_F, 70000, 70000, 1120000, 0, nullptr, 0,
                                         nullptr, 0);
    FILE* file = tmpfile();
    EXPECT_EQ(vek_write_dpx_image_stream(file, huge, 1, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_INCOMPATIBLE);
    std::fclose(file);
    vek_image_free(huge);
    // Query mode registers its refusals, as a real write would.
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_format_type_supported(VEK_DPX_FORMAT, VEK_FORMAT_GL, VEK_TYPE_S, nullptr), 0);
    EXPECT_EQ(vek_test::trace().back().code, VEK_ERR_NOT_IMPLEMENTED);
    const std::string refused = vek_test::trace().back().message;
    EXPECT_EQ(refused.rfind("DPX files take ", 0), 0u) << refused;
    EXPECT_NE(refused.find(", not grey level images of signed 16-bit elements"), std::string::npos) << refused;
    EXPECT_EQ(vek_image_format_type_supported(VEK_DPX_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, nullptr), 1);
    EXPECT_EQ(ui32GetDPXFileSize(8192, VEK_FORMAT_GL, 10, 0, 4, 4, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(ui32GetDPXFileSize(8192, VEK_FORMAT_RGB, 8, 0, 4, 5, nullptr), 8192u + 16 * 4);

    // Cut files: refused before an image is formed, at every cut.
    Vek_Image* image = image_for_bits(VEK_FORMAT_RGB, 10, 4, 4, 1);
    Vek_ImageWriteControl control = control_for_bits(image, 10, 0);
    ScratchFolder folder;
    const std::string path = folder.file("c.dpx");
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_DPX_FORMAT, image, &control), 1);
    const Bytes whole = read_bytes(path);
    for (size_t cut = 0; cut < whole.size(); cut += cut < 2100 ? 97 : 5) {
        Vek_Image* read = read_from_bytes(Bytes(whole.begin(), whole.begin() + long(cut)), VEK_DPX_FORMAT);
        EXPECT_EQ(read, nullptr) << cut;
        vek_image_free(read);
    }
    Vek_ImageReadControl field = read_control(0, 1, 1);
    Bytes odd = whole;
    odd[776 + 0] = 3; // three rows, little-endian
    vek_err_flush_trace();
    EXPECT_EQ(read_from_bytes(odd, VEK_DPX_FORMAT, &field), nullptr);
    EXPECT_EQ(vek_test::trace().back().code, VEK_ERR_INCOMPATIBLE);
    vek_image_free(image);
}

// ImageMagick reads what we write at 8 and 16 bits (it misreads 10-bit RGB rows, OpenImageIO reads them), and
// we read what ImageMagick writes at 8, 10 and 16 bits. Codes compare within one 10-bit step.
TEST(DpxFiles, OtherToolsAgree) {
    ScratchFolder folder;
    for (uint32_t bits : {8u, 10u, 16u}) {
        SCOPED_TRACE(bits);
        // Width 4: rows of whole 32-bit words at every size, which is what ImageMagick reads correctly.
        Vek_Image* image = image_for_bits(VEK_FORMAT_RGB, bits, 3, 4, bits);
        const std::string ours = folder.file("ours.dpx"), tiff = folder.file("theirs.tif");
        const std::string theirs = folder.file("theirs.dpx");
        Vek_ImageWriteControl control = control_for_bits(image, bits, bits == 16);
        ASSERT_EQ(vek_image_write(ours.c_str(), VEK_DPX_FORMAT, image, &control), 1);
        int status = -1;
        // Our transfer characteristic 2 is linear, which ImageMagick would convert: the codes are taken as they are.
        if (bits == 10) {
            run("oiiotool '" + ours + "' -d uint16 -o '" + tiff + "' 2>&1", &status);
        } else {
            run("convert-im6.q16 '" + ours + "' -set colorspace sRGB -depth 16 'tiff:" + tiff + "' 2>&1", &status);
        }
        ASSERT_EQ(status, 0);
        Vek_Image* read = vek_image_read(tiff.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
        ASSERT_NE(read, nullptr);
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t k = 0; k < 12; ++k) {
                const double theirs_value = reinterpret_cast<const uint16_t*>(read->rows[r])[k];
                const double ours_value = bits == 8 ? image->rows[r][k] * 257.0
                                                    : reinterpret_cast<const uint16_t*>(image->rows[r])[k];
                // A 10-bit code c is c x 64 here and c x 65535 / 1023 in 16-bit tools.
                if (bits == 10) EXPECT_NEAR(theirs_value * 1023.0 / 65535.0, ours_value / 64.0, 1.0) << r << "," << k;
                else EXPECT_EQ(theirs_value, ours_value) << r << "," << k;
            }
        vek_image_free(read);
        run("convert-im6.q16 '" + tiff + "' -set colorspace sRGB -depth " + std::to_string(bits) + " 'dpx:" + theirs +
                "' 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        read = vek_image_read(theirs.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
        if (bits == 10) {
            // ImageMagick's 10-bit codes come out up to two steps low against the 16-bit values it was given.
            ASSERT_NE(read, nullptr);
            for (uint32_t r = 0; r < 3; ++r)
                for (uint32_t k = 0; k < 12; ++k)
                    EXPECT_NEAR(reinterpret_cast<const uint16_t*>(read->rows[r])[k] / 64.0,
                                reinterpret_cast<const uint16_t*>(image->rows[r])[k] / 64.0, 2.0);
        } else {
            expect_same(read, image);
        }
        vek_image_free_va(read, image, nullptr);
    }
}

} // namespace

namespace {

// OpenImageIO reads what we write: 8, 10, 16 and 32 bits, widths 1 to 7, both byte orders (10-bit codes within
// one step of its 16-bit values).
TEST(DpxFiles, OpenImageIoReadsOurFiles) {
    ScratchFolder folder;
    struct Written {
        uint32_t bits;
        Vek_Image* image;
        std::string tiff;
    };
    std::vector<Written> files;
    std::string command = "oiiotool";
    for (uint32_t bits : {8u, 10u, 16u, 32u})
        for (uint32_t width = 1; width <= 7; ++width)
            for (int reverse : {0, 1}) {
                Vek_Image* image = image_for_bits(VEK_FORMAT_RGB, bits, 2, width, width + bits);
                if (bits == 32)
                    for (uint32_t r = 0; r < 2; ++r)
                        for (uint32_t k = 0; k < 3 * width; ++k)
                            reinterpret_cast<float*>(image->rows[r])[k] = float(r * 31 + k) / 64.0f;
                const std::string stem = folder.file(std::to_string(files.size()));
                Vek_ImageWriteControl control = control_for_bits(image, bits, reverse);
                ASSERT_EQ(vek_image_write((stem + ".dpx").c_str(), VEK_DPX_FORMAT, image, &control), 1);
                command += " '" + stem + ".dpx' -d " + (bits == 32 ? "float" : "uint16") + " -o '" + stem + ".tif'";
                files.push_back({bits, image, stem + ".tif"});
            }
    int status = -1;
    const std::string output = run(command + " 2>&1", &status); // one run for all: starting it is the slow part
    ASSERT_EQ(status, 0) << output;
    for (const Written& w : files) {
        SCOPED_TRACE(testing::Message() << w.bits << " bits, width " << w.image->width);
        Vek_Image* read = vek_image_read(w.tiff.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr);
        ASSERT_NE(read, nullptr);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t k = 0; k < 3 * w.image->width; ++k) {
                if (w.bits == 32) {
                    EXPECT_EQ(reinterpret_cast<const float*>(read->rows[r])[k],
                              reinterpret_cast<const float*>(w.image->rows[r])[k]);
                    continue;
                }
                const double theirs = reinterpret_cast<const uint16_t*>(read->rows[r])[k];
                const double ours = w.bits == 8 ? w.image->rows[r][k] * 257.0
                                                : reinterpret_cast<const uint16_t*>(w.image->rows[r])[k];
                if (w.bits == 10) {
                    EXPECT_NEAR(theirs * 1023.0 / 65535.0, ours / 64.0, 1.0);
                } else {
                    EXPECT_EQ(theirs, ours);
                }
            }
        vek_image_free_va(read, w.image, nullptr);
    }
}

} // namespace
