// The temporary files a trapped signal removes before the process ends by it: their list, the lock around it, and
// the thread that waits for the signals and removes them (the remover). Each process has its own.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace hostsim {

// A temporary file on the list: the file made under `name` in the open folder `folder`, told from whatever the
// name leads to later by its identity.
struct PendingRemoval {
    int folder = -1;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    std::string note; // the words that name it when it stays, up to the reason: leftBehindNote()
    // The list's own: where the record stands on it, and the process that put it there.
    PendingRemoval* previous = nullptr;
    PendingRemoval* next = nullptr;
    pid_t process = 0;

    // Whether another process noted it: a child made by fork inherited it, and its file is its parent's.
    bool inherited() const;
};

// The list held for as long as this lives: the calling thread's trapped signals held back, then the lock taken.
// Every noted file is made, renamed and removed, and its record put in or taken out, while the list is held, so
// that the remover finds each file noted or not there, and each record's folder still open (its owner closes the
// folder only once the record is out). Nothing is allocated while it is held: a fork waits for it, and a thread
// stopped by a signal may hold the allocator's lock.
class PendingListHeld {
public:
    PendingListHeld();
    ~PendingListHeld();
    PendingListHeld(const PendingListHeld&) = delete;
    PendingListHeld& operator=(const PendingListHeld&) = delete;

    void note(PendingRemoval* removal) const;
    // A record this process noted is taken out; one it inherited was never on its list and is left as it is.
    void forget(PendingRemoval* removal) const;

private:
    sigset_t m_before;
};

// What the name `name` in `folder` leads to now, next to the file made (`device`, `inode`): that file, another
// (nothing there among them), or what cannot be told, with the errno in `error`.
enum class Found { TheFile, Another, Unchecked };
Found findMadeFile(int folder, const char* name, dev_t device, ino_t inode, int* error);
// Removes the file made under `name` while the name still leads to it; what cannot be told to be it stays. 0 when
// nothing of it is left, else why it is: the errno of the check or the removal that failed.
int removeMadeFile(int folder, const char* name, dev_t device, ino_t inode);

// The words that name a temporary file that could not be removed, with the reason.
std::string leftBehind(const std::string& path, int error);
// The words of the remover's line for a file it cannot remove, from after the program's name up to the reason: it
// puts the program's name before them, and the reason after, at the signal (the name is the one given when removal
// on signals was asked for, also for a file noted before).
std::string leftBehindNote(const std::string& path);

// ReplacingFile::removeOnInterrupt: makes the trapped signals remove the noted files, by a remover thread.
void removeNotedOnSignal(const char* program);
// Whether removeNotedOnSignal was asked for in this process and could start no remover.
bool noRemover();

} // namespace hostsim
