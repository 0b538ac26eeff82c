// A field merged into the frame its file holds, where the merge rewrites the file whole: with too little room for the
// merged file (the file size limit, a full disk), by two processes at once, and into frames other programs wrote,
// whose rows are stored otherwise than the library stores them.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "support/child_exit.h"
#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/write_verdict.h"

using namespace io_test;

namespace {

// Runs `body` in a child process (what it changes of the process, limits or mounts, ends with it): the child's exit
// status, 0 when every check in it held; it says on standard error what did not.
int in_child(const std::function<bool()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) test_child::child_exit(body() ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool check(bool holds, const std::string& what) {
    if (!holds) std::fprintf(stderr, "  child: %s\n", what.c_str());
    return holds;
}

std::string oldest_message() {
    const char *fn, *file, *message;
    int code, line, number;
    if (vek_err_get_error_count() == 0) return "";
    vek_err_get_error(vek_err_get_error_count(), &fn, &code, &file, &line, &message, &number);
    return message ? message : "";
}

bool contains(const std::string& text, const std::string& words) { return text.find(words) != std::string::npos; }

Vek_ImageWriteControl field_control(Vek_ImageFileFormat format, const Vek_Image* image, bool upper) {
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, format, image->format, image->type);
    control.single_field = 1;
    control.upper_field = upper ? 1 : 0;
    return control;
}

// A 128 x 64 RGB frame whose lower field is black, and a lower field of noise: the merged file is larger than the
// frame, for PNG; as large, for the library's uncompressed TIFF.
struct GrowingMerge {
    Vek_Image* frame = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 64, 128, 41);
    Vek_Image* field = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 32, 128, 42);
    GrowingMerge() {
        for (uint32_t r = 1; r < 64; r += 2) std::memset(frame->rows[r], 0, 3 * 128);
    }
    ~GrowingMerge() { vek_image_free_va(frame, field, nullptr); }
};

// Writes the frame to `path` and returns its bytes, and the merged file's, made by the same merge with room. The
// TIFF frame is Deflate-compressed by libtiff's tiffcp, so that its merged file, which the library writes
// uncompressed, is larger than it.
void frame_and_merged(Vek_ImageFileFormat format, const GrowingMerge& images, const std::string& path, Bytes* frame,
                      Bytes* merged) {
    Vek_ImageWriteControl whole;
    vek_image_write_control_init(&whole, format, VEK_FORMAT_RGB, VEK_TYPE_UC);
    ASSERT_EQ(vek_image_write(path.c_str(), format, images.frame, &whole), 1);
    if (format == VEK_TIFF_FORMAT) {
        int status = 0;
        run("tiffcp -c zip '" + path + "' '" + path + ".zip' && mv '" + path + ".zip' '" + path + "'", &status);
        ASSERT_EQ(status, 0);
    }
    *frame = read_bytes(path);
    const Vek_ImageWriteControl lower = field_control(format, images.field, false);
    ASSERT_EQ(vek_image_write(path.c_str(), format, images.field, &lower), 1);
    *merged = read_bytes(path);
    write_bytes(path, *frame);
}

// The field merged into the frame at `path` where it does not fit: refused before the file is touched, the reason
// in words and its errno in the verdict; `path` holds the frame's bytes.
bool refused_unchanged(Vek_ImageFileFormat format, const GrowingMerge& images, const std::string& path,
                       const Bytes& frame, int why, const std::string& words) {
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    vek_err_set_trace(1);
    const Vek_ImageWriteControl lower = field_control(format, images.field, false);
    const int written = vek_image_write(path.c_str(), format, images.field, &lower);
    const std::string message = oldest_message();
    return check(written == 0, "the write succeeded") && check(read_bytes(path) == frame, "the file changed") &&
           check(vek_write_verdict_get()->system_error == why,
                 "verdict " + std::to_string(vek_write_verdict_get()->system_error)) &&
           check(contains(message, words) && contains(message, path + " was not changed"), "message: " + message);
}

const Vek_ImageFileFormat kMergingFormats[] = {VEK_PNG_FORMAT, VEK_TIFF_FORMAT};

} // namespace

// Under a file size limit below the merged file's size (SIGXFSZ ignored, so that writes fail with EFBIG), the merge is
// refused before the first byte: the frame and its other field are kept, and the limit named. At the merged file's
// size the merge goes through.
TEST(FieldMerges, AFileSizeLimitBelowTheMergedFileKeepsTheFrame) {
    ScratchFolder folder;
    const GrowingMerge images;
    for (const Vek_ImageFileFormat format : kMergingFormats) {
        SCOPED_TRACE(format == VEK_PNG_FORMAT ? "PNG" : "TIFF");
        const std::string path = folder.file(format == VEK_PNG_FORMAT ? "frame.png" : "frame.tif");
        Bytes frame, merged;
        frame_and_merged(format, images, path, &frame, &merged);
        ASSERT_GT(merged.size(), frame.size());
        for (const bool room : {false, true}) {
            write_bytes(path, frame);
            const rlim_t limit = room ? merged.size() : merged.size() - 1;
            const int status = in_child([&] {
                          signal(SIGXFSZ, SIG_IGN);
                          const struct rlimit lowered = {limit, limit};
                          if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) return check(false, "setrlimit");
                          if (room) {
                              const Vek_ImageWriteControl lower = field_control(format, images.field, false);
                              return check(vek_image_write(path.c_str(), format, images.field, &lower) == 1,
                                           "refused at the merged file's size") &&
                                     check(read_bytes(path) == merged, "not the merged file");
                          }
                          return refused_unchanged(format, images, path, frame, EFBIG, "file size limit");
                      });
            EXPECT_EQ(status, 0) << (room ? "limit at the merged file's size" : "limit one byte below");
        }
    }
}

