// A mutex that survives a fork made by another thread: the forking thread holds every one of them across the fork.
#pragma once

#include <mutex>

namespace hostsim {

// A std::mutex that the thread calling fork holds across the fork, with every other one alive, so that a child made
// by fork finds each free and what it guards whole, whichever thread of the parent held it. Hold one only around
// code that takes no other lock: the forking thread takes them all, one after another.
class ForkHeldMutex : public std::mutex {
public:
    ForkHeldMutex();
    ~ForkHeldMutex();
    ForkHeldMutex(const ForkHeldMutex&) = delete;
    ForkHeldMutex& operator=(const ForkHeldMutex&) = delete;

private:
    friend struct LiveForkHeldMutexes;
    ForkHeldMutex* m_previous = nullptr; // the list of live ones, under its own lock
    ForkHeldMutex* m_next = nullptr;
};

} // namespace hostsim
