// Names resolved through symbolic links: outputs written through where open() would follow (links among the
// name's folders counted too), refused where it or cp would not, and never committed once the name leads
// elsewhere; inputs read only from the file the walk reached, and /proc's links followed as the kernel does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "host/link_walk.h"
#include "host/replacing_file.h"
#include "tests/host/lenshost_runner.h"

namespace {

const std::string kSettings = "--set Type=1-Parameter --set RadialK1=-0.05 --set FilmBackWidth=36 "
                              "--set FilmBackHeight=24 --set \"Size mode=Comp size\" ";
const std::string kLens = "--quiet " + kSettings;
const std::string kRender = "--chart grid --size 16x16 " + kLens;

bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isPng(const std::string& path) { return contents(path).substr(1, 3) == "PNG"; }

// Links l1.png .. l`count`.png in `folder`, l1 pointing at `target` and each next one at the one before.
void linkChain(const std::string& folder, const std::string& target, int count) {
    std::string previous = target;
    for (int k = 1; k <= count; ++k) {
        const std::string link = folder + "/l" + std::to_string(k) + ".png";
        ASSERT_EQ(symlink(previous.c_str(), link.c_str()), 0) << link;
        previous = link;
    }
}

// Opens `name` for replacing and, when that works, commits "new" to it; the error when it does not.
bool replace(const std::string& name, std::string* error) {
    hostsim::ReplacingFile file;
    if (!file.open(name, error)) return false;
    putFile(file.temporaryPath(), "new");
    return file.commit(error);
}

// The name of the temporary file lenshost made in `folder`, "" while there is none.
std::string temporaryIn(const std::string& folder) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(d))
            if (std::string(entry->d_name).find(".lenshost-") != std::string::npos) found = entry->d_name;
        closedir(d);
    }
    return found;
}

// Runs lenshost with its standard error into a pipe the test has filled: lenshost stops at the first line it
// prints there (with several frames, the one after the last frame, before the output is written) until `held`
// has run and the test drains the pipe. Its status and what it printed come back.
Outcome lenshostHeld(const std::string& arguments, const std::function<void()>& held) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    const int flags = fcntl(fds[1], F_GETFL);
    fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    size_t filled = 0;
    while (write(fds[1], ".", 1) == 1) ++filled;
    fcntl(fds[1], F_SETFL, flags);
    const std::string command = std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE + " " + arguments;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    held();
    const std::string printed = readAll(fds[0]);
    close(fds[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, printed.size() > filled ? printed.substr(filled) : ""};
}

} // namespace

// Whoever may write the output's folder may put a link or another file under the temporary name while the
// frames render: lenshost writes the file it made, through its descriptor, and renames nothing once the name
// leads elsewhere. The file the link names and the output keep their bytes.
TEST(LenshostLinks, ATemporaryNameSwappedWhileRenderingRedirectsNothing) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    for (const bool swapForLink : {true, false}) {
        putFile(s + "out.png", "old");
        putFile(s + "victim.png", "victim");
        std::string temporary;
        const Outcome o = lenshostHeld("--chart grid --size 16x16 " + kSettings + "--frames 2 --output " + s +
                                           "out.png",
                                       [&] {
                                           for (int tries = 0; tries < 3000 && temporary.empty(); ++tries) {
                                               temporary = temporaryIn(scratch.path);
                                               if (temporary.empty()) usleep(10000);
                                           }
                                           if (temporary.empty()) return;
                                           if (swapForLink)
                                               symlink((s + "victim.png").c_str(), (s + "swap").c_str());
                                           else
                                               putFile(s + "swap", "someone else's");
                                           std::rename((s + "swap").c_str(), (s + temporary).c_str());
                                       });
        ASSERT_FALSE(temporary.empty()) << o.output;
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_NE(o.output.find("cannot write " + s + "out.png: its temporary file " + s + temporary +
                                " was replaced while the file was written; " + s + "out.png was not changed"),
                  std::string::npos)
            << o.output;
        EXPECT_EQ(contents(s + "victim.png"), "victim");
        EXPECT_EQ(contents(s + "out.png"), "old");
        EXPECT_FALSE(isLink(s + "out.png"));
        // What was put there is not lenshost's to remove.
        EXPECT_EQ(swapForLink ? isLink(s + temporary) : contents(s + temporary) == "someone else's", true);
        std::remove((s + temporary).c_str());
    }
}

