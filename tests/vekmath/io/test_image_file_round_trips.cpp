// Every (file format, image format, type) that a writer's query mode accepts comes back as it was written,
// through the path and stream forms, flipped, and one field at a time.
#include <tiffio.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/child_exit.h"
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

// Rows may start at any byte: a picture whose rows are one byte longer than they need (so that every other row
// starts at an odd address) is written to the same bytes as the packed picture, and a read into a caller's
// pixel block at an odd address delivers what a read into a new image does. Alignment faults show under the
// sanitizer build.
TEST(ImageFileRoundTrips, RowsAtAnyByte) {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    ScratchFolder folder;
    const std::string packed_path = folder.file("packed"), odd_path = folder.file("odd");
    for (uint32_t file_format = 0; file_format < VEK_UNKNOWN_FORMAT; ++file_format)
        for (uint32_t format = 0; format < VEK_FORMAT_COUNT; ++format)
            for (uint32_t type = 0; type < VEK_TYPE_COUNT; ++type) {
                if (!vek_image_pair_ops(format, type, nullptr)) continue;
                {
                    vek_test::TraceOn quiet;
                    if (!vek_image_format_type_supported(file_format, format, type, nullptr)) continue;
                }
                SCOPED_TRACE(testing::Message() << vek_image_file_format_string(file_format) << " " << format << "/"
                                                << type);
                // One-bit rows lie on 32-bit words by the image record's own rule.
                const uint32_t offset = type == VEK_TYPE_B ? 4 : 1;
                Vek_Image* packed = random_image(format, type, 4, 5, 31 * file_format + type);
                Vek_Image* odd = random_image(format, type, 4, 5, 1, offset);
                Vek_ImageWriteControl control;
                vek_image_write_control_init(&control, file_format, format, type);
                fit_to_file(packed, file_format, control);
                for (uint32_t r = 0; r < 4; ++r) std::memcpy(odd->rows[r], packed->rows[r], packed->stride);
                // The query said yes: the write must agree.
                for (int flip : {0, 1}) {
                    control.flip = flip;
                    ASSERT_EQ(vek_image_write(packed_path.c_str(), file_format, packed, &control), 1)
                        << "flip " << flip;
                    ASSERT_EQ(vek_image_write(odd_path.c_str(), file_format, odd, &control), 1);
                    EXPECT_EQ(read_bytes(odd_path), read_bytes(packed_path)) << "flip " << flip;
                }
                control.flip = 0;

                Vek_Image* fresh = vek_image_read(packed_path.c_str(), file_format, nullptr, nullptr, nullptr);
                ASSERT_NE(fresh, nullptr);
                std::vector<unsigned char> block(4096 + offset);
                Vek_Image* given = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, 1, 0,
                                                      block.data() + offset, 4096, nullptr, 0);
                ASSERT_EQ(vek_image_read(packed_path.c_str(), file_format, given, nullptr, nullptr), given);
                expect_same(given, fresh);
                vek_image_free_va(given, fresh, nullptr);
                vek_image_free_va(odd, packed, nullptr);
            }
    TIFFSetWarningHandler(warnings);
}

} // namespace

