#include <gtest/gtest.h>

#include <memory>

#include "Fwd/Particles/EnvelopeKeyTestSupport.h"
#include "Fwd/Particles/Shading/ParticleGPUKeyedColourShadingNode.h"

// The keyed colour table on the CPU: the span it covers and what it
// samples.

namespace Halvenmark::Fwd {
namespace {

using Node = ParticleGPUKeyedColourShadingNode;

using Test::Key;

TEST(ParticleGPUKeyedColourShadingNodeTest, WithoutKeysTheTableIsUniformOverAMillisecond)
{
    Node node;
    EXPECT_EQ(node.GetMaxKeyTime(), 0.0f);
    node.m_red.SetValue(0.25f);
    node.m_blue.SetValue(0.5f);
    node.BakeKeyTable();
    EXPECT_FLOAT_EQ(node.GetMaxKeyTime(), 0.001f);
    for (int i : {0, 511, 1023})
    {
        EXPECT_EQ(node.GetKeyTable()[i][0], 0.25f) << i;
        EXPECT_EQ(node.GetKeyTable()[i][1], 1.0f) << i;
        EXPECT_EQ(node.GetKeyTable()[i][2], 0.5f) << i;
        EXPECT_EQ(node.GetKeyTable()[i][3], 1.0f) << i;
    }
}

TEST(ParticleGPUKeyedColourShadingNodeTest, TheTableSpansTheLatestLastKeyOfTheFourChannels)
{
    Node node;
    // Red from 0 to 1 over 2.5 s, alpha from 1 to 0 over 4 s.
    Key(node.m_red, 0, 0.0f);
    Key(node.m_red, 250, 1.0f);
    Key(node.m_alpha, 0, 1.0f);
    Key(node.m_alpha, 400, 0.0f);
    node.BakeKeyTable();
    EXPECT_FLOAT_EQ(node.GetMaxKeyTime(), 4.0f);
    const Node::Table& table = node.GetKeyTable();
    EXPECT_NEAR(table[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(table[0][3], 1.0f, 1e-6f);
    EXPECT_NEAR(table[1023][0], 1.0f, 1e-6f);
    EXPECT_NEAR(table[1023][3], 0.0f, 1e-6f);
    // Entry i samples i / 1023 x 4 s.
    const float t = 300.0f / 1023.0f * 4.0f;
    EXPECT_NEAR(table[300][0], t / 2.5f, 1e-4f);
    EXPECT_NEAR(table[300][3], 1.0f - t / 4.0f, 1e-4f);
    EXPECT_EQ(table[300][1], 1.0f);
    // The envelopes hold their values at the end of the span.
    EXPECT_NEAR(node.m_alpha.m_currentValue, 0.0f, 1e-6f);
    EXPECT_EQ(node.GetBakeCount(), 1u);
}

TEST(ParticleGPUKeyedColourShadingNodeTest, ChannelEnvelopesFollowTheTransformEnvelopes)
{
    Node node;
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 4);
    EXPECT_EQ(envelopes[count - 4], &node.m_red);
    EXPECT_EQ(envelopes[count - 1], &node.m_alpha);
    EXPECT_EQ(node.GetEnvelope("Blue"), &node.m_blue);
    EXPECT_EQ(node.m_keyTimeMode, 0u);
    EXPECT_EQ(node.m_colourBlendMode, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