// A link to the input a new user might put in a sticky world-writable folder is refused as open() refuses it,
// before anything is read; the caller's own link there is followed.
TEST(LenshostLinks, InputKeepsTheKernelsRuleForLinksInSharedFolders) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/", plate = s + "plate.png";
    ASSERT_EQ(lenshost(kRender + "--save-input " + plate).status, 0);
    ASSERT_EQ(mkdir((s + "shared").c_str(), 0755), 0);
    ASSERT_EQ(chmod((s + "shared").c_str(), 01777), 0);
    ASSERT_EQ(symlink(plate.c_str(), (s + "shared/theirs.png").c_str()), 0);
    ASSERT_EQ(lchown((s + "shared/theirs.png").c_str(), 4242, gid_t(-1)), 0);
    ASSERT_EQ(symlink(plate.c_str(), (s + "shared/mine.png").c_str()), 0);
    ASSERT_EQ(symlink((s + "shared/theirs.png").c_str(), (s + "chain.png").c_str()), 0);
    const bool kernelProtects = contents("/proc/sys/fs/protected_symlinks").substr(0, 1) == "1";
    const struct {
        std::string name;
        bool read;
    } kCases[] = {{s + "shared/theirs.png", false}, {s + "chain.png", false}, {s + "shared/mine.png", true}};
    for (const auto& c : kCases) {
        const Outcome o = lenshost(kLens + "--input " + c.name + " --output " + s + "out.png");
        EXPECT_EQ(o.status, c.read ? 0 : 1) << c.name << ": " << o.output;
        if (!c.read) {
            EXPECT_NE(o.output.find("cannot read " + c.name + ": the symbolic link " + s +
                                    "shared/theirs.png lies in a sticky world-writable folder and belongs to neither "
                                    "you nor the folder's owner: such links are not followed"),
                      std::string::npos)
                << o.output;
        }
        EXPECT_EQ(exists(s + "out.png"), c.read) << c.name;
        std::remove((s + "out.png").c_str());
        if (kernelProtects) {
            const int fd = open(c.name.c_str(), O_RDONLY);
            EXPECT_EQ(fd >= 0, c.read) << c.name << " (the kernel)";
            if (fd >= 0) close(fd);
        }
    }
}

// A link to an existing file is written through and kept; a link that leads nowhere is refused, naming the link
// and where it points, with nothing made there, as cp refuses it.
TEST(LenshostLinks, WritesThroughLinksToFilesAndRefusesDanglingOnes) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(mkdir((s + "pictures").c_str(), 0755), 0);
    putFile(s + "pictures/old.png", "old");
    ASSERT_EQ(symlink("pictures/old.png", (s + "via.png").c_str()), 0);           // relative to the link's folder
    ASSERT_EQ(symlink((s + "via.png").c_str(), (s + "chain.png").c_str()), 0);    // through the other link
    ASSERT_EQ(symlink("pictures/made.png", (s + "dangling.png").c_str()), 0);
    ASSERT_EQ(symlink((s + "dangling.png").c_str(), (s + "dangling-chain.png").c_str()), 0);
    ASSERT_EQ(symlink((s + "missing/none.png").c_str(), (s + "nowhere.png").c_str()), 0);
    ASSERT_EQ(symlink("loop.png", (s + "loop.png").c_str()), 0);

    for (const char* link : {"via.png", "chain.png"}) {
        putFile(s + "pictures/old.png", "old");
        const Outcome o = lenshost(kRender + "--output " + s + link);
        EXPECT_EQ(o.status, 0) << link << ": " << o.output;
        EXPECT_TRUE(isLink(s + link)) << link;
        EXPECT_TRUE(isPng(s + "pictures/old.png")) << link;
    }

    const struct {
        const char* option;
        const char* link;
        std::string message; // after "cannot write <link>: "
    } kRefused[] = {
        {"--output", "dangling.png", "it is a symbolic link to " + s + "pictures/made.png, which does not exist"},
        {"--output", "dangling-chain.png", "it is a symbolic link to " + s + "pictures/made.png, which does not exist"},
        {"--save-input", "dangling.png", "it is a symbolic link to " + s + "pictures/made.png, which does not exist"},
        {"--output", "nowhere.png", "it is a symbolic link to " + s + "missing/none.png, which does not exist"},
        {"--output", "loop.png", "too many levels of symbolic links"},
    };
    for (const auto& c : kRefused) {
        const Outcome o = lenshost(kRender + c.option + " " + s + c.link);
        EXPECT_EQ(o.status, 1) << c.link << ": " << o.output;
        EXPECT_NE(o.output.find("cannot write " + s + c.link + ": " + c.message), std::string::npos) << o.output;
        EXPECT_TRUE(isLink(s + c.link)) << c.link;
    }
    EXPECT_EQ(capture("ls -A " + s + "pictures"), "old.png\n");
    EXPECT_FALSE(exists(s + "missing"));
    // cp, side by side, refuses the same link.
    EXPECT_NE(runCommand("cp " + s + "pictures/old.png " + s + "dangling.png").status, 0);
    EXPECT_EQ(capture("ls -A " + s + "pictures"), "old.png\n");
}

