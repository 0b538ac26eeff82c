// A close that fails fails the write: file systems that report a lost write only at the close (NFS, FUSE, quotas)
// are stood in for by this program's own close(), which can be made to release the descriptor and fail with EIO.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/write_verdict.h"

using namespace io_test;

namespace {
thread_local bool t_closes_fail = false;
} // namespace

// Every close() of the program, the library's among them, comes here.
extern "C" int close(int fd) {
    using Close = int (*)(int);
    static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    const int closed = real(fd);
    if (closed != 0 || !t_closes_fail) return closed;
    errno = EIO;
    return -1;
}

namespace {

// Closes on this thread fail while one lives.
struct FailingCloses {
    FailingCloses() { t_closes_fail = true; }
    ~FailingCloses() { t_closes_fail = false; }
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
        const Vek_ImageWriteControl control = default_control(c);
        const std::string path = folder.file(std::string("out.") + c.name);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        int byPath = 1, byDescriptor = 1, pathError = 0, descriptorError = 0;
        {
            FailingCloses failing;
            byPath = vek_image_write(path.c_str(), c.format, image, &control);
            pathError = vek_write_verdict_get()->system_error;
            byDescriptor = vek_image_write_fd(fd, path.c_str(), c.format, image, &control);
            descriptorError = vek_write_verdict_get()->system_error;
        }
        EXPECT_EQ(byPath, 0) << c.name;
        EXPECT_EQ(pathError, EIO) << c.name;
        EXPECT_EQ(byDescriptor, 0) << c.name;
        EXPECT_EQ(descriptorError, EIO) << c.name;
        EXPECT_EQ(fcntl(fd, F_GETFD), 0) << c.name; // still open, and still the caller's
        EXPECT_EQ(close(fd), 0);
        // With closes that succeed, the same writes succeed.
        EXPECT_EQ(vek_image_write(path.c_str(), c.format, image, &control), 1) << c.name;
        vek_image_free(image);
    }
}
