// The output viewport of each aspect rule and the output window's placement.
#include <gtest/gtest.h>

#include "FXApplication/LaunchSettings.h"
#include "FXApplication/OutputViewport.h"

namespace Halvenmark::FXApplication {
namespace {

TEST(OutputViewportTest, LetterboxesPillarboxesOrCropsByTheRule)
{
    // Rows are aggregate-initialised by position, so a field moved or inserted here silently
    // shifts the values in every row below.
    struct Case
    {
        const char* name;
        int32_t aspectMode;
        bool fixed;
        int32_t fixedWidth, fixedHeight;
        bool keepAspect;
        int32_t outputWidth, outputHeight;
        int32_t projectWidth, projectHeight;
        // Edges rather than a size: right minus left is the width, so {0, 60, 1920, 1140} is 1920
        // by 1080.
        Platform::Rect expected;
    };
    // Bars split the leftover space evenly: 16:9 in 1920x1200 is 1080 high, leaving 120, so top is
    // 60. Odd leftovers round down: 9:16 at height 1080 is 607.5 wide, cut to 607, and (1920 -
    // 607) / 2 gives left 656 and right 1263. A fixed viewport sits at the origin instead of being
    // centred.
    const Case cases[] = {
        {"16:9 on 16:10 letterboxes", 1, false, 0, 0, true, 1920, 1200, 1920, 1080, {0, 60, 1920, 1140}},
        {"16:12 on 16:9 pillarboxes", 0, false, 0, 0, true, 1920, 1080, 1920, 1080, {240, 0, 1680, 1080}},
        {"project ratio 1:1", 12, false, 0, 0, true, 1920, 1080, 1000, 1000, {420, 0, 1500, 1080}},
        {"fixed fits", 1, true, 1280, 720, true, 1920, 1080, 1920, 1080, {0, 0, 1280, 720}},
        {"fixed clipped to output", 1, true, 1280, 720, true, 1024, 600, 1920, 1080, {0, 0, 1024, 600}},
        {"without keep-aspect all", 0, false, 0, 0, false, 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {"unknown mode is 16:9", 99, false, 0, 0, true, 1920, 1200, 1920, 1080, {0, 60, 1920, 1140}},
        {"portrait 9:16", 6, false, 0, 0, true, 1920, 1080, 1920, 1080, {656, 0, 1263, 1080}},
        // A project ratio of thousands to thousands must not overflow.
        {"large project ratio", 12, false, 0, 0, true, 7680, 4320, 100000, 100000, {1680, 0, 6000, 4320}},
    };
    for (const Case& c : cases)
    {
        // The expectations below share their source lines across all rows, so only this trace
        // tells which row failed.
        SCOPED_TRACE(c.name);
        LaunchSettings launch;
        launch.m_aspectMode = c.aspectMode;
        launch.m_fixedViewport = c.fixed;
        launch.m_fixedViewportWidth = c.fixedWidth;
        launch.m_fixedViewportHeight = c.fixedHeight;
        launch.m_keepAspect = c.keepAspect;
        const Platform::Rect r =
            ComputeOutputViewport(launch, c.outputWidth, c.outputHeight, c.projectWidth, c.projectHeight);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(OutputViewportTest, WindowIsCentredOnItsDisplayAndNeverLeavesIt)
{
    struct Case
    {
        const char* name;
        bool windowed;
        Platform::Rect display;
        int32_t width, height;
        int32_t x, y;
    };
    // Centring adds half the spare space to the display's own corner: 1920 + (1920 - 640) / 2 =
    // 2560. For the oversized window that sum would be 1600, on the neighbouring display, so the
    // display's left and top edges are the lower limit.
    const Case cases[] = {
        {"centred on the second display", true, {1920, 0, 3840, 1080}, 640, 480, 2560, 300},
        {"fullscreen at the origin", false, {1920, 0, 3840, 1080}, 640, 480, 0, 0},
        {"no display chosen", true, {0, 0, 0, 0}, 640, 480, 0, 0},
        {"larger than its display", true, {1920, 0, 3840, 1080}, 2560, 1440, 1920, 0},
        {"display left of the primary", true, {-1280, 0, 0, 1024}, 640, 480, -960, 272},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LaunchSettings launch;
        launch.m_windowed = c.windowed;
        launch.m_displayRect = c.display;
        launch.m_width = c.width;
        launch.m_height = c.height;
        // No row expects -1, so a position left unwritten fails even where the answer is 0.
        int32_t x = -1, y = -1;
        ComputeWindowPosition(launch, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(OutputViewportTest, ThePrimaryDisplayIsTheOneAtTheDesktopOrigin)
{
    using Platform::Rect;
    struct Case
    {
        const char* name;
        std::vector<Rect> displays;
        // An index into displays; -1 is expected only for an empty list.
        int32_t primary;
    };
    // Right and bottom edges are exclusive, so a display ending at (0, 0) doesn't hold the origin.
    // Containment decides, not a corner at zero: the display starting at (-100, -50) is chosen.
    const Case cases[] = {
        {"none", {}, -1},
        {"one", {Rect{0, 0, 1920, 1080}}, 0},
        {"second holds the origin", {Rect{-1280, 0, 0, 1024}, Rect{0, 0, 1920, 1080}}, 1},
        {"origin on the far edge is outside", {Rect{-1920, -1080, 0, 0}, Rect{0, 0, 800, 600}}, 1},
        {"above and left of the origin", {Rect{1920, 0, 3840, 1080}, Rect{-100, -50, 1820, 1030}}, 1},
        {"nobody at the origin: the first", {Rect{10, 10, 800, 600}, Rect{800, 10, 1600, 600}}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPrimaryDisplay(c.displays), c.primary) << c.name;
}

} // namespace
} // namespace Halvenmark::FXApplication