// On a full file system (a tmpfs of 256 KiB that a filler file fills), the merge is refused before the first byte,
// "the disk is full", the file as it was; once room is made the same write merges. Needs root for the mount, in a
// mount namespace of the child's own; skipped without.
TEST(FieldMerges, AFullDiskKeepsTheFrame) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    ScratchFolder folder;
    const GrowingMerge images;
    const std::string mounted = folder.file("full");
    ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
    for (const Vek_ImageFileFormat format : kMergingFormats) {
        SCOPED_TRACE(format == VEK_PNG_FORMAT ? "PNG" : "TIFF");
        const std::string outside = folder.file("frame");
        Bytes frame, merged;
        frame_and_merged(format, images, outside, &frame, &merged);
        const int status = in_child([&] {
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
                _exit(77);
            const std::string path = mounted + "/frame", filler = mounted + "/filler";
            write_bytes(path, frame);
            const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
            const Bytes block(4096, 0);
            while (write(fd, block.data(), block.size()) > 0) {
            }
            while (write(fd, block.data(), 1) > 0) {
            }
            close(fd);
            if (!refused_unchanged(format, images, path, frame, ENOSPC, "the disk is full")) return false;
            unlink(filler.c_str());
            const Vek_ImageWriteControl lower = field_control(format, images.field, false);
            return check(vek_image_write(path.c_str(), format, images.field, &lower) == 1, "refused with room") &&
                   check(read_bytes(path) == merged, "not the merged file");
        });
        if (status == 77) GTEST_SKIP() << "no tmpfs could be mounted";
        EXPECT_EQ(status, 0);
    }
}

// Two processes write field 0 and field 1 of one frame by path at once: the file is locked from the look at the frame
// to the end of the write, so the writers take turns and the file ends with both fields. The merging formats, and a
// Targa frame stored bottom row first, which a field is merged into too. A handful of runs each.
TEST(FieldMerges, TwoWritersOfOneFrameKeepBothFields) {
    ScratchFolder folder;
    const struct {
        const char* name;
        Vek_ImageFileFormat format;
        uint32_t type;
        bool flipped; // the frame stored bottom row first
    } cases[] = {{"PNG", VEK_PNG_FORMAT, VEK_TYPE_UC, false},
                 {"TIFF", VEK_TIFF_FORMAT, VEK_TYPE_UC, false},
                 {"Targa stored bottom row first", VEK_TARGA_FORMAT, VEK_TYPE_UC, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("frame");
        Vek_Image* black = random_image(VEK_FORMAT_RGB, c.type, 128, 256, 50);
        for (uint32_t r = 0; r < 128; ++r) std::memset(black->rows[r], 0, row_bytes(black, r).size());
        Vek_Image* fields[2] = {random_image(VEK_FORMAT_RGB, c.type, 64, 256, 51),
                                random_image(VEK_FORMAT_RGB, c.type, 64, 256, 52)};
        for (int run = 0; run < 5; ++run) {
            Vek_ImageWriteControl whole;
            vek_image_write_control_init(&whole, c.format, VEK_FORMAT_RGB, c.type);
            whole.flip = c.flipped ? 1 : 0;
            ASSERT_EQ(vek_image_write(path.c_str(), c.format, black, &whole), 1);
            int go[2];
            ASSERT_EQ(pipe(go), 0);
            pid_t writers[2];
            for (int f = 0; f < 2; ++f) {
                writers[f] = fork();
                if (writers[f] == 0) {
                    char start;
                    close(go[1]);
                    if (read(go[0], &start, 1) != 0) _exit(3);
                    const Vek_ImageWriteControl control = field_control(c.format, fields[f], f == 0);
                    test_child::child_exit(vek_image_write(path.c_str(), c.format, fields[f], &control) == 1 ? 0 : 1);
                }
            }
            close(go[0]);
            close(go[1]); // both start at once
            for (const pid_t writer : writers) {
                int status = 0;
                ASSERT_EQ(waitpid(writer, &status, 0), writer);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed, run " << run;
            }
            Vek_Image* back = vek_image_read(path.c_str(), c.format, nullptr, nullptr, nullptr);
            ASSERT_NE(back, nullptr) << "run " << run;
            for (uint32_t r = 0; r < 128; r += 17)
                EXPECT_EQ(row_bytes(back, r), row_bytes(fields[r % 2 ? 1 : 0], r / 2)) << "run " << run << " row " << r;
            vek_image_free(back);
        }
        vek_image_free_va(black, fields[0], fields[1], nullptr);
    }
}

// A caller that holds a classic record lock on the file (F_SETLK) and writes a field through its descriptor holds the
// file already: the write does not wait for its own process's lock, and merges.
TEST(FieldMerges, ACallersOwnRecordLockDoesNotBlockItsFieldWrite) {
    ScratchFolder folder;
    const std::string path = folder.file("frame.png");
    const GrowingMerge images;
    Bytes frame, merged;
    frame_and_merged(VEK_PNG_FORMAT, images, path, &frame, &merged);
    const int status = in_child([&] {
                  alarm(10);
                  const int fd = open(path.c_str(), O_RDWR);
                  struct flock lock = {};
                  lock.l_type = F_WRLCK;
                  lock.l_whence = SEEK_SET;
                  if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) return check(false, "the caller's lock");
                  const Vek_ImageWriteControl lower = field_control(VEK_PNG_FORMAT, images.field, false);
                  return check(vek_image_write_fd(fd, path.c_str(), VEK_PNG_FORMAT, images.field, &lower) == 1,
                               "refused") &&
                         check(read_bytes(path) == merged, "not the merged file");
              });
    EXPECT_EQ(status, 0);
}