// --save-input goes by the name given, as --output does: through a link, the link's extension says the format, never
// its target's, and the name ".png" is a PNG. Each file is byte for byte what the same name writes without a link.
TEST(LenshostLinks, SavedInputTakesItsFormatFromTheNameGiven) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(mkdir((s + "direct").c_str(), 0755), 0);
    const struct {
        std::string name;   // given to --save-input
        std::string target; // the file a link under that name points to; "" for no link
        std::string direct; // the same format written without a link
    } kCases[] = {
        {"colour.ppm", "grey.pgm", "direct/colour.ppm"},
        {"saved.png", "notes.txt", "direct/saved.png"},
        {".png", "", "direct/saved.png"},
    };
    for (const auto& c : kCases) {
        if (!c.target.empty()) {
            putFile(s + c.target, "old");
            ASSERT_EQ(symlink(c.target.c_str(), (s + c.name).c_str()), 0) << c.name;
        }
        ASSERT_EQ(lenshost(kRender + "--save-input " + s + c.direct).status, 0) << c.direct;
        const Outcome o = lenshost(kRender + "--save-input " + s + c.name);
        EXPECT_EQ(o.status, 0) << c.name << ": " << o.output;
        EXPECT_EQ(o.output, s + c.name + "\n");
        EXPECT_TRUE(contents(s + (c.target.empty() ? c.name : c.target)) == contents(s + c.direct)) << c.name;
        EXPECT_EQ(isLink(s + c.name), !c.target.empty()) << c.name;
    }
}

// A chain of 40 links is as far as open() goes: --input and --output both follow 40 and refuse 41.
TEST(LenshostLinks, FollowsAsManyLinksAsOpenDoes) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string plate = scratch.path + "/plate.png";
    ASSERT_EQ(lenshost(kRender + "--save-input " + plate).status, 0);
    linkChain(scratch.path, plate, 41);
    const std::string forty = scratch.path + "/l40.png", fortyOne = scratch.path + "/l41.png";
    // The kernel, the oracle: 40 links open, 41 do not.
    const int fd = open(forty.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    errno = 0;
    EXPECT_LT(open(fortyOne.c_str(), O_RDONLY), 0);
    EXPECT_EQ(errno, ELOOP);

    const Outcome readForty = lenshost(kLens + "--input " + forty);
    EXPECT_EQ(readForty.status, 0) << readForty.output;
    EXPECT_EQ(lenshost(kLens + "--input " + fortyOne).status, 1);

    putFile(plate, "old");
    const Outcome writeFortyOne = lenshost(kRender + "--output " + fortyOne);
    EXPECT_EQ(writeFortyOne.status, 1) << writeFortyOne.output;
    EXPECT_NE(writeFortyOne.output.find("cannot write " + fortyOne + ": too many levels of symbolic links"),
              std::string::npos)
        << writeFortyOne.output;
    EXPECT_EQ(contents(plate), "old");
    const Outcome writeForty = lenshost(kRender + "--output " + forty);
    EXPECT_EQ(writeForty.status, 0) << writeForty.output;
    EXPECT_TRUE(isPng(plate));
    EXPECT_TRUE(isLink(forty));
}

