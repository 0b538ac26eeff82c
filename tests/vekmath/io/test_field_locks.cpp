// Field writers of one file taking turns where they share a process, a description or a parent: threads of one
// process, processes sharing one open file description, a child made by fork while its parent's threads write (or
// during the process's first field write), writers with no description of their own to lock through, and a caller
// holding locks of its own on part of the file.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "support/checks_in_child.h"
#include "support/child_ended.h"
#include "support/child_exit.h"
#include "support/run_again.h"
#include "support/sanitizer_build.h"
#include "tests/vekmath/io/failing_system_call.h"
#include "tests/vekmath/io/lock_held_elsewhere.h"
#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/image/io/cancellation_held_off.h"
#include "vekmath/image/io/cineon_io.h"
#include "vekmath/image/io/dpx_io.h"
#include "vekmath/image/io/jpeg_io.h"
#include "vekmath/image/io/kernel_lock_wait.h"
#include "vekmath/image/io/pbm_io.h"
#include "vekmath/image/io/pgm_io.h"
#include "vekmath/image/io/png_io.h"
#include "vekmath/image/io/ppm_io.h"
#include "vekmath/image/io/sgi_io.h"
#include "vekmath/image/io/targa_io.h"
#include "vekmath/image/io/tiff_io.h"
#include "vekmath/image/io/write_verdict.h"
#include "vekmath/image/io/written_file.h"

using namespace io_test;
using test_child::check;
using test_child::in_child;
using test_fork::ended_within;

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

// Waits until the process `pid` holds a lock on `path` (true), or has ended (false: it is reaped).
bool lock_seen(pid_t pid, const std::string& path, int* status) {
    for (;;) {
        if (span_locked(path)) return true;
        if (waitpid(pid, status, WNOHANG) == pid) return false;
    }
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
// take turns by the file's identity, and with no lock of the caller's in the way no descriptor's listing under /proc
// is read (an inotify watch on each writer thread's fdinfo folder counts the opens).
TEST(FieldLocks, ThreadsTakingTurnsReadNoDescriptorListings) {
    ScratchFolder folder;
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = folder.file("frame");
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        std::atomic<int> unwatched{0};
        int lost = 0, refused = 0;
        for (int round = 0; round < 100; ++round) {
            ASSERT_TRUE(write_frame(path, f.format, 32, 48));
            std::atomic<int> ready{0};
            bool written[2] = {false, false};
            std::thread writers[2];
            for (int w = 0; w < 2; ++w)
                writers[w] = std::thread([&, w] {
                    // The listings a write reads are its own thread's.
                    unwatched += inotify_add_watch(watch, "/proc/thread-self/fdinfo", IN_OPEN) < 0;
                    for (++ready; ready.load() < 2;) {}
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
                opens += (reinterpret_cast<const struct inotify_event*>(events + at)->mask & IN_OPEN) != 0;
        close(watch);
        EXPECT_EQ(unwatched.load(), 0);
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
            if (first == 0) test_child::child_exit(write_field(path, shared, f.format, kHeight, kWidth, true) ? 0 : 1);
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
    if (test_build::kSanitized)
        GTEST_SKIP() << "a sanitizer's own allocator may be left locked in a child forked while other threads run";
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
        while (!done && !span_locked(frame)) {}
        overlapped = !done;
        if (overlapped) {
            flush_output();
            const pid_t child = fork();
            if (child == 0)
                test_child::child_exit(write_field(frame, -1, VEK_PNG_FORMAT, kHeight, kWidth, false) ? 0 : 1);
            const int status = ended_within(child, 20);
            EXPECT_TRUE(exited_zero(status))
                << "the child's field write: status " << status << " (-1: alive after 20 s)";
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

namespace {

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A frame of noise and two fields of other noise, large enough for two writers' merges to overlap.
struct NoiseFrame {
    static constexpr uint32_t kHeight = 192, kWidth = 256;
    Vek_Image* frame = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, kHeight, kWidth, 7);
    Vek_Image* fields[2] = {random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, kHeight / 2, kWidth, 8),
                            random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, kHeight / 2, kWidth, 9)};
    NoiseFrame() = default;
    NoiseFrame(const NoiseFrame&) = delete;
    NoiseFrame& operator=(const NoiseFrame&) = delete;
    ~NoiseFrame() { vek_image_free_va(frame, fields[0], fields[1], nullptr); }

    bool write_frame(const std::string& path, Vek_ImageFileFormat format) const {
        unlink(path.c_str());
        Vek_ImageWriteControl whole;
        vek_image_write_control_init(&whole, format, VEK_FORMAT_RGB, VEK_TYPE_UC);
        return vek_image_write(path.c_str(), format, frame, &whole) == 1;
    }
    // Field 0 (the upper, even rows) or 1 through `fd`, or by path where `fd` is below 0.
    bool write_field(const std::string& path, int fd, Vek_ImageFileFormat format, int field) const {
        Vek_ImageWriteControl control;
        vek_image_write_control_init(&control, format, VEK_FORMAT_RGB, VEK_TYPE_UC);
        control.single_field = 1;
        control.upper_field = field == 0 ? 1 : 0;
        return (fd >= 0 ? vek_image_write_fd(fd, path.c_str(), format, fields[field], &control)
                        : vek_image_write(path.c_str(), format, fields[field], &control)) == 1;
    }
    // Whether the file holds, in the rows of each field, that field (where `written` says so) or the frame's rows.
    bool holds(const std::string& path, Vek_ImageFileFormat format, const bool (&written)[2]) const {
        Vek_Image* back = vek_image_read(path.c_str(), format, nullptr, nullptr, nullptr);
        bool same = back && back->height == kHeight && back->width == kWidth;
        for (uint32_t r = 0; same && r < kHeight; ++r)
            same = row_bytes(back, r) == (written[r % 2] ? row_bytes(fields[r % 2], r / 2) : row_bytes(frame, r));
        vek_image_free(back);
        return same;
    }
};

bool locks_through(int fd, int command, off_t start, off_t length) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return fcntl(fd, command, &lock) == 0;
}

const struct {
    const char* name;
    Vek_ImageFileFormat format;
} kMergedFormats[] = {{"PNG", VEK_PNG_FORMAT}, {"TIFF", VEK_TIFF_FORMAT}};

// How a field write is kept from a description of its own, which it opens through /proc/self/fd/N.
enum class NoOwnDescription {
    proc_hidden,    // /proc covered by an empty file system in a mount namespace of the child's own
    reopen_refused, // the file's mode stops the caller from opening it for writing, after its own opens
};

constexpr int kCannotRun = 77; // a child's status where its setting cannot be had here

// The messages the error register traced, one a line.
std::string traced_words() {
    std::string words;
    for (const vek_test::TraceEntry& entry : vek_test::trace()) words += entry.message + "\n";
    return words;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    return bool(out << text);
}

// Sets this child process up so: true, or false with why not in `why`. The folder is given to the user the child
// becomes, where it becomes another (a superuser's mode checks would let the reopen through).
bool without_own_description(NoOwnDescription how, const std::string& folder, std::string* why) {
    if (how == NoOwnDescription::proc_hidden) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        const std::string uid_map = std::to_string(uid) + " " + std::to_string(uid) + " 1";
        const std::string gid_map = std::to_string(gid) + " " + std::to_string(gid) + " 1";
        const bool own_namespace =
            geteuid() == 0 ? unshare(CLONE_NEWNS) == 0
                           : unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write_text("/proc/self/setgroups", "deny") &&
                                 write_text("/proc/self/uid_map", uid_map) && write_text("/proc/self/gid_map", gid_map);
        if (!own_namespace) return *why = std::string("no mount namespace: ") + std::strerror(errno), false;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k") != 0)
            return *why = std::string("/proc cannot be covered: ") + std::strerror(errno), false;
        return true;
    }
    if (geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        if (chown(folder.c_str(), kNobody, kNobody) != 0 || setgroups(0, nullptr) != 0 ||
            setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
            return *why = std::string("cannot become uid 65534: ") + std::strerror(errno), false;
    }
    return true;
}

// Whether the write's own description cannot be had for `fd`: its reopen through /proc is refused.
bool reopen_refused(int fd) {
    const int reopened = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
    if (reopened < 0) return true;
    close(reopened);
    return false;
}

// Opens `path` for the writes of a round: the file's mode then made read-only where the reopen is to be refused.
int open_for_round(const std::string& path, NoOwnDescription how) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && how == NoOwnDescription::reopen_refused) fchmod(fd, 0444);
    return fd;
}

void end_round(int fd) {
    fchmod(fd, 0644);
    close(fd);
}

} // namespace

