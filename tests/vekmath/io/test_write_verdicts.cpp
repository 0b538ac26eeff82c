// Why a write failed, kept by every writer in every form (path, descriptor, the caller's stream through the dispatcher
// or the format's own stream writer): the errno of the call that failed, up to the bytes that go out only at the
// close or the last flush; the error register's codes stay as they were.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/child_exit.h"
#include "tests/vekmath/io/write_forms.h"

using namespace io_test;

namespace {

// Runs the write in a child under a file-size limit of `limit` bytes (SIGXFSZ ignored, as a host that reports
// the failure does): the child's exit status is the verdict's errno, or 255 when the write succeeded.
int verdict_under_limit(Form form, const WriterCase& c, const std::string& path, Vek_Image* image, rlim_t limit) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        const WriteOutcome outcome = write_in_form(form, c, path, image);
        test_child::child_exit(outcome.written ? 255 : outcome.system_error);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int64_t size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

} // namespace

// Onto a device that is always full, each writer in each form fails with no space kept, and the register's code
// is the writer's own; the next write that succeeds begins its record afresh. A picture of 4 x 4 fits any stream
// buffer, so that none of its bytes leaves before the writer is done (a stream writer fails at its last flush); one
// of 300 x 300 passes it.
TEST(WriteVerdicts, AFullDeviceIsNoSpaceForEveryWriterAndForm) {
    vek_test::TraceOn trace_on;
    QuietTiff quiet_tiff;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        for (const uint32_t side : {4u, 300u}) {
            Vek_Image* image = random_image(c.image_format, c.type, side, side, 7);
            for (Form form : kForms) {
                if (!has_form(c, form)) continue;
                SCOPED_TRACE(std::string(c.name) + " by " + form_name(form) + ", side " + std::to_string(side));
                vek_err_flush_trace();
                const WriteOutcome full = write_in_form(form, c, "/dev/full", image);
                EXPECT_EQ(full.written, 0);
                EXPECT_EQ(full.system_error, ENOSPC);
                EXPECT_GT(vek_test::trace_count(), 0);
                const WriteOutcome written = write_in_form(form, c, folder.file(std::string("ok.") + c.name), image);
                ASSERT_EQ(written.written, 1);
                EXPECT_EQ(written.system_error, 0);
            }
            vek_image_free(image);
        }
    }
    // A write refused for its image, after one that failed in the system, has no system error to show.
    Vek_Image* grey16 = random_image(VEK_FORMAT_GL, VEK_TYPE_US, 4, 4, 1);
    EXPECT_EQ(vek_image_write("/dev/full", VEK_PPM_FORMAT, grey16, nullptr), 0);
    EXPECT_EQ(vek_image_write(folder.file("refused.ppm").c_str(), VEK_PPM_FORMAT, grey16, nullptr), 0);
    EXPECT_EQ(vek_write_verdict_get()->system_error, 0);
    vek_image_free(grey16);
}

// Past the file-size limit each writer fails with the file too large: at a limit inside its pixels, and at one a
// byte short of the whole file, where the last bytes go out only at the flush or the close (TIFF's directory, what
// a stream, the library's or the caller's, still buffers).
TEST(WriteVerdicts, TheSizeLimitIsAFileTooLargeUpToTheLastByte) {
    QuietTiff quiet_tiff;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        Vek_Image* image = random_image(c.image_format, c.type, 300, 300, 9);
        const std::string whole = folder.file(std::string("whole.") + c.name);
        ASSERT_EQ(write_in_form(Form::path, c, whole, image).written, 1) << c.name;
        const int64_t size = size_of(whole);
        ASSERT_GT(size, 8192) << c.name;
        for (Form form : kForms) {
            if (!has_form(c, form)) continue;
            for (const rlim_t limit : {rlim_t(4096), rlim_t(size - 1)}) {
                const std::string path = folder.file(std::string("cut.") + c.name);
                EXPECT_EQ(verdict_under_limit(form, c, path, image, limit), EFBIG)
                    << c.name << " by " << form_name(form) << " at " << limit << " of " << size << " bytes";
            }
        }
        vek_image_free(image);
    }
}

