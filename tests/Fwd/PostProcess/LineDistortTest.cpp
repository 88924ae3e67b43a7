/*
 * Checks what needs no device: the sizes computed from an image's dimensions, the order of the
 * node's envelopes and the topology of its line geometry. The size functions are called without a
 * node; the rest is read from a freshly constructed one.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/PostProcess/Distortion/LineDistortPostProcess.h"
#include "Fwd/Render/BaseGeometry.h"

// The line distortion's CPU side: buffer and dispatch sizes and envelopes.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::LineDistortTests {
namespace {

TEST(LineDistortTest, BufferAndGroupsCoverTheWholeCells)
{
    struct Case
    {
        uint32_t width, height, records, groupsX, groupsY;
    };
    // Capacity counts whole 4-pixel cells, groups count whole 32-pixel blocks: 72 x 40 gives 18 x
    // 10 = 180 records but 2 x 1 groups. Sides below 32 give no group, and a side below 4 leaves
    // no record.
    const Case cases[] = {
        {1920, 1080, 129600, 60, 33}, {72, 40, 180, 2, 1}, {31, 31, 49, 0, 0}, {3, 100, 0, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(LineDistortPostProcess::RecordCapacity(c.width, c.height), c.records);
        EXPECT_EQ(LineDistortPostProcess::GroupCounts(c.width, c.height), (std::array<uint32_t, 2>{c.groupsX, c.groupsY}));
    }
}

TEST(LineDistortTest, EnvelopesEndWithTheUnnamedLineWidth)
{
    LineDistortPostProcess lines;
    Core::Envelope* envelopes[12] = {};
    const std::vector<std::string> names = {"Active",     "Blend Amount",     "Amount", "Rotation", "Threshold",
                                            "Sparseness", "Line Wave Amount", ""};
    // Must stop the test on a mismatch, since the loop dereferences slots that start out null.
    ASSERT_EQ(lines.GetEnvelopes(envelopes, 12), int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(envelopes[i]->m_name, names[i]);
    EXPECT_EQ(envelopes[7], &lines.m_lineWidth);
    ASSERT_NE(lines.GetLineGeometry(), nullptr);
    EXPECT_EQ(lines.GetLineGeometry()->m_topology, LineDistortPostProcess::kPointListTopology);
}

} // namespace
} // namespace Halvenmark::Fwd::LineDistortTests
