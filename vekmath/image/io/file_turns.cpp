// The process's table of turns at files, and what a child made by fork keeps of it (nothing).
#include "vekmath/image/io/file_turns.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "vekmath/image/io/futex_naps.h"
#include "vekmath/image/io/signals_held_back.h"

namespace vek_io {

// One file's turn while a thread holds it or waits for it.
struct Turn {
    dev_t device;
    ino_t inode;
    bool taken = false;
    unsigned waiting = 0;
    int kept = -1;                   // the descriptor the holder keeps (keep_descriptor)
    std::atomic<uint32_t> handed{0}; // counts the turn's ends; waiters sleep on it (futex)
    Turn* next = nullptr;
};

namespace {

// The turns of the process, under one mutex held only briefly: never across a wait for a turn, nor an open. A kept
// descriptor is recorded and closed under it, so that a child made by fork closes every copy it has.
struct TurnTable {
    std::mutex mutex;
    Turn* first = nullptr;
    unsigned forks = 0; // forks made while the table lived, which an opener compares across its open
};

// Constant-initialised (no constructor runs, no guard a fork could find half taken) and never destroyed: ready for
// the first field write of any thread, and for one made while the process exits.
TurnTable g_table;
static_assert(std::is_trivially_destructible_v<TurnTable>, "a table that outlives every static destructor");

// The table's mutex is held across every fork, so that the child finds the table whole; the child then drops every
// turn, which were its parent's threads', and closes its copies of their kept descriptors. Its holders wait for no
// lock but the allocator's, which fork takes only after every handler has run.
void hold_for_fork() { g_table.mutex.lock(); }

void release_in_parent() {
    ++g_table.forks;
    g_table.mutex.unlock();
}

void release_in_child() {
    for (Turn* turn = g_table.first; turn;) {
        Turn* const next = turn->next;
        if (turn->kept >= 0) ::close(turn->kept);
        delete turn;
        turn = next;
    }
    g_table.first = nullptr;
    g_table.mutex.unlock();
}

// Registered as the program starts (as a module carrying the library is loaded), before its own threads can fork:
// so the library's prepare handlers run after those the program registers later, and its parent and child handlers
// before them.
const bool g_turns_held_across_forks = pthread_atfork(&hold_for_fork, &release_in_parent, &release_in_child) == 0;

// Takes `turn` out of the table and frees it once nobody holds or waits for it. Under the table's mutex.
void drop_if_unused(Turn* turn) {
    if (turn->taken || turn->waiting) return;
    for (Turn** at = &g_table.first; *at; at = &(*at)->next)
        if (*at == turn) {
            *at = turn->next;
            break;
        }
    delete turn;
}

// How many times a kept descriptor is opened again because a fork came during its open; then it is kept as it is.
constexpr int kOpensAmidForks = 4;

} // namespace

FileTurn::FileTurn(dev_t device, ino_t inode, SignalsHeldBack& signals) {
    std::unique_lock<std::mutex> guard(g_table.mutex);
    Turn* turn = g_table.first;
    while (turn && !(turn->device == device && turn->inode == inode)) turn = turn->next;
    if (!turn) {
        turn = new Turn;
        turn->device = device;
        turn->inode = inode;
        turn->next = g_table.first;
        g_table.first = turn;
    }
    ++turn->waiting;
    // Signals stay held back across the wait, which naps and looks at them after each nap: one whose handler ends a
    // wait, come at any moment of it, the last nap's too, ends it once that handler runs here; the handlers of
    // others run between naps.
    while (turn->taken) {
        const uint32_t seen = turn->handed.load();
        guard.unlock();
        nap_while(&turn->handed, seen);
        const bool ended = signals.ended_a_wait();
        guard.lock();
        if (ended) {
            --turn->waiting;
            drop_if_unused(turn);
            interrupted_ = true;
            errno = EINTR;
            return;
        }
    }
    --turn->waiting;
    turn->taken = true;
    turn_ = turn;
}

int FileTurn::keep(int (*open)(void*), void* context) {
    if (!turn_) return -1;
    for (int opens = 1;; ++opens) {
        unsigned forks_before;
        {
            const std::lock_guard<std::mutex> guard(g_table.mutex);
            if (turn_->kept >= 0) return -1;
            forks_before = g_table.forks;
        }
        const int fd = open(context);
        {
            const std::lock_guard<std::mutex> guard(g_table.mutex);
            if (fd < 0 || g_table.forks == forks_before || opens == kOpensAmidForks) {
                turn_->kept = fd;
                return fd;
            }
        }
        // A child forked during the open may hold a copy the table did not name: this description is given up
        // before any lock is held through it, and a new one opened.
        ::close(fd);
    }
}

FileTurn::~FileTurn() {
    if (!turn_) return;
    const int saved = errno;
    const std::lock_guard<std::mutex> guard(g_table.mutex);
    // Closed under the mutex, so that no fork copies it unnamed. The write has closed its own copies of the file by
    // now, which flushed what it wrote: this close has nothing left to wait for.
    if (turn_->kept >= 0) ::close(turn_->kept);
    turn_->taken = false;
    turn_->kept = -1;
    if (turn_->waiting) {
        turn_->handed.fetch_add(1);
        wake_all(&turn_->handed);
    }
    drop_if_unused(turn_);
    errno = saved;
}

} // namespace vek_io
