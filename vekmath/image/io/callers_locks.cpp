// The spans of a file its field write's caller holds locked, read from the process's descriptor listings in /proc.
#include "vekmath/image/io/callers_locks.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vek_io {

namespace {

// The text of the listing `path` (fdinfo/N); empty when it cannot be read.
std::string listing_of(const std::string& path) {
    const int listing = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (listing < 0) return text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(listing, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, size_t(got));
        } else if (!(got < 0 && errno == EINTR)) {
            break;
        }
    }
    ::close(listing);
    return text;
}

// The spans of the record locks a descriptor's listing names on the inode `inode`: its lines "lock:" of an open file
// description lock of its description (OFDLCK) or of a classic one the process took through it (POSIX), each
// "... major:minor:inode first last", the last byte "EOF" for a lock to the end. flock() locks and leases, listed
// there too, stand in no record lock's way.
void add_listed_spans(std::string_view listing, ino_t inode, std::vector<LockSpan>* spans) {
    const std::string number = ":" + std::to_string(inode);
    for (size_t at = 0; at < listing.size();) {
        const size_t end = std::min(listing.find('\n', at), listing.size());
        const std::string_view line = listing.substr(at, end - at);
        at = end + 1;
        if (line.rfind("lock:", 0) != 0) continue;
        if (line.find(" OFDLCK ") == std::string_view::npos && line.find(" POSIX ") == std::string_view::npos) continue;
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

// The spans record locks hold that are listed for the process's descriptors of `file` other than `skipped`; none
// where there is no listing, or where it does not list `written` as a descriptor of the file (a listing that lacks the
// very descriptor written through tells nothing of the caller's). Only descriptors of the file, told by their links
// (one stat each; the descriptor, maybe another thread's, is never touched), have their listing read; the link is
// asked again after it, so that a number closed and given to another file meanwhile names no span.
std::optional<std::vector<LockSpan>> listed_spans(int written, const struct stat& file, int skipped) {
    const std::string proc = thread_proc();
    const std::string folder_path = proc + "/fd";
    DIR* folder = opendir(folder_path.c_str());
    if (!folder) return std::nullopt;
    const std::string info_path = proc + "/fdinfo/";
    std::vector<LockSpan> spans;
    bool written_listed = false;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || number == skipped || number == dirfd(folder)) continue;
        const std::string link = folder_path + "/" + entry->d_name;
        struct stat now;
        if (::stat(link.c_str(), &now) != 0 || !same_file(now, file)) continue;
        written_listed = written_listed || number == written;
        std::vector<LockSpan> listed;
        add_listed_spans(listing_of(info_path + entry->d_name), file.st_ino, &listed);
        if (!listed.empty() && ::stat(link.c_str(), &now) == 0 && same_file(now, file))
            spans.insert(spans.end(), listed.begin(), listed.end());
    }
    closedir(folder);
    if (!written_listed) return std::nullopt;
    return spans;
}

} // namespace

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string thread_proc() {
    return access("/proc/thread-self", F_OK) == 0 || errno != ENOENT ? "/proc/thread-self" : "/proc/self";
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

std::optional<std::vector<LockSpan>> callers_spans(int fd, const struct stat& file, int skipped) {
    return listed_spans(fd, file, skipped);
}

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
