// PNG files: every layout written and read back, placements, transparency, gamma, fields merged into an
// existing frame, and ImageMagick and pngcheck as oracles.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "io_test_support.h"
#include "memory_headroom.h"
#include "support/child_exit.h"
#include "vekmath/image/io/png_io.h"

using namespace io_test;
using vek_test::TraceOn;

namespace {

TEST(PngFiles, EveryLayoutWrittenAndReadBack) {
    ScratchFolder folder;
    const std::string path = folder.file("image.png");
    const uint32_t layouts[][2] = {{VEK_FORMAT_GL, VEK_TYPE_UC},   {VEK_FORMAT_GL, VEK_TYPE_US},
                                   {VEK_FORMAT_GLA, VEK_TYPE_UC},  {VEK_FORMAT_GLA, VEK_TYPE_US},
                                   {VEK_FORMAT_RGB, VEK_TYPE_UC},  {VEK_FORMAT_RGB, VEK_TYPE_US},
                                   {VEK_FORMAT_RGBA, VEK_TYPE_UC}, {VEK_FORMAT_RGBA, VEK_TYPE_US},
                                   {VEK_FORMAT_GL, VEK_TYPE_B}};
    for (const auto& layout : layouts) {
        for (int padding : {0, 4}) {
            SCOPED_TRACE(testing::Message() << layout[0] << "/" << layout[1] << " padding " << padding);
            Vek_Image* image = random_image(layout[0], layout[1], 6, 37, 9, padding);
            EXPECT_EQ(vek_image_format_type_supported(VEK_PNG_FORMAT, layout[0], layout[1], nullptr), 1);
            ASSERT_EQ(vek_image_write(path.c_str(), VEK_PNG_FORMAT, image, nullptr), 1);
            Vek_Image* read = vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr);
            expect_same(read, image);
            const Vek_ImageReadControl flip = read_control(1), lower = read_control(0, 1, 0);
            ASSERT_EQ(vek_image_read(path.c_str(), VEK_PNG_FORMAT, read, &flip, nullptr), read);
            expect_rows(read, image, all_rows(6, true));
            ASSERT_EQ(vek_image_read(path.c_str(), VEK_PNG_FORMAT, read, &lower, nullptr), read);
            expect_rows(read, image, {1, 3, 5});
            // libpng fills one-bit rows in whole bytes: the rest of the last word, past the width, is cleared.
            for (uint32_t r = 0; r < 3; ++r) std::memset(read->rows[r], 0xFF, read->stride);
            ASSERT_EQ(vek_image_read(path.c_str(), VEK_PNG_FORMAT, read, &lower, nullptr), read);
            for (uint32_t r = 0; r < 3 && layout[1] == VEK_TYPE_B; ++r)
                EXPECT_EQ(reinterpret_cast<const uint32_t*>(read->rows[r])[1] >> 5, 0u) << r;
            expect_rows(read, image, {1, 3, 5});
            vek_image_free_va(read, image, nullptr);
        }
    }
    TraceOn trace_on;
    EXPECT_EQ(vek_image_format_type_supported(VEK_PNG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_F, nullptr), 0);
    EXPECT_EQ(vek_image_format_type_supported(VEK_PNG_FORMAT, VEK_FORMAT_BGR, VEK_TYPE_UC, nullptr), 0);
    EXPECT_EQ(vek_test::trace_count(), 0);
}

