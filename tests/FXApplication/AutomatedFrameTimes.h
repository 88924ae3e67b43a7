// When each frame of an automated run shows: the player steps the run's time
// by a thirtieth of a second before it renders each frame, so frame n shows
// (n + 1) / 30 s and no frame shows 0 s itself.
#pragma once

namespace Halvenmark::FXApplication::Testing {

inline constexpr double kFrameStepSeconds = 1.0 / 30.0;

inline double SecondsOfFrame(int frame)
{
    return (frame + 1) * kFrameStepSeconds;
}

} // namespace Halvenmark::FXApplication::Testing
