// Temporary files made in a folder held open beside the final name, written through the descriptor that made
// them and renamed over it when whole and closed; the pending-removal list notes them for interrupts.
#include "host/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "host/kept_permissions.h"
#include "host/link_walk.h"
#include "host/pending_removals.h"
#include "host/quoted_name.h"
#include "host/write_failure.h"

namespace hostsim {

namespace {

// Six letters no one can guess, for a temporary name made with O_EXCL.
std::string randomLetters() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // No entropy yet (early boot): the clock and process mixed, as mkstemp does.
        static std::atomic<uint64_t> counter{0};
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t x = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(getpid()) << 16) ^
                     (++counter * 0x9e3779b97f4a7c15ull);
        for (unsigned char& b : bytes) {
            x ^= x >> 31, x *= 0xbf58476d1ce4e5b9ull, x ^= x >> 27;
            b = (unsigned char)(x >> 56);
        }
    }
    std::string letters;
    for (unsigned char b : bytes) letters += kLetters[b % (sizeof kLetters - 1)];
    return letters;
}

// Whether the kernel lets this process act as any file's owner (CAP_FOWNER: root, as a rule), which a rename
// over another user's file in a sticky folder needs.
bool actsAsAnyOwner() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Why the rename would be refused over the existing file `existing` in the folder `folder` (status `st`), ""
// when it would not: in a sticky folder only the file's owner, the folder's owner or a process acting as any
// owner may replace it.
std::string stickyRefusal(const std::string& folder, const struct stat& st, const struct stat& existing) {
    if (!(st.st_mode & S_ISVTX)) return "";
    if (existing.st_uid == geteuid() || st.st_uid == geteuid() || actsAsAnyOwner()) return "";
    return "it belongs to " + userName(existing.st_uid) + " and lies in the sticky folder " + quotedName(folder) +
           " (owned by " + userName(st.st_uid) +
           "), where only the file's owner, the folder's owner or root may replace it";
}

