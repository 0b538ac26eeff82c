// Names resolved the way open() resolves them, link by link, keeping the kernel's rule for links in shared
// folders: what lenshost reads or replaces is the file open() would reach, never one behind a link open() would
// refuse to follow, and the file it reads is read through the descriptor the walk opened.
#pragma once

#include <memory>
#include <string>

namespace hostsim {

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path);

// The file `path` leads to, with every link on the way (a folder's as well as the file's own) followed as open()
// would follow it: at most 40 in all, each one by the kernel's rule for shared folders, a relative target taken
// from the link's own folder. The result holds no link. False with the reason when open() would not follow the
// way, or when the file's own link leads nowhere (`dangling` then set, where given). A missing file or folder on
// a way without such a link is left to the caller.
bool followLinks(const std::string& path, std::string* target, std::string* why, bool* dangling = nullptr);

// A file opened for reading, closed with its last holder.
class ReadableFile {
public:
    explicit ReadableFile(int fd) : m_fd(fd) {}
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    int descriptor() const { return m_fd; }

private:
    int m_fd;
};

// Opens `path` for reading after the walk above: only a regular file, since a pipe or device has no length to
// bound a read by and may never end. Null with the whole message ("cannot read PATH: ...") when it cannot.
std::shared_ptr<const ReadableFile> openForReading(const std::string& path, std::string* error);

} // namespace hostsim
