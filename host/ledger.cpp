// The host's ledger.
#include "host/ledger.h"

namespace hostsim {

void Ledger::problem(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_problems.size() < 1000) m_problems.push_back(text);
}

void Ledger::count(int64_t LedgerTotals::*counter, int64_t amount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_totals.*counter += amount;
}

// Only the first checkouts are kept as records (a few frames' worth): memory stays flat however many frames
// a run renders, and the totals count every one.
void Ledger::checkout(const ParamCheckout& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_checkouts.size() < kKeptCheckouts) m_checkouts.push_back(record);
}

std::vector<std::string> Ledger::problems() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_problems;
}

LedgerTotals Ledger::totals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_totals;
}

std::vector<ParamCheckout> Ledger::checkouts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_checkouts;
}

bool Ledger::balanced() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const LedgerTotals& t = m_totals;
    return m_problems.empty() && t.suitesAcquired == t.suitesReleased && t.handlesMade == t.handlesDisposed &&
           t.paramsCheckedOut == t.paramsCheckedIn && t.layerPixelCheckouts == t.layerPixelReleases;
}

void Ledger::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_problems.clear();
    m_totals = LedgerTotals();
    m_checkouts.clear();
}

} // namespace hostsim
