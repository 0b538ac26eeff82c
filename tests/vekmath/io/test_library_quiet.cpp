// The library shares its process: with the register quiet its file reads and writes print nothing, libtiff's
// process-wide handlers stay the host's, a library's warnings land in the read notes, and no descriptor it opens
// outlives an exec.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <jerror.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "io_test_support.h"
#include "vekmath/image/io/jpeg_io.h"
#include "vekmath/image/io/png_io.h"
#include "vekmath/image/io/read_notes.h"
#include "vekmath/image/io/tiff_io.h"

namespace {

using io_test::Bytes;

// The register as a host keeps it quiet: records on the trace, no reporter.
struct QuietRegister {
    vek_test::TraceOn trace;
    Vek_ErrReporter previous = vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    ~QuietRegister() { vek_err_set_reporter(previous); }
};

// What a call prints on the process's standard output and error, caught at the descriptors.
std::string printed_by(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string err = testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout() + err;
}

bool noted(int32_t source, int32_t code) {
    const Vek_ReadNotes& notes = *vek_read_notes_get();
    for (int32_t k = 0; k < notes.kept; ++k)
        if (notes.notes[k].source == source && (code < 0 || notes.notes[k].code == code)) return true;
    return false;
}

Bytes written_file(const io_test::ScratchFolder& folder, const char* name, Vek_ImageFileFormat format,
                   Vek_Image* image) {
    const std::string path = folder.file(name);
    EXPECT_EQ(vek_image_write(path.c_str(), format, image, nullptr), 1);
    return io_test::read_bytes(path);
}

// A classic little-endian TIFF with the tag of its directory's last entry renumbered, staying in order.
Bytes with_last_tag(Bytes tiff, uint16_t tag) {
    EXPECT_EQ(tiff.at(0), 'I');
    const uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | uint32_t(tiff[7]) << 24;
    const uint16_t entries = uint16_t(tiff[ifd] | tiff[ifd + 1] << 8);
    const size_t last = ifd + 2 + 12 * size_t(entries - 1);
    tiff[last] = uint8_t(tag);
    tiff[last + 1] = uint8_t(tag >> 8);
    return tiff;
}

// A PNG with a tEXt chunk whose CRC is wrong put in before IEND: libpng warns and passes over it.
Bytes with_bad_text_chunk(Bytes png) {
    const Bytes chunk = {0, 0, 0, 1, 't', 'E', 'X', 't', 'k', 0xDE, 0xAD, 0xBE, 0xEF};
    png.insert(png.end() - 12, chunk.begin(), chunk.end());
    return png;
}

TEST(LibraryQuiet, FileCallsPrintNothing) {
    io_test::ScratchFolder folder;
    Vek_Image* image = io_test::random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 32, 48, 7);
    const Bytes jpeg = written_file(folder, "whole.jpg", VEK_JPEG_FORMAT, image);
    const Bytes tiff = written_file(folder, "whole.tif", VEK_TIFF_FORMAT, image);
    const Bytes png = written_file(folder, "whole.png", VEK_PNG_FORMAT, image);

