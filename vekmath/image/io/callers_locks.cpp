// The spans of a file its field write's caller holds locked, read from the process's descriptor listings in /proc.
#include "vekmath/image/io/callers_locks.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vek_io {

namespace {

// The text of the listing `name` (N) in the folder fdinfo `folder`; false with errno where it cannot be read.
bool listing_of(int folder, const char* name, std::string* text) {
    const int listing = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (listing < 0) return false;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(listing, chunk, sizeof chunk);
        if (got > 0) {
            text->append(chunk, size_t(got));
        } else if (got == 0 || errno != EINTR) {
            const int error = got == 0 ? 0 : errno;
            ::close(listing);
            errno = error;
            return got == 0;
        }
    }
}

// The spans of the open file description locks a descriptor's listing names on the inode `inode`: its lines "lock:"
// of such a lock of its description (OFDLCK), each "... major:minor:inode first last", the last byte "EOF" for a lock
// to the end. Classic record locks (POSIX) listed there are none of the caller's to keep: every one of the process's
// on the file ends at the write's first close of a copy of its descriptor, whoever took it. flock() locks and leases
// stand in no record lock's way.
void add_listed_spans(std::string_view listing, ino_t inode, std::vector<LockSpan>* spans) {
    const std::string number = ":" + std::to_string(inode);
    for (size_t at = 0; at < listing.size();) {
        const size_t end = std::min(listing.find('\n', at), listing.size());
        const std::string_view line = listing.substr(at, end - at);
        at = end + 1;
        if (line.rfind("lock:", 0) != 0 || line.find(" OFDLCK ") == std::string_view::npos) continue;
        std::vector<std::string_view> fields;
        for (size_t from = 0; from < line.size();) {
            const size_t start = line.find_first_not_of(" \t", from);
            if (start == std::string_view::npos) break;
            const size_t stop = std::min(line.find_first_of(" \t", start), line.size());
            fields.push_back(line.substr(start, stop - start));
            from = stop;
        }
        // The one field with two colons is the file's: major:minor:inode; the span's bytes follow it.
        for (size_t f = 0; f + 2 < fields.size(); ++f) {
            const std::string_view field = fields[f];
            if (std::count(field.begin(), field.end(), ':') != 2 || field.size() < number.size() ||
                field.substr(field.size() - number.size()) != number)
                continue;
            const std::string first(fields[f + 1]), last(fields[f + 2]);
            char* stop = nullptr;
            const long long from = std::strtoll(first.c_str(), &stop, 10);
            if (*stop || from < 0) break;
            off_t to = kToTheEnd;
            if (last != "EOF") {
                const long long final = std::strtoll(last.c_str(), &stop, 10);
                if (*stop || final < from) break;
                to = final >= kToTheEnd - 1 ? kToTheEnd : off_t(final) + 1;
            }
            spans->push_back({off_t(from), to});
            break;
        }
    }
}

// Fails the listing: no spans, and why in words.
CallersLocks unreadable(const std::string& why, int error) {
    CallersLocks none;
    none.why = why + " (" + std::strerror(error) + ")";
    return none;
}

// The spans open file description locks hold that are listed for the process's descriptors of `file` other than
// `skipped`. Only descriptors of the file, told by their links (one stat each; the descriptor, maybe another thread's,
// is never touched), have their listing read; the link is asked again after it, so that a number closed and given to
// another file meanwhile names no span.
CallersLocks listed_spans(int written, const struct stat& file, int skipped) {
    const std::string proc = thread_proc();
    const std::string folder_path = proc + "/fd";
    DIR* folder = opendir(folder_path.c_str());
    if (!folder && errno == ENOENT)
        return unreadable("the process's descriptors are listed nowhere: " + folder_path + " is missing", errno);
    if (!folder)
        return unreadable("the listing of the process's descriptors in " + folder_path + " could not be read", errno);
    const int info = ::open((proc + "/fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (info < 0) {
        const int error = errno;
        closedir(folder);
        return unreadable("the listing of the process's descriptors' locks in " + proc + "/fdinfo could not be read",
                          error);
    }
    CallersLocks listed;
    listed.read = true;
    bool written_listed = false;
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || number == skipped || number == dirfd(folder) || number == info) continue;
        struct stat now;
        if (::fstatat(dirfd(folder), entry->d_name, &now, 0) != 0 || !same_file(now, file)) continue;
        written_listed = written_listed || number == written;
        std::string text;
        if (!listing_of(info, entry->d_name, &text)) {
            const int error = errno;
            // A descriptor closed meanwhile has nothing left to list.
            if (error == ENOENT) continue;
            listed = unreadable("the listing of descriptor " + std::string(entry->d_name) + "'s locks in " + proc +
                                    "/fdinfo could not be read",
                                error);
            break;
        }
        std::vector<LockSpan> spans;
        add_listed_spans(text, file.st_ino, &spans);
        if (!spans.empty() && ::fstatat(dirfd(folder), entry->d_name, &now, 0) == 0 && same_file(now, file))
            listed.spans.insert(listed.spans.end(), spans.begin(), spans.end());
    }
    ::close(info);
    closedir(folder);
    if (listed.read && !written_listed)
        return unreadable("the listing of the process's descriptors in " + folder_path +
                              " does not name the descriptor written through",
                          ENOENT);
    return listed;
}

} // namespace

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string thread_proc() {
    return access("/proc/thread-self", F_OK) == 0 || errno != ENOENT ? "/proc/thread-self" : "/proc/self";
}

bool only_thread() {
    const int status = ::open((thread_proc() + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (status < 0) return false;
    char text[4096];
    ssize_t got;
    do { got = ::read(status, text, sizeof text - 1); } while (got < 0 && errno == EINTR);
    ::close(status);
    if (got <= 0) return false;
    text[got] = '\0';
    const char* threads = std::strstr(text, "\nThreads:");
    return threads && std::strtol(threads + 9, nullptr, 10) == 1;
}

struct flock lock_on(short type, const LockSpan& span) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = span.start;
    lock.l_len = span.end == kToTheEnd ? 0 : span.end - span.start; // 0: however far the file grows
    return lock;
}

int lock_call(int fd, int command, struct flock* lock) {
    int result;
    do {
        result = fcntl(fd, command, lock);
    } while (result != 0 && errno == EINTR);
    return result;
}

CallersLocks callers_spans(int fd, const struct stat& file, int skipped) { return listed_spans(fd, file, skipped); }

std::vector<LockSpan> outside(std::vector<LockSpan> spans) {
    std::sort(spans.begin(), spans.end(), [](const LockSpan& a, const LockSpan& b) { return a.start < b.start; });
    std::vector<LockSpan> gaps;
    off_t from = 0;
    for (const LockSpan& span : spans) {
        if (span.start > from) gaps.push_back({from, span.start});
        from = std::max(from, span.end);
        if (from == kToTheEnd) return gaps;
    }
    gaps.push_back({from, kToTheEnd});
    return gaps;
}

} // namespace vek_io
