/*
 * Checks the voxel wrapper, whose properties are spread over the groups Attributes, Lighting,
 * Field Generation and Internal. A property is addressed by group and name; its text is loaded,
 * and the result is read from the embedded MeshingVoxelNode as a plain member or an envelope
 * value. Group aliases tie older projects to this layout, so a value stored under a former group
 * still finds its property. Apart from property values, the wrapper also passes on events, one of
 * which clears state that lives inside the engine node.
 */
#include "FwdFX/Meshing/FwdMeshingVoxelNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Meshing/MeshingVoxelNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the voxel root: its table of properties, groups and
// defaults, the registry row, what an engine update writes and binds, the
// property answers, the legacy group names and the out-of-range reset.
namespace Halvenmark::FwdFX::MeshingVoxelWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kVoxelClassId = "D4672F92-6EAC-4781-B692-F50D61E9BDB6";
constexpr const char* kLighting = "Lighting";
constexpr const char* kFieldGeneration = "Field Generation";

TEST(FwdMeshingVoxelNodeTest, PropertiesGroupsAndDefaults)
{
    Core::Ref<FwdMeshingVoxelNode> node = Core::MakeRefAdopted(new FwdMeshingVoxelNode);
    // Each group is compared as a full ordered list, so moving a property from one group to
    // another fails in two places.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Colour = 1,1,1,1", "Visible = 1.0",
                                        "Distance Alpha Scale = 0.1", "Sort Key Bias = 0", "Render To Screen = 1",
                                        "Render Shadows = 1", "Render Ambient Occlusion = 1",
                                        "Apply Baked Shadows = 0", "Half Size Render = 0"}));
    EXPECT_EQ(Testing::Declared(*node, kLighting),
              (std::vector<std::string>{"Hemisphere Colour 0 = 0.5,0.5,0.5,1", "Hemisphere Colour 1 = 0.4,0.4,0.4,1",
                                        "Shadow Absorb = 1", "Ambient Occlusion Distance = 0.6",
                                        "Ambient Occlusion Amount = 0.7", "Lighting Brightness = 1"}));
    EXPECT_EQ(Testing::Declared(*node, kFieldGeneration),
              (std::vector<std::string>{"Grid Width = 128", "Grid Height = 128", "Grid Depth = 128",
                                        "Previous Frame Feedback = 0"}));
    EXPECT_EQ(Testing::Declared(*node, "Internal"), (std::vector<std::string>{"Baked Shader = 0"}));
    // Declaration order across the groups.
    const std::vector<std::string> all = Testing::DeclaredProperties(*node);
    // The four lists above hold 10 + 6 + 4 + 1 = 21 entries. The bound is a minimum, so further
    // groups may be declared; the order inside each of the four is settled by the comparisons
    // above.
    ASSERT_GE(all.size(), 21u);

    // Both moved groups still answer to the name older projects used.
    EXPECT_TRUE(node->FindGroup(kLighting)->HasAlias(kAttributes));
    EXPECT_TRUE(node->FindGroup(kFieldGeneration)->HasAlias(kAttributes));

    EXPECT_EQ(node->GetName(), "Voxel Root");
    EXPECT_STREQ(node->GetNodeTypeName(), "Voxel Root");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    // Comparing addresses shows that GetEngineNode() gives out the embedded node itself, so values
    // read through GetNode() are those of the node the wrapper presents as its engine side.
    EXPECT_EQ(node->GetEngineNode(), &node->GetNode());
}

TEST(FwdMeshingVoxelNodeTest, TheRegistryRowCreatesTheWrapper)
{
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kVoxelClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Testing::RowIndexOf(kVoxelClassId), 219);
    EXPECT_TRUE(row->built);
    // The row's texts are separate from the node's: the registry says "Volumetric Raymarcher"
    // where a created node calls itself "Voxel Root".
    EXPECT_STREQ(row->name, "Volumetric Raymarcher");
    EXPECT_STREQ(row->description, "Volumetric Raymarcher");
    EXPECT_STREQ(row->category, "Test");
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kVoxelClassId);
    auto* wrapper = dynamic_cast<FwdMeshingVoxelNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // Kinship is tested instead of an exact id, so an engine node derived from MeshingVoxelNode
    // would pass as well.
    EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(Fwd::MeshingVoxelNode::m_nodeTypeId));
}

