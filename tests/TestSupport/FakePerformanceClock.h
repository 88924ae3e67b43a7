#pragma once

#include <cstdint>

#include "Core/System/PerformanceClock.h"

namespace Halvenmark::TestSupport {

// A clock that moves only when the test says so, for exact frame times.
class FakePerformanceClock final : public Core::PerformanceClock
{
public:
    explicit FakePerformanceClock(int64_t frequency) : m_frequency(frequency) {}

    int64_t GetCounter() const override { return m_counter; }
    int64_t GetFrequency() const override { return m_frequency; }

    void Advance(int64_t ticks) { m_counter += ticks; }
    void SetFrequency(int64_t frequency) { m_frequency = frequency; }

private:
    int64_t m_counter = 1000000; // not zero, so a missed start tick shows
    int64_t m_frequency;
};

} // namespace Halvenmark::TestSupport
