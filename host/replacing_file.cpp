// Temporary files made in a folder held open beside the final name, written through the descriptor that made
// them and renamed over it when whole and closed; interrupts remove them.
#include "host/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/kept_permissions.h"
#include "host/link_walk.h"
#include "host/quoted_name.h"
#include "host/write_failure.h"

namespace hostsim {

namespace {

// The signals that end a run with its temporary files removed: those coreutils' sort and csplit trap around
// theirs. SIGXFSZ is not among them: a file grown past the size limit is a failed write, not an end.
constexpr int kTrappedSignals[] = {SIGALRM, SIGHUP,  SIGINT,    SIGPIPE, SIGQUIT,
                                   SIGTERM, SIGPOLL, SIGPROF,   SIGVTALRM, SIGXCPU};
sigset_t g_trapped; // those of them this process handles: the ones not ignored when it started

// The words that name a temporary file its owner could not remove, around the reason: one text wherever that is
// said, the interrupt handler's line among them, which puts the reason in at the signal.
std::string leftBehindBefore(const std::string& path) {
    return "the temporary file " + quotedName(path) + " could not be removed (";
}
constexpr char kLeftBehindAfter[] = ") and is left behind";

const char* errorText(int error) {
    const char* text = strerrordesc_np(error);
    return text ? text : "Unknown error";
}

std::string leftBehind(const std::string& path, int error) {
    return leftBehindBefore(path) + errorText(error) + kLeftBehindAfter;
}

// The system's error texts, copied before any handler is installed: the handler reads them here, as it may call
// neither strerror nor strerrordesc_np (neither is async-signal-safe by POSIX). Numbers past the table read as
// the system's text for an unknown error would.
constexpr int kErrorTexts = 256;
constexpr size_t kErrorTextSize = 64;
char g_errorTexts[kErrorTexts][kErrorTextSize];

void prepareErrorTexts() {
    for (int error = 0; error < kErrorTexts; ++error)
        std::snprintf(g_errorTexts[error], kErrorTextSize, "%s", errorText(error));
}

const char* preparedErrorText(int error) {
    return error >= 0 && error < kErrorTexts ? g_errorTexts[error] : "Unknown error";
}

// Temporary files still open, for the interrupt handler, which may do only async-signal-safe work: fixed blocks of
// plain records in a chain that only grows, each block published by an atomic pointer once made, so the handler
// walks it without a lock whatever another thread is doing. A name is removed from the folder it was made in, and
// only while it is still the file made, not whatever was put in its place; one that cannot be removed, or cannot
// be checked, is named by a line made when the file was, the reason put in at the signal. A record is claimed by
// one thread, filled, and only then shown to the handler; it is freed for reuse once its file is committed or
// discarded. Blocks are made by open(), never by the handler, and kept to the end of the process.
enum PendingState : int { kFree, kFilling, kReady };
constexpr size_t kNoteSize = PATH_MAX + 256;
constexpr int kPendingPerBlock = 8;

} // namespace

struct PendingRemoval {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[NAME_MAX + 1];
    dev_t device = 0;
    ino_t inode = 0;
    char note[kNoteSize]; // the line up to the reason
    size_t noteSize = 0;
};

namespace {

struct PendingBlock {
    PendingRemoval removals[kPendingPerBlock];
    std::atomic<PendingBlock*> next{nullptr};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<PendingBlock*>::is_always_lock_free,
              "the interrupt handler reads the table through lock-free atomics");

PendingBlock g_pending;
char g_program[NAME_MAX + 1]; // the owner's name, which starts each such line

// Notes a temporary file for the handler; null when no record could be made for it (no memory).
PendingRemoval* remember(int folder, const std::string& name, const std::string& path, dev_t device, ino_t inode) {
    if (name.size() > NAME_MAX) return nullptr;
    for (PendingBlock* block = &g_pending;;) {
        for (PendingRemoval& r : block->removals) {
            int expected = kFree;
            if (!r.state.compare_exchange_strong(expected, kFilling)) continue;
            r.folder = folder;
            std::memcpy(r.name, name.c_str(), name.size() + 1);
            r.device = device, r.inode = inode;
            const int length =
                std::snprintf(r.note, kNoteSize, "%s: warning: %s", g_program, leftBehindBefore(path).c_str());
            r.noteSize = length < 0 ? 0 : std::min(size_t(length), kNoteSize - 1);
            r.state.store(kReady);
            return &r;
        }
        PendingBlock* next = block->next.load();
        if (!next) {
            PendingBlock* grown = new (std::nothrow) PendingBlock;
            if (!grown) return nullptr;
            // Another thread may have grown the chain meanwhile: its block is taken and ours let go.
            if (block->next.compare_exchange_strong(next, grown)) next = grown;
            else delete grown;
        }
        block = next;
    }
}

void forget(PendingRemoval* removal) {
    if (removal) removal->state.store(kFree);
}

// What the name `name` in `folder` leads to now, next to the file made (`device`, `inode`).
enum class Found { TheFile, Another, Unchecked };
Found find(int folder, const char* name, dev_t device, ino_t inode, int* error) {
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing there is no file of ours; a folder that can no longer be searched hides whether it is (EACCES).
        if (errno == ENOENT) return Found::Another;
        *error = errno;
        return Found::Unchecked;
    }
    return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode ? Found::TheFile : Found::Another;
}

// Removes the file made under `name` while the name still leads to it; what it cannot tell is ours stays. 0 when
// nothing of ours is left, else why it is: the errno of the check or the removal that failed. Async-signal-safe.
int removeIfOurs(int folder, const char* name, dev_t device, ino_t inode) {
    int error = 0;
    switch (find(folder, name, device, inode, &error)) {
    case Found::Another: return 0;
    case Found::Unchecked: return error;
    case Found::TheFile: break;
    }
    return unlinkat(folder, name, 0) == 0 || errno == ENOENT ? 0 : errno;
}

// Appends `size` bytes to the line being made at `*at`, as far as `end`. Async-signal-safe.
void appendTo(char** at, const char* end, const char* bytes, size_t size) {
    const size_t room = size_t(end - *at);
    const size_t taken = size < room ? size : room;
    std::memcpy(*at, bytes, taken);
    *at += taken;
}

// Only async-signal-safe calls: fstatat, unlinkat, memcpy, strlen, write, signal, raise; the error texts were
// prepared before the handler was installed, and each line goes out in one write.
extern "C" void removePendingAndExit(int signal) {
    const int saved = errno;
    for (PendingBlock* block = &g_pending; block; block = block->next.load()) {
        for (PendingRemoval& r : block->removals) {
            if (r.state.load() != kReady) continue;
            const int error = removeIfOurs(r.folder, r.name, r.device, r.inode);
            if (error == 0) continue;
            const char* reason = preparedErrorText(error);
            char line[kNoteSize + kErrorTextSize + sizeof kLeftBehindAfter + 1];
            char* at = line;
            const char* end = line + sizeof line;
            appendTo(&at, end, r.note, r.noteSize);
            appendTo(&at, end, reason, std::strlen(reason));
            appendTo(&at, end, kLeftBehindAfter, sizeof kLeftBehindAfter - 1);
            appendTo(&at, end, "\n", 1);
            (void)!write(STDERR_FILENO, line, size_t(at - line));
        }
    }
    errno = saved;
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// The trapped signals held back in this thread while it lives: a signal that came between a temporary file's
// birth and its noting would leave it behind. One sent meanwhile is delivered when they are let through again.
class TrappedSignalsHeld {
public:
    TrappedSignalsHeld() { pthread_sigmask(SIG_BLOCK, &g_trapped, &m_before); }
    ~TrappedSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    TrappedSignalsHeld(const TrappedSignalsHeld&) = delete;
    TrappedSignalsHeld& operator=(const TrappedSignalsHeld&) = delete;

private:
    sigset_t m_before;
};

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
    return "it belongs to " + userName(existing.st_uid) + " and lies in the sticky folder " + quotedName(folder) + " (owned by " +
           userName(st.st_uid) + "), where only the file's owner, the folder's owner or root may replace it";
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
    const std::string cannot = "cannot write " + quotedName(path) + ": ";
    WalkEnd end;
    std::string why;
    bool dangling = false;
    switch (walkPath(path, true, &end, &why, &dangling)) {
    case Walk::Refused:
        *error = cannot + why + (dangling ? " (nothing is written through a dangling link)" : "");
        return false;
    case Walk::NoFolder:
        // A file on the way where a folder should be is told in open()'s words, as for an input.
        *error = cannot + folderRefusal(end.folderPath, end.missing);
        return false;
    case Walk::Reached: break;
    }
    struct stat folder;
    if (fstat(end.folder.get(), &folder) != 0) {
        *error = cannot + std::strerror(errno);
        return false;
    }
    if (end.file) {
        if (S_ISDIR(end.st.st_mode)) {
            *error = cannot + "it is a folder";
            return false;
        }
        if (!S_ISREG(end.st.st_mode)) {
            *error = cannot + "it is not a regular file";
            return false;
        }
        if (faccessat(end.folder.get(), end.name.c_str(), W_OK, 0) != 0) {
            *error = cannot + "the file is read-only";
            return false;
        }
        const std::string refusal = stickyRefusal(end.folderPath, folder, end.st);
        if (!refusal.empty()) {
            *error = cannot + refusal;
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
    std::string name;
    int fd = -1, failure = 0;
    bool noted = true;
    struct stat made;
    {
        const TrappedSignalsHeld held;
        for (int tries = 0; tries < 100 && fd < 0; ++tries) {
            name = "." + end.name.substr(0, room) + ".lenshost-" + randomLetters() + extension;
            fd = openat(end.folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        end.file ? 0600 : 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0 || fstat(fd, &made) != 0) {
            failure = errno;
            if (fd >= 0) {
                unlinkat(end.folder.get(), name.c_str(), 0);
                ::close(fd);
            }
        } else {
            m_given = path;
            m_final = end.path();
            m_name = end.name;
            m_folderPath = end.folderPath;
            m_folder = std::move(end.folder);
            m_temporaryName = name;
            m_temporary = m_folderPath == "/" ? "/" + name : m_folderPath + "/" + name;
            m_fd = fd;
            m_device = made.st_dev, m_inode = made.st_ino;
            m_replaces = bool(end.file);
            m_replacedDevice = end.st.st_dev, m_replacedInode = end.st.st_ino;
            m_pending = remember(m_folder.get(), m_temporaryName, m_temporary, m_device, m_inode);
            noted = m_pending != nullptr;
        }
    }
    if (!noted) {
        // No record for the interrupt handler: a signal would leave the file behind without a word.
        *error = cannot + "not enough memory to note its temporary file for removal";
        tellLeftBehind(error, discard());
        return false;
    }
    if (failure != 0) {
        *error = cannot + (failure == EACCES || failure == EROFS ? "the folder " + quotedName(end.folderPath) + " is not writable"
                                                                 : std::string(std::strerror(failure)));
        return false;
    }
    // A file replaced is private to whom it was until the end: the temporary file takes its rights now, from the
    // file opened, and keeps them; one put under the name during the render, by anyone who may write the folder,
    // gives it nothing.
    if (end.file && !keepPermissions(end.file.get(), end.st, m_fd, m_given, &m_ownershipNote, &why)) {
        *error = cannot + why;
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
    const std::string shown = quotedName(m_given);
    for (size_t at = text.find(m_temporary); at != std::string::npos; at = text.find(m_temporary, at + shown.size()))
        text.replace(at, m_temporary.size(), shown);
    return text;
}

bool ReplacingFile::commit(std::string* error) {
    if (m_temporary.empty()) {
        *error = "cannot write " + quotedName(m_final) + ": nothing was written";
        return false;
    }
    const std::string cannot = "cannot write " + quotedName(m_given) + ": ";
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
                      : "its folder " + quotedName(m_folderPath) + " was moved or replaced while the file was written" + unchanged;
    } else if (now.file && !S_ISREG(now.st.st_mode)) {
        refusal = "it was changed while the file was written and is no longer a regular file; it was not changed";
    }
    if (!refusal.empty()) {
        *error = cannot + refusal;
        tellLeftBehind(error, discard());
        return false;
    }
    // A write error some file systems report only at close (NFS, FUSE, quotas) must keep the old file.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        *error = cannot + writeFailureReason(errno) + " (reported as the file was closed)" + unchanged;
        tellLeftBehind(error, discard());
        return false;
    }
    // Whoever may write the folder may put another file or a link under the temporary name: only the file
    // written is renamed.
    int checkError = 0;
    const Found found = find(m_folder.get(), m_temporaryName.c_str(), m_device, m_inode, &checkError);
    if (found != Found::TheFile) {
        *error = cannot + (found == Found::Unchecked ? folderRefusal(m_folderPath, checkError)
                                                     : "its temporary file " + quotedName(m_temporary) +
                                                           " was replaced while the file was written") +
                 unchanged;
        tellLeftBehind(error, discard());
        return false;
    }
    if (renameat(m_folder.get(), m_temporaryName.c_str(), m_folder.get(), m_name.c_str()) != 0) {
        // A folder no longer writable is told as one no longer searchable: the folder, then the file kept.
        *error = cannot + (errno == EACCES ? folderRefusal(m_folderPath, EACCES) : std::string(std::strerror(errno))) +
                 unchanged;
        tellLeftBehind(error, discard());
        return false;
    }
    forget(m_pending);
    m_pending = nullptr;
    m_temporary.clear();
    m_temporaryName.clear();
    m_folder.reset();
    return true;
}

std::string ReplacingFile::discard() {
    std::string left;
    if (!m_temporaryName.empty()) {
        const int error = removeIfOurs(m_folder.get(), m_temporaryName.c_str(), m_device, m_inode);
        if (error != 0) left = leftBehind(m_temporary, error);
        forget(m_pending);
        m_pending = nullptr;
        m_temporary.clear();
        m_temporaryName.clear();
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_folder.reset();
    return left;
}

void ReplacingFile::removeOnInterrupt(const char* program) {
    std::snprintf(g_program, sizeof g_program, "%s", program);
    prepareErrorTexts();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &removePendingAndExit;
    // A signal ignored at start stays ignored, as shells and coreutils leave it: `nohup` and a background job
    // of a script rely on that.
    sigemptyset(&g_trapped);
    for (int signal : kTrappedSignals) {
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) &&
            before.sa_handler == SIG_IGN)
            continue;
        sigaddset(&g_trapped, signal);
    }
    // While one of them is handled the others wait: the handler runs once.
    action.sa_mask = g_trapped;
    for (int signal : kTrappedSignals)
        if (sigismember(&g_trapped, signal)) sigaction(signal, &action, nullptr);
    // A file grown past the size limit fails its write (EFBIG) rather than ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace hostsim
