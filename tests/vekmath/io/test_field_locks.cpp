// Field writers of one file taking turns where they share a process, a description or a parent: threads of one
// process, processes sharing one open file description, and a child made by fork while its parent's threads write.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/child_exit.h"
#include "tests/vekmath/io/io_test_support.h"

using namespace io_test;

// Built with a sanitizer (GCC says so by a macro, clang by __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#ifndef SANITIZED_BUILD
#define SANITIZED_BUILD 0
#endif

namespace {

constexpr uint32_t kUpper = 1, kLower = 2; // the rows each field of a test frame holds, all of one value

// A frame of `height` rows whose every byte is 0, or a field of it, every byte `value`.
Vek_Image* filled(uint32_t height, uint32_t width, unsigned char value) {
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, height, width, 1);
    for (uint32_t r = 0; r < height; ++r) std::memset(image->rows[r], value, size_t(width) * 3);
    return image;
}

bool write_frame(const std::string& path, Vek_ImageFileFormat format, uint32_t height, uint32_t width) {
    Vek_Image* frame = filled(height, width, 0);
    Vek_ImageWriteControl whole;
    vek_image_write_control_init(&whole, format, VEK_FORMAT_RGB, VEK_TYPE_UC);
    const bool written = vek_image_write(path.c_str(), format, frame, &whole) == 1;
    vek_image_free(frame);
    return written;
}

// Writes the upper (value kUpper) or lower (kLower) field of a frame of `height` rows through `fd`, or by path
// where `fd` is below 0.
bool write_field(const std::string& path, int fd, Vek_ImageFileFormat format, uint32_t height, uint32_t width,
                 bool upper) {
    Vek_Image* field = filled(height / 2, width, upper ? kUpper : kLower);
    Vek_ImageWriteControl control;
    vek_image_write_control_init(&control, format, VEK_FORMAT_RGB, VEK_TYPE_UC);
    control.single_field = 1;
    control.upper_field = upper ? 1 : 0;
    const int written = fd >= 0 ? vek_image_write_fd(fd, path.c_str(), format, field, &control)
                                : vek_image_write(path.c_str(), format, field, &control);
    vek_image_free(field);
    return written == 1;
}

// Whether the file holds both fields: every even row kUpper, every odd row kLower.
bool both_fields(const std::string& path, Vek_ImageFileFormat format) {
    Vek_Image* frame = vek_image_read(path.c_str(), format, nullptr, nullptr, nullptr);
    bool both = frame != nullptr;
    for (uint32_t r = 0; both && r < frame->height; ++r) {
        const Bytes row = row_bytes(frame, r);
        both = row == Bytes(row.size(), r % 2 ? kLower : kUpper);
    }
    vek_image_free(frame);
    return both;
}

// Whether a lock stands in the way of a write lock on the whole of `path`, asked through a description of its own.
bool locked(const std::string& path) {
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    const bool held = probe >= 0 && fcntl(probe, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    if (probe >= 0) close(probe);
    return held;
}

// Waits until the process `pid` holds a lock on `path` (true), or has ended (false: it is reaped).
bool lock_seen(pid_t pid, const std::string& path, int* status) {
    for (;;) {
        if (locked(path)) return true;
        if (waitpid(pid, status, WNOHANG) == pid) return false;
    }
}

// The status of `pid` once it ends, or -1 when it is alive after `seconds` (then killed by its pid).
int ended_within(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        usleep(1000);
    }
    return status;
}

// Flushes the test's own output before a fork, and no other stream: threads write files through streams meanwhile.
void flush_output() {
    std::fflush(stdout);
    std::fflush(stderr);
}

bool exited_zero(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

const struct {
    const char* name;
    Vek_ImageFileFormat format;
} kFormats[] = {{"PNG, merged", VEK_PNG_FORMAT}, {"Targa, rewritten in place", VEK_TARGA_FORMAT}};

} // namespace

// Two threads write the two fields of one frame, each by path (through a descriptor of its own), 100 times: they
// take turns by the file's identity, and with no lock of the caller's in the way no descriptor's listing under
// /proc/self/fdinfo is read (an inotify watch on the folder counts the opens).
TEST(FieldLocks, ThreadsTakingTurnsReadNoDescriptorListings) {
    ScratchFolder folder;
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = folder.file("frame");
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, ("/proc/" + std::to_string(getpid()) + "/fdinfo").c_str(), IN_OPEN), 0);
        int lost = 0, refused = 0;
        for (int round = 0; round < 100; ++round) {
            ASSERT_TRUE(write_frame(path, f.format, 32, 48));
            std::atomic<int> ready{0};
            bool written[2] = {false, false};
            std::thread writers[2];
            for (int w = 0; w < 2; ++w)
                writers[w] = std::thread([&, w] {
                    for (++ready; ready.load() < 2;) {
                    }
                    written[w] = write_field(path, -1, f.format, 32, 48, w == 0);
                });
            for (std::thread& writer : writers) writer.join();
            refused += !(written[0] && written[1]);
            lost += !both_fields(path, f.format);
        }
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(lost, 0);
        int opens = 0;
        alignas(struct inotify_event) char events[16384];
        for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < got; at += ssize_t(sizeof(struct inotify_event)) +
                                               reinterpret_cast<const struct inotify_event*>(events + at)->len)
                ++opens;
        close(watch);
        EXPECT_EQ(opens, 0) << "descriptor listings read";
    }
}