bool sameFile(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A temporary file left behind, named after the reason the write stopped.
void tellLeftBehind(std::string* error, const std::string& left) {
    if (!left.empty()) *error += "; " + left;
}

// Why a folder on the way, or `folder` itself, could not be entered (`error`), in open()'s words.
std::string folderRefusal(const std::string& folder, int error) {
    switch (error) {
    case ENOENT: return "the folder " + quotedName(folder) + " does not exist";
    case EACCES: return "permission denied for the folder " + quotedName(folder);
    case ENOTDIR:
    case ENAMETOOLONG: return std::strerror(error);
    default: return quotedName(folder) + ": " + std::strerror(error);
    }
}

} // namespace

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& path, std::string* error) {
    discard();
    m_ownershipNote.clear();
    if (path.empty()) {
        *error = "cannot write \"\": no file name";
        return false;
    }
    // Writing through a link replaces the file it points to, not the link, as cp does.
    const auto cannot = [&path](const std::string& why) { return cannotWrite(path, why); };
    WalkEnd end;
    std::string why;
    bool dangling = false;
    switch (walkPath(path, true, &end, &why, &dangling)) {
    case Walk::Refused:
        *error = cannot(why + (dangling ? " (nothing is written through a dangling link)" : ""));
        return false;
    case Walk::NoFolder:
        // A file on the way where a folder should be is told in open()'s words, as for an input.
        *error = cannot(folderRefusal(end.folderPath, end.missing));
        return false;
    case Walk::Reached: break;
    }
    struct stat folder;
    if (fstat(end.folder.get(), &folder) != 0) {
        *error = cannot(std::strerror(errno));
        return false;
    }
    if (end.file) {
        if (S_ISDIR(end.st.st_mode)) {
            *error = cannot("it is a folder");
            return false;
        }
        if (!S_ISREG(end.st.st_mode)) {
            *error = cannot("it is not a regular file");
            return false;
        }
        if (faccessat(end.folder.get(), end.name.c_str(), W_OK, 0) != 0) {
            *error = cannot("the file is read-only");
            return false;
        }
        const std::string refusal = stickyRefusal(end.folderPath, folder, end.st);
        if (!refusal.empty()) {
            *error = cannot(refusal);
            return false;
        }
    }
    // The temporary name keeps the extension, for writers that go by it. Its stem is cut where the whole would
    // pass the longest name a folder holds, so that every name that can be written has a temporary beside it.
    // A new file is made with mode 0666, so that the kernel gives it what any new file gets here: the umask, or
    // the folder's default ACL. One that replaces a file is made 0600, readable by no one the old file's rights
    // may keep out, until it is given those rights: a descriptor opened in between would read the whole file.
    const size_t dot = end.name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : end.name.substr(dot);
    const size_t markerSize = std::strlen(".lenshost-XXXXXX") + extension.size();
    const size_t room = markerSize + 1 < NAME_MAX ? NAME_MAX - 1 - markerSize : 0;
    if (noRemover()) {
        // A signal would leave the file behind without a word.
        *error = cannot("no thread could be started to remove its temporary file on a signal");
        return false;
    }
    std::unique_ptr<PendingRemoval> pending(new (std::nothrow) PendingRemoval);
    if (!pending) {
        *error = cannot("not enough memory to note its temporary file for removal");
        return false;
    }
    // Every text is made before the file: once it is, nothing may fail before it is noted.
    std::string given = path, final = end.path(), name, temporary;
    int fd = -1, failure = 0;
    struct stat made;
    for (int tries = 0; tries < 100 && fd < 0 && failure == 0; ++tries) {
        name = "." + end.name.substr(0, room) + ".lenshost-" + randomLetters() + extension;
        temporary = end.folderPath == "/" ? "/" + name : end.folderPath + "/" + name;
        pending->name = name;
        pending->note = leftBehindNote(temporary);
        const PendingListHeld held;
        fd = openat(end.folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    end.file ? 0600 : 0666);
        if (fd < 0) {
            if (errno != EEXIST) failure = errno;
        } else if (fstat(fd, &made) != 0) {
            failure = errno;
            unlinkat(end.folder.get(), name.c_str(), 0);
            ::close(fd);
            fd = -1;
        } else {
            pending->folder = end.folder.get();
            pending->device = made.st_dev, pending->inode = made.st_ino;
            held.note(pending.get());
        }
    }
    if (fd < 0 && failure == 0) failure = EEXIST;
    if (failure != 0) {
        *error = cannot(failure == EACCES || failure == EROFS
                            ? "the folder " + quotedName(end.folderPath) + " is not writable"
                            : std::string(std::strerror(failure)));
        return false;
    }
    m_given = std::move(given);
    m_final = std::move(final);
    m_name = std::move(end.name);
    m_folderPath = std::move(end.folderPath);
    m_folder = std::move(end.folder);
    m_temporaryName = std::move(name);
    m_temporary = std::move(temporary);
    m_fd = fd;
    m_pending = pending.release();
    m_device = made.st_dev, m_inode = made.st_ino;
    m_replaces = bool(end.file);
    m_replacedDevice = end.st.st_dev, m_replacedInode = end.st.st_ino;
    // A file replaced is private to whom it was until the end: the temporary file takes its rights now, from the
    // file opened, and keeps them; one put under the name during the render, by anyone who may write the folder,
    // gives it nothing.
    if (end.file && !keepPermissions(end.file.get(), end.st, m_fd, m_given, &m_ownershipNote, &why)) {
        *error = cannot(why);
        tellLeftBehind(error, discard());
        return false;
    }
    return true;
}

bool ReplacingFile::aimedAtSameFile(const ReplacingFile& other) const {
    if (m_temporary.empty() || other.m_temporary.empty()) return false;
    if (m_replaces && other.m_replaces)
        return m_replacedDevice == other.m_replacedDevice && m_replacedInode == other.m_replacedInode;
    return m_replaces == other.m_replaces && m_name == other.m_name && sameFile(m_folder.get(), other.m_folder.get());
}

std::string ReplacingFile::underGivenName(std::string text) const {
    if (m_temporary.empty()) return text;
    return withNameShown(std::move(text), m_temporary, m_given);
}