TEST(FwdMeshingVoxelNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMeshingVoxelNode> node = Core::MakeRefAdopted(new FwdMeshingVoxelNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingVoxelNode& engine = node->GetNode();
    // The document's defaults replace the engine's.
    EXPECT_EQ(engine.m_gridWidth, 128u);
    EXPECT_FLOAT_EQ(engine.m_aoDistance.GetValue(), 0.6f);
    EXPECT_FLOAT_EQ(engine.m_hemisphereColour0.x, 0.5f);
    EXPECT_FLOAT_EQ(engine.m_hemisphereColour1.y, 0.4f);

    // The helper takes one group per call, hence three calls for the seven envelopes. Each value
    // differs from its default.
    Testing::ExpectEditsReachEnvelopes(*node, kFieldGeneration,
                                       {{"Previous Frame Feedback", 0.5f, &engine.m_previousFrameFeedback}});
    Testing::ExpectEditsReachEnvelopes(*node, kLighting,
                                       {{"Shadow Absorb", 2.0f, &engine.m_shadowAbsorb},
                                        {"Ambient Occlusion Distance", 0.25f, &engine.m_aoDistance},
                                        {"Ambient Occlusion Amount", 0.5f, &engine.m_aoAmount},
                                        {"Lighting Brightness", 3.0f, &engine.m_lightingBrightness}});
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Distance Alpha Scale", 0.75f, &engine.m_distanceAlphaScale},
                                        {"Visible", 0.0f, &engine.m_visible}});

    struct IntEdit
    {
        const char* group;
        const char* name;
        const char* value;
    };
    // Any non-zero switch is on.
    const IntEdit edits[] = {{kFieldGeneration, "Grid Width", "64"}, {kFieldGeneration, "Grid Height", "256"},
                             {kFieldGeneration, "Grid Depth", "100"}, {kAttributes, "Sort Key Bias", "-150"},
                             {kAttributes, "Render To Screen", "0"},  {kAttributes, "Render Shadows", "5"},
                             {kAttributes, "Render Ambient Occlusion", "0"},
                             {kAttributes, "Apply Baked Shadows", "1"}, {kAttributes, "Half Size Render", "-1"}};
    for (const IntEdit& edit : edits)
        Testing::Load(*node, edit.group, edit.name, edit.value);
    EXPECT_EQ(engine.m_gridWidth, 64u);
    EXPECT_EQ(engine.m_gridHeight, 256u);
    EXPECT_EQ(engine.m_gridDepth, 100u);
    EXPECT_EQ(engine.m_sortKeyBias, -150);
    // Both job orders are read while the sort key bias stands at -150, and the expected 0 and 850
    // go with that value; check them again if the bias in the table changes.
    EXPECT_EQ(engine.m_renderJob->GetOrder(), 0);
    EXPECT_EQ(engine.m_shadowJob->GetOrder(), 850);
    EXPECT_EQ(engine.m_renderToScreen, 0);
    // Switches are reduced to 0 or 1 instead of copied: the 5 loaded here and the -1 of Half Size
    // Render both arrive as 1.
    EXPECT_EQ(engine.m_renderShadows, 1);
    EXPECT_EQ(engine.m_renderAmbientOcclusion, 0);
    EXPECT_EQ(engine.m_applyBakedShadows, 1);
    EXPECT_EQ(engine.m_halfSizeRender, 1);

    struct ColourEdit
    {
        const char* group;
        const char* name;
        // A pointer to member names the target field without an engine object, so one loop can
        // check all three colours; `engine.*c.member` below joins it to the node under test.
        Core::Vector4 Fwd::MeshingVoxelNode::*member;
    };
    const ColourEdit colours[] = {{kAttributes, "Colour", &Fwd::MeshingVoxelNode::m_voxelColour},
                                  {kLighting, "Hemisphere Colour 0", &Fwd::MeshingVoxelNode::m_hemisphereColour0},
                                  {kLighting, "Hemisphere Colour 1", &Fwd::MeshingVoxelNode::m_hemisphereColour1}};
    for (const ColourEdit& c : colours)
    {
        SCOPED_TRACE(c.name);
        // Four different numbers make swapped channels visible, and 0.4 at the end shows that the
        // last component isn't forced to 1.
        Testing::Load(*node, c.group, c.name, "0.1,0.2,0.3,0.4");
        const Core::Vector4& v = engine.*c.member;
        EXPECT_FLOAT_EQ(v.x, 0.1f);
        EXPECT_FLOAT_EQ(v.y, 0.2f);
        EXPECT_FLOAT_EQ(v.z, 0.3f);
        EXPECT_FLOAT_EQ(v.w, 0.4f);
    }

    // A voxel node handed in is written; one of another kind leaves the
    // embedded node to take the update.
    Fwd::MeshingVoxelNode copy;
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_gridDepth, 100u);
    EXPECT_EQ(copy.m_sortKeyBias, -150);
    Scenegraph::Node other;
    // The member already holds 100, so 7 is planted to make the write visible. Its return to 100
    // proves that the embedded node was updated when a plain Scenegraph::Node was handed in.
    engine.m_gridDepth = 7;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_gridDepth, 100u);
}

