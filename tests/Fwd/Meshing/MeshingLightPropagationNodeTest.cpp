/*
 * Each test builds its own light propagation node on the stack and reads its members directly, so
 * the tests share no state. Three of them look at the node alone, either as constructed or with
 * one envelope value changed. The last hands it to the shared root helper with a render context
 * and a manager, then checks the returned reports and the manager's job list.
 */
#include "Fwd/Meshing/MeshingLightPropagationNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "Core/System/NodeInput.h"
#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

// The light propagation's answers without a device: its type code, inputs,
// envelopes, job orders and the alpha scale it binds.
namespace Halvenmark::Fwd {
namespace {

TEST(MeshingLightPropagationNodeTest, TypeCodeAndJobOrders)
{
    MeshingLightPropagationNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 601u * 1907u);
    // The type code is a product of factors, one for each kind the node belongs to, so a kind can
    // be tested by its factor without a cast.
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::kGeneratorRootPrime));
    EXPECT_EQ(node.m_preRender->GetOrder(), 600);
    EXPECT_EQ(node.m_lightingJob->GetOrder(), 25000);
    EXPECT_EQ(node.m_lightingJob->m_node, &node);
    EXPECT_EQ(node.m_lightGridSize[0], 128u);
    EXPECT_EQ(node.m_lightGridSize[1], 128u);
}

TEST(MeshingLightPropagationNodeTest, InputsAndEnvelopesComeInTheirOrder)
{
    MeshingLightPropagationNode node;
    Core::NodeInput* inputs[32] = {};
    // A fatal check, because the loop below dereferences the first four entries; further inputs
    // after them are allowed.
    ASSERT_GE(node.GetInputs(inputs, 32), 4);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i)
        names.push_back(inputs[i]->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Procedural Root", "Bounding Box", "Lights", "Point Cache"}));
    EXPECT_EQ(node.m_lightsInput.m_connectionLimit, 1000);

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 7);
    struct Expected
    {
        const char* name;
        float value;
    };
    const Expected expected[] = {{"Visible", 1.0f},       {"Brightness", 1.0f},    {"Depth Alpha Scale", 20.0f},
                                 {"Shadow Absorb", 0.5f}, {"Shadow Scatter", 0.0f}, {"Error Offset", 0.0f},
                                 {"Subsurface Blend", 0.7f}};
    for (int32_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        // The node's own envelopes are the last seven of the list, after any others: with a count
        // of 9 they sit at indices 2 to 8.
        Core::Envelope* envelope = envelopes[count - 7 + i];
        EXPECT_EQ(std::string(envelope->m_name), expected[i].name);
        EXPECT_FLOAT_EQ(envelope->m_currentValue, expected[i].value);
    }
}

TEST(MeshingLightPropagationNodeTest, AlphaScaleIsAtLeastAThousandth)
{
    MeshingLightPropagationNode node;
    // Pairs of envelope value and bound scale. Zero and negative values are raised to 0.001, while
    // 0.001 itself and 3 pass through unchanged.
    const float cases[][2] = {{0.0f, 0.001f}, {-4.0f, 0.001f}, {0.001f, 0.001f}, {3.0f, 3.0f}};
    for (const auto& c : cases)
    {
        node.m_depthAlphaScale.m_currentValue = c[0];
        EXPECT_FLOAT_EQ(node.AlphaScale(), c[1]) << c[0];
    }
}

TEST(MeshingLightPropagationNodeTest, AFrameWithoutItsPreRenderJobIsRefusedAndReported)
{
    MeshingLightPropagationNode node;
    RenderContext ctx;
    RenderManager manager;
    const auto reports = MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    // The refusal has to come before the lighting job is queued, so the manager's list stays
    // empty.
    EXPECT_EQ(manager.m_lightingJobs.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