namespace {

// A read into a given image of another shape, whose block still holds old bytes, stores every byte of the
// rows it delivers; a field read into a whole frame leaves the other field's rows zero there, and as they were
// in a frame of the same shape.
TEST(ImageFileRoundTrips, ReadsIntoAReshapedImageLeaveNoOldBytes) {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    ScratchFolder folder;
    for (uint32_t file_format = 0; file_format < VEK_UNKNOWN_FORMAT; ++file_format)
        for (uint32_t format : {VEK_FORMAT_GL, VEK_FORMAT_RGB, VEK_FORMAT_RGBA})
            for (uint32_t type : {VEK_TYPE_UC, VEK_TYPE_US, VEK_TYPE_F, VEK_TYPE_B}) {
                if (!vek_image_pair_ops(format, type, nullptr)) continue;
                {
                    vek_test::TraceOn quiet;
                    if (!vek_image_format_type_supported(file_format, format, type, nullptr)) continue;
                }
                SCOPED_TRACE(testing::Message() << vek_image_file_format_string(file_format) << " " << format << "/"
                                                << type);
                const std::string path = folder.file("file");
                Vek_Image* image = random_image(format, type, 6, 7, file_format + 7 * type);
                Vek_ImageWriteControl control;
                vek_image_write_control_init(&control, file_format, format, type);
                fit_to_file(image, file_format, control);
                ASSERT_EQ(vek_image_write(path.c_str(), file_format, image, &control), 1);
                const Vek_ImageReadControl whole_upper = read_control(0, 1, 1, 1);
                for (const Vek_ImageReadControl* control_used : {static_cast<const Vek_ImageReadControl*>(nullptr),
                                                                 &whole_upper}) {
                    Vek_Image* expected = vek_image_read(path.c_str(), file_format, nullptr, control_used, nullptr);
                    ASSERT_NE(expected, nullptr);
                    Vek_Image* given = random_image(VEK_FORMAT_RGBA, VEK_TYPE_D, 9, 11, 1);
                    for (uint32_t r = 0; r < given->height; ++r) std::memset(given->rows[r], 0xA5, given->stride);
                    ASSERT_EQ(vek_image_read(path.c_str(), file_format, given, control_used, nullptr), given);
                    expect_same(given, expected);
                    if (control_used) {
                        for (uint32_t r = 1; r < given->height; r += 2)
                            EXPECT_EQ(row_bytes(given, r), Bytes(row_bytes(given, r).size(), 0)) << "row " << r;
                    }
                    vek_image_free_va(given, expected, nullptr);
                }
                // Into a frame of the same shape, one field at a time: its rows are the file's, the other
                // field's rows stay as they were.
                Vek_Image* frame = vek_image_read(path.c_str(), file_format, nullptr, nullptr, nullptr);
                ASSERT_NE(frame, nullptr);
                Vek_Image* given = random_image(frame->format, frame->type, 6, 7, 99);
                ASSERT_EQ(vek_image_read(path.c_str(), file_format, given, &whole_upper, nullptr), given);
                Vek_Image* old = random_image(frame->format, frame->type, 6, 7, 99);
                for (uint32_t r = 0; r < 6; ++r)
                    EXPECT_EQ(row_bytes(given, r), row_bytes(r % 2 ? old : frame, r)) << "row " << r;
                vek_image_free_va(old, given, frame, nullptr);
                vek_image_free(image);
            }
    TIFFSetWarningHandler(warnings);
}

// A file of the given format as our writer makes it for a small picture, its first `keep` bytes only.
Bytes written_file(uint32_t file_format, uint32_t image_format, uint32_t type, size_t keep) {
    ScratchFolder folder;
    const std::string path = folder.file("f");
    Vek_Image* image = random_image(image_format, type, 2, 2, 5);
    EXPECT_EQ(vek_image_write(path.c_str(), file_format, image, nullptr), 1);
    vek_image_free(image);
    Bytes bytes = read_bytes(path);
    bytes.resize(std::min(bytes.size(), keep));
    return bytes;
}

// Puts a 32-bit number in the machine's byte order, the order our DPX and Cineon writers use by default.
Bytes with_number(Bytes bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
}

// A JPEG file of a photo-like picture: smooth shading with edges and a little grain.
Bytes photo_like_jpeg(uint32_t height, uint32_t width) {
    ScratchFolder folder;
    const std::string path = folder.file("photo.jpg");
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, height, width, 7);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                const int shade = 60 + int(r / 2) + int(c * x / 4) + ((x / 37 + r / 29) % 2) * 40;
                unsigned char& pixel = image->rows[r][x * 3 + c];
                pixel = uint8_t(std::min(255, shade + pixel % 9));
            }
    EXPECT_EQ(vek_image_write(path.c_str(), VEK_JPEG_FORMAT, image, nullptr), 1);
    vek_image_free(image);
    return read_bytes(path);
}

// Bytes of a zlib stream of `bytes` zero bytes.
Bytes deflated_zeros(size_t bytes) {
    const Bytes zeros(bytes, 0);
    uLongf size = compressBound(uLong(bytes));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, zeros.data(), uLong(bytes), 9), Z_OK);
    out.resize(size);
    return out;
}

// A PNG file whose header claims `width` x `height` (16-bit RGB, interlaced) over a few bytes of image data.
Bytes png_claiming(uint32_t width, uint32_t height) { return interlaced_rgb16_png(width, height, deflated_zeros(64)); }

