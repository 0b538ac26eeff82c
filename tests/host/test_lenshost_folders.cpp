// An output's folder held from open to commit: the temporary file lives and dies in the folder it was made in,
// whatever is done to the folder's name meanwhile, and a close that reports a failed write keeps the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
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
                std::string said;
                const int status = childStatus(
                    [&](std::string* text) {
                        hostsim::ReplacingFile::removeOnInterrupt("test");
                        hostsim::ReplacingFile file;
                        if (!file.open(out, text) || write(file.descriptor(), "new", 3) != 3) return false;
                        if (std::system(move.c_str()) != 0) return *text = "could not move the folder", false;
                        raise(SIGTERM);
                        return *text = "outlived SIGTERM", false;
                    },
                    &said);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << label << ": " << status << " "
                                                                                 << said;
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

// A folder made read-only, or unsearchable, while the file is written keeps the old file, and the temporary file
// that can no longer be removed is named, with the reason, for the user to remove: in the refused commit's message,
// or, when a signal ends the run, by a line made with the file, written when the signal comes. The commit tells it one
// way, whatever the folder lost and however the file was named (a path, a name in the working folder, a link): the
// folder, as the name gave it, and the file kept. A folder that cannot be searched hides whether the name is still
// the file made: that is told as it is, never as a folder moved. Root may search and write any folder: the writer
// is then another user.
TEST(LenshostFolders, ATemporaryThatCannotBeRemovedIsNamed) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const uid_t kWriter = 4242;
    const std::string folder = scratch.path + "/w", out = folder + "/out.png", link = scratch.path + "/link.png";
    const std::string denied = std::strerror(EACCES);
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(symlink(out.c_str(), link.c_str()), 0);
    const bool root = geteuid() == 0;
    const auto becomeWriter = [&] {
        return !root || (setresgid(kWriter, kWriter, kWriter) == 0 && setresuid(kWriter, kWriter, kWriter) == 0);
    };
    // The folder's mode, given by its owner once the temporary file is made: not writable, or not searchable.
    const mode_t kModes[] = {0555, 0155, 0655, 0000};
    const struct {
        std::string given;  // the name written
        bool inFolder;      // given from inside the folder
        std::string named;  // the folder as the message names it
        std::string kept;   // the file as the message names it
    } kNames[] = {
        {out, false, folder, out},
        {"out.png", true, ".", "out.png"},
        {link, false, folder, out},
    };
    for (const mode_t mode : kModes) {
        for (const auto& n : kNames) {
            const std::string label = "folder " + std::to_string(mode) + ", " + n.given;
            ASSERT_EQ(std::system(("rm -rf " + folder + "/* " + folder + "/.[!.]*").c_str()), 0);
            putFile(out, "old");
            if (root) {
                ASSERT_EQ(chown(folder.c_str(), kWriter, kWriter), 0);
                ASSERT_EQ(chown(out.c_str(), kWriter, kWriter), 0);
            }
            std::string said;
            EXPECT_FALSE(inChild(
                [&](std::string* text) {
                    if (!becomeWriter()) return *text = "could not become another user", true;
                    if (n.inFolder && chdir(folder.c_str()) != 0) return *text = "could not enter the folder", true;
                    hostsim::ReplacingFile file;
                    if (!file.open(n.given, text) || write(file.descriptor(), "new", 3) != 3) return true;
                    const std::string temporary = file.temporaryPath();
                    if (chmod(folder.c_str(), mode) != 0) return *text = "could not change the folder", true;
                    if (file.commit(text)) return true;
                    *text += "\n" + temporary;
                    return false;
                },
                &said))
                << label << ": " << said;
            ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
            const size_t cut = said.find('\n');
            ASSERT_NE(cut, std::string::npos) << label << ": " << said;
            const std::string temporary = said.substr(cut + 1);
            EXPECT_EQ(said.substr(0, cut), "cannot write " + n.given + ": permission denied for the folder " +
                                               n.named + "; " + n.kept + " was not changed; the temporary file " +
                                               temporary + " could not be removed (" + denied +
                                               ") and is left behind")
                << label;
            const std::string left = n.inFolder ? folder + "/" + temporary.substr(temporary.rfind('/') + 1) : temporary;
            EXPECT_EQ(contents(left), "new") << label;
            EXPECT_EQ(contents(out), "old") << label;
            ASSERT_EQ(std::remove(left.c_str()), 0) << label;
        }
    }

    for (const mode_t mode : kModes) {
        const std::string label = "folder " + std::to_string(mode) + ", interrupted";
        ASSERT_EQ(std::system(("rm -rf " + folder + "/* " + folder + "/.[!.]*").c_str()), 0);
        putFile(out, "old");
        if (root) {
            ASSERT_EQ(chown(folder.c_str(), kWriter, kWriter), 0);
            ASSERT_EQ(chown(out.c_str(), kWriter, kWriter), 0);
        }
        const std::string errors = scratch.path + "/errors";
        std::string said;
        const int status = childStatus(
            [&](std::string* text) {
                const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || dup2(fd, 2) != 2) return *text = "no standard error", false;
                if (!becomeWriter()) return *text = "could not become another user", false;
                hostsim::ReplacingFile::removeOnInterrupt("lenshost");
                hostsim::ReplacingFile file;
                if (!file.open(out, text) || write(file.descriptor(), "new", 3) != 3) return false;
                if (chmod(folder.c_str(), mode) != 0) return *text = "could not change the folder", false;
                raise(SIGTERM);
                return *text = "outlived SIGTERM", false;
            },
            &said);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << label << ": " << status << ": " << said;
        const std::string listing = capture("ls -A " + folder);
        ASSERT_EQ(listing.substr(0, std::strlen(".out.png.lenshost-")), ".out.png.lenshost-") << label << listing;
        const std::string left = folder + "/" + listing.substr(0, listing.find('\n'));
        EXPECT_EQ(contents(errors), "lenshost: warning: the temporary file " + left + " could not be removed (" +
                                        denied + ") and is left behind\n")
            << label;
        EXPECT_EQ(contents(left), "new") << label;
        EXPECT_EQ(contents(out), "old") << label;
    }
}
