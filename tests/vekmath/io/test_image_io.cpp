// The front door of the image file layer: detection by content and name, format properties, dispatch and
// byte order.
#include "io_test_support.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

Bytes padded(Bytes bytes) {
    bytes.resize(18, 0);
    return bytes;
}

TEST(ImageFileDetection, FirstEighteenBytes) {
    struct Case {
        const char* what;
        Bytes bytes;
        Vek_ImageFileFormat format;
    } const cases[] = {
        {"PNG", padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), VEK_PNG_FORMAT},
        {"JPEG", padded({0xFF, 0xD8, 0xFF}), VEK_JPEG_FORMAT},
        {"TIFF big-endian", padded({'M', 'M', 0, 0x2A}), VEK_TIFF_FORMAT},
        {"TIFF little-endian", padded({'I', 'I', 0x2A, 0}), VEK_TIFF_FORMAT},
        {"PBM", padded({'P', '4'}), VEK_PBM_FORMAT},
        {"PGM", padded({'P', '5'}), VEK_PGM_FORMAT},
        {"PPM", padded({'P', '6'}), VEK_PPM_FORMAT},
        {"DPX", padded({'X', 'P', 'D', 'S'}), VEK_DPX_FORMAT},
        {"Cineon", padded({0xD7, 0x5F, 0x2A, 0x80}), VEK_CINEON_FORMAT},
        {"SGI little-endian", padded({0xDA, 0x01}), VEK_SGI_FORMAT},
        {"Targa 32-bit", [] { Bytes b = padded({0, 0, 10}); b[16] = 32; return b; }(), VEK_TARGA_FORMAT},
        // A format detected is one the library reads: the kinds its magic tests leave out are none (plain-text netpbm,
        // other Targa kinds).
        {"plain-text PBM", text_bytes("P1\n1 1\n1\n"), VEK_UNKNOWN_FORMAT},
        {"plain-text PGM", text_bytes("P2 1 1 255 0\n"), VEK_UNKNOWN_FORMAT},
        {"plain-text PPM", text_bytes("P3\t1 1 255 0 0 0\n"), VEK_UNKNOWN_FORMAT},
        {"P2 and no whitespace", text_bytes("P2P network notes, one a line\n"), VEK_UNKNOWN_FORMAT},
        {"Targa 16-bit", [] { Bytes b = padded({0, 0, 2}); b[16] = 16; return b; }(), VEK_UNKNOWN_FORMAT},
        {"grey Targa", [] { Bytes b = padded({0, 0, 3}); b[16] = 8; return b; }(), VEK_UNKNOWN_FORMAT},
        {"colour-mapped Targa", [] { Bytes b = padded({0, 1, 1, 0, 0, 6, 0, 24}); b[16] = 8; return b; }(),
         VEK_UNKNOWN_FORMAT},
        // Headers that no Targa writer makes: a grey depth of 24, a colour map of no entries or where none is.
        {"grey Targa of 24 bits", [] { Bytes b = padded({0, 0, 3}); b[16] = 24; return b; }(), VEK_UNKNOWN_FORMAT},
        {"colour-mapped Targa of no entries",
         [] { Bytes b = padded({0, 1, 1, 0, 0, 0, 0, 24}); b[16] = 8; return b; }(), VEK_UNKNOWN_FORMAT},
        {"16-bit Targa with map fields and no map",
         [] { Bytes b = padded({0, 0, 2, 0, 0, 6, 0, 24}); b[16] = 16; return b; }(), VEK_UNKNOWN_FORMAT},
        // Each test takes the bytes the file has: a 1x1 PBM is 8; Targa alone needs its whole 18-byte header.
        {"a 1x1 PBM of 8 bytes", text_bytes("P4 1 1\n\x80"), VEK_PBM_FORMAT},
        {"a 1x1 PPM of 14 bytes", text_bytes("P6\n1 1\n255\nabc"), VEK_PPM_FORMAT},
        {"a DPX magic alone", text_bytes("SDPX"), VEK_DPX_FORMAT},
        {"a Targa header cut at 17 bytes", [] { Bytes b = padded({0, 0, 2}); b[16] = 24; b.resize(17); return b; }(),
         VEK_UNKNOWN_FORMAT},
        {"one byte", Bytes{'P'}, VEK_UNKNOWN_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* file = tmpfile();
        fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        rewind(file);
        EXPECT_EQ(vek_image_detect_file_format_stream(file), c.format);
        // Put back where it was, however few bytes came.
        EXPECT_EQ(ftell(file), 0);
        fclose(file);
    }
    EXPECT_EQ(vek_image_detect_file_format("/nonexistent/file"), VEK_UNKNOWN_FORMAT);
}

