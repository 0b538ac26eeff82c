// The list of live fork-held mutexes and the fork handlers that hold them all across a fork.
#include "host/fork_held_mutex.h"

#include <pthread.h>

namespace hostsim {

// Every live ForkHeldMutex; constant-initialised, so that those made by static constructors find it.
struct LiveForkHeldMutexes {
    static std::mutex lock;
    static ForkHeldMutex* first;

    static void holdAll() {
        lock.lock();
        for (ForkHeldMutex* m = first; m; m = m->m_next) m->lock();
    }
    static void releaseAll() {
        for (ForkHeldMutex* m = first; m; m = m->m_next) m->unlock();
        lock.unlock();
    }
};

std::mutex LiveForkHeldMutexes::lock;
ForkHeldMutex* LiveForkHeldMutexes::first = nullptr;

namespace {
// Registered as the program starts, before any thread can hold one.
const bool g_heldAcrossForks =
    pthread_atfork(&LiveForkHeldMutexes::holdAll, &LiveForkHeldMutexes::releaseAll,
                   &LiveForkHeldMutexes::releaseAll) == 0;
} // namespace

ForkHeldMutex::ForkHeldMutex() {
    const std::lock_guard<std::mutex> hold(LiveForkHeldMutexes::lock);
    m_next = LiveForkHeldMutexes::first;
    if (m_next) m_next->m_previous = this;
    LiveForkHeldMutexes::first = this;
}

ForkHeldMutex::~ForkHeldMutex() {
    const std::lock_guard<std::mutex> hold(LiveForkHeldMutexes::lock);
    if (m_previous) m_previous->m_next = m_next;
    else LiveForkHeldMutexes::first = m_next;
    if (m_next) m_next->m_previous = m_previous;
}

} // namespace hostsim