// How far a read raises the peak memory of a process, in kilobytes: run in a child process of its own, so that
// neither the test's earlier peaks nor a runaway read touch this one.
long read_peak_kilobytes(const std::string& path, uint32_t file_format, const Vek_ImageReadControl* control) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long before = usage.ru_maxrss;
        vek_image_free(vek_image_read(path.c_str(), file_format, nullptr, control, nullptr));
        getrusage(RUSAGE_SELF, &usage);
        const long grown = usage.ru_maxrss - before;
        const ssize_t written = write(channel[1], &grown, sizeof grown);
        test_child::child_exit(written == sizeof grown ? 0 : 1);
    }
    close(channel[1]);
    long grown = -1;
    if (read(channel[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return grown;
}

// Headers of a few kilobytes that claim frames of gigabytes, or gigabytes of row pointers for rows without
// pixels: refused before anything is formed, as truncated or damaged files; a frame the file can back still
// reads. The memory bound is the test; the time limit only catches a read that runs away (speed is for the
// benchmarks).
TEST(ImageFileRoundTrips, HeadersThatClaimMoreThanTheFileHolds) {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    // Without end-of-line padding, rows without pixels take no bytes of the file.
    const Bytes cineon = with_number(written_file(VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 1057), 684, 0);
    const Bytes dpx = with_number(written_file(VEK_DPX_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 2048), 812, 0);
    // Cut inside its scan, as libjpeg reads a cut file: padded, with a warning.
    const Bytes small_jpeg = written_file(VEK_JPEG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, 10000);
    const Bytes cut_jpeg(small_jpeg.begin(), small_jpeg.end() - 4);
    const Bytes photo = photo_like_jpeg(256, 256);
    // One row's bytes in a file whose header says 100,000,000 rows of them, uncompressed; and one JPEG strip of a
    // few hundred bytes that claims the whole 20,000 x 20,000 frame, which libjpeg would pad.
    const std::string tall_tiff = folder.file("tall.tif"), jpeg_tiff = folder.file("jpeg.tif");
    write_grey_strip_tiff(tall_tiff, 4, 100000000, COMPRESSION_NONE, Bytes{1, 2, 3, 4});
    // Compressed strips of a few bytes under frames their worst-case expansion cannot reach.
    const std::string deflate_tiff = folder.file("deflate.tif"), packbits_tiff = folder.file("packbits.tif"),
                      lzw_tiff = folder.file("lzw.tif");
    write_grey_strip_tiff(deflate_tiff, 1, 200000000, COMPRESSION_ADOBE_DEFLATE, deflated_zeros(1000));
    write_grey_strip_tiff(packbits_tiff, 4, 100000000, COMPRESSION_PACKBITS, Bytes(64, 0x81));
    write_grey_strip_tiff(lzw_tiff, 4, 100000000, COMPRESSION_LZW, Bytes(64, 0x80));
    const std::string png = folder.file("claim.png");
    write_bytes(png, png_claiming(20000, 20000));
    const Vek_ImageReadControl flipped = read_control(1), field = read_control(0, 1, 1);
    const Bytes grey_jpeg = written_file(VEK_JPEG_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC, 10000);
    write_grey_strip_tiff(jpeg_tiff, 20000, 20000, COMPRESSION_JPEG, jpeg_with_frame(grey_jpeg, 20000, 20000));
    struct Case {
        const char* what;
        uint32_t file_format;
        Bytes file; // empty: the TIFF file named by `made`
        int code;   // 0: the read succeeds
        std::string made = std::string();
        const Vek_ImageReadControl* control = nullptr;
    } const cases[] = {
        {"Cineon 0 x 402,653,184", VEK_CINEON_FORMAT, with_number(with_number(cineon, 200, 0), 204, 402653184),
         VEK_ERR_FILE_DATA},
        {"DPX 0 x 4,294,967,295", VEK_DPX_FORMAT, with_number(with_number(dpx, 772, 0), 776, 0xFFFFFFFFu),
         VEK_ERR_FILE_DATA},
        {"DPX 4,294,967,295 x 0", VEK_DPX_FORMAT, with_number(with_number(dpx, 772, 0xFFFFFFFFu), 776, 0),
         VEK_ERR_FILE_DATA},
        // The file does not reach its data offset: the move there fails, by path as through a pipe.
        {"DPX pixels beyond the end of the file", VEK_DPX_FORMAT,
         with_number(with_number(with_number(with_number(dpx, 772, 4000), 776, 4000), 4, 0x7FFF0000), 808, 0x7FFF0000),
         VEK_ERR_FILE_DATA},
        {"PPM 0 x 2,147,483,647", VEK_PPM_FORMAT, text_bytes("P6\n0 2147483647\n255\n"), VEK_ERR_FILE_DATA},
        {"PGM 0 x 2,147,483,647", VEK_PGM_FORMAT, text_bytes("P5\n0 2147483647\n255\n"), VEK_ERR_FILE_DATA},
        {"PBM 0 x 2,147,483,647", VEK_PBM_FORMAT, text_bytes("P4\n0 2147483647\n"), VEK_ERR_FILE_DATA},
        {"PGM 0 x 65,536", VEK_PGM_FORMAT, text_bytes("P5\n0 65536\n255\n"), 0},
        {"TIFF 4 x 100,000,000 in a few hundred bytes", VEK_TIFF_FORMAT, Bytes(), VEK_ERR_TRUNCATED_FILE, tall_tiff},
        {"TIFF of JPEG strips 20,000 x 20,000 in a few hundred bytes", VEK_TIFF_FORMAT, Bytes(),
         VEK_ERR_TRUNCATED_FILE, jpeg_tiff},
        {"TIFF of a Deflate strip 1 x 200,000,000", VEK_TIFF_FORMAT, Bytes(), VEK_ERR_TRUNCATED_FILE, deflate_tiff},
        {"TIFF of a PackBits strip 4 x 100,000,000", VEK_TIFF_FORMAT, Bytes(), VEK_ERR_TRUNCATED_FILE, packbits_tiff},
        {"TIFF of an LZW strip 4 x 100,000,000", VEK_TIFF_FORMAT, Bytes(), VEK_ERR_TRUNCATED_FILE, lzw_tiff},
        {"PNG 20,000 x 20,000 interlaced, flipped", VEK_PNG_FORMAT, Bytes(), VEK_ERR_TRUNCATED_FILE, png, &flipped},
        {"PNG 20,000 x 20,000 interlaced, one field", VEK_PNG_FORMAT, Bytes(), VEK_ERR_TRUNCATED_FILE, png, &field},
        {"JPEG 65,500 x 65,500 in a few hundred bytes", VEK_JPEG_FORMAT, jpeg_with_frame(cut_jpeg, 65500, 65500),
         VEK_ERR_TRUNCATED_FILE},
        {"JPEG 65,500 x 1 in a few hundred bytes", VEK_JPEG_FORMAT, jpeg_with_frame(cut_jpeg, 65500, 1), 0},
        {"JPEG photo of 256 x 256 cut at half", VEK_JPEG_FORMAT, Bytes(photo.begin(), photo.begin() + photo.size() / 2),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.file.empty() ? c.made : folder.file("claim");
        if (!c.file.empty()) write_bytes(path, c.file);
        ASSERT_LT(read_bytes(path).size(), 4096u);
        const long kilobytes = read_peak_kilobytes(path, c.file_format, c.control);
        EXPECT_GE(kilobytes, 0);
        EXPECT_LT(kilobytes, 16 * 1024);
        vek_err_flush_trace();
        const auto start = std::chrono::steady_clock::now();
        Vek_Image* read = vek_image_read(path.c_str(), c.file_format, nullptr, c.control, nullptr);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0);
        if (!c.code) {
            EXPECT_NE(read, nullptr);
            vek_image_free(read);
            continue;
        }
        EXPECT_EQ(read, nullptr);
        const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const vek_test::TraceEntry& e) {
            return e.code == c.code;
        })) << testing::PrintToString([&] {
            std::vector<std::string> seen;
            for (const auto& e : entries) seen.push_back(e.name + " " + std::to_string(e.code) + " " + e.message);
            return seen;
        }());
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
}

