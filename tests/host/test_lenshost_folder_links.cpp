// Links among the folders of an output's name count as open() counts them: toward its limit of 40 links in all,
// and each under the kernel's rule for links in sticky world-writable folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/replacing_file.h"
#include "tests/host/lenshost_runner.h"

namespace {

// Opens `name` for replacing and, when that works, commits "new" to it; the error when it does not.
bool replace(const std::string& name, std::string* error) {
    hostsim::ReplacingFile file;
    if (!file.open(name, error)) return false;
    putFile(file.temporaryPath(), "new");
    return file.commit(error);
}

} // namespace

// A folder link starts the count: through it, a chain of 39 more links opens and one of 40 does not, for the
// kernel and for the output alike.
TEST(LenshostFolderLinks, CountTowardTheLimitOfFortyLinks) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(mkdir((s + "real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", (s + "via").c_str()), 0);
    std::string previous = s + "real/plate.png";
    for (int k = 1; k <= 40; ++k) {
        const std::string link = s + "real/l" + std::to_string(k) + ".png";
        ASSERT_EQ(symlink(previous.c_str(), link.c_str()), 0);
        previous = link;
    }
    const std::string fortyOne = s + "via/l40.png", forty = s + "via/l39.png";
    putFile(s + "real/plate.png", "old");
    errno = 0;
    EXPECT_LT(open(fortyOne.c_str(), O_RDONLY), 0);
    EXPECT_EQ(errno, ELOOP);
    const int fd = open(forty.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);

    std::string error;
    EXPECT_FALSE(replace(fortyOne, &error));
    EXPECT_EQ(error, "cannot write " + fortyOne + ": too many levels of symbolic links");
    EXPECT_EQ(contents(s + "real/plate.png"), "old");
    EXPECT_TRUE(replace(forty, &error)) << error;
    EXPECT_EQ(contents(s + "real/plate.png"), "new");
    EXPECT_EQ(capture("ls -A " + s + "real | grep -v '^l'"), "plate.png\n");
}

// Another user's link to a folder, in a sticky world-writable folder, is not followed, whether the name goes
// through it or a link of the caller's leads there; the caller's own folder link there is. Needs root to give
// the link to another user.
TEST(LenshostFolderLinks, KeepTheKernelsRuleInSharedFolders) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(mkdir((s + "private").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((s + "shared").c_str(), 0755), 0);
    ASSERT_EQ(chmod((s + "shared").c_str(), 01777), 0);
    ASSERT_EQ(symlink((s + "private").c_str(), (s + "shared/theirs").c_str()), 0);
    ASSERT_EQ(lchown((s + "shared/theirs").c_str(), 4242, gid_t(-1)), 0);
    ASSERT_EQ(symlink((s + "private").c_str(), (s + "shared/mine").c_str()), 0);
    ASSERT_EQ(symlink((s + "shared/theirs/out.png").c_str(), (s + "chain.png").c_str()), 0);
    const bool kernelProtects = contents("/proc/sys/fs/protected_symlinks").substr(0, 1) == "1";

    for (const std::string& name : {s + "shared/theirs/out.png", s + "chain.png"}) {
        putFile(s + "private/out.png", "old");
        std::string error;
        EXPECT_FALSE(replace(name, &error)) << name;
        EXPECT_EQ(error, "cannot write " + name + ": the symbolic link " + s +
                             "shared/theirs lies in a sticky world-writable folder and belongs to neither you nor "
                             "the folder's owner: such links are not followed");
        EXPECT_EQ(contents(s + "private/out.png"), "old") << name;
        if (kernelProtects) {
            EXPECT_LT(open(name.c_str(), O_RDONLY), 0) << name << " (the kernel)";
        }
    }
    std::string error;
    EXPECT_TRUE(replace(s + "shared/mine/out.png", &error)) << error;
    EXPECT_EQ(contents(s + "private/out.png"), "new");
    EXPECT_EQ(capture("ls -A " + s + "private"), "out.png\n");
}