TEST(ImageFileDetection, NameRules) {
    struct Case {
        const char* name;
        Vek_ImageFileFormat format;
    } const cases[] = {
        {"/images/png/shot.tga", VEK_PNG_FORMAT}, {"scene.cin.dpx", VEK_DPX_FORMAT},
        {"photo.Jpg", VEK_UNKNOWN_FORMAT},        {"cinema/frame.raw", VEK_CINEON_FORMAT},
        {"a.JPEG", VEK_JPEG_FORMAT},               {"b.tim", VEK_TIFF_FORMAT},
        {"c.pbm", VEK_PBM_FORMAT},                 {"d.PGM", VEK_PGM_FORMAT},
        {"e.ppm", VEK_PPM_FORMAT},                 {"f.bw", VEK_SGI_FORMAT},
        {"g.iris", VEK_SGI_FORMAT},                {"h.targa", VEK_TARGA_FORMAT},
        {"i.TGA", VEK_TARGA_FORMAT},               {"j.exr", VEK_UNKNOWN_FORMAT},
    };
    for (const Case& c : cases) EXPECT_EQ(vek_image_file_format_from_name(c.name), c.format) << c.name;
}

TEST(ImageFileFormats, PropertiesAndBadCodes) {
    TraceOn trace_on;
    const char* names[] = {"PNG", "PBM", "PGM", "PPM", "TIFF", "JPEG", "DPX", "CIN", "SGI", "TGA"};
    for (uint32_t f = 0; f < 10; ++f) {
        EXPECT_STREQ(vek_image_file_format_string(f), names[f]);
        EXPECT_EQ(vek_image_file_format_compressed(f), f == VEK_PNG_FORMAT || f == VEK_JPEG_FORMAT) << f;
        EXPECT_EQ(vek_image_file_format_supports_fields(f),
                  f != VEK_PBM_FORMAT && f != VEK_PGM_FORMAT && f != VEK_PPM_FORMAT)
            << f;
    }
    for (uint32_t bad : {10u, 11u, 0xFFFFFFFFu}) {
        vek_err_flush_trace();
        EXPECT_STREQ(vek_image_file_format_string(bad), "");
        EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_ILLEGAL_FILE_FORMAT);
        EXPECT_EQ(vek_image_file_format_compressed(bad), 0);
        EXPECT_EQ(vek_image_file_format_supports_fields(bad), 0);
    }
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_format_type_supported(VEK_UNKNOWN_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, nullptr), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);
    EXPECT_EQ(vek_image_format_type_supported(11, VEK_FORMAT_RGB, VEK_TYPE_UC, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_ILLEGAL_FILE_FORMAT);
    // A pair no image can have.
    EXPECT_EQ(vek_image_format_type_supported(VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_B, nullptr), 0);
}

TEST(ImageFileDispatch, DetectionFailuresAndHeaderOnly) {
    TraceOn trace_on;
    ScratchFolder folder;
    // A TIFF stream is recognised, then refused; unknown content fails the read.
    vek_err_flush_trace();
    EXPECT_EQ(read_from_bytes(padded({'I', 'I', 0x2A, 0}), VEK_UNKNOWN_FORMAT), nullptr);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_ILLEGAL_FILE_FORMAT);
    EXPECT_EQ(read_from_bytes(Bytes(40, 7), VEK_UNKNOWN_FORMAT), nullptr);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(vek_image_write_stream(nullptr, VEK_TIFF_FORMAT, nullptr, 1, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_ILLEGAL_FILE_FORMAT);
    EXPECT_EQ(vek_image_write("x", VEK_UNKNOWN_FORMAT, nullptr, nullptr), 0);
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_ILLEGAL_FILE_FORMAT);
    // A reader's failure gets the dispatcher's entry on top.
    const std::string missing = folder.file("missing.ppm");
    EXPECT_EQ(vek_image_read(missing.c_str(), VEK_PPM_FORMAT, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(vek_test::trace_entry(1).name, "vek_image_read");
    EXPECT_EQ(vek_test::trace_entry(1).code, VEK_ERR_FAILURE);
    EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_OPEN_FILE);
    EXPECT_EQ(vek_test::trace_entry(2).message, missing);

    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 3, 8, 1);
    const std::string path = folder.file("picture.ppm");
    ASSERT_EQ(vek_image_write(path.c_str(), vek_image_file_format_from_name(path.c_str()), image, nullptr), 1);
    Vek_ImageHeaderInfo info;
    std::memset(&info, 0x5A, sizeof info);
    const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
    EXPECT_EQ(vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, &header, &info), VEK_HEADER_ONLY_RESULT);
    EXPECT_EQ(info.file_format, VEK_PPM_FORMAT);
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(info.height, 3u);
    EXPECT_EQ(info.image_format, uint32_t(VEK_FORMAT_RGB));
    EXPECT_EQ(info.type, uint32_t(VEK_TYPE_UC));
    EXPECT_EQ(info.header.jpeg.quality, 75); // preset to the defaults for no format and type
    vek_image_free(image);
}