// Every allocation of a read refused in turn: the read fails or succeeds whole, and leaves nothing behind.
TEST(ImageFileRoundTrips, RefusedAllocations) {
    vek_test::TraceOn quiet;
    TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    ScratchFolder folder;
    const struct {
        uint32_t file_format, image_format, type;
    } files[] = {{VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC}, {VEK_PGM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_B},
                 {VEK_PBM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_B},   {VEK_TARGA_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC},
                 {VEK_SGI_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US}, {VEK_PNG_FORMAT, VEK_FORMAT_GLA, VEK_TYPE_US},
                 {VEK_JPEG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC}, {VEK_TIFF_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_F},
                 {VEK_DPX_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US},  {VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC}};
    for (const auto& f : files) {
        SCOPED_TRACE(vek_image_file_format_string(f.file_format));
        const std::string path = folder.file("f");
        Vek_Image* image = random_image(f.image_format, f.type, 4, 6, 3);
        Vek_ImageWriteControl control;
        vek_image_write_control_init(&control, f.file_format, f.image_format, f.type);
        ASSERT_EQ(vek_image_write(path.c_str(), f.file_format, image, &control), 1);
        Vek_Image* given = random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 1, 1, 1);
        const Vek_ImageReadControl field = read_control(1, 1, 1);
        for (int countdown = 1; countdown <= 6; ++countdown) {
            for (Vek_Image* target : {static_cast<Vek_Image*>(nullptr), given}) {
                for (const Vek_ImageReadControl* placement : {static_cast<const Vek_ImageReadControl*>(nullptr),
                                                              &field}) {
                    vek_detail::set_allocation_failure(countdown);
                    Vek_Image* read = vek_image_read(path.c_str(), f.file_format, target, placement, nullptr);
                    vek_detail::set_allocation_failure(0);
                    if (read && read != given) vek_image_free(read);
                }
            }
            // Writes too: a field (zero rows for the other field) into a new file; a refusal is registered.
            if (vek_image_file_format_supports_fields(f.file_format) && f.file_format != VEK_JPEG_FORMAT) {
                const std::string field_path = folder.file("field");
                std::remove(field_path.c_str());
                Vek_ImageWriteControl write = control;
                write.single_field = 1;
                vek_err_flush_trace();
                vek_detail::set_allocation_failure(countdown);
                const int written = vek_image_write(field_path.c_str(), f.file_format, image, &write);
                vek_detail::set_allocation_failure(0);
                EXPECT_TRUE(written || vek_err_get_error_count() > 0) << countdown;
            }
        }
        vek_image_free_va(given, image, nullptr);
    }
    TIFFSetErrorHandler(errors);
}

} // namespace