// Where a field write can have no description of its own (no /proc; a file whose mode no longer lets its caller
// open it for writing, for a caller that is not the superuser), processes still take turns, and the caller's locks
// are kept: a parent and its child write the two fields at once through one shared description, 6 rounds, and
// both land. The caller's open file description lock (on the whole file, or on bytes 0-9 while another process holds
// bytes 5000-5009 for a second) stays: where /proc lists it (the reopen refused), the write waits for the other's lock
// and is written; where nothing lists it (/proc hidden), no lock of the kernel's naming can tell it from another
// process's, and the write is refused in words, the file as it was.
TEST(FieldLocks, WithoutADescriptionOfItsOwnWritersStillTakeTurns) {
    ScratchFolder folder;
    const NoiseFrame noise;
    int ran = 0;
    for (const NoOwnDescription how : {NoOwnDescription::proc_hidden, NoOwnDescription::reopen_refused})
        for (const auto& f : kMergedFormats) {
            const char* setting = how == NoOwnDescription::proc_hidden ? "/proc hidden" : "the reopen refused";
            SCOPED_TRACE(std::string(setting) + ", " + f.name);
            const std::string path = folder.file(std::string("frame.") + f.name);
            const int status = in_child([&] {
                std::string why;
                if (!without_own_description(how, folder.file("."), &why)) {
                    std::fprintf(stderr, "  cannot run: %s\n", why.c_str());
                    test_child::child_exit(kCannotRun);
                }
                vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
                vek_err_set_trace(1);
                bool held = true;
                for (int round = 0; held && round < 6; ++round) {
                    const int fd = noise.write_frame(path, f.format) ? open_for_round(path, how) : -1;
                    if (fd < 0 || !reopen_refused(fd)) test_child::child_exit(kCannotRun);
                    int go[2];
                    if (pipe(go) != 0) return check(false, "no pipe");
                    const pid_t child = fork();
                    if (child == 0) {
                        char x;
                        close(go[1]);
                        (void)!read(go[0], &x, 1);
                        test_child::child_exit(noise.write_field(path, fd, f.format, 0) ? 0 : 1);
                    }
                    close(go[0]);
                    close(go[1]); // both writers go
                    const bool lower = noise.write_field(path, fd, f.format, 1);
                    const bool upper = exited_zero(ended_within(child, 20));
                    const bool both[2] = {true, true};
                    held = check(upper && lower, "a writer of the shared description failed") &&
                           check(noise.holds(path, f.format, both), "round " + std::to_string(round) + " lost a field");
                    end_round(fd);
                }
                for (const off_t length : {off_t(0), off_t(10)}) {
                    const std::string lock = length ? "the caller's lock on bytes 0-9" : "the caller's whole-file lock";
                    const int fd = noise.write_frame(path, f.format) ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
                    const pid_t other = length ? lock_held_elsewhere(path, F_SETLK, 5000, 10, 1) : 0;
                    if (how == NoOwnDescription::reopen_refused) fchmod(fd, 0444);
                    if (fd < 0 || other < 0 || !locks_through(fd, F_OFD_SETLK, 0, length))
                        return check(false, "the file, its lock or the other process's");
                    const double start = seconds_now();
                    vek_err_flush_trace();
                    const bool written = noise.write_field(path, fd, f.format, 1);
                    const double took = seconds_now() - start;
                    const bool lower[2] = {false, true}, neither[2] = {false, false};
                    if (how == NoOwnDescription::proc_hidden) {
                        // No listing tells the caller's open file description lock from another process's.
                        held = check(!written && traced_words().find("cannot be told from one of its caller's own") !=
                                                     std::string::npos,
                                     lock + ": not refused in words: " + traced_words()) &&
                               held && check(noise.holds(path, f.format, neither), lock + ": the file changed");
                    } else {
                        held = check(written, lock + ": refused") && held &&
                               check(noise.holds(path, f.format, lower), lock + ": not the merged frame") &&
                               check(!other || took > 0.5, lock + ": the other process's lock was not waited for");
                    }
                    held = check(span_locked(path, 0, 10), lock + ": gone after the write") && held;
                    if (other > 0) held = check(exited_zero(ended_within(other, 10)), "the other process") && held;
                    end_round(fd);
                }
                return held;
            });
            if (status == kCannotRun) continue;
            ++ran;
            EXPECT_EQ(status, 0);
        }
    if (ran == 0) GTEST_SKIP() << "neither /proc could be hidden nor the reopen refused here";
}

// Where neither a description of its own nor a thread to hold its lock can be had (no /proc, and the calls the
// thread leaves the process's table of descriptors by refused, as a sandbox may refuse them), the field is refused
// in words and the file left as it was.
TEST(FieldLocks, WithNoWayToLockTheFieldIsRefusedInWords) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
    const Bytes before = read_bytes(path);
    const int status = in_child([&] {
        std::string why;
        if (!without_own_description(NoOwnDescription::proc_hidden, folder.file("."), &why)) {
            std::fprintf(stderr, "  cannot run: %s\n", why.c_str());
            test_child::child_exit(kCannotRun);
        }
        if (!fail_system_call(__NR_close_range, EPERM) || !fail_system_call(__NR_unshare, EPERM))
            test_child::child_exit(kCannotRun);
        vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
        vek_err_set_trace(1);
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        const bool written = noise.write_field(path, fd, VEK_PNG_FORMAT, 1);
        const std::string words = traced_words();
        return check(!written, "written") &&
               check(words.find("no lock on the file could be held for other processes' writers") !=
                             std::string::npos &&
                         words.find("Operation not permitted") != std::string::npos,
                     "refused in other words: " + words) &&
               check(read_bytes(path) == before, "the file changed");
    });
    if (status == kCannotRun) GTEST_SKIP() << "/proc cannot be hidden, or system calls refused, here";
    EXPECT_EQ(status, 0);
}

// A caller's lock on bytes 0-9, or on 100-109 (the file outside it in two spans), says nothing of bytes 5000-5009,
// which another process holds locked for a second: the field write waits for that lock, whichever kind each holds
// (the caller's classic lock through the written descriptor, its open file description lock through it or through
// another descriptor with the field written by path; the other's classic or open file description lock), merges once
// it is gone, and leaves the caller's open file description lock held.
TEST(FieldLocks, ACallersLockOnSomeBytesStillWaitsForAnothersOnOthers) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    const struct {
        const char* name;
        int command;
        bool by_path;
    } callers[] = {{"classic, through the written descriptor", F_SETLK, false},
                   {"open file description, through the written descriptor", F_OFD_SETLK, false},
                   {"open file description, the field written by path", F_OFD_SETLK, true}};
    for (const auto& caller : callers)
        for (const off_t callers_start : {0, 100})
            for (const int others : {F_SETLK, F_OFD_SETLK}) {
                SCOPED_TRACE(std::string("the caller's lock ") + caller.name + " from byte " +
                             std::to_string(callers_start) + "; the other's " +
                             (others == F_SETLK ? "classic" : "open file description"));
                ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
                const pid_t other = lock_held_elsewhere(path, others, 5000, 10, 1);
                ASSERT_GT(other, 0);
                const int status = in_child([&] {
                    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
                    if (fd < 0 || !locks_through(fd, caller.command, callers_start, 10))
                        return check(false, "the caller's lock");
                    const double start = seconds_now();
                    const bool written = noise.write_field(path, caller.by_path ? -1 : fd, VEK_PNG_FORMAT, 1);
                    const double took = seconds_now() - start;
                    const bool lower[2] = {false, true};
                    return check(written, "refused") && check(took > 0.5, "written while the other held its lock") &&
                           check(noise.holds(path, VEK_PNG_FORMAT, lower), "not the merged frame") &&
                           check(caller.command == F_SETLK || span_locked(path, callers_start, 10),
                                 "the caller's lock is gone");
                });
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(exited_zero(ended_within(other, 10)));
            }
}

