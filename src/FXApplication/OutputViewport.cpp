/*
 * Works out rectangles and positions from plain numbers, without touching a window or device.
 * ComputeOutputViewport gets its ratio from GetAspectRatio and returns edges, not sizes; the other
 * two functions place the window and pick a display from desktop rectangles.
 */
#include "FXApplication/OutputViewport.h"

#include <algorithm>

#include "FXApplication/LaunchSettings.h"

namespace Halvenmark::FXApplication {

void GetAspectRatio(int32_t aspectMode, int32_t projectWidth, int32_t projectHeight, int32_t& widthPart,
                    int32_t& heightPart)
{
    // The aspect mode is the index, so the order of the rows is fixed: mode 1 is 16:9 and mode 11
    // is 1:1.
    static constexpr int32_t kRatios[][2] = {{16, 12}, {16, 9}, {16, 8}, {16, 6}, {16, 4}, {32, 9},
                                             {9, 16},  {9, 32}, {32, 8}, {8, 16}, {8, 32}, {1, 1}};
    if (aspectMode >= 0 && aspectMode < int32_t(std::size(kRatios)))
    {
        widthPart = kRatios[aspectMode][0];
        heightPart = kRatios[aspectMode][1];
    }
    else if (aspectMode == 12 && projectWidth > 0 && projectHeight > 0)
    {
        widthPart = projectWidth;
        heightPart = projectHeight;
    }
    else
    {
        widthPart = 16;
        heightPart = 9;
    }
}

Platform::Rect ComputeOutputViewport(const LaunchSettings& launch, int32_t outputWidth, int32_t outputHeight,
                                     int32_t projectWidth, int32_t projectHeight)
{
    const int64_t w = outputWidth;
    const int64_t h = outputHeight;
    // Tested before the fixed viewport, which therefore has no effect once keep-aspect is off.
    if (!launch.m_keepAspect || w <= 0 || h <= 0)
        return Platform::Rect{0, 0, outputWidth, outputHeight};
    if (launch.m_fixedViewport)
        return Platform::Rect{0, 0, std::min(launch.m_fixedViewportWidth, outputWidth),
                              std::min(launch.m_fixedViewportHeight, outputHeight)};
    int32_t a = 16, b = 9;
    GetAspectRatio(launch.m_aspectMode, projectWidth, projectHeight, a, b);
    // 64-bit products: a project's own ratio may be thousands to thousands.
    const int64_t fitHeight = w * b / a;
    // Full width is tried first. For 16:9 on 1280 x 1024 the height is 720, leaving bars of 152
    // above and below.
    if (fitHeight <= h)
    {
        const int64_t top = (h - fitHeight) / 2;
        return Platform::Rect{0, int32_t(top), outputWidth, int32_t(top + fitHeight)};
    }
    // Full width would be too tall, so the height is filled instead: 16:9 on 2560 x 1080 becomes
    // 1920 wide, from 320 to 2240.
    const int64_t fitWidth = a * h / b;
    const int64_t left = (w - fitWidth) / 2;
    return Platform::Rect{int32_t(left), 0, int32_t(left + fitWidth), outputHeight};
}

void ComputeWindowPosition(const LaunchSettings& launch, int32_t& x, int32_t& y)
{
    x = 0;
    y = 0;
    const Platform::Rect& display = launch.m_displayRect;
    if (!launch.m_windowed || display.Width() <= 0)
        return;
    // Signed halving, clamped: a window wider or taller than the display
    // starts at the display's edge instead of far off to one side.
    x = display.left + std::max(0, (display.Width() - launch.m_width) / 2);
    y = display.top + std::max(0, (display.Height() - launch.m_height) / 2);
}

int32_t FindPrimaryDisplay(const std::vector<Platform::Rect>& displays)
{
    for (size_t i = 0; i < displays.size(); ++i)
    {
        const Platform::Rect& d = displays[i];
        // Right and bottom edges are exclusive, so of two displays spanning -1920..0 and 0..1920
        // only the second holds the point.
        if (d.left <= 0 && 0 < d.right && d.top <= 0 && 0 < d.bottom)
            return int32_t(i);
    }
    return displays.empty() ? -1 : 0;
}

} // namespace Halvenmark::FXApplication
