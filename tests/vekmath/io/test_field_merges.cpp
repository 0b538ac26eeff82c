// A field merged into the frame its file holds, where the merge rewrites the file whole: with too little room for the
// merged file (the file size limit, a full disk), by two processes at once, and into frames other programs wrote,
// whose rows are stored otherwise than the library stores them.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "support/checks_in_child.h"
#include "tests/vekmath/io/failing_system_call.h"
#include "tests/vekmath/io/fault_countdown.h"
#include "tests/vekmath/io/lock_held_elsewhere.h"
#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/write_verdict.h"

using namespace io_test;

namespace {

using test_child::check;
using test_child::in_child;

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

// Writes `image` whole to `path`, then `field` as its lower field: the frame's bytes and the merged file's.
void frame_then_field(Vek_ImageFileFormat format, Vek_Image* image, Vek_Image* field, const std::string& path,
                      Bytes* frame, Bytes* merged) {
    Vek_ImageWriteControl whole;
    vek_image_write_control_init(&whole, format, image->format, image->type);
    ASSERT_EQ(vek_image_write(path.c_str(), format, image, &whole), 1);
    *frame = read_bytes(path);
    const Vek_ImageWriteControl lower = field_control(format, field, false);
    ASSERT_EQ(vek_image_write(path.c_str(), format, field, &lower), 1);
    *merged = read_bytes(path);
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

// Under a file size limit below the merged file's size, the merge is refused before the first byte: the frame and its
// other field are kept, and the limit named. The merged frame is made where no size limit counts, so that SIGXFSZ at
// its default (which ends the process) never comes either. At the merged file's size the merge goes through.
TEST(FieldMerges, AFileSizeLimitBelowTheMergedFileKeepsTheFrame) {
    ScratchFolder folder;
    const GrowingMerge images;
    for (const Vek_ImageFileFormat format : kMergingFormats) {
        const std::string path = folder.file(format == VEK_PNG_FORMAT ? "frame.png" : "frame.tif");
        Bytes frame, merged;
        frame_and_merged(format, images, path, &frame, &merged);
        ASSERT_GT(merged.size(), frame.size());
        for (const bool room : {false, true}) {
            for (const bool ignored : {true, false}) {
                SCOPED_TRACE(std::string(format == VEK_PNG_FORMAT ? "PNG" : "TIFF") +
                             (ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ at its default"));
                write_bytes(path, frame);
                const rlim_t limit = room ? merged.size() : merged.size() - 1;
                const int status = in_child([&] {
                    signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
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
                EXPECT_EQ(read_bytes(path), room ? merged : frame);
            }
        }
    }
}

// On a full file system (a filler file takes every free block), the merge is refused before the first byte, "the disk
// is full", the file as it was; once room is made the same write merges. A tmpfs of 256 KiB, whose room fallocate
// reserves, and ext2 on a loop device (2 MiB), which has no fallocate: there the bytes past the frame's end go
// first. Needs root for the mounts, made in a mount namespace of the child's own; skipped without, or without
// mkfs.ext2 or a loop device.
TEST(FieldMerges, AFullDiskKeepsTheFrame) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    ScratchFolder folder;
    const GrowingMerge images;
    const std::string mounted = folder.file("full"), image = folder.file("ext2.img");
    ASSERT_EQ(mkdir(mounted.c_str(), 0700), 0);
    std::string unmounted; // the file systems that could not be had
    const struct {
        const char* name;
        std::string mount; // the command that mounts the file system at `mounted`
    } systems[] = {{"tmpfs", "mount -t tmpfs -o size=256k,mode=0700 none '" + mounted + "'"},
                   {"ext2, without fallocate", "truncate -s 2M '" + image + "' && mkfs.ext2 -q -F -b 1024 -m 0 '" +
                                                   image + "' && mount -o loop '" + image + "' '" + mounted + "'"}};
    for (const auto& system : systems)
        for (const Vek_ImageFileFormat format : kMergingFormats) {
            SCOPED_TRACE(std::string(system.name) + (format == VEK_PNG_FORMAT ? ", PNG" : ", TIFF"));
            const std::string outside = folder.file("frame");
            Bytes frame, merged;
            frame_and_merged(format, images, outside, &frame, &merged);
            const int status = in_child([&] {
                if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    std::system((system.mount + " 2>/dev/null").c_str()) != 0)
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
                const bool held = refused_unchanged(format, images, path, frame, ENOSPC, "the disk is full");
                unlink(filler.c_str());
                const Vek_ImageWriteControl lower = field_control(format, images.field, false);
                const bool merges = held &&
                                    check(vek_image_write(path.c_str(), format, images.field, &lower) == 1,
                                          "refused with room") &&
                                    check(read_bytes(path) == merged, "not the merged file");
                return umount(mounted.c_str()) == 0 && merges;
            });
            unlink(image.c_str());
            if (status == 77) {
                unmounted += std::string(unmounted.empty() ? "" : ", ") + system.name;
                continue;
            }
            EXPECT_EQ(status, 0);
        }
    if (!unmounted.empty()) GTEST_SKIP() << "could not be mounted: " << unmounted;
}

// A file system that takes writes into its cache (NFS, FUSE) may say it has no room only when they are flushed. A
// merge that grows the file writes the bytes past the old end first and flushes them (fdatasync) before the first
// old byte is overwritten: where that flush fails (ENOSPC, from a seccomp filter), the merge is refused with the
// frame kept, "the disk is full". A merge that does not grow the file, and a field into an empty file, which hold no
// bytes past an old end to flush first, are written without a flush.
TEST(FieldMerges, AGrowingMergeFlushesItsTailBeforeTheHead) {
    ScratchFolder folder;
    const GrowingMerge images;
    const std::string growing = folder.file("growing.png"), same = folder.file("same.tif"),
                      empty = folder.file("empty.png");
    Bytes grown_frame, grown, same_frame, same_merged;
    frame_and_merged(VEK_PNG_FORMAT, images, growing, &grown_frame, &grown);
    ASSERT_GT(grown.size(), grown_frame.size());
    frame_then_field(VEK_TIFF_FORMAT, images.frame, images.field, same, &same_frame, &same_merged);
    ASSERT_EQ(same_frame.size(), same_merged.size());
    write_bytes(same, same_frame);
    const int status = in_child([&] {
        if (!fail_system_call(__NR_fdatasync, ENOSPC)) _exit(77);
        const Vek_ImageWriteControl lower = field_control(VEK_PNG_FORMAT, images.field, false);
        write_bytes(empty, {});
        return refused_unchanged(VEK_PNG_FORMAT, images, growing, grown_frame, ENOSPC, "the disk is full") &&
               check(vek_image_write(same.c_str(), VEK_TIFF_FORMAT, images.field, &lower) == 1 &&
                         read_bytes(same) == same_merged,
                     "a merge of the frame's size not written") &&
               check(vek_image_write(empty.c_str(), VEK_PNG_FORMAT, images.field, &lower) == 1 &&
                         !read_bytes(empty).empty(),
                     "a field into an empty file not written");
    });
    if (status == 77) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_bytes(growing), grown_frame);
}

namespace {

// Two writers write field 0 and field 1 of one frame by path at once: `write_both(format, path, fields)` starts both
// and says whether both succeeded. The file is locked from the look at the frame to the end of each write, so the
// writers take turns and the file ends with both fields. The merging formats, and a Targa frame stored bottom row
// first, which a field is merged into too. A handful of runs each.
void both_fields_kept(const std::function<bool(Vek_ImageFileFormat, const std::string&, Vek_Image* const (&)[2])>&
                          write_both) {
    ScratchFolder folder;
    const struct {
        const char* name;
        Vek_ImageFileFormat format;
        bool flipped; // the frame stored bottom row first
    } cases[] = {{"PNG", VEK_PNG_FORMAT, false},
                 {"TIFF", VEK_TIFF_FORMAT, false},
                 {"Targa stored bottom row first", VEK_TARGA_FORMAT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("frame");
        Vek_Image* black = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 128, 256, 50);
        for (uint32_t r = 0; r < 128; ++r) std::memset(black->rows[r], 0, row_bytes(black, r).size());
        Vek_Image* const fields[2] = {random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 64, 256, 51),
                                      random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 64, 256, 52)};
        for (int run = 0; run < 5; ++run) {
            Vek_ImageWriteControl whole;
            vek_image_write_control_init(&whole, c.format, VEK_FORMAT_RGB, VEK_TYPE_UC);
            whole.flip = c.flipped ? 1 : 0;
            ASSERT_EQ(vek_image_write(path.c_str(), c.format, black, &whole), 1);
            EXPECT_TRUE(write_both(c.format, path, fields)) << "a writer failed, run " << run;
            Vek_Image* back = vek_image_read(path.c_str(), c.format, nullptr, nullptr, nullptr);
            ASSERT_NE(back, nullptr) << "run " << run;
            for (uint32_t r = 0; r < 128; r += 17)
                EXPECT_EQ(row_bytes(back, r), row_bytes(fields[r % 2 ? 1 : 0], r / 2)) << "run " << run << " row " << r;
            vek_image_free(back);
        }
        vek_image_free_va(black, fields[0], fields[1], nullptr);
    }
}

} // namespace

// Two processes.
TEST(FieldMerges, TwoWritersOfOneFrameKeepBothFields) {
    both_fields_kept([](Vek_ImageFileFormat format, const std::string& path, Vek_Image* const (&fields)[2]) {
        int go[2];
        if (pipe(go) != 0) return false;
        pid_t writers[2];
        for (int f = 0; f < 2; ++f) {
            writers[f] = fork();
            if (writers[f] == 0) {
                char start;
                close(go[1]);
                if (read(go[0], &start, 1) != 0) _exit(3);
                const Vek_ImageWriteControl control = field_control(format, fields[f], f == 0);
                test_child::child_exit(vek_image_write(path.c_str(), format, fields[f], &control) == 1 ? 0 : 1);
            }
        }
        close(go[0]);
        close(go[1]); // both start at once
        bool both = true;
        for (const pid_t writer : writers) {
            int status = 0;
            both = waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0 && both;
        }
        return both;
    });
}

// Two threads of one process: each one's lock is another field write's, waited for, never taken for the caller's own.
TEST(FieldMerges, TwoThreadsWritingOneFramesFieldsKeepBoth) {
    both_fields_kept([](Vek_ImageFileFormat format, const std::string& path, Vek_Image* const (&fields)[2]) {
        std::atomic<int> ready{0};
        int written[2] = {0, 0};
        std::thread writers[2];
        for (int f = 0; f < 2; ++f)
            writers[f] = std::thread([&, f] {
                const Vek_ImageWriteControl control = field_control(format, fields[f], f == 0);
                for (++ready; ready.load() < 2;) {
                }
                written[f] = vek_image_write(path.c_str(), format, fields[f], &control);
            });
        for (std::thread& writer : writers) writer.join();
        return written[0] == 1 && written[1] == 1;
    });
}

namespace {

// kcmp answers EPERM, as container runtimes' default seccomp profiles have it.
bool kcmp_refused() {
    struct sock_filter filter[] = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
                                   BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kcmp, 0, 1),
                                   BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
                                   BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

// A caller that holds the file locked already never waits for its own lock, which no wait would see released: the
// field is merged or rewritten in place. A classic record lock (F_SETLK) through the descriptor the field is written
// through, alone or while another process holds another range; an open file description lock (F_OFD_SETLK), write or
// read, through another descriptor of the caller's (the field written by path), also where kcmp is refused, or through
// the very descriptor the field is written through. The caller's open file description lock is still held after the
// write. A merging format and one rewriting in place; an alarm ends a write that waits.
TEST(FieldMerges, ACallersOwnLockDoesNotBlockItsFieldWrite) {
    ScratchFolder folder;
    const struct {
        const char* name;
        int command; // how the caller locks
        short type;
        off_t length; // of the caller's range from byte 0; 0: the whole file
        bool by_path; // the field written by path, not through the locked descriptor
        bool other_range; // another process holds bytes 5000-5009 for 1 s, taken first
        bool without_kcmp;
    } locks[] = {{"classic write lock, written through its descriptor", F_SETLK, F_WRLCK, 10, false, false, false},
                 {"classic write lock, written through its descriptor, another process's lock elsewhere", F_SETLK,
                  F_WRLCK, 10, false, true, false},
                 {"OFD write lock through another descriptor, written by path", F_OFD_SETLK, F_WRLCK, 0, true, false,
                  false},
                 {"OFD write lock through another descriptor, written by path, kcmp refused", F_OFD_SETLK, F_WRLCK, 0,
                  true, false, true},
                 {"OFD read lock through another descriptor, written by path", F_OFD_SETLK, F_RDLCK, 0, true, false,
                  false},
                 {"OFD write lock, written through its descriptor", F_OFD_SETLK, F_WRLCK, 0, false, false, false}};
    const GrowingMerge images;
    for (const Vek_ImageFileFormat format : {VEK_PNG_FORMAT, VEK_DPX_FORMAT})
        for (const auto& lock : locks) {
            SCOPED_TRACE(std::string(lock.name) + (format == VEK_PNG_FORMAT ? ", PNG merged" : ", DPX in place"));
            const std::string path = folder.file("frame");
            Bytes frame, merged;
            frame_and_merged(format, images, path, &frame, &merged);
            pid_t other = -1;
            if (lock.other_range) {
                other = lock_held_elsewhere(path, F_SETLK, 5000, 10, 1);
                ASSERT_GT(other, 0) << "the other process could not lock";
            }
            const int status = in_child([&] {
                alarm(10);
                if (lock.without_kcmp && !kcmp_refused()) return check(false, "kcmp could not be refused");
                const int fd = open(path.c_str(), O_RDWR);
                struct flock held = {};
                held.l_type = lock.type;
                held.l_whence = SEEK_SET;
                held.l_len = lock.length;
                if (fd < 0 || fcntl(fd, lock.command, &held) != 0) return check(false, "the caller's lock");
                const Vek_ImageWriteControl lower = field_control(format, images.field, false);
                const int written = lock.by_path ? vek_image_write(path.c_str(), format, images.field, &lower)
                                                 : vek_image_write_fd(fd, path.c_str(), format, images.field, &lower);
                return check(written == 1, "refused") && check(read_bytes(path) == merged, "not the merged file") &&
                       check(lock.command != F_OFD_SETLK || span_locked(path), "the caller's lock was lost");
            });
            EXPECT_EQ(status, 0);
            if (other > 0) {
                int held = 0;
                ASSERT_EQ(waitpid(other, &held, 0), other);
                EXPECT_TRUE(WIFEXITED(held) && WEXITSTATUS(held) == 0) << "the other process could not lock";
            }
        }
}

// Another process holds the file locked for 3 s. A signal whose handler was installed without SA_RESTART ends the
// field write's wait, as it ends fcntl's: refused in words, EINTR in the verdict, the file as it was. With SA_RESTART
// the write waits on, and merges once the lock is gone. The wait is for the lock, or for the turn of another thread
// (whose mask keeps the signal from it) that holds the turn and waits for the lock itself.
TEST(FieldMerges, ASignalEndsTheWaitForAnotherWritersLock) {
    ScratchFolder folder;
    const std::string path = folder.file("frame.png");
    const GrowingMerge images;
    Bytes frame, merged;
    frame_and_merged(VEK_PNG_FORMAT, images, path, &frame, &merged);
    for (const bool restarts : {false, true})
        for (const bool behind_a_thread : {false, true}) {
            SCOPED_TRACE(std::string(restarts ? "SA_RESTART" : "without SA_RESTART") +
                         (behind_a_thread ? ", behind another thread's turn" : ""));
            write_bytes(path, frame);
            const pid_t holder = lock_held_elsewhere(path, F_OFD_SETLK, 0, 0, 3);
            ASSERT_GT(holder, 0) << "the holder could not lock the file";
            const int status = in_child([&] {
                struct sigaction action = {};
                action.sa_handler = [](int) {};
                action.sa_flags = restarts ? SA_RESTART : 0;
                sigaction(SIGALRM, &action, nullptr);
                const Vek_ImageWriteControl lower = field_control(VEK_PNG_FORMAT, images.field, false);
                int ahead_written = 1;
                std::thread ahead;
                if (behind_a_thread) {
                    ahead = std::thread([&] {
                        sigset_t alarm_signal;
                        sigemptyset(&alarm_signal);
                        sigaddset(&alarm_signal, SIGALRM);
                        pthread_sigmask(SIG_BLOCK, &alarm_signal, nullptr);
                        ahead_written = vek_image_write(path.c_str(), VEK_PNG_FORMAT, images.field, &lower);
                    });
                    usleep(200 * 1000); // its write holds the turn by now, and waits for the lock
                }
                alarm(1);
                bool held;
                if (restarts) {
                    held = check(vek_image_write(path.c_str(), VEK_PNG_FORMAT, images.field, &lower) == 1, "refused") &&
                           check(read_bytes(path) == merged, "not the merged file");
                } else {
                    held = refused_unchanged(VEK_PNG_FORMAT, images, path, frame, EINTR, "a signal ended the wait");
                }
                if (ahead.joinable()) ahead.join();
                return check(ahead_written == 1, "the other thread's write was refused") && held;
            });
            EXPECT_EQ(status, 0);
            int held = 0;
            ASSERT_EQ(waitpid(holder, &held, 0), holder);
            EXPECT_TRUE(WIFEXITED(held) && WEXITSTATUS(held) == 0) << "the holder could not lock the file";
        }
}

// Whether the thread whose status file is `status` blocks SIGUSR1 and SIGTERM, as a write holding signals back does.
bool holds_signals_back(const std::string& status) {
    FILE* file = std::fopen(status.c_str(), "r");
    if (!file) return false;
    char line[256];
    unsigned long long blocked = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "SigBlk: %llx", &blocked) == 1) break;
    std::fclose(file);
    const unsigned long long wanted = (1ull << (SIGUSR1 - 1)) | (1ull << (SIGTERM - 1));
    return (blocked & wanted) == wanted;
}

