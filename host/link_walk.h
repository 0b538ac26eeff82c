// Names resolved the way open() resolves them, one component at a time from the descriptor of the folder before
// it, keeping the kernel's rule for links in shared folders: what lenshost reads or replaces is the file the walk
// checked, never one behind a link open() would refuse to follow, and the folder it ends in is held open.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "host/descriptor.h"

namespace hostsim {

// Where a walk ended.
struct WalkEnd {
    Descriptor folder;       // the folder holding the last component, as the walk entered it (O_PATH)
    std::string folderPath;  // that folder as the walk spelt it, for messages ("." for the working folder)
    std::string name;        // the last component in that folder: no link, except one of /proc (`throughProc`)
    Descriptor file;         // the last component (O_PATH), when it exists
    struct stat st {};       // its status, when it exists
    bool throughProc = false; // `file` is what a link of /proc leads to, followed by the kernel itself
    int missing = 0;         // for Walk::NoFolder: why a folder on the way could not be entered (an errno)
    bool inWorkingFolder = false; // the walk named no folder: the file lies in the working folder
    std::string path() const; // folderPath and name (the name alone in the working folder)
};

enum class Walk {
    Reached,  // `end` holds the folder, and the file when it exists
    NoFolder, // a folder on the way is missing or cannot be entered: `end->folderPath` names the folder the
              // file was to be in, or the one that could not be searched (EACCES), a link's target's among them
    Refused,  // open() would not follow the way: the reason is in `why`
};

// Walks `path` with every link on the way (a folder's as well as the file's own) followed as open() follows it:
// at most 40 in all, each by the kernel's rule for shared folders, its owner taken from the link itself and a
// relative target from the link's own folder. A link of /proc (/dev/fd/N, /dev/stdin) is followed by the kernel,
// as open() follows it, to the open file itself even where its name is gone; with `nameWanted` (a file to be
// replaced by name) the file's own such link, when it leads to a regular file, is followed by the name it shows.
// The file's own link leading nowhere is refused, `dangling` then set where given.
Walk walkPath(const std::string& path, bool nameWanted, WalkEnd* end, std::string* why, bool* dangling = nullptr);

// A file opened for reading, closed with its last holder.
class ReadableFile {
public:
    explicit ReadableFile(int fd) : m_fd(fd) {}
    int descriptor() const { return m_fd.get(); }

private:
    Descriptor m_fd;
};

// Opens `path` for reading from the folder the walk above ends in: only a regular file, since a pipe or device
// has no length to bound a read by and may never end. Null with the whole message ("cannot read PATH: ...") when
// it cannot.
std::shared_ptr<const ReadableFile> openForReading(const std::string& path, std::string* error);

} // namespace hostsim
