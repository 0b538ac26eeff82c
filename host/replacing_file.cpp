// Temporary files beside the final name, renamed over it when whole; interrupts remove them.
#include "host/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The components of `path` put on `pending` so that the first comes off first; empty ones (doubled slashes) are
// dropped.
void pushComponents(const std::string& path, std::vector<std::string>* pending) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    pending->insert(pending->end(), parts.rbegin(), parts.rend());
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

// The file `path` leads to, with every link on the way (a folder's as well as the file's own) followed as open()
// would follow it: at most 40 in all, each one by the kernel's rule for shared folders, a relative target taken
// from the link's own folder. The result holds no link. False with the reason when open() would not follow the
// way, or when the file's own link leads nowhere: writing would make a file wherever it points, which cp refuses
// too. A missing file or folder on a way without such a link is left to the checks after this one.
bool followLinks(const std::string& path, std::string* target, std::string* why) {
    std::vector<std::string> pending; // the components still to walk, the next one last
    pushComponents(path, &pending);
    std::string walked = path[0] == '/' ? "/" : "";
    int links = 0;
    bool throughOwnLink = false; // the way now follows the target of the file's own link
    while (!pending.empty()) {
        const std::string here = joined(walked, pending.back());
        struct stat st;
        if (lstat(here.c_str(), &st) != 0) {
            std::string rest = walked;
            for (auto c = pending.rbegin(); c != pending.rend(); ++c) rest = joined(rest, *c);
            if (!throughOwnLink) {
                *target = links == 0 ? path : rest; // a new file, or a folder the checks after this one name
                return true;
            }
            if (errno == ENOENT || errno == ENOTDIR) {
                *why = "it is a symbolic link to " + rest + ", which does not exist (nothing is written through a "
                       "dangling link)";
            } else {
                *why = here + ": " + std::strerror(errno);
            }
            return false;
        }
        pending.pop_back();
        if (!S_ISLNK(st.st_mode)) {
            walked = here;
            continue;
        }
        if (links++ == kMaxLinks) {
            *why = "too many levels of symbolic links";
            return false;
        }
        if (!mayFollow(here, st)) {
            *why = "the symbolic link " + here + " lies in a sticky world-writable folder and belongs to neither " +
                   "you nor the folder's owner: such links are not followed";
            return false;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(here.c_str(), link, sizeof link);
        if (length <= 0 || size_t(length) >= sizeof link) {
            *why = here + ": " + (length < 0 ? std::strerror(errno) : "unreadable symbolic link");
            return false;
        }
        if (pending.empty()) throughOwnLink = true;
        const std::string next(link, size_t(length));
        if (next[0] == '/') walked = "/";
        pushComponents(next, &pending);
    }
    *target = walked.empty() ? "." : walked;
    return true;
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
