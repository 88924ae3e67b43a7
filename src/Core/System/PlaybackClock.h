#pragma once

#include "Core/System/SmoothedTimer.h"

namespace Halvenmark::Core {

// The document player's time source: the smoothed frame clock under the name
// the player and its hosts use. Start(reset), Update, IsRunning, Toggle,
// GetDelta and the latency field are all the player relies on.
class PlaybackClock : public SmoothedTimer
{
public:
    explicit PlaybackClock(const PerformanceClock& clock = PerformanceClock::GetDefault()) : SmoothedTimer(clock) {}
};

} // namespace Halvenmark::Core
