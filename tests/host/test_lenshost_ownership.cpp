// Replacing a file as other users meet it: in a sticky folder the replacement is refused before anything is
// rendered wherever the kernel would refuse the rename, and a replaced file keeps its owner, group, mode and ACL as
// far as the caller may give them, never handing anyone more than the old file did; a new one gets what the kernel
// gives new files. Needs root to act as other users.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/acl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/replacing_file.h"
#include "support/child_exit.h"
#include "tests/host/lenshost_runner.h"

namespace {

constexpr uid_t kOther = 4242, kCaller = 4243;
constexpr gid_t kShared = 4300; // a group the caller may belong to

// Runs `work` in a child process as user `uid` with group `gid` and, when given, one more group. True when it
// returned true; what it put in its text comes back in `said`.
bool asUser(uid_t uid, gid_t gid, gid_t extra, const std::function<bool(std::string*)>& work, std::string* said) {
    return inChild(
        [&](std::string* text) {
            const gid_t groups[] = {extra};
            const bool became = setgroups(extra ? 1 : 0, groups) == 0 && setresgid(gid, gid, gid) == 0 &&
                                setresuid(uid, uid, uid) == 0;
            return became ? work(text) : (*text = "could not become the user", false);
        },
        said);
}

// Opens `path` for replacing, writes "new" through the descriptor and commits: the error when a step fails.
bool replaceWithNew(const std::string& path, std::string* error) {
    hostsim::ReplacingFile file;
    if (!file.open(path, error)) return false;
    if (write(file.descriptor(), "new", 3) != 3) return false;
    if (!file.commit(error)) return false;
    *error = file.ownershipNote();
    return true;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st;
}

} // namespace

// In a sticky folder the kernel lets a rename replace a file only for the file's owner, the folder's owner or
// root: anyone else's file is refused at open, in words, and the kernel is the oracle both ways.
TEST(LenshostOwnership, StickyFoldersAreRefusedAtOpenWhereTheRenameWouldBe) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as other users";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    const struct {
        const char* folder;
        mode_t mode;
        uid_t folderOwner, fileOwner, caller;
        bool replaced;
    } kCases[] = {
        {"shared", 01777, 0, kOther, kCaller, false},
        {"callers-file", 01777, 0, kCaller, kCaller, true},
        {"callers-folder", 01777, kCaller, kOther, kCaller, true},
        {"not-sticky", 0777, 0, kOther, kCaller, true},
        {"root", 01777, kCaller, kOther, 0, true}, // root acts as any owner
    };
    for (const auto& c : kCases) {
        const std::string folder = scratch.path + "/" + c.folder, path = folder + "/out.png";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        putFile(path, "old");
        ASSERT_EQ(chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        std::string said;
        const bool replaced =
            asUser(c.caller, c.caller, 0, [&path](std::string* text) { return replaceWithNew(path, text); }, &said);
        EXPECT_EQ(replaced, c.replaced) << c.folder << ": " << said;
        EXPECT_EQ(contents(path), c.replaced ? "new" : "old") << c.folder;
        if (c.replaced) continue;
        EXPECT_EQ(said, "cannot write " + path + ": it belongs to user 4242 and lies in the sticky folder " + folder +
                            " (owned by root), where only the file's owner, the folder's owner or root may replace "
                            "it");
        // The kernel refuses the same rename.
        std::string kernel;
        EXPECT_FALSE(asUser(c.caller, c.caller, 0,
                            [&](std::string* text) {
                                const std::string mine = folder + "/mine.png";
                                putFile(mine, "mine");
                                const bool renamed = std::rename(mine.c_str(), path.c_str()) == 0;
                                *text = std::to_string(errno);
                                std::remove(mine.c_str());
                                return renamed;
                            },
                            &kernel))
            << c.folder;
        EXPECT_EQ(kernel, std::to_string(EPERM)) << c.folder;
        EXPECT_EQ(capture("ls -A " + folder), "out.png\n") << c.folder;
    }
}

