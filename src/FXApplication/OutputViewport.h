#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::FXApplication {

struct LaunchSettings;

// The width and height parts of an aspect mode; mode 12 is the project's own
// output size, unknown modes are 16:9.
void GetAspectRatio(int32_t aspectMode, int32_t projectWidth, int32_t projectHeight, int32_t& widthPart,
                    int32_t& heightPart);

// The part of a device output of W x H that the frame shows: all of it
// without keep-aspect, the top-left fixed-size part with the fixed viewport,
// otherwise the largest centred rectangle of the aspect mode's ratio.
Platform::Rect ComputeOutputViewport(const LaunchSettings& launch, int32_t outputWidth, int32_t outputHeight,
                                     int32_t projectWidth, int32_t projectHeight);

// Where the output window opens: centred on the chosen display when windowed
// and a display was chosen, else at the origin. A window larger than its
// display keeps its top-left corner on the display.
void ComputeWindowPosition(const LaunchSettings& launch, int32_t& x, int32_t& y);

// Of the displays' desktop rectangles, the index of the one that holds the
// point (0, 0), which is the primary display; when none holds it the first
// display stands for it; -1 without displays.
int32_t FindPrimaryDisplay(const std::vector<Platform::Rect>& displays);

} // namespace Halvenmark::FXApplication
