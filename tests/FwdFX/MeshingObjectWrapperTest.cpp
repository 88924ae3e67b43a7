/*
 * Drives one document wrapper through its named properties and reads the results on the engine
 * node it owns. Values go in as text or edits, pass through the wrapper's change handler or its
 * per-frame update, and come out as engine members and envelopes. Tests that look at engine state
 * call Initialise first and then take GetNode. The last test also needs a project document,
 * because there the property names its shader by a resource id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Meshing/MeshingObjectNode.h"
#include "FwdFX/Meshing/FwdMeshingObjectNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the object distance-volume node: its properties in
// order with their defaults, what each drives, the queries and the
// registry row.
namespace Halvenmark::FwdFX::MeshingObjectWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

TEST(MeshingObjectWrapperTest, DeclaresItsPropertiesThenTheCsgBlockAndDrivesTheEngineNode)
{
    Core::Ref<FwdMeshingObjectNode> node = Core::MakeRefAdopted(new FwdMeshingObjectNode);
    // Declared gives one "name = default" string for each property, in order, so a moved, renamed
    // or re-defaulted property fails here. The first ten belong to this node and the last six are
    // the CSG block that follows them.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Distance Offset = 0", "Fill Mode = 0", "Shell Thickness = 0.05",
                                        "SDF Width = 128", "SDF Height = 128", "SDF Depth = 128", "Animate SDF = 0",
                                        "Generate Colours = 0", "Generate UVs = 0", "SDF Shader = 0",
                                        "CSG Mode = 1", "CSG Blend Weight = 1", "Affect Colour = 0",
                                        "Always Enabled (No Time Bars) = 0", "Material Colour = 1,1,1,1",
                                        "Custom CSG Code = "}));
    EXPECT_EQ(node->GetName(), "Meshing Object");
    EXPECT_STREQ(node->GetNodeTypeName(), "Meshing Object");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingObjectNode& engine = node->GetNode();
    EXPECT_EQ(engine.GetNodeTypeId(), 609771u);
    // The wrapper asks for 128 cells a side and starts in "Union".
    EXPECT_EQ(engine.m_volumeWidth, 128);
    EXPECT_EQ(engine.m_volumeDepth, 128);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    EXPECT_EQ(engine.m_selectedShader, nullptr);

    // The three values differ from the declared defaults (0.5 against 1, 0.25 against 0, 0.1
    // against 0.05), so an edit that never arrives cannot pass unnoticed.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight},
                                        {"Distance Offset", 0.25f, &engine.m_distanceOffset},
                                        {"Shell Thickness", 0.1f, &engine.m_shellThickness}});
    // The expected number stands apart from the text because the sizes are fitted to the offered
    // list on their way to the engine. 100 is 28 away from 128 but 36 away from 64, so it becomes
    // 128; 100000 ends at 256 and -4 at 16.
    const struct
    {
        const char* name;
        const char* text;
        const int32_t* member;
        int32_t expected;
    } copies[] = {
        {"SDF Width", "32", &engine.m_volumeWidth, 32},
        {"SDF Height", "256", &engine.m_volumeHeight, 256},
        // A stored size none of the offered ones is the nearest offered.
        {"SDF Depth", "100", &engine.m_volumeDepth, 128},
        {"SDF Width", "100000", &engine.m_volumeWidth, 256},
        {"SDF Height", "-4", &engine.m_volumeHeight, 16},
        {"Fill Mode", "1", &engine.m_fillMode, 1},
        {"Animate SDF", "1", &engine.m_animateVolume, 1},
        {"Generate Colours", "1", &engine.m_generateColours, 1},
        {"Generate UVs", "1", &engine.m_generateUvs, 1},
        {"CSG Mode", "7", &engine.m_csgMode, 7},
        {"Always Enabled (No Time Bars)", "1", &engine.m_alwaysEnabled, 1},
    };
    // The rows run in order on one node, so "SDF Width" is loaded twice, and each member has to be
    // read before a later row overwrites it.
    for (const auto& copy : copies)
    {
        SCOPED_TRACE(std::string(copy.name) + " = " + copy.text);
        Testing::Load(*node, copy.name, copy.text);
        EXPECT_EQ(*copy.member, copy.expected);
        // The property keeps the text it was given: after "100" the engine holds 128 while the
        // property still answers "100". The fitting must therefore stay on the engine's side of
        // the copy, or a stored project value would change.
        EXPECT_EQ(node->FindProperty(kAttributes, copy.name)->GetValueString(), copy.text);
    }
    Testing::Load(*node, "Custom CSG Code", "sdfValue = dist;");
    EXPECT_EQ(engine.m_customCsgCode, "sdfValue = dist;");
}

TEST(MeshingObjectWrapperTest, AnswersItsQueriesAndCopiesTheColourEveryFrame)
{
    Core::Ref<FwdMeshingObjectNode> node = Core::MakeRefAdopted(new FwdMeshingObjectNode);
    ASSERT_TRUE(node->Initialise());
    // The three sizes share one list, the same one that stored sizes are fitted to. Its values are
    // the cell counts themselves, not positions in the list.
    for (const char* size : {"SDF Width", "SDF Height", "SDF Depth"})
    {
        EXPECT_EQ(Testing::Options(*node, kAttributes, size), "16:16|32:32|64:64|128:128|256:256") << size;
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, size).m_widget, FXBase::kWidgetChoice) << size;
    }
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Fill Mode"), "0:Filled|1:Shell");
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Fill Mode").m_widget, FXBase::kWidgetChoice);
    for (const char* flag : {"Animate SDF", "Generate Colours", "Generate UVs"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, flag).m_widget, 7) << flag;
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "SDF Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // The CSG block answers first.
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
    // rfind with position 0 can match only at the very start, so this is a starts-with test. It
    // pins the first two modes and leaves the rest of the list open.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode").rfind("0:Replace|1:Union|", 0), 0u);

    // The colour reaches the engine at the next frame, with no property
    // change to rerun the engine update.
    Fwd::MeshingObjectNode& engine = node->GetNode();
    // Setting the string does not call OnPropertyChanged, so green stays at 1 in the engine until
    // Update copies the colour as 0.25. Blue is 1 both before and after and would prove nothing,
    // which is why index 2 is not checked.
    node->FindProperty(kAttributes, "Material Colour")->SetValueString("0.5,0.25,1,0.75");
    EXPECT_EQ(engine.m_materialColour[1], 1.0f);
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(engine.m_materialColour[0], 0.5f);
    EXPECT_EQ(engine.m_materialColour[1], 0.25f);
    EXPECT_EQ(engine.m_materialColour[3], 0.75f);
}

TEST(MeshingObjectWrapperTest, UpdatesAnotherObjectNodeOrElseItsOwn)
{
    Core::Ref<FwdMeshingObjectNode> node = Core::MakeRefAdopted(new FwdMeshingObjectNode);
    ASSERT_TRUE(node->Initialise());
    // 16 differs from the default of 128, so finding it in the other node shows that the loaded
    // value was written there.
    Testing::Load(*node, "SDF Width", "16");
    Fwd::MeshingObjectNode other;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_volumeWidth, 16);
    EXPECT_EQ(other.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    // A node of another class is no target: the wrapper's own is updated.
    Fwd::MeshingBaseNode stranger;
    // Plants a wrong value in the wrapper's own node. Without it the width would already be 16,
    // and the last check would pass even if the call did nothing.
    node->GetNode().m_volumeWidth = 64;
    node->UpdateEngineNode(&stranger);
    EXPECT_EQ(node->GetNode().m_volumeWidth, 16);
}

TEST(MeshingObjectWrapperTest, TheRegistryRowCreatesTheWrapper)
{
    Core::Ref<FXBase::Node> created = Testing::CreateRowOf("A6EBD926-61A7-4554-BD8E-C0AEA2451B96");
    ASSERT_NE(created, nullptr);
    // The cast proves the concrete class behind the row, which the base pointer returned by the
    // registry cannot show.
    auto* wrapper = dynamic_cast<FwdMeshingObjectNode*>(created.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName(), "Meshing Object");
}

using MeshingObjectShaderTest = Testing::ProjectFixture;

// The chosen "SDF Shader" is held counted: a resource deleted while the
// node lives leaves the node's shader alive, and an emptied property
// clears it.
TEST_F(MeshingObjectShaderTest, TheChosenShaderOutlivesItsResource)
{
    Core::Ref<ShaderResource> resource = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    resource->SetShaderInstance(instance.Get());
    resource->SetId(7);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));
    Core::Ref<FwdMeshingObjectNode> node = Core::MakeRefAdopted(new FwdMeshingObjectNode);
    ASSERT_TRUE(node->Initialise());
    auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(kAttributes, "SDF Shader"));
    ASSERT_NE(property, nullptr);
    property->SetResourceId(7);
    // The handler is called by hand after the id is set; it is the step after which the engine
    // node is expected to hold the shader instance of resource 7.
    node->OnPropertyChanged(property);
    Fwd::MeshingObjectNode& engine = node->GetNode();
    EXPECT_EQ(engine.m_selectedShader, instance.Get());

    // This raw pointer adds no reference. It can be used after the two releases below just because
    // the engine node still holds one.
    Fwd::BaseShader* held = instance.Get();
    const int32_t before = held->GetRefCount();
    ASSERT_TRUE(m_document->GetResourceManager()->RemoveAndReleaseResource(resource.Get()));
    // Both local references have to go as well as the manager's. The instance reference alone
    // would keep the count above 1 and hide whether the engine node holds its own.
    resource = nullptr;
    instance = nullptr;
    // Only the engine node's reference is left, and the shader still
    // answers.
    EXPECT_EQ(engine.m_selectedShader, held);
    EXPECT_LT(held->GetRefCount(), before);
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(engine.m_selectedShader->GetLastError(), "");

    // Id 0 means no resource. Clearing the selection gives up the last reference, so the held
    // pointer must not be used from here on.
    property->SetResourceId(0);
    node->OnPropertyChanged(property);
    EXPECT_EQ(engine.m_selectedShader, nullptr);
}

} // namespace Halvenmark::FwdFX::MeshingObjectWrapperTests