// The replaced file's owner and group stay where the caller may give them (root: both; a member of the group: the
// group), as sed -i keeps them. What cannot stay is said, and the mode then gives no one more than before: no
// set-user or set-group bit for an owner or group not kept, and a group not kept only what others had.
TEST(LenshostOwnership, ReplacingKeepsOwnerGroupAndModeAsFarAsTheCallerMay) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(chmod(scratch.path.c_str(), 0777), 0);
    const struct {
        const char* name;
        uid_t caller;
        gid_t callerExtraGroup;
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t keptOwner;
        gid_t keptGroup;
        mode_t keptMode;
        std::string note;
    } kCases[] = {
        {"root.png", 0, 0, 65534, 65534, 0660, 65534, 65534, 0660, ""},
        {"setuid.png", 0, 0, kOther, kShared, 04750, kOther, kShared, 04750, ""},
        {"member.png", kCaller, kShared, kOther, kShared, 02664, kCaller, kShared, 02664,
         "now belongs to user 4243, not to user 4242: only root may give a file to another user"},
        {"outsider.png", kCaller, 0, kOther, kShared, 06662, kCaller, kCaller, 0622,
         "its group is now group 4243, not group 4300 (you are not a member), and the group has only the "
         "permissions others have"},
    };
    for (const auto& c : kCases) {
        const std::string path = scratch.path + "/" + c.name;
        putFile(path, "old");
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string note;
        ASSERT_TRUE(asUser(c.caller, c.caller, c.callerExtraGroup, [&](std::string* text) {
            return replaceWithNew(path, text);
        }, &note)) << c.name << ": " << note;
        EXPECT_EQ(contents(path), "new") << c.name;
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, c.keptOwner) << c.name;
        EXPECT_EQ(st.st_gid, c.keptGroup) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.keptMode) << c.name << std::oct << " " << (st.st_mode & 07777);
        if (c.note.empty())
            EXPECT_EQ(note, "") << c.name;
        else
            EXPECT_NE(note.find(c.note), std::string::npos) << c.name << ": " << note;
    }
    // sed -i, which also replaces by rename, keeps the same owner and group: the oracle for root.
    const std::string sedPath = scratch.path + "/sed.png";
    putFile(sedPath, "old");
    ASSERT_EQ(chown(sedPath.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(sedPath.c_str(), 0660), 0);
    ASSERT_EQ(runCommand("sed -i s/old/new/ " + sedPath).status, 0);
    EXPECT_EQ(statOf(sedPath).st_uid, statOf(scratch.path + "/root.png").st_uid);
    EXPECT_EQ(statOf(sedPath).st_gid, statOf(scratch.path + "/root.png").st_gid);
    EXPECT_EQ(statOf(sedPath).st_mode, statOf(scratch.path + "/root.png").st_mode);

    // End to end: root re-rendering another user's plate leaves it theirs.
    const std::string plate = scratch.path + "/plate.png";
    putFile(plate, "old");
    ASSERT_EQ(chown(plate.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(plate.c_str(), 0640), 0);
    const Outcome o = lenshost("--quiet --chart grid --size 16x16 --set FilmBackWidth=36 --set FilmBackHeight=24 "
                               "--output " + plate);
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(statOf(plate).st_uid, 65534u);
    EXPECT_EQ(statOf(plate).st_gid, 65534u);
    EXPECT_EQ(statOf(plate).st_mode & 07777, 0640u);
}

namespace {

// An ACL in its long text form, entries joined by commas ("user::rw-,user:7003:rw-,..."); "" when none can be read.
std::string aclText(const std::string& path, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl) return "";
    char* text = acl_to_any_text(acl, nullptr, ',', 0);
    const std::string result = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return result;
}

bool setAcl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = acl_from_text(text);
    const bool set = acl && acl_set_file(path.c_str(), type, acl) == 0;
    if (acl) acl_free(acl);
    return set;
}

// A scratch folder where ACLs can be set, or the reason there is none.
bool aclsWork(const std::string& folder, std::string* why) {
    const std::string probe = folder + "/probe";
    putFile(probe, "");
    const bool works = setAcl(probe, "u::rw,u:7003:rw,g::r,m::rw,o::-");
    *why = works ? "" : std::string("the scratch folder's file system takes no ACL: ") + std::strerror(errno);
    std::remove(probe.c_str());
    return works;
}

} // namespace

