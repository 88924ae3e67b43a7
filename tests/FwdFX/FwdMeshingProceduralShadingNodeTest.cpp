/*
 * Builds a wrapper node, changes its document properties as text, numbers or resource ids, and
 * reads the results from the engine node embedded in it, reached through GetNode(). Tests that
 * read engine members call Initialise() first; edits and UpdateEngineNode() then carry the values
 * across. The two ProjectFixture tests at the end also need m_document, one to look up a shader by
 * id, the other to read a stored node. Expected defaults and names are literals, so a change in
 * the wrapper has to be made here too.
 */
#include "FwdFX/Meshing/FwdMeshingProceduralShadingNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Meshing/MeshingProceduralShadingNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the procedural shading root: its properties, groups
// and defaults, the registry row, what an engine update writes and binds,
// the property answers and the event handling.
namespace Halvenmark::FwdFX::ProceduralShadingWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
// Class id of the node: the registry test finds its row by it, and the load test writes it into
// the classId attribute.
constexpr const char* kProceduralShadingClassId = "D54A0657-52F1-44e5-8F7D-4A6579DC6665";

// No Initialise() is needed, since the properties exist from construction. Whole lists are
// compared as text, so order counts, an added property fails until it is listed, and a default of
// "1" does not match "1.0".
TEST(FwdMeshingProceduralShadingNodeTest, PropertiesGroupsAndDefaults)
{
    Core::Ref<FwdMeshingProceduralShadingNode> node = Core::MakeRefAdopted(new FwdMeshingProceduralShadingNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Colour = 1,1,1,1", "Inner Fade Distance = 0.0",
                                        "Outer Fade Distance = 1.0", "Colour Affect Amount = 1.0",
                                        "Normal Affect Amount = 1.0", "Apply To Colour = 0", "Apply To Normal = 1"}));
    EXPECT_EQ(Testing::Declared(*node, "Internal"), std::vector<std::string>{"Baked Shader = 0"});
    EXPECT_EQ(node->GetName(), "Procedural Shading");
    EXPECT_STREQ(node->GetNodeTypeName(), "Procedural Shading");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
}

// Follows the way from class id to row index to created node. The row's "Procedural Shading Node"
// is not the "Procedural Shading" that the node gives as its type name, so both are checked.
TEST(FwdMeshingProceduralShadingNodeTest, TheRegistryRowCreatesTheWrapper)
{
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kProceduralShadingClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Procedural Shading Node");
    EXPECT_STREQ(row->description, "Procedural Shading Root Node");
    EXPECT_STREQ(row->category, "Procedural::Render Nodes");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kProceduralShadingClassId);
    // The cast gives null if the row creates another class, and the assertion stops the test
    // before the pointer is used. The reference in made keeps the node alive meanwhile.
    auto* wrapper = dynamic_cast<FwdMeshingProceduralShadingNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // A product of factors: 3 * 601 * 659 = 1188177. The ray marcher's id, 3 * 601 * 617, differs
    // in the last factor.
    EXPECT_EQ(wrapper->GetEngineNode()->GetNodeTypeId(), 3u * 601u * 659u);
}

// Takes envelope values first, then the switches, the colour, and the choice of target in
// UpdateEngineNode(). The steps share one node, and the last one relies on the colour loaded
// before it.
TEST(FwdMeshingProceduralShadingNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingProceduralShadingNode> node = Core::MakeRefAdopted(new FwdMeshingProceduralShadingNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingProceduralShadingNode& engine = node->GetNode();
    // Each value differs from the property's default, 0.25 against 0.0 for the inner distance, so
    // an edit that never arrives cannot pass for one that did.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Inner Fade Distance", 0.25f, &engine.m_innerFadeDistance},
                                        {"Outer Fade Distance", 2.5f, &engine.m_outerFadeDistance},
                                        {"Colour Affect Amount", 0.5f, &engine.m_colourAffectAmount},
                                        {"Normal Affect Amount", 0.75f, &engine.m_normalAffectAmount}});
    // No property drives it: it keeps the engine's default.
    EXPECT_FLOAT_EQ(engine.m_shaderLodDistance.GetValue(), 1.0f);

    struct FlagCase
    {
        const char* colour;
        const char* normal;
        bool applyToColour;
        bool applyToNormal;
    };
    // The document holds integers and the engine bools; a value other than 0 counts as on, so "7"
    // and "-1" both give true. The first two rows set the switches opposite ways, which would show
    // a swapped pair.
    for (const FlagCase& c : {FlagCase{"0", "1", false, true}, FlagCase{"1", "0", true, false},
                              FlagCase{"7", "-1", true, true}, FlagCase{"0", "0", false, false}})
    {
        SCOPED_TRACE(testing::Message() << c.colour << " " << c.normal);
        Testing::Load(*node, "Apply To Colour", c.colour);
        Testing::Load(*node, "Apply To Normal", c.normal);
        EXPECT_EQ(engine.m_applyToColour, c.applyToColour);
        EXPECT_EQ(engine.m_applyToNormal, c.applyToNormal);
    }

    // Four different channel values, so two swapped channels would fail the comparison.
    Testing::Load(*node, "Colour", "1,0,0.5,0.25");
    const float expected[4] = {1.0f, 0.0f, 0.5f, 0.25f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(engine.m_effectColour[i], expected[i]) << i;

    // Another root of the shared prime handed in is written; a node of any
    // other kind leaves the embedded root to take the update.
    Fwd::MeshingProceduralShadingNode copy;
    node->UpdateEngineNode(&copy);
    EXPECT_FLOAT_EQ(copy.m_effectColour[2], 0.5f);
    Scenegraph::Node other;
    // The second channel goes from 0 to 1, so the check on index 1 tells the new colour from the
    // one before.
    Testing::Load(*node, "Colour", "0,1,0,1");
    node->UpdateEngineNode(&other);
    EXPECT_FLOAT_EQ(engine.m_effectColour[1], 1.0f);
}

