// The process's table of turns at files, and what a child made by fork keeps of it (nothing).
#include "vekmath/image/io/file_turns.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>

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

// The turns of the process, under one mutex held only briefly: never across a wait for a turn. A kept descriptor is
// opened and closed under it, so that a fork never copies one the table does not name.
struct TurnTable {
    std::mutex mutex;
    Turn* first = nullptr;
};

// The table's mutex is held across every fork, so that the child finds the table whole; the child then drops every
// turn, which were its parent's threads', and closes its copies of their kept descriptors.
TurnTable& turn_table() {
    static TurnTable table;
    static const bool forks_handled = [] {
        pthread_atfork([] { table.mutex.lock(); }, [] { table.mutex.unlock(); },
                       [] {
                           for (Turn* turn = table.first; turn;) {
                               Turn* const next = turn->next;
                               if (turn->kept >= 0) ::close(turn->kept);
                               delete turn;
                               turn = next;
                           }
                           table.first = nullptr;
                           table.mutex.unlock();
                       });
        return true;
    }();
    (void)forks_handled;
    return table;
}

// Waits while `word` holds `seen`, as F_OFD_SETLKW waits: a signal ends the wait with EINTR unless its handler was
// installed with SA_RESTART. 0, or -1 with errno (EAGAIN when the word had changed already).
int wait_while(std::atomic<uint32_t>* word, uint32_t seen) {
    return int(syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0));
}

void wake_all(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Takes `turn` out of the table and frees it once nobody holds or waits for it. Under the table's mutex.
void drop_if_unused(TurnTable& table, Turn* turn) {
    if (turn->taken || turn->waiting) return;
    for (Turn** at = &table.first; *at; at = &(*at)->next)
        if (*at == turn) {
            *at = turn->next;
            break;
        }
    delete turn;
}

} // namespace

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word");

FileTurn::FileTurn(dev_t device, ino_t inode) {
    TurnTable& table = turn_table();
    std::unique_lock<std::mutex> guard(table.mutex);
    Turn* turn = table.first;
    while (turn && !(turn->device == device && turn->inode == inode)) turn = turn->next;
    if (!turn) {
        turn = new Turn;
        turn->device = device;
        turn->inode = inode;
        turn->next = table.first;
        table.first = turn;
    }
    ++turn->waiting;
    while (turn->taken) {
        const uint32_t seen = turn->handed.load();
        guard.unlock();
        const bool ended = wait_while(&turn->handed, seen) != 0 && errno == EINTR;
        guard.lock();
        if (ended) {
            --turn->waiting;
            drop_if_unused(table, turn);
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
    const std::lock_guard<std::mutex> guard(turn_table().mutex);
    if (turn_->kept >= 0) return -1;
    turn_->kept = open(context);
    return turn_->kept;
}

FileTurn::~FileTurn() {
    if (!turn_) return;
    const int saved = errno;
    TurnTable& table = turn_table();
    const std::lock_guard<std::mutex> guard(table.mutex);
    if (turn_->kept >= 0) ::close(turn_->kept);
    turn_->taken = false;
    turn_->kept = -1;
    if (turn_->waiting) {
        turn_->handed.fetch_add(1);
        wake_all(&turn_->handed);
    }
    drop_if_unused(table, turn_);
    errno = saved;
}

} // namespace vek_io
