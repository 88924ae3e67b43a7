/*
 * Checks how the pyroclastic wrapper passes its document properties to the engine node, and which
 * shader that node ends up using. The first tests work on a wrapper alone: they load text, read
 * the engine fields and ask queries. The last one needs a document, because the "Shader" property
 * stores an id that is looked up among the document's resources. It follows the shader's reference
 * count while the resource is removed, so the order in which references are dropped matters there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingPyroclasticNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Meshing/FwdMeshingPyroclasticNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the pyroclastic displacement: its properties in
// order with their defaults, the octave range, what each drives, the
// queries, the chosen effect and the registry row.
namespace Halvenmark::FwdFX::MeshingPyroclasticWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

TEST(MeshingPyroclasticWrapperTest, DeclaresItsPropertiesWithoutACsgBlockAndDrivesTheEngineNode)
{
    Core::Ref<FwdMeshingPyroclasticNode> node = Core::MakeRefAdopted(new FwdMeshingPyroclasticNode);
    // Ends with "Shader" and has no CSG entries, unlike the primitive wrapper, whose list goes on
    // with that block. A change in order fails just as a changed default does.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Num Octaves = 1", "Noise Scale = 1", "Amplitude = 1", "Blob Size = 3",
                                        "Animation Rate = 1", "Colour 0 = 0,0,0,1", "Colour 1 = 1,1,1,1",
                                        "Shader = 0"}));
    EXPECT_EQ(node->GetName(), "Meshing Pyroclastic Displacement");
    EXPECT_EQ(std::string(node->GetNodeTypeName()), "Meshing Pyroclastic Displacement");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingPyroclasticNode& engine = node->GetNode();
    EXPECT_EQ(node->GetEngineNode(), &engine);
    // A new node samples one octave, where an engine node alone has four,
    // and pulses at rate 1 where the engine alone has 2.
    EXPECT_EQ(engine.m_numOctaves, 1);
    EXPECT_FLOAT_EQ(engine.m_animationRate.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(engine.m_blobSize.GetValue(), 3.0f);
    // With no CSG block to write a mode, the engine node keeps its own default of replace.
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    // Null here stands for no choice; SelectedShader then returns the built-in effect, as the last
    // test shows.
    EXPECT_EQ(engine.m_selectedShader, nullptr);

    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Noise Scale", 2.5f, &engine.m_noiseScale},
                                        {"Amplitude", 0.25f, &engine.m_amplitude},
                                        {"Blob Size", 6.0f, &engine.m_blobSize},
                                        {"Animation Rate", 0.5f, &engine.m_animationRate}});
    // The engine's count is held between 0 and 16: -1 becomes 0 and 20 becomes 16, while the
    // limits themselves pass unchanged. Keep 7 as the last row, since the copy made further down
    // is expected to hold it.
    const struct
    {
        const char* stored;
        int32_t engine;
    } octaves[] = {{"-1", 0}, {"20", 16}, {"0", 0}, {"16", 16}, {"7", 7}};
    for (const auto& c : octaves)
    {
        SCOPED_TRACE(c.stored);
        Testing::Load(*node, "Num Octaves", c.stored);
        EXPECT_EQ(engine.m_numOctaves, c.engine);
        // The project keeps what it stored.
        EXPECT_EQ(node->FindProperty(kAttributes, "Num Octaves")->GetValueString(), c.stored);
    }
    Testing::Load(*node, "Colour 0", "0.25,0.5,0.75,1");
    Testing::Load(*node, "Colour 1", "1,0.5,0,0.5");
    // The channels of the first colour all differ, so a swapped pair would be seen.
    const float colour0[4] = {0.25f, 0.5f, 0.75f, 1.0f}, colour1[4] = {1.0f, 0.5f, 0.0f, 0.5f};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(engine.m_colour0[c], colour0[c]) << c;
        EXPECT_FLOAT_EQ(engine.m_colour1[c], colour1[c]) << c;
    }

    // A target of the wrapper's own class takes the values; any other
    // falls back to the wrapper's own node.
    Fwd::MeshingPyroclasticNode copy;
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_numOctaves, 7);
    EXPECT_FLOAT_EQ(copy.m_colour1[1], 0.5f);
    // Changed after the copy was filled, so the wrapper's own node and the copy now hold different
    // counts and can be told apart.
    Testing::Load(*node, "Num Octaves", "3");
    Fwd::MeshingPrimitiveNode other;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_numOctaves, 3);
    node->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_numOctaves, 3);
    // Passing a node to UpdateEngineNode writes it that one time. The copy is not followed
    // afterwards and keeps 7 while the wrapper's node has 3.
    EXPECT_EQ(copy.m_numOctaves, 7);
}

TEST(MeshingPyroclasticWrapperTest, AnswersColourWidgetsAndShaderResources)
{
    Core::Ref<FwdMeshingPyroclasticNode> node = Core::MakeRefAdopted(new FwdMeshingPyroclasticNode);
    for (const char* name : {"Colour 0", "Colour 1"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetColour) << name;
    EXPECT_NE(Ask(*node, FXBase::kQueryWidget, kAttributes, "Blob Size").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // A property that takes no resource has to give an empty list, or a colour would be offered
    // shaders to choose from.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Colour 0").m_resourceClassIds.empty());
    // No CSG block: none of its properties exists.
    EXPECT_EQ(node->FindProperty(kAttributes, "CSG Mode"), nullptr);
}

TEST(MeshingPyroclasticWrapperTest, RegistryRowCreatesThePyroclasticWrapper)
{
    Core::Ref<FXBase::Node> created = Testing::CreateRowOf("56E58C03-1E54-4FBA-BA35-AABF69B73E5E");
    ASSERT_NE(created, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingPyroclasticNode*>(created.Get()), nullptr);
}

using MeshingPyroclasticShaderTest = Testing::ProjectFixture;

// The chosen "Shader" replaces the cell effect and is held counted; an
// emptied property selects the built-in effect again.
TEST_F(MeshingPyroclasticShaderTest, TheChosenShaderReplacesTheCellEffectUntilTheResourceIsRemoved)
{
    // Both objects are also held by local references, which the test drops later to find out who
    // else keeps the shader alive.
    Core::Ref<ShaderResource> resource = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    resource->SetShaderInstance(instance.Get());
    // The id is the link between property and resource: the property stores 11, and the wrapper
    // finds the resource registered under that number in the document.
    resource->SetId(11);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));
    Core::Ref<FwdMeshingPyroclasticNode> node = Core::MakeRefAdopted(new FwdMeshingPyroclasticNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingPyroclasticNode& engine = node->GetNode();
    EXPECT_EQ(engine.SelectedShader(), engine.GetBuiltInShader());

    auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(kAttributes, "Shader"));
    ASSERT_NE(property, nullptr);
    property->SetResourceId(11);
    // Setting the id is followed by an explicit change call, which is what makes the wrapper look
    // up the resource and hand its shader to the engine node.
    node->OnPropertyChanged(property);
    EXPECT_EQ(engine.m_selectedShader, instance.Get());
    EXPECT_EQ(engine.SelectedShader(), instance.Get());

    // A plain pointer adds nothing to the count. It may still be used after the references below
    // are gone because the engine node holds one of its own.
    Fwd::BaseShader* held = instance.Get();
    ASSERT_TRUE(m_document->GetResourceManager()->RemoveAndReleaseResource(resource.Get()));
    resource = nullptr;
    instance = nullptr;
    EXPECT_EQ(engine.SelectedShader(), held);
    // The document, the resource and the test have let go by now, so the one reference left is the
    // engine node's.
    EXPECT_EQ(held->GetRefCount(), 1);

    // Id 0 means that no resource is chosen. The engine node then gives up the last reference, so
    // held must not be used from here on.
    property->SetResourceId(0);
    node->OnPropertyChanged(property);
    EXPECT_EQ(engine.m_selectedShader, nullptr);
    EXPECT_EQ(engine.SelectedShader(), engine.GetBuiltInShader());
}

} // namespace Halvenmark::FwdFX::MeshingPyroclasticWrapperTests
