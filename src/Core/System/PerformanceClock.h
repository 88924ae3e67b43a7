#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// A high-resolution tick counter. Timers read time through this interface so
// that tests can drive them with exact tick values.
class PerformanceClock
{
public:
    virtual ~PerformanceClock() = default;

    // Ticks since an arbitrary fixed point; never decreases.
    virtual int64_t GetCounter() const = 0;
    // Ticks per second.
    virtual int64_t GetFrequency() const = 0;

    // The process clock, on the system's monotonic time.
    static const PerformanceClock& GetDefault();
};

} // namespace Halvenmark::Core
