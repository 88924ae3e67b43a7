/*
 * Tests the wrapper without rendering a frame: properties are edited through the shared test
 * helpers and the results are read from the engine node the wrapper owns. Scalar and choice edits
 * are expected on the engine node straight after loading, while the colour is expected after an
 * Update call. The last test reaches the same class through its registered id instead of its
 * constructor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingParticleSphereNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "FwdFX/Meshing/FwdMeshingParticleSphereNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of particles as primitives: declared properties and
// defaults, what they drive, the colour of every frame, queries and the
// registry row.
namespace Halvenmark::FwdFX::MeshingParticleSphereWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

TEST(MeshingParticleSphereWrapperTest, DeclaresAndDrivesItsAttributes)
{
    Core::Ref<FwdMeshingParticleSphereNode> node = Core::MakeRefAdopted(new FwdMeshingParticleSphereNode);
    // Comparing whole vectors pins the order of the properties as well as their names and default
    // texts.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Particle Size = 0.1", "Potential Cutoff = 1.0", "Use Particle Colours = 0",
                                        "Primitive Type = 0", "CSG Mode = 1", "CSG Blend Weight = 1", "Shader = 0",
                                        "Material Colour = 1,1,1,1"}));
    EXPECT_EQ(node->GetName(), "Particles As Primitives");
    EXPECT_EQ(std::string(node->GetNodeTypeName()), "Meshing Particle Spheres");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingParticleSphereNode& engine = node->GetNode();
    EXPECT_EQ(node->GetEngineNode(), &engine);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    EXPECT_FLOAT_EQ(engine.m_particleSize.GetValue(), 0.1f);
    // No "Shader" resource: the node's built-in effect runs.
    EXPECT_EQ(engine.m_shader, nullptr);

    // Each value differs from its default (0.5 against 1, 0.25 against 0.1, 0.75 against 1.0), so
    // an edit that never arrives cannot pass unnoticed.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight},
                                        {"Particle Size", 0.25f, &engine.m_particleSize},
                                        {"Potential Cutoff", 0.75f, &engine.m_potentialCutoff}});
    Testing::Load(*node, "Primitive Type", "3");
    Testing::Load(*node, "Use Particle Colours", "1");
    // The number is stored as the mode itself, not as a position in the choice list: 9 is Offset,
    // although it is the ninth entry and so has index 8.
    Testing::Load(*node, "CSG Mode", "9");
    EXPECT_EQ(engine.m_primitiveType, Fwd::MeshingParticleSphereNode::kTorus);
    EXPECT_EQ(engine.m_useParticleColours, 1);
    EXPECT_EQ(engine.m_csgMode, 9);

    // An engine node of another kind is not written; the own node is.
    Fwd::MeshingParticleSphereNode copy;
    // A separate node of the right class receives the wrapper's current values, here the torus
    // loaded above.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_primitiveType, Fwd::MeshingParticleSphereNode::kTorus);
    Fwd::MeshingPrimitiveNode other;
    // Cleared first so that finding the torus again proves the next call wrote the wrapper's own
    // node. The foreign node must stay at Replace even though the wrapper's mode is 9.
    engine.m_primitiveType = 0;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_primitiveType, Fwd::MeshingParticleSphereNode::kTorus);
    EXPECT_EQ(other.m_csgMode, Fwd::MeshingBaseNode::kReplace);

    auto* colour = Testing::Number(*node, kAttributes, "Material Colour");
    ASSERT_NE(colour, nullptr);
    // Four different values, so swapped or repeated channels would show.
    const float values[4] = {0.5f, 0.25f, 0.125f, 0.75f};
    for (uint32_t channel = 0; channel < 4; ++channel)
        colour->SetChannelValue(values[channel], channel);
    node->Update(FXBase::UpdateContext{});
    for (uint32_t channel = 0; channel < 4; ++channel)
        EXPECT_FLOAT_EQ(engine.m_materialColour[channel], values[channel]) << channel;
}

TEST(MeshingParticleSphereWrapperTest, AnswersItsChoicesWidgetsAndShaderClass)
{
    Core::Ref<FwdMeshingParticleSphereNode> node = Core::MakeRefAdopted(new FwdMeshingParticleSphereNode);
    // Options come back as value:label pairs joined by bars; the values are what projects store,
    // so renumbering them would change the meaning of saved files.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Primitive Type"),
              "0:Spheres|1:Blobs|2:Boxes|3:Torus|4:Prisms|5:Hex Prisms");
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Use Particle Colours"), "0:No|1:Yes");
    // "Smooth Subtract" is not offered.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"),
              "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|6:Custom Code|7:Smooth Union|9:Offset");
    for (const char* choice : {"Primitive Type", "Use Particle Colours", "CSG Mode"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, choice).m_widget, FXBase::kWidgetChoice) << choice;
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // A plain number has no choices, and the query must answer with an empty text.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryOptions, kAttributes, "Particle Size").m_options.empty());
}

TEST(MeshingParticleSphereWrapperTest, RegistryRowCreatesTheParticlesAsPrimitivesWrapper)
{
    // The same class id appears in the layer text of the sphere project test. Projects find the
    // wrapper by it, so it has to stay stable.
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf("8C94AD8E-B661-4236-A87B-945711011A94");
    ASSERT_NE(node, nullptr);
    auto* wrapper = dynamic_cast<FwdMeshingParticleSphereNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName(), "Particles As Primitives");
}

} // namespace Halvenmark::FwdFX::MeshingParticleSphereWrapperTests