// Once the process's first thread has ended (pthread_exit in main, as many servers do), /proc/self lists none of its
// descriptors. The caller's open file description lock on bytes 0-99 through the written descriptor is still told
// as its own: another thread's field write through that descriptor is written, and the lock stays.
TEST(FieldLocks, AfterTheFirstThreadEndsTheCallersLockIsStillItsOwn) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
    const int status = in_child(
        [&] {
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || !locks_through(fd, F_OFD_SETLK, 0, 100)) return check(false, "the caller's lock");
            std::thread([&, fd] {
                // Until the first thread's end shows: /proc/self/fd lists nothing.
                for (int waited = 0; waited < 3000; ++waited) {
                    DIR* listing = opendir("/proc/self/fd");
                    int entries = 0;
                    while (listing && readdir(listing)) ++entries;
                    if (listing) closedir(listing);
                    if (entries <= 2) break; // "." and ".."
                    usleep(1000);
                }
                const bool written = noise.write_field(path, fd, VEK_PNG_FORMAT, 1);
                const bool lower[2] = {false, true};
                const bool holds = check(written, "refused") &&
                                   check(noise.holds(path, VEK_PNG_FORMAT, lower), "not the merged frame") &&
                                   check(span_locked(path, 0, 100), "the caller's lock is gone");
                test_child::child_exit(holds ? 0 : 1);
            }).detach();
            syscall(SYS_exit, 0); // this thread alone ends, unwinding nothing
            return false;
        },
        20);
    EXPECT_EQ(status, 0) << "142: the write waited for its caller's own lock";
}

// A thread's field write waits for another process's read lock on bytes 0-9; meanwhile another thread of the caller
// takes a read lock on those bytes through a descriptor of its own and writes the other field through it, waiting
// for the first write's turn. The first write leaves the caller's new lock out rather than wait for it for ever:
// both fields are written.
TEST(FieldLocks, ALockTheCallerTakesWhileItsWriteWaitsIsNotWaitedFor) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
    const pid_t other = lock_held_elsewhere(path, F_OFD_SETLK, 0, 10, 2, F_RDLCK);
    ASSERT_GT(other, 0);
    const int status = in_child(
        [&] {
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC), mine = open(path.c_str(), O_RDWR | O_CLOEXEC);
            std::atomic<int> upper{-1};
            std::thread first([&] { upper = noise.write_field(path, fd, VEK_PNG_FORMAT, 0) ? 1 : 0; });
            usleep(300 * 1000); // the first write waits by now
            struct flock read_lock = {};
            read_lock.l_type = F_RDLCK;
            read_lock.l_whence = SEEK_SET;
            read_lock.l_len = 10;
            if (mine < 0 || fcntl(mine, F_OFD_SETLK, &read_lock) != 0) return check(false, "the caller's lock");
            const bool lower = noise.write_field(path, mine, VEK_PNG_FORMAT, 1);
            first.join();
            const bool both[2] = {true, true};
            return check(upper == 1 && lower, "a write was refused") &&
                   check(noise.holds(path, VEK_PNG_FORMAT, both), "a field was lost");
        },
        20);
    EXPECT_EQ(status, 0) << "142: a write waited for its caller's own lock";
    EXPECT_TRUE(exited_zero(ended_within(other, 10)));
}

// Another process takes and lets go of a classic write lock on the whole file over and over, reading the file twice
// while it holds it. A classic lock names its process, so it is never the caller's: each of 400 field writes waits
// for it, with /proc and without it, is written, and the file never changes while the other holds its lock.
TEST(FieldLocks, AnotherProcesssLockTakenOverAndOverIsWaitedForEachTime) {
    ScratchFolder folder;
    constexpr int kWrites = 400;
    struct Seen {
        std::atomic<int> stop;
        std::atomic<long> holds, changed;
    };
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "/proc hidden" : "with /proc");
        const std::string path = folder.file("frame.png");
        ASSERT_TRUE(write_frame(path, VEK_PNG_FORMAT, 48, 64));
        auto* seen =
            static_cast<Seen*>(mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(seen, MAP_FAILED);
        new (seen) Seen{};
        flush_output();
        const pid_t other = fork();
        if (other == 0) {
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            const auto file_bytes = [&] {
                char bytes[65536];
                const ssize_t got = pread(fd, bytes, sizeof bytes, 0);
                uint64_t hash = 1469598103934665603ull; // FNV-1a: a read that takes a while, as a reader's would
                for (ssize_t i = 0; i < got; ++i) hash = (hash ^ uint8_t(bytes[i])) * 1099511628211ull;
                return hash ^ uint64_t(got);
            };
            while (fd >= 0 && !seen->stop) {
                struct flock lock = {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                if (fcntl(fd, F_SETLKW, &lock) != 0) continue;
                const uint64_t before = file_bytes();
                for (volatile int spin = 0; spin < 2000; ++spin) {}
                seen->changed += file_bytes() != before;
                lock.l_type = F_UNLCK;
                fcntl(fd, F_SETLK, &lock);
                ++seen->holds;
                for (volatile int spin = 0; spin < 2000; ++spin) {}
            }
            test_child::child_exit(0);
        }
        const int status = in_child(
            [&] {
                std::string why;
                if (hidden && !without_own_description(NoOwnDescription::proc_hidden, folder.file("."), &why)) {
                    std::fprintf(stderr, "  cannot run: %s\n", why.c_str());
                    test_child::child_exit(kCannotRun);
                }
                const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
                int refused = 0;
                for (int i = 0; i < kWrites; ++i) refused += !write_field(path, fd, VEK_PNG_FORMAT, 48, 64, i % 2 == 0);
                return check(refused == 0, std::to_string(refused) + " writes refused") &&
                       check(both_fields(path, VEK_PNG_FORMAT), "a field was lost");
            },
            120);
        seen->stop = 1;
        EXPECT_TRUE(exited_zero(ended_within(other, 10)));
        if (status != kCannotRun) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(seen->changed.load(), 0) << "of " << seen->holds.load() << " holds";
            EXPECT_GT(seen->holds.load(), 0);
        }
        munmap(seen, sizeof(Seen));
    }
}

// The first lock call's failure: ENOLCK (the kernel's lock table is full) refuses the write in words, its errno in the
// write verdict and the file as it was; EINVAL (a kernel or file system without such locks) leaves the threads' turns
// alone to serve, and the field is written.
TEST(FieldLocks, AFailedLockCallRefusesTheWriteUnlessTheFileKeepsNoLocks) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    for (const int error : {ENOLCK, EINVAL}) {
        SCOPED_TRACE(std::strerror(error));
        ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
        const int status = in_child([&] {
            if (!fail_system_call(__NR_fcntl, error, 1, F_OFD_SETLK)) test_child::child_exit(kCannotRun);
            vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
            vek_err_set_trace(1);
            const bool written = noise.write_field(path, -1, VEK_PNG_FORMAT, 1);
            const bool lower[2] = {false, true}, neither[2] = {false, false};
            if (error == EINVAL)
                return check(written, "refused: " + traced_words()) &&
                       check(noise.holds(path, VEK_PNG_FORMAT, lower), "not the merged frame");
            return check(!written && vek_write_verdict_get()->system_error == ENOLCK &&
                             traced_words().find("no lock on the file could be taken") != std::string::npos,
                         "not refused in words: " + traced_words()) &&
                   check(noise.holds(path, VEK_PNG_FORMAT, neither), "the file changed");
        });
        if (status == kCannotRun) GTEST_SKIP() << "no system call filter here";
        EXPECT_EQ(status, 0);
    }
}

