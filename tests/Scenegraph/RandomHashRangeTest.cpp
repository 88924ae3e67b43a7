/*
 * Checks that the Scenegraph function returns exactly what its Core namesake returns for four
 * combinations of seed and range, among them an empty range at 2 and the largest 32-bit seed.
 */
#include "Scenegraph/Graph/RandomHashRange.h"

#include "Core/Math/Random.h"

#include <gtest/gtest.h>

namespace Halvenmark::Scenegraph {
namespace {

TEST(RandomHashRangeTest, NodeGraphNameGivesTheEngineHashRange)
{
    struct Case
    {
        uint32_t seed;
        float min, max;
    };
    const Case cases[] = {{5, 0.0f, 1.0f}, {5, -3.0f, 5.0f}, {0, 2.0f, 2.0f}, {0xFFFFFFFFu, -1.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(RandomHashRange(c.seed, c.min, c.max), Core::RandomHashRange(c.seed, c.min, c.max));
}

} // namespace
} // namespace Halvenmark::Scenegraph
