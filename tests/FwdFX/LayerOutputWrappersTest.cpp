/*
 * Exercises the document wrappers of the screen projection and render-to-surfaces nodes from
 * declaration to saved file. The declaration and query tests need only a constructed wrapper. The
 * engine tests call Initialise first, change properties through Edit and then read the fields of
 * the engine node, which GetNode returns by reference. The project tests create the nodes by class
 * id, save them, read the text back and save again, so a changed property name, default or id
 * shows up here before it reaches project files.
 */
#include "FwdFX/Layers/FwdRenderToSurfacesNode.h"
#include "FwdFX/FwdScreenProjectionNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kOutput = "Output";
constexpr const char* kScreenProjectionId = "E17D9AE9-DCC5-CED8-EEEB-54E4F2F343C7";
constexpr const char* kRenderToSurfacesId = "ABAB356D-7019-0F56-A88C-7F2803DA9A21";

// One expected property with its default as text. Rows of the same group have to stand in
// declaration order, because ExpectDeclared compares sequences and not sets.
struct Declared
{
    const char* group;
    const char* name;
    const char* defaultText;
};

// The names and default texts of a group's properties, in order.
std::vector<std::string> Listed(FXBase::PropertyManager& node, const char* group)
{
    std::vector<std::string> out;
    // The walk goes on after a match, so groups that share a name end up in one list. A group that
    // does not exist gives an empty list and not a failure.
    for (int32_t g = 0; g < node.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* found = node.GetGroup(g);
        if (!found || found->GetName() != group)
            continue;
        for (int32_t i = 0; i < found->GetNumProperties(); ++i)
            out.push_back(found->GetProperty(i)->GetName() + "=" + found->GetProperty(i)->GetDefaultText());
    }
    return out;
}

// Splits the table by group and compares each part with what the node lists, so a missing, extra,
// renamed or reordered property fails. Both groups are compared even when the table has no rows
// for one: the render-to-surfaces table has no Output rows, which demands that the node lists
// nothing under that name.
void ExpectDeclared(FXBase::PropertyManager& node, const std::vector<Declared>& table)
{
    for (const char* group : {kAttributes, kOutput})
    {
        std::vector<std::string> want;
        // The group is copied into a std::string so that characters are compared; two bare char
        // pointers would compare addresses.
        for (const Declared& d : table)
            if (std::string(d.group) == group)
                want.push_back(std::string(d.name) + "=" + d.defaultText);
        EXPECT_EQ(Listed(node, group), want) << group;
    }
}

TEST(LayerOutputWrappersTest, ScreenProjectionDeclaresItsPropertiesAndDefaults)
{
    FwdScreenProjectionNode node;
    EXPECT_EQ(node.GetName(), "Screen Projection");
    EXPECT_STREQ(node.GetNodeTypeName(), "Screen Projection");
    ExpectDeclared(node, {{kAttributes, "Output Enabled", "1"},
                          {kAttributes, "Show Geometry", "1"},
                          {kAttributes, "Rescale Camera Projection", "1"},
                          {kAttributes, "Shader", "0"},
                          {kAttributes, "Border Size", "0.05"},
                          {kOutput, "Output X0", "-1"},
                          {kOutput, "Output Y0", "-1"},
                          {kOutput, "Output X1", "1"},
                          {kOutput, "Output Y1", "1"},
                          {kOutput, "Output Rotation", "0"}});
    // The transform groups of the base come first.
    ASSERT_GT(node.GetNumGroups(), 2);
    EXPECT_EQ(node.GetGroup(0)->GetName(), FwdBaseNode::kTransformGroup);
}

TEST(LayerOutputWrappersTest, RenderToSurfacesDeclaresItsPropertiesAndDefaults)
{
    FwdRenderToSurfacesNode node;
    // The name and the type name are different texts for this node, so code that looks for one
    // must not use the other.
    EXPECT_EQ(node.GetName(), "Render To Texture");
    EXPECT_STREQ(node.GetNodeTypeName(), "Render To Surfaces");
    EXPECT_EQ(node.GetColour(), 0xF5F5F5u);
    ExpectDeclared(node, {{kAttributes, "Width", "1024"},
                          {kAttributes, "Height", "1024"},
                          {kAttributes, "Background Colour", "0,0,0,0"},
                          {kAttributes, "Disable Render To Texture (Pass Through)", "0"},
                          {kAttributes, "Use 360 Degree Camera", "0"},
                          {kAttributes, "Shader", "0"}});
    // The four values of the default text are four channels, which is why the colour can be edited
    // at channels 0 to 3.
    EXPECT_EQ(Testing::Number(node, kAttributes, "Background Colour")->GetNumChannels(), 4u);
}

