// Walks by the kernel's rules from descriptor to descriptor, and files opened for reading at their end.
#include "host/link_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/quoted_name.h"
#include "host/standard_streams.h"

namespace hostsim {

namespace {

constexpr int kMaxLinks = 40; // what open() follows before it gives up (ELOOP)
constexpr int kStep = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The kernel's rule for following a link (fs.protected_symlinks, which binds root too): in a sticky
// world-writable folder, only a link owned by the follower or by the folder's owner. Resolving links by hand
// must keep it, or another user's link in the temporary folder could aim lenshost at a file of ours.
bool mayFollow(const struct stat& folder, const struct stat& link) {
    if (link.st_uid == geteuid()) return true;
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) != shared || folder.st_uid == link.st_uid;
}

// Whether a link lies in /proc, whose links to open files (fd/N, cwd, exe) only the kernel can follow: their
// text is a name the file may no longer have, or no name at all ("pipe:[...]").
bool onProc(int link) {
    struct statfs fs;
    return fstatfs(link, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The standard descriptor (0, 1 or 2) that the link `name` in the /proc folder `folder` stands for, as the walk
// spelt them (/dev/stdin leads to /proc/self/fd/0); -1 for any other.
int standardDescriptorOf(const std::string& folder, const std::string& name) {
    const bool ownDescriptors = folder == "/proc/self/fd" || folder == "/proc/thread-self/fd" ||
                                folder == "/proc/" + std::to_string(getpid()) + "/fd";
    return ownDescriptors && name.size() == 1 && name[0] >= '0' && name[0] <= '2' ? name[0] - '0' : -1;
}
const char* const kStandardNames[] = {"standard input", "standard output", "standard error"};

// The components of `path` put on `pending` so that the first comes off first; empty ones (doubled slashes) are
// dropped. A name ending in a slash names a folder, as open() takes it: its last component is followed by ".",
// so that a file there is "Not a directory".
void pushComponents(const std::string& path, std::vector<std::string>* pending) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (!parts.empty() && path.back() == '/') parts.push_back(".");
    pending->insert(pending->end(), parts.rbegin(), parts.rend());
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// One walk's state: the folder reached so far, held open, and the components still to walk, the next one last.
class Walker {
public:
    Walker(const std::string& path, bool nameWanted, WalkEnd* end, std::string* why, bool* dangling)
        : m_nameWanted(nameWanted), m_end(end), m_why(why), m_dangling(dangling) {
        pushComponents(path, &m_pending);
        m_walked = !path.empty() && path[0] == '/' ? "/" : "";
    }

    Walk run() {
        if (!enterStart(m_walked == "/")) return startRefused();
        while (!m_pending.empty()) {
            const std::string component = m_pending.back();
            const bool last = m_pending.size() == 1;
            m_kernelFollowed = false;
            Descriptor node(openat(m_folder.get(), component.c_str(), kStep));
            struct stat st;
            if (!node || fstat(node.get(), &st) != 0) return stopped(errno, last);
            m_pending.pop_back();
            if (S_ISLNK(st.st_mode)) {
                const Walk followed = follow(component, node, st, last);
                if (followed != Walk::Reached) return followed;
                if (!node) continue; // its text is on the pending components
            }
            if (last) return reached(component, std::move(node), st, m_kernelFollowed);
            if (!S_ISDIR(st.st_mode)) {
                m_pending.push_back(component);
                return stopped(ENOTDIR, false);
            }
            m_folder = std::move(node);
            m_folderStat = st;
            m_walked = joined(m_walked, component);
        }
        // The way ended on a folder (a link to "/" or "."): the folder itself is the file.
        struct stat st = m_folderStat;
        return reached(".", Descriptor(openat(m_folder.get(), ".", kStep)), st, false);
    }

private:
    bool enterStart(bool absolute) {
        m_folder.reset(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (m_folder && fstat(m_folder.get(), &m_folderStat) == 0) return true;
        m_startError = errno;
        *m_why = std::string(absolute ? "/" : ".") + ": " + std::strerror(errno);
        return false;
    }

    // The folder the walk starts from, or a link's absolute text restarts from, could not be entered: one that
    // cannot be searched (the working folder's permission taken) is told as any folder on the way.
    Walk startRefused() {
        if (m_startError != EACCES) return Walk::Refused;
        m_end->folderPath = m_walked == "/" ? "/" : ".";
        m_end->missing = EACCES;
        return Walk::NoFolder;
    }

    // Follows the link `node` (status `st`) named `component` in the current folder. Reached when the way goes
    // on: `node` then holds the file the kernel led to (a link of /proc), or is emptied and the link's text is
    // put on the pending components.
    Walk follow(const std::string& component, Descriptor& node, struct stat& st, bool last) {
        const std::string here = joined(m_walked, component);
        if (m_links++ == kMaxLinks) {
            *m_why = "too many levels of symbolic links";
            return Walk::Refused;
        }
        if (!mayFollow(m_folderStat, st)) {
            *m_why = "the symbolic link " + quotedName(here) +
                     " lies in a sticky world-writable folder and belongs to neither " +
                     "you nor the folder's owner: such links are not followed";
            return Walk::Refused;
        }
        if (last) m_throughOwnLink = true;
        char text[PATH_MAX];
        const ssize_t length = readlinkat(node.get(), "", text, sizeof text);
        if (length <= 0 || size_t(length) >= sizeof text) {
            *m_why = quotedName(here) + ": " + (length < 0 ? std::strerror(errno) : "unreadable symbolic link");
            return Walk::Refused;
        }
        if (onProc(node.get())) {
            const int standard = standardDescriptorOf(m_walked, component);
            if (standard >= 0 && closedAtStart(standard)) {
                *m_why = std::string(kStandardNames[standard]) + " was closed";
                return Walk::Refused;
            }
            struct stat target;
            Descriptor led(openat(m_folder.get(), component.c_str(), O_PATH | O_CLOEXEC));
            if (!led || fstat(led.get(), &target) != 0) {
                *m_why = quotedName(here) + ": " + std::strerror(errno);
                return Walk::Refused;
            }
            // A name to replace needs a folder, which only the text can give; anything else is the file itself.
            if (!(last && m_nameWanted && S_ISREG(target.st_mode))) {
                node = std::move(led);
                st = target;
                m_kernelFollowed = true;
                return Walk::Reached;
            }
        }
        node.reset();
        const std::string next(text, size_t(length));
        if (next[0] == '/') m_walked = "/";
        if (next[0] == '/' && !enterStart(true)) return startRefused();
        pushComponents(next, &m_pending);
        return Walk::Reached;
    }

    Walk reached(const std::string& name, Descriptor file, const struct stat& st, bool throughProc) {
        m_end->folder = std::move(m_folder);
        m_end->folderPath = m_walked.empty() ? "." : m_walked;
        m_end->name = name;
        m_end->file = std::move(file);
        if (m_end->file) m_end->st = st;
        m_end->throughProc = throughProc;
        m_end->inWorkingFolder = m_walked.empty();
        return Walk::Reached;
    }

    // The way stops at the next pending component, which could not be entered (`error`).
    Walk stopped(int error, bool last) {
        // A name too long is the name's fault, not its folder's.
        if (error == ENAMETOOLONG) {
            *m_why = std::strerror(error);
            return Walk::Refused;
        }
        std::string rest = m_walked;
        for (auto c = m_pending.rbegin(); c != m_pending.rend(); ++c) rest = joined(rest, *c);
        // A folder that cannot be searched is told the same way whether a link led to it or not.
        if (m_throughOwnLink && error != EACCES) {
            if (error == ENOENT || error == ENOTDIR) {
                *m_why = "it is a symbolic link to " + quotedName(rest) + ", which does not exist";
                if (m_dangling) *m_dangling = true;
            } else {
                *m_why = quotedName(rest) + ": " + std::strerror(error);
            }
            return Walk::Refused;
        }
        if (last && error == ENOENT) return reached(m_pending.back(), Descriptor(), m_folderStat, false);
        // A folder that cannot be searched is named itself; a missing one as the folder the file was to be in.
        m_end->folderPath = error == EACCES ? (m_walked.empty() ? "." : m_walked) : folderOf(rest);
        m_end->missing = error;
        return Walk::NoFolder;
    }

    const bool m_nameWanted;
    WalkEnd* const m_end;
    std::string* const m_why;
    bool* const m_dangling;
    std::vector<std::string> m_pending;
    std::string m_walked; // the folder reached, as spelt by the walk
    Descriptor m_folder;
    struct stat m_folderStat {};
    int m_links = 0;
    bool m_throughOwnLink = false; // the way now follows the target of the file's own link
    bool m_kernelFollowed = false; // the node in hand is where a link of /proc led
    int m_startError = 0;          // why the start folder could not be entered
};

// What a file that is no regular file is, in words.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

std::string notRegular(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode)) return cannotRead(path, "it is a folder");
    return cannotRead(path, std::string("it is ") + kindOf(mode) + ", and the input must be a regular file");
}

std::string openFailure(const std::string& path, int why) {
    switch (why) {
    case ENOENT: return cannotRead(path, "no such file");
    case EACCES: return cannotRead(path, "permission denied");
    default: return cannotRead(path, std::strerror(why));
    }
}

} // namespace

std::string WalkEnd::path() const {
    if (name == ".") return folderPath;
    return inWorkingFolder ? name : joined(folderPath, name);
}

Walk walkPath(const std::string& path, bool nameWanted, WalkEnd* end, std::string* why, bool* dangling) {
    if (dangling) *dangling = false;
    return Walker(path, nameWanted, end, why, dangling).run();
}

std::shared_ptr<const ReadableFile> openForReading(const std::string& path, std::string* error) {
    WalkEnd end;
    std::string why;
    switch (walkPath(path, false, &end, &why)) {
    case Walk::Refused: *error = cannotRead(path, why); return nullptr;
    case Walk::NoFolder: *error = openFailure(path, end.missing); return nullptr;
    case Walk::Reached: break;
    }
    if (!end.file) {
        *error = openFailure(path, ENOENT);
        return nullptr;
    }
    if (!S_ISREG(end.st.st_mode)) {
        *error = notRegular(path, end.st.st_mode);
        return nullptr;
    }
    // Opened from the folder the walk checked: a link put under the name since is refused, not followed (but
    // for /proc's own, which the kernel follows to the same open file). Opening a pipe put there since must not
    // wait for a writer.
    const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (end.throughProc ? 0 : O_NOFOLLOW);
    const int fd = openat(end.folder.get(), end.name.c_str(), flags);
    if (fd < 0) {
        // The walk found no link there: the one O_NOFOLLOW met was put under the name since.
        *error = errno == ELOOP && !end.throughProc
                     ? cannotRead(path, "its name was replaced by a symbolic link while it was opened")
                     : openFailure(path, errno);
        return nullptr;
    }
    auto file = std::make_shared<const ReadableFile>(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = openFailure(path, errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = notRegular(path, st.st_mode);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

} // namespace hostsim
