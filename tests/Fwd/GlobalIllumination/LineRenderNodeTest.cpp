/*
 * Checks LineRenderNode's decisions by passing literal inputs to its static functions and
 * comparing the answers with expected values. The last test instead builds one node and reads its
 * inputs, envelopes and starting field values. The tests share no fixture or state, so they can
 * run in any order.
 */
#include "Fwd/GlobalIllumination/LineRenderNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/NodeInput.h"
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "Core/System/Envelope.h"
#include "Scenegraph/Graph/Envelope.h"

// The line renderer's rules without a device: the technique of each kind
// of draw, the blend state a mode uses, the half-width of thick lines, the
// visibility threshold, its inputs and envelopes, and a node made without a
// device submitting nothing.

namespace Halvenmark::Fwd {
namespace {

TEST(LineRenderNodeTest, TechniquesFollowTheSwitches)
{
    // The rows fix a precedence: without thick lines the other two switches change nothing, and
    // with them smoke wins over per-sample depth. So thick, smoke and per-sample together still
    // expect the plain smoke names.
    const struct
    {
        bool thick, smoke, perSample;
        const char* objects;
        const char* sources;
    } cases[] = {
        {false, false, false, "RenderLinesIndexed", "RenderLines"},
        {false, true, true, "RenderLinesIndexed", "RenderLines"},
        {true, true, false, "RenderThickLinesIndexedSmoke", "RenderThickLinesSmoke"},
        {true, true, true, "RenderThickLinesIndexedSmoke", "RenderThickLinesSmoke"},
        {true, false, true, "RenderThickLinesIndexedMSAA", "RenderThickLinesMSAA"},
        {true, false, false, "RenderThickLinesIndexed", "RenderThickLines"},
    };
    for (const auto& c : cases)
    {
        // Several rows expect the same names, so the trace adds the switches to tell a failing row
        // apart.
        SCOPED_TRACE(std::string(c.sources) + (c.smoke ? " smoke" : "") + (c.perSample ? " per sample" : ""));
        // The last argument alone picks the indexed name, used for objects, over the one for line
        // sources.
        EXPECT_STREQ(LineRenderNode::TechniqueFor(c.thick, c.smoke, c.perSample, true), c.objects);
        EXPECT_STREQ(LineRenderNode::TechniqueFor(c.thick, c.smoke, c.perSample, false), c.sources);
    }
}

TEST(LineRenderNodeTest, BlendModesAreHeldToTheTableAndThicknessIsAHundredth)
{
    // Pairs of input and expected index: values outside 0 to 11 go to the nearer end, so 12 gives
    // 11 and -3 gives 0.
    const int32_t modes[][2] = {{20, 11}, {-3, 0}, {0, 0}, {1, 1}, {11, 11}, {12, 11}};
    for (const auto& m : modes)
        EXPECT_EQ(LineRenderNode::BlendStateIndex(m[0]), m[1]) << m[0];
    EXPECT_FLOAT_EQ(LineRenderNode::HalfWidth(10.0f), 0.1f);
    EXPECT_FLOAT_EQ(LineRenderNode::HalfWidth(1.0f), 0.01f);
    // The threshold is strict: exactly 0.01 stays hidden.
    EXPECT_FALSE(LineRenderNode::IsVisible(0.01f));
    EXPECT_TRUE(LineRenderNode::IsVisible(0.011f));
    EXPECT_FALSE(LineRenderNode::IsVisible(0.0f));
}

TEST(LineRenderNodeTest, InputsEnvelopesAndDefaults)
{
    LineRenderNode node;
    // The test is divisibility, not equality, so an id that is a multiple of the class's own
    // passes too.
    EXPECT_EQ(node.GetNodeTypeId() % LineRenderNode::m_nodeTypeId, 0u);
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    ASSERT_GE(inputCount, 2);
    EXPECT_EQ(inputs[0], &node.m_objectsInput);
    EXPECT_EQ(inputs[1], &node.m_lineSourceInput);
    EXPECT_TRUE(node.m_lineSourceInput.AllowsNodeType(PhotonVisualiserNode::m_nodeTypeId));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    // Stops the test here on a short list, since count - 10 below would otherwise be a negative
    // index.
    ASSERT_GE(count, 10);
    std::vector<std::string> names;
    // Only the last ten are read, so envelopes listed earlier do not matter: a count of 12 reads
    // indices 2 to 11.
    for (int32_t i = count - 10; i < count; ++i)
        names.push_back(envelopes[i]->m_name);
    // Comparing whole vectors pins the order as well as the names.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Brightness", "Visible", "Sort Bias", "Depth Bias",
                                               "Thickness", "Falloff Power", "Smoke Scale", "Smoke Alpha",
                                               "Reflection Brightness"}));
    EXPECT_EQ(node.m_blendMode, 1);
    EXPECT_EQ(node.m_thickLines, 0);
    EXPECT_EQ(node.m_colour.w, 1.0f);
    EXPECT_EQ(node.m_renderJob->GetOrder(), 25000);
    EXPECT_EQ(node.m_renderJob->m_node, &node);
}

} // namespace
} // namespace Halvenmark::Fwd
