// The list of temporary files a trapped signal removes, its lock and fork handlers, and the remover thread that
// waits for the signals, removes the files and ends the process by the signal.
#include "host/pending_removals.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/quoted_name.h"

namespace hostsim {

namespace {

// The signals that end a run with its temporary files removed: those coreutils' sort and csplit trap around
// theirs. SIGXFSZ is not among them: a file grown past the size limit is a failed write, not an end.
constexpr int kTrappedSignals[] = {SIGALRM, SIGHUP,  SIGINT,    SIGPIPE, SIGQUIT,
                                   SIGTERM, SIGPOLL, SIGPROF,   SIGVTALRM, SIGXCPU};

// All of them, ignored or not: what a thread holds back while it holds the list.
const sigset_t& trappedSignals() {
    static const sigset_t all = [] {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kTrappedSignals) sigaddset(&set, signal);
        return set;
    }();
    return all;
}

constexpr char kLeftBehindAfter[] = ") and is left behind";

std::string leftBehindBefore(const std::string& path) {
    return "the temporary file " + quotedName(path) + " could not be removed (";
}

const char* errorText(int error) {
    const char* text = strerrordesc_np(error);
    return text ? text : "Unknown error";
}

// Everything the list's machinery keeps, for one process: a child made by fork starts its own (startOwnList).
struct PendingState {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    PendingRemoval* newest = nullptr;        // the list, under the lock; records are kept to the end, like the lock
    sigset_t forkingMask{};                  // the forking thread's signals before the fork, under the lock
    sigset_t trapped{};                      // those this process traps: the ones not ignored when it asked
    char program[NAME_MAX + 1] = {};         // the asker's name, which starts each line of the remover's
    std::atomic<pid_t> askedBy{0};           // the process that asked for removal on signals
    std::atomic<bool> removerMissing{false}; // its remover could not be started
    std::atomic<pthread_t> remover{};
    std::atomic<pid_t> removerProcess{0};    // the process the remover runs in
    std::atomic<int> forkHold{0};            // kNoFork, kHeldForFork or kTakenOverByRemover
};

// How a fork holds the list. A fork holds it from its prepare handler to its parent handler, and may never get
// there: a thread paused in the signal's handler (passToRemover) may hold a lock the fork waits for (a malloc arena,
// another fork-held mutex). So the remover does not wait for a fork: it takes the fork's hold over, and the fork,
// should it end after all, leaves the list to it and waits there for the process's end.
constexpr int kNoFork = 0, kHeldForFork = 1, kTakenOverByRemover = 2;

PendingState g_state;

// A child made by fork has no thread but the forking one, and its parent's files are its parent's: it starts with
// no list and no remover, as a process that never asked; a trapped signal ends it at once until it asks itself.
void startOwnList() {
    g_state.newest = nullptr;
    g_state.askedBy.store(0);
    g_state.removerMissing.store(false);
    g_state.removerProcess.store(0);
}

// Around a fork the forking thread holds the list, as any thread that changes it does, so that no other thread
// holds it at the fork: the child gets it free, with no record half in or out.
extern "C" void holdForFork() {
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &trappedSignals(), &before);
    pthread_mutex_lock(&g_state.lock);
    g_state.forkingMask = before;
    g_state.forkHold.store(kHeldForFork);
}