// A signal that comes while a write tries the lock and looks for its caller's own (many descriptors to look through)
// is not lost to the wait that follows: each round sends one signal a little after the write begins, and the write
// must end, refused, within a second. Another process holds the lock throughout.
TEST(FieldMerges, ASignalBeforeTheWaitBeginsStillEndsIt) {
    ScratchFolder folder;
    const std::string path = folder.file("frame.png");
    const GrowingMerge images;
    Bytes frame, merged;
    frame_and_merged(VEK_PNG_FORMAT, images, path, &frame, &merged);
    const pid_t holder = lock_held_elsewhere(path, F_OFD_SETLK, 0, 0, 60); // ended below, once the rounds are done
    ASSERT_GT(holder, 0) << "the holder could not lock the file";
    const int status = in_child([&] {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigaction(SIGUSR1, &action, nullptr);
        struct rlimit files;
        if (getrlimit(RLIMIT_NOFILE, &files) != 0) return check(false, "no descriptor limit");
        if (files.rlim_cur < files.rlim_max && files.rlim_cur < 20100) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 20100);
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        // The child's, gone with it; a hundred left for the writes.
        const rlim_t extra = std::min<rlim_t>(20000, files.rlim_cur > 100 ? files.rlim_cur - 100 : 0);
        for (rlim_t i = 0; i < extra; ++i) open("/dev/null", O_RDONLY | O_CLOEXEC);
        const Vek_ImageWriteControl lower = field_control(VEK_PNG_FORMAT, images.field, false);
        for (int round = 0; round < 10; ++round) {
            std::atomic<int> written{-1};
            std::atomic<bool> begun{false};
            std::atomic<pid_t> writer_task{0};
            std::thread writer([&] {
                writer_task = pid_t(syscall(SYS_gettid));
                begun = true;
                written = vek_image_write(path.c_str(), VEK_PNG_FORMAT, images.field, &lower);
            });
            while (!begun) usleep(100);
            // Once the writer holds signals back (its look through 20,000 descriptors), or 30 ms on, well into that
            // look where signals are not held back, or the wait after it.
            const std::string status = "/proc/self/task/" + std::to_string(writer_task) + "/status";
            for (int waited = 0; waited < 300 && !holds_signals_back(status); ++waited) usleep(100);
            pthread_kill(writer.native_handle(), SIGUSR1);
            for (int waited = 0; written < 0 && waited < 1000; ++waited) usleep(1000);
            if (written < 0) {
                std::fprintf(stderr, "  child: round %d: the write still waits 1 s after the signal\n", round);
                _exit(1); // the writer waits for ever: the process ends with it
            }
            writer.join();
            if (!check(written == 0 && read_bytes(path) == frame, "round " + std::to_string(round) + ": written"))
                return false;
        }
        return true;
    });
    EXPECT_EQ(status, 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// The formats that rewrite a field's rows in place, under a file size limit below the file's size (SIGXFSZ ignored,
// so that a write past it fails): each field is written whole, as without the limit, where its rows lie below it;
// otherwise refused before the first byte, the limit named, EFBIG in the verdict and the file as it was. At half the
// file's size every field reaches past the limit.
TEST(FieldMerges, AFieldRewrittenInPlaceStaysWithinTheSizeLimit) {
    ScratchFolder folder;
    const struct {
        const char* name;
        Vek_ImageFileFormat format;
        uint32_t image_format, type;
    } cases[] = {{"DPX", VEK_DPX_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_US},
                 {"Cineon", VEK_CINEON_FORMAT, VEK_FORMAT_RGB, VEK_TYPE_US},
                 {"SGI", VEK_SGI_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC},
                 {"Targa", VEK_TARGA_FORMAT, VEK_FORMAT_RGBA, VEK_TYPE_UC}};
    const std::string path = folder.file("frame");
    for (const auto& c : cases) {
        Vek_Image* frame = random_image(c.image_format, c.type, 48, 64, 3);
        Vek_Image* field = random_image(c.image_format, c.type, 24, 64, 4);
        Vek_ImageWriteControl whole;
        vek_image_write_control_init(&whole, c.format, c.image_format, c.type);
        ASSERT_EQ(vek_image_write(path.c_str(), c.format, frame, &whole), 1);
        const Bytes old = read_bytes(path);
        for (const bool upper : {true, false}) {
            const Vek_ImageWriteControl control = field_control(c.format, field, upper);
            write_bytes(path, old);
            ASSERT_EQ(vek_image_write(path.c_str(), c.format, field, &control), 1);
            const Bytes fresh = read_bytes(path);
            for (const rlim_t limit : {rlim_t(old.size() - 1), rlim_t(old.size() / 2)}) {
                SCOPED_TRACE(std::string(c.name) + (upper ? ", upper" : ", lower") + " field, limit " +
                             std::to_string(limit) + " of " + std::to_string(old.size()) + " bytes");
                write_bytes(path, old);
                const int status = in_child([&] {
                    signal(SIGXFSZ, SIG_IGN);
                    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
                    vek_err_set_trace(1);
                    const struct rlimit lowered = {limit, limit};
                    if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) return check(false, "setrlimit");
                    if (vek_image_write(path.c_str(), c.format, field, &control) == 1)
                        return check(limit != old.size() / 2, "written past the limit") &&
                               check(read_bytes(path) == fresh, "not the field written whole");
                    const std::string message = oldest_message();
                    return check(read_bytes(path) == old, "the file changed") &&
                           check(vek_write_verdict_get()->system_error == EFBIG, "not EFBIG") &&
                           check(contains(message, "file size limit") && contains(message, "File too large") &&
                                     contains(message, path + " was not changed"),
                                 "message: " + message);
                });
                EXPECT_EQ(status, 0);
            }
        }
        vek_image_free_va(frame, field, nullptr);
    }
}

