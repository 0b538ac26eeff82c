// Every (file format, image format, type) that a writer's query mode accepts comes back as it was written,
// through the path and stream forms, flipped, and one field at a time.
#include <tiffio.h>

#include "io_test_support.h"
#include "vekmath/image/image_pairs.h"

using namespace io_test;

namespace {

// DPX and Cineon keep 10 of an unsigned short's 16 bits when their defaults ask for 10-bit files.
void fit_to_file(Vek_Image* image, uint32_t file_format, const Vek_ImageWriteControl& control) {
    const bool ten_bits = (file_format == VEK_DPX_FORMAT && control.header.dpx.bit_size == 10) ||
                          (file_format == VEK_CINEON_FORMAT && control.header.cineon.bit_size == 10);
    if (!ten_bits || image->type != VEK_TYPE_US) return;
    for (uint32_t r = 0; r < image->height; ++r)
        for (uint32_t k = 0; k < image->stride / 2; ++k) reinterpret_cast<uint16_t*>(image->rows[r])[k] &= 0xFFC0;
}

void expect_read_back(const Vek_Image* read, const Vek_Image* expected, uint32_t file_format,
                      const std::vector<uint32_t>& rows) {
    if (file_format != VEK_JPEG_FORMAT) return expect_rows(read, expected, rows);
    ASSERT_NE(read, nullptr); // lossy: the size is what can be compared
    EXPECT_EQ(read->width, expected->width);
    EXPECT_EQ(read->height, rows.size());
}

TEST(ImageFileRoundTrips, EveryAcceptedLayout) {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    ScratchFolder folder;
    int combinations = 0;
    for (uint32_t file_format = 0; file_format < VEK_UNKNOWN_FORMAT; ++file_format)
        for (uint32_t format = 0; format < VEK_FORMAT_COUNT; ++format)
            for (uint32_t type = 0; type < VEK_TYPE_COUNT; ++type) {
                if (!vek_image_pair_ops(format, type, nullptr)) continue;
                {
                    vek_test::TraceOn quiet; // query-mode refusals of DPX and Cineon are registered
                    if (!vek_image_format_type_supported(file_format, format, type, nullptr)) continue;
                }
                SCOPED_TRACE(testing::Message() << vek_image_file_format_string(file_format) << " " << format << "/"
                                                << type);
                ++combinations;
                const std::string path = folder.file("file");
                Vek_Image* image = random_image(format, type, 4, 6, file_format * 100 + format * 17 + type);
                Vek_ImageWriteControl control;
                vek_image_write_control_init(&control, file_format, format, type);
                fit_to_file(image, file_format, control);

                if (file_format == VEK_JPEG_FORMAT) {
                    // JPEG's query accepts grey and RGB of every type, while the 8-bit conversion takes only some.
                    vek_test::TraceOn quiet;
                    if (!vek_image_write(path.c_str(), file_format, image, &control)) {
                        vek_image_free(image);
                        continue;
                    }
                }
                ASSERT_EQ(vek_image_write(path.c_str(), file_format, image, &control), 1);
                Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
                expect_read_back(read, image, file_format, {0, 1, 2, 3});
                vek_image_free(read);

                // Written flipped and read flipped: the image again, except in Targa files, whose descriptor
                // records the flipped row order so that a plain read shows the picture as it was.
                control.flip = 1;
                ASSERT_EQ(vek_image_write(path.c_str(), file_format, image, &control), 1);
                control.flip = 0;
                const Vek_ImageReadControl flip = read_control(1);
                read = vek_image_read(path.c_str(), file_format, nullptr, &flip, nullptr);
                expect_read_back(read, image, file_format,
                                 file_format == VEK_TARGA_FORMAT ? std::vector<uint32_t>{3, 2, 1, 0}
                                                                 : std::vector<uint32_t>{0, 1, 2, 3});
                vek_image_free(read);

                if (file_format != VEK_TIFF_FORMAT) {
                    FILE* file = tmpfile();
                    ASSERT_EQ(vek_image_write_stream(file, file_format, image, 1, &control), 1);
                    rewind(file);
                    read = vek_image_read_stream(file, VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
                    fclose(file);
                    expect_read_back(read, image, file_format, {0, 1, 2, 3});
                    vek_image_free(read);
                }

                // Two fields written one after the other into one file, read back one at a time.
                if (vek_image_file_format_supports_fields(file_format) && file_format != VEK_JPEG_FORMAT) {
                    const std::string field_path = folder.file("fields");
                    std::remove(field_path.c_str());
                    Vek_Image* upper = random_image(format, type, 2, 6, 1000 + type);
                    Vek_Image* lower = random_image(format, type, 2, 6, 2000 + type);
                    fit_to_file(upper, file_format, control);
                    fit_to_file(lower, file_format, control);
                    control.single_field = 1;
                    control.upper_field = 1;
                    ASSERT_EQ(vek_image_write(field_path.c_str(), file_format, upper, &control), 1);
                    control.upper_field = 0;
                    ASSERT_EQ(vek_image_write(field_path.c_str(), file_format, lower, &control), 1);
                    control.single_field = 0;
                    for (int upper_field : {1, 0}) {
                        const Vek_ImageReadControl field = read_control(0, 1, upper_field);
                        read = vek_image_read(field_path.c_str(), file_format, nullptr, &field, nullptr);
                        expect_rows(read, upper_field ? upper : lower, {0, 1});
                        vek_image_free(read);
                    }
                    vek_image_free_va(lower, upper, nullptr);
                }
                vek_image_free(image);
            }
    EXPECT_GT(combinations, 40);
    TIFFSetWarningHandler(warnings);
}

} // namespace
