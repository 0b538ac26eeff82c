// An output's folder held from open to commit: the temporary file lives and dies in the folder it was made in,
// whatever is done to the folder's name meanwhile, and a close that reports a failed write keeps the old file.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "host/replacing_file.h"
#include "tests/host/lenshost_runner.h"

namespace {

// Makes every later close() of `fd` in this process fail with `error`, the descriptor left open, as a file
// system that reports a failed write at close does.
bool failClosesOf(int fd, int error) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])), // the low half (little-endian)
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

// The output's folder moved away (and maybe something else put under its name) while the file was written:
// nothing is renamed, and the temporary file is removed from the moved folder, by the refused commit or by an
// interrupt, instead of being left there whole.
TEST(LenshostFolders, AFolderMovedWhileWritingKeepsNothingBehind) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/", out = s + "w/out.png";
    const struct {
        const char* change; // what takes the moved folder's name: nothing, a link or a new folder
        std::string message; // after "cannot write <out>: "
    } kCases[] = {
        {"", "its folder " + s + "w was moved or replaced while the file was written; " + out + " was not changed"},
        {"ln -s other", "it was changed while the file was written and now leads to " + s + "other/out.png, not to " +
                            out + "; neither file was changed"},
        {"mkdir", "its folder " + s + "w was moved or replaced while the file was written; " + out +
                      " was not changed"},
    };
    for (const auto& c : kCases) {
        for (const bool interrupted : {false, true}) {
            const std::string label = std::string(c.change) + (interrupted ? ", interrupted" : "");
            ASSERT_EQ(std::system(("rm -rf " + s + "* && mkdir " + s + "w " + s + "other").c_str()), 0);
            putFile(out, "old");
            putFile(s + "other/out.png", "other");
            const std::string move = "mv " + s + "w " + s + "w.old" + (*c.change ? std::string(" && ") + c.change +
                                                                                        " " + s + "w" : "");
            if (interrupted) {
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    hostsim::ReplacingFile::removeOnInterrupt();
                    hostsim::ReplacingFile file;
                    std::string error;
                    if (!file.open(out, &error) || write(file.descriptor(), "new", 3) != 3) _exit(2);
                    if (std::system(move.c_str()) != 0) _exit(3);
                    raise(SIGTERM);
                    _exit(4);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << label << ": " << status;
            } else {
                hostsim::ReplacingFile file;
                std::string error;
                ASSERT_TRUE(file.open(out, &error)) << error;
                ASSERT_EQ(write(file.descriptor(), "new", 3), 3);
                ASSERT_EQ(std::system(move.c_str()), 0);
                EXPECT_FALSE(file.commit(&error)) << label;
                EXPECT_EQ(error, "cannot write " + out + ": " + c.message) << label;
            }
            EXPECT_EQ(capture("ls -A " + s + "w.old"), "out.png\n") << label;
            EXPECT_EQ(contents(s + "w.old/out.png"), "old") << label;
            EXPECT_EQ(capture("ls -A " + s + "other"), "out.png\n") << label;
            EXPECT_EQ(contents(s + "other/out.png"), "other") << label;
            if (*c.change == 'm') {
                EXPECT_EQ(capture("ls -A " + s + "w"), "") << label;
            }
        }
    }
}

// Some file systems (NFS, FUSE, quotas) report a failed write only when the file is closed: the close comes
// before the rename, and its failure refuses the commit, whether a file stood under the name or not. The failing
// close is made by the kernel, in a child process, through a seccomp filter.
TEST(LenshostFolders, AFailedCloseRefusesTheCommit) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    // The close's error is told as any failed write's: a quota's as a full disk.
    const struct {
        int error;
        std::string words;
    } kFailures[] = {{EIO, std::strerror(EIO)}, {EDQUOT, "the disk is full"}};
    for (const auto& failure : kFailures) {
        for (const bool existing : {false, true}) {
            const std::string out = scratch.path + "/out.png";
            std::remove(out.c_str());
            if (existing) putFile(out, "old");
            std::string said;
            EXPECT_FALSE(inChild(
                [&](std::string* text) {
                    hostsim::ReplacingFile file;
                    if (!file.open(out, text) || write(file.descriptor(), "new", 3) != 3) return true;
                    if (!failClosesOf(file.descriptor(), failure.error)) return *text = "no seccomp filter", true;
                    return file.commit(text);
                },
                &said))
                << said;
            EXPECT_EQ(said, "cannot write " + out + ": " + failure.words + " (reported as the file was closed); " +
                                out + " was not changed");
            EXPECT_EQ(capture("ls -A " + scratch.path), existing ? "out.png\n" : "") << existing;
            if (existing) {
                EXPECT_EQ(contents(out), "old");
            }
        }
    }
}