// Files ImageMagick writes: palettes, transparency, interlacing and 16 bits, each against the pixels
// ImageMagick itself gives for them as a PPM or PAM.
TEST(PngFiles, ImageMagickFiles) {
    ScratchFolder folder;
    Vek_Image* picture = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 6, 10, 4);
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t k = 0; k < 30; ++k) picture->rows[r][k] &= 0xC0; // few colours, so a palette holds them
    std::memset(picture->rows[2] + 6, 0, 3); // a black pixel to make transparent
    const std::string source = folder.file("source.ppm");
    ASSERT_EQ(vek_image_write(source.c_str(), VEK_PPM_FORMAT, picture, nullptr), 1);
    struct Case {
        const char* what;
        std::string options;
        uint32_t format, type;
    } const cases[] = {
        {"palette", "-type Palette png8:", VEK_FORMAT_RGB, VEK_TYPE_UC},
        {"palette with transparency", "-transparent '#000000' png8:", VEK_FORMAT_RGBA, VEK_TYPE_UC},
        {"grey with transparency", "-colorspace Gray -transparent '#000000' -define png:color-type=0 png:",
         VEK_FORMAT_GLA, VEK_TYPE_UC},
        {"48-bit", "-depth 16 png48:", VEK_FORMAT_RGB, VEK_TYPE_US},
        {"interlaced", "-interlace PNG png24:", VEK_FORMAT_RGB, VEK_TYPE_UC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string png = folder.file("theirs.png"), raw = folder.file("theirs.raw");
        int status = -1;
        run("convert-im6.q16 '" + source + "' " + c.options + "'" + png + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        Vek_ImageHeaderInfo info;
        Vek_Image* read = vek_image_read(png.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, &info);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->format, c.format);
        EXPECT_EQ(read->type, c.type);
        EXPECT_EQ(info.image_format, c.format);
        // ImageMagick's own decoding as raw samples (16-bit ones most significant byte first).
        // Grey-alpha is compared as ImageMagick's RGBA of it.
        const char* map = c.format == VEK_FORMAT_RGB ? "rgb" : "rgba";
        run(std::string("convert-im6.q16 '") + png + "' -depth " + (c.type == VEK_TYPE_US ? "16" : "8") + " " +
                map + ":'" + raw + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        const Bytes theirs = read_bytes(raw);
        Bytes ours;
        for (uint32_t r = 0; r < read->height; ++r) {
            Bytes row = row_bytes(read, r);
            if (c.type == VEK_TYPE_US)
                for (size_t k = 0; k + 1 < row.size(); k += 2) std::swap(row[k], row[k + 1]);
            if (c.format == VEK_FORMAT_GLA) {
                Bytes rgba;
                for (size_t k = 0; k + 1 < row.size(); k += 2)
                    rgba.insert(rgba.end(), {row[k], row[k], row[k], row[k + 1]});
                row = rgba;
            }
            ours = concat(ours, row);
        }
        EXPECT_EQ(ours, theirs);
        // Interlaced rows come through the flip and field paths as through the plain one.
        const Vek_ImageReadControl flip = read_control(1), upper = read_control(0, 1, 1);
        Vek_Image* flipped = vek_image_read(png.c_str(), VEK_PNG_FORMAT, nullptr, &flip, nullptr);
        expect_rows(flipped, read, all_rows(6, true));
        Vek_Image* field = vek_image_read(png.c_str(), VEK_PNG_FORMAT, nullptr, &upper, nullptr);
        expect_rows(field, read, {0, 2, 4});
        vek_image_free_va(field, flipped, read, nullptr);
    }
    vek_image_free(picture);
}

TEST(PngFiles, GammaChunkAndCompression) {
    ScratchFolder folder;
    const std::string path = folder.file("g.png");
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 4, 4, 1);
    Vek_ImageWriteControl control = write_control(image, 0);
    control.header.png.gamma = 0.45455f;
    control.header.png.compression_level = 12;
    ASSERT_EQ(vek_write_png_image(path.c_str(), image, &control), 1);
    int status = -1;
    const std::string report = run("pngcheck -v '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("gAMA"), std::string::npos) << report;
    EXPECT_NE(report.find("4 x 4 image, 24-bit RGB, non-interlaced"), std::string::npos) << report;
    Vek_ImageHeaderInfo info;
    const Vek_ImageReadControl header = read_control(0, 0, 0, 0, 1);
    EXPECT_EQ(vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, &header, &info), VEK_HEADER_ONLY_RESULT);
    EXPECT_NEAR(info.header.png.gamma, 0.45455f, 1e-5f); // stored to 1/100000
    // Without a control no gAMA chunk is written, and the reader leaves the preset 1.0.
    ASSERT_EQ(vek_write_png_image(path.c_str(), image, nullptr), 1);
    EXPECT_EQ(run("pngcheck -v '" + path + "' 2>&1").find("gAMA"), std::string::npos);
    vek_image_read(path.c_str(), VEK_UNKNOWN_FORMAT, nullptr, &header, &info);
    EXPECT_EQ(info.header.png.gamma, 1.0f);
    vek_image_free(image);
}

