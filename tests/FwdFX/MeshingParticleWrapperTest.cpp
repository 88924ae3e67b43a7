/*
 * Checks the blob wrapper from declaration to engine node without playing a project. One long test
 * works on a single wrapper, so its later steps see the edits made by earlier ones. The second
 * test creates the wrapper by class id and confirms which engine node type it holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Meshing/FwdMeshingParticleNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the particle blob volume: its properties and
// defaults, what they drive, its queries and its registry row.
namespace Halvenmark::FwdFX::MeshingParticleWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

TEST(MeshingParticleWrapperTest, ParticlesWrapperDeclaresDrivesAndAnswersItsProperties)
{
    Core::Ref<FwdMeshingParticleNode> node = Core::MakeRefAdopted(new FwdMeshingParticleNode);
    // Order, names and default texts are all compared, so adding or moving a property means
    // updating this list.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Particle Size = 0.1", "Blob Softness = 0.5", "Size Randomness = 0",
                                        "Error Distance = 0", "Use Particle Colours = 0", "Field Mode = 0",
                                        "CSG Mode = 1", "CSG Blend Weight = 1", "Shader = 0",
                                        "Material Colour = 1,1,1,1"}));
    EXPECT_EQ(node->GetName(), "Meshing Particles");
    EXPECT_STREQ(node->GetNodeTypeName(), "Meshing Particles");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingParticleNode2& engine = node->GetNode();
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    // No "Shader": the built-in effect (null without a device).
    EXPECT_EQ(engine.m_shader, engine.GetDefaultShader());

    // None of the values equals its default; Blob Softness, for example, goes from 0.5 to 0.45. A
    // property wired to the wrong envelope would therefore show up.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight},
                                        {"Particle Size", 0.25f, &engine.m_particleSize},
                                        {"Blob Softness", 0.45f, &engine.m_blobSoftness},
                                        {"Error Distance", 5.0f, &engine.m_errorDistance},
                                        {"Size Randomness", 0.5f, &engine.m_sizeRandomness}});
    // The loaded text becomes the engine's number directly: 3 is Subtract in the choice list, and
    // Field Mode 1 is Blobs.
    Testing::Load(*node, "CSG Mode", "3");
    Testing::Load(*node, "Use Particle Colours", "1");
    Testing::Load(*node, "Field Mode", "1");
    EXPECT_EQ(engine.m_csgMode, 3);
    EXPECT_EQ(engine.m_useParticleColours, 1);
    EXPECT_EQ(engine.m_fieldMode, Fwd::MeshingParticleNode2::kBlobs);
    // The wrapper has no CSG block: those members keep their defaults.
    EXPECT_EQ(engine.m_customCsgCode, "");
    EXPECT_EQ(engine.m_affectColour, 0);
    EXPECT_EQ(engine.m_alwaysEnabled, 0);
    // A null result shows the property is not declared at all, as opposed to declared with an
    // empty default.
    EXPECT_EQ(node->FindProperty(kAttributes, "Custom CSG Code"), nullptr);

    EXPECT_EQ(Testing::Options(*node, kAttributes, "Use Particle Colours"), "0:No|1:Yes");
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Field Mode"), "0:Spheres|1:Blobs");
    // All ten modes from 0 to 9 are offered here, including 8, which the particles as primitives
    // wrapper leaves out.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"),
              "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|6:Custom Code|7:Smooth "
              "Union|8:Smooth Subtract|9:Offset");
    for (const char* name : {"Use Particle Colours", "Field Mode", "CSG Mode"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    // The colour is copied every frame.
    Testing::Load(*node, "Material Colour", "0.5,0.25,1,1");
    // Update has to run before the engine's colour is read. Channel 1 starts at 1, so 0.25 can
    // only come from the loaded text, and being exact in binary it can be compared with EXPECT_EQ.
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(engine.m_materialColour[1], 0.25f);
}

TEST(MeshingParticleWrapperTest, ParticlesRegistryRowCreatesTheWrapper)
{
    // BlobProjectLayer uses this same id for its blobs node, so changing the registered id would
    // also stop that project from finding its wrapper.
    Core::Ref<FXBase::Node> created = Testing::CreateRowOf("278A92EF-2440-45d1-91CB-7BB66EA74799");
    ASSERT_NE(created, nullptr);
    auto* wrapper = dynamic_cast<FwdMeshingParticleNode*>(created.Get());
    ASSERT_NE(wrapper, nullptr);
    // Pins the engine node's numeric type id, which a cast of the wrapper alone would not check.
    EXPECT_EQ(wrapper->GetNode().GetNodeTypeId(), 615039u);
}

} // namespace Halvenmark::FwdFX::MeshingParticleWrapperTests