namespace {

constexpr const char* kFreshRun = "TERVO_FIELD_LOCKS_FRESH_RUN";

// The exit status of this program run again for FieldLocks.FreshProcessRun alone, its environment naming `run` and
// `folder`: a process that has made no field write yet. -1 where it is alive after 60 s (then killed by its pid).
int fresh_process_status(const std::string& run, const std::string& folder) {
    const pid_t child = test_child::run_again("FieldLocks.FreshProcessRun", kFreshRun, run + " " + folder, false);
    return child > 0 ? ended_within(child, 60) : -2;
}

// A thread starts the process's first field write while this thread forks children one after another until that
// write ends (at most 8), the first 0-60 us after the thread starts. Each child writes a field into a file of its
// own and must end within 5 s, written. 0 when every child did and the thread's write was made; 1 else.
int forks_during_the_first_field_write(const std::string& folder) {
    const std::string first = folder + "/first.png";
    constexpr int kChildren = 8;
    bool made = write_frame(first, VEK_PNG_FORMAT, 16, 8);
    for (int i = 0; i < kChildren; ++i)
        made = write_frame(folder + "/child" + std::to_string(i) + ".png", VEK_PNG_FORMAT, 16, 8) && made;
    if (!made) return 1;
    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        written = write_field(first, -1, VEK_PNG_FORMAT, 16, 8, true);
        done = true;
    });
    usleep(unsigned(std::random_device()() % 61));
    pid_t children[kChildren];
    int forked = 0;
    while (!done && forked < kChildren) {
        flush_output();
        const std::string path = folder + "/child" + std::to_string(forked) + ".png";
        children[forked] = fork();
        if (children[forked] == 0) test_child::child_exit(write_field(path, -1, VEK_PNG_FORMAT, 16, 8, false) ? 0 : 1);
        ++forked;
    }
    writer.join();
    int hung = 0, failed = 0;
    for (int i = 0; i < forked; ++i) {
        const int status = ended_within(children[i], 5);
        hung += status == -1;
        failed += status != -1 && !exited_zero(status);
    }
    if (hung || failed || !written)
        std::fprintf(stderr, "  %d of %d children hung, %d failed; the thread's write %s\n", hung, forked, failed,
                     written ? "made" : "failed");
    return hung || failed || !written ? 1 : 0;
}

std::mutex g_programs_lock; // a program's own lock, which its fork handler holds across a fork

// The program registers a fork handler that holds its own lock across a fork (after the library has registered its
// handlers, as the program starts); a thread writes fields while holding that lock, and this thread forks 200
// children meanwhile, each ending at once. The forks end: 0 (a deadlock hangs the run, which is then killed).
int forks_while_fields_are_written_under_the_programs_lock(const std::string& folder) {
    pthread_atfork([] { g_programs_lock.lock(); }, [] { g_programs_lock.unlock(); }, [] { g_programs_lock.unlock(); });
    const std::string path = folder + "/held.png";
    if (!write_frame(path, VEK_PNG_FORMAT, 16, 8)) return 1;
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::thread writer([&] {
        while (!stop) {
            {
                const std::lock_guard<std::mutex> hold(g_programs_lock);
                failed += !write_field(path, -1, VEK_PNG_FORMAT, 16, 8, true);
            }
            usleep(100); // a fork waiting for the lock gets it
        }
    });
    for (int i = 0; i < 200; ++i) {
        flush_output();
        const pid_t child = fork();
        if (child == 0) test_child::child_exit(0);
        waitpid(child, nullptr, 0);
    }
    stop = true;
    writer.join();
    return failed.load() == 0 ? 0 : 1;
}

void* does_nothing(void*) { return nullptr; }

// The process's address space limited to what it uses and 4 MB more: no thread with a default stack can start.
bool address_space_tight() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key)
        if (key == "VmSize:" && status >> kb) break;
    const struct rlimit tight = {rlim_t(kb * 1024 + 4L * 1024 * 1024), RLIM_INFINITY};
    if (kb == 0 || setrlimit(RLIMIT_AS, &tight) != 0) return false;
    pthread_t probe;
    if (pthread_create(&probe, nullptr, &does_nothing, nullptr) != 0) return true;
    pthread_join(probe, nullptr);
    return false;
}

// A field write into `folder` that must wait for another process's classic lock (0.3 s), the address space tight
// (address_space_tight), as the process's only thread or beside an idle one: 0 once it waited and was written; 1 else.
int waits_with_the_address_space_tight(const std::string& folder, bool beside_a_thread) {
    const NoiseFrame noise;
    const std::string path = folder + "/frame.png";
    if (!noise.write_frame(path, VEK_PNG_FORMAT)) return 1;
    const pid_t other = lock_held_elsewhere(path, F_SETLK, 0, 0, 0.3);
    int idle_until[2];
    if (other < 0 || pipe(idle_until) != 0) return 1;
    std::thread idle;
    if (beside_a_thread)
        idle = std::thread([&] {
            char x;
            (void)!read(idle_until[0], &x, 1);
        });
    const bool tight = address_space_tight();
    const double start = seconds_now();
    const bool written = tight && noise.write_field(path, -1, VEK_PNG_FORMAT, 0);
    const double took = seconds_now() - start;
    const int why = vek_write_verdict_get()->system_error;
    close(idle_until[1]);
    if (idle.joinable()) idle.join();
    const bool upper[2] = {true, false};
    const bool held = check(tight, "a thread still starts under the limit") &&
                      check(written && took > 0.1, "refused with errno " + std::to_string(why) + " after " +
                                                       std::to_string(took) + " s, or written while held") &&
                      check(noise.holds(path, VEK_PNG_FORMAT, upper), "the field was not read back") &&
                      check(exited_zero(ended_within(other, 10)), "the other process");
    return held ? 0 : 1;
}

} // namespace

// One run of the tests below in a process started afresh for it, whose environment names the run; its exit
// status is the outcome. Skipped where nothing names a run.
TEST(FieldLocks, FreshProcessRun) {
    const char* named = std::getenv(kFreshRun);
    if (!named) GTEST_SKIP() << "a run of the tests of forks in a process that has made no field write yet";
    const std::string run(named);
    const size_t space = run.find(' ');
    const std::string what = run.substr(0, space), folder = space == std::string::npos ? "" : run.substr(space + 1);
    if (what == "first-write") test_child::child_exit(forks_during_the_first_field_write(folder));
    if (what == "programs-lock") test_child::child_exit(forks_while_fields_are_written_under_the_programs_lock(folder));
    if (what == "tight-alone") test_child::child_exit(waits_with_the_address_space_tight(folder, false));
    if (what == "tight-beside") test_child::child_exit(waits_with_the_address_space_tight(folder, true));
    test_child::child_exit(4);
}

// The table of turns and its fork handlers are there before the process's first field write: a child forked while
// another thread makes that write writes a field of its own and ends. Twelve processes, up to 8 children each.
TEST(FieldLocks, AChildForkedDuringTheFirstFieldWriteWritesItsOwn) {
    if (test_build::kSanitized)
        GTEST_SKIP() << "a sanitizer's own allocator may be left locked in a child forked while other threads run";
    ScratchFolder folder;
    for (int run = 0; run < 12; ++run) {
        const std::string place = folder.file(std::to_string(run));
        ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
        EXPECT_EQ(fresh_process_status("first-write", place), 0) << "run " << run << " (-1: alive after 60 s)";
    }
}

// The library's fork handlers are registered as the program starts, before a handler the program registers: a
// fork's prepare takes the program's lock first, as a thread that writes a field while holding that lock does, and
// never waits for it while holding the library's.
TEST(FieldLocks, AForkNeverWaitsForAProgramsLockHeldAroundAFieldWrite) {
    ScratchFolder folder;
    EXPECT_EQ(fresh_process_status("programs-lock", folder.file(".")), 0) << "-1: alive after 60 s";
}

namespace {

// Holds a fork in its prepare handler when asked (1: hold the next fork; 2: holding it; 0: let it go). Registered by
// this program's static initialisers, before the library's objects register theirs, it runs after the library's
// prepare handlers: the fork holds the library's locks meanwhile.
std::atomic<int> g_hold_fork{0};
const bool g_fork_holder_registered = pthread_atfork(
                                          [] {
                                              int asked = 1;
                                              if (!g_hold_fork.compare_exchange_strong(asked, 2)) return;
                                              while (g_hold_fork.load() == 2) usleep(1000);
                                          },
                                          nullptr, nullptr) == 0;

// The signals the thread `task` of this process holds back (its SigBlk), and whether it sleeps.
unsigned long long held_back_by(pid_t task, bool* sleeping) {
    std::ifstream status("/proc/self/task/" + std::to_string(task) + "/status");
    unsigned long long blocked = 0;
    *sleeping = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0) *sleeping = line.find('S') != std::string::npos;
        if (line.rfind("SigBlk:", 0) == 0) blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
    }
    return blocked;
}

} // namespace