TEST(LayerOutputWrappersTest, QueriesAnswerSwitchesColourAndShaderClass)
{
    FwdScreenProjectionNode projection;
    FwdRenderToSurfacesNode surfaces;
    // One widget query and its expected answer. The node pointer is borrowed from the two wrappers
    // above, which outlive the table.
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* name;
        int32_t widget;
    };
    // The on/off properties answer 7 and the colour answers 1.
    const Case widgets[] = {
        {&projection, "Output Enabled", 7},
        {&projection, "Show Geometry", 7},
        {&projection, "Rescale Camera Projection", 7},
        {&surfaces, "Disable Render To Texture (Pass Through)", 7},
        {&surfaces, "Use 360 Degree Camera", 7},
        {&surfaces, "Background Colour", 1},
    };
    for (const Case& c : widgets)
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryWidget, kAttributes, c.name).m_widget, c.widget) << c.name;
    // The casts give both list elements one pointer type; without them the type of the braced list
    // could not be deduced.
    for (FXBase::PropertyManager* node : {static_cast<FXBase::PropertyManager*>(&projection),
                                          static_cast<FXBase::PropertyManager*>(&surfaces)})
    {
        const FXBase::PropertyQuery shader = Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader");
        // This stops the test on a wrong size, since the next line reads element 0.
        ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
        EXPECT_EQ(shader.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
    }
    // Other queries go to the bases: a width is no switch.
    EXPECT_NE(Ask(surfaces, FXBase::kQueryWidget, kAttributes, "Width").m_widget, 7);
}

// No update is called between the edits and the reads, so an edit alone has to bring the value to
// the wrapper's own engine node. The second half hands UpdateEngineNode a different node and
// expects the same property values there.
TEST(LayerOutputWrappersTest, ScreenProjectionEditsReachItsEngineNodeOrTheGivenOne)
{
    FwdScreenProjectionNode node;
    ASSERT_TRUE(node.Initialise());
    Edit(node, kAttributes, "Output Enabled", 0.0f);
    Edit(node, kAttributes, "Rescale Camera Projection", 0.0f);
    Edit(node, kAttributes, "Border Size", 0.25f);
    Edit(node, kOutput, "Output X0", -0.5f);
    Edit(node, kOutput, "Output Rotation", 90.0f);
    Fwd::ScreenProjectionNode& engine = node.GetNode();
    EXPECT_EQ(engine.m_outputEnabled, 0);
    // Show Geometry was not edited, so its declared default of 1 is expected next to the edited
    // values; the same goes for Output Y1 below.
    EXPECT_EQ(engine.m_showGeometry, 1);
    EXPECT_EQ(engine.m_rescaleCameraProjection, 0);
    EXPECT_EQ(engine.m_shaderOverride, nullptr);
    EXPECT_EQ(engine.m_name, "Screen Projection");
    EXPECT_FLOAT_EQ(engine.m_borderSize.m_value, 0.25f);
    EXPECT_FLOAT_EQ(engine.m_outputX0.m_value, -0.5f);
    EXPECT_FLOAT_EQ(engine.m_outputRotation.m_value, 90.0f);
    EXPECT_FLOAT_EQ(engine.m_outputY1.m_value, 1.0f);

    Fwd::ScreenProjectionNode other;
    node.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_outputEnabled, 0);
    EXPECT_FLOAT_EQ(other.m_outputX0.m_value, -0.5f);
}

// The sizes are limited in two stages. The wrapper only lifts a width of 0 to 1 and passes a
// height of 9000 on; RenderChildren then turns 1 into 4 and 9000 into 8192.
TEST(LayerOutputWrappersTest, RenderToSurfacesSizesReachTheEngineAsOneThenFour)
{
    FwdRenderToSurfacesNode node;
    ASSERT_TRUE(node.Initialise());
    Edit(node, kAttributes, "Width", 0.0f);
    Edit(node, kAttributes, "Height", 9000.0f);
    Edit(node, kAttributes, "Use 360 Degree Camera", 1.0f);
    Edit(node, kAttributes, "Disable Render To Texture (Pass Through)", 1.0f);
    // The last argument is the channel: channel 2 takes 0.5 while channel 0 has to stay at 0.
    Edit(node, kAttributes, "Background Colour", 0.5f, 2);
    Fwd::RenderToSurfacesNode& engine = node.GetNode();
    EXPECT_EQ(engine.m_width, 1u);
    EXPECT_EQ(engine.m_height, 9000u);
    EXPECT_EQ(engine.m_use360Camera, 1);
    EXPECT_EQ(engine.m_passThrough, 1);
    EXPECT_FLOAT_EQ(engine.m_backgroundColour[2], 0.5f);
    EXPECT_FLOAT_EQ(engine.m_backgroundColour[0], 0.0f);

    // The node raises and lowers the sizes when it renders.
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    // The limits are written back into the engine node's own fields, so they can be seen only
    // after this call.
    engine.RenderChildren(nullptr, ctx, &manager);
    EXPECT_EQ(engine.m_width, 4u);
    EXPECT_EQ(engine.m_height, 8192u);

    // A new target gets its width from the property, which still holds 0, and so receives 1 and
    // not the 4 that rendering left in the wrapper's own node.
    Fwd::RenderToSurfacesNode other;
    node.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_width, 1u);
    EXPECT_EQ(other.m_use360Camera, 1);
}

