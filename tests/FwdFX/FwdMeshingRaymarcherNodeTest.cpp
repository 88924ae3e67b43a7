/*
 * Follows values from the ray-marcher wrapper's properties into its embedded engine node. Edits
 * made through the test helpers, or values read from stored XML, are compared with the engine's
 * members and envelopes once Initialise() has run. Property lists, widgets and option texts are
 * asked of the wrapper itself and need no Initialise(). The shader and loading tests use
 * ProjectFixture, whose document supplies the resource manager and the reader's target. Each test
 * builds its own nodes, so they can run in any order.
 */
#include "FwdFX/Meshing/FwdMeshingRaymarcherNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Meshing/MeshingRaymarcherNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the ray-marcher root: its properties, groups and
// defaults, the registry row, what an engine update writes and binds, and
// the property answers.
namespace Halvenmark::FwdFX::RaymarcherWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kRaymarcherClassId = "E9050BC9-5E53-4787-A02E-4BD116274D05";

// The "Attributes" list is compared whole and in order. For "Material" the size and the last entry
// are enough, which leaves the details of the shared group out of this test.
TEST(FwdMeshingRaymarcherNodeTest, PropertiesGroupsAndDefaults)
{
    Core::Ref<FwdMeshingRaymarcherNode> node = Core::MakeRefAdopted(new FwdMeshingRaymarcherNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Marching Cubes Shader = 0", "Lighting Shader = 0",
                                        "Grid Width = 128", "Grid Height = 128", "Grid Depth = 128",
                                        "Previous Frame Feedback = 0", "Visible = 1.0"}));
    // The material group first, then the colour switch after it.
    const std::vector<std::string> material = Testing::Declared(*node, "Material");
    // back() on an empty vector is undefined, so the size is asserted first; asking for more than
    // 1 also rules out a group that holds the colour switch alone.
    ASSERT_GT(material.size(), 1u);
    EXPECT_EQ(material.back(), "Colours Enabled = 0");
    // The count comes from the group's own table plus 1 for "Colours Enabled", so a row added to
    // the material group needs no change here.
    EXPECT_EQ(material.size(), FXBase::MaterialPropertyGroup::GetRows().size() + 1);
    // Nothing stores a baked shader.
    EXPECT_EQ(node->FindProperty("Internal", "Baked Shader"), nullptr);

    EXPECT_EQ(node->GetName(), "Meshing Raymarcher");
    EXPECT_STREQ(node->GetNodeTypeName(), "Meshing Raymarcher");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
}

// The registry names this node "Raymarcher", while the node calls itself "Meshing Raymarcher"; in
// the row that text is the description.
TEST(FwdMeshingRaymarcherNodeTest, TheRegistryRowCreatesTheWrapper)
{
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kRaymarcherClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Raymarcher");
    EXPECT_STREQ(row->description, "Meshing Raymarcher");
    EXPECT_STREQ(row->category, "Test");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kRaymarcherClassId);
    auto* wrapper = dynamic_cast<FwdMeshingRaymarcherNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // 3 * 601 * 617 = 1112451. The factors 3 and 601 also appear in the procedural shading root's
    // id; 617 sets this node apart.
    EXPECT_EQ(wrapper->GetEngineNode()->GetNodeTypeId(), 3u * 601u * 617u);
}