// With an ACL the mode's group bits are its mask: a replaced file keeps the whole ACL, as sed -i and cp keep it,
// so that the owning group gains nothing and a named user loses nothing. A group not kept gets in its own entry
// only what others had; a file without an ACL is given none by the folder's default.
TEST(LenshostOwnership, ReplacingKeepsTheAcl) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(chmod(scratch.path.c_str(), 0777), 0);
    std::string why;
    if (!aclsWork(scratch.path, &why)) GTEST_SKIP() << why;
    const std::string s = scratch.path + "/";
    ASSERT_EQ(mkdir((s + "defaults").c_str(), 0777), 0);
    ASSERT_TRUE(setAcl(s + "defaults", "u::rwx,u:7003:rw,g::rx,m::rwx,o::rx", ACL_TYPE_DEFAULT));
    const struct {
        const char* name;
        uid_t caller;
        const char* acl;
        const char* kept;
        mode_t keptMode;
    } kCases[] = {
        {"root.png", 0, "u::rw,u:7003:rw,g::r,m::rw,o::-", "user::rw-,user:7003:rw-,group::r--,mask::rw-,other::---",
         0660},
        {"outsider.png", kCaller, "u::rw,u:4243:rw,u:7003:rw,g::r,m::rw,o::-",
         "user::rw-,user:4243:rw-,user:7003:rw-,group::---,mask::rw-,other::---", 0660},
        {"defaults/plain.png", 0, "u::rw,g::r,o::-", "user::rw-,group::r--,other::---", 0640}, // no ACL
    };
    for (const auto& c : kCases) {
        const std::string path = s + c.name, twin = path + ".sed";
        for (const std::string& file : {path, twin}) {
            putFile(file, "old");
            ASSERT_EQ(chown(file.c_str(), kOther, kShared), 0);
            ASSERT_TRUE(setAcl(file, c.acl)) << file;
        }
        std::string said;
        ASSERT_TRUE(asUser(c.caller, c.caller, 0, [&](std::string* text) { return replaceWithNew(path, text); },
                           &said))
            << c.name << ": " << said;
        EXPECT_EQ(contents(path), "new") << c.name;
        EXPECT_EQ(aclText(path), c.kept) << c.name;
        EXPECT_EQ(statOf(path).st_mode & 07777, c.keptMode) << c.name << std::oct << " " << statOf(path).st_mode;
        // sed -i, the oracle, where the caller keeps the group.
        if (c.caller == 0) {
            ASSERT_EQ(runCommand("sed -i s/old/new/ " + twin).status, 0);
            EXPECT_EQ(aclText(twin), aclText(path)) << c.name;
            EXPECT_EQ(statOf(twin).st_mode, statOf(path).st_mode) << c.name;
        }
    }
    EXPECT_EQ(capture("ls -A " + s + "defaults"), "plain.png\nplain.png.sed\n");
}

// The rights a replaced file gets are those of the file its name held when it was opened, as `sed -i` takes them:
// whoever may write the folder may rename another file over the name while the frame renders, and the new file
// takes nothing from that one, neither a wider mode, nor its ACL, nor its owner. The caller's private file lies in
// a folder its group may write; the rename is done here by the caller itself, as who renames changes nothing of
// the file then under the name.
TEST(LenshostOwnership, RightsAreTakenFromTheFileTheNameHeldAtOpen) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as other users";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    std::string why;
    const bool acls = aclsWork(scratch.path, &why);
    const std::string folder = scratch.path + "/shared", out = folder + "/out.png", put = folder + "/public.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
    ASSERT_EQ(chown(folder.c_str(), kCaller, kShared), 0);
    const struct {
        const char* name;
        uid_t caller;       // who renders
        uid_t putOwner;     // whose file is put under the name meanwhile
        const char* putAcl; // its rights
    } kCases[] = {
        {"the caller's own public file", kCaller, kCaller, "u::rw,g::r,o::r"},
        {"a file whose ACL names the other user", kCaller, kCaller, "u::rw,u:4242:r,g::-,m::r,o::-"},
        {"the other user's file, under root's render", 0, kOther, "u::rw,g::r,o::r"},
    };
    for (const auto& c : kCases) {
        if (!acls && std::strstr(c.putAcl, ":4242:")) continue;
        putFile(out, "private");
        ASSERT_EQ(chown(out.c_str(), kCaller, kShared), 0);
        ASSERT_EQ(chmod(out.c_str(), 0600), 0);
        putFile(put, "public");
        ASSERT_EQ(chown(put.c_str(), c.putOwner, kShared), 0);
        ASSERT_TRUE(acls ? setAcl(put, c.putAcl) : chmod(put.c_str(), 0644) == 0) << c.name;
        std::string said;
        ASSERT_TRUE(asUser(c.caller, c.caller, c.caller ? kShared : 0,
                           [&](std::string* text) {
                               hostsim::ReplacingFile file;
                               if (!file.open(out, text) || write(file.descriptor(), "new", 3) != 3) return false;
                               if (std::rename(put.c_str(), out.c_str()) != 0) return *text = "no rename", false;
                               return file.commit(text);
                           },
                           &said))
            << c.name << ": " << said;
        EXPECT_EQ(contents(out), "new") << c.name;
        const struct stat st = statOf(out);
        EXPECT_EQ(st.st_uid, kCaller) << c.name;
        EXPECT_EQ(st.st_gid, kShared) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name << std::oct << " " << (st.st_mode & 07777);
        if (acls) {
            EXPECT_EQ(aclText(out), "user::rw-,group::---,other::---") << c.name;
        }
        // The other user, of the folder's group, reads none of it.
        std::string read;
        EXPECT_FALSE(asUser(kOther, kOther, kShared,
                            [&](std::string*) { return open(out.c_str(), O_RDONLY | O_CLOEXEC) >= 0; }, &read))
            << c.name;
    }
}

