// The fault countdown: a write run again and again on the same file, with the first fault of one kind armed, then
// the second, and so on, until a run the fault did not strike: every place along the write where that kind of fault
// can come is tried once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tests/vekmath/io/io_test_support.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"
#include "vekmath/image/io/read_failure.h"

namespace io_test {

// A kind of fault: armed for the n-th call of its kind from now (1 = the next), and turned off after the write, which
// says whether it struck (given what the write returned, for a switch that cannot tell).
struct FaultKind {
    std::function<void(int64_t n)> arm;
    std::function<bool(int written)> disarm;
};

// How a countdown ended: the last run's result, and how many runs were refused.
struct CountdownEnd {
    int written = 0;
    int refused = 0;
    int64_t runs = 0;
};

// Runs `write` with the n-th fault of `fault` armed for n = 1, 2, ... (below `most`), the file at `path` holding
// `before` and the trace flushed before each run, until a run the fault did not strike. A refused run must leave the
// file as it was and register why, and `refused(n)` checks the rest; a run that wrote must leave `after`.
inline CountdownEnd count_down_faults(const FaultKind& fault, const std::string& path, const Bytes& before,
                                      const Bytes& after, const std::function<int()>& write,
                                      const std::function<void(int64_t n)>& refused = {}, int64_t most = 100) {
    CountdownEnd end;
    for (int64_t n = 1; n < most; ++n) {
        SCOPED_TRACE("the fault at call " + std::to_string(n));
        write_bytes(path, before);
        vek_err_flush_trace();
        fault.arm(n);
        end.written = write();
        const bool struck = fault.disarm(end.written);
        ++end.runs;
        if (end.written) {
            EXPECT_EQ(read_bytes(path), after);
        } else {
            ++end.refused;
            EXPECT_TRUE(struck) << "refused with no fault";
            EXPECT_EQ(read_bytes(path), before);
            EXPECT_GT(vek_err_get_error_count(), 0) << "refused without a word";
            if (refused) refused(n);
        }
        if (!struck) break;
    }
    return end;
}

// The library's allocations (vek_alloc) failing from the n-th on. The switch cannot tell whether one failed: a run
// that wrote is taken to have met none it could not do without, and ends the countdown.
inline FaultKind failing_allocations() {
    return {[](int64_t n) { vek_detail::set_allocation_failure(n, true); },
            [](int written) {
                vek_detail::set_allocation_failure(0);
                return written == 0;
            }};
}

// The n-th positioned read of the file failing with `error`.
inline FaultKind failing_reads(int error) {
    return {[error](int64_t n) { vek_detail::set_read_failure(n, error); },
            [](int) { return vek_detail::set_read_failure(0, 0) == 0; }};
}

} // namespace io_test
