/*
 * Checks the pass's static sizing arithmetic and the inputs and envelopes a freshly made node
 * lists. It needs no graphics device, since it calls only static functions and reads the node's
 * members.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Core/System/Envelope.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/PostProcess/Stylisation/VoronoiPostProcess.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Graph/Node.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::VoronoiPostProcessTests {
namespace {

// The site buffers hold whole generator groups; the search runs one group
// per 8 x 8 tile and keeps a record a pixel.
TEST(VoronoiPostProcessTest, BuffersAndGroupsCoverWholeGroupsAndTiles)
{
    const struct
    {
        // Counts round up to whole groups of 64 sites: 65 sites pad to 128 and take 2 groups. Zero
        // sites pad to 0 yet still ask for 1 group.
        uint32_t sites, padded, groups;
    } siteCases[] = {{0, 0, 1}, {1, 64, 1}, {64, 64, 1}, {65, 128, 2}, {100, 128, 2}, {4096, 4096, 64}};
    for (const auto& c : siteCases)
    {
        SCOPED_TRACE(c.sites);
        EXPECT_EQ(VoronoiPostProcess::PaddedSiteCount(c.sites), c.padded);
        EXPECT_EQ(VoronoiPostProcess::GeneratorGroups(c.sites), c.groups);
    }
    EXPECT_EQ(VoronoiPostProcess::SearchGroups(1920), 240u);
    EXPECT_EQ(VoronoiPostProcess::SearchGroups(1080), 135u);
    // 641 is not a multiple of 8: 80 whole tiles leave one column over, which takes an 81st group.
    EXPECT_EQ(VoronoiPostProcess::SearchGroups(641), 81u);
    EXPECT_EQ(VoronoiPostProcess::ClosestRecordCount(1920, 1080), 2073600u);
}

TEST(VoronoiPostProcessTest, ListsItsInputsAndEnvelopesInOrder)
{
    VoronoiPostProcess node;
    EXPECT_EQ(node.m_mode, VoronoiPostProcess::kReflectionWarping);
    Core::NodeInput* inputs[8] = {};
    // The assertion stops the test before empty slots of the array are read.
    ASSERT_GE(node.GetInputs(inputs, 8), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Particle Node");
    EXPECT_STREQ(inputs[1]->GetName(), "Vignette Node");
    // Particle systems and object nodes give sites; any node a vignette.
    EXPECT_TRUE(node.m_particleNode.AllowsNodeType(Scenegraph::Node::m_nodeTypeId * ParticleGPUNode::m_nodeTypeId));
    EXPECT_TRUE(node.m_particleNode.AllowsNodeType(Scenegraph::Node::m_nodeTypeId * HalvenmarkResource::ObjectNode::m_nodeTypeId));
    // A bare node type lacks the factor of either accepted type, so the particle input turns it
    // down.
    EXPECT_FALSE(node.m_particleNode.AllowsNodeType(Scenegraph::Node::m_nodeTypeId));
    EXPECT_TRUE(node.m_vignetteNode.AllowsNodeType(Scenegraph::Node::m_nodeTypeId));

    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 7);
    const Core::Envelope* expected[7] = {&node.m_active,         &node.m_blendAmount,  &node.m_warpAmount,
                                         &node.m_amount,         &node.m_noiseDistortion, &node.m_crackAmount,
                                         &node.m_chromaticAberration};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(envelopes[i], expected[i]) << i;
        // Compares addresses, so the list must hand out the node's own members, not copies. Only
        // the entries from index 2 on must start at 0.
        if (i >= 2)
        {
            EXPECT_EQ(envelopes[i]->m_currentValue, 0.0f) << i;
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd::VoronoiPostProcessTests