extern "C" void releaseInParent() {
    const sigset_t before = g_state.forkingMask;
    int held = kHeldForFork;
    if (!g_state.forkHold.compare_exchange_strong(held, kNoFork))
        for (;;) pause(); // the remover walks the list: the process ends by its signal
    pthread_mutex_unlock(&g_state.lock);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

extern "C" void releaseInChild() {
    startOwnList();
    g_state.forkHold.store(kNoFork);
    const sigset_t before = g_state.forkingMask;
    pthread_mutex_unlock(&g_state.lock);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Set up as the program starts, before any thread can hold the list.
struct ForkHandlers {
    ForkHandlers() { pthread_atfork(&holdForFork, &releaseInParent, &releaseInChild); }
} g_forkHandlers;

// Ends the process by `signal` with its default action, which the exit status then tells.
[[noreturn]] void endBy(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// Holds the list for the remover: its lock, or the hold of a fork under way, taken over. An ordinary holder holds it
// only while it makes, renames or removes a file, with the trapped signals held back: it is waited for.
void holdForRemover() {
    for (;;) {
        if (pthread_mutex_trylock(&g_state.lock) == 0) return;
        int held = kHeldForFork;
        if (g_state.forkHold.compare_exchange_strong(held, kTakenOverByRemover)) return;
        const struct timespec moment = {0, 1000000};
        nanosleep(&moment, nullptr);
    }
}

// The remover: a thread of its own that waits for the trapped signals (held back in it), so that the removal runs
// as ordinary code, never in a handler. It removes every noted file, names those it cannot remove, and ends the
// process by the signal. It keeps the list held: no file is made, renamed or removed after its walk, and no fork
// starts. It waits for no fork, allocates nothing and writes each line with one call.
extern "C" void* removeOnSignal(void*) {
    int signal = 0;
    while (sigwait(&g_state.trapped, &signal) != 0) {
    }
    holdForRemover();
    static const char kWarning[] = ": warning: ";
    for (const PendingRemoval* r = g_state.newest; r; r = r->next) {
        const int error = removeMadeFile(r->folder, r->name.c_str(), r->device, r->inode);
        if (error == 0) continue;
        const char* reason = errorText(error);
        struct iovec line[] = {{g_state.program, std::strlen(g_state.program)},
                               {const_cast<char*>(kWarning), sizeof kWarning - 1},
                               {const_cast<char*>(r->note.data()), r->note.size()},
                               {const_cast<char*>(reason), std::strlen(reason)},
                               {const_cast<char*>(kLeftBehindAfter), sizeof kLeftBehindAfter - 1},
                               {const_cast<char*>("\n"), 1}};
        (void)!writev(STDERR_FILENO, line, 6);
    }
    endBy(signal);
}

// Passes a trapped signal that came to another thread to the remover, and waits there for the end, so that the
// thread neither goes on nor ends the process before the files are removed. A process with no remover of its own
// (a child made by fork) ends by the signal at once. Only async-signal-safe calls.
extern "C" void passToRemover(int signal) {
    const int saved = errno;
    if (g_state.removerProcess.load() == getpid() && pthread_kill(g_state.remover.load(), signal) == 0) {
        for (;;) pause();
    }
    errno = saved;
    ::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

bool PendingRemoval::inherited() const { return process != getpid(); }

PendingListHeld::PendingListHeld() {
    pthread_sigmask(SIG_BLOCK, &trappedSignals(), &m_before);
    pthread_mutex_lock(&g_state.lock);
}

PendingListHeld::~PendingListHeld() {
    pthread_mutex_unlock(&g_state.lock);
    pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}

void PendingListHeld::note(PendingRemoval* removal) const {
    removal->process = getpid();
    removal->previous = nullptr;
    removal->next = g_state.newest;
    if (g_state.newest) g_state.newest->previous = removal;
    g_state.newest = removal;
}

void PendingListHeld::forget(PendingRemoval* removal) const {
    if (removal->inherited()) return;
    if (removal->previous) removal->previous->next = removal->next;
    else if (g_state.newest == removal) g_state.newest = removal->next;
    if (removal->next && removal->next->previous == removal) removal->next->previous = removal->previous;
    removal->previous = removal->next = nullptr;
}

Found findMadeFile(int folder, const char* name, dev_t device, ino_t inode, int* error) {
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing there is no file of ours; a folder that can no longer be searched hides whether it is (EACCES).
        if (errno == ENOENT) return Found::Another;
        *error = errno;
        return Found::Unchecked;
    }
    return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode ? Found::TheFile : Found::Another;
}

int removeMadeFile(int folder, const char* name, dev_t device, ino_t inode) {
    int error = 0;
    switch (findMadeFile(folder, name, device, inode, &error)) {
    case Found::Another: return 0;
    case Found::Unchecked: return error;
    case Found::TheFile: break;
    }
    return unlinkat(folder, name, 0) == 0 || errno == ENOENT ? 0 : errno;
}

std::string leftBehind(const std::string& path, int error) {
    return leftBehindBefore(path) + errorText(error) + kLeftBehindAfter;
}

std::string leftBehindNote(const std::string& path) { return leftBehindBefore(path); }

bool noRemover() { return g_state.removerMissing.load(); }

void removeNotedOnSignal(const char* program) {
    const pid_t asker = g_state.askedBy.exchange(getpid());
    if (asker == getpid()) return;
    if (asker != 0) {
        // A process made by a fork that ran no fork handlers (a raw clone): its lock may have been held by a
        // thread it does not have.
        startOwnList();
        g_state.askedBy.store(getpid());
        pthread_mutex_init(&g_state.lock, nullptr);
    }
    std::snprintf(g_state.program, sizeof g_state.program, "%s", program);
    // A signal ignored at start stays ignored, as shells and coreutils leave it: `nohup` and a background job
    // of a script rely on that.
    sigemptyset(&g_state.trapped);
    for (int signal : kTrappedSignals) {
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) &&
            before.sa_handler == SIG_IGN)
            continue;
        sigaddset(&g_state.trapped, signal);
    }
    // A file grown past the size limit fails its write (EFBIG) rather than ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    if (sigisemptyset(&g_state.trapped)) return;
    // The remover is born with the signals held back, for sigwait; the caller's threads are left as they were
    // (held back, the signals would be held in every program they start, too).
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &g_state.trapped, &before);
    pthread_attr_t attributes;
    pthread_t remover;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&remover, &attributes, &removeOnSignal, nullptr) == 0;
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        g_state.removerMissing.store(true);
        return;
    }
    g_state.remover.store(remover);
    g_state.removerProcess.store(getpid());
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &passToRemover;
    // A thread waiting in the handler holds the others back too.
    action.sa_mask = g_state.trapped;
    for (int signal : kTrappedSignals)
        if (sigismember(&g_state.trapped, signal)) sigaction(signal, &action, nullptr);
}

} // namespace hostsim