// Out-of-range, reset and time events reach the base's handling; the root
// keeps nothing between frames, so its settings come through them as they
// were, and an event without an object is passed over.
TEST(FwdMeshingProceduralShadingNodeTest, EventsLeaveTheRootsSettings)
{
    Core::Ref<FwdMeshingProceduralShadingNode> node = Core::MakeRefAdopted(new FwdMeshingProceduralShadingNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingProceduralShadingNode& engine = node->GetNode();
    // Both settings leave their defaults, 0 for 1 and 1.0 for 3.0, so an event that put the
    // defaults back would be noticed.
    Testing::Load(*node, "Apply To Colour", "1");
    Testing::Edit(*node, kAttributes, "Outer Fade Distance", 3.0f);
    // The events reach the same node one after another with no new setup between them, so the
    // settings must last through the whole sequence.
    for (const int32_t type : {FXBase::Event::kOutOfRange, FXBase::Event::kResetState, FXBase::Event::kTime})
    {
        SCOPED_TRACE(type);
        Testing::TestEvent event(type, 0.0);
        node->HandleEvent(&event);
        EXPECT_TRUE(engine.m_applyToColour);
        EXPECT_FLOAT_EQ(engine.m_outerFadeDistance.GetValue(), 3.0f);
    }
    // Nothing is expected afterwards: getting past the call is the check.
    node->HandleEvent(nullptr);
}

TEST(FwdMeshingProceduralShadingNodeTest, WidgetsAndResourceClasses)
{
    Core::Ref<FwdMeshingProceduralShadingNode> node = Core::MakeRefAdopted(new FwdMeshingProceduralShadingNode);
    // The answers expected for one property. In this table kWidgetNumber marks a widget that the
    // loop does not compare.
    struct Row
    {
        const char* group;
        const char* name;
        int32_t widget;
        std::vector<std::string> classes;
    };
    const Row rows[] = {
        {kAttributes, "Colour", FXBase::kWidgetColour, {}},
        {kAttributes, "Apply To Colour", 7, {}},
        {kAttributes, "Apply To Normal", 7, {}},
        {kAttributes, "Inner Fade Distance", FXBase::kWidgetNumber, {}},
        {kAttributes, "Shader", FXBase::kWidgetNumber, Testing::kShaderResourceClasses},
        {"Internal", "Baked Shader", FXBase::kWidgetNumber, {FXBase::NodeGeneratedResource::kClassId}},
    };
    // Pins the number behind the constant, which the table would simply follow if it were
    // renumbered.
    EXPECT_EQ(FXBase::kWidgetColour, 1);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const int32_t widget = Ask(*node, FXBase::kQueryWidget, row.group, row.name).m_widget;
        if (row.widget != FXBase::kWidgetNumber)
        {
            EXPECT_EQ(widget, row.widget);
        }
        // Runs for every row: an empty list demands an empty answer, so "Colour" must not name a
        // resource class.
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, row.group, row.name).m_resourceClassIds, row.classes);
    }
}

using ProceduralShadingWrapperShaderTest = Testing::ProjectFixture;

// "Shader" sets the template; with no resource the node's own is taken.
TEST_F(ProceduralShadingWrapperShaderTest, TheShaderResourceBecomesTheTemplate)
{
    // The resource carries the instance under id 5 and goes into the document's manager before the
    // property names that id. Locals are destroyed in reverse order, so node goes before the
    // shader it was given.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    Core::Ref<FwdMeshingProceduralShadingNode> node = Core::MakeRefAdopted(new FwdMeshingProceduralShadingNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingProceduralShadingNode& engine = node->GetNode();
    auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(kAttributes, "Shader"));
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
    property->SetResourceId(5);
    node->OnPropertyChanged(property);
    EXPECT_EQ(engine.m_shader, instance.Get());
    // Id 0 names no resource, and has to clear the template instead of leaving the instance from
    // id 5.
    property->SetResourceId(0);
    node->OnPropertyChanged(property);
    EXPECT_EQ(engine.m_shader, nullptr);
}

// A project stored while the row was a placeholder reads back into the
// wrapper, its values reaching the engine node.
TEST_F(ProceduralShadingWrapperShaderTest, AStoredNodeLoadsIntoTheWrapper)
{
    // "Apply To Normal" is left out of the text, so the true expected for it below comes from its
    // default of 1.
    const std::string text = std::string("<Effect classId=\"") + kProceduralShadingClassId +
                             "\" name=\"Stored\" guid=\"P-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                             "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
                             "<PRP name=\"Colour\" propertyType=\"1\" numChannels=\"4\" value=\"1,0,0,1\" "
                             "locked=\"0\" groupVisible=\"0\"></PRP>\n" +
                             Testing::IntPropertyElement("Apply To Colour", "1") +
                             Testing::IntPropertyElement("Outer Fade Distance", "2") +
                             "</GRP></PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdMeshingProceduralShadingNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    // Null hands in no other engine node, so the embedded one, read below, takes the update.
    wrapper->UpdateEngineNode(nullptr);
    Fwd::MeshingProceduralShadingNode& engine = wrapper->GetNode();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(engine.m_effectColour[i], red[i]) << i;
    EXPECT_TRUE(engine.m_applyToColour);
    EXPECT_TRUE(engine.m_applyToNormal);
    EXPECT_FLOAT_EQ(engine.m_outerFadeDistance.GetValue(), 2.0f);
}

} // namespace Halvenmark::FwdFX::ProceduralShadingWrapperTests