// A signal that comes while a field write waits for the table of turns (a fork holds it across its handlers) is not
// lost: once the write has the table and finds its file's turn taken (by a thread that waits for another process's
// lock, for 4 s), a handler installed without SA_RESTART ends the wait before it begins, refused at once.
TEST(FieldLocks, ASignalWhileTheTurnIsAskedForEndsTheWait) {
    ASSERT_TRUE(g_fork_holder_registered);
    if (test_build::kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer holds locks of its own across a fork";
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
    const pid_t holder = lock_held_elsewhere(path, F_OFD_SETLK, 0, 0, 4);
    ASSERT_GT(holder, 0);
    const int status = in_child([&] {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigaction(SIGUSR1, &action, nullptr);
        std::atomic<bool> ahead_written{false};
        std::thread ahead([&] {
            sigset_t usr1;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
            ahead_written = noise.write_field(path, -1, VEK_PNG_FORMAT, 0);
        });
        usleep(200 * 1000); // its write holds the turn by now, and waits for the lock
        g_hold_fork = 1;
        std::thread forker([] {
            const pid_t child = fork();
            if (child == 0) test_child::child_exit(0);
            waitpid(child, nullptr, 0);
        });
        for (int waited = 0; g_hold_fork.load() != 2 && waited < 2000; ++waited) usleep(1000);
        std::atomic<pid_t> task{0};
        std::atomic<int> written{-1};
        std::thread writer([&] {
            task = pid_t(syscall(SYS_gettid));
            written = noise.write_field(path, -1, VEK_PNG_FORMAT, 1) ? 1 : 0;
        });
        while (task.load() == 0) usleep(100);
        usleep(100 * 1000); // it waits for the table by now
        bool sleeping = false;
        const unsigned long long held = held_back_by(task, &sleeping);
        syscall(SYS_tgkill, getpid(), task.load(), SIGUSR1);
        usleep(50 * 1000);
        const bool fork_held = g_hold_fork.exchange(0) == 2;
        const double let_go = seconds_now();
        writer.join();
        const double took = seconds_now() - let_go;
        forker.join();
        ahead.join();
        char mask[32];
        std::snprintf(mask, sizeof mask, "%llx", held);
        return check(fork_held, "the fork was not held") &&
               check(written.load() == 0 && took < 1.5,
                     std::string(written.load() == 1 ? "written" : "refused") + " after " + std::to_string(took) +
                         " s (at the signal it " + (sleeping ? "slept" : "ran") + ", holding back " + mask + ")") &&
               check(ahead_written, "the write ahead of it failed");
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exited_zero(ended_within(holder, 10)));
}

namespace {

// The file's bytes, for a file that must not change.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many descriptors of this process lead to `path`.
int descriptors_of(const std::string& path) {
    struct stat file;
    if (stat(path.c_str(), &file) != 0) return -1;
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (const dirent* entry = folder ? readdir(folder) : nullptr) {
        struct stat seen;
        if (entry->d_name[0] != '.' && fstatat(dirfd(folder), entry->d_name, &seen, 0) == 0 &&
            seen.st_dev == file.st_dev && seen.st_ino == file.st_ino && std::atoi(entry->d_name) != dirfd(folder))
            ++count;
    }
    if (folder) closedir(folder);
    return count;
}

} // namespace

// While a field write waits for another process's read lock on bytes 0-9, a second thread of the writer takes a
// classic write lock on bytes 10 to the end through a descriptor of its own, and a third process waits for a write
// lock on those bytes. The write's closes would end the thread's lock, so the write neither leaves it out nor waits
// for it: refused in words (EDEADLK), and the third process, once it holds those bytes, never sees them change.
TEST(FieldLocks, AClassicLockAnotherThreadTakesDuringTheWaitIsNeverLeftOut) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
    const std::string before = bytes_of(path);
    const pid_t other = lock_held_elsewhere(path, F_SETLK, 0, 10, 1, F_RDLCK);
    ASSERT_GT(other, 0);
    const int status = in_child(
        [&] {
            vek_err_set_trace(1);
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC), mine = open(path.c_str(), O_RDWR | O_CLOEXEC);
            std::atomic<bool> ended{false};
            std::thread second([&] {
                usleep(150 * 1000); // the write waits by now
                locks_through(mine, F_SETLK, 10, 0);
                while (!ended) usleep(1000);
                usleep(100 * 1000);
                struct flock unlock = {};
                unlock.l_type = F_UNLCK;
                fcntl(mine, F_SETLK, &unlock);
            });
            const pid_t third = fork();
            if (third == 0) {
                usleep(250 * 1000);
                const int own = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                struct flock lock = {};
                lock.l_type = F_RDLCK;
                lock.l_whence = SEEK_SET;
                lock.l_start = 10;
                if (own < 0 || fcntl(own, F_SETLKW, &lock) != 0) test_child::child_exit(2);
                const std::string held = bytes_of(path);
                usleep(200 * 1000);
                test_child::child_exit(bytes_of(path) == held ? 0 : 1);
            }
            const bool written = noise.write_field(path, fd, VEK_PNG_FORMAT, 0);
            const int why = vek_write_verdict_get()->system_error;
            ended = true;
            second.join();
            return check(!written && why == EDEADLK, "written, or refused with errno " + std::to_string(why)) &&
                   check(traced_words().find("classic record lock this process took") != std::string::npos,
                         "the refusal's words: " + traced_words()) &&
                   check(bytes_of(path) == before, "the file changed") &&
                   check(exited_zero(ended_within(third, 10)), "the file changed under the third process's lock");
        },
        20);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exited_zero(ended_within(other, 10)));
}

// A signal whose handler was installed without SA_RESTART ends a field write's wait, wherever the write waits: for
// another process's lock (in the kernel's queue, through a thread of the write's own), or for the turn of another
// thread of its process that waits for that lock. The write is refused with EINTR, the file as it was; a signal
// with SA_RESTART that comes first has its handler run and the wait go on.
TEST(FieldLocks, ASignalEndsTheWaitForTheLockAndForTheTurn) {
    const struct {
        const char* wait;
        bool behind_a_thread; // the write waits for another thread's turn, which waits for the lock
    } kWaits[] = {{"for the lock", false}, {"for the turn", true}};
    for (const auto& wait : kWaits) {
        SCOPED_TRACE(wait.wait);
        ScratchFolder folder;
        const NoiseFrame noise;
        const std::string path = folder.file("frame.png");
        ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
        const std::string before = bytes_of(path);
        const pid_t other = lock_held_elsewhere(path, F_SETLK, 0, 0, 1);
        ASSERT_GT(other, 0);
        const int status = in_child(
            [&] {
                static std::atomic<int> restarted{0};
                struct sigaction ends = {}, restarts = {};
                ends.sa_handler = [](int) {};
                restarts.sa_handler = [](int) { ++restarted; };
                restarts.sa_flags = SA_RESTART;
                sigaction(SIGUSR1, &ends, nullptr);
                sigaction(SIGUSR2, &restarts, nullptr);
                sigset_t both;
                sigemptyset(&both);
                sigaddset(&both, SIGUSR1);
                sigaddset(&both, SIGUSR2);
                std::thread ahead;
                if (wait.behind_a_thread) {
                    ahead = std::thread([&] {
                        pthread_sigmask(SIG_BLOCK, &both, nullptr);
                        noise.write_field(path, -1, VEK_PNG_FORMAT, 1);
                    });
                    usleep(100 * 1000); // it holds the turn by now, and waits for the lock
                }
                std::atomic<pid_t> task{0};
                std::atomic<int> written{-1}, why{0};
                std::thread writer([&] {
                    task = pid_t(syscall(SYS_gettid));
                    written = noise.write_field(path, -1, VEK_PNG_FORMAT, 0) ? 1 : 0;
                    why = vek_write_verdict_get()->system_error;
                });
                while (task.load() == 0) usleep(100);
                usleep(150 * 1000);
                syscall(SYS_tgkill, getpid(), task.load(), SIGUSR2);
                usleep(100 * 1000);
                const bool waiting_on = written.load() == -1;
                syscall(SYS_tgkill, getpid(), task.load(), SIGUSR1);
                const double sent = seconds_now();
                writer.join();
                const double took = seconds_now() - sent;
                if (ahead.joinable()) ahead.join();
                return check(restarted == 1 && waiting_on, "the SA_RESTART handler did not run, or ended the wait") &&
                       check(written == 0 && why == EINTR && took < 1, "written " + std::to_string(written) +
                                                                           ", errno " + std::to_string(why) +
                                                                           " after " + std::to_string(took) + " s") &&
                       check(wait.behind_a_thread || bytes_of(path) == before, "the file changed");
            },
            20);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(exited_zero(ended_within(other, 10)));
    }
}

