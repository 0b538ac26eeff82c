// Output files written beside their final name and moved over it only when whole and closed, so that a refused
// render, a failed or interrupted write leaves whatever stood under the name exactly as it was.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "host/descriptor.h"

namespace hostsim {

struct PendingRemoval; // a temporary file's record for removal on a signal (host/pending_removals.h)

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file unless it was committed, silently: an owner that names a file left behind calls
    // discard() first.
    ~ReplacingFile();

    // Makes an empty temporary file in the folder of `path`, or of the existing file a link at `path` points to,
    // holding that folder open, and keeps the file open. A new file takes the permissions the kernel gives (the
    // umask, or the folder's default ACL); one that replaces a file is made readable by its owner alone, then
    // takes at once the owner, group, permissions and ACL of the file the name held now, as far as the caller
    // may, which it keeps whatever is put under the name later. False with the reason in words when the file
    // could not be replaced there: a missing folder, a file where a folder should be, a read-only folder or
    // file, a folder in place of the file (a name ending in a slash among them), a link that points nowhere,
    // more links than open() follows, a link open() would not follow (another user's, in a sticky
    // world-writable folder), another user's file in a sticky folder, which the kernel would not let the rename
    // replace; or, once removeOnInterrupt was called, when no thread could be started to remove the file on a
    // signal. Any threads may open, commit and discard files at once, as many as are open: a trapped signal finds
    // each file noted or not yet made, never between. A child made by fork, whatever its parent's threads were
    // doing at the fork, opens, commits and discards files of its own as its parent does.
    bool open(const std::string& path, std::string* error);
    // The open temporary file: written through this descriptor, never reopened by its name, which anyone who
    // may write the folder could point elsewhere.
    int descriptor() const { return m_fd; }
    // The temporary file's name, for messages and for writers that go by its extension.
    const std::string& temporaryPath() const { return m_temporary; }
    const std::string& finalPath() const { return m_final; }
    // The text with the temporary file's name put back as the name the file was opened under: what a library
    // says about the temporary file is said to the user about theirs.
    std::string underGivenName(std::string text) const;
    // Closes the temporary file and renames it over the final name, once `path` is seen to lead to the same name
    // in the same folder still and the temporary name to be the file written; else, or when the close reports a
    // failed write, the temporary file is removed and the final name left as it was. False with the reason in
    // words, which name the temporary file when it is left behind. A file a child made by fork inherited open is
    // its parent's: the child's commit is refused and leaves the file to the parent.
    bool commit(std::string* error);
    // Whether this file and `other`, both open, would end under one name: the same existing file (by device and
    // inode, through a link or another hard link as well), or the same name in the same folder where none exists.
    bool aimedAtSameFile(const ReplacingFile& other) const;
    // What the committed file could not keep of the one it replaced (its owner or group), in words; "" when all.
    const std::string& ownershipNote() const { return m_ownershipNote; }
    // Removes the temporary file now. When it stays (its folder made read-only, or unsearchable so that it cannot
    // even be told from another file), says so, naming it and why; else "". A file a child made by fork inherited
    // open is only closed in the child (its end as well): the file stays its parent's.
    std::string discard();

    // Makes each signal that sort and csplit trap around their temporary files (kTrappedSignals) remove every
    // temporary file still open before the process ends by the signal, and a file past the size limit a failed
    // write. A signal ignored when this is called stays ignored. A thread of its own waits for the signals and
    // removes the files; one that comes to another thread is passed to it, and that thread waits there for the
    // end. A temporary file the signal cannot remove is named on standard error, with the reason, by a line that
    // starts with `program`; so is one that cannot be told from another file (its folder unsearchable). A child
    // made by fork ends by the signal at once, its parent's files and its own left, unless it calls this itself:
    // then the signal removes the files it opened since, never its parent's. It may be called at any time, from any
    // thread, also while other threads open, commit and discard files: files opened before it are removed too, and
    // a fork under way in another thread when the signal comes never holds the removal back (the thread the signal
    // came to may have paused in a lock the fork waits for). Later calls do nothing.
    static void removeOnInterrupt(const char* program);

private:
    std::string m_given;         // the name open was given
    std::string m_final;         // the final name as the walk spelt it (a link's target when the name is a link)
    std::string m_name;          // the final name in the folder
    std::string m_folderPath;    // the folder as the walk spelt it, for messages
    Descriptor m_folder;         // the folder both names lie in, held from open to commit
    std::string m_temporary;     // the temporary file's path, for messages; empty when none is open
    std::string m_temporaryName; // its name in the folder
    int m_fd = -1;
    PendingRemoval* m_pending = nullptr; // its record among the files a signal removes
    dev_t m_device = 0;          // the temporary file's identity, to tell it from whatever its name leads to later
    ino_t m_inode = 0;
    bool m_replaces = false;     // a file stood under the name at open: its identity
    dev_t m_replacedDevice = 0;
    ino_t m_replacedInode = 0;
    std::string m_ownershipNote;
};

} // namespace hostsim
