// Error-trace capture shared by the tests: trace mode for a scope, and the trace read back as plain records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace vek_test {

// Keeps registrations on the trace instead of printing them, for the life of the object; an injected
// allocation failure never outlives it either.
struct TraceOn {
    TraceOn() {
        vek_err_flush_trace();
        vek_err_set_trace(1);
    }
    ~TraceOn() {
        vek_detail::set_allocation_failure(0);
        vek_err_set_trace(0);
    }
    TraceOn(const TraceOn&) = delete;
    TraceOn& operator=(const TraceOn&) = delete;
};

struct TraceEntry {
    std::string name;
    int code = 0;
    std::string file;
    std::string message;
    int number = 0;
};

// The trace, newest first.
inline std::vector<TraceEntry> trace() {
    std::vector<TraceEntry> entries;
    for (int n = 1, count = vek_err_get_error_count(); n <= count; ++n) {
        const char* name = nullptr;
        const char* file = nullptr;
        const char* message = nullptr;
        TraceEntry entry;
        EXPECT_EQ(vek_err_get_error(n, &name, &entry.code, &file, nullptr, &message, &entry.number), 0)
            << "record " << n;
        entry.name = name ? name : "";
        entry.file = file ? file : "";
        entry.message = message ? message : "";
        entries.push_back(entry);
    }
    return entries;
}

// The n-th entry from the newest (1 is the newest); asking past the end fails the test and gives an empty one.
inline TraceEntry trace_entry(int n) {
    const std::vector<TraceEntry> entries = trace();
    if (n >= 1 && size_t(n) <= entries.size()) return entries[size_t(n) - 1];
    ADD_FAILURE() << "no record " << n << " on a trace of " << entries.size();
    return TraceEntry{};
}

// The number of entries on the trace.
inline int trace_count() { return vek_err_get_error_count(); }

} // namespace vek_test