// A new output is made as any new file is: the folder's default ACL, or else the umask, decide its permissions,
// as they do for touch and ImageMagick.
TEST(LenshostOwnership, NewOutputsTakeTheFoldersDefaultAclOrTheUmask) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    std::string why;
    if (!aclsWork(scratch.path, &why)) GTEST_SKIP() << why;
    const std::string s = scratch.path + "/";
    const struct {
        const char* folder;
        const char* defaultAcl; // "" for none
        const char* umask;
    } kCases[] = {
        {"shared", "u::rwx,u:7003:rw,g::rx,m::rwx,o::-", "077"},
        {"plain", "", "027"},
    };
    for (const auto& c : kCases) {
        const std::string folder = s + c.folder;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (*c.defaultAcl) {
            ASSERT_TRUE(setAcl(folder, c.defaultAcl, ACL_TYPE_DEFAULT));
        }
        const Outcome o = runCommand(std::string("umask ") + c.umask + "; " + LENSHOST + " --module " +
                                     TERVO_LENS_MODULE + " --quiet --chart grid --size 16x16 --set FilmBackWidth=36 " +
                                     "--set FilmBackHeight=24 --output " + folder + "/out.png && touch " + folder +
                                     "/touched && convert-im6.q16 -size 4x4 xc:red " + folder + "/magick.png");
        ASSERT_EQ(o.status, 0) << c.folder << ": " << o.output;
        for (const char* other : {"touched", "magick.png"}) {
            EXPECT_EQ(aclText(folder + "/out.png"), aclText(folder + "/" + other)) << c.folder << " " << other;
            EXPECT_EQ(statOf(folder + "/out.png").st_mode, statOf(folder + "/" + other).st_mode)
                << c.folder << " " << other;
        }
    }
    EXPECT_NE(aclText(s + "shared/out.png").find("user:7003:rw-"), std::string::npos) << aclText(s + "shared/out.png");
    EXPECT_EQ(statOf(s + "plain/out.png").st_mode & 0777, 0640u);
}

namespace {

// Another user watching a folder, as inotify lets anyone who may read it: every file made there is opened for
// reading the moment it appears, and read when the watch ends. A descriptor opened in the instant a file is
// readable reads all that is written through it later.
class Watcher {
public:
    Watcher(const std::string& folder, uid_t uid) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(m_stop, O_CLOEXEC) != 0 || pipe2(m_report, O_CLOEXEC) != 0) return;
        m_child = fork();
        if (m_child == 0) {
            close(ready[0]), close(m_stop[1]), close(m_report[0]);
            const int events = setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 ? inotify_init() : -1;
            const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY);
            if (events < 0 || dir < 0 || inotify_add_watch(events, folder.c_str(), IN_CREATE) < 0) _exit(2);
            if (write(ready[1], "r", 1) != 1) _exit(2);
            watch(events, dir, m_stop[0], m_report[1]);
            test_child::child_exit(0);
        }
        close(ready[1]), close(m_stop[0]), close(m_report[1]);
        char byte = 0;
        m_ready = m_child > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }

    bool ready() const { return m_ready; }

    // Ends the watch: a line for each file made ("NAME opened BYTES", or "NAME refused").
    std::string finish() {
        close(m_stop[1]);
        const std::string lines = readAll(m_report[0]);
        close(m_report[0]);
        int status = 0;
        if (m_child > 0) waitpid(m_child, &status, 0);
        return lines;
    }