    // A frame of height 0: libjpeg's "Empty JPEG image" error, at SOF0's height field.
    Bytes zero_height = jpeg;
    for (size_t k = 2; k + 8 < zero_height.size(); ++k) {
        if (zero_height[k] == 0xFF && zero_height[k + 1] == 0xC0) {
            zero_height[k + 5] = zero_height[k + 6] = 0;
            break;
        }
    }
    io_test::write_bytes(folder.file("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    io_test::write_bytes(folder.file("zero_height.jpg"), zero_height);
    io_test::write_bytes(folder.file("unknown_tag.tif"), with_last_tag(tiff, 65000));
    io_test::write_bytes(folder.file("bad_text.png"), with_bad_text_chunk(png));

    const struct {
        const char* what;
        std::function<void()> call;
        int32_t source; // the note the call leaves, or -1
        int32_t code;
    } cases[] = {
        {"cut JPEG",
         [&] { vek_image_free(vek_read_jpeg_image(folder.file("cut.jpg").c_str(), nullptr, nullptr, nullptr)); },
         VEK_NOTE_LIBJPEG, JWRN_JPEG_EOF},
        {"JPEG of height 0",
         [&] {
             EXPECT_EQ(vek_read_jpeg_image(folder.file("zero_height.jpg").c_str(), nullptr, nullptr, nullptr), nullptr);
         },
         VEK_NOTE_LIBJPEG, JERR_EMPTY_IMAGE},
        {"TIFF with an unknown tag",
         [&] {
             Vek_Image* read = vek_read_tiff_image(folder.file("unknown_tag.tif").c_str(), nullptr, nullptr, nullptr);
             EXPECT_NE(read, nullptr);
             vek_image_free(read);
         },
         VEK_NOTE_LIBTIFF, -1},
        {"PNG with a damaged ancillary chunk",
         [&] {
             Vek_Image* read = vek_read_png_image(folder.file("bad_text.png").c_str(), nullptr, nullptr, nullptr);
             EXPECT_NE(read, nullptr);
             vek_image_free(read);
         },
         VEK_NOTE_LIBPNG, -1},
        {"JPEG onto a full stream",
         [&] {
             FILE* full = std::fopen("/dev/full", "wbe");
             ASSERT_NE(full, nullptr);
             EXPECT_EQ(vek_write_jpeg_image_stream(full, image, 0, nullptr), 0);
             std::fclose(full);
         },
         -1, 0},
        {"TIFF onto a full device", [&] { EXPECT_EQ(vek_write_tiff_image("/dev/full", image, nullptr), 0); }, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QuietRegister quiet;
        EXPECT_EQ(printed_by(c.call), "");
        if (c.source >= 0) {
            EXPECT_TRUE(noted(c.source, c.code));
        }
        if (c.source == VEK_NOTE_LIBPNG) {
            EXPECT_EQ(vek_read_notes_get()->damaging, 0u);
        }
    }
    vek_image_free(image);
}

// libtiff's process-wide handlers, as a host sets them: the library's files must neither call nor change them.
std::atomic<int> g_host_handler_calls{0};
void host_handler(const char*, const char*, va_list) { ++g_host_handler_calls; }

TEST(LibraryQuiet, ThreadsWritingFieldsLeaveLibtiffHandlersAlone) {
    io_test::ScratchFolder folder;
    const TIFFErrorHandler old_errors = TIFFSetErrorHandler(host_handler);
    const TIFFErrorHandler old_warnings = TIFFSetWarningHandler(host_handler);
    g_host_handler_calls = 0;
    Vek_Image* field = io_test::random_image(VEK_FORMAT_GL, VEK_TYPE_UC, 8, 16, 3);
    const std::string odd = folder.file("odd.tif");
    io_test::write_bytes(odd, with_last_tag(written_file(folder, "plain.tif", VEK_TIFF_FORMAT, field), 65000));
    QuietRegister quiet; // process-wide: set once, around all the threads
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            const std::string path = folder.file("fields" + std::to_string(t) + ".tif");
            Vek_ImageWriteControl control;
            vek_image_write_control_init(&control, VEK_TIFF_FORMAT, field->format, field->type);
            control.single_field = 1;
            for (int round = 0; round < 50; ++round) {
                control.upper_field = round % 2;
                EXPECT_EQ(vek_write_tiff_image(path.c_str(), field, &control), 1);
                // Not a file a field merges into (libtiff errors), and a file with an unknown tag (a warning).
                vek_image_free(vek_read_tiff_image(folder.file("missing.tif").c_str(), nullptr, nullptr, nullptr));
                vek_image_free(vek_read_tiff_image(odd.c_str(), nullptr, nullptr, nullptr));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(TIFFSetErrorHandler(old_errors), &host_handler);
    EXPECT_EQ(TIFFSetWarningHandler(old_warnings), &host_handler);
    EXPECT_EQ(g_host_handler_calls, 0);
    vek_image_free(field);
}

// The descriptors open in this process that an exec would hand on.
std::set<int> inheritable_descriptors() {
    std::set<int> found;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return found;
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == own) continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) found.insert(fd);
    }
    closedir(folder);
    return found;
}

std::set<int> g_inheritable_before;
std::set<int> g_inheritable_seen;
// Runs inside a refused read, while the reader still holds the file it opened.
void scanning_reporter() {
    for (int fd : inheritable_descriptors())
        if (!g_inheritable_before.count(fd)) g_inheritable_seen.insert(fd);
}

// Reads refused after their file is open (a single field of an odd height), so that the reporter looks at the
// descriptors they hold: the files they open by path, and the copies of a caller's descriptor.
TEST(LibraryQuiet, DescriptorsHeldByReadsAreCloseOnExec) {
    io_test::ScratchFolder folder;
    Vek_Image* image = io_test::random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 3, 4, 5);
    const std::string tiff = folder.file("odd.tif");
    const std::string png = folder.file("odd.png");
    written_file(folder, "odd.tif", VEK_TIFF_FORMAT, image);
    written_file(folder, "odd.png", VEK_PNG_FORMAT, image);
    const int tiff_fd = open(tiff.c_str(), O_RDONLY | O_CLOEXEC);
    const int png_fd = open(png.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(tiff_fd, 0);
    ASSERT_GE(png_fd, 0);
    Vek_ImageReadControl field{};
    field.single_field = 1;

    const struct {
        const char* what;
        std::function<Vek_Image*()> read;
    } cases[] = {
        {"TIFF by path", [&] { return vek_read_tiff_image(tiff.c_str(), nullptr, &field, nullptr); }},
        {"TIFF by descriptor", [&] { return vek_read_tiff_image_fd(tiff_fd, "odd.tif", nullptr, &field, nullptr); }},
        {"PNG by path", [&] { return vek_read_png_image(png.c_str(), nullptr, &field, nullptr); }},
        {"PNG by descriptor",
         [&] { return vek_image_read_fd(png_fd, "odd.png", VEK_PNG_FORMAT, nullptr, &field, nullptr); }},
    };
    const Vek_ErrReporter previous = vek_err_set_reporter(scanning_reporter);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_inheritable_before = inheritable_descriptors();
        g_inheritable_seen.clear();
        EXPECT_EQ(c.read(), nullptr);
        EXPECT_TRUE(g_inheritable_seen.empty()) << "descriptor " << *g_inheritable_seen.begin() << " is inherited";
    }
    vek_err_set_reporter(previous);
    close(tiff_fd);
    close(png_fd);
    vek_image_free(image);
}

} // namespace