namespace {

// OpenImageIO reads what our SGI, Targa, PNM and TIFF writers write (compared through a TIFF it writes). Targa
// RGBA and TIFF images with alpha are left out: OpenImageIO premultiplies their unassociated alpha.
TEST(ImageFileRoundTrips, OpenImageIoReadsOurFiles) {
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    ScratchFolder folder;
    const struct {
        uint32_t file_format, image_format, type;
        const char* extension;
    } files[] = {
        {VEK_SGI_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, "sgi"},  {VEK_SGI_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, "sgi"},
        {VEK_SGI_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC, "sgi"},   {VEK_TARGA_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, "tga"},
        {VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, "ppm"},  {VEK_PGM_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC, "pgm"},
        {VEK_TIFF_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, "tif"}, {VEK_TIFF_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_F, "tif"},
        {VEK_TIFF_FORMAT, VEK_FORMAT_GL, VEK_TYPE_UC, "tif"}};
    std::string command = "oiiotool";
    std::vector<Vek_Image*> images;
    for (const auto& f : files) {
        const std::string stem = folder.file(std::to_string(images.size()));
        Vek_Image* image = random_image(f.image_format, f.type, 5, 7, uint32_t(images.size()) + 40);
        if (f.type == VEK_TYPE_F)
            for (uint32_t r = 0; r < 5; ++r)
                for (uint32_t k = 0; k < 21; ++k)
                    reinterpret_cast<float*>(image->rows[r])[k] = float(r * 21 + k) / 9.0f;
        const std::string ours = stem + "." + f.extension;
        ASSERT_EQ(vek_image_write(ours.c_str(), f.file_format, image, nullptr), 1);
        const char* data = f.type == VEK_TYPE_UC ? "uint8" : f.type == VEK_TYPE_US ? "uint16" : "float";
        command += " '" + ours + "' -d " + data + " -o '" + stem + ".out.tif'";
        images.push_back(image);
    }
    int status = -1;
    const std::string output = run(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    for (size_t n = 0; n < images.size(); ++n) {
        SCOPED_TRACE(testing::Message() << vek_image_file_format_string(files[n].file_format) << " "
                                        << files[n].image_format << "/" << files[n].type);
        Vek_Image* read = vek_image_read(folder.file(std::to_string(n) + ".out.tif").c_str(), VEK_TIFF_FORMAT, nullptr,
                                         nullptr, nullptr);
        expect_same(read, images[n]);
        vek_image_free_va(read, images[n], nullptr);
    }
    TIFFSetWarningHandler(warnings);
}

} // namespace
