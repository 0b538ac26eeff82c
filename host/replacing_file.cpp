// Temporary files beside the final name, written through the descriptor that made them and renamed over it when
// whole; interrupts remove them.
#include "host/replacing_file.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/link_walk.h"

namespace hostsim {

namespace {

// Temporary files still open, for the interrupt handler: plain arrays, as only async-signal-safe work may be
// done there. A name is removed only while it is still the file made, not whatever was put in its place.
constexpr int kPendingSlots = 8;
char g_pendingPaths[kPendingSlots][PATH_MAX];
dev_t g_pendingDevices[kPendingSlots];
ino_t g_pendingInodes[kPendingSlots];
std::atomic<bool> g_pendingUsed[kPendingSlots];

int remember(const std::string& path, dev_t device, ino_t inode) {
    if (path.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        if (g_pendingUsed[slot].load()) continue;
        std::memcpy(g_pendingPaths[slot], path.c_str(), path.size() + 1);
        g_pendingDevices[slot] = device, g_pendingInodes[slot] = inode;
        g_pendingUsed[slot].store(true);
        return slot;
    }
    return -1;
}

void forget(const std::string& path) {
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (g_pendingUsed[slot].load() && path == g_pendingPaths[slot]) g_pendingUsed[slot].store(false);
}

bool isFile(const char* path, dev_t device, ino_t inode) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
}

extern "C" void removePendingAndExit(int signal) {
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (g_pendingUsed[slot].load() && isFile(g_pendingPaths[slot], g_pendingDevices[slot], g_pendingInodes[slot]))
            unlink(g_pendingPaths[slot]);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

unsigned newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~unsigned(mask);
}

std::string userName(uid_t uid) {
    const struct passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : "user " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const struct group* entry = getgrgid(gid);
    return entry ? entry->gr_name : "group " + std::to_string(gid);
}

// Whether the kernel lets this process act as any file's owner (CAP_FOWNER: root, as a rule), which a rename
// over another user's file in a sticky folder needs.
bool actsAsAnyOwner() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Why the rename would be refused over the existing file `existing` in `folder`, "" when it would not: in a
// sticky folder only the file's owner, the folder's owner or a process acting as any owner may replace it.
std::string stickyRefusal(const std::string& folder, const struct stat& existing) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !(st.st_mode & S_ISVTX)) return "";
    if (existing.st_uid == geteuid() || st.st_uid == geteuid() || actsAsAnyOwner()) return "";
    return "it belongs to " + userName(existing.st_uid) + " and lies in the sticky folder " + folder + " (owned by " +
           userName(st.st_uid) + "), where only the file's owner, the folder's owner or root may replace it";
}

} // namespace

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& path, std::string* error) {
    discard();
    m_ownershipNote.clear();
    if (path.empty() || path.back() == '/') {
        *error = "cannot write \"" + path + "\": no file name";
        return false;
    }
    // Writing through a link replaces the file it points to, not the link, as cp does.
    std::string target, why;
    bool dangling = false;
    if (!followLinks(path, &target, &why, &dangling)) {
        *error = "cannot write " + path + ": " + why +
                 (dangling ? " (nothing is written through a dangling link)" : "");
        return false;
    }
    const std::string folder = folderOf(target);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "cannot write " + path + ": the folder " + folder + " does not exist";
        return false;
    }
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write " + path + ": it is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = "cannot write " + path + ": it is not a regular file";
            return false;
        }
        if (access(target.c_str(), W_OK) != 0) {
            *error = "cannot write " + path + ": the file is read-only";
            return false;
        }
        const std::string refusal = stickyRefusal(folder, st);
        if (!refusal.empty()) {
            *error = "cannot write " + path + ": " + refusal;
            return false;
        }
    }
    // The temporary name keeps the extension, for writers that go by it. Its stem is cut where the whole would
    // pass the longest name a folder holds, so that every name that can be written has a temporary beside it.
    const std::string base = baseOf(target);
    const size_t dot = base.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    const std::string marker = ".lenshost-XXXXXX" + extension;
    const size_t room = marker.size() + 1 < NAME_MAX ? NAME_MAX - 1 - marker.size() : 0;
    std::string temporary = folder + "/." + base.substr(0, room) + marker;
    const int fd = mkostemps(&temporary[0], int(extension.size()), O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int why = errno;
        if (fd >= 0) {
            unlink(temporary.c_str());
            ::close(fd);
        }
        *error = "cannot write " + path + ": " +
                 (why == EACCES || why == EROFS ? "the folder " + folder + " is not writable"
                                                : std::string(std::strerror(why)));
        return false;
    }
    m_given = path;
    m_final = target;
    m_temporary = temporary;
    m_fd = fd;
    m_device = st.st_dev, m_inode = st.st_ino;
    remember(m_temporary, m_device, m_inode);
    return true;
}

