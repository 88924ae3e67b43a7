/*
 * Pins the resolution and aspect preset tables: their sizes, order and default entries, and the
 * width-by-height form of the resolutions after entry 0.
 */
#include "Core/System/DisplayPresets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

namespace Halvenmark::Core {
namespace {

TEST(DisplayPresetsTest, ListsHaveTheirEntriesInOrder)
{
    ASSERT_EQ(std::size(ResolutionPresets), 21u);
    ASSERT_EQ(std::size(AspectPresets), 5u);
    EXPECT_EQ(ResolutionPresets[0], "<Desktop>");
    EXPECT_EQ(ResolutionPresets[kDefaultResolutionPreset], "1920x1080");
    EXPECT_EQ(ResolutionPresets[20], "720x1280");
    const char* aspects[] = {"4:3", "16:9", "16:10", "5:4", "2x4:3"};
    for (int i = 0; i < kNumAspectPresets; ++i)
        EXPECT_EQ(AspectPresets[i], aspects[i]);
    EXPECT_EQ(AspectPresets[kDefaultAspectPreset], "4:3");
}

TEST(DisplayPresetsTest, EveryResolutionButDesktopReadsAsWidthAndHeight)
{
    // Starts at 1 because entry 0 is "<Desktop>", which has no size to parse.
    for (int i = 1; i < kNumResolutionPresets; ++i)
    {
        int width = 0;
        int height = 0;
        char rest = 0;
        // The trailing %c catches leftover text: "1920x1080" fills two fields and returns 2, while
        // "1920x1080i" would return 3.
        EXPECT_EQ(std::sscanf(ResolutionPresets[i].c_str(), "%dx%d%c", &width, &height, &rest), 2)
            << ResolutionPresets[i];
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
    }
}

} // namespace
} // namespace Halvenmark::Core
