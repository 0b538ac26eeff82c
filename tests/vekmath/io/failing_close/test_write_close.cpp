// A close that fails fails the write: file systems that report a lost write only at the close (NFS, FUSE, quotas)
// are stood in for by this program's own close(), which can be made to release the descriptor and fail with EIO.
// That close() takes the place of every close in the program, a sanitizer's own included, so these tests are a
// program of their own.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tests/vekmath/io/write_forms.h"

using namespace io_test;

namespace {
thread_local bool t_closes_fail = false;
thread_local int t_written_closes_to_fail = 0; // the next closes of descriptors written through that fail
// The descriptors written through since they were opened: a copy a write only read the frame through (open for
// writing too, as the descriptor it copies) is no file written.
constexpr int kMarked = 1024;
thread_local bool t_written[kMarked] = {};
} // namespace

// Every write() of the library comes here (stdio's own writes do not), and marks its descriptor.
extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    if (fd >= 0 && fd < kMarked) t_written[fd] = true;
    return real(fd, bytes, size);
}

// Every close() of the program, the library's among them, comes here.
extern "C" int close(int fd) {
    using Close = int (*)(int);
    static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    const bool written = fd >= 0 && fd < kMarked && t_written[fd];
    if (fd >= 0 && fd < kMarked) t_written[fd] = false;
    const int closed = real(fd);
    if (closed != 0) return closed;
    if (written && t_written_closes_to_fail > 0) {
        --t_written_closes_to_fail;
    } else if (!t_closes_fail) {
        return closed;
    }
    errno = EIO;
    return -1;
}

namespace {

// Closes on this thread fail while one lives: every close, or only the first `written` closes of descriptors written
// through (reads of the file go on as before).
struct FailingCloses {
    FailingCloses() { t_closes_fail = true; }
    explicit FailingCloses(int written) { t_written_closes_to_fail = written; }
    ~FailingCloses() {
        t_closes_fail = false;
        t_written_closes_to_fail = 0;
    }
    FailingCloses(const FailingCloses&) = delete;
    FailingCloses& operator=(const FailingCloses&) = delete;
};

} // namespace

// Every writer, by path and through a descriptor (whose copy the library closes, TIFF's inside libtiff among them),
// fails when the close of its file fails, with the close's error kept; the caller's own descriptor stays open.
TEST(WriteClose, AFailedCloseIsAFailedWrite) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        Vek_Image* image = random_image(c.image_format, c.type, 16, 16, 3);
        const std::string path = folder.file(std::string("out.") + c.name);
        for (Form form : {Form::path, Form::descriptor}) {
            WriteOutcome failed{};
            {
                FailingCloses failing;
                failed = write_in_form(form, c, path, image);
            }
            EXPECT_EQ(failed.written, 0) << c.name << " by " << form_name(form);
            EXPECT_EQ(failed.system_error, EIO) << c.name << " by " << form_name(form);
            // With closes that succeed, the same write succeeds.
            EXPECT_EQ(write_in_form(form, c, path, image).written, 1) << c.name << " by " << form_name(form);
        }
        vek_image_free(image);
    }
}

// A field written by path into the frame its file holds, where the close of the file written fails once (the read of
// the frame goes on): every format that takes fields fails the write with the close's error, whether it rewrites the
// field in place or writes the merged frame, and the file keeps the frame's other field. No field is written alone
// after a merged write failed.
TEST(WriteClose, AFieldWhoseWriteFailsAtTheCloseKeepsTheOtherField) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    for (const WriterCase& c : kWriters) {
        if (!vek_image_file_format_supports_fields(c.format)) continue;
        SCOPED_TRACE(c.name);
        const FrameAndField images(c, 21, true);
        Vek_Image *frame = images.frame, *field = images.field;
        const Vek_ImageWriteControl &whole = images.whole, &upper = images.field_control;
        const std::string path = folder.file(std::string("field.") + c.name);
        ASSERT_EQ(vek_image_write(path.c_str(), c.format, frame, &whole), 1);
        Vek_Image* stored = vek_image_read(path.c_str(), c.format, nullptr, nullptr, nullptr);
        ASSERT_NE(stored, nullptr);
        WriteOutcome failed{};
        {
            FailingCloses failing(1);
            failed = write_in_form(Form::path, c, path, field, &upper);
        }
        EXPECT_EQ(failed.written, 0);
        EXPECT_EQ(failed.system_error, EIO);
        // A JPEG frame is coded afresh around the field: only its refusal is checked.
        Vek_Image* back = vek_image_read(path.c_str(), c.format, nullptr, nullptr, nullptr);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->height, 6u);
        for (uint32_t r = 1; r < 6 && c.format != VEK_JPEG_FORMAT; r += 2)
            EXPECT_EQ(row_bytes(back, r), row_bytes(stored, r)) << "row " << r;
        vek_image_free_va(back, stored, nullptr);
    }
}