// Memory that runs out along a merge (the library's allocations failing from the n-th on, for each n: the frame's
// read, the merged frame made in memory) refuses the field, in words, with the file as it was; once none fails, the
// field merges. A frame of 1000 x 600, larger than the memory any merge before it kept.
TEST(FieldMerges, AMergeWithoutMemoryKeepsTheFrame) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 600, 1000, 61);
    Vek_Image* field = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 300, 1000, 62);
    for (const Vek_ImageFileFormat format : kMergingFormats) {
        SCOPED_TRACE(format == VEK_PNG_FORMAT ? "PNG" : "TIFF");
        const std::string path = folder.file("frame");
        Bytes frame, merged;
        ASSERT_NO_FATAL_FAILURE(frame_then_field(format, image, field, path, &frame, &merged));
        const Vek_ImageWriteControl lower = field_control(format, field, false);
        testing::internal::CaptureStdout(); // the register says "FAILED" where it has no memory for a message
        const CountdownEnd end = count_down_faults(failing_allocations(), path, frame, merged, [&] {
            return vek_image_write(path.c_str(), format, field, &lower);
        });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(end.written, 1);
        EXPECT_GE(end.runs, 2) << "no merge ran out of memory";
        EXPECT_EQ(read_bytes(path), merged);
    }
    vek_image_free_va(image, field, nullptr);
}

