// Reading and writing through an open descriptor: the same files and pixels as by path, for every format TIFF
// among them, whatever the descriptor's offset and whatever the file held before.
#include <fcntl.h>
#include <unistd.h>

#include "tests/vekmath/io/io_test_support.h"

using namespace io_test;

namespace {

// A descriptor over a file that already holds more bytes than any picture below, left at an offset inside them.
int fileWithOldBytes(const std::string& path) {
    write_bytes(path, Bytes(200000, 0x5A));
    const int fd = open(path.c_str(), O_RDWR);
    if (fd >= 0) lseek(fd, 12345, SEEK_SET);
    return fd;
}

// Whether the trace holds an entry of this code (the descriptor forms pass a reader's entry on at their own depth).
bool traced(int code) {
    for (const vek_test::TraceEntry& entry : vek_test::trace())
        if (entry.code == code) return true;
    return false;
}

} // namespace

// Written through a descriptor over a longer file, each format's file is the one its path writer makes, byte for
// byte, and it reads back through the descriptor (left anywhere) as by path.
TEST(DescriptorIo, FilesAreThoseOfThePathWritersAndReadBack) {
    ScratchFolder folder;
    const struct {
        Vek_ImageFileFormat format;
        uint32_t image_format, type;
        const char* name;
    } kCases[] = {
        {VEK_TIFF_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US, "tif"}, {VEK_PNG_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC, "png"},
        {VEK_DPX_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US, "dpx"},   {VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, "ppm"},
        {VEK_SGI_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC, "sgi"},
    };
    for (const auto& c : kCases) {
        Vek_Image* image = random_image(c.image_format, c.type, 7, 11, 5);
        const std::string byPath = folder.file(std::string("path.") + c.name);
        const std::string byFd = folder.file(std::string("fd.") + c.name);
        ASSERT_TRUE(vek_image_write(byPath.c_str(), c.format, image, nullptr)) << c.name;
        const int fd = fileWithOldBytes(byFd);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(vek_image_write_fd(fd, byFd.c_str(), c.format, image, nullptr)) << c.name;
        EXPECT_EQ(read_bytes(byFd), read_bytes(byPath)) << c.name;

        lseek(fd, 77, SEEK_SET);
        EXPECT_EQ(vek_image_detect_file_format_fd(fd), c.format) << c.name;
        EXPECT_EQ(vek_image_check_frame_bounds_fd(fd, byFd.c_str(), VEK_UNKNOWN_FORMAT, nullptr), 1) << c.name;
        Vek_ImageHeaderInfo info;
        Vek_Image* back = vek_image_read_fd(fd, byFd.c_str(), VEK_UNKNOWN_FORMAT, nullptr, nullptr, &info);
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(info.file_format, c.format) << c.name;
        expect_same(back, image);
        vek_image_free(back);
        close(fd);
        vek_image_free(image);
    }
}

// A TIFF whose strip is shorter than its header's frame is refused through its descriptor as by path, before a
// frame is formed; a descriptor that is none is an open failure, never a read by the name.
TEST(DescriptorIo, RefusalsAreThoseOfThePathReaders) {
    TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr), warnings = TIFFSetWarningHandler(nullptr);
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    const std::string path = folder.file("short.tif");
    write_grey_strip_tiff(path, 300, 200, COMPRESSION_NONE, Bytes(300 * 10, 7));
    const Bytes bytes = read_bytes(path);
    vek_err_flush_trace();
    ASSERT_EQ(vek_image_read(path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr), nullptr);
    const int code = reader_error().code;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_check_frame_bounds_fd(fd, path.c_str(), VEK_TIFF_FORMAT, nullptr), 0);
    EXPECT_TRUE(traced(code)) << code;
    vek_err_flush_trace();
    EXPECT_EQ(vek_image_read_fd(fd, path.c_str(), VEK_TIFF_FORMAT, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(traced(code)) << code;
    close(fd);

    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 4, 5, 3);
    for (Vek_ImageFileFormat format : {VEK_TIFF_FORMAT, VEK_PNG_FORMAT}) {
        vek_err_flush_trace();
        EXPECT_EQ(vek_image_read_fd(-1, path.c_str(), format, nullptr, nullptr, nullptr), nullptr) << format;
        EXPECT_TRUE(traced(VEK_ERR_OPEN_FILE)) << format;
        EXPECT_EQ(vek_image_write_fd(-1, path.c_str(), format, image, nullptr), 0) << format;
    }
    EXPECT_EQ(read_bytes(path), bytes);
    vek_image_free(image);
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
}