// In a sticky world-writable folder a link is followed only when it belongs to the caller or to the folder's
// owner, at every link of a chain, as the kernel's protected_symlinks rule has it (for root as well). Needs root
// to give links and folders to another user.
TEST(LenshostLinks, KeepsTheKernelsRuleForLinksInSharedFolders) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/", target = s + "target.png";
    const uid_t other = 4242, me = geteuid();
    // Whether the kernel applies the rule here: it is the oracle where it does.
    const bool kernelProtects = contents("/proc/sys/fs/protected_symlinks").substr(0, 1) == "1";
    const struct {
        const char* folder;
        mode_t mode;
        uid_t folderOwner, linkOwner;
        bool followed;
    } kCases[] = {
        {"shared", 01777, me, other, false},
        {"mine", 01777, me, me, true},
        {"owners", 01777, other, other, true},     // the folder's owner's link
        {"open", 0777, me, other, true},           // not sticky
        {"sticky", 01775, me, other, true},        // not world-writable
    };
    for (const auto& c : kCases) {
        const std::string folder = s + c.folder, link = folder + "/out.png";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, gid_t(-1)), 0) << c.folder;
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, gid_t(-1)), 0) << c.folder;
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0) << c.folder;
    }
    // A link of the caller's own, outside, whose chain goes through the protected one.
    ASSERT_EQ(symlink((s + "shared/out.png").c_str(), (s + "chain.png").c_str()), 0);
    for (const auto& c : kCases) {
        for (const std::string& name : {s + c.folder + "/out.png", c.followed ? std::string() : s + "chain.png"}) {
            if (name.empty()) continue;
            putFile(target, "old");
            hostsim::ReplacingFile file;
            std::string error;
            const bool opened = file.open(name, &error);
            EXPECT_EQ(opened, c.followed) << name << ": " << error;
            if (kernelProtects) {
                const int fd = open(name.c_str(), O_RDONLY);
                EXPECT_EQ(fd >= 0, c.followed) << name << " (the kernel)";
                if (fd >= 0) close(fd);
            }
            if (opened) {
                putFile(file.temporaryPath(), "new");
                EXPECT_TRUE(file.commit(&error)) << name << ": " << error;
                EXPECT_EQ(contents(target), "new") << name;
                EXPECT_TRUE(isLink(s + c.folder + "/out.png")) << name;
            } else {
                EXPECT_NE(error.find("cannot write " + name + ": the symbolic link " + s + c.folder +
                                     "/out.png lies in a sticky world-writable folder and belongs to neither you "
                                     "nor the folder's owner"),
                          std::string::npos)
                    << error;
                EXPECT_EQ(contents(target), "old") << name;
            }
        }
    }
    EXPECT_EQ(capture("ls -A " + s + "shared"), "out.png\n");
}

// A link pointed elsewhere, or replaced by a file, between open and commit: nothing is renamed, the temporary
// file goes, and both files keep their bytes.
TEST(LenshostLinks, ACommitRefusesANameThatNoLongerLeadsToItsFile) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/", link = s + "out.png";
    const struct {
        const char* change;
        bool replacedByFile;
        std::string message; // after "cannot write <link>: "
    } kCases[] = {
        {"pointed elsewhere", false,
         "it was changed while the file was written and now leads to " + s + "b.png, not to " + s + "a.png"},
        {"replaced by a file", true, "it was changed while the file was written and now leads to " + link},
    };
    for (const auto& c : kCases) {
        putFile(s + "a.png", "old a");
        putFile(s + "b.png", "old b");
        std::remove(link.c_str());
        ASSERT_EQ(symlink((s + "a.png").c_str(), link.c_str()), 0);
        hostsim::ReplacingFile file;
        std::string error;
        ASSERT_TRUE(file.open(link, &error)) << error;
        putFile(file.temporaryPath(), "new");
        ASSERT_EQ(std::remove(link.c_str()), 0);
        if (c.replacedByFile)
            putFile(link, "a file now");
        else
            ASSERT_EQ(symlink((s + "b.png").c_str(), link.c_str()), 0);
        EXPECT_FALSE(file.commit(&error)) << c.change;
        EXPECT_NE(error.find("cannot write " + link + ": " + c.message), std::string::npos)
            << c.change << ": " << error;
        EXPECT_EQ(contents(s + "a.png"), "old a") << c.change;
        EXPECT_EQ(contents(s + "b.png"), "old b") << c.change;
        EXPECT_EQ(contents(link), c.replacedByFile ? "a file now" : "old b") << c.change;
        EXPECT_EQ(capture("ls -A " + s), "a.png\nb.png\nout.png\n") << c.change;
    }
}

