/*
 * Checks that the property table of a heightmap generator wrapper and the engine node it holds
 * stay in step. Values go in as text, numbers or resource ids, and the tests read the outcome from
 * the engine node that GetNode returns. The tests that follow edits into the engine call
 * Initialise first, while declarations and property answers are read from the wrapper as
 * constructed. The last test also needs a project document, because a shader is named by id and
 * has to be found among the document's resources.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Meshing/MeshingHeightmapGeneratorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Meshing/FwdMeshingHeightmapGeneratorNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the heightmap generator root: its properties,
// groups and defaults, the registry row, what an engine update writes and
// binds, and the property answers.
namespace Halvenmark::FwdFX::HeightmapGeneratorWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kHeightmapClassId = "5CDA01FF-E6E7-4b0a-9FD5-A447E5C508C5";

TEST(FwdMeshingHeightmapGeneratorNodeTest, PropertiesGroupsAndDefaults)
{
    // Initialise is not called here, so the strings below are what the constructor alone declares.
    Core::Ref<FwdMeshingHeightmapGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingHeightmapGeneratorNode);
    // The comparison covers names, order and the text of each value, so a default of 10 instead of
    // 10.0 fails just as a moved property does.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Grid Width = 128", "Grid Height = 128",
                                        "Heightmap Scale = 10.0", "Tessellation Distance Scale = 0.25",
                                        "Max Tessellation = 16.0", "Shader LOD Distance = 2.5", "Visible = 1",
                                        "Render Contours Blend = 0", "Contour Spacing = 1",
                                        "Constant Colour Blend = 0", "Hemisphere Colour 0 = 1,1,1,1",
                                        "Hemisphere Colour 1 = 1,1,1,1", "Always Regenerate = 1"}));
    EXPECT_EQ(Testing::Declared(*node, "Internal"), std::vector<std::string>{"Baked Shader = 0"});
    // Counted against the shared material table, so a row added there needs no change here.
    EXPECT_EQ(Testing::Declared(*node, "Material").size(), FXBase::MaterialPropertyGroup::GetRows().size());
    EXPECT_NE(node->FindProperty("Material", "Alpha Mode"), nullptr);

    EXPECT_EQ(node->GetName(), "Heightmap Generator");
    EXPECT_STREQ(node->GetNodeTypeName(), "Heightmap Generator");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    // Both accessors must give the same engine object, or edits could go to one node while callers
    // work with another.
    EXPECT_EQ(node->GetEngineNode(), &node->GetNode());
}

// The row made the placeholder before; it now makes the wrapper under the
// same identifier, so projects that stored the node load it.
TEST(FwdMeshingHeightmapGeneratorNodeTest, TheRegistryRowCreatesTheWrapper)
{
    // The row is found by its class id, so the test does not depend on where it stands in the
    // table.
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kHeightmapClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Heightmap Generator");
    EXPECT_STREQ(row->description, "Heightmap Generator Node");
    EXPECT_STREQ(row->category, "Procedural::Render Nodes");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kHeightmapClassId);
    // The reference above holds the node by its base type. The cast proves the concrete class, and
    // the raw pointer is good only as long as that reference lives.
    auto* wrapper = dynamic_cast<FwdMeshingHeightmapGeneratorNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(Fwd::MeshingBaseRootNode::kSampledFieldRootPrime));
    EXPECT_EQ(wrapper->GetEngineNode()->GetNodeTypeId(), 1188177u);
}

TEST(FwdMeshingHeightmapGeneratorNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingHeightmapGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingHeightmapGeneratorNode);
    ASSERT_TRUE(node->Initialise());
    // A reference to the wrapper's own node, so the checks below see later edits without fetching
    // it again.
    Fwd::MeshingHeightmapGeneratorNode& engine = node->GetNode();
    // The wrapper's defaults replace the engine's.
    EXPECT_EQ(engine.m_width, 128u);
    EXPECT_EQ(engine.m_height, 128u);
    EXPECT_EQ(engine.m_alwaysRegenerate, 1);
    EXPECT_FLOAT_EQ(engine.m_heightmapScale.GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(engine.m_tessellationDistanceScale.GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(engine.m_shaderLodDistance.GetValue(), 2.5f);

    // Each row names a property, a value and the engine envelope it has to reach. The values all
    // differ from the declared defaults, so an edit that never arrives cannot pass by chance.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Visible", 0.05f, &engine.m_visible},
                                        {"Heightmap Scale", 3.0f, &engine.m_heightmapScale},
                                        {"Tessellation Distance Scale", 0.5f, &engine.m_tessellationDistanceScale},
                                        {"Max Tessellation", 8.0f, &engine.m_maxTessellation},
                                        {"Shader LOD Distance", 4.0f, &engine.m_shaderLodDistance},
                                        {"Render Contours Blend", 0.75f, &engine.m_renderContoursBlend},
                                        {"Contour Spacing", 0.0f, &engine.m_contourSpacing},
                                        {"Constant Colour Blend", 0.5f, &engine.m_constantColourBlend}});

    // These properties end in plain engine members instead of envelopes. They are loaded as text,
    // and the members are expected to be up to date as soon as Load returns.
    Testing::Load(*node, "Grid Width", "512");
    Testing::Load(*node, "Grid Height", "256");
    Testing::Load(*node, "Always Regenerate", "0");
    Testing::Load(*node, "Hemisphere Colour 0", "0.5,0.25,0.125,1");
    Testing::Load(*node, "Hemisphere Colour 1", "0,0.75,1,0.5");
    EXPECT_EQ(engine.m_width, 512u);
    EXPECT_EQ(engine.m_height, 256u);
    EXPECT_EQ(engine.m_alwaysRegenerate, 0);
    // The channels of each colour text differ from one another where they are checked, so swapped
    // channels would show up.
    EXPECT_FLOAT_EQ(engine.m_hemisphereColour0.x, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_hemisphereColour0.y, 0.25f);
    EXPECT_FLOAT_EQ(engine.m_hemisphereColour0.z, 0.125f);
    EXPECT_FLOAT_EQ(engine.m_hemisphereColour1.y, 0.75f);
    EXPECT_FLOAT_EQ(engine.m_hemisphereColour1.w, 0.5f);
    // Any non-zero value switches regeneration on.
    Testing::Load(*node, "Always Regenerate", "7");
    // The member holds 1 and not 7, as the number is reduced to a flag on its way to the engine.
    EXPECT_EQ(engine.m_alwaysRegenerate, 1);

    Testing::Edit(*node, "Material", "Alpha", 0.25f);
    EXPECT_FLOAT_EQ(engine.m_material.m_alpha.GetValue(), 0.25f);

    // A heightmap node handed in is written.
    Fwd::MeshingHeightmapGeneratorNode copy;
    // The second node starts with engine defaults, so the 512, 1 and 0.5 below can only come from
    // the wrapper's current properties.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_width, 512u);
    EXPECT_EQ(copy.m_alwaysRegenerate, 1);
    EXPECT_FLOAT_EQ(copy.m_hemisphereColour0.x, 0.5f);
}

TEST(FwdMeshingHeightmapGeneratorNodeTest, OptionListsWidgetsAndResourceClasses)
{
    Core::Ref<FwdMeshingHeightmapGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingHeightmapGeneratorNode);
    // Entries are the stored value, a colon and the label, parted by bars. The whole string is
    // compared, so the order of the sizes counts too.
    const std::string sizes = "64:64|128:128|256:256|512:512|1024:1024|2048:2048|4096:4096|8192:8192";
    struct Row
    {
        const char* name;
        std::string options;
        int32_t widget;
    };
    // An empty option string means that the property offers no list to choose from.
    const Row rows[] = {
        {"Grid Width", sizes, FXBase::kWidgetChoice},
        {"Grid Height", sizes, FXBase::kWidgetChoice},
        {"Hemisphere Colour 0", "", FXBase::kWidgetColour},
        {"Hemisphere Colour 1", "", FXBase::kWidgetColour},
        {"Always Regenerate", "", 7},
        {"Heightmap Scale", "", FXBase::kWidgetNumber},
    };
    for (const Row& row : rows)
    {
        // All rows share the same two checks, so the trace names the property that failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Testing::Options(*node, kAttributes, row.name), row.options);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, row.name).m_widget, row.widget);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, "Internal", "Baked Shader").m_resourceClassIds,
              std::vector<std::string>{"122FCA58-07E9-4190-A387-54E9AC92CD4B"});
    EXPECT_TRUE(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Grid Width").m_resourceClassIds.empty());
    // Nine characters are just the first entry with its bar. The later alpha modes can change
    // without touching this test.
    EXPECT_EQ(Testing::Options(*node, "Material", "Alpha Mode").substr(0, 9), "0:Opaque|");
}

using HeightmapGeneratorWrapperShaderTest = Testing::ProjectFixture;

TEST_F(HeightmapGeneratorWrapperShaderTest, TheShaderResourceBecomesTheTemplate)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    // The shader is never compiled, because only the identity of the pointer matters below.
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // The id is given before the resource is added, and the property refers to the resource by
    // this number.
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    Core::Ref<FwdMeshingHeightmapGeneratorNode> node = Core::MakeRefAdopted(new FwdMeshingHeightmapGeneratorNode);
    ASSERT_TRUE(node->Initialise());
    auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(kAttributes, "Shader"));
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(node->GetNode().m_shader, nullptr);
    // Setting the id changes the property only. The node learns of it through OnPropertyChanged,
    // which looks up resource 5 and hands its shader instance to the engine.
    property->SetResourceId(5);
    node->OnPropertyChanged(property);
    EXPECT_EQ(node->GetNode().m_shader, instance.Get());
    // Id 0 stands for no resource. The engine pointer has to be cleared then, or the node would go
    // on using a shader the project no longer selects.
    property->SetResourceId(0);
    node->OnPropertyChanged(property);
    EXPECT_EQ(node->GetNode().m_shader, nullptr);
}

} // namespace Halvenmark::FwdFX::HeightmapGeneratorWrapperTests