std::string ReplacingFile::underGivenName(std::string text) const {
    if (m_temporary.empty()) return text;
    for (size_t at = text.find(m_temporary); at != std::string::npos; at = text.find(m_temporary, at + m_given.size()))
        text.replace(at, m_temporary.size(), m_given);
    return text;
}

bool ReplacingFile::stillTheFileWritten() const {
    return !m_temporary.empty() && isFile(m_temporary.c_str(), m_device, m_inode);
}

void ReplacingFile::keepOwnership(std::string* error) {
    struct stat old;
    if (lstat(m_final.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        if (fchmod(m_fd, mode_t(newFileMode())) != 0) *error = std::strerror(errno);
        return;
    }
    // Owner and group at once where the caller may (root); else the group alone (a member of it may). Not being
    // allowed is no failure: the file is then the caller's, as any new file would be.
    if (fchown(m_fd, old.st_uid, old.st_gid) != 0) (void)!fchown(m_fd, uid_t(-1), old.st_gid);
    struct stat now;
    if (fstat(m_fd, &now) != 0) {
        *error = std::strerror(errno);
        return;
    }
    const bool ownerKept = now.st_uid == old.st_uid, groupKept = now.st_gid == old.st_gid;
    // The old permissions, none of them given to someone the old file did not give them: a set-user or set-group
    // bit goes with an owner or group not kept, and a group not kept gets no more than every other user had.
    mode_t mode = old.st_mode & 07777;
    if (!ownerKept) mode &= ~mode_t(S_ISUID);
    if (!groupKept) mode = (mode & ~mode_t(S_ISGID | S_IRWXG)) | (mode & S_IRWXG & ((mode & S_IRWXO) << 3));
    if (fchmod(m_fd, mode) != 0) {
        *error = std::strerror(errno);
        return;
    }
    if (!ownerKept)
        m_ownershipNote = m_given + " now belongs to " + userName(now.st_uid) + ", not to " + userName(old.st_uid) +
                          ": only root may give a file to another user";
    if (!groupKept)
        m_ownershipNote += (m_ownershipNote.empty() ? m_given + ":" : ";") + " its group is now " +
                           groupName(now.st_gid) + ", not " + groupName(old.st_gid) +
                           " (you are not a member), and the group has only the permissions others have";
}

bool ReplacingFile::commit(std::string* error) {
    if (m_temporary.empty()) {
        *error = "cannot write " + m_final + ": nothing was written";
        return false;
    }
    // A link changed during the write would have the old target replaced under the link's name.
    std::string target, why;
    if (!followLinks(m_given, &target, &why) || target != m_final) {
        *error = "cannot write " + m_given + ": " +
                 (why.empty() ? "it was changed while the file was written and now leads to " + target +
                                    ", not to " + m_final + "; neither file was changed"
                              : why);
        discard();
        return false;
    }
    std::string failure;
    keepOwnership(&failure);
    if (!failure.empty()) {
        *error = "cannot write " + m_final + ": " + failure;
        discard();
        return false;
    }
    // Whoever may write the folder may put another file or a link under the temporary name: only the file
    // written is renamed.
    if (!stillTheFileWritten()) {
        *error = "cannot write " + m_given + ": its temporary file " + m_temporary +
                 " was replaced while the file was written; " + m_final + " was not changed";
        discard();
        return false;
    }
    if (std::rename(m_temporary.c_str(), m_final.c_str()) != 0) {
        *error = "cannot write " + m_final + ": " + std::strerror(errno);
        discard();
        return false;
    }
    forget(m_temporary);
    m_temporary.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
}

void ReplacingFile::discard() {
    if (!m_temporary.empty()) {
        if (stillTheFileWritten()) unlink(m_temporary.c_str());
        forget(m_temporary);
        m_temporary.clear();
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void ReplacingFile::removeOnInterrupt() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &removePendingAndExit;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
    // A file grown past the size limit fails its write (EFBIG) rather than ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace hostsim