// A thread cancelled while its field write waits for another process's lock: the cancel stays pending for the
// length of the call, so the process lives, the write is made once the lock is let go of, and the thread ends at its
// next cancellation point with no descriptor of the file left open and no lock left on it.
TEST(FieldLocks, AThreadCancelledInsideAFieldWriteEndsAfterIt) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
    const pid_t other = lock_held_elsewhere(path, F_OFD_SETLK, 0, 0, 1);
    ASSERT_GT(other, 0);
    const int status = in_child(
        [&] {
            const int open_before = descriptors_of(path);
            std::atomic<int> written{-1};
            std::thread writer([&] {
                written = noise.write_field(path, -1, VEK_PNG_FORMAT, 0) ? 1 : 0;
                for (;;) pthread_testcancel();
            });
            usleep(200 * 1000); // it waits by now
            pthread_cancel(writer.native_handle());
            writer.join();
            const bool upper_only[2] = {true, false};
            return check(written == 1, "the write was not made") &&
                   check(noise.holds(path, VEK_PNG_FORMAT, upper_only), "the field was not read back") &&
                   check(descriptors_of(path) == open_before, "a descriptor of the file was left open") &&
                   check(!span_locked(path), "a lock was left on the file");
        },
        20);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exited_zero(ended_within(other, 10)));
}

namespace {

// A thread looping over library calls with its cancellation type asynchronous: field writes through `fd`, or
// bounds checks of the file by path where `fd` is below 0. Everything is made before, so the loop allocates nothing
// and its frame holds nothing whose address is taken (a sanitizer's redzone there would outlive the cancel).
struct AsynchronousCaller {
    const char* path;
    int fd;
    Vek_Image* fields[2];
    Vek_ImageWriteControl controls[2];

    AsynchronousCaller(const NoiseFrame& noise, const std::string& file, int descriptor)
        : path(file.c_str()), fd(descriptor), fields{noise.fields[0], noise.fields[1]} {
        for (int field = 0; field < 2; ++field) {
            vek_image_write_control_init(&controls[field], VEK_PNG_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_UC);
            controls[field].single_field = 1;
            controls[field].upper_field = field == 0 ? 1 : 0;
        }
    }

    static void* loop(void* self) {
        AsynchronousCaller* const caller = static_cast<AsynchronousCaller*>(self);
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        for (unsigned i = 0;; ++i) {
            if (caller->fd >= 0)
                vek_image_write_fd(caller->fd, caller->path, VEK_PNG_FORMAT, caller->fields[i % 2],
                                   &caller->controls[i % 2]);
            else
                vek_image_check_frame_bounds(caller->path, VEK_PNG_FORMAT, nullptr);
        }
        return nullptr;
    }
};

} // namespace

// A thread whose cancellation type is asynchronous, cancelled 0.2-3 ms into a loop of field writes or of bounds
// checks by path: the cancel acts as the call it came in ends, so the thread ends cancelled, the process lives (no
// unwinding through the library's destructors, which would abort it), no descriptor of the file is left open and
// each field holds itself or the frame, whole.
TEST(FieldLocks, AnAsynchronousCallerCancelledInsideACallEndsAsItReturns) {
    // An asynchronous cancel may act inside ThreadSanitizer's own runtime, which is not made to be unwound.
    if (test_build::kThreadSanitizer) GTEST_SKIP() << "an asynchronous cancel may act inside ThreadSanitizer's runtime";
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "field writes through a descriptor" : "bounds checks by path");
        for (int trial = 0; trial < 12; ++trial) {
            ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
            const int status = in_child(
                [&] {
                    const int open_before = descriptors_of(path);
                    AsynchronousCaller caller(noise, path, writes ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1);
                    pthread_t thread;
                    if (pthread_create(&thread, nullptr, &AsynchronousCaller::loop, &caller) != 0)
                        return check(false, "no thread");
                    usleep(useconds_t(200 + trial * 233));
                    pthread_cancel(thread);
                    void* result = nullptr;
                    pthread_join(thread, &result);
                    if (caller.fd >= 0) close(caller.fd);
                    bool whole = !writes;
                    for (int written = 0; !whole && written < 4; ++written) {
                        const bool fields[2] = {bool(written & 1), bool(written & 2)};
                        whole = noise.holds(path, VEK_PNG_FORMAT, fields);
                    }
                    return check(result == PTHREAD_CANCELED, "the thread was not cancelled") &&
                           check(descriptors_of(path) == open_before, "a descriptor of the file was left open") &&
                           check(whole, "the frame is torn");
                },
                10);
            ASSERT_EQ(status, 0) << "trial " << trial << (status == 128 + SIGABRT ? ": aborted" : "");
        }
    }
}

