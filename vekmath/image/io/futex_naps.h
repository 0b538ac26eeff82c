// Short sleeps of a thread on a word another thread changes, so that a waiting thread looks at its held-back signals
// between them rather than sleep through one.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek_io {

// The longest a waiting thread sleeps before it looks at its signals again: a signal that ends a wait ends it within
// this. Each nap costs some microseconds of processor time (tens in a virtual machine): 200 a second stay well
// under 1% of a core.
constexpr long kLongestNapNs = 5 * 1000 * 1000;

// Sleeps while `word` holds `seen`, at most kLongestNapNs, or less where the word changes or is woken (wake_all).
// The caller's signals stay as they are: with them held back, none cuts the nap short.
void nap_while(std::atomic<uint32_t>* word, uint32_t seen);

// Wakes every thread napping on `word`.
void wake_all(std::atomic<uint32_t>* word);

} // namespace vek_io