// Goes in stages on one node: defaults, envelopes, integers, a material value, then the choice of
// target in UpdateEngineNode(). The last stage reads back what the integer edits left, so the
// order matters.
TEST(FwdMeshingRaymarcherNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingRaymarcherNode> node = Core::MakeRefAdopted(new FwdMeshingRaymarcherNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingRaymarcherNode& engine = node->GetNode();
    // The wrapper's own defaults replace the engine's.
    EXPECT_EQ(engine.m_gridWidth, 128u);
    EXPECT_EQ(engine.m_gridHeight, 128u);
    EXPECT_EQ(engine.m_gridDepth, 128u);

    // The defaults are 0 for the feedback and 1.0 for "Visible", so 0.5 and 0.0 are both real
    // changes.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Previous Frame Feedback", 0.5f, &engine.m_previousFrameFeedback},
                                        {"Visible", 0.0f, &engine.m_visible}});

    struct IntEdit
    {
        const char* group;
        const char* name;
        const char* value;
    };
    // Loading does not hold a value to the option list: -4 is not among the choices for a grid
    // side, yet it gets through and has to be dealt with on the way to the engine.
    const IntEdit edits[] = {{kAttributes, "Grid Width", "64"},
                             {kAttributes, "Grid Height", "256"},
                             {kAttributes, "Grid Depth", "-4"},
                             {"Material", "Colours Enabled", "1"}};
    for (const IntEdit& edit : edits)
        Testing::Load(*node, edit.group, edit.name, edit.value);
    EXPECT_EQ(engine.m_gridWidth, 64u);
    EXPECT_EQ(engine.m_gridHeight, 256u);
    // The sides are compared as unsigned numbers. A plain conversion of -4 to 32 bits would give
    // 4294967292, a huge grid, so the negative has to become 0 before it.
    EXPECT_EQ(engine.m_gridDepth, 0u) << "a negative side is no grid";
    EXPECT_EQ(engine.m_coloursEnabled, 1);
    // Nothing the document holds reaches these.
    EXPECT_EQ(engine.m_gridScaleDivisor, 1u);
    EXPECT_FLOAT_EQ(engine.m_alpha.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(engine.m_minimumDistanceThreshold.GetValue(), 0.005f);

    // The group's "Alpha" lands in the envelope inside m_material. The node's own m_alpha, checked
    // just above, is a different one.
    Testing::Edit(*node, "Material", "Alpha", 0.25f);
    EXPECT_FLOAT_EQ(engine.m_material.m_alpha.GetValue(), 0.25f);

    // A ray marcher handed in is written; one of another kind leaves the
    // embedded node to take the update.
    Fwd::MeshingRaymarcherNode copy;
    // The copy must end with 64 and 1, the edited values, and not with the wrapper's defaults of
    // 128 and 0.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_gridWidth, 64u);
    EXPECT_EQ(copy.m_coloursEnabled, 1);
    Scenegraph::Node other;
    // The width goes back from 64 to 128, so the check below tells the new value from the old.
    Testing::Load(*node, kAttributes, "Grid Width", "128");
    node->UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_gridWidth, 128u);
}

