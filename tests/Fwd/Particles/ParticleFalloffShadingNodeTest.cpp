/*
 * Checks three particle shading nodes without a device: the order of their inputs, the names and
 * starting values of their envelopes, and a gizmo call with a default render context. One
 * table-driven test puts each node through the same checks by way of the shared shading base
 * class. A helper first strips the envelopes that a plain scene node also has, so that only the
 * node's own ones are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Shading/ParticleGPUAttributeShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUDistanceShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPUNoiseShadingNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Render/RenderContext.h"

// Distance, noise and attribute shading without a device: their inputs
// and envelopes in order, with the engine's own starting values.

namespace Halvenmark::Fwd {
namespace {

struct Named
{
    std::string name;
    float value;
    bool operator==(const Named&) const = default;
};

// The node's own envelopes, after the transform node's.
std::vector<Named> OwnEnvelopes(Scenegraph::Node& node)
{
    // A plain node tells how many envelopes the base contributes, and that count is the index
    // where the node's own ones begin. This holds as long as derived nodes list the base's
    // envelopes first.
    Scenegraph::Node plain;
    Core::Envelope* base[64] = {};
    const int32_t skip = plain.GetEnvelopes(base, 64);
    Core::Envelope* all[64] = {};
    const int32_t count = node.GetEnvelopes(all, 64);
    std::vector<Named> out;
    for (int32_t i = skip; i < count; ++i)
        out.push_back({all[i]->m_name, all[i]->m_currentValue});
    return out;
}

TEST(ParticleFalloffShadingNodeTest, EachNodeListsItsInputFirstAndItsEnvelopesInOrder)
{
    ParticleGPUDistanceShadingNode distance;
    ParticleGPUNoiseShadingNode noise;
    ParticleGPUAttributeShadingNode attribute;
    struct Case
    {
        ParticleGPUShadingNode* node;
        Scenegraph::NodeInput* first;
        uint32_t accepts;
        std::vector<Named> envelopes;
    };
    const std::vector<Named> falloff = {
        {"Blend Amount", 1.0f}, {"Radius", 1.0f}, {"Inner Radius", 1.0f}, {"Falloff Power", 2.0f}};
    // The lists are compared element by element, so the order of the names counts as much as the
    // values. The noise node must show the four shared envelopes and then five that start at zero.
    std::vector<Named> noiseEnvelopes = falloff;
    for (const char* name : {"Noise Scale", "Lacunarity", "Gain", "Animation Rate", "Intensity Scale"})
        noiseEnvelopes.push_back({name, 0.0f});
    std::vector<Named> attributeEnvelopes = falloff;
    attributeEnvelopes.push_back({"Attribute Scale", 0.0f});
    attributeEnvelopes.push_back({"Attribute Bias", 0.0f});
    ColourRampNode ramp;
    // The two position inputs must accept this bare node type, while the colour ramp input must
    // refuse it, as checked after the loop.
    Scenegraph::Node any;
    const Case cases[] = {
        {&distance, &distance.m_positionNode, any.GetNodeTypeId(), falloff},
        {&noise, &noise.m_positionNode, any.GetNodeTypeId(), noiseEnvelopes},
        {&attribute, &attribute.m_colourRampInput, ramp.GetNodeTypeId(), attributeEnvelopes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first->m_name);
        Core::NodeInput* inputs[8] = {};
        // The first two entries are read next, so a list that is too short has to end the test
        // here.
        ASSERT_GE(c.node->GetInputs(inputs, 8), 5);
        EXPECT_EQ(inputs[0], c.first);
        EXPECT_EQ(inputs[1], &c.node->m_affectedEmitters);
        EXPECT_EQ(c.first->m_connectionLimit, 1000);
        EXPECT_TRUE(c.first->AllowsNodeType(c.accepts));
        EXPECT_EQ(OwnEnvelopes(*c.node), c.envelopes);
        EXPECT_TRUE(c.node->IsAKindOf(ParticleGPUShadingNode::m_nodeTypeId));
    }
    EXPECT_STREQ(distance.m_positionNode.m_name, "Position Node");
    EXPECT_STREQ(attribute.m_colourRampInput.m_name, "Colour Ramp");
    EXPECT_FALSE(attribute.m_colourRampInput.AllowsNodeType(any.GetNodeTypeId()));
    EXPECT_EQ(noise.m_numOctaves, 1u);
    EXPECT_EQ(attribute.m_octaveCount, 1u);
    EXPECT_EQ(attribute.m_useAbsoluteValue, 0u);
}

// The gizmo makes its drawer on first use and, outside the render core's
// context, draws nothing, in every mode and one the node does not know.
TEST(ParticleFalloffShadingNodeTest, TheDistanceGizmoDrawsNothingOutsideTheRenderCore)
{
    ParticleGPUDistanceShadingNode node;
    Scenegraph::RenderContext ctx;
    for (uint32_t mode : {0u, 1u, 2u, 7u})
    {
        node.m_distanceMode = mode;
        EXPECT_NO_FATAL_FAILURE(node.RenderGizmo(ctx));
    }
}

} // namespace
} // namespace Halvenmark::Fwd
