/*
 * Edits the wrapper's properties by group and name and reads the outcome from the engine node's
 * fields, then checks the answers to editor queries and the requests made to a file dialog. Plain
 * settings can be read right after an edit, while the visibility value is read after the envelopes
 * are evaluated. The dialog is a scripted one that replays prepared answers and records each
 * request, so no window opens.
 */
#include "FwdFX/Geometry/FwdBlockGridGeometryNode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Block Grid Geometry wrapper: its row, its settings reaching the
// engine node, the editor's answers and the mesh export's dialog.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

constexpr const char* kRendering = "Rendering";

TEST(BlockGridWrapperTest, RowCreatesTheWrapper)
{
    // The result is turned into a node pointer without any check of its type, so the dynamic cast
    // that follows is what establishes the class. The reference is adopted and released with the
    // Ref.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 26)), Core::AdoptRef);
    auto* grid = dynamic_cast<FwdBlockGridGeometryNode*>(node.Get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetName(), "Block Grid Geometry");
}

TEST(BlockGridWrapperTest, SettingsReachTheEngineNode)
{
    FwdBlockGridGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::BlockGridGeometryNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_showLines, 1);
    EXPECT_EQ(node.m_showPolygons, 1);
    Edit(wrapper, kRendering, "Show Lines", 0);
    // The last argument picks the component: index 2 becomes 0.25 while index 0 keeps its 1.0,
    // which shows that one component can be edited alone.
    Edit(wrapper, kRendering, "Line Colour", 0.25f, 2);
    Edit(wrapper, kRendering, "Visible", 0.5f);
    Edit(wrapper, FwdBlockGridGeometryNode::kMaterialGroup, "Lit", 1);
    EXPECT_EQ(node.m_showLines, 0);
    EXPECT_EQ(node.m_showPolygons, 1);
    EXPECT_FLOAT_EQ(node.m_lineColour[2], 0.25f);
    EXPECT_FLOAT_EQ(node.m_lineColour[0], 1.0f);
    EXPECT_EQ(node.m_materialBlock.m_lit, 1);
    // The end time is moved far past the evaluated time of 0, so the node is still within its span
    // when the envelopes run.
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_visible.m_currentValue, 0.5f);
}

TEST(BlockGridWrapperTest, EditorAnswers)
{
    FwdBlockGridGeometryNode wrapper;
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kRendering, "Show Polygons").m_widget, WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kRendering, "Line Colour").m_widget, FXBase::kWidgetColour);
    const auto classes = Ask(wrapper, FXBase::kQueryResourceClasses, kRendering, "Generator Shader").m_resourceClassIds;
    // This has to be fatal, because the next line reads the first element.
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0], FwdBlockGridGeometryNode::kShaderClassId);
    std::vector<std::string> actions;
    wrapper.GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{"Save Mesh As Wavefront OBJ"}));
}

// The export asks for an OBJ path to save to; without a frame nothing is
// written and the action says so.
TEST(BlockGridWrapperTest, SaveMeshAsksForAnObjPath)
{
    FwdBlockGridGeometryNode wrapper;
    FXBase::ScriptedFileDialog dialog;
    // The first answer holds no path and the second holds one, so the two calls below return false
    // for different reasons: no path chosen, then no frame to write.
    dialog.AddAnswer(std::nullopt);
    dialog.AddAnswer(testing::TempDir() + "no_frame.obj");
    EXPECT_FALSE(wrapper.SaveMeshAsObj(&dialog));
    EXPECT_FALSE(wrapper.SaveMeshAsObj(&dialog));
    // Two requests show that the second call also asked for a path before it gave up.
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
    EXPECT_EQ(request.title, "Save Mesh Frame to OBJ");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "OBJ Files (*.obj)");
    EXPECT_EQ(request.defaultExtension, ".obj");
    EXPECT_TRUE(request.overwritePrompt);
    EXPECT_FALSE(request.mustExist);
    // Without a dialog there is nothing to ask, and the export returns false.
    EXPECT_FALSE(wrapper.SaveMeshAsObj(nullptr));
}

} // namespace
} // namespace Halvenmark::FwdFX
