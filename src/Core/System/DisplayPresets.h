#pragma once

#include <string>

namespace Halvenmark::Core {

// The choices the setup dialog offers before the render device is opened.
// Every resolution but the first is "<width>x<height>", read with "%dx%d";
// "<Desktop>" stands for the size of the monitor that shows the output.
constexpr int kNumResolutionPresets = 21;
constexpr int kDefaultResolutionPreset = 11; // "1920x1080"
extern const std::string ResolutionPresets[kNumResolutionPresets];

constexpr int kNumAspectPresets = 5;
constexpr int kDefaultAspectPreset = 0; // "4:3"
extern const std::string AspectPresets[kNumAspectPresets];

} // namespace Halvenmark::Core
