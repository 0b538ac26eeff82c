// The stand-in host's ledger: what the effect took from the host and gave back, checked at the end of every
// call. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/fork_held_mutex.h"

namespace hostsim {

struct ParamCheckout {
    int32_t index;
    int32_t time;
    int32_t timeStep;
    uint32_t timeScale;
};

struct LedgerTotals {
    int64_t suitesAcquired = 0, suitesReleased = 0;
    int64_t handlesMade = 0, handlesDisposed = 0;
    int64_t paramsCheckedOut = 0, paramsCheckedIn = 0;
    int64_t layerPixelCheckouts = 0, layerPixelReleases = 0;
    int64_t calls = 0;
};

class Ledger {
public:
    void problem(const std::string& text);
    void count(int64_t LedgerTotals::*counter, int64_t amount = 1);
    // Records the checkout while fewer than kKeptCheckouts are kept.
    void checkout(const ParamCheckout& record);
    static constexpr size_t kKeptCheckouts = 1024;

    std::vector<std::string> problems() const;
    LedgerTotals totals() const;
    std::vector<ParamCheckout> checkouts() const;
    // No problem was found, and everything taken was given back.
    bool balanced() const;
    void clear();

private:
    mutable ForkHeldMutex m_mutex;
    std::vector<std::string> m_problems;
    LedgerTotals m_totals;
    std::vector<ParamCheckout> m_checkouts;
};

} // namespace hostsim
