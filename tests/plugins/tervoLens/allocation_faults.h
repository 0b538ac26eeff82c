// Allocation faults for the effect's tests: this program's global operator new and its malloc, calloc and
// realloc count the allocations asked for by code inside chosen shared objects (the effect module, Qt) and can
// refuse one of them, so that a test can fail each allocation of a render in turn.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace effect_test {

// False under a sanitizer whose allocator the counting cannot hand its requests to (thread, memory).
bool allocationFaultsAvailable();

// While alive, counts the allocations whose caller lies in a loaded object whose path contains one of
// `objects`, and refuses the `failing`th of them (1-based; 0 refuses none). Allocations by anything else, the
// host and the C++ runtime among them, pass. One at a time, on the thread that renders.
class AllocationFaults {
public:
    AllocationFaults(std::initializer_list<const char*> objects, int64_t failing);
    ~AllocationFaults();
    AllocationFaults(const AllocationFaults&) = delete;
    AllocationFaults& operator=(const AllocationFaults&) = delete;

    int64_t counted() const;
    bool refused() const;
};

} // namespace effect_test