// A write that fails before anything goes out tells stdio that nothing went out. The pixels end at a page no one may
// read, and the limit lets exactly the stream's first buffer out: the direct write of the pixels that follows fails
// whole, and stdio, told otherwise, would copy the rest from past the pixels' end. Each limit ends in a verdict.
TEST(WriteVerdicts, AWriteThatTakesNothingReadsNothingPastThePixels) {
    ScratchFolder folder;
    const uint32_t width = 300, height = 300, stride = width * 3;
    const size_t bytes = size_t(stride) * height, page = size_t(sysconf(_SC_PAGESIZE));
    const size_t span = (bytes + page - 1) / page * page;
    void* region = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(region) + span, page, PROT_NONE), 0);
    unsigned char* pixels = static_cast<unsigned char*>(region) + span - bytes;
    std::memset(pixels, 0x80, bytes);
    Vek_Image* image =
        vek_image_form_gen(nullptr, VEK_FORMAT_RGB, VEK_TYPE_UC, height, width, stride, 0, pixels, bytes, nullptr, 0);
    ASSERT_NE(image, nullptr);
    const WriterCase ppm{VEK_PPM_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC, "ppm", true};
    const std::string path = folder.file("guarded.ppm");
    for (Form form : kForms) {
        for (const rlim_t limit : {rlim_t(4096), rlim_t(8192), rlim_t(16384), rlim_t(1) << 20}) {
            unlink(path.c_str());
            EXPECT_EQ(verdict_under_limit(form, ppm, path, image, limit), limit < bytes ? EFBIG : 255)
                << "by " << form_name(form) << " at " << limit;
        }
    }
    vek_image_free(image);
    munmap(region, span + page);
}

// A stream whose failing write sets no errno (a full fmemopen buffer, as a cookie write that takes nothing) fails
// every stream writer, the format's own and the dispatcher, with a reason of its own: never what errno held before
// the call. Each picture's bytes overrun the buffer at the last flush (4 x 4) or on the way (300 x 300).
TEST(WriteVerdicts, AStreamThatSetsNoErrnoFailsWithAReasonOfItsOwn) {
    for (const WriterCase& c : kWriters) {
        for (const uint32_t side : {4u, 300u}) {
            Vek_Image* image = random_image(c.image_format, c.type, side, side, 5);
            for (Form form : {Form::stream, Form::own_stream}) {
                if (!has_form(c, form)) continue;
                SCOPED_TRACE(std::string(c.name) + " by " + form_name(form) + ", side " + std::to_string(side));
                char memory[16]; // smaller than any file below
                FILE* file = fmemopen(memory, sizeof memory, "wb");
                ASSERT_NE(file, nullptr);
                errno = ENOTTY;
                const WriteOutcome outcome = write_onto(form, c, file, image);
                std::fclose(file);
                EXPECT_EQ(outcome.written, 0);
                EXPECT_NE(outcome.system_error, 0);
                EXPECT_NE(outcome.system_error, ENOTTY);
            }
            vek_image_free(image);
        }
    }
}

// A caller's stream whose error flag an earlier read of the caller's set takes each stream writer's file whole: a
// write is judged by its own calls (JPEG's among them, where libjpeg's stdio destination would look at the flag),
// and the flag stays as the caller left it.
TEST(WriteVerdicts, AnEarlierFailedReadOfTheCallerFailsNoWrite) {
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        Vek_Image* image = random_image(c.image_format, c.type, 9, 13, 4);
        const std::string expected = folder.file(std::string("expected.") + c.name);
        ASSERT_EQ(write_in_form(Form::path, c, expected, image).written, 1) << c.name;
        for (Form form : {Form::stream, Form::own_stream}) {
            if (!has_form(c, form)) continue;
            SCOPED_TRACE(std::string(c.name) + " by " + form_name(form));
            const std::string path = folder.file(std::string("flagged.") + c.name);
            FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(std::fgetc(file), EOF); // a stream open for writing only: the read fails
            ASSERT_NE(std::ferror(file), 0);
            const WriteOutcome outcome = write_onto(form, c, file, image);
            EXPECT_EQ(outcome.written, 1);
            EXPECT_EQ(outcome.system_error, 0);
            EXPECT_NE(std::ferror(file), 0);
            std::fclose(file);
            EXPECT_EQ(read_bytes(path), read_bytes(expected));
        }
        vek_image_free(image);
    }
}