// A null path asks the writer whether it takes the image, its sides included, before any pixel exists: the
// record carries the shape only.
TEST(ImageFileDispatch, QueryModeAnswersForTheSides) {
    auto takes = [](Vek_ImageFileFormat file_format, uint32_t format, uint32_t width, uint32_t height,
                    const Vek_ImageWriteControl* control = nullptr) {
        Vek_Image record;
        EXPECT_NE(vek_image_form_gen(&record, format, VEK_TYPE_UC, 0, 0, 4, 0, nullptr, 0, nullptr, 0), nullptr);
        record.width = width, record.height = height;
        const int taken = vek_image_write(nullptr, file_format, &record, control);
        record.width = 0, record.height = 0;
        vek_image_free(&record);
        return taken;
    };
    const struct {
        Vek_ImageFileFormat file_format;
        uint32_t format;
        uint32_t largest; // either side; 0: no limit below 2^32
    } cases[] = {
        {VEK_TARGA_FORMAT, VEK_FORMAT_RGBA, 65535}, {VEK_SGI_FORMAT, VEK_FORMAT_RGBA, 65535},
        {VEK_JPEG_FORMAT, VEK_FORMAT_RGB, 65500},   {VEK_PNG_FORMAT, VEK_FORMAT_RGBA, 1000000},
        {VEK_DPX_FORMAT, VEK_FORMAT_RGBA, 0},       {VEK_PPM_FORMAT, VEK_FORMAT_RGB, 0},
    };
    for (const auto& c : cases) {
        const char* name = vek_image_file_format_string(c.file_format);
        EXPECT_EQ(takes(c.file_format, c.format, 0, 0), 1) << name;
        if (c.largest == 0) {
            EXPECT_EQ(takes(c.file_format, c.format, UINT32_MAX, UINT32_MAX), 1) << name;
            continue;
        }
        EXPECT_EQ(takes(c.file_format, c.format, c.largest, c.largest), 1) << name;
        EXPECT_EQ(takes(c.file_format, c.format, c.largest + 1, 1), 0) << name;
        EXPECT_EQ(takes(c.file_format, c.format, 1, c.largest + 1), 0) << name;
    }
    // TIFF: past 4 GiB of pixels the file is a BigTIFF one, whose 64-bit offsets (signed in libtiff) end at 2^63
    // bytes; any side up to 2^32 - 1 alone.
    EXPECT_EQ(takes(VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, 32768, 32769), 1);
    EXPECT_EQ(takes(VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, UINT32_MAX, 1), 1);
    EXPECT_EQ(takes(VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, 1, UINT32_MAX), 1);
    EXPECT_EQ(takes(VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, 1u << 31, 1u << 29), 1);  // 2^62 bytes
    EXPECT_EQ(takes(VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, 1u << 31, 1u << 30), 0);  // 2^63 bytes
    EXPECT_EQ(takes(VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, UINT32_MAX, UINT32_MAX), 0);
    // A field is written into a frame of twice its height, which must still be a TIFF length.
    Vek_ImageWriteControl field;
    vek_image_write_control_init(&field, VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC);
    field.single_field = 1;
    EXPECT_EQ(takes(VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, 1, UINT32_MAX / 2, &field), 1);
    EXPECT_EQ(takes(VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, 1, UINT32_MAX / 2 + 1, &field), 0);
    vek_err_flush_trace();
}

// At each limited writer's largest side and one past it, a write of one row or column does what the query says.
TEST(ImageFileDispatch, QueryAndWriteAgreeOnTheSides) {
    TraceOn quiet;
    ScratchFolder folder;
    const std::string path = folder.file("side");
    const struct {
        Vek_ImageFileFormat file_format;
        uint32_t format;
        uint32_t largest;
    } cases[] = {{VEK_JPEG_FORMAT, VEK_FORMAT_GL, 65500},
                 {VEK_PNG_FORMAT, VEK_FORMAT_GL, 1000000},
                 {VEK_SGI_FORMAT, VEK_FORMAT_GL, 65535},
                 {VEK_TARGA_FORMAT, VEK_FORMAT_RGB, 65535}};
    for (const auto& c : cases)
        for (uint32_t side : {c.largest, c.largest + 1})
            for (bool wide : {true, false}) {
                SCOPED_TRACE(testing::Message() << vek_image_file_format_string(c.file_format) << " " << side
                                                << (wide ? " wide" : " high"));
                Vek_Image* image = random_image(c.format, VEK_TYPE_UC, wide ? 1 : side, wide ? side : 1, side);
                const int query = vek_image_write(nullptr, c.file_format, image, nullptr);
                EXPECT_EQ(query, side == c.largest);
                EXPECT_EQ(vek_image_write(path.c_str(), c.file_format, image, nullptr), query);
                vek_image_free(image);
            }
    vek_err_flush_trace();
}

