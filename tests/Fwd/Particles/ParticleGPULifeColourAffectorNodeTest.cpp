/*
 * Checks the life colour table as plain numbers, first through the static BuildTable and then
 * through a node that keeps its own keys. Entry i stands for t = i / 255, and each key adds colour
 * x scale x exp(-|t - position| x falloff). The setters return true and leave the table dirty only
 * when a value really changes; RebuildTableIfDirty then builds it and reports whether it did. A
 * new node starts dirty, so its first call builds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Fwd/Particles/Shading/ParticleGPULifeColourAffectorNode.h"

// The life colour table on the CPU: its values with the document's and the
// engine's defaults, and when it is rebuilt.

namespace Halvenmark::Fwd {
namespace {

using LifeColour = ParticleGPULifeColourAffectorNode;

TEST(ParticleGPULifeColourAffectorNodeTest, TheTableSumsTheFourExponentialKeys)
{
    const float white[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    const float documentFalloffs[4] = {8, 8, 8, 8};
    const float documentScales[4] = {1, 1, 1, 1};
    LifeColour::Table table;
    LifeColour::BuildTable(white, documentFalloffs, documentScales, table);
    // The keys sit at 0, 0.3, 0.6 and 0.9. Entry 0 is exp(0) + exp(-2.4) + exp(-4.8) + exp(-7.2) =
    // 1 + 0.0907 + 0.0082 + 0.0007, about 1.0997; the sum isn't clamped to 1.
    struct Case
    {
        int entry;
        float expected;
    };
    // Above 1 near the keys, dipping between them.
    const Case cases[] = {{0, 1.0997f}, {128, 0.7146f}, {255, 0.4941f}};
    for (const Case& c : cases)
    {
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(table[c.entry][channel], c.expected, 1e-4f) << c.entry << " channel " << channel;
    }

    // The engine's own values when no document drives the node.
    LifeColour node;
    EXPECT_TRUE(node.RebuildTableIfDirty());
    // The first key dominates with its scale of 16: 16 + exp(-0.3 x 6) + exp(-0.6 x 5.7) +
    // exp(-0.9 x 5.2) = 16.2073.
    EXPECT_NEAR(node.GetColourTable()[0][0], 16.2073f, 1e-4f);
    EXPECT_NEAR(node.GetColourTable()[0][3], 16.2073f, 1e-4f);
}

TEST(ParticleGPULifeColourAffectorNodeTest, ColoursWeighChannelByChannel)
{
    const float colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}};
    const float falloffs[4] = {8, 8, 8, 8};
    const float scales[4] = {1, 2, 1, 1};
    LifeColour::Table table;
    LifeColour::BuildTable(colours, falloffs, scales, table);
    const float t = 100.0f / 255.0f;
    EXPECT_NEAR(table[100][0], std::exp(-t * 8.0f), 1e-6f);
    EXPECT_NEAR(table[100][1], std::exp(-std::fabs(t - 0.3f) * 8.0f) * 2.0f, 1e-6f);
    EXPECT_NEAR(table[100][2], std::exp(-std::fabs(t - 0.6f) * 8.0f), 1e-6f);
    // Alpha gathers the first three keys, the second at scale 2; the fourth has zero alpha and
    // adds nothing.
    EXPECT_NEAR(table[100][3],
                std::exp(-t * 8.0f) + 2.0f * std::exp(-std::fabs(t - 0.3f) * 8.0f) +
                    std::exp(-std::fabs(t - 0.6f) * 8.0f),
                1e-6f);
}

TEST(ParticleGPULifeColourAffectorNodeTest, OnlyAKeyThatMovesBeyondTheToleranceRebuilds)
{
    LifeColour node;
    ASSERT_TRUE(node.RebuildTableIfDirty());
    ASSERT_EQ(node.GetTableBuildCount(), 1u);

    // Frames without a change do no table work.
    const float same[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_FALSE(node.SetKeyColour(0, same));
        EXPECT_FALSE(node.RebuildTableIfDirty());
    }
    EXPECT_EQ(node.GetTableBuildCount(), 1u);

    // A step of 0.000005 lies within the tolerance and isn't stored, while the 0.00002 further
    // down lies beyond it.
    const float tiny[4] = {1.0f, 1.000005f, 1.0f, 1.0f};
    EXPECT_FALSE(node.SetKeyColour(1, tiny));
    EXPECT_EQ(node.m_keyColours[1][1], 1.0f);
    EXPECT_FALSE(node.IsTableDirty());

    // One component beyond the tolerance copies all four.
    const float moved[4] = {0.999999f, 1.00002f, 0.5f, 1.0f};
    // The first component moved by only 0.000001, yet it is copied too, so the stored key is
    // exactly the colour passed in.
    EXPECT_TRUE(node.SetKeyColour(1, moved));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(node.m_keyColours[1][c], moved[c]);
    EXPECT_TRUE(node.RebuildTableIfDirty());
    EXPECT_EQ(node.GetTableBuildCount(), 2u);

    // Only the last value differs from the default, 5.20002 against 5.2.
    const float falloffs[4] = {11.0f, 6.0f, 5.7f, 5.20002f};
    EXPECT_TRUE(node.SetKeyFalloffs(falloffs));
    const float scales[4] = {16.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_FALSE(node.SetKeyScales(scales));
    // The keys run from 0 to 3, so index 4 is refused.
    EXPECT_FALSE(node.SetKeyColour(4, moved));
    EXPECT_TRUE(node.RebuildTableIfDirty());
    EXPECT_EQ(node.GetTableBuildCount(), 3u);
}

TEST(ParticleGPULifeColourAffectorNodeTest, WeightFollowsTheTransformEnvelopes)
{
    LifeColour node;
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GT(count, 0);
    EXPECT_EQ(envelopes[count - 1], &node.m_weight);
    EXPECT_EQ(node.GetEnvelope("Weight"), &node.m_weight);
    EXPECT_EQ(node.m_weight.m_currentValue, 1.0f);
    EXPECT_TRUE(node.IsAKindOf(ParticleGPUShadingNode::m_nodeTypeId));
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 653u);
}

} // namespace
} // namespace Halvenmark::Fwd