bool ReplacingFile::commit(std::string* error) {
    if (m_temporary.empty()) {
        *error = cannotWrite(m_final, "nothing was written");
        return false;
    }
    const auto cannot = [this](const std::string& why) { return cannotWrite(m_given, why); };
    if (m_pending->inherited()) {
        *error = cannot("its temporary file " + quotedName(m_temporary) +
                        " was made by the process this one was forked from, which puts it under the name or removes "
                        "it; " + quotedName(m_final) + " was not changed");
        discard();
        return false;
    }
    // The name must still lead to the name in the folder the file was made in: a link changed, or the folder
    // moved, during the write would have the wrong file replaced, or none.
    WalkEnd now;
    std::string why;
    const Walk walk = walkPath(m_given, true, &now, &why);
    std::string refusal;
    const std::string unchanged = "; " + quotedName(m_final) + " was not changed";
    if (walk == Walk::Refused) {
        refusal = why;
    } else if (walk == Walk::NoFolder && now.missing != ENOENT && now.missing != ENOTDIR) {
        // A folder that can no longer be searched (its owner took the search bit) is not a moved one.
        refusal = folderRefusal(now.folderPath, now.missing) + unchanged;
    } else if (walk == Walk::NoFolder || now.name != m_name || !sameFile(now.folder.get(), m_folder.get())) {
        refusal = walk == Walk::Reached && now.path() != m_final
                      ? "it was changed while the file was written and now leads to " + quotedName(now.path()) +
                            ", not to " + quotedName(m_final) + "; neither file was changed"
                      : "its folder " + quotedName(m_folderPath) + " was moved or replaced while the file was written" +
                            unchanged;
    } else if (now.file && !S_ISREG(now.st.st_mode)) {
        refusal = "it was changed while the file was written and is no longer a regular file; it was not changed";
    }
    if (!refusal.empty()) {
        *error = cannot(refusal);
        tellLeftBehind(error, discard());
        return false;
    }
    // A write error some file systems report only at close (NFS, FUSE, quotas) must keep the old file.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        *error = cannot(writeFailureReason(errno) + " (reported as the file was closed)" + unchanged);
        tellLeftBehind(error, discard());
        return false;
    }
    // Whoever may write the folder may put another file or a link under the temporary name: only the file
    // written is renamed.
    int checkError = 0, renameError = 0;
    Found found;
    {
        const PendingListHeld held;
        found = findMadeFile(m_folder.get(), m_temporaryName.c_str(), m_device, m_inode, &checkError);
        if (found == Found::TheFile) {
            if (renameat(m_folder.get(), m_temporaryName.c_str(), m_folder.get(), m_name.c_str()) == 0)
                held.forget(m_pending);
            else
                renameError = errno;
        }
    }
    if (found != Found::TheFile) {
        *error = cannot((found == Found::Unchecked ? folderRefusal(m_folderPath, checkError)
                                                   : "its temporary file " + quotedName(m_temporary) +
                                                         " was replaced while the file was written") +
                        unchanged);
        tellLeftBehind(error, discard());
        return false;
    }
    if (renameError != 0) {
        // A folder no longer writable is told as one no longer searchable: the folder, then the file kept.
        const std::string reason =
            renameError == EACCES ? folderRefusal(m_folderPath, EACCES) : std::string(std::strerror(renameError));
        *error = cannot(reason + unchanged);
        tellLeftBehind(error, discard());
        return false;
    }
    delete m_pending;
    m_pending = nullptr;
    m_temporary.clear();
    m_temporaryName.clear();
    m_folder.reset();
    return true;
}

std::string ReplacingFile::discard() {
    std::string left;
    if (!m_temporaryName.empty()) {
        // A file a child made by fork inherited open is its parent's, which removes or renames it.
        if (!m_pending->inherited()) {
            int error;
            {
                const PendingListHeld held;
                error = removeMadeFile(m_folder.get(), m_temporaryName.c_str(), m_device, m_inode);
                held.forget(m_pending);
            }
            if (error != 0) left = leftBehind(m_temporary, error);
        }
        delete m_pending;
        m_pending = nullptr;
        m_temporary.clear();
        m_temporaryName.clear();
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_folder.reset();
    return left;
}

void ReplacingFile::removeOnInterrupt(const char* program) { removeNotedOnSignal(program); }

} // namespace hostsim