// The bounds check runs a read's own refusals of the header against the file, forming nothing: a file of every
// format that reads passes it, and a cut one fails it with the code the read registers; the header alone still
// reads with the claimed size.
TEST(ImageFileDispatch, FrameBoundsCheckIsTheReadsOwn) {
    TraceOn trace_on;
    auto registered = [](int code) {
        for (const vek_test::TraceEntry& e : vek_test::trace())
            if (e.code == code) return true;
        return false;
    };
    ScratchFolder folder;
    for (uint32_t file_format = 0; file_format < VEK_UNKNOWN_FORMAT; ++file_format) {
        const uint32_t format = file_format == VEK_PBM_FORMAT || file_format == VEK_PGM_FORMAT ? VEK_FORMAT_GL
                                                                                               : VEK_FORMAT_RGB;
        const uint32_t type = file_format == VEK_PBM_FORMAT ? VEK_TYPE_B : VEK_TYPE_UC;
        SCOPED_TRACE(vek_image_file_format_string(file_format));
        const std::string path = folder.file("plate");
        Vek_Image* image = random_image(format, type, 40, 30, file_format);
        ASSERT_EQ(vek_image_write(path.c_str(), file_format, image, nullptr), 1);
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_check_frame_bounds(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr), 1);
        EXPECT_EQ(vek_err_get_error_count(), 0);
        // One field of an odd frame is refused as the read refuses it.
        const Vek_ImageReadControl field = read_control(0, 1, 1);
        Vek_Image* odd = random_image(format, type, 3, 30, 1);
        ASSERT_EQ(vek_image_write(path.c_str(), file_format, odd, nullptr), 1);
        EXPECT_EQ(vek_image_check_frame_bounds(path.c_str(), file_format, &field), 0);
        EXPECT_TRUE(registered(VEK_ERR_INCOMPATIBLE));
        vek_image_free_va(odd, image, nullptr);
    }

    const std::string missing = folder.file("missing.ppm");
    EXPECT_EQ(vek_image_check_frame_bounds(missing.c_str(), VEK_PPM_FORMAT, nullptr), 0);
    EXPECT_TRUE(registered(VEK_ERR_OPEN_FILE));

    const std::string cut = folder.file("cut.ppm");
    write_bytes(cut, text_bytes("P6\n4000 3000\n255\n" + std::string(1000, 'x')));
    const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
    Vek_ImageHeaderInfo info;
    EXPECT_EQ(vek_image_read(cut.c_str(), VEK_UNKNOWN_FORMAT, nullptr, &header, &info), VEK_HEADER_ONLY_RESULT);
    EXPECT_EQ(info.width, 4000u);
    // The header-only word of a given control does not skip the check.
    EXPECT_EQ(vek_image_check_frame_bounds(cut.c_str(), VEK_UNKNOWN_FORMAT, &header), 0);
    EXPECT_EQ(vek_test::trace_entry(1).name, "vek_image_check_frame_bounds");
    EXPECT_EQ(vek_test::trace_entry(2).code, VEK_ERR_TRUNCATED_FILE);
    vek_err_flush_trace();
}

TEST(ImageFileByteOrder, Swaps) {
    EXPECT_EQ(vek_swap_bytes_ui32(0x11223344u), 0x44332211u);
    EXPECT_EQ(vek_swap_bytes_ui16(uint16_t(0x1122)), 0x2211);
    uint16_t halves[3] = {0x0102, 0x0304, 0x0506};
    vek_swap_bytes_ui16_array(halves, 2);
    EXPECT_EQ(halves[1], 0x0403);
    EXPECT_EQ(halves[2], 0x0506);
    uint32_t words[2] = {0x01020304u, 0x05060708u};
    vek_swap_bytes_ui32_array(words, 0);
    EXPECT_EQ(words[0], 0x01020304u);
    vek_swap_bytes_ui32_array(words, 2);
    EXPECT_EQ(words[1], 0x08070605u);
}

} // namespace
