// Reads whose descriptor cannot be copied, every number below the descriptor limit taken: the open fails with the
// system's errno kept on the record (EMFILE, "Too many open files"), and no verdict is given on the file.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "tests/vekmath/io/io_test_support.h"
#include "tests/vekmath/io/memory_headroom.h"
#include "vekmath/image/io/read_verdict.h"

using namespace io_test;

namespace {

// Takes every descriptor number below a limit of 64: none is left for a copy or an open.
bool exhaustDescriptors() {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = 64;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    while (open("/dev/null", O_RDONLY) >= 0) continue;
    return errno == EMFILE;
}

// Whether the trace holds VEK_ERR_OPEN_FILE with this errno as its number.
bool openFailedWith(int error) {
    for (const vek_test::TraceEntry& entry : vek_test::trace())
        if (entry.code == VEK_ERR_OPEN_FILE && entry.number == error) return true;
    return false;
}

} // namespace

TEST(DescriptorLimit, ACopyThatCannotBeMadeKeepsItsErrnoAndGivesNoVerdict) {
    ScratchFolder folder;
    const std::string path = folder.file("plate.png");
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 12, 16, 3);
    ASSERT_TRUE(vek_image_write(path.c_str(), VEK_PNG_FORMAT, image, nullptr));
    vek_image_free(image);
    const char* name = path.c_str();
    const struct {
        const char* call;
        int error;
        std::function<bool(int fd)> fails; // the call on the plate's descriptor, true when it fails
    } kCases[] = {
        {"read_fd, detected", EMFILE,
         [&](int fd) { return !vek_image_read_fd(fd, name, VEK_UNKNOWN_FORMAT, nullptr, nullptr, nullptr); }},
        {"read_fd, PNG named", EMFILE,
         [&](int fd) { return !vek_image_read_fd(fd, name, VEK_PNG_FORMAT, nullptr, nullptr, nullptr); }},
        {"check_frame_bounds_fd, detected", EMFILE,
         [&](int fd) { return !vek_image_check_frame_bounds_fd(fd, name, VEK_UNKNOWN_FORMAT, nullptr); }},
        {"check_frame_bounds_fd, PNG named", EMFILE,
         [&](int fd) { return !vek_image_check_frame_bounds_fd(fd, name, VEK_PNG_FORMAT, nullptr); }},
        {"read_header_and_bounds_fd", EMFILE,
         [&](int fd) {
             Vek_ImageHeaderInfo info;
             return vek_image_read_header_and_bounds_fd(fd, name, VEK_UNKNOWN_FORMAT, nullptr, &info) ==
                    VEK_HEADER_REFUSED;
         }},
        {"detect_file_format_fd", EMFILE,
         [&](int fd) { return vek_image_detect_file_format_fd(fd) == VEK_UNKNOWN_FORMAT; }},
        {"check_frame_bounds by path", EMFILE,
         [&](int) { return !vek_image_check_frame_bounds(name, VEK_UNKNOWN_FORMAT, nullptr); }},
        {"check_frame_bounds_fd, no descriptor", EBADF,
         [&](int) { return !vek_image_check_frame_bounds_fd(-1, name, VEK_UNKNOWN_FORMAT, nullptr); }},
        {"read_header_and_bounds_fd, no descriptor", EBADF,
         [&](int) {
             return vek_image_read_header_and_bounds_fd(-1, name, VEK_UNKNOWN_FORMAT, nullptr, nullptr) ==
                    VEK_HEADER_REFUSED;
         }},
    };
    for (const auto& c : kCases) {
        const int status = status_in_child([&] {
            const int fd = open(name, O_RDONLY);
            if (fd < 0 || !exhaustDescriptors()) return 3;
            vek_test::TraceOn traced;
            if (!c.fails(fd)) return 1;
            if (!openFailedWith(c.error)) return 2;
            return vek_read_verdict_get()->kind == VEK_VERDICT_NONE ? 0 : 4;
        });
        // 1: read all the same; 2: no VEK_ERR_OPEN_FILE with the errno; 4: a verdict on the file.
        EXPECT_EQ(status, 0) << c.call;
    }
}