// Adds creation by class id and saving to the project fixture, which supplies the factories and
// the document.
class LayerOutputProjectTest : public Testing::ProjectFixture
{
protected:
    // The reference that CreateEffect hands out is adopted, so the returned Ref owns it and no
    // extra count is left behind.
    Core::Ref<FXBase::Node> Create(const char* classId)
    {
        return Core::Ref<FXBase::Node>(m_factories->CreateEffect(classId), Core::AdoptRef);
    }
    static std::string Saved(FXBase::Node& node)
    {
        bool ok = false;
        // A failed save is recorded with EXPECT, as the fatal ASSERT macros cannot be used in a
        // function that returns a value.
        std::string text = FXBase::Testing::SaveToString([&](FXBase::SaveContext* c) { return node.Save(c); }, &ok);
        EXPECT_TRUE(ok);
        return text;
    }
};

TEST_F(LayerOutputProjectTest, EditedNodesSaveAndReadBackUnchanged)
{
    Core::Ref<FXBase::Node> projection = Create(kScreenProjectionId);
    Core::Ref<FXBase::Node> surfaces = Create(kRenderToSurfacesId);
    // The cast also checks the class id: an id that makes another class, or nothing, gives null
    // here.
    auto* projectionWrapper = dynamic_cast<FwdScreenProjectionNode*>(projection.Get());
    auto* surfacesWrapper = dynamic_cast<FwdRenderToSurfacesNode*>(surfaces.Get());
    ASSERT_NE(projectionWrapper, nullptr);
    ASSERT_NE(surfacesWrapper, nullptr);
    ASSERT_TRUE(projectionWrapper->Initialise());
    ASSERT_TRUE(surfacesWrapper->Initialise());
    // The new values differ from the defaults (Output Y1 from 1 to 0.5, Width from 1024 to 640),
    // so a value lost on the way would come back as its default and be noticed.
    Edit(*projectionWrapper, kOutput, "Output Y1", 0.5f);
    Edit(*projectionWrapper, kAttributes, "Show Geometry", 0.0f);
    Edit(*surfacesWrapper, kAttributes, "Width", 640.0f);
    Edit(*surfacesWrapper, kAttributes, "Background Colour", 0.25f, 3);

    const std::string projectionText = Saved(*projection);
    const std::string surfacesText = Saved(*surfaces);

    Core::Ref<FXBase::Node> projectionRead = FXBase::Testing::ReadNode(m_document.get(), projectionText);
    Core::Ref<FXBase::Node> surfacesRead = FXBase::Testing::ReadNode(m_document.get(), surfacesText);
    auto* projectionBack = dynamic_cast<FwdScreenProjectionNode*>(projectionRead.Get());
    auto* surfacesBack = dynamic_cast<FwdRenderToSurfacesNode*>(surfacesRead.Get());
    ASSERT_NE(projectionBack, nullptr);
    ASSERT_NE(surfacesBack, nullptr);
    // As the player does once a project is read.
    ASSERT_TRUE(projectionBack->Initialise());
    ASSERT_TRUE(surfacesBack->Initialise());
    // Equal text covers whatever the node writes, but says nothing about the engine. The field
    // checks below show that the values read also arrive there.
    EXPECT_EQ(Saved(*projectionBack), projectionText);
    EXPECT_EQ(Saved(*surfacesBack), surfacesText);
    EXPECT_FLOAT_EQ(projectionBack->GetNode().m_outputY1.m_value, 0.5f);
    EXPECT_EQ(projectionBack->GetNode().m_showGeometry, 0);
    EXPECT_EQ(surfacesBack->GetNode().m_width, 640u);
    EXPECT_FLOAT_EQ(surfacesBack->GetNode().m_backgroundColour[3], 0.25f);
}

} // namespace
} // namespace Halvenmark::FwdFX