// A parent and its forked child share one open file description. The child writes the upper field through it; once
// the child holds its lock, a second child, which shares the description too, writes the lower field through a
// descriptor of its own: the lock it finds is no lock of its caller's, and it waits for it. Both fields land. Frames
// large enough for each write to read the frame while the other's runs; three rounds, of which at least one must
// have seen the first child's lock.
TEST(FieldLocks, ProcessesSharingOneDescriptionTakeTurns) {
    ScratchFolder folder;
    constexpr uint32_t kHeight = 1200, kWidth = 1600;
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = folder.file("frame");
        int overlapped = 0;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(write_frame(path, f.format, kHeight, kWidth));
            const int shared = open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(shared, 0);
            std::fflush(nullptr);
            const pid_t first = fork();
            if (first == 0)
                test_child::child_exit(write_field(path, shared, f.format, kHeight, kWidth, true) ? 0 : 1);
            int first_status = 0;
            if (!lock_seen(first, path, &first_status)) {
                close(shared);
                continue;
            }
            const pid_t second = fork();
            if (second == 0) test_child::child_exit(write_field(path, -1, f.format, kHeight, kWidth, false) ? 0 : 1);
            const int second_status = ended_within(second, 20);
            first_status = ended_within(first, 20);
            close(shared);
            EXPECT_TRUE(exited_zero(first_status)) << "the child writing through the shared description";
            EXPECT_TRUE(exited_zero(second_status)) << "the child writing through a descriptor of its own";
            EXPECT_TRUE(both_fields(path, f.format));
            ++overlapped;
        }
        EXPECT_GT(overlapped, 0) << "the first child's lock was never seen";
    }
}

// A child made by fork while its parent's threads write fields writes fields as its parent does: the turns its
// parent's threads held are not the child's to wait for, and the locks they hold are another process's, waited for.
// First a thread writes the upper field of a large frame and the child, forked once that write holds its lock, the
// lower field of the same frame: both land. Then four threads write fields of files of their own without pause while
// 30 children are forked 1 ms apart, each writing a field of a file of its own: each must end within 10 s, written.
TEST(FieldLocks, AChildForkedWhileThreadsWriteFieldsWritesItsOwn) {
#if SANITIZED_BUILD
    GTEST_SKIP() << "a sanitizer's own allocator may be left locked in a child forked while other threads run";
#endif
    ScratchFolder folder;
    constexpr uint32_t kHeight = 1200, kWidth = 1600;
    const std::string frame = folder.file("frame.png");
    bool overlapped = false;
    for (int round = 0; round < 5 && !overlapped; ++round) {
        ASSERT_TRUE(write_frame(frame, VEK_PNG_FORMAT, kHeight, kWidth));
        std::atomic<bool> done{false};
        bool upper_written = false;
        std::thread upper([&] {
            upper_written = write_field(frame, -1, VEK_PNG_FORMAT, kHeight, kWidth, true);
            done = true;
        });
        while (!done && !locked(frame)) {
        }
        overlapped = !done;
        if (overlapped) {
            flush_output();
            const pid_t child = fork();
            if (child == 0)
                test_child::child_exit(write_field(frame, -1, VEK_PNG_FORMAT, kHeight, kWidth, false) ? 0 : 1);
            const int status = ended_within(child, 20);
            EXPECT_TRUE(exited_zero(status)) << "the child's field write: status " << status
                                             << " (-1: alive after 20 s)";
        }
        upper.join();
        if (overlapped) {
            EXPECT_TRUE(upper_written);
            EXPECT_TRUE(both_fields(frame, VEK_PNG_FORMAT));
        }
    }
    EXPECT_TRUE(overlapped) << "the thread's lock was never seen";

    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        const std::string path = folder.file("thread" + std::to_string(w) + ".png");
        ASSERT_TRUE(write_frame(path, VEK_PNG_FORMAT, 24, 32));
        writers.emplace_back([&stop, path, w] {
            while (!stop) write_field(path, -1, VEK_PNG_FORMAT, 24, 32, w % 2 == 0);
        });
    }
    int hung = 0, failed = 0;
    for (int i = 0; i < 30; ++i) {
        const std::string path = folder.file("child" + std::to_string(i) + ".png");
        ASSERT_TRUE(write_frame(path, VEK_PNG_FORMAT, 24, 32));
        usleep(1000);
        flush_output();
        const pid_t child = fork();
        if (child == 0) test_child::child_exit(write_field(path, -1, VEK_PNG_FORMAT, 24, 32, true) ? 0 : 1);
        const int status = ended_within(child, 10);
        hung += status == -1;
        failed += status != -1 && !exited_zero(status);
    }
    stop = true;
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0);
}