namespace {

// libgcc's lookup of the unwind entry (FDE) that covers `pc`.
extern "C" const void* _Unwind_Find_FDE(const void* pc, void* bases);

size_t encoded_size(uint8_t encoding) {
    switch (encoding & 0x0f) {
        case 0x02:
        case 0x0a: return 2;
        case 0x03:
        case 0x0b: return 4;
        case 0x04:
        case 0x0c: return 8;
        default: return sizeof(void*);
    }
}

const uint8_t* past_leb128(const uint8_t* p) {
    while (*p++ & 0x80) {}
    return p;
}

// Whether the function at `code` has a handler table (an LSDA) in its unwind entry: its CIE's augmentation names one
// ('L') and the FDE's pointer to it is not null.
bool has_handler_table(const void* code) {
    void* bases[3];
    const uint8_t* fde = static_cast<const uint8_t*>(_Unwind_Find_FDE(code, bases));
    if (!fde) return true; // no unwind entry: a cancel could not unwind through it either
    int32_t back;
    std::memcpy(&back, fde + 4, 4);
    const uint8_t* cie = fde + 4 - back;
    const char* augmentation = reinterpret_cast<const char*>(cie + 9);
    if (augmentation[0] != 'z' || !std::strchr(augmentation, 'L')) return false;
    const uint8_t* p = past_leb128(past_leb128(cie + 9 + std::strlen(augmentation) + 1)); // the alignment factors
    p = cie[8] == 1 ? p + 1 : past_leb128(p);                                             // the return column
    p = past_leb128(p);                                                                   // the data's length
    uint8_t lsda_encoding = 0, fde_encoding = 0;
    for (const char* a = augmentation + 1; *a; ++a) {
        if (*a == 'P')
            p += 1 + encoded_size(*p);
        else if (*a == 'L')
            lsda_encoding = *p++;
        else if (*a == 'R')
            fde_encoding = *p++;
    }
    const uint8_t* lsda = past_leb128(fde + 8 + 2 * encoded_size(fde_encoding));
    uint64_t pointer = 0;
    std::memcpy(&pointer, lsda, encoded_size(lsda_encoding));
    return pointer != 0;
}

// A frame that has a handler table: its string is destroyed if the call throws.
__attribute__((noinline)) size_t with_cleanup(const char* text) {
    const std::string copy(text);
    return vek_image_file_format_from_name(copy.c_str()) + copy.size();
}

struct EntryPoint {
    const char* name;
    const void* code;
};
template <typename Function>
const void* code_of(Function* function) {
    return reinterpret_cast<const void*>(function);
}
#define ENTRY(function)                                                                                                \
    EntryPoint { #function, code_of(&function) }

} // namespace

// An asynchronous cancel may act in an entry point before it holds cancellation off or after it lets go: the cancel
// then unwinds the entry point's frame, which ends the process where that frame has a handler table (an object with a
// destructor gives it one) not covering the instruction. No frame outside the hold has one.
TEST(FieldLocks, NoFrameOutsideTheCancellationHoldHasAHandlerTable) {
    // Its instrumentation gives a frame a handler table of its own, to leave the function on an exception.
    if (test_build::kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer gives frames handler tables of its own";
    ASSERT_TRUE(has_handler_table(reinterpret_cast<const void*>(&with_cleanup))) << "the check sees no tables";
    const EntryPoint kEntries[] = {ENTRY(vek_image_detect_file_format_stream),
                                   ENTRY(vek_image_detect_file_format),
                                   ENTRY(vek_image_detect_file_format_fd),
                                   ENTRY(vek_image_read_stream),
                                   ENTRY(vek_image_read),
                                   ENTRY(vek_image_read_fd),
                                   ENTRY(vek_image_check_frame_bounds),
                                   ENTRY(vek_image_check_frame_bounds_fd),
                                   ENTRY(vek_image_read_header_and_bounds_fd),
                                   ENTRY(vek_image_write_stream),
                                   ENTRY(vek_image_write),
                                   ENTRY(vek_image_write_fd),
                                   ENTRY(vek_read_png_image),
                                   ENTRY(vek_write_png_image),
                                   ENTRY(vek_write_png_image_fd),
                                   ENTRY(vek_read_jpeg_image),
                                   ENTRY(vek_write_jpeg_image),
                                   ENTRY(vek_write_jpeg_image_fd),
                                   ENTRY(vek_read_tiff_image),
                                   ENTRY(vek_read_tiff_image_fd),
                                   ENTRY(vek_write_tiff_image),
                                   ENTRY(vek_write_tiff_image_fd),
                                   ENTRY(vek_read_dpx_image),
                                   ENTRY(vek_write_dpx_image),
                                   ENTRY(vek_write_dpx_image_fd),
                                   ENTRY(vek_read_cineon_image),
                                   ENTRY(vek_write_cineon_image),
                                   ENTRY(vek_write_cineon_image_fd),
                                   ENTRY(vek_read_sgi_image),
                                   ENTRY(vek_write_sgi_image),
                                   ENTRY(vek_write_sgi_image_fd),
                                   ENTRY(vek_read_targa_image),
                                   ENTRY(vek_write_targa_image),
                                   ENTRY(vek_write_targa_image_fd),
                                   ENTRY(vek_read_pbm_image),
                                   ENTRY(vek_write_pbm_image),
                                   ENTRY(vek_write_pbm_image_fd),
                                   ENTRY(vek_read_pgm_image),
                                   ENTRY(vek_write_pgm_image),
                                   ENTRY(vek_write_pgm_image_fd),
                                   ENTRY(vek_read_ppm_image),
                                   ENTRY(vek_write_ppm_image),
                                   ENTRY(vek_write_ppm_image_fd),
                                   ENTRY(vek_io::read_path),
                                   ENTRY(vek_io::write_file_new),
                                   ENTRY(vek_io::write_file_field),
                                   ENTRY(vek_io::write_merging),
                                   ENTRY(vek_io::run_with_cancellation_held_off)};
    for (const auto& entry : kEntries) EXPECT_FALSE(has_handler_table(entry.code)) << entry.name;
}

#undef ENTRY

// A call leaves the caller's cancellation state and type as they were, and a cancel pending across it acts only
// where the caller lets it: not at all while its cancellation is off, at its next cancellation point where deferred.
TEST(FieldLocks, ACallKeepsTheCallersCancellationStateAndType) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
    struct Case {
        int state, type;
        const std::string* path;
        int state_after = -1, type_after = -1;
        bool returned = false;
    };
    for (const int state : {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DISABLE})
        for (const int type : {PTHREAD_CANCEL_DEFERRED, PTHREAD_CANCEL_ASYNCHRONOUS}) {
            // An enabled asynchronous caller's pending cancel would act before the call: it has none.
            const bool pending = state == PTHREAD_CANCEL_DISABLE || type == PTHREAD_CANCEL_DEFERRED;
            SCOPED_TRACE("state " + std::to_string(state) + ", type " + std::to_string(type));
            Case c{state, type, &path};
            const auto body = [](void* arg) -> void* {
                Case* c = static_cast<Case*>(arg);
                pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
                pthread_setcanceltype(c->type, nullptr);
                if (c->state == PTHREAD_CANCEL_DISABLE || c->type == PTHREAD_CANCEL_DEFERRED)
                    pthread_cancel(pthread_self());
                pthread_setcancelstate(c->state, nullptr);
                vek_image_check_frame_bounds(c->path->c_str(), VEK_PNG_FORMAT, nullptr);
                c->returned = true;
                pthread_setcancelstate(c->state, &c->state_after);
                pthread_setcanceltype(c->type, &c->type_after);
                pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr); // a pending cancel acts here at the latest
                pthread_testcancel();
                return nullptr;
            };
            pthread_t thread;
            ASSERT_EQ(pthread_create(&thread, nullptr, body, &c), 0);
            void* result = nullptr;
            pthread_join(thread, &result);
            EXPECT_TRUE(c.returned);
            EXPECT_EQ(c.state_after, state);
            EXPECT_EQ(c.type_after, type);
            EXPECT_EQ(result == PTHREAD_CANCELED, pending);
        }
}

// Where the listing of the process's descriptors cannot be read (the descriptor limit reached, so that fdinfo/N does
// not open) and an open file description lock stands in the way (the caller's own, on bytes 0-9 through the written
// descriptor), the write cannot tell whose it is: refused in words that say the listing could not be read (not that
// /proc is missing), the file as it was, and never waiting for ever.
TEST(FieldLocks, AListingThatCannotBeReadRefusesInWords) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
    const std::string before = bytes_of(path);
    const pid_t other = lock_held_elsewhere(path, F_SETLK, 100, 10, 1);
    ASSERT_GT(other, 0);
    const int status = in_child(
        [&] {
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            struct flock read_lock = {};
            read_lock.l_type = F_RDLCK;
            read_lock.l_whence = SEEK_SET;
            read_lock.l_len = 10;
            if (fd < 0 || fcntl(fd, F_OFD_SETLK, &read_lock) != 0) return check(false, "the caller's lock");
            vek_err_set_trace(1);
            // Every descriptor up to the limit taken but the few the write opens of the file and its own: none left
            // for a listing.
            int highest = fd;
            for (int spare; (spare = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) highest = spare;
            for (int spare = highest; spare > highest - 3; --spare) close(spare);
            struct rlimit limit = {rlim_t(highest + 1), rlim_t(highest + 1)};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return check(false, "the descriptor limit");
            const bool written = noise.write_field(path, fd, VEK_PNG_FORMAT, 0);
            const int why = vek_write_verdict_get()->system_error;
            const std::string words = traced_words();
            return check(!written && why == EDEADLK, "written, or refused with errno " + std::to_string(why)) &&
                   check(words.find("could not be read") != std::string::npos &&
                             words.find("missing") == std::string::npos,
                         "the words: " + words) &&
                   check(bytes_of(path) == before, "the file changed");
        },
        20);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exited_zero(ended_within(other, 10)));
}

namespace {

std::atomic<pid_t> g_handled_on{0};

pid_t this_task() { return pid_t(syscall(SYS_gettid)); }

// Opens of the fdinfo folder a writer thread reads its listings through, one a listing read: counted by an inotify
// watch the writer thread sets on its own /proc/thread-self/fdinfo.
struct ListingReads {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ~ListingReads() {
        if (watch >= 0) close(watch);
    }
    bool watch_this_thread() const {
        return watch >= 0 && inotify_add_watch(watch, "/proc/thread-self/fdinfo", IN_OPEN) >= 0;
    }
    int count() const {
        int reads = 0;
        alignas(struct inotify_event) char events[65536];
        for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
                reads += (event->mask & IN_OPEN) && event->len == 0; // the folder itself, not one listing in it
                at += ssize_t(sizeof(struct inotify_event)) + event->len;
            }
        return reads;
    }
};

} // namespace