// Frames ImageMagick writes store their rows otherwise than the library's own (10-bit DPX and Cineon, run-length
// SGI, Targa rows bottom first), and a frame of the library's own with bytes after it is no file its write makes: a
// field of the frame's own kind is merged into each, the other field kept as it read and the field as written, each
// field on a fresh copy.
TEST(FieldMerges, FieldsIntoFramesOtherProgramsWrote) {
    ScratchFolder folder;
    int status = 0;
    run("cd '" + folder.file("") + "' && convert-im6.q16 -seed 7 -size 16x12 plasma:red-blue -depth 8 base.ppm && " +
            "convert-im6.q16 base.ppm -depth 10 peer.dpx && convert-im6.q16 base.ppm -depth 10 peer.cin && " +
            "convert-im6.q16 base.ppm -compress RLE peer.sgi && convert-im6.q16 base.ppm -compress None peer.tga",
        &status);
    ASSERT_EQ(status, 0);
    {
        // The library's own DPX frame with bytes after it.
        Vek_Image* base = vek_image_read(folder.file("base.ppm").c_str(), VEK_PPM_FORMAT, nullptr, nullptr, nullptr);
        ASSERT_NE(base, nullptr);
        ASSERT_EQ(vek_image_write(folder.file("trailing.dpx").c_str(), VEK_DPX_FORMAT, base, nullptr), 1);
        write_bytes(folder.file("trailing.dpx"), concat(read_bytes(folder.file("trailing.dpx")), text_bytes("after")));
        vek_image_free(base);
    }
    const struct {
        const char* file;
        Vek_ImageFileFormat format;
    } cases[] = {{"peer.dpx", VEK_DPX_FORMAT},
                 {"peer.cin", VEK_CINEON_FORMAT},
                 {"peer.sgi", VEK_SGI_FORMAT},
                 {"peer.tga", VEK_TARGA_FORMAT},
                 {"trailing.dpx", VEK_DPX_FORMAT}};
    const std::string path = folder.file("copy");
    for (const auto& c : cases) {
        const Bytes original = read_bytes(folder.file(c.file));
        Vek_Image* frame = vek_image_read(folder.file(c.file).c_str(), c.format, nullptr, nullptr, nullptr);
        ASSERT_NE(frame, nullptr) << c.file;
        // The field: the frame's rows bottom to top, each reversed, values the file holds already.
        const uint64_t pixel = vek_image_pixel_size(frame->format, frame->type);
        Vek_Image* field = random_image(frame->format, frame->type, frame->height / 2, frame->width, 1);
        for (uint32_t k = 0; k < field->height; ++k)
            for (uint32_t x = 0; x < frame->width; ++x)
                std::memcpy(field->rows[k] + x * pixel,
                            frame->rows[frame->height - 1 - k] + (frame->width - 1 - x) * pixel, pixel);
        for (const bool upper : {true, false}) {
            SCOPED_TRACE(std::string(c.file) + (upper ? ", upper field" : ", lower field"));
            write_bytes(path, original);
            const Vek_ImageWriteControl control = field_control(c.format, field, upper);
            ASSERT_EQ(vek_image_write(path.c_str(), c.format, field, &control), 1);
            Vek_Image* back = vek_image_read(path.c_str(), c.format, nullptr, nullptr, nullptr);
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->height, frame->height);
            for (uint32_t r = 0; r < frame->height; ++r) {
                const bool in_field = (r % 2 == 0) == upper;
                EXPECT_EQ(row_bytes(back, r), in_field ? row_bytes(field, r / 2) : row_bytes(frame, r)) << r;
            }
            vek_image_free(back);
        }
        vek_image_free_va(field, frame, nullptr);
    }
}