TEST(PngFiles, FieldMergedIntoAMatchingFrame) {
    ScratchFolder folder;
    const std::string path = folder.file("frame.png");
    Vek_Image* frame = random_image(VEK_FORMAT_RGBA, VEK_TYPE_US, 6, 5, 2);
    Vek_Image* field = random_image(VEK_FORMAT_RGBA, VEK_TYPE_US, 3, 5, 3);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_PNG_FORMAT, frame, nullptr), 1);
    Vek_ImageWriteControl upper = write_control(field, 0, 1, 1);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_PNG_FORMAT, field, &upper), 1);
    Vek_Image* read = vek_image_read(path.c_str(), VEK_PNG_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    for (uint32_t r = 0; r < 6; ++r)
        EXPECT_EQ(row_bytes(read, r), r % 2 ? row_bytes(frame, r) : row_bytes(field, r / 2));
    vek_image_free(read);
    // Over a frame of another width the field is written with zero rows for the other field.
    Vek_Image* narrow = random_image(VEK_FORMAT_RGBA, VEK_TYPE_US, 6, 4, 2);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_PNG_FORMAT, narrow, nullptr), 1);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_PNG_FORMAT, field, &upper), 1);
    read = vek_image_read(path.c_str(), VEK_PNG_FORMAT, nullptr, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(row_bytes(read, 1), Bytes(40, 0));
    EXPECT_EQ(row_bytes(read, 2), row_bytes(field, 1));
    vek_image_free_va(read, narrow, field, frame, nullptr);
}

TEST(PngFiles, RefusedAndBrokenFiles) {
    TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("two_bit.png");
    int status = -1;
    run("convert-im6.q16 -size 4x4 gradient: -depth 2 -define png:bit-depth=2 -define png:color-type=0 'png:" + path +
            "' 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_read(path.c_str(), VEK_PNG_FORMAT, nullptr, nullptr, nullptr), nullptr);
    const std::vector<vek_test::TraceEntry> entries = vek_test::trace();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().name, "decode_header_info");
    EXPECT_EQ(entries.back().code, VEK_ERR_ILLEGAL_TYPE);
    // Every cut of a file fails cleanly (no leak, nothing read past the end).
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 8, 8, 1);
    ASSERT_EQ(vek_image_write(path.c_str(), VEK_PNG_FORMAT, image, nullptr), 1);
    const Bytes whole = read_bytes(path);
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        Vek_Image* read = read_from_bytes(Bytes(whole.begin(), whole.begin() + long(cut)), VEK_PNG_FORMAT);
        EXPECT_EQ(read, nullptr) << cut;
        vek_image_free(read);
    }
    EXPECT_EQ(vek_image_write("/dev/full", VEK_PNG_FORMAT, image, nullptr), 0);
    vek_image_free(image);
}

// A 16-bit RGB Adam7 PNG of `width` x `height` zero pixels, deflated as far as zlib goes.
Bytes zero_interlaced_png(uint32_t width, uint32_t height) {
    static const uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t raw = 0;
    for (const auto& p : kPasses) {
        const uint64_t columns = (width - p[0] + p[2] - 1) / p[2], rows = (height - p[1] + p[3] - 1) / p[3];
        if (width > p[0] && height > p[1]) raw += rows * (1 + columns * 6);
    }
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes data, out(1 << 16);
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
        const uint64_t chunk = std::min<uint64_t>(raw, zeros.size());
        raw -= chunk;
        flush = raw == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(chunk);
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return interlaced_rgb16_png(width, height, data);
}

// Reading one field of an interlaced file needs the other field's rows as well: when memory runs out there, the
// read fails with VEK_ERR_NO_MEMORY and the process goes on (no exception leaves the library). Run in a child
// process under an address-space limit that leaves room for the field image but not for that and half a frame
// more. The sanitizers' allocator does not run under such a limit.
TEST(PngFiles, OutOfMemoryIsAFailedRead) {
    if (!kAllocationsCanFail) GTEST_SKIP() << "the sanitizers' allocators do not fail";
    ScratchFolder folder;
    const std::string path = folder.file("interlaced.png");
    const uint32_t width = 6000, height = 4000;
    const uint64_t frame = uint64_t(width) * height * 6;
    write_bytes(path, zero_interlaced_png(width, height));
    ASSERT_LT(read_bytes(path).size(), frame / 900);
    const pid_t child = fork();
    if (child == 0) {
        vek_err_set_trace(1);
        vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(3);
        std::fclose(statm);
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + frame * 3 / 4;
        const rlimit bound{limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
        const Vek_ImageReadControl field = read_control(0, 1, 1);
        Vek_Image* read = nullptr;
        try {
            read = vek_image_read(path.c_str(), VEK_PNG_FORMAT, nullptr, &field, nullptr);
        } catch (...) {
            _exit(4); // an exception out of the library
        }
        bool no_memory = false;
        for (int n = 1; n <= vek_err_get_error_count(); ++n) {
            int code = 0;
            vek_err_get_error(n, nullptr, &code, nullptr, nullptr, nullptr, nullptr);
            no_memory = no_memory || code == VEK_ERR_NO_MEMORY;
        }
        test_child::child_exit(read == nullptr && no_memory ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the read ended the process, signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