private:
    static void watch(int events, int dir, int stop, int report) {
        std::vector<std::pair<std::string, int>> made;
        alignas(struct inotify_event) char buffer[8192];
        for (;;) {
            struct pollfd waiting[2] = {{events, POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(waiting, 2, -1) < 0) continue;
            if (!(waiting[0].revents & POLLIN)) break;
            const ssize_t length = read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += ssize_t(sizeof *event + event->len);
                if (event->len) made.emplace_back(event->name, openat(dir, event->name, O_RDONLY | O_NONBLOCK));
            }
        }
        std::string lines;
        for (const auto& file : made)
            lines += file.first + (file.second >= 0 ? " opened " + std::to_string(readAll(file.second).size())
                                                    : " refused") + "\n";
        if (write(report, lines.data(), lines.size()) < 0) _exit(3);
    }

    pid_t m_child = -1;
    int m_stop[2] = {-1, -1}, m_report[2] = {-1, -1};
    bool m_ready = false;
};

} // namespace

// A file being replaced is never readable by anyone its old rights kept out, not for an instant: the temporary
// file is made readable by its owner alone before it is given the old file's rights. A user the umask, or the
// folder's default ACL, would let read a new file, watching the folder, opens none of the temporary files of two
// files replaced that it may not read, the output and the saved input; a new output is made as any new file is, and
// that user reads it, as the umask allows.
TEST(LenshostOwnership, AReplacedFilesTemporaryIsPrivateFromItsFirstInstant) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can watch as another user";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    std::string why;
    if (!aclsWork(scratch.path, &why)) GTEST_SKIP() << why;
    const struct {
        const char* folder;
        const char* defaultAcl; // "" for none
        const char* umask;
        mode_t mode;      // of the files replaced, neither of which the watcher may read
        const char* acl;  // the same as an ACL, in place of the one the folder's default gave them
    } kCases[] = {
        {"umask", "", "022", 0600, "u::rw,g::-,o::-"},
        // The group may read: a mask widened from the mode before the old ACL is given would let the named user in.
        {"default-acl", "u::rwx,u:4242:r,g::rx,m::rwx,o::-", "077", 0640, "u::rw,g::r,o::-"},
    };
    for (const auto& c : kCases) {
        const std::string folder = scratch.path + "/" + c.folder;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (*c.defaultAcl) {
            ASSERT_TRUE(setAcl(folder, c.defaultAcl, ACL_TYPE_DEFAULT));
        }
        for (const char* name : {"/out.png", "/in.png"}) {
            putFile(folder + name, "private");
            ASSERT_TRUE(setAcl(folder + name, c.acl));
            ASSERT_EQ(chmod((folder + name).c_str(), c.mode), 0);
        }
        Watcher watcher(folder, kOther);
        ASSERT_TRUE(watcher.ready()) << c.folder;
        const std::string render = std::string("umask ") + c.umask + "; " + LENSHOST + " --module " +
                                   TERVO_LENS_MODULE + " --quiet --chart grid --size 320x180 --set Type=1-Parameter " +
                                   "--set RadialK1=-0.1 --set FilmBackWidth=36 --set FilmBackHeight=20.25 --output " +
                                   folder;
        constexpr int kRenders = 6;
        for (int k = 0; k < kRenders; ++k) {
            const Outcome o = runCommand(render + "/out.png --save-input " + folder + "/in.png");
            ASSERT_EQ(o.status, 0) << o.output;
        }
        if (!*c.defaultAcl) {
            ASSERT_EQ(runCommand(render + "/fresh.png").status, 0);
        }
        const std::string seen = watcher.finish();
        int made = 0;
        std::istringstream lines(seen);
        for (std::string name, what; lines >> name >> what;) {
            long bytes = 0;
            if (what == "opened") lines >> bytes;
            ++made;
            if (name.find("fresh") != std::string::npos) {
                EXPECT_GT(bytes, 0) << c.folder << ": the watcher could not read a new output: " << seen;
            } else {
                EXPECT_EQ(what, "refused") << c.folder << ": " << name << " was opened by another user: " << seen;
            }
        }
        EXPECT_EQ(made, 2 * kRenders + (*c.defaultAcl ? 0 : 1)) << c.folder << ": " << seen;
        EXPECT_EQ(statOf(folder + "/out.png").st_mode & 0777, c.mode) << c.folder;
    }
}