TEST(FwdMeshingRaymarcherNodeTest, OptionListsWidgetsAndResourceClasses)
{
    Core::Ref<FwdMeshingRaymarcherNode> node = Core::MakeRefAdopted(new FwdMeshingRaymarcherNode);
    // Options are value:label pairs joined by "|"; "0:No|1:Yes" offers 0 under the label No and 1
    // under Yes.
    const std::string sides = "64:64|128:128|256:256";
    struct Row
    {
        const char* group;
        const char* name;
        std::string options;
        int32_t widget;
    };
    const Row rows[] = {
        {kAttributes, "Grid Width", sides, FXBase::kWidgetChoice},
        {kAttributes, "Grid Height", sides, FXBase::kWidgetChoice},
        {kAttributes, "Grid Depth", sides, FXBase::kWidgetChoice},
        {"Material", "Colours Enabled", "0:No|1:Yes", FXBase::kWidgetChoice},
        // Plain numbers keep the base's number field.
        {kAttributes, "Visible", "", FXBase::kWidgetNumber},
    };
    // Both answers are compared for every row, so the empty text given for "Visible" means it must
    // offer no choices.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Testing::Options(*node, row.group, row.name), row.options);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, row.group, row.name).m_widget, row.widget);
    }
    // Holds the constant to its number, since the rows above would follow it if it changed.
    EXPECT_EQ(FXBase::kWidgetChoice, 3);
    for (const char* shader : {"Shader", "Marching Cubes Shader", "Lighting Shader"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << shader;
    // A property that refers to no resource has to answer with an empty list.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Grid Width").m_resourceClassIds.empty());
    // The material group answers its own properties first.
    EXPECT_EQ(Testing::Options(*node, "Material", "Alpha Mode").substr(0, 9), "0:Opaque|");
}

using RaymarcherWrapperShaderTest = Testing::ProjectFixture;

// "Shader" sets the template (none: the node's own); the other two are
// kept on the node for the document alone.
TEST_F(RaymarcherWrapperShaderTest, TheThreeShaderResourcesReachTheirTargets)
{
    // One resource under id 5 serves the three properties in turn. It has to be in the manager
    // before a property names its id.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    Core::Ref<FwdMeshingRaymarcherNode> node = Core::MakeRefAdopted(new FwdMeshingRaymarcherNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingRaymarcherNode& engine = node->GetNode();
    // Pairs a property with the engine member it sets. The pointer to member lets one loop serve
    // three separate fields.
    struct Target
    {
        const char* property;
        Fwd::BaseShader* Fwd::MeshingRaymarcherNode::*member;
    };
    const Target targets[] = {{"Shader", &Fwd::MeshingRaymarcherNode::m_shader},
                              {"Marching Cubes Shader", &Fwd::MeshingRaymarcherNode::m_marchingCubesShader},
                              {"Lighting Shader", &Fwd::MeshingRaymarcherNode::m_lightingShader}};
    for (const Target& target : targets)
    {
        SCOPED_TRACE(target.property);
        auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(kAttributes, target.property));
        ASSERT_NE(property, nullptr);
        // Member access binds tighter than .*, so this reads as engine.*(target.member). It is
        // null before the edit, which gives the check after it a meaning.
        EXPECT_EQ(engine.*target.member, nullptr);
        property->SetResourceId(5);
        node->OnPropertyChanged(property);
        EXPECT_EQ(engine.*target.member, instance.Get());
        // The engine's member is a plain pointer, and id 0 has to bring it back to null. The
        // shader itself lives on through the reference declared before node, which is destroyed
        // after it.
        property->SetResourceId(0);
        node->OnPropertyChanged(property);
        EXPECT_EQ(engine.*target.member, nullptr);
    }
}

// A project stored while the row was a placeholder reads back into the
// wrapper, its values reaching the engine node.
TEST_F(RaymarcherWrapperShaderTest, AStoredNodeLoadsIntoTheWrapper)
{
    // IntPropertyElement carries "0.5" for "Visible" as well, and it arrives as the float 0.5.
    // "Grid Height" is not in the text, so it has to keep the default of 128.
    const std::string text = std::string("<Effect classId=\"") + kRaymarcherClassId +
                             "\" name=\"Stored\" guid=\"R-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                             "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
                             Testing::IntPropertyElement("Grid Width", "64") +
                             Testing::IntPropertyElement("Grid Depth", "256") +
                             Testing::IntPropertyElement("Visible", "0.5") +
                             "</GRP><GRP name=\"Material\" expand=\"1\">\n" +
                             Testing::IntPropertyElement("Colours Enabled", "1") + "</GRP></PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdMeshingRaymarcherNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    // No node is handed in, so the embedded one takes the stored values.
    wrapper->UpdateEngineNode(nullptr);
    Fwd::MeshingRaymarcherNode& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_gridWidth, 64u);
    EXPECT_EQ(engine.m_gridHeight, 128u);
    EXPECT_EQ(engine.m_gridDepth, 256u);
    EXPECT_FLOAT_EQ(engine.m_visible.GetValue(), 0.5f);
    EXPECT_EQ(engine.m_coloursEnabled, 1);
}

} // namespace Halvenmark::FwdFX::RaymarcherWrapperTests