// A process-directed SIGUSR1 (its handler without SA_RESTART) sent while a thread's field write waits for another
// process's classic lock, the main thread idle and not blocking it: where another thread handles it, the write waits
// on and is written, as fcntl's wait on that thread would; where the writing thread handles it, it is refused with
// EINTR, the file as it was. Ten rounds, of which the main thread must have handled at least one.
TEST(FieldLocks, ASignalHandledByAnotherThreadEndsNoWait) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    const int status = in_child(
        [&] {
            struct sigaction ends = {};
            ends.sa_handler = [](int) { g_handled_on = this_task(); };
            sigaction(SIGUSR1, &ends, nullptr);
            int elsewhere = 0;
            bool held = true;
            for (int round = 0; round < 10 && held; ++round) {
                if (!noise.write_frame(path, VEK_PNG_FORMAT)) return check(false, "the frame");
                const Bytes before = read_bytes(path);
                const pid_t other = lock_held_elsewhere(path, F_SETLK, 0, 0, 0.3);
                if (other < 0) return check(false, "the other's lock");
                g_handled_on = 0;
                std::atomic<pid_t> writer_task{0};
                std::atomic<int> written{-1}, why{0};
                std::thread writer([&] {
                    writer_task = this_task();
                    written = noise.write_field(path, -1, VEK_PNG_FORMAT, 0) ? 1 : 0;
                    why = vek_write_verdict_get()->system_error;
                });
                usleep(150 * 1000);
                kill(getpid(), SIGUSR1);
                writer.join();
                const bool here = g_handled_on.load() == writer_task.load();
                elsewhere += !here;
                held = check(exited_zero(ended_within(other, 10)), "the other process") &&
                       (here ? check(written == 0 && why == EINTR && read_bytes(path) == before,
                                     "handled by the writing thread: written, or errno " + std::to_string(why))
                             : check(written == 1,
                                     "handled by another thread: refused with errno " + std::to_string(why)));
            }
            return held && check(elsewhere > 0, "no signal was handled by another thread");
        },
        60);
    EXPECT_EQ(status, 0);
}

// With the address space limited so that no thread with a default stack starts, a field write that must wait for
// another process's classic lock (0.3 s) still waits and is written once it is let go of: as the process's only
// thread, which waits itself, and beside another thread, where a thread of the write's own waits on a small stack.
// Each in a process started afresh, with no stack of an ended thread kept for a new one.
TEST(FieldLocks, AWriteWaitsWhereNoDefaultThreadCanStart) {
    if (test_build::kSanitized)
        GTEST_SKIP() << "a sanitizer's shadow memory needs an address space no limit near the process's use allows";
    ScratchFolder folder;
    for (const char* run : {"tight-alone", "tight-beside"}) {
        const std::string place = folder.file(run);
        ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
        EXPECT_EQ(fresh_process_status(run, place), 0) << run << " (-1: alive after 60 s)";
    }
}

// A classic lock whose process the writer's pid namespace cannot see is named pid 0 there: another process's, waited
// for, without /proc (no listing) and with a /proc of the namespace's own. The writer is the first process of a new
// pid and mount namespace; the holder lets go after 0.5 s. Skipped where namespaces cannot be made (not root).
TEST(FieldLocks, AClassicLockOfAProcessOutsideThePidNamespaceIsWaitedFor) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    for (const bool own_proc : {false, true}) {
        SCOPED_TRACE(own_proc ? "with /proc" : "without /proc");
        ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
        const pid_t other = lock_held_elsewhere(path, F_SETLK, 0, 0, 0.5);
        ASSERT_GT(other, 0);
        const int status = in_child(
            [&] {
                if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
                    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                    test_child::child_exit(kCannotRun);
                const pid_t writer = fork();
                if (writer == 0) {
                    const bool proc =
                        own_proc ? mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0
                                 : umount2("/proc", MNT_DETACH) == 0;
                    if (!proc) test_child::child_exit(kCannotRun);
                    struct flock seen = {};
                    seen.l_type = F_WRLCK;
                    seen.l_whence = SEEK_SET;
                    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
                    if (fd < 0 || fcntl(fd, F_GETLK, &seen) != 0 || seen.l_type == F_UNLCK || seen.l_pid != 0)
                        test_child::child_exit(kCannotRun);
                    vek_err_set_trace(1);
                    const double start = seconds_now();
                    const bool written = noise.write_field(path, fd, VEK_PNG_FORMAT, 0);
                    const double took = seconds_now() - start;
                    test_child::child_exit(check(written && took > 0.2, "refused (" + traced_words() +
                                                                            ") or not "
                                                                            "waited for: " +
                                                                            std::to_string(took) + " s")
                                               ? 0
                                               : 1);
                }
                int ended = 0;
                if (writer < 0 || waitpid(writer, &ended, 0) != writer || !WIFEXITED(ended))
                    return check(false, "the writer in the namespace");
                if (WEXITSTATUS(ended) == kCannotRun) test_child::child_exit(kCannotRun);
                return WEXITSTATUS(ended) == 0;
            },
            20);
        EXPECT_TRUE(exited_zero(ended_within(other, 10)));
        if (status == kCannotRun) GTEST_SKIP() << "no pid and mount namespace of the test's own";
        EXPECT_EQ(status, 0);
        const bool upper[2] = {true, false};
        EXPECT_TRUE(noise.holds(path, VEK_PNG_FORMAT, upper));
    }
}

// The caller's open file description read lock on bytes 0-9, another process's on bytes 10 to the end for 0.4 s: the
// write reads the listings once, to leave the caller's lock out, and never again, neither once its spans have
// narrowed to 10 to the end nor once its lock is granted; it is written, the caller's lock kept. As the process's
// only thread and beside another.
TEST(FieldLocks, ListingsAreReadOnceForACallersLockThatStays) {
    ScratchFolder folder;
    const NoiseFrame noise;
    const std::string path = folder.file("frame.png");
    for (const bool beside_a_thread : {false, true}) {
        SCOPED_TRACE(beside_a_thread ? "beside another thread" : "the process's only thread");
        ASSERT_TRUE(noise.write_frame(path, VEK_PNG_FORMAT));
        const pid_t other = lock_held_elsewhere(path, F_OFD_SETLK, 10, 0, 0.4);
        ASSERT_GT(other, 0);
        const int status = in_child(
            [&] {
                const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
                struct flock read_lock = {};
                read_lock.l_type = F_RDLCK;
                read_lock.l_whence = SEEK_SET;
                read_lock.l_len = 10;
                if (fd < 0 || fcntl(fd, F_OFD_SETLK, &read_lock) != 0) return check(false, "the caller's lock");
                const ListingReads reads;
                bool watched = false, written = false;
                const auto write = [&] {
                    watched = reads.watch_this_thread();
                    written = noise.write_field(path, fd, VEK_PNG_FORMAT, 0);
                };
                if (beside_a_thread) {
                    std::thread(write).join();
                } else {
                    write();
                }
                const int listings = reads.count();
                struct flock seen = {};
                seen.l_type = F_WRLCK;
                seen.l_whence = SEEK_SET;
                const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                const bool kept = probe >= 0 && fcntl(probe, F_OFD_GETLK, &seen) == 0 && seen.l_type == F_RDLCK;
                return check(watched, "no watch") && check(written, "refused") &&
                       check(listings == 1, std::to_string(listings) + " listings read") &&
                       check(kept, "the caller's lock was not kept");
            },
            20);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(exited_zero(ended_within(other, 10)));
    }
}

// The bell a waiting thread rings once answered is silent after every end of its wait, joined after the answer or
// stopped after it: a sleep on the bell for the next wait does not wake at once, over and over.
TEST(FieldLocks, AWaitingThreadsBellIsSilentAfterEveryEndOfItsWait) {
    ScratchFolder folder;
    const std::string path = folder.file("free");
    ASSERT_TRUE(write_text(path, "no lock on it"));
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "joined");
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC), bell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_GE(bell, 0);
        vek_io::KernelLockWait wait;
        wait.fd = fd;
        wait.command = F_OFD_SETLKW;
        wait.lock.l_type = F_WRLCK;
        wait.lock.l_whence = SEEK_SET;
        wait.bell = bell;
        ASSERT_EQ(wait.start(), 0);
        struct pollfd rung = {bell, POLLIN, 0};
        ASSERT_EQ(poll(&rung, 1, 5000), 1) << "never answered";
        if (stopped) {
            wait.stop();
        } else {
            wait.join();
        }
        EXPECT_EQ(wait.answer, 0);
        EXPECT_EQ(poll(&rung, 1, 0), 0) << "the bell still rings";
        close(bell);
        close(fd);
    }
}
