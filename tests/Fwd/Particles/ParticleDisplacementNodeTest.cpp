/*
 * Checks what the displacement nodes promise before a device exists. One test compares the order
 * of inputs and envelopes and the starting values, one follows the emitter mask as emitters are
 * added, and one calls DisplaceParticles with no effect to show that it leaves the context and the
 * dispatch count alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Shading/ParticleGPUDisplacementNodes.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Render/RenderContext.h"

// The displacement nodes without a device: their type, inputs, envelopes
// and defaults, the emitter mask, and no work without an effect.

namespace Halvenmark::Fwd {
namespace {

// Keeps the order in which GetInputs fills the array, since the test compares order as well as
// names. There is room for 32 inputs.
std::vector<std::string> InputNames(Scenegraph::BaseNode& node)
{
    Core::NodeInput* inputs[32] = {};
    const int32_t count = node.GetInputs(inputs, 32);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(inputs[i]->GetName());
    return names;
}

TEST(ParticleDisplacementNodeTest, TypeInputsEnvelopesAndDefaults)
{
    ParticleGPUImageDisplacementNode image;
    ParticleGPUMappingDisplacementNode mapping;
    Scenegraph::Node plain;
    const std::vector<std::string> plainInputs = InputNames(plain);
    struct Case
    {
        ParticleGPUDisplacementNode* node;
        std::vector<std::string> ownInputs;
        std::vector<std::pair<std::string, float>> envelopes;
    };
    const Case cases[] = {
        {&image, {"Image Node", "Affected Emitters"}, {{"Blend Amount", 1.0f}, {"Direction Randomness", 0.0f}}},
        // "Mapping Scale Y" has no engine default: 0 until the document
        // binds it.
        {&mapping,
         {"Affected Emitters"},
         {{"Blend Amount", 1.0f}, {"Mapping Scale X", 1.0f}, {"Mapping Scale Y", 0.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ownInputs.front());
        // 4569 is 3 x 1523 and no multiple of 653, in line with the two kind checks below. Both
        // nodes report the same id.
        EXPECT_EQ(c.node->GetNodeTypeId(), 4569u);
        EXPECT_TRUE(c.node->IsAKindOf(1523));
        EXPECT_FALSE(c.node->IsAKindOf(653));
        // The transform node's inputs follow, its envelope inputs with the
        // node's own envelopes among them.
        std::vector<std::string> expected = c.ownInputs;
        // A node's own inputs come first and the inherited ones after them, so a plain node
        // supplies the rest of the list.
        expected.insert(expected.end(), plainInputs.begin(), plainInputs.end());
        std::vector<std::string> names = InputNames(*c.node);
        ASSERT_GE(names.size(), expected.size());
        // The assertion above makes sure this only shortens the list; inputs after the expected
        // ones are not compared.
        names.resize(expected.size());
        EXPECT_EQ(names, expected);
        EXPECT_TRUE(c.node->m_affectedEmittersInput.AllowsNodeType(3 * 419));
        EXPECT_FALSE(c.node->m_affectedEmittersInput.AllowsNodeType(3 * 653));
        EXPECT_EQ(c.node->m_affectedEmittersInput.m_connectionLimit, Core::kManyLinkInput);
        Core::Envelope* envelopes[64] = {};
        const int32_t count = c.node->GetEnvelopes(envelopes, 64);
        const int32_t own = static_cast<int32_t>(c.envelopes.size());
        ASSERT_GE(count, own);
        for (int32_t i = 0; i < own; ++i)
        {
            // A node's own envelopes sit at the end of the list: with 10 envelopes and 2 of its
            // own, these are entries 8 and 9.
            EXPECT_EQ(std::string(envelopes[count - own + i]->m_name), c.envelopes[size_t(i)].first);
            EXPECT_EQ(envelopes[count - own + i]->GetCurrentValue(), c.envelopes[size_t(i)].second);
        }
    }
    EXPECT_EQ(image.m_imageNodeInput.m_connectionLimit, Core::kManyLinkInput);
    EXPECT_EQ(image.m_colourBlendMode, 0u);
    EXPECT_EQ(image.m_displaceColourMode, 0u);
    EXPECT_EQ(image.m_displacementMode, 0u);
    EXPECT_EQ(image.m_imageTexture, nullptr);
    EXPECT_EQ(mapping.m_mappingShape, 0u);
}

TEST(ParticleDisplacementNodeTest, TheMaskIsAllOnesUntilAnEmitterIsNamed)
{
    ParticleGPUMappingDisplacementNode node;
    EXPECT_EQ(node.GetAffectedEmitterMask(), ~0u);
    // A linked emitter counts only while it takes part in the scene; the
    // emitter above always does. Bits wrap at 32.
    ParticleGPUEmitterNode linked;
    linked.m_materialIndex = 3;
    node.m_affectedEmittersInput.AddNode(&linked);
    // A linked emitter that does not count leaves the mask at all ones, not at zero, so the node
    // still affects all emitters.
    EXPECT_EQ(node.GetAffectedEmitterMask(), ~0u);
    linked.m_flags = 1u;
    EXPECT_EQ(node.GetAffectedEmitterMask(), 1u << 3);
    ParticleGPUEmitterNode above;
    above.m_materialIndex = 33;
    node.m_parentEmitter = &above;
    // Index 33 wraps to 33 - 32 = 1, so bits 3 and 1 are set and the mask is 8 + 2 = 10.
    EXPECT_EQ(node.GetAffectedEmitterMask(), (1u << 3) | (1u << 1));
}

TEST(ParticleDisplacementNodeTest, WithoutAnEffectNothingRunsAndTheContextIsKept)
{
    RenderContext ctx;
    ctx.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    const Core::Matrix world = ctx.m_worldMatrix;
    ParticleBufferSet buffers;
    ParticleGPUImageDisplacementNode image;
    ParticleGPUMappingDisplacementNode mapping;
    // Differs from the context's translation, so a node matrix left behind in the context would
    // show up in the comparison below.
    mapping.m_worldMatrix.SetTranslation(5.0f, 0.0f, 0.0f);
    image.DisplaceParticles(ctx, buffers);
    mapping.DisplaceParticles(ctx, buffers);
    EXPECT_EQ(image.GetDispatchCount(), 0u);
    EXPECT_EQ(mapping.GetDispatchCount(), 0u);
    // The failed lookup of an effect must leave the active shader unset.
    EXPECT_EQ(image.m_activeShader, nullptr);
    EXPECT_EQ(mapping.m_activeShader, nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(ctx.m_worldMatrix.m[r][c], world.m[r][c]);
}

} // namespace
} // namespace Halvenmark::Fwd