// A folder link starts the count: through it, a chain of 39 more links opens and one of 40 does not, for the
// kernel and for the output alike.
TEST(LenshostLinks, FolderLinksCountTowardTheLimitOfFortyLinks) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(mkdir((s + "real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", (s + "via").c_str()), 0);
    linkChain(s + "real", s + "real/plate.png", 40);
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
TEST(LenshostLinks, FolderLinksKeepTheKernelsRuleInSharedFolders) {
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

// A folder on the input's way swapped for another user's link in a sticky world-writable folder while the name is
// resolved (renameat2's exchange, as fast as it goes): each component is opened from the one before without
// following it, so the file read is the one behind the folder, or none, and never the one behind the link.
TEST(LenshostLinks, InputFolderSwappedForAnotherUsersLinkIsNeverFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    ASSERT_EQ(mkdir((s + "shared").c_str(), 01777), 0);
    ASSERT_EQ(chmod((s + "shared").c_str(), 01777), 0);
    ASSERT_EQ(mkdir((s + "shared/d").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((s + "secret").c_str(), 0755), 0);
    putFile(s + "shared/d/plate.ppm", "mine");
    putFile(s + "secret/plate.ppm", "secret");
    ASSERT_EQ(symlink((s + "secret").c_str(), (s + "shared/x").c_str()), 0);
    ASSERT_EQ(lchown((s + "shared/x").c_str(), 4242, gid_t(-1)), 0);
    struct stat secret;
    ASSERT_EQ(stat((s + "secret/plate.ppm").c_str(), &secret), 0);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load())
            renameat2(AT_FDCWD, (s + "shared/d").c_str(), AT_FDCWD, (s + "shared/x").c_str(), RENAME_EXCHANGE);
    });
    int mine = 0, refused = 0, leaked = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int k = 0; k < 20000 && (k < 2000 || mine == 0 || refused == 0) && std::chrono::steady_clock::now() < until;
         ++k) {
        std::string error;
        const auto file = hostsim::openForReading(s + "shared/d/plate.ppm", &error);
        struct stat st;
        if (!file || fstat(file->descriptor(), &st) != 0)
            ++refused;
        else if (st.st_ino == secret.st_ino && st.st_dev == secret.st_dev)
            ++leaked;
        else
            ++mine;
    }
    stop.store(true);
    swapper.join();
    EXPECT_EQ(leaked, 0) << mine << " read mine, " << refused << " refused";
    // Both sides of the race were met, or the test showed nothing.
    EXPECT_GT(mine, 0);
    EXPECT_GT(refused, 0);
}

// Links of /proc are followed as the kernel follows them, to the open file itself: a deleted file still open as
// fd 3, standard input when it is a regular file. An output named through one needs the file's name to replace
// it, and one whose file was deleted, or is a pipe, is refused.
TEST(LenshostLinks, LinksOfProcLeadToTheOpenFile) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/", plate = s + "plate.png";
    ASSERT_EQ(lenshost(kRender + "--save-input " + plate).status, 0);
    ASSERT_EQ(symlink("/dev/fd/5", (s + "via-fd.png").c_str()), 0);
    const std::string run = std::string(LENSHOST) + " --module " + TERVO_LENS_MODULE + " ";
    const struct {
        std::string command; // shell words around the run
        std::string arguments;
        std::string message; // "" when it succeeds
    } kCases[] = {
        {"cp " + plate + " " + s + "gone.png; exec 3<" + s + "gone.png; rm " + s + "gone.png; ",
         kLens + "--input /dev/fd/3 --output " + s + "out.png", ""},
        {"", kLens + "--input /dev/stdin --output " + s + "out.png < " + plate, ""},
        {"exec 5>" + s + "kept.png; ", kRender + "--output " + s + "via-fd.png", ""},
        {"exec 5>" + s + "gone.png; rm " + s + "gone.png; ", kRender + "--output " + s + "via-fd.png",
         "cannot write " + s + "via-fd.png: it is a symbolic link to " + s + "gone.png (deleted), which does not "
         "exist"},
        {"mkfifo " + s + "fifo; exec 5<>" + s + "fifo; ", kRender + "--output " + s + "via-fd.png",
         "cannot write " + s + "via-fd.png: it is not a regular file"},
    };
    for (const auto& c : kCases) {
        std::remove((s + "out.png").c_str());
        const Outcome o = runCommand(c.command + run + c.arguments);
        EXPECT_EQ(o.status == 0, c.message.empty()) << c.arguments << ": " << o.output;
        EXPECT_NE(o.output.find(c.message), std::string::npos) << c.arguments << ": " << o.output;
        if (c.message.empty() && c.arguments.find("--input") != std::string::npos) {
            EXPECT_TRUE(isPng(s + "out.png")) << c.arguments;
        }
    }
    EXPECT_TRUE(isPng(s + "kept.png"));
    EXPECT_TRUE(isLink(s + "via-fd.png"));
    EXPECT_FALSE(exists(s + "gone.png"));
}
