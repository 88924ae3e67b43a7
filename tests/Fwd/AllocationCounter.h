#pragma once

#include <cstdint>

namespace Halvenmark::Testing {

// Counts the global allocations made while a counter is alive; this test
// executable replaces the global allocation functions to feed it.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    uint64_t GetCount() const;
};

} // namespace Halvenmark::Testing
