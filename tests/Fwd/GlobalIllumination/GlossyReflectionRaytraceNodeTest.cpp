/*
 * Checks the node's static sampling helpers against worked numbers, then a freshly constructed
 * node's type id, inputs, envelopes and defaults. The helpers are called without a node, so the
 * first three tests share no state and can run in any order.
 */
#include "Fwd/GlobalIllumination/GlossyReflectionRaytraceNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Core/System/NodeInput.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

// The glossy tracer's rules on the CPU: its sample grid, its pass count,
// its object mask, its direction table and what it declares.

namespace Halvenmark::Fwd {
namespace {

// Cell centres sit at (column + 0.5) / sqrt(samples), filled row by row. For i = 5 of 8 the column
// is 5 % 2 = 1 and the row 5 / 2 = 2, giving 1.5 / 2.8284 = 0.5303 and 2.5 / 2.8284 = 0.8839.
TEST(GlossyReflectionRaytraceNodeTest, EightSamplesFormATwoColumnGrid)
{
    const float g = std::sqrt(8.0f);
    EXPECT_NEAR(g, 2.8284271f, 1e-6f);
    // The size is half a cell, 0.5 / 2.8284 = 0.1768, which is also the offset of sample 0.
    const Core::Vector2 size = GlossyReflectionRaytraceNode::SampleGridSize(8);
    EXPECT_NEAR(size.x, 0.1767767f, 1e-6f);
    EXPECT_NEAR(size.y, 0.1767767f, 1e-6f);
    // Two columns (t = 2) and four rows; the last rows lie past 1 in y.
    const float expected[8][2] = {{0.1767767f, 0.1767767f}, {0.5303301f, 0.1767767f}, {0.1767767f, 0.5303301f},
                                  {0.5303301f, 0.5303301f}, {0.1767767f, 0.8838835f}, {0.5303301f, 0.8838835f},
                                  {0.1767767f, 1.2374369f}, {0.5303301f, 1.2374369f}};
    for (uint32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        const Core::Vector2 offset = GlossyReflectionRaytraceNode::SampleGridOffset(i, 8);
        EXPECT_NEAR(offset.x, expected[i][0], 1e-6f);
        EXPECT_NEAR(offset.y, expected[i][1], 1e-6f);
    }
}

TEST(GlossyReflectionRaytraceNodeTest, AFrameTracesAtMost128Passes)
{
    struct Case
    {
        uint32_t samples;
        uint32_t passes;
    };
    // 128 and 129 straddle the cap, so a bound that is off by one fails here.
    const Case cases[] = {{0, 0}, {1, 1}, {8, 8}, {128, 128}, {129, 128}, {200, 128}};
    for (const Case& c : cases)
        EXPECT_EQ(GlossyReflectionRaytraceNode::TracedIterations(c.samples), c.passes) << c.samples;
    // 0 samples: no grid, and nothing divides by zero.
    EXPECT_EQ(GlossyReflectionRaytraceNode::SampleGridSize(0).x, 0.0f);
    EXPECT_EQ(GlossyReflectionRaytraceNode::SampleGridOffset(0, 0).y, 0.0f);
}

// The caller owns the 256 rows of four floats and the function fills them. Demanding z strictly
// above 0 keeps every direction off the surface plane as well as out of the lower half.
TEST(GlossyReflectionRaytraceNodeTest, TheDirectionTableHoldsUnitDirectionsAroundPlusZ)
{
    float directions[256][4];
    GlossyReflectionRaytraceNode::SampleDirections(directions);
    for (const auto& d : directions)
    {
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f);
        EXPECT_GT(d[2], 0.0f);
        EXPECT_EQ(d[3], 1.0f);
    }
    // Sobol point 0 is (0, 0): straight up.
    EXPECT_NEAR(directions[0][2], 1.0f, 1e-6f);
}

TEST(GlossyReflectionRaytraceNodeTest, InputsEnvelopesDefaultsAndMask)
{
    GlossyReflectionRaytraceNode node;
    EXPECT_EQ(node.GetNodeTypeId(), Scenegraph::BaseNode().GetNodeTypeId()) << "no prime of its own";
    Core::NodeInput* inputs[8] = {};
    // At least three, not exactly three: further inputs may follow, but these must come first and
    // in this order. The assert stops the test before the loop dereferences a null entry.
    ASSERT_GE(node.GetInputs(inputs, 8), 3);
    const char* const names[] = {"Objects", "Triangle Octree", "Skybox"};
    const uint32_t primes[] = {211, 1423, 631};
    const int32_t limits[] = {1000, 1, 1};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
        // An id carrying the input's prime as a factor must pass and one without it must not: for
        // Objects 211 * 2 = 422 is accepted and plain 2 refused.
        EXPECT_TRUE(inputs[i]->AllowsNodeType(primes[i] * 2u)) << names[i];
        EXPECT_FALSE(inputs[i]->AllowsNodeType(2u)) << names[i];
        EXPECT_EQ(inputs[i]->m_connectionLimit, limits[i]);
    }
    Core::Envelope* envelopes[4] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 4), 2);
    EXPECT_STREQ(envelopes[0]->m_name, "Brightness");
    EXPECT_STREQ(envelopes[1]->m_name, "Envmap Brightness");
    // The cast is unchecked, so it relies on the node's envelopes really being of the Scenegraph
    // type.
    EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[0])->m_currentValue, 1.0f);
    EXPECT_EQ(node.m_numSamples, 8u);
    EXPECT_EQ(node.m_downsample2x2, 0);
    EXPECT_EQ(node.m_renderJob->GetOrder(), 25000);
    // Unlinked, every object takes reflections.
    EXPECT_EQ(node.ObjectMask(nullptr), 0xFFFFFFFFu);
}

} // namespace
} // namespace Halvenmark::Fwd