TEST(FwdMeshingVoxelNodeTest, OptionListsWidgetsAndResourceClasses)
{
    Core::Ref<FwdMeshingVoxelNode> node = Core::MakeRefAdopted(new FwdMeshingVoxelNode);
    const std::string sides = "64:64|128:128|256:256";
    struct Row
    {
        const char* group;
        const char* name;
        std::string options;
        int32_t widget;
    };
    // Only the three grid sides offer choices. The five switches share widget 7, and a property
    // the wrapper has no special answer for falls through to the base, which gives the number
    // field.
    const Row rows[] = {
        {kFieldGeneration, "Grid Width", sides, FXBase::kWidgetChoice},
        {kFieldGeneration, "Grid Height", sides, FXBase::kWidgetChoice},
        {kFieldGeneration, "Grid Depth", sides, FXBase::kWidgetChoice},
        {kAttributes, "Colour", "", FXBase::kWidgetColour},
        {kLighting, "Hemisphere Colour 0", "", FXBase::kWidgetColour},
        {kLighting, "Hemisphere Colour 1", "", FXBase::kWidgetColour},
        {kAttributes, "Render To Screen", "", 7},
        {kAttributes, "Render Shadows", "", 7},
        {kAttributes, "Render Ambient Occlusion", "", 7},
        {kAttributes, "Apply Baked Shadows", "", 7},
        {kAttributes, "Half Size Render", "", 7},
        // Plain numbers keep the base's number field.
        {kAttributes, "Sort Key Bias", "", FXBase::kWidgetNumber},
        {kLighting, "Shadow Absorb", "", FXBase::kWidgetNumber},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Testing::Options(*node, row.group, row.name), row.options);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, row.group, row.name).m_widget, row.widget);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // Exactly one class id is expected here, while the tracer's "Baked Shader" answers with an
    // empty list.
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, "Internal", "Baked Shader").m_resourceClassIds,
              std::vector<std::string>{"122FCA58-07E9-4190-A387-54E9AC92CD4B"});
    EXPECT_TRUE(
        Ask(*node, FXBase::kQueryResourceClasses, kFieldGeneration, "Grid Width").m_resourceClassIds.empty());
}

// An out-of-range event empties the voxel state the engine node keeps from
// frame to frame; other events leave it.
TEST(FwdMeshingVoxelNodeTest, AnOutOfRangeEventResetsTheEngineNode)
{
    Core::Ref<FwdMeshingVoxelNode> node = Core::MakeRefAdopted(new FwdMeshingVoxelNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingVoxelNode& engine = node->GetNode();
    struct Case
    {
        bool outOfRange;
        uint32_t counter;
    };
    for (const Case& c : {Case{false, 7u}, Case{true, 0u}})
    {
        SCOPED_TRACE(c.outOfRange);
        // The counter is set again on each pass. A 7 after the time event means the state was left
        // alone, and a 0 after the out-of-range event means it was cleared.
        engine.GetVoxelState().m_counters[0] = 7;
        if (c.outOfRange)
        {
            FXBase::OutOfRangeEvent event;
            node->HandleEvent(&event);
        }
        else
        {
            Testing::TestEvent event(FXBase::Event::kTime, 0.0);
            node->HandleEvent(&event);
        }
        EXPECT_EQ(engine.GetVoxelState().m_counters[0], c.counter);
    }
}

using MeshingVoxelProjectTest = Testing::ProjectFixture;

// A project from before the lighting and field settings had groups of
// their own stored them all under "Attributes": they still reach the node.
TEST_F(MeshingVoxelProjectTest, AnOlderProjectWithEverythingUnderAttributesLoads)
{
    // Builds one float property element. The text is joined without escaping, so names and values
    // must hold no characters that are special in XML.
    auto floatElement = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // Five values share one group, and three of them now live elsewhere: Grid Width and Previous
    // Frame Feedback under Field Generation, Shadow Absorb under Lighting. Render Shadows and
    // Distance Alpha Scale are still under Attributes, so the load covers both the alias and the
    // direct lookup.
    const std::string text = std::string("<Effect classId=\"") + kVoxelClassId +
                             "\" name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                             "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
                             Testing::IntPropertyElement("Grid Width", "64") +
                             Testing::IntPropertyElement("Render Shadows", "0") +
                             floatElement("Shadow Absorb", "2.5") + floatElement("Distance Alpha Scale", "0.3") +
                             floatElement("Previous Frame Feedback", "0.25") +
                             "</GRP></PropertyManager>\n</Effect>\n";
    // `loaded` holds the reference, so it has to outlive each use of the raw pointer taken from it
    // below.
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdMeshingVoxelNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    // Both calls come before the reads: the members are checked without a separate
    // UpdateEngineNode(), and the envelope values after UpdateEnvelopes().
    ASSERT_TRUE(wrapper->Initialise());
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    // Looking the property up under its present group shows that the value stored under
    // "Attributes" ended up in the moved property.
    EXPECT_EQ(wrapper->FindProperty(kFieldGeneration, "Grid Width")->GetValueString(), "64");
    Fwd::MeshingVoxelNode& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_gridWidth, 64u);
    // Grid Height wasn't stored, so it keeps the default of 128 while its neighbour takes the
    // stored 64.
    EXPECT_EQ(engine.m_gridHeight, 128u);
    EXPECT_EQ(engine.m_renderShadows, 0);
    EXPECT_FLOAT_EQ(engine.m_shadowAbsorb.GetValue(), 2.5f);
    EXPECT_FLOAT_EQ(engine.m_distanceAlphaScale.GetValue(), 0.3f);
    EXPECT_FLOAT_EQ(engine.m_previousFrameFeedback.GetValue(), 0.25f);
}

} // namespace Halvenmark::FwdFX::MeshingVoxelWrapperTests
