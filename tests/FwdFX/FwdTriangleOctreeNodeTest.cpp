/*
 * Builds the wrapper on its own, with no scene or renderer, and checks it from both sides: the
 * property list and query answers that the document sees, and the fields of the wrapped engine
 * node. The edit test depends on order, as its later checks read values that its earlier edits
 * left behind. Group names and the class id are shared constants, since the same strings serve as
 * lookup keys in several tests.
 */
#include "FwdFX/GlobalIllumination/FwdTriangleOctreeNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the triangle octree node: its properties and
// defaults, the registry row, what an engine update writes and binds, and
// the widget answers.
namespace Halvenmark::FwdFX::TriangleOctreeWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
constexpr const char* kOctreeClassId = "FC3AFC2D-27FC-22B5-75CA-45F251871E87";
constexpr const char* kVisualisation = "Visualisation";

TEST(FwdTriangleOctreeNodeTest, PropertiesGroupsAndDefaults)
{
    Core::Ref<FwdTriangleOctreeNode> node = Core::MakeRefAdopted(new FwdTriangleOctreeNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Dynamic = 1", "Render Shadows = 0", "Has Light Cache = 0",
                                        "Specular Scale = 1", "Ambient Colour = 0,0,0,0"}));
    EXPECT_EQ(Testing::Declared(*node, kVisualisation),
              (std::vector<std::string>{"Show Metrics = 0", "Show Voxels (Debug View) = 0"}));
    // Declaration order across the two groups, after the base's.
    std::vector<std::string> own;
    // Keeps the entries of the two groups and cuts each down to its bare name. rfind with position
    // 0 is a prefix test. In "Attributes / Shader = 0" the first separator is at 10 and " = " at
    // 19, so the name starts at 13 and is 19 - 10 - 3 = 6 characters long.
    for (const std::string& entry : Testing::DeclaredProperties(*node))
        if (entry.rfind(std::string(kAttributes) + " / ", 0) == 0 ||
            entry.rfind(std::string(kVisualisation) + " / ", 0) == 0)
            own.push_back(entry.substr(entry.find(" / ") + 3, entry.find(" = ") - entry.find(" / ") - 3));
    EXPECT_EQ(own, (std::vector<std::string>{"Shader", "Dynamic", "Render Shadows", "Has Light Cache", "Specular Scale",
                                             "Ambient Colour", "Show Metrics", "Show Voxels (Debug View)"}));
    EXPECT_STREQ(node->GetNodeTypeName(), "Triangle Octree");
    EXPECT_EQ(node->GetEngineNode(), &node->GetNode());
}

TEST(FwdTriangleOctreeNodeTest, TheRegistryRowCreatesTheWrapper)
{
    // Pins the row's place in the table as well as its contents, so inserting a row ahead of it
    // fails here.
    EXPECT_EQ(Testing::RowIndexOf(kOctreeClassId), 349);
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kOctreeClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Triangle Octree Node");
    EXPECT_STREQ(row->category, "Raytracer");
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kOctreeClassId);
    auto* wrapper = dynamic_cast<FwdTriangleOctreeNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(Fwd::TriangleOctreeNode::m_nodeTypeId));
}

TEST(FwdTriangleOctreeNodeTest, EditsReachTheEngineNode)
{
    Core::Ref<FwdTriangleOctreeNode> node = Core::MakeRefAdopted(new FwdTriangleOctreeNode);
    ASSERT_TRUE(node->Initialise());
    // A reference to the node embedded in the wrapper, so the reads below see each edit without
    // fetching it again.
    Fwd::TriangleOctreeNode& engine = node->GetNode();
    // The document's defaults replace the engine's.
    EXPECT_EQ(engine.m_renderShadows, 0);
    EXPECT_EQ(engine.m_dynamic, 1);
    EXPECT_FLOAT_EQ(engine.m_specularScale.GetValue(), 1.0f);

    Testing::ExpectEditsReachEnvelopes(*node, kAttributes, {{"Specular Scale", 0.25f, &engine.m_specularScale}});

    struct Edit
    {
        const char* group;
        const char* name;
        const char* value;
        // A pointer to member lets one loop check five different fields. They are all int32_t and
        // the values are whole numbers, so std::stoi of the text gives the expected field value.
        int32_t Fwd::TriangleOctreeNode::*member;
    };
    const Edit edits[] = {{kAttributes, "Dynamic", "0", &Fwd::TriangleOctreeNode::m_dynamic},
                          {kAttributes, "Render Shadows", "1", &Fwd::TriangleOctreeNode::m_renderShadows},
                          {kAttributes, "Has Light Cache", "1", &Fwd::TriangleOctreeNode::m_hasLightCache},
                          {kVisualisation, "Show Metrics", "1", &Fwd::TriangleOctreeNode::m_showMetrics},
                          {kVisualisation, "Show Voxels (Debug View)", "1", &Fwd::TriangleOctreeNode::m_showVoxels}};
    for (const Edit& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        Testing::Load(*node, edit.group, edit.name, edit.value);
        EXPECT_EQ(engine.*edit.member, std::stoi(edit.value));
    }
    // Show Metrics was set to 1 in the loop, and the octree inside the engine node has to follow
    // it.
    EXPECT_TRUE(engine.m_octree.m_metricsEnabled);
    Testing::Load(*node, kAttributes, "Ambient Colour", "0.1,0.2,0.3,0.4");
    EXPECT_FLOAT_EQ(engine.m_ambientColour.x, 0.1f);
    EXPECT_FLOAT_EQ(engine.m_ambientColour.y, 0.2f);
    EXPECT_FLOAT_EQ(engine.m_ambientColour.z, 0.3f);
    EXPECT_FLOAT_EQ(engine.m_ambientColour.w, 0.4f);

    // An octree node handed in is written; one of another kind leaves the
    // embedded node to take the update.
    Fwd::TriangleOctreeNode copy;
    // The copy has seen none of the edits; 1 and 0 are the values the loop above loaded into Show
    // Voxels and Dynamic.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_showVoxels, 1);
    EXPECT_EQ(copy.m_dynamic, 0);
    Scenegraph::Node other;
    // Cleared by hand first, so that the 1 read afterwards can only come from the update falling
    // back to the embedded node.
    engine.m_showVoxels = 0;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(engine.m_showVoxels, 1);
}

TEST(FwdTriangleOctreeNodeTest, WidgetsAndResourceClasses)
{
    // Initialise is not called here, so the answers must be ready once the wrapper is constructed.
    Core::Ref<FwdTriangleOctreeNode> node = Core::MakeRefAdopted(new FwdTriangleOctreeNode);
    struct Row
    {
        const char* group;
        const char* name;
        int32_t widget;
    };
    const Row rows[] = {
        {kAttributes, "Dynamic", 7},
        {kAttributes, "Render Shadows", 7},
        {kAttributes, "Has Light Cache", 7},
        {kAttributes, "Ambient Colour", FXBase::kWidgetColour},
        {kAttributes, "Specular Scale", FXBase::kWidgetNumber},
        {kVisualisation, "Show Metrics", 7},
        {kVisualisation, "Show Voxels (Debug View)", 7},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, row.group, row.name).m_widget, row.widget);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

} // namespace Halvenmark::FwdFX::TriangleOctreeWrapperTests
