// Link walks by the kernel's rules, and files opened for reading through them.
#include "host/link_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace hostsim {

namespace {

constexpr int kMaxLinks = 40; // what open() follows before it gives up (ELOOP)

// The kernel's rule for following a link (fs.protected_symlinks, which binds root too): in a sticky
// world-writable folder, only a link owned by the follower or by the folder's owner. Resolving links by hand
// must keep it, or another user's link in the temporary folder could aim lenshost at a file of ours.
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

// What a file that is no regular file is, in words.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

std::string notRegular(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode)) return "cannot read " + path + ": it is a folder";
    return "cannot read " + path + ": it is " + kindOf(mode) + ", and the input must be a regular file";
}

std::string openFailure(const std::string& path, int why) {
    switch (why) {
    case ENOENT: return "cannot read " + path + ": no such file";
    case EACCES: return "cannot read " + path + ": permission denied";
    default: return "cannot read " + path + ": " + std::strerror(why);
    }
}

} // namespace

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool followLinks(const std::string& path, std::string* target, std::string* why, bool* dangling) {
    if (dangling) *dangling = false;
    std::vector<std::string> pending; // the components still to walk, the next one last
    pushComponents(path, &pending);
    std::string walked = !path.empty() && path[0] == '/' ? "/" : "";
    int links = 0;
    bool throughOwnLink = false; // the way now follows the target of the file's own link
    while (!pending.empty()) {
        const std::string here = joined(walked, pending.back());
        struct stat st;
        if (lstat(here.c_str(), &st) != 0) {
            std::string rest = walked;
            for (auto c = pending.rbegin(); c != pending.rend(); ++c) rest = joined(rest, *c);
            if (!throughOwnLink) {
                *target = links == 0 ? path : rest; // a new file, or a folder the caller names
                return true;
            }
            if (errno == ENOENT || errno == ENOTDIR) {
                *why = "it is a symbolic link to " + rest + ", which does not exist";
                if (dangling) *dangling = true;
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

ReadableFile::~ReadableFile() {
    if (m_fd >= 0) close(m_fd);
}

std::shared_ptr<const ReadableFile> openForReading(const std::string& path, std::string* error) {
    // A pipe named through a link of /proc (/dev/stdin) leads to no name the walk could follow: its kind is told
    // first, by the kernel's own lookup. The file opened below is checked again.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = notRegular(path, st.st_mode);
        return nullptr;
    }
    std::string target, why;
    if (!followLinks(path, &target, &why)) {
        *error = "cannot read " + path + ": " + why;
        return nullptr;
    }
    // The walk leaves no link to follow; one put there since is refused, not followed. Opening a pipe put there
    // since must not wait for a writer.
    const int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = openFailure(path, errno);
        return nullptr;
    }
    auto file = std::make_shared<const ReadableFile>(fd);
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
