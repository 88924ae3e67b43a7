#pragma once

#include <cstdint>
#include <functional>

#include "Core/System/PerformanceClock.h"

namespace Halvenmark::FXApplication {

// Holds the main loop to the display's refresh where the window system does
// not. On SDL's off-screen driver, and on virtual displays without a
// vertical blank, a present returns at once and the loop would otherwise
// redraw as fast as the processors allow. Each call waits out what is left
// of the frame period since the previous frame's deadline; where the present
// already waited for the blank, nothing is left and nothing is waited.
class FramePacer
{
public:
    // Waits the given number of seconds.
    using Sleeper = std::function<void(double seconds)>;
    // The refresh assumed when the display does not state its own.
    static constexpr int32_t kDefaultRefreshRate = 60;

    explicit FramePacer(const Core::PerformanceClock& clock = Core::PerformanceClock::GetDefault());

    void SetClock(const Core::PerformanceClock& clock) { m_clock = &clock; }
    // The thread's own sleep unless set.
    void SetSleeper(Sleeper sleeper);

    // The frame period of `blanks` refreshes of a display of `refreshRate`
    // hertz (the default rate for 0 or less); 0 for no blanks.
    static double Period(int32_t blanks, int32_t refreshRate);

    // Ends one frame: waits until the frame's deadline, a period after the
    // previous one. A period of 0 or less waits for nothing and starts the
    // schedule afresh. A loop that fell more than a period behind starts
    // afresh too, rather than rushing frames to catch up. Answers the
    // seconds asked of the sleeper.
    double Pace(double period);

private:
    const Core::PerformanceClock* m_clock;
    Sleeper m_sleeper;
    bool m_scheduled = false;
    int64_t m_deadline = 0;
};

} // namespace Halvenmark::FXApplication
