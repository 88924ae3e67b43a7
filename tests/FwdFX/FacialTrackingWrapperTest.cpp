/*
 * Checks the facial tracking wrapper: how the class table creates it, how its edits reach the
 * engine node, what it answers to the editor, and how it saves its mesh as an OBJ file. A scripted
 * dialog takes the place of a real one in the save case, so the test can run unattended and
 * inspect what was asked. The cases are independent, and the save case cleans up its temporary
 * file.
 */
#include "FwdFX/Geometry/FwdFacialTrackingGeometryNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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

// The Facial Tracking Geometry wrapper: its row, its settings reaching the
// engine node, its editor answers and the OBJ export action.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(FacialTrackingWrapperTest, RowCreatesTheWrapper)
{
    // The node is requested by the number 20 rather than by class id, and it comes back in a
    // general return type that has to be cast. AdoptRef takes over the reference that came with
    // it, so the Ref releases the node without having added a count of its own.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 20)), Core::AdoptRef);
    auto* face = dynamic_cast<FwdFacialTrackingGeometryNode*>(node.Get());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetName(), "Facial Tracking Geometry");
    EXPECT_STREQ(face->GetNodeTypeName(), "Facial Tracking Geometry");
    // The product comes to 5997.
    EXPECT_EQ(face->GetEngineNode()->GetNodeTypeId(), 3u * 1999u);
    std::vector<std::string> actions;
    face->GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{"Save Mesh As Wavefront OBJ"}));
}

TEST(FacialTrackingWrapperTest, SettingsReachTheEngineNode)
{
    FwdFacialTrackingGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::FacialTrackingGeometryNode& node = wrapper.GetNode();
    Edit(wrapper, "Rendering", "Show Polygons", 0);
    Edit(wrapper, "Rendering", "Visible", 0.0f);
    Edit(wrapper, FwdFacialTrackingGeometryNode::kLinesGroup, "Thick Lines", 1);
    Edit(wrapper, FwdFacialTrackingGeometryNode::kMaterialGroup, "Lit", 1);
    EXPECT_EQ(node.m_showPolygons, 0);
    EXPECT_EQ(node.m_lineParameters.m_thickLines, 1);
    EXPECT_EQ(node.m_materialBlock.m_lit, 1);
    EXPECT_EQ(node.m_faceEffect, nullptr);
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    // "Visible" is an envelope, so its current value is read after an evaluation. The switches
    // above are plain members and are checked straight after the edits.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_visible.m_currentValue, 0.0f);
}

TEST(FacialTrackingWrapperTest, EditorAnswers)
{
    FwdFacialTrackingGeometryNode wrapper;
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Rendering", "Show Polygons").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Rendering", "Generator Shader").m_resourceClassIds,
              (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));
}

TEST(FacialTrackingWrapperTest, SaveMeshWritesTheOutlineWhereTheDialogSays)
{
    FwdFacialTrackingGeometryNode wrapper;
    const std::string path = testing::TempDir() + "face_wrapper.obj";
    // Removes what an earlier run may have left, so the text read later must have been written by
    // this one.
    std::remove(path.c_str());
    FXBase::ScriptedFileDialog dialog;
    // Answers are used up in the order they are added. The empty one stands for a cancelled dialog
    // and makes the first save return false; the second gives the path and lets the next save
    // succeed.
    dialog.AddAnswer(std::nullopt);
    dialog.AddAnswer(path);
    EXPECT_FALSE(wrapper.SaveMeshAsObj(&dialog));
    EXPECT_TRUE(wrapper.SaveMeshAsObj(&dialog));
    // Both saves must have opened the dialog, the cancelled one included. The count is asserted
    // before the first request is read.
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
    EXPECT_EQ(request.title, "Save Mesh Frame to OBJ");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "OBJ Files (*.obj)");
    EXPECT_EQ(request.defaultExtension, ".obj");
    EXPECT_TRUE(request.overwritePrompt);
    // Binary mode keeps line endings as they are on disk, so the text can be compared exactly with
    // what BuildOBJ returns.
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, wrapper.GetNode().BuildOBJ());
    std::remove(path.c_str());
    // With no dialog there is no path to save to, and the call has to return false instead of
    // using the null pointer.
    EXPECT_FALSE(wrapper.SaveMeshAsObj(nullptr));
}

} // namespace
} // namespace Halvenmark::FwdFX
