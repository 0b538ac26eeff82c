// Temporary files beside the final name, renamed over it when whole; interrupts remove them.
#include "host/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hostsim {

namespace {

// Temporary files still open, for the interrupt handler: plain arrays, as only async-signal-safe work may be
// done there.
constexpr int kPendingSlots = 8;
char g_pendingPaths[kPendingSlots][PATH_MAX];
std::atomic<bool> g_pendingUsed[kPendingSlots];

int remember(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        if (g_pendingUsed[slot].load()) continue;
        std::memcpy(g_pendingPaths[slot], path.c_str(), path.size() + 1);
        g_pendingUsed[slot].store(true);
        return slot;
    }
    return -1;
}

void forget(const std::string& path) {
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (g_pendingUsed[slot].load() && path == g_pendingPaths[slot]) g_pendingUsed[slot].store(false);
}

extern "C" void removePendingAndExit(int signal) {
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (g_pendingUsed[slot].load()) unlink(g_pendingPaths[slot]);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr int kMaxLinks = 40; // what open() follows before it gives up (ELOOP)

// The kernel's rule for following a link (fs.protected_symlinks, which binds root too): in a sticky
// world-writable folder, only a link owned by the follower or by the folder's owner. Resolving links by hand
// must keep it, or another user's link in the temporary folder could aim the output at a file of ours.
bool mayFollow(const std::string& link, const struct stat& linkStat) {
    if (linkStat.st_uid == geteuid()) return true;
    struct stat folder;
    if (stat(folderOf(link).c_str(), &folder) != 0) return false;
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) != shared || folder.st_uid == linkStat.st_uid;
}

// The file the chain of links at `path` leads to (`path` itself when it is no link), followed as open() would
// follow it; a link's relative target is taken from the link's own folder. False with the reason when open()
// would not follow the chain, or when it leads nowhere: writing would make a file wherever the link points, which
// cp refuses too.
bool followLinks(const std::string& path, std::string* target, std::string* why) {
    *target = path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (lstat(target->c_str(), &st) != 0) {
            if (links == 0) return true; // a new file, or a folder the checks after this one name
            if (errno == ENOENT || errno == ENOTDIR) {
                *why = "it is a symbolic link to " + *target + ", which does not exist (nothing is written through "
                       "a dangling link)";
            } else {
                *why = *target + ": " + std::strerror(errno);
            }
            return false;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        if (links == kMaxLinks) {
            *why = "too many levels of symbolic links";
            return false;
        }
        if (!mayFollow(*target, st)) {
            *why = "the symbolic link " + *target + " lies in a sticky world-writable folder and belongs to neither " +
                   "you nor the folder's owner: the system refuses to follow it";
            return false;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(target->c_str(), link, sizeof link);
        if (length <= 0 || size_t(length) >= sizeof link) {
            *why = *target + ": " + (length < 0 ? std::strerror(errno) : "unreadable symbolic link");
            return false;
        }
        const std::string next(link, size_t(length));
        *target = next[0] == '/' || target->find('/') == std::string::npos ? next : folderOf(*target) + "/" + next;
    }
}

unsigned newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~unsigned(mask);
}

} // namespace

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& path, std::string* error) {
    discard();
    if (path.empty() || path.back() == '/') {
        *error = "cannot write \"" + path + "\": no file name";
        return false;
    }
    // Writing through a link replaces the file it points to, not the link, as cp does.
    std::string target, why;
    if (!followLinks(path, &target, &why)) {
        *error = "cannot write " + path + ": " + why;
        return false;
    }
    const std::string folder = folderOf(target);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "cannot write " + path + ": the folder " + folder + " does not exist";
        return false;
    }
    m_mode = newFileMode();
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
        m_mode = unsigned(st.st_mode) & 07777u;
    }
    // The temporary name keeps the extension, for writers that go by it. Its stem is cut where the whole would
    // pass the longest name a folder holds, so that every name that can be written has a temporary beside it.
    const std::string base = baseOf(target);
    const size_t dot = base.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    const std::string marker = ".lenshost-XXXXXX" + extension;
    const size_t room = marker.size() + 1 < NAME_MAX ? NAME_MAX - 1 - marker.size() : 0;
    std::string temporary = folder + "/." + base.substr(0, room) + marker;
    const int fd = mkstemps(&temporary[0], int(extension.size()));
    if (fd < 0) {
        const int why = errno;
        *error = "cannot write " + path + ": " +
                 (why == EACCES || why == EROFS ? "the folder " + folder + " is not writable"
                                                : std::string(std::strerror(why)));
        return false;
    }
    ::close(fd);
    m_given = path;
    m_final = target;
    m_temporary = temporary;
    remember(m_temporary);
    return true;
}

std::string ReplacingFile::underGivenName(std::string text) const {
    if (m_temporary.empty()) return text;
    for (size_t at = text.find(m_temporary); at != std::string::npos; at = text.find(m_temporary, at + m_given.size()))
        text.replace(at, m_temporary.size(), m_given);
    return text;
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
    if (chmod(m_temporary.c_str(), mode_t(m_mode)) != 0 || std::rename(m_temporary.c_str(), m_final.c_str()) != 0) {
        *error = "cannot write " + m_final + ": " + std::strerror(errno);
        discard();
        return false;
    }
    forget(m_temporary);
    m_temporary.clear();
    return true;
}

void ReplacingFile::discard() {
    if (m_temporary.empty()) return;
    unlink(m_temporary.c_str());
    forget(m_temporary);
    m_temporary.clear();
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
