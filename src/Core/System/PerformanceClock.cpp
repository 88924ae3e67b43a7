/*
 * Serves the default clock from std::chrono::steady_clock; two counter readings subtracted and
 * divided by the frequency give seconds.
 */
#include "Core/System/PerformanceClock.h"

#include <chrono>

namespace Halvenmark::Core {

namespace {

class SteadyPerformanceClock final : public PerformanceClock
{
public:
    using Clock = std::chrono::steady_clock;

    int64_t GetCounter() const override
    {
        return int64_t(Clock::now().time_since_epoch().count());
    }

    int64_t GetFrequency() const override
    {
        // With a period of 1/1000000000 second this gives 1000000000.
        return int64_t(Clock::period::den / Clock::period::num);
    }
};

} // namespace

const PerformanceClock& PerformanceClock::GetDefault()
{
    static const SteadyPerformanceClock s_clock;
    return s_clock;
}

} // namespace Halvenmark::Core