// A read of the frame that fails along the look at it (each of the TIFF reader's reads failing in turn, as a disk
// that cannot give a sector fails, or a non-blocking descriptor with nothing to give) refuses the field as a read
// error in the system's words, its errno in the record and the verdict, the file as it was: never damage, nor a
// frame of unknown size replaced by the field alone. Where no byte the look needs was lost, or none of its reads
// failed, the field merges. By path and by descriptor.
TEST(FieldMerges, AMergeWhoseReadFailsKeepsTheFrame) {
    vek_test::TraceOn trace_on;
    ScratchFolder folder;
    Vek_Image* image = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 600, 1000, 63);
    Vek_Image* field = random_image(VEK_FORMAT_RGB, VEK_TYPE_UC, 300, 1000, 64);
    const std::string path = folder.file("frame.tif");
    Bytes frame, merged;
    ASSERT_NO_FATAL_FAILURE(frame_then_field(VEK_TIFF_FORMAT, image, field, path, &frame, &merged));
    const Vek_ImageWriteControl lower = field_control(VEK_TIFF_FORMAT, field, false);
    for (const bool by_descriptor : {false, true}) {
        const int error = by_descriptor ? EAGAIN : EIO;
        const std::string words = std::string("the frame the file holds could not be read to keep its other field: ") +
                                  std::strerror(error) + ": the field is not written";
        SCOPED_TRACE(by_descriptor ? "by descriptor" : "by path");
        const CountdownEnd end = count_down_faults(
            failing_reads(error), path, frame, merged,
            [&] {
                const int fd = by_descriptor ? open(path.c_str(), O_RDWR) : -1;
                const int written = by_descriptor ? vek_image_write_fd(fd, "frame", VEK_TIFF_FORMAT, field, &lower)
                                                  : vek_image_write(path.c_str(), VEK_TIFF_FORMAT, field, &lower);
                if (fd >= 0) close(fd);
                return written;
            },
            [&](int64_t) {
                EXPECT_EQ(vek_write_verdict_get()->system_error, error);
                const std::vector<vek_test::TraceEntry> trace = vek_test::trace();
                ASSERT_FALSE(trace.empty());
                EXPECT_EQ(trace.back().code, VEK_ERR_READ); // the refusal, under what passes it on
                EXPECT_EQ(trace.back().number, error);
                EXPECT_EQ(trace.back().message, words);
            });
        EXPECT_EQ(end.written, 1);
        EXPECT_GE(end.refused, 4) << "read in too few reads to fail along it";
    }
    vek_image_free_va(image, field, nullptr);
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
